/*
 * Tests the prediction of a bit plane from a context of up to 11 bits, some of them taken from
 * higher planes. The writer's steps choose a mask and a table, replace the interior by its
 * residual and then predict the top row and left column; the reader's steps undo this in reverse
 * order. Other tests fix the choice of context planes, the numbering of reduced contexts, ties,
 * planes without an interior and the use of library rasters as context.
 */
#include "formats/qkg_predict.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "formats/qkg_raster_planes.h"
#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::OwnedPlane;
using qkg_test::PlaneStack;

TEST(QkgContextPlanes, NormalColourAwareAndMissing) {
  struct Case {
    int depth, n;
    std::uint8_t options;
    int p, q, r;
  };
  // Normally plane n looks at n + 1, n + 2 and n + 3, with 0 for a plane above the depth, so n = 6
  // of 8 gives 7, 8, 0. With option bit 0x20 and depth 24, plane 8 takes 16, 15 and 24 instead; at
  // depth 16 the same bit changes nothing.
  for (const Case& c : {Case{8, 1, 0x13, 2, 3, 4}, Case{8, 6, 0x13, 7, 8, 0},
                        Case{8, 8, 0x13, 0, 0, 0}, Case{24, 8, 0x20, 16, 15, 24},
                        Case{24, 16, 0x33, 24, 23, 22}, Case{24, 22, 0x20, 23, 24, 0},
                        Case{24, 24, 0x20, 0, 0, 0}, Case{24, 8, 0x13, 9, 10, 11},
                        Case{16, 8, 0x20, 9, 10, 11}}) {
    QkgContextPlanes planes = ChooseContextPlanes(c.depth, c.n, c.options);
    EXPECT_EQ(planes.P, c.p) << c.depth << " " << c.n;
    EXPECT_EQ(planes.Q, c.q) << c.depth << " " << c.n;
    EXPECT_EQ(planes.R, c.r) << c.depth << " " << c.n;
  }
}

TEST(QkgContextMask, ReducedIndexAndTableSizes) {
  // A set mask bit deletes its context bit, so the number kept is 11 less the set bits: 11 - 8 = 3
  // for 0x00FF and 11 - 4 = 7 for 0x00C3.
  EXPECT_EQ(ContextBitsKept(kQkgMaskNear), 3);
  EXPECT_EQ(ContextBitsKept(kQkgMaskCross), 7);
  EXPECT_EQ(ContextBitsKept(0), 11);
  EXPECT_EQ(ContextBitsKept(0x07FF), 0);
  // 0x00FF keeps bits 8, 9, 10 as bits 0, 1, 2.
  EXPECT_EQ(ReducedContext(0x5FF, kQkgMaskNear), 0x5u);
  // 0x00C3 deletes bits 0, 1, 6, 7: bits 2-5 become 0-3, 8-10 become 4-6.
  EXPECT_EQ(ReducedContext(0b10100111100u, kQkgMaskCross), 0b1011111u);
  QkgReducedTable reduced{};
  // Table bits count from the least significant end of a byte, so context 5 is 1 << 5 = 0x20.
  // Expanded, it covers the 256 full contexts 0x500 to 0x5FF.
  reduced[0] = 0b00100000;  // reduced context 5 predicts 1
  QkgFullTable full = ExpandContextTable(kQkgMaskNear, reduced);
  for (std::uint32_t c = 0; c < 2048; ++c) {
    EXPECT_EQ(TableBit(full, c), (c >> 8) == 5 ? 1u : 0u) << c;
  }
}

