#include "raster/value_cast.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;
// Halfway between the largest single and 2^128: from here on round-to-nearest
// gives infinity; below it a value beyond FLT_MAX still rounds to FLT_MAX.
constexpr double kSingleOverflow = 0x1.ffffffp127;
}  // namespace

std::int64_t TruncToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (v < -kTwoTo63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::uint64_t TruncToUInt64(double v) {
  if (std::isnan(v) || v < 1.0) return 0;
  if (v >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

float ToSingle(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v >= kSingleOverflow) return std::numeric_limits<float>::infinity();
  if (v <= -kSingleOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}
