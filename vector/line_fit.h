#pragma once
// Least-squares line fit over a range of chain points.
//
// The sums of a range come from prefix sums of exact 64-bit integers, so a
// fit costs constant time (plus the five points of its tail) whatever the
// length of the range. That keeps the segment fitting, which fits many
// overlapping ranges, linear in the length of a chain.
//
// Coordinates must lie within +-2^20 (a picture row holds at most 65520
// bytes, so at most 524160 pixels), so that every sum and product below is
// exact.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vector/polyline_list.h"

// A x + B y + C = 0, with the error measures of the fit.
struct FittedLine {
  double A = 0;
  double B = 0;
  double C = 0;
  // Sum of the squared point distances from the line divided by the chord
  // length between the range's end points; 1e9 when they coincide.
  double Error = 0;
  // Sum of the squared distances of the range's last five points.
  double Tail = 0;
};

// The line through the points with indices from..to of `points` (inclusive).
// For one point or none everything is 0; for two points the error and tail
// are 0. The line is y = k x + q (A = k, B = -1, C = q) when the end points
// are further apart in x than in y or when all y are equal, else
// x = k y + q (A = -1, B = k, C = q). When every point of the range is the
// same, the slope would be 0 / 0: there is no line, A = B = C = 0 (error 1e9
// for three points or more, as for any range whose end points coincide).
FittedLine FitLine(std::size_t from, std::size_t to, std::span<const ChainPoint> points);

// Prefix sums of one point buffer, for FitLine in constant time.
class ChainSums {
 public:
  // Sums over points[0 .. count-1].
  void Build(std::span<const ChainPoint> points, std::size_t count);
  // Adds points[Size() .. count-1] after they were appended to the buffer.
  void Extend(std::span<const ChainPoint> points, std::size_t count);
  std::size_t Size() const { return sx_.empty() ? 0 : sx_.size() - 1; }

  // FitLine over points from..to; both must be below Size().
  FittedLine Fit(std::size_t from, std::size_t to, std::span<const ChainPoint> points) const;

 private:
  // Element i is the sum over points[0 .. i-1].
  std::vector<std::int64_t> sx_, sy_, sxx_, syy_, sxy_;
};
