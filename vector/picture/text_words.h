#pragma once
// Word, line and hexadecimal readers of vector's text-based formats, on the
// run time's text files. Unlike the library's tokenizer they have no pushed-
// back character: each call starts with a fresh read.

#include <string>

#include "platform/text_file.h"

// Longest word ReadWord returns; the rest of a longer word is read and lost.
inline constexpr std::size_t kMaxWordLength = 255;

// Skips blanks, tabs, line feeds and carriage returns, then reads the word up
// to the next such separator. `current` receives the separator that ended the
// word, or 26 (Ctrl-Z) when the file ended. An empty word means the file
// ended before one.
std::string ReadWord(dos::TextFile& file, char& current);

// Reads up to and including the next line feed or carriage return (at least
// one character unless the file is at its end).
void SkipTextLine(dos::TextFile& file);

// Skips to the next hexadecimal digit (either case) and reads it and the
// character after it as one byte; 0 when the file ends first. The second
// character is taken without a check.
std::uint8_t ReadTextHexByte(dos::TextFile& file);
