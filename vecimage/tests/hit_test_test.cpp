#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "vecimage/shapes.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

bool Inside(std::int32_t sum) { return (sum & 3) == 2; }

// A closed, filled polygon through the given vertices.
VectorPolygon MakePolygon(const Points& pts) {
  VectorPolygon polygon(static_cast<int>(pts.size()));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    polygon.PointData[2 * i] = static_cast<float>(pts[i].first);
    polygon.PointData[2 * i + 1] = static_cast<float>(pts[i].second);
  }
  polygon.Closed = 1;
  return polygon;
}

// Even-odd rule with half-open edges: an edge counts when exactly one of its
// ends lies above the line, which decides vertices on the line correctly for
// every point off the boundary.
bool EvenOddInside(const Points& pts, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const auto [xi, yi] = pts[i];
    const auto [xj, yj] = pts[j];
    if ((yi > y) != (yj > y)) {
      const double cross = xi + (y - yi) * (xj - xi) / (yj - yi);
      if (cross < x) inside = !inside;
    }
  }
  return inside;
}

// Distance from (x, y) to the nearest edge.
double DistanceToBoundary(const Points& pts, double x, double y) {
  double best = INFINITY;
  for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const auto [ax, ay] = pts[j];
    const auto [bx, by] = pts[i];
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
    t = std::fmax(0, std::fmin(1, t));
    best = std::fmin(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
  }
  return best;
}

TEST(RectangleHitTest, InsideBorderOutsideAndUnfilled) {
  VectorRectangle rect(0, 4, 0, 4);
  EXPECT_EQ(rect.HitTest(2, 2), 2);
  EXPECT_EQ(rect.HitTest(0, 2), 1);  // left edge
  EXPECT_EQ(rect.HitTest(4, 4), 1);  // corner
  EXPECT_EQ(rect.HitTest(5, 2), 0);
  EXPECT_EQ(rect.HitTest(2, -0.1f), 0);
  rect.FillPattern = 0;
  EXPECT_EQ(rect.HitTest(2, 2), 0);
}

TEST(PolygonHitTest, Square) {
  VectorPolygon square = MakePolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  EXPECT_EQ(square.HitTest(2, 2) & 3, 2);
  EXPECT_EQ(square.HitTest(6, 2) & 3, 0);
  EXPECT_EQ(square.HitTest(-1, 2) & 3, 0);
  // Level with the bottom side but right of it, and left of it.
  EXPECT_EQ(square.HitTest(6, 0) & 3, 0);
  EXPECT_EQ(square.HitTest(-1, 0) & 3, 0);
}

TEST(PolygonHitTest, NothingWithoutAreaOrFill) {
  VectorPolygon open = MakePolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  open.Closed = 0;
  EXPECT_EQ(open.HitTest(2, 2), 0);

  VectorPolygon unfilled = MakePolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  unfilled.FillPattern = 0;
  EXPECT_EQ(unfilled.HitTest(2, 2), 0);

  VectorPolygon two = MakePolygon({{0, 0}, {4, 4}});
  EXPECT_EQ(two.HitTest(1, 1), 0);

  VectorPolygon none(0);
  none.Closed = 1;
  EXPECT_EQ(none.HitTest(0, 0), 0);

  VectorPolygon flat = MakePolygon({{0, 1}, {4, 1}, {8, 1}});
  EXPECT_EQ(flat.HitTest(9, 1), 0);
}

