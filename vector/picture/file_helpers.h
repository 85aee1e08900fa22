#pragma once
// File-name, text-file and byte-order helpers of vector's readers and writers.

#include <cstdint>

#include "platform/dos_file.h"
#include "platform/text_file.h"

// Long names are available (set once by InitFileHelpers).
extern bool LongNames;

bool DetectLongNames();
void InitFileHelpers();

// Assign the name and, with long names, replace it by its short path form
// (a failure of that service keeps the name as assigned).
void AssignLongName(dos::File& file, const char* name);
void AssignTextLongName(dos::TextFile& file, const char* name);

// Position of the next character to read; -1 when the position cannot be read.
std::int32_t TextFilePos(dos::TextFile& file);
// Empties the buffer and moves to the position; returns the new position
// (-1 on failure, which is recorded as the pending result).
std::int32_t TextSeek(dos::TextFile& file, std::int32_t position);
// Copies count bytes through the buffer; when the data ends the rest of the
// target is zero-filled. Returns the bytes copied from the file.
std::uint32_t TextBlockRead(dos::TextFile& file, void* target, std::uint32_t count);
char ReadTextChar(dos::TextFile& file);
// Number from text (decimal, or hexadecimal after "0x"); `current` is the
// current character on entry and the first character after the number on return.
std::uint16_t ReadNumber(dos::TextFile& file, char& current);
void WriteHexByte(dos::TextFile& file, std::uint8_t value);

using WordOrderProc = std::uint16_t (*)(std::uint16_t);
using LongOrderProc = std::uint32_t (*)(std::uint32_t);
std::uint16_t SameWord(std::uint16_t value);
std::uint16_t SwapWord(std::uint16_t value);
std::uint32_t SameLong(std::uint32_t value);
std::uint32_t SwapLong(std::uint32_t value);
std::int16_t MinInt(std::int16_t a, std::int16_t b);