// The writer's steps on every plane from the top down, then the reader's on
// the residuals: the planes come back.
void RoundTripAllPlanes(PlaneStack& raster, std::uint16_t initialMask, std::uint8_t options) {
  const int depth = raster.Depth();
  std::vector<OwnedPlane> original(raster.planes.begin(), raster.planes.end());
  struct Sent {
    std::uint16_t mask;
    QkgReducedTable table;
    std::uint32_t top, left;
  };
  // Indexed by plane number, which starts at 1, so slot 0 stays unused.
  std::vector<Sent> sent(static_cast<std::size_t>(depth) + 1);
  // The writer codes from the top plane down and never changes a plane
  // above the one it codes, so residuals go into copies.
  std::vector<OwnedPlane> residual(raster.planes.begin(), raster.planes.end());
  for (int n = depth; n >= 1; --n) {
    QkgPlane& plane = residual[static_cast<std::size_t>(n - 1)].plane;
    Sent s{initialMask, {}, 0, 0};
    // A mask of 0 asks the builder to choose one and return it in s.mask; any other mask is kept,
    // as the check further down shows.
    std::uint32_t cost = BuildPlanePredictor(raster, plane, n, options, s.mask, s.table);
    ApplyPlanePredictor(raster, plane, n, options, s.mask, s.table);
    // The edges are predicted after the interior, since the interior step still needs the plane as
    // it was.
    s.top = PredictEdges(plane, QkgEdge::kTopRow).Predictor;
    s.left = PredictEdges(plane, QkgEdge::kLeftColumn).Predictor;
    // The cost is the number of interior residual pixels.
    std::uint32_t set = 0;
    // The interior starts at x = 1 and y = 1; row 0 and column 0 belong to the edge predictors and
    // are not part of this cost.
    for (std::uint32_t y = 1; y < plane.Height; ++y)
      for (std::uint32_t x = 1; x < plane.Width; ++x) set += plane.Get(x, y);
    EXPECT_EQ(cost, set) << "plane " << n;
    if (initialMask != 0) {
      EXPECT_EQ(s.mask, initialMask);
    }
    sent[static_cast<std::size_t>(n)] = s;
  }
  // Reader: a raster whose planes are restored from the top.
  PlaneStack decoded(raster.planes[0].plane.Width, raster.planes[0].plane.Height, depth);
  for (int n = depth; n >= 1; --n) {
    OwnedPlane& target = decoded.planes[static_cast<std::size_t>(n - 1)];
    target.bytes = residual[static_cast<std::size_t>(n - 1)].bytes;
    const Sent& s = sent[static_cast<std::size_t>(n)];
    // Both edges are restored before the interior, the reverse of the writer's order. The raster
    // passed as context is the one being decoded, so a plane sees just what a real reader would
    // have at that point.
    UndoEdgePrediction(target.plane, QkgEdge::kTopRow, s.top);
    UndoEdgePrediction(target.plane, QkgEdge::kLeftColumn, s.left);
    UndoPlanePredictor(decoded, target.plane, n, options, s.mask, s.table);
    EXPECT_TRUE(target == original[static_cast<std::size_t>(n - 1)]) << "plane " << n;
  }
}

TEST(QkgPrediction, RoundTripsRandomAndStructuredRasters) {
  std::mt19937 rng(11);
  struct Case {
    std::uint32_t w, h;
    int depth;
  };
  // The first three sizes have no interior at all, and the depth of 24 is where option bit 0x20 in
  // 0x33 changes the context planes.
  for (const Case& c : {Case{1, 1, 1}, Case{1, 9, 2}, Case{9, 1, 2}, Case{8, 8, 4},
                        Case{37, 23, 8}, Case{64, 40, 3}, Case{13, 50, 24}}) {
    for (std::uint16_t mask : {std::uint16_t{0}, kQkgMaskNear, kQkgMaskCross}) {
      for (std::uint8_t options : {std::uint8_t{0x13}, std::uint8_t{0x33}}) {
        PlaneStack raster(c.w, c.h, c.depth);
        for (int i = 0; i < c.depth; ++i) {
          if (i % 2 == 0) {
            qkg_test::FillStructured(raster.planes[static_cast<std::size_t>(i)].plane, rng, 30);
          } else {
            qkg_test::FillRandom(raster.planes[static_cast<std::size_t>(i)].plane, rng, 300);
          }
        }
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth << " mask "
                                        << mask << " options " << int(options));
        RoundTripAllPlanes(raster, mask, options);
      }
    }
  }
}