TEST(PolygonHitTest, ConcaveU) {
  // A U open at the top: the notch between x 2 and 4 above y 2 is outside.
  const Points u = {{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
  VectorPolygon polygon = MakePolygon(u);
  EXPECT_TRUE(Inside(polygon.HitTest(1, 4)));
  EXPECT_FALSE(Inside(polygon.HitTest(3, 4)));
  EXPECT_TRUE(Inside(polygon.HitTest(5, 4)));
  EXPECT_TRUE(Inside(polygon.HitTest(3, 1)));
  EXPECT_FALSE(Inside(polygon.HitTest(7, 4)));
  // Level with the notch's floor, off the boundary.
  EXPECT_TRUE(Inside(polygon.HitTest(1, 2)));
  EXPECT_TRUE(Inside(polygon.HitTest(5, 2)));
  EXPECT_FALSE(Inside(polygon.HitTest(7, 2)));
}

struct VertexCase {
  const char* name;
  Points pts;
  double x, y;
};

// Points level with a vertex, including the first and the last vertex, where
// a touch must not count as a crossing.
const VertexCase kVertexCases[] = {
    {"touch at the first vertex", {{0, 0}, {4, 4}, {-4, 4}}, 10, 0},
    {"touch at the last vertex", {{4, 4}, {-4, 4}, {0, 0}}, 10, 0},
    {"pass through the first vertex", {{0, 2}, {4, 4}, {4, 0}}, 2, 2},
    {"pass through the first vertex, outside", {{0, 2}, {4, 4}, {4, 0}}, 6, 2},
    {"pass through the last vertex", {{4, 4}, {4, 0}, {0, 2}}, 2, 2},
    {"peak in the middle", {{0, 0}, {4, 0}, {2, 3}}, 5, 3},
    {"peak in the middle, left", {{0, 0}, {4, 0}, {2, 3}}, 1, 3},
    {"flat top starting the polygon", {{0, 4}, {4, 4}, {4, 0}, {0, 0}}, 6, 4},
    {"flat top ending the polygon", {{4, 0}, {0, 0}, {0, 4}, {4, 4}}, 6, 4},
    {"step through a flat run", {{0, 0}, {4, 0}, {4, 2}, {6, 2}, {6, 4}, {0, 4}}, 7, 2},
    {"step across the wrap", {{6, 2}, {6, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 2}}, 7, 2},
    {"notch floor touched", {{0, 0}, {4, 0}, {4, 2}, {6, 2}, {6, 0}, {8, 0}, {8, 4}, {0, 4}}, 7, 2},
    {"notch floor across the wrap",
     {{6, 2}, {6, 0}, {8, 0}, {8, 4}, {0, 4}, {0, 0}, {4, 0}, {4, 2}}, 7, 2},
    {"notch floor starting the polygon",
     {{4, 2}, {6, 2}, {6, 0}, {8, 0}, {8, 4}, {0, 4}, {0, 0}, {4, 0}}, 7, 2},
};

TEST(PolygonHitTest, VertexCasesAgreeWithEvenOdd) {
  for (const VertexCase& c : kVertexCases) {
    SCOPED_TRACE(c.name);
    VectorPolygon polygon = MakePolygon(c.pts);
    EXPECT_EQ(Inside(polygon.HitTest(static_cast<float>(c.x), static_cast<float>(c.y))),
              EvenOddInside(c.pts, c.x, c.y));
  }
}

TEST(PolygonHitTest, RandomPolygonsAgreeWithEvenOdd) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> coord(-100, 100);
  std::uniform_int_distribution<int> count(3, 12);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    Points pts(static_cast<std::size_t>(count(rng)));
    for (auto& p : pts) p = {static_cast<float>(coord(rng)), static_cast<float>(coord(rng))};
    VectorPolygon polygon = MakePolygon(pts);
    for (int q = 0; q < 50; ++q) {
      const double x = static_cast<float>(coord(rng));
      const double y = static_cast<float>(coord(rng));
      if (DistanceToBoundary(pts, x, y) < 1e-2) continue;
      bool nearVertexLevel = false;
      for (const auto& p : pts) nearVertexLevel |= std::fabs(p.second - y) < 1e-2;
      if (nearVertexLevel) continue;
      ASSERT_EQ(Inside(polygon.HitTest(static_cast<float>(x), static_cast<float>(y))),
                EvenOddInside(pts, x, y))
          << "round " << round << " point (" << x << ", " << y << ")";
      ++compared;
    }
  }
  EXPECT_GT(compared, 15000);
}

// On a small grid, queries level with vertices and runs of horizontal edges
// are common; only points on the boundary itself are left out.
TEST(PolygonHitTest, RandomGridPolygonsAgreeWithEvenOddAtVertexLevels) {
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> coord(0, 6);
  std::uniform_int_distribution<int> count(3, 9);
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    Points pts(static_cast<std::size_t>(count(rng)));
    for (auto& p : pts) p = {coord(rng), coord(rng)};
    VectorPolygon polygon = MakePolygon(pts);
    for (int qy = 0; qy <= 6; ++qy) {
      for (int qx2 = -1; qx2 <= 13; ++qx2) {
        const double x = qx2 * 0.5 + 0.25;  // never on a vertical edge or a vertex
        if (DistanceToBoundary(pts, x, qy) < 1e-9) continue;
        ASSERT_EQ(Inside(polygon.HitTest(static_cast<float>(x), static_cast<float>(qy))),
                  EvenOddInside(pts, x, qy))
            << "round " << round << " point (" << x << ", " << qy << ")";
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 50000);
}

}  // namespace

