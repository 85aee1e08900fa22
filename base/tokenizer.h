#pragma once
// Small readers for the text-based picture formats, on an open buffered file.
//
// The current-character convention: the readers that take `current` start
// from the character held there instead of reading a new one, and leave in it
// the character that ended their token (already read from the file; EOF at
// the end of the file). Without it (null) a reader starts as if the current
// character were a blank and pushes the character that ended its token back
// into the file, so the next read delivers it again. Use one style per file.
//
// Characters are handled as getc gives them (0-255, or EOF), so the end of
// the file is never taken for the byte 0xFF. White space is the C white-space
// test; numbers are read with a "." decimal point whatever the locale. The
// readers never report: malformed input shows as "no number", 0, or an empty
// word or line.

#include <cstdint>
#include <cstdio>

class String;

// Skips white space and zero bytes (stopping with no number at the end of the
// file or at a line end read during the skip, which is handed back), reads an
// optional "-" and decimal digits. Long digit strings wrap like unsigned
// 32-bit arithmetic. *ok (when given) is true when a number was read; with no
// number the result is 0.
std::int32_t ReadInt(std::FILE* file, int* current = nullptr, bool* ok = nullptr);

// Collects at most 31 characters of digits, "+", "-", ".", "e", "E" (with
// `current`, its character starts the text whatever it is) and converts the
// longest valid prefix as strtod does in the C locale; no text gives 0.
double ReadDouble(std::FILE* file, int* current = nullptr);

// Reads a blank-delimited word into buffer (at most max_len - 1 characters
// and a terminator). max_len <= 0 or a null buffer stores nothing and reads
// nothing. A longer word is cut; its next character is handed back.
void ReadToken(std::FILE* file, char* buffer, int max_len, int* current = nullptr);

// Reads up to the next line feed or carriage return, which is consumed in
// either style (with `current`, it is left there). A current character that
// already is a line end makes the call do nothing.
void SkipLine(std::FILE* file, int* current = nullptr);

// Replaces s by the next line: a line feed ends it (consumed), carriage
// returns and zero bytes are dropped. count > 0 ends the line after count
// bytes were taken. Returns s.
String& ReadLine(std::FILE* file, String& s, int count = 0);

// Skips to the first hexadecimal digit and combines it with the very next
// character (unchecked) into a byte; 0 when the file ends first.
std::uint8_t ReadHexByte(std::FILE* file);

// Length of the open file in bytes, whatever the position (the stream and a
// pushed-back character are left as they are); -1 when it cannot be told.
long FileSize(std::FILE* file);