TEST(QkgPrediction, UniformPlanesLeaveOnlyTheirCorner) {
  for (bool ones : {false, true}) {
    PlaneStack raster(20, 10, 1);
    QkgPlane& plane = raster.planes[0].plane;
    // Filling whole bytes also sets the bits behind the 20th pixel of a row, which must not
    // influence the result.
    if (ones) std::fill(raster.planes[0].bytes.begin(), raster.planes[0].bytes.end(), 0xFF);
    std::uint16_t mask = 0;
    QkgReducedTable table{};
    OwnedPlane work(raster.planes[0]);
    EXPECT_EQ(BuildPlanePredictor(raster, work.plane, 1, 0x13, mask, table), 0u);
    ApplyPlanePredictor(raster, work.plane, 1, 0x13, mask, table);
    QkgEdgePrediction top = PredictEdges(work.plane, QkgEdge::kTopRow);
    QkgEdgePrediction left = PredictEdges(work.plane, QkgEdge::kLeftColumn);
    EXPECT_EQ(top.Predictor, ones ? 2u : 0u);
    EXPECT_EQ(left.Predictor, ones ? 2u : 0u);
    // The corner has no pixel before it to be predicted from, so it keeps its value and is not
    // counted as a cost.
    EXPECT_EQ(top.Cost + left.Cost, 0u);
    for (std::uint32_t y = 0; y < plane.Height; ++y)
      for (std::uint32_t x = 0; x < plane.Width; ++x)
        EXPECT_EQ(work.plane.Get(x, y), ones && x == 0 && y == 0 ? 1u : 0u) << x << "," << y;
    // The greedy choice removes every context bit: one table bit is left.
    EXPECT_EQ(ContextBitsKept(mask), 0);
    EXPECT_EQ(TableBit(table, 0), ones ? 1u : 0u);
  }
}

TEST(QkgPrediction, TiesPredictZeroAndPlanesWithoutInteriorCostNothing) {
  // A checkerboard of one row pair: with mask 0x07FF every interior context
  // is the same; half of the pixels are 1.
  PlaneStack raster(9, 3, 1);
  QkgPlane& plane = raster.planes[0].plane;
  for (std::uint32_t x = 1; x < 9; x += 2) plane.Set(x, 1);
  for (std::uint32_t x = 2; x < 9; x += 2) plane.Set(x, 2);
  std::uint16_t mask = 0x07FF;
  QkgReducedTable table{};
  table.fill(0xAA);
  // The interior has 8 x 2 = 16 pixels, 4 of them set in each row. With a single context that is 8
  // against 8, and the tie predicts 0 at a cost of 8.
  EXPECT_EQ(BuildPlanePredictor(raster, plane, 1, 0x13, mask, table), 8u);
  EXPECT_EQ(TableBit(table, 0), 0u);

  for (auto [w, h] : {std::pair{1u, 7u}, std::pair{7u, 1u}}) {
    PlaneStack thin(w, h, 1);
    // The generator lives on the heap until the end of this statement; dereferencing it gives an
    // lvalue, as the named generators are elsewhere.
    qkg_test::FillStructured(thin.planes[0].plane, *std::make_unique<std::mt19937>(3), 100);
    std::uint16_t m = 0;
    QkgReducedTable t{};
    EXPECT_EQ(BuildPlanePredictor(thin, thin.planes[0].plane, 1, 0x13, m, t), 0u);
  }
  // n above the depth: nothing is touched.
  std::uint16_t m = 0x1234;
  QkgReducedTable t{};
  t[0] = 9;
  EXPECT_EQ(BuildPlanePredictor(raster, plane, 2, 0x13, m, t), 0u);
  EXPECT_EQ(m, 0x1234);
  EXPECT_EQ(t[0], 9);
}

TEST(QkgPrediction, LibraryRastersServeAsContext) {
  std::unique_ptr<Raster2DAbstract> raster(CreateRaster2D(19, 7, 8));
  ASSERT_NE(raster, nullptr);
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 19; ++x) raster->SetValue2D(x, y, (x * 13 + y * 7) & 0xFF);
  std::unique_ptr<Raster2DAbstract> work(CreateRaster2D(19, 7, 1));
  ASSERT_NE(work, nullptr);
  QkgRasterPlanes planes(*raster);
  EXPECT_EQ(planes.Depth(), 8);
  QkgPlane plane = PlaneOf(*work);
  ASSERT_FALSE(plane.Empty());
  for (std::uint32_t y = 0; y < 7; ++y) planes.PeelRow(y, 3, plane.Rows[y]);
  // Plane 3 is bit 2 of the value: at x = 1, y = 0 the value 13 is 0b1101, so the pixel is set.
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 19; ++x)
      EXPECT_EQ(plane.Get(x, y), ((x * 13 + y * 7) >> 2) & 1u);
  // An 8-bit raster cannot be viewed as one plane and gives an empty one, so a caller has to check
  // before using the rows.
  EXPECT_TRUE(PlaneOf(*raster).Empty());
}

}  // namespace
