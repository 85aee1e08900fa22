/*
 * Traces chains on small hand-painted grids and on random ones, and turns whole grids into
 * polylines with VectorizePixels. The tests compare the resulting points and often also what is
 * left in the grid, because tracing zeroes the pixels it takes. The grid is therefore shared
 * state: a second trace on it sees only what the first one left. Row supplies both painted pixels
 * and expected chains, its direction standing for the order of the points.
 */
#include "vector/chain_tracer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "vector/pixel_grid.h"

namespace {

// The chain's points count from 1: the valid entries are points[1] to points[count], so the copy
// starts one past begin(). A count of 0 gives an empty list.
std::vector<ChainPoint> TracedPoints(const TracedChain& chain) {
  return std::vector<ChainPoint>(chain.points.begin() + 1,
                                 chain.points.begin() + 1 + static_cast<long>(chain.count));
}

// Both ends are included and the order runs from fromX towards toX, so Row(5, 10, 1) is Row(5, 1,
// 10) listed backwards. The loop leaves only after pushing toX, which makes equal ends give one
// point.
std::vector<ChainPoint> Row(int y, int fromX, int toX) {
  std::vector<ChainPoint> points;
  const int step = fromX <= toX ? 1 : -1;
  for (int x = fromX;; x += step) {
    points.push_back({x, y});
    if (x == toX) break;
  }
  return points;
}

void Paint(PixelGrid& grid, const std::vector<ChainPoint>& points, std::uint32_t value) {
  for (const ChainPoint& p : points) grid.Set(p.x, p.y, value);
}

bool AllZero(const PixelGrid& grid) {
  for (int y = 0; y < grid.Height(); ++y)
    for (int x = 0; x < grid.Width(); ++x)
      if (grid.Get(x, y) != 0) return false;
  return true;
}

struct Tracing {
  explicit Tracing(PixelGrid g) : grid(std::move(g)) {}
  PixelGrid grid;
  TracedChain chain;
  void Trace(int x, int y, std::uint32_t high = 250, std::uint32_t low = 10) {
    ChainTracer<PixelGrid> tracer(grid, high, low);
    tracer.Trace(x, y, chain);
  }
};

TEST(ChainTracerTest, IsolatedPixelGivesOnePoint) {
  Tracing t(PixelGrid(10, 10));
  t.grid.Set(4, 4, 255);
  t.Trace(4, 4);
  EXPECT_EQ(t.chain.count, 1u);
  EXPECT_FALSE(t.chain.closed);
  EXPECT_EQ(TracedPoints(t.chain), (std::vector<ChainPoint>{{4, 4}}));
  EXPECT_TRUE(AllZero(t.grid));
}

TEST(ChainTracerTest, RunStartedInTheMiddleIsListedEndToEnd) {
  Tracing t(PixelGrid(14, 10));
  Paint(t.grid, Row(5, 1, 10), 255);
  t.Trace(5, 5);
  // The walk goes from x = 5 east to 10, then the chain is turned round and grows west to 1. The
  // list therefore begins at the east end, and chain.start moves there from the traced pixel.
  EXPECT_EQ(TracedPoints(t.chain), Row(5, 10, 1));
  EXPECT_EQ(t.chain.start, (ChainPoint{10, 5}));
  EXPECT_FALSE(t.chain.closed);
  EXPECT_TRUE(AllZero(t.grid));
}

TEST(ChainTracerTest, RingOfFortyPixelsCloses) {
  Tracing t(PixelGrid(16, 16));
  std::vector<ChainPoint> ring = Row(2, 2, 12);
  for (int y = 3; y <= 12; ++y) ring.push_back({12, y});
  for (int x = 11; x >= 2; --x) ring.push_back({x, 12});
  for (int y = 11; y >= 3; --y) ring.push_back({2, y});
  // 11 + 10 + 10 + 9 pixels: each side leaves out the corner that the side before it already
  // holds, and the last one also leaves out the start.
  ASSERT_EQ(ring.size(), 40u);
  Paint(t.grid, ring, 255);
  t.Trace(2, 2);
  EXPECT_TRUE(t.chain.closed);
  // A closed chain repeats its start as the last point, hence 41 points for 40 pixels.
  ASSERT_EQ(t.chain.count, 41u);
  std::vector<ChainPoint> expected = ring;
  expected.push_back({2, 2});
  EXPECT_EQ(TracedPoints(t.chain), expected);
  EXPECT_TRUE(AllZero(t.grid));
}

// holeAfter tells the two ways across apart: a walked hole is cleared like any other taken pixel,
// a bridged one keeps its value.
struct GapCase {
  const char* name;
  std::uint32_t holeValue;
  std::uint32_t high, low;
  std::vector<ChainPoint> expected;
  std::uint32_t holeAfter;
};

TEST(ChainTracerTest, HolesAreBridgedOrWalkedThrough) {
  std::vector<ChainPoint> bridged = Row(5, 1, 5);
  for (ChainPoint p : Row(5, 7, 10)) bridged.push_back(p);
  const GapCase cases[] = {
      {"empty hole is bridged", 0, 250, 10, bridged, 0},
      {"low hole is walked", 100, 250, 10, Row(5, 1, 10), 0},
      {"low equal to high ignores low pixels", 100, 250, 250, bridged, 100},
      {"low above high ignores low pixels", 100, 250, 255, bridged, 100},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tracing t(PixelGrid(14, 10));
    Paint(t.grid, Row(5, 1, 10), 255);
    t.grid.Set(6, 5, c.holeValue);
    t.Trace(1, 5, c.high, c.low);
    EXPECT_EQ(TracedPoints(t.chain), c.expected);
    EXPECT_EQ(t.grid.Get(6, 5), c.holeAfter);
  }
}

// A direct neighbour needs only the low threshold, but a pixel reached over a gap must meet the
// high one. Here 200 lies between 10 and 250, so the chain ends at x = 5 and the second run stays
// in the grid.
TEST(ChainTracerTest, GapTwoStepsAwayNeedsTheHighThreshold) {
  Tracing t(PixelGrid(14, 10));
  Paint(t.grid, Row(5, 1, 5), 255);
  Paint(t.grid, Row(5, 7, 10), 200);  // above low, below high
  t.Trace(1, 5);
  EXPECT_EQ(TracedPoints(t.chain), Row(5, 1, 5));
  EXPECT_EQ(t.grid.Get(7, 5), 200u);
}

TEST(ChainTracerTest, DeepPixelsAreComparedWhole) {
  // A 16-bit picture with the thresholds of its depth: 300 would be 44 in
  // its low byte, but counts as 300.
  Tracing t(PixelGrid(14, 10));
  Paint(t.grid, Row(5, 1, 10), 65535);
  t.grid.Set(4, 5, 3000);
  t.grid.Set(8, 5, 300);
  // Both x = 8 and x = 9 have to be low: with a bright pixel at 9, the tracer could bridge from 7
  // over the hole and go on.
  t.grid.Set(9, 5, 300);
  t.Trace(1, 5, 64250, 2570);
  EXPECT_EQ(TracedPoints(t.chain), Row(5, 1, 7));
  EXPECT_EQ(t.grid.Get(8, 5), 300u);  // below the low threshold
  t.grid = PixelGrid(14, 10);
  Paint(t.grid, Row(5, 1, 10), 300);
  t.Trace(1, 5, 250, 10);
  EXPECT_EQ(TracedPoints(t.chain), Row(5, 1, 10));
}

TEST(ChainTracerTest, BackwardGrowthPrefersTheLastNeighbourInSearchOrder) {
  // The walk from (5,5) goes E to the end; the start's W neighbour then
  // turns the chain round and the walk goes on W from the old start.
  Tracing t(PixelGrid(14, 10));
  Paint(t.grid, Row(5, 5, 9), 255);
  t.grid.Set(4, 5, 255);
  t.grid.Set(3, 5, 255);
  t.Trace(5, 5);
  EXPECT_EQ(TracedPoints(t.chain), Row(5, 9, 3));
}

// Thresholds of 0 act as 1: zero pixels never join or start a chain, so
// the backward growth and the gap bridging cannot go on without end.
TEST(ChainTracerTest, ThresholdsOfZeroLeaveZeroPixelsOut) {
  PixelGrid picture(14, 10);
  Paint(picture, Row(5, 2, 6), 255);
  Paint(picture, Row(5, 8, 11), 255);
  picture.Set(4, 3, 1);
  VectorizeParams zero;
  zero.HighThreshold = 0;
  zero.LowThreshold = 0;
  VectorizeParams one = zero;
  one.HighThreshold = 1;
  one.LowThreshold = 1;
  PixelGrid a = picture, b = picture;
  PolylineList withZero, withOne;
  VectorizePixels(a, zero, withZero, nullptr);
  VectorizePixels(b, one, withOne, nullptr);
  ASSERT_EQ(withZero.Count(), withOne.Count());
  ASSERT_EQ(withZero.Count(), 2u);
  for (std::size_t i = 0; i < withZero.Count(); ++i) {
    EXPECT_EQ(std::vector<ChainPoint>(withZero.Points(i).begin(), withZero.Points(i).end()),
              std::vector<ChainPoint>(withOne.Points(i).begin(), withOne.Points(i).end()));
    EXPECT_EQ(withZero.Colour(i), 0);
  }
  EXPECT_TRUE(AllZero(a));

  Tracing t(PixelGrid(10, 10));
  t.grid.Set(5, 4, 255);
  t.Trace(4, 4, 0, 0);
  EXPECT_EQ(t.chain.count, 0u);
  EXPECT_EQ(t.grid.Get(5, 4), 255u);
}

// Start candidates keep whole coordinates: a 1-bit picture may be wider
// than 65535 pixels, and a pixel beyond that column still starts a chain.
TEST(VectorizePixelsTest, ColumnsBeyond65535StartChains) {
  PixelGrid grid(70000, 6);
  grid.Set(100, 3, 255);
  Paint(grid, Row(2, 65530, 65545), 255);
  // Kept in 16 bits, 65560 would wrap to 24, an empty column, and this pixel would yield no
  // polyline.
  grid.Set(65560, 4, 255);
  VectorizeParams params;
  params.HighThreshold = 250;
  params.LowThreshold = 10;
  PolylineList out;
  VectorizePixels(grid, params, out, nullptr);
  ASSERT_EQ(out.Count(), 3u);
  // Results come in column order, not row order: column 100 is first although its row 3 lies below
  // row 2 of the next polyline. The straight run of 16 pixels is reduced to its two ends.
  EXPECT_EQ(out.Points(0)[0], (ChainPoint{100, 3}));
  EXPECT_EQ(std::vector<ChainPoint>(out.Points(1).begin(), out.Points(1).end()),
            (std::vector<ChainPoint>{{65530, 2}, {65545, 2}}));
  EXPECT_EQ(out.Points(2)[0], (ChainPoint{65560, 4}));
  EXPECT_TRUE(AllZero(grid));
}

// Random sparse pictures: whatever the tracer does, every pixel at or above
// the high threshold inside the border is taken, consecutive points are
// neighbours or exact two-steps, and every point lies in the picture.
TEST(VectorizePixelsTest, RandomSparsePicturesKeepTheTracingInvariants) {
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    const int w = 20 + static_cast<int>(random() % 60), h = 20 + static_cast<int>(random() % 60);
    PixelGrid grid(w, h);
    const int density = 5 + static_cast<int>(random() % 30);
    // About half of the painted pixels are 255 and the rest 5 to 254, so values occur below the
    // low threshold, between the two and above the high one. The border is painted too, though no
    // trace starts there.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (static_cast<int>(random() % 100) < density) grid.Set(x, y, random() % 2 ? 255 : 5 + random() % 250);
    VectorizeParams params;
    params.HighThreshold = 250;
    params.LowThreshold = 10;
    PolylineList out;

    // Trace chain by chain to see the raw points as well.
    PixelGrid traced = grid;
    // The tracer clears its grid, so it works on a copy and VectorizePixels below still gets the
    // untouched picture.
    ChainTracer<PixelGrid> tracer(traced, 250, 10);
    TracedChain chain;
    for (int x = 1; x < w - 1; ++x)
      for (int y = 1; y < h - 1; ++y) {
        if (traced.Get(x, y) < 250) continue;
        tracer.Trace(x, y, chain);
        for (std::size_t i = 1; i <= chain.count; ++i) {
          const ChainPoint p = chain.points[i];
          ASSERT_TRUE(p.x >= 0 && p.y >= 0 && p.x < w && p.y < h);
          if (i == 1) continue;
          const ChainPoint q = chain.points[i - 1];
          const int dx = std::abs(p.x - q.x), dy = std::abs(p.y - q.y);
          const bool neighbour = dx <= 1 && dy <= 1 && dx + dy > 0;
          // A bridge keeps to one of the eight directions, so offsets such as (2,0) or (2,2) are
          // allowed but (2,1) is not. Only the last step of a closed chain may be as uneven as
          // that.
          const bool twoStep = (dx == 0 || dx == 2) && (dy == 0 || dy == 2) && dx + dy > 0;
          const bool closing = chain.closed && i == chain.count && dx <= 2 && dy <= 2;
          ASSERT_TRUE(neighbour || twoStep || closing) << "round " << round << " point " << i;
        }
      }
    for (int x = 1; x < w - 1; ++x)
      for (int y = 1; y < h - 1; ++y) ASSERT_LT(traced.Get(x, y), 250u);

    VectorizePixels(grid, params, out, nullptr);
    for (int x = 1; x < w - 1; ++x)
      for (int y = 1; y < h - 1; ++y) ASSERT_LT(grid.Get(x, y), 250u);
    for (std::size_t i = 0; i < out.Count(); ++i) {
      EXPECT_EQ(out.Colour(i), 250);
      for (const ChainPoint& p : out.Points(i)) {
        // Vertices may move onto line intersections, a few pixels off.
        EXPECT_TRUE(p.x >= -7 && p.y >= -7 && p.x < w + 7 && p.y < h + 7);
      }
    }
  }
}

}  // namespace
