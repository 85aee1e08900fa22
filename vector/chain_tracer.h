#pragma once
// Edge following with hysteresis over any pixel grid, and the scan that
// turns a whole grid into polylines.
//
// `Pixels` is any type with
//   int Width() const; int Height() const;
//   std::uint32_t Get(int x, int y) const;   // 0 <= x < Width, 0 <= y < Height
//   void Set(int x, int y, std::uint32_t value);  // keeps what fits the depth
// Pixel values are compared whole, whatever the depth.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vector/polyline_list.h"
#include "vector/segment_fitter.h"
#include "vector/vectorize_params.h"

namespace chain_direction {
// Direction codes 0 E, 1 SE, 2 S, 3 SW, 4 W, 5 NW, 6 N, 7 NE (y downwards).
inline constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Neighbours are searched E, S, W, N, SE, SW, NW, NE.
inline constexpr int kSearchOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
}  // namespace chain_direction

// Value written at a chain's start before the walk turns back through it.
inline constexpr std::uint32_t kRestartMark = 255;
// A chain whose end comes this close to its start (in x and in y) closes.
inline constexpr int kClosingReach = 2;
inline constexpr std::size_t kClosingMinPoints = 8;
inline constexpr std::size_t kShortChainPoints = 3;

template <class Pixels>
class ChainTracer {
 public:
  ChainTracer(Pixels& pixels, std::uint32_t high, std::uint32_t low)
      : pixels_(pixels), width_(pixels.Width()), height_(pixels.Height()),
        high_(std::max<std::uint32_t>(high, 1)), low_(std::max<std::uint32_t>(low, 1)) {}

  // Follows the chain that starts at (x, y) into chain.points[1 .. count],
  // clearing every pixel it takes. A start pixel of value 0 gives no points
  // (count 0).
  //
  // Thresholds below 1 count as 1: a pixel of value 0 is never part of a
  // chain. With a threshold of 0 every neighbour would qualify, also the
  // ones outside the picture, and the backward growth and the gap bridging
  // would go on without end.
  void Trace(int x, int y, TracedChain& chain) {
    using namespace chain_direction;
    auto& p = chain.points;
    chain.count = 0;
    chain.closed = false;
    chain.reachedLimit = false;
    chain.start = ChainPoint{x, y};
    x_ = x;
    y_ = y;
    direction_ = 0;
    for (;;) {
      Walk(chain);
      std::size_t& n = chain.count;
      if (n > kClosingMinPoints && std::abs(x_ - chain.start.x) <= kClosingReach &&
          std::abs(y_ - chain.start.y) <= kClosingReach) {
        // The buffer keeps room for this point even after the point limit.
        p[++n] = chain.start;
        chain.closed = true;
      }
      if (chain.closed || chain.reachedLimit || n == 0) return;

      // Grow backwards when the start still has a neighbour. This holds for
      // short chains too: the scan meets a line rising steeply to the right
      // at the top of a short column run, and the first walk goes down that
      // run only; ending the tracing there would cut such a line into
      // pieces of two or three pixels, one polyline each.
      bool backwards = false;
      for (int d : kSearchOrder)
        if (Guarded(chain.start.x + kDx[d], chain.start.y + kDy[d]) >= low_) backwards = true;
      if (backwards) {
        std::reverse(p.begin() + 1, p.begin() + static_cast<std::ptrdiff_t>(n) + 1);
        const ChainPoint oldStart = chain.start;
        pixels_.Set(oldStart.x, oldStart.y, kRestartMark);
        chain.start = p[1];
        --n;
        x_ = oldStart.x;
        y_ = oldStart.y;
        continue;
      }

      // Bridge a gap of one pixel in the direction of the last step; a chain
      // of a few points has no direction worth following.
      if (n <= kShortChainPoints) return;
      x_ = p[n].x;
      y_ = p[n].y;
      const int gx = x_ + 2 * kDx[direction_], gy = y_ + 2 * kDy[direction_];
      if (Guarded(gx, gy) < high_) return;
      x_ = gx;
      y_ = gy;
    }
  }

 private:
  std::uint32_t Guarded(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return pixels_.Get(x, y);
  }

