#pragma once
// Classed error codes of the base classes and their one-line reporter.
//
// An ErrorCode keeps the class id in the bits above the low byte and the
// error within the class in the low byte; a low byte of 1 always means that
// memory ran out. Reporting never changes the object and never ends the
// program; the caller decides what to do with its object.

#include <cstdint>

using ErrorCode = int;

namespace error_class {
inline constexpr int Strings = 1;
inline constexpr int Sets = 2;
inline constexpr int Lists = 3;
inline constexpr int Matrix = 4;
inline constexpr int Stack = 5;
inline constexpr int Interval = 6;
inline constexpr int Raster = 7;
inline constexpr int DblList = 8;
}  // namespace error_class

inline constexpr ErrorCode kOutOfMemoryLowByte = 1;

// Class name printed for a code: the table entry for code >> 8 when it is 1 to 8,
// "?" otherwise.
const char* ErrorClassName(ErrorCode code);

// Writes one line to standard error:
//   "<class>::Error \"Not enough memory\" (<address>)"  when the low byte is 1,
//   "<class>::Error <low byte> (<address>)"            otherwise.
void ReportError(ErrorCode code, const void* object);

// Body of the operations a base class declares but no class implements:
// prints "Abstract function '<name>' called!" on standard error and aborts.
// Without a name (none given, or null) the quotes hold an empty name.
[[noreturn]] void AbstractCalled(const char* name = nullptr);
