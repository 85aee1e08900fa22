#pragma once
// The one rounding rule of the vectoriser and its files.
//
// Fitted lines are computed in double; where a real becomes a pixel
// coordinate (line intersections, ASC points, thresholds derived from a
// depth) it is rounded to the nearest integer with ties away from zero
// (2.5 -> 3, -2.5 -> -3), so results do not depend on the floating-point
// environment's rounding mode.

#include <cmath>
#include <cstdint>

inline double RoundHalfAway(double value) { return std::round(value); }

// RoundHalfAway as a 32-bit integer; the caller makes sure the value fits.
inline std::int32_t RoundToInt32(double value) {
  return static_cast<std::int32_t>(std::round(value));
}