  // First neighbour of (x_, y_) at or above `threshold` in search order, or -1.
  int FindNeighbour(std::uint32_t threshold) const {
    using namespace chain_direction;
    for (int d : kSearchOrder)
      if (Guarded(x_ + kDx[d], y_ + kDy[d]) >= threshold) return d;
    return -1;
  }

  // Takes pixels from (x_, y_) on until none qualifies or the point limit is
  // reached; the final position ends up as the last point.
  void Walk(TracedChain& chain) {
    using namespace chain_direction;
    std::size_t& n = chain.count;
    while (pixels_.Get(x_, y_) != 0) {
      if (++n == kChainPointLimit) {
        chain.reachedLimit = true;
        break;
      }
      chain.points[n] = ChainPoint{x_, y_};
      pixels_.Set(x_, y_, 0);
      int d = FindNeighbour(high_);
      if (d < 0 && low_ < high_) d = FindNeighbour(low_);
      if (d < 0) break;
      x_ += kDx[d];
      y_ += kDy[d];
      direction_ = d;
    }
    chain.points[n] = ChainPoint{x_, y_};
  }

  Pixels& pixels_;
  const int width_;
  const int height_;
  const std::uint32_t high_;
  const std::uint32_t low_;
  int x_ = 0;
  int y_ = 0;
  int direction_ = 0;
};

// Traces and fits every chain of `pixels` into `out` (appended in scan
// order: columns from 1 to Width - 2, within a column rows 1 to Height - 2;
// the border never starts a chain). A chain starts at a pixel at or above
// params.HighThreshold when the scan reaches it (thresholds below 1 count as
// 1, see ChainTracer); the polyline colour is the threshold's low 8 bits.
// Every pixel a chain takes is set to 0.
template <class Pixels>
void VectorizePixels(Pixels& pixels, const VectorizeParams& params, PolylineList& out,
                     VectorizeObserver* observer) {
  const int width = pixels.Width(), height = pixels.Height();
  const std::uint32_t high = std::max<std::uint32_t>(params.HighThreshold, 1);
  if (width < 3 || height < 3) {
    if (observer)
      for (int x = 1; x < width - 1; ++x) observer->ColumnDone();
    return;
  }
  // Start candidates grouped by column, rows ascending, found in one pass
  // over the rows: the scan then visits columns without striding through
  // memory. Pixels only lose value while tracing (the restart mark is taken
  // again at once), so a pixel that was no candidate never becomes a start.
  // Coordinates are kept whole: a 1-bit picture can be wider than 65535.
  struct Found {
    std::uint32_t x, y;
  };
  std::vector<Found> found;  // in row order
  std::vector<std::size_t> columnStart(static_cast<std::size_t>(width) + 1, 0);
  for (int y = 1; y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x)
      if (pixels.Get(x, y) >= high) {
        found.push_back(Found{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
        ++columnStart[static_cast<std::size_t>(x) + 1];
      }
  for (int x = 0; x < width; ++x) columnStart[x + 1] += columnStart[x];
  std::vector<std::uint32_t> candidates(found.size());
  {
    std::vector<std::size_t> fill(columnStart.begin(), columnStart.end() - 1);
    for (const Found& f : found) candidates[fill[f.x]++] = f.y;
    std::vector<Found>().swap(found);
  }

  ChainTracer<Pixels> tracer(pixels, high, params.LowThreshold);
  SegmentFitter fitter;
  TracedChain chain;
  std::vector<ChainPoint> vertices;
  VectorizeObserver* drawing = params.ShowProgress ? observer : nullptr;
  const auto colour = static_cast<std::uint8_t>(params.HighThreshold & 0xFF);
  for (int x = 1; x < width - 1; ++x) {
    for (std::size_t i = columnStart[x]; i < columnStart[x + 1]; ++i) {
      const int y = static_cast<int>(candidates[i]);
      if (pixels.Get(x, y) < high) continue;
      tracer.Trace(x, y, chain);
      fitter.Fit(chain, params, drawing, vertices);
      if (drawing) {
        drawing->SetDrawColour(14);
        for (std::size_t k = 1; k < vertices.size(); ++k)
          drawing->DrawLine(vertices[k].x, vertices[k].y, vertices[k - 1].x, vertices[k - 1].y);
      }
      out.Add(colour, vertices);
    }
    if (observer) observer->ColumnDone();
  }
}
