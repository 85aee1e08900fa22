/*
 * Checks line fitting at three levels: FitLine and ChainSums on bare point lists, VectorizePixels
 * on pictures drawn into a PixelGrid, and SegmentFitter on chains built by hand. Lines are held as
 * A*x + B*y + C = 0. Hand-built chains fill points from index 1 and must set count and start
 * themselves, because Fit overwrites points[0]. The random tests use fixed seeds, so a failing
 * trial comes back on the next run.
 */
#include "vector/chain_tracer.h"
#include "vector/line_fit.h"
#include "vector/segment_fitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vector/pixel_grid.h"

namespace {

// Shapes are drawn with 255 on a background of 0, which puts them clearly on either side of both
// thresholds.
VectorizeParams Params8Bit(double limit = 0.9) {
  VectorizeParams p;
  p.HighThreshold = 250;
  p.LowThreshold = 10;
  p.MaxSquaredError = limit;
  return p;
}

// Draws both end points and works in every direction, since dy is kept negative and sx and sy
// carry the signs. From (0,0) to (2,1), err starts at 1 and the pixels are (0,0), (1,1), (2,1).
// The caller must keep the line inside the grid, as Set does no range check.
void DrawBresenham(PixelGrid& grid, int x0, int y0, int x1, int y1, std::uint32_t v = 255) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    grid.Set(x0, y0, v);
    if (x0 == x1 && y0 == y1) break;
    // Taken once before either update, so both tests judge the same error; when both pass, the
    // step is diagonal.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Midpoint circle, 8-connected and one pixel thick.
void DrawCircle(PixelGrid& grid, int cx, int cy, int r) {
  int x = r, y = 0, err = 1 - r;
  while (x >= y) {
    // The loop walks one eighth of the circle, from (r, 0) to the diagonal, and mirrors each point
    // into the other seven. Points on the axes and the diagonal come up twice, which only stores
    // the same value again.
    const int pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
    for (auto& p : pts) grid.Set(cx + p[0], cy + p[1], 255);
    ++y;
    // The sign of err tells whether x may stay. For r = 10, err runs -9, -6, -1, 6, so x is 10 for
    // y = 0 to 3 and drops to 9 at y = 4.
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

TEST(FitLineTest, ExactLinesAndErrors) {
  std::vector<ChainPoint> horizontal;
  for (int x = 0; x < 10; ++x) horizontal.push_back({x, 7});
  FittedLine h = FitLine(0, 9, horizontal);
  // On y = 7 the expected line reads 0*x - 1*7 + 7 = 0. The signs are part of the check, not just
  // the direction.
  EXPECT_DOUBLE_EQ(h.A, 0);
  EXPECT_DOUBLE_EQ(h.B, -1);
  EXPECT_DOUBLE_EQ(h.C, 7);
  EXPECT_DOUBLE_EQ(h.Error, 0);

  std::vector<ChainPoint> vertical;
  for (int y = 0; y < 10; ++y) vertical.push_back({3, y});
  FittedLine v = FitLine(0, 9, vertical);
  EXPECT_DOUBLE_EQ(v.A, -1);
  EXPECT_DOUBLE_EQ(v.B, 0);
  EXPECT_DOUBLE_EQ(v.C, 3);

  // A ring fitted whole: its end points coincide.
  std::vector<ChainPoint> ring = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  // An error of 1e9 lies far above the limits used here, so the segment search rejects such a
  // range instead of dividing by a chord of length zero.
  EXPECT_DOUBLE_EQ(FitLine(0, 4, ring).Error, 1e9);
  EXPECT_DOUBLE_EQ(FitLine(0, 1, ring).Error, 0);  // two points
  FittedLine one = FitLine(2, 2, ring);
  EXPECT_EQ(one.A, 0);
  EXPECT_EQ(one.B, 0);

  // The same point repeated has no slope: no line, never a NaN.
  const std::vector<ChainPoint> same(4, ChainPoint{6, 9});
  // Two equal points count as a fit without error, four as one that must be rejected.
  for (std::size_t to : {1u, 3u}) {
    const FittedLine f = FitLine(0, to, same);
    EXPECT_EQ(f.A, 0);
    EXPECT_EQ(f.B, 0);
    EXPECT_EQ(f.C, 0);
    EXPECT_EQ(f.Tail, 0);
    EXPECT_EQ(f.Error, to == 1 ? 0 : 1e9);
  }
}

// Recomputes the error from its definition, the sum of squared perpendicular distances divided by
// the chord length, and compares it with what the prefix sums give.
TEST(FitLineTest, PrefixSumsAgreeWithDirectDistances) {
  std::mt19937 random(7);
  std::vector<ChainPoint> points;
  for (int i = 0; i < 300; ++i)
    points.push_back({static_cast<int>(random() % 4000), static_cast<int>(random() % 4000)});
  ChainSums sums;
  sums.Build(points, points.size());
  for (int trial = 0; trial < 200; ++trial) {
    std::size_t a = random() % 300, b = random() % 300;
    if (a > b) std::swap(a, b);
    // Leaves ranges of fewer than four points out of the comparison.
    if (b - a < 3) continue;
    const FittedLine f = sums.Fit(a, b, points);
    const FittedLine g = FitLine(a, b, points);
    double direct = 0;
    for (std::size_t i = a; i <= b; ++i) {
      // d is the distance scaled by the length of (A, B), so its square is divided by A*A + B*B.
      const double d = f.A * points[i].x + f.B * points[i].y + f.C;
      direct += d * d / (f.A * f.A + f.B * f.B);
    }
    const double chord = std::hypot(points[b].x - points[a].x, points[b].y - points[a].y);
    // The tolerance grows with the error, since sums over coordinates up to 3999 lose absolute
    // precision: an error of 500 may differ by about 0.0005.
    EXPECT_NEAR(f.Error, direct / chord, 1e-6 * (1 + direct / chord));
    EXPECT_DOUBLE_EQ(f.Error, g.Error);
    EXPECT_DOUBLE_EQ(f.Tail, g.Tail);
  }
}

TEST(SegmentFitterTest, HorizontalChainOfThirtyPointsGivesItsEndPoints) {
  PixelGrid grid(40, 10);
  for (int x = 3; x < 33; ++x) grid.Set(x, 4, 255);
  PolylineList out;
  VectorizePixels(grid, Params8Bit(), out, nullptr);
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_EQ(std::vector<ChainPoint>(out.Points(0).begin(), out.Points(0).end()),
            (std::vector<ChainPoint>{{3, 4}, {32, 4}}));
  // The colour is the high threshold, not the pixel value of 255.
  EXPECT_EQ(out.Colour(0), 250);
}

// A digital line becomes one segment from end point to end point, also
// where the scan meets it inside a short column run (a steep line rising to
// the right), whose first walk goes down the run to the near end only.
TEST(SegmentFitterTest, BresenhamLinesAtRandomAnglesGiveOneSegment) {
  std::mt19937 random(99);
  for (int trial = 0; trial < 300; ++trial) {
    PixelGrid grid(300, 300);
    // Hundredths of a degree turned into radians: 9000 gives a quarter turn. With lengths of at
    // most 139 from the centre at 150, the line stays inside the grid.
    const double angle = (random() % 36000) * M_PI / 18000;
    const double length = 20 + random() % 120;
    const int x0 = 150, y0 = 150;
    const int x1 = x0 + static_cast<int>(std::lround(length * std::cos(angle)));
    const int y1 = y0 + static_cast<int>(std::lround(length * std::sin(angle)));
    DrawBresenham(grid, x0, y0, x1, y1);
    PolylineList out;
    VectorizePixels(grid, Params8Bit(), out, nullptr);
    SCOPED_TRACE(testing::Message() << "line to " << x1 << "," << y1);
    ASSERT_EQ(out.Count(), 1u);
    ASSERT_EQ(out.Points(0).size(), 2u);
    const ChainPoint a = out.Points(0)[0], b = out.Points(0)[1];
    // Either end may come first, because the scan decides where the chain starts.
    const bool forward = a == ChainPoint{x0, y0} && b == ChainPoint{x1, y1};
    const bool backward = b == ChainPoint{x0, y0} && a == ChainPoint{x1, y1};
    EXPECT_TRUE(forward || backward);
  }
}

// A fixed case of the steep lines above: 12 columns to the right and 27 rows up, so columns hold
// short runs of pixels. Here the order of the end points is checked too.
TEST(SegmentFitterTest, SteepLineRisingRightIsOneChain) {
  PixelGrid grid(300, 300);
  DrawBresenham(grid, 150, 150, 162, 123);
  PolylineList out;
  VectorizePixels(grid, Params8Bit(), out, nullptr);
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_EQ(std::vector<ChainPoint>(out.Points(0).begin(), out.Points(0).end()),
            (std::vector<ChainPoint>{{150, 150}, {162, 123}}));
}

TEST(SegmentFitterTest, RectanglesCloseOnTheirCorners) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 60; ++trial) {
    const int left = 2 + static_cast<int>(random() % 20), top = 2 + static_cast<int>(random() % 20);
    // Sides measure 12 to 161 pixels and the far edges reach 182 at most, within the grid of 200.
    const int right = left + 12 + static_cast<int>(random() % 150);
    const int bottom = top + 12 + static_cast<int>(random() % 150);
    PixelGrid grid(200, 200);
    DrawBresenham(grid, left, top, right, top);
    DrawBresenham(grid, right, top, right, bottom);
    DrawBresenham(grid, right, bottom, left, bottom);
    DrawBresenham(grid, left, bottom, left, top);
    PolylineList out;
    VectorizePixels(grid, Params8Bit(), out, nullptr);
    ASSERT_EQ(out.Count(), 1u);
    auto pts = out.Points(0);
    ASSERT_GE(pts.size(), 5u);
    EXPECT_EQ(pts.front(), pts.back());
    const ChainPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (const ChainPoint& c : corners) {
      bool found = false;
      for (const ChainPoint& p : pts) found = found || p == c;
      EXPECT_TRUE(found) << "corner " << c.x << "," << c.y << " of " << left << "," << top
                         << "-" << right << "," << bottom;
    }
    // Four corners plus the repeated start; a sixth vertex would mean a side was split or the
    // start left a corner of its own.
    EXPECT_EQ(pts.size(), 5u);
  }
}

TEST(SegmentFitterTest, CirclesCloseWithVerticesNearTheCircle) {
  for (int r = 10; r <= 200; r += 7) {
    // The centre at r + 5 leaves at least four free pixels on every side.
    PixelGrid grid(2 * r + 10, 2 * r + 10);
    DrawCircle(grid, r + 5, r + 5, r);
    PolylineList out;
    VectorizePixels(grid, Params8Bit(), out, nullptr);
    ASSERT_GE(out.Count(), 1u) << "radius " << r;
    // The checks below use the polyline with the most vertices, so they still examine the main
    // outline if the circle falls into several pieces.
    std::size_t longest = 0;
    for (std::size_t i = 1; i < out.Count(); ++i)
      if (out.Points(i).size() > out.Points(longest).size()) longest = i;
    auto pts = out.Points(longest);
    EXPECT_EQ(out.Count(), 1u) << "radius " << r;
    EXPECT_EQ(pts.front(), pts.back()) << "radius " << r;
    EXPECT_GE(pts.size(), 5u);
    for (const ChainPoint& p : pts) {
      const double d = std::hypot(p.x - (r + 5), p.y - (r + 5));
      // Vertices may be moved to where neighbouring lines meet, which need not be on the circle,
      // hence the slack of 3 pixels.
      EXPECT_NEAR(d, r, 3.0) << "radius " << r << " at " << p.x << "," << p.y;
    }
  }
}

}  // namespace

