#pragma once
// Conversions from double that are defined for every input, NaN and the
// infinities included, so that no pixel setter meets undefined behaviour.

#include <cstdint>

// Truncation toward zero. NaN gives 0; values beyond the 64-bit range give
// the nearest end (INT64_MAX, INT64_MIN).
std::int64_t TruncToInt64(double v);
// Truncation toward zero. NaN and v < 1 give 0 (negatives included); at or
// above 2^64 all ones.
std::uint64_t TruncToUInt64(double v);
// Rounds to the nearest single: a value that rounds beyond the single range
// gives the infinity of its sign (one just above FLT_MAX still gives FLT_MAX);
// NaN stays NaN.
float ToSingle(double v);