namespace {

// The plain edge walk from the first vertex to the last and then the closing
// edge, counting 2 per crossing and 1 per side of a vertex on the line. Its
// sums are what callers add up over several objects; it only goes wrong at a
// vertex pair that the wrap from the last vertex to the first splits, so it
// serves as the reference wherever both of those vertices lie off the line.
std::int32_t PlainEdgeWalk(const Points& pts, float x, float y) {
  const float eps = 1e-5f;
  const int n = static_cast<int>(pts.size());
  auto X = [&](int i) { return static_cast<float>(pts[static_cast<std::size_t>(i)].first); };
  auto Y = [&](int i) { return static_cast<float>(pts[static_cast<std::size_t>(i)].second); };
  auto direction = [&](int a, int b) { return Y(a) < Y(b) ? 1 : -1; };
  std::int32_t sum = 0;
  bool pending = false;
  int d = 0;
  for (int i = 0; i + 1 < n; ++i) {
    if (std::fabs(Y(i) - Y(i + 1)) < eps) {
      if (std::fabs(Y(i) - y) < eps && x >= X(i) && x >= X(i + 1) && d == 0) {
        if (std::fabs(Y(n - 1) - Y(0)) >= eps) {
          d = direction(n - 1, 0);
        } else {
          for (int k = n - 2; k >= 1 && d == 0; --k) {
            if (std::fabs(Y(k) - Y(k + 1)) >= eps) d = direction(k, k + 1);
          }
        }
        pending = true;
      }
      continue;
    }
    const float t = (y - Y(i)) / (Y(i + 1) - Y(i));
    const float cross = X(i) + t * (X(i + 1) - X(i));
    if (cross > x) {
      pending = false;
      continue;
    }
    const int edge = direction(i, i + 1);
    if (std::fabs(y - Y(i)) < eps || std::fabs(y - Y(i + 1)) < eps) {
      sum += pending ? (edge == d ? 1 : -1) : 1;
      pending = !pending;
      d = edge;
    } else {
      pending = false;
      if (t >= 0 && t <= 1) sum += 2;
    }
  }
  if (std::fabs(Y(n - 1) - Y(0)) >= eps) {
    const float t = (y - Y(n - 1)) / (Y(0) - Y(n - 1));
    const float cross = X(n - 1) + t * (X(0) - X(n - 1));
    if (cross <= x) {
      if (std::fabs(y - Y(n - 1)) < eps || std::fabs(y - Y(0)) < eps) {
        sum += 1;
      } else if (t >= 0 && t <= 1) {
        sum += 2;
      }
    }
  }
  return sum;
}

TEST(PolygonHitTest, SumsMatchThePlainWalkWhereNoVertexPairWraps) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> coord(0, 6);
  std::uniform_int_distribution<int> count(3, 9);
  int compared = 0;
  for (int round = 0; round < 1500; ++round) {
    Points pts(static_cast<std::size_t>(count(rng)));
    for (auto& p : pts) p = {coord(rng), coord(rng)};
    VectorPolygon polygon = MakePolygon(pts);
    for (int qy = 0; qy <= 6; ++qy) {
      if (pts.front().second == qy || pts.back().second == qy) continue;
      for (int qx2 = -2; qx2 <= 14; ++qx2) {
        const double x = qx2 * 0.5;  // vertices and vertical edges included
        if (DistanceToBoundary(pts, x, qy) < 1e-9) continue;
        ASSERT_EQ(polygon.HitTest(static_cast<float>(x), static_cast<float>(qy)),
                  PlainEdgeWalk(pts, static_cast<float>(x), static_cast<float>(qy)))
            << "round " << round << " point (" << x << ", " << qy << ")";
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 30000);
}

}  // namespace