namespace {

// Every fit over three points of a staircase misses a tiny limit, so the
// segments are single steps. The chain's last step has no fit of its own and
// takes the most recent one: the previous segment's last try, from that
// segment's start to the chain's end.
TEST(SegmentFitterTest, LastSingleStepTakesTheMostRecentFit) {
  TracedChain chain;
  int x = 5, y = 5;
  chain.count = 15;
  // The stairs go from (5,5) over (6,5) and (6,6) to (12,12) at index 15.
  for (std::size_t i = 1; i <= chain.count; ++i) {
    chain.points[i] = {x, y};
    if (i % 2) ++x; else ++y;
  }
  chain.start = chain.points[1];
  VectorizeParams params;
  params.MaxSquaredError = 0.01;
  SegmentFitter fitter;
  std::vector<ChainPoint> vertices;
  fitter.Fit(chain, params, nullptr, vertices);
  const std::size_t m = fitter.SegmentCount();
  // Keeps m - 2 at 1 or more, as record 0 is unused.
  ASSERT_GE(m, 3u);
  const std::size_t previousStart = fitter.Segments()[m - 2].EndIndex;
  ASSERT_EQ(fitter.Segments()[m - 1].EndIndex, chain.count - 1);
  // The segment before the last starts here and ends at 14. Its window of 2, then 1, is cut to the
  // chain's end at 15 both times, so its last try covers exactly this range.
  const FittedLine recent = FitLine(previousStart, chain.count, chain.points);
  const SegmentRecord& last = fitter.Segments()[m];
  EXPECT_DOUBLE_EQ(last.LineA, recent.A);
  EXPECT_DOUBLE_EQ(last.LineB, recent.B);
  EXPECT_DOUBLE_EQ(last.LineC, recent.C);
}

// A segment whose accepted line runs through the origin (C = 0) keeps that
// line: the tries after it are rejected, and their lines are not taken.
TEST(SegmentFitterTest, AcceptedLineThroughTheOriginIsKept) {
  TracedChain chain;
  for (int i = 0; i < 30; ++i) chain.points[static_cast<std::size_t>(i) + 1] = {10 + i, 10 + i};
  // The second leg starts at (40,38), one step past the apex (39,39) at index 30, and ends at
  // (69,9).
  for (int i = 1; i <= 30; ++i) chain.points[static_cast<std::size_t>(i) + 30] = {39 + i, 39 - i};
  chain.count = 60;
  chain.start = chain.points[1];
  VectorizeParams params;
  params.MaxSquaredError = 0.02;  // every try past the apex is rejected
  SegmentFitter fitter;
  std::vector<ChainPoint> vertices;
  fitter.Fit(chain, params, nullptr, vertices);
  // With 60 points the window starts at 8. Ends 9, 17, 25, 29 and 30 are accepted, while the tries
  // at 33 and 31 fail and halve the window until it reaches 0.
  ASSERT_EQ(fitter.SegmentCount(), 2u);
  const SegmentRecord& first = fitter.Segments()[1];
  EXPECT_EQ(first.EndIndex, 30u);
  EXPECT_DOUBLE_EQ(first.LineA, -1);
  EXPECT_DOUBLE_EQ(first.LineB, 1);
  EXPECT_DOUBLE_EQ(first.LineC, 0);
  EXPECT_EQ(vertices, (std::vector<ChainPoint>{{10, 10}, {39, 39}, {69, 9}}));
}

}  // namespace
