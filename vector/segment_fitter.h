#pragma once
// Straight segments fitted to one traced chain, and the polyline vertices
// they give.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vector/line_fit.h"
#include "vector/polyline_list.h"
#include "vector/vectorize_params.h"

// Longest chain the tracer collects, and room for the closing point and for
// the copy of the first segment that the closing merge appends.
inline constexpr std::size_t kChainPointLimit = 8000;
inline constexpr std::size_t kChainBufferPoints = kChainPointLimit + 2;

// One traced chain: points[1 .. count] in walking order; points[0] is set by
// the fitting. `start` is the chain's first point (S).
struct TracedChain {
  std::vector<ChainPoint> points = std::vector<ChainPoint>(kChainBufferPoints);
  std::size_t count = 0;
  bool closed = false;
  bool reachedLimit = false;
  ChainPoint start;
};

struct SegmentRecord {
  double LineA = 0;
  double LineB = 0;
  double LineC = 0;
  // Index of the segment's last point in the point buffer.
  std::size_t EndIndex = 0;
};

// Fits segments to a traced chain and leaves its polyline vertices in
// `vertices`: points[0], then the point at each segment's EndIndex. Moves
// vertices to line intersections as the closing merge and vertex placement
// rules say; changes chain.points, chain.count and chain.start on the way.
// `observer` gets the drawing calls when params.ShowProgress is set.
class SegmentFitter {
 public:
  void Fit(TracedChain& chain, const VectorizeParams& params, VectorizeObserver* observer,
           std::vector<ChainPoint>& vertices);

  // The segments of the last Fit: indices 1 .. count (index 0 unused).
  const std::vector<SegmentRecord>& Segments() const { return segments_; }
  std::size_t SegmentCount() const { return segmentCount_; }

 private:
  void GreedySegments(TracedChain& chain, const VectorizeParams& params,
                      VectorizeObserver* observer);
  void OptimiseBreakpoints(const TracedChain& chain);
  void MergeClosingSegments(TracedChain& chain);
  void PlaceClosingVertex(TracedChain& chain);
  void PlaceInnerVertices(TracedChain& chain);

  ChainSums sums_;
  std::vector<SegmentRecord> segments_;
  std::size_t segmentCount_ = 0;
};
