// Long and many chains under the sanitizers: every buffer bound and table
// growth of the tracer and the fitter is crossed here.
#include "vector/chain_tracer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One byte per pixel keeps the large pictures small.
class ByteGrid {
 public:
  ByteGrid(int width, int height)
      : width_(width), height_(height), values_(static_cast<std::size_t>(width) * height, 0) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t Get(int x, int y) const { return values_[Index(x, y)]; }
  void Set(int x, int y, std::uint32_t v) { values_[Index(x, y)] = static_cast<std::uint8_t>(v); }
  std::size_t Count() const {
    std::size_t n = 0;
    for (std::uint8_t v : values_) n += v != 0;
    return n;
  }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  int width_, height_;
  std::vector<std::uint8_t> values_;
};

VectorizeParams Params(double limit) {
  VectorizeParams p;
  p.HighThreshold = 250;
  p.LowThreshold = 10;
  p.MaxSquaredError = limit;
  return p;
}

TEST(VectorizeStressTest, StaircaseOfSevenThousandPixelsWithATinyLimit) {
  ByteGrid grid(3510, 3510);
  int x = 2, y = 2;
  for (int i = 0; i < 7000; ++i) {
    grid.Set(x, y, 255);
    if (i % 2 == 0) ++x; else ++y;
  }
  PolylineList out;
  VectorizePixels(grid, Params(0.01), out, nullptr);
  ASSERT_EQ(out.Count(), 1u);
  // Every fit over three points of a staircase misses the limit: one
  // segment per step, far more than a fixed table of 2010 would hold.
  EXPECT_GT(out.Points(0).size(), 2010u);
  EXPECT_EQ(grid.Count(), 0u);
}

// Square rings around the point limit. Up to 8000 pixels a ring closes,
// also the one whose 8000th pixel, where the walk stops, lies next to the
// start; a longer ring stops at the limit far from its start and its rest
// becomes a second polyline.
TEST(VectorizeStressTest, RingsAroundThePointLimit) {
  for (int side : {1999, 2000, 2001, 2002, 2003}) {
    SCOPED_TRACE(side);
    ByteGrid grid(side + 4, side + 4);
    const int a = 2, b = 2 + side - 1;
    for (int i = a; i <= b; ++i) {
      grid.Set(i, a, 255);
      grid.Set(i, b, 255);
      grid.Set(a, i, 255);
      grid.Set(b, i, 255);
    }
    const std::size_t perimeter = 4 * static_cast<std::size_t>(side - 1);
    PolylineList out;
    VectorizePixels(grid, Params(0.9), out, nullptr);
    ASSERT_GE(out.Count(), 1u);
    auto first = out.Points(0);
    for (ChainPoint corner : {ChainPoint{b, a}, ChainPoint{b, b}, ChainPoint{a, b}}) {
      bool found = false;
      for (const ChainPoint& p : first) found = found || p == corner;
      EXPECT_TRUE(found) << corner;
    }
    if (perimeter <= kChainPointLimit) {
      EXPECT_EQ(out.Count(), perimeter == kChainPointLimit ? 2u : 1u);
      EXPECT_EQ(first.front(), first.back());
    } else {
      EXPECT_EQ(out.Count(), 2u);
      EXPECT_NE(first.front(), first.back());
    }
  }
}

TEST(VectorizeStressTest, HundredThousandIsolatedPixels) {
  ByteGrid grid(636, 636);
  std::size_t placed = 0;
  for (int y = 1; y < 635; y += 2)
    for (int x = 1; x < 635; x += 2) {
      grid.Set(x, y, 255);
      ++placed;
    }
  ASSERT_GE(placed, 100000u);
  PolylineList out;
  VectorizePixels(grid, Params(0.9), out, nullptr);
  EXPECT_EQ(out.Count(), placed);
  for (std::size_t i = 0; i < out.Count(); i += 997) {
    ASSERT_EQ(out.Points(i).size(), 2u);
    EXPECT_EQ(out.Points(i)[0], out.Points(i)[1]);
  }
  EXPECT_EQ(grid.Count(), 0u);
}

class RecordingObserver : public VectorizeObserver {
 public:
  void ColumnDone() override { ++columns; }
  void SetDrawColour(std::uint32_t) override { ++drawing; }
  void PlotPixel(int, int, std::uint32_t) override { ++drawing; }
  void DrawLine(int, int, int, int) override { ++drawing; }
  int columns = 0;
  int drawing = 0;
};

TEST(VectorizeObserverTest, ColumnsAreCountedAndDrawingFollowsShowProgress) {
  for (bool show : {false, true}) {
    ByteGrid grid(50, 30);
    for (int x = 5; x < 40; ++x) grid.Set(x, 10, 255);
    VectorizeParams params = Params(0.9);
    params.ShowProgress = show;
    RecordingObserver observer;
    PolylineList out;
    VectorizePixels(grid, params, out, &observer);
    EXPECT_EQ(observer.columns, 48);
    EXPECT_EQ(observer.drawing > 0, show);
  }
}

}  // namespace
