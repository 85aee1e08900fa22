/*
 * Fits a least-squares line to a run of chain points and measures how far the points stray from
 * it. FitLine adds up the range afresh, while ChainSums::Fit takes the same sums as differences of
 * running totals; both hand them to FitFromSums, so their results agree exactly. Build must come
 * before Extend or Fit, and Fit needs the buffer the totals were made from, because end points and
 * tail are read from it.
 */
#include "vector/line_fit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kCoincidentError = 1e9;
constexpr std::size_t kTailPoints = 5;

struct RangeSums {
  std::int64_t n = 0;
  std::int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};

// A or B must be non-zero; FitFromSums has set one of them to -1 before it calls this.
double SquaredDistance(const FittedLine& line, const ChainPoint& p) {
  const double d = line.A * p.x + line.B * p.y + line.C;
  return d * d / (line.A * line.A + line.B * line.B);
}

// The line and its errors from the exact sums of the range from..to.
FittedLine FitFromSums(const RangeSums& s, std::size_t from, std::size_t to,
                       std::span<const ChainPoint> points) {
  FittedLine line;
  if (s.n <= 1) return line;
  using Wide = __int128;
  // n times the centred sums: exact integers.
  const Wide nxx = Wide(s.n) * s.sxx - Wide(s.sx) * s.sx;
  const Wide nyy = Wide(s.n) * s.syy - Wide(s.sy) * s.sy;
  const Wide nxy = Wide(s.n) * s.sxy - Wide(s.sx) * s.sy;
  const ChainPoint& a = points[from];
  const ChainPoint& b = points[to];
  const std::int64_t spanX = std::llabs(std::int64_t(b.x) - a.x);
  const std::int64_t spanY = std::llabs(std::int64_t(b.y) - a.y);
  const double n = static_cast<double>(s.n);

  // Residual sum of squares of the fitted line (before dividing by
  // A^2 + B^2): (nyy nxx - nxy^2) / (n nxx) for y = k x + q, the mirror
  // image for x = k y + q. Both are >= 0 exactly.
  Wide residualNumerator = 0;
  Wide residualDenominator = 1;
  // The nyy test keeps a level run out of the other branch, where it would divide by zero. Here
  // nxx can be zero only when nyy is too, since spanX > spanY needs two different x values.
  if (spanX > spanY || nyy == 0) {
    if (nxx == 0) {  // every point is the same
      line.Error = s.n > 2 ? kCoincidentError : 0;
      return line;
    }
    const double k = static_cast<double>(nxy) / static_cast<double>(nxx);
    line.A = k;
    line.B = -1;
    line.C = (static_cast<double>(s.sy) - k * static_cast<double>(s.sx)) / n;
    residualNumerator = nyy * nxx - nxy * nxy;
    residualDenominator = Wide(s.n) * nxx;
  } else {
    const double k = static_cast<double>(nxy) / static_cast<double>(nyy);
    line.A = -1;
    line.B = k;
    line.C = (static_cast<double>(s.sx) - k * static_cast<double>(s.sy)) / n;
    residualNumerator = nxx * nyy - nxy * nxy;
    residualDenominator = Wide(s.n) * nyy;
  }
  if (s.n == 2) return line;

  const double norm = line.A * line.A + line.B * line.B;
  const double distances = static_cast<double>(residualNumerator) /
                           static_cast<double>(residualDenominator) / norm;
  // Compared by addition because the unsigned to + 1 - 5 would wrap near index 0. Range 10..20
  // sums points 16..20; range 10..12 starts at 10.
  const std::size_t tailFrom = to + 1 >= from + kTailPoints ? to + 1 - kTailPoints : from;
  for (std::size_t i = tailFrom; i <= to; ++i) line.Tail += SquaredDistance(line, points[i]);
  if (spanX == 0 && spanY == 0) {
    line.Error = kCoincidentError;
  } else {
    const double chord = std::sqrt(double(spanX) * double(spanX) + double(spanY) * double(spanY));
    line.Error = distances / chord;
  }
  return line;
}

}  // namespace

FittedLine FitLine(std::size_t from, std::size_t to, std::span<const ChainPoint> points) {
  RangeSums s;
  if (to < from) return FittedLine{};
  for (std::size_t i = from; i <= to; ++i) {
    const std::int64_t x = points[i].x, y = points[i].y;
    ++s.n;
    s.sx += x;
    s.sy += y;
    s.sxx += x * x;
    s.syy += y * y;
    s.sxy += x * y;
  }
  return FitFromSums(s, from, to, points);
}

// The leading 0 is what Extend adds onto and what Fit subtracts for a range that starts at point
// 0.
void ChainSums::Build(std::span<const ChainPoint> points, std::size_t count) {
  for (auto* v : {&sx_, &sy_, &sxx_, &syy_, &sxy_}) {
    v->clear();
    v->push_back(0);
  }
  Extend(points, count);
}

// Starts at Size(), so points already summed are not read again; if one of them changes, Build is
// needed.
void ChainSums::Extend(std::span<const ChainPoint> points, std::size_t count) {
  for (std::size_t i = Size(); i < count; ++i) {
    const std::int64_t x = points[i].x, y = points[i].y;
    sx_.push_back(sx_.back() + x);
    sy_.push_back(sy_.back() + y);
    sxx_.push_back(sxx_.back() + x * x);
    syy_.push_back(syy_.back() + y * y);
    sxy_.push_back(sxy_.back() + x * y);
  }
}

FittedLine ChainSums::Fit(std::size_t from, std::size_t to,
                          std::span<const ChainPoint> points) const {
  if (to < from) return FittedLine{};
  RangeSums s;
  s.n = static_cast<std::int64_t>(to - from + 1);
  // For the range 2..4 this is sx_[5] - sx_[2], the x of points 2, 3 and 4.
  s.sx = sx_[to + 1] - sx_[from];
  s.sy = sy_[to + 1] - sy_[from];
  s.sxx = sxx_[to + 1] - sxx_[from];
  s.syy = syy_[to + 1] - syy_[from];
  s.sxy = sxy_[to + 1] - sxy_[from];
  return FitFromSums(s, from, to, points);
}
