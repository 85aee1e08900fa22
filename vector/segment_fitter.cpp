#include "vector/segment_fitter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vector/rounding.h"

namespace {

// Lines whose determinant is this small count as parallel.
constexpr double kParallel = 1e-11;
constexpr double kMergeError = 0.5;
constexpr double kMergeTail = 20;
constexpr double kSegmentTail = 16;
constexpr double kClosingMoveSquared = 36;  // at most 6 pixels
constexpr double kInnerMoveSquared = 49;    // below 7 pixels
constexpr std::size_t kInnerVertexMinPoints = 12;

void TakeLine(SegmentRecord& record, const FittedLine& line) {
  record.LineA = line.A;
  record.LineB = line.B;
  record.LineC = line.C;
}

// Intersection of two segment lines by Cramer's rule; false when parallel.
bool Intersect(const SegmentRecord& p, const SegmentRecord& q, double& x, double& y) {
  const double det = p.LineA * q.LineB - q.LineA * p.LineB;
  if (std::fabs(det) <= kParallel) return false;
  x = (q.LineC * p.LineB - p.LineC * q.LineB) / det;
  y = (p.LineC * q.LineA - q.LineC * p.LineA) / det;
  return true;
}

double SquaredDistance(double x, double y, const ChainPoint& p) {
  const double dx = x - p.x, dy = y - p.y;
  return dx * dx + dy * dy;
}

}  // namespace

void SegmentFitter::Fit(TracedChain& chain, const VectorizeParams& params,
                        VectorizeObserver* observer, std::vector<ChainPoint>& vertices) {
  auto& p = chain.points;
  p[0] = p[1];
  sums_.Build(p, chain.count + 1);
  GreedySegments(chain, params, params.ShowProgress ? observer : nullptr);
  OptimiseBreakpoints(chain);
  if (chain.closed) {
    MergeClosingSegments(chain);
    PlaceClosingVertex(chain);
  }
  p[0] = chain.start;
  segments_[segmentCount_].EndIndex = chain.count;
  if (chain.count >= kInnerVertexMinPoints) PlaceInnerVertices(chain);

  vertices.clear();
  vertices.push_back(p[0]);
  for (std::size_t k = 1; k <= segmentCount_; ++k) vertices.push_back(p[segments_[k].EndIndex]);
}

// Grows each segment by windows of points while the fit stays within the
// limit, halving the window on every rejected fit.
void SegmentFitter::GreedySegments(TracedChain& chain, const VectorizeParams& params,
                                   VectorizeObserver* observer) {
  const auto& p = chain.points;
  const std::size_t n = chain.count;
  segments_.assign(n + 2, SegmentRecord{});
  segmentCount_ = 0;
  std::size_t start = 0;
  // The most recent fit of the chain; a chain of one point has none, and
  // its segment's line is never used.
  FittedLine recent;
  while (start < n) {
    std::size_t end = start + 1;
    std::size_t window = 16;
    double limit = params.MaxSquaredError;
    if (n < 200) window = 8;
    if (n < 100 && limit > 0.5) limit *= 0.5;
    if (n < 20) window = 2;
    if (n > 600) window = 32;
    if (n > 1000) window = 64;

    SegmentRecord& record = segments_[segmentCount_ + 1];
    bool accepted = false;
    while (end < n && window > 0) {
      const std::size_t candidate = std::min(end + window, n);
      recent = sums_.Fit(start, candidate, p);
      if (recent.Error > limit || recent.Tail > kSegmentTail) {
        window /= 2;
      } else {
        end = candidate;
        TakeLine(record, recent);
        accepted = true;
      }
      if (observer && window > 0) observer->PlotPixel(p[end].x, p[end].y, 15);
    }
    // A segment no window was accepted for takes the line of the most recent
    // fit: its own last rejected try or, for the chain's last single step,
    // on which nothing is tried, the previous segment's last try, which ran
    // to the chain's end. Acceptance has a flag of its own: an accepted line
    // through the origin has C = 0, so C cannot tell that none was accepted.
    if (!accepted) TakeLine(record, recent);
    record.EndIndex = end;
    ++segmentCount_;
    if (observer) {
      observer->SetDrawColour(end % 2 ? 5 : 6);
      observer->DrawLine(p[start].x, p[start].y, p[end].x, p[end].y);
    }
    start = end;
  }
}

// Moves each breakpoint towards the chain's start while the joint error of
// the two segments beside it does not grow.
void SegmentFitter::OptimiseBreakpoints(const TracedChain& chain) {
  const auto& p = chain.points;
  std::size_t start = 1;
  for (std::size_t k = 1; k < segmentCount_; ++k) {
    const std::size_t nextEnd = segments_[k + 1].EndIndex;
    std::size_t e = segments_[k].EndIndex;
    double total = sums_.Fit(e, nextEnd, p).Error + sums_.Fit(start, e, p).Error;
    double best = total;
    for (;;) {
      if (total > best || e <= start + 3) break;
      best = total;
      --e;
      const FittedLine left = sums_.Fit(start, e, p);
      total = sums_.Fit(e, nextEnd, p).Error + left.Error;
      if (total < best) {
        segments_[k].EndIndex = e;
        TakeLine(segments_[k], left);
      }
    }
    start = segments_[k].EndIndex;
  }
}

// A closed chain whose last segment continues straight into its first one
// loses the corner at its start: the first segment takes the merged line.
void SegmentFitter::MergeClosingSegments(TracedChain& chain) {
  if (segmentCount_ < 4) return;
  auto& p = chain.points;
  const std::size_t n = chain.count;
  const std::size_t firstEnd = segments_[1].EndIndex;
  if (firstEnd + n >= kChainPointLimit) return;
  for (std::size_t i = 2; i <= firstEnd; ++i) p[n + i - 1] = p[i];
  const std::size_t last = n + firstEnd - 1;
  sums_.Extend(p, last + 1);
  const std::size_t lastStart = segments_[segmentCount_ - 1].EndIndex;
  const FittedLine merged = sums_.Fit(lastStart, last, p);
  if (merged.Error < kMergeError && merged.Tail < kMergeTail) {
    TakeLine(segments_[1], merged);
    chain.count = lastStart;
    chain.start = p[lastStart];
    --segmentCount_;
  }
}

void SegmentFitter::PlaceClosingVertex(TracedChain& chain) {
  if (segmentCount_ < 1) return;
  double x, y;
  if (!Intersect(segments_[segmentCount_], segments_[1], x, y)) return;
  if (SquaredDistance(x, y, chain.start) > kClosingMoveSquared) return;
  chain.start = ChainPoint{RoundToInt32(x), RoundToInt32(y)};
  chain.points[chain.count] = chain.start;
}

// Moves each inner vertex to the intersection of its two segment lines when
// that lies close; the first pair of parallel lines ends the placement.
void SegmentFitter::PlaceInnerVertices(TracedChain& chain) {
  for (std::size_t k = 1; k < segmentCount_; ++k) {
    double x, y;
    if (!Intersect(segments_[k], segments_[k + 1], x, y)) break;
    ChainPoint& vertex = chain.points[segments_[k].EndIndex];
    if (SquaredDistance(x, y, vertex) < kInnerMoveSquared)
      vertex = ChainPoint{RoundToInt32(x), RoundToInt32(y)};
  }
}
