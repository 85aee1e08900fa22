/*
 * Checks the prediction of a bit plane from its own earlier pixels and the planes above it. A
 * context of eleven bits, cut down by a mask, picks the table bit that predicts a pixel outside
 * the first row and column; those two edges have predictors of their own. The writer builds mask
 * and table, applies them, then predicts the edges; the reader undoes the edges first and the
 * interior after. ReferenceContext gives the per-pixel definition that the whole-row code is
 * compared with.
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
  // The plain choice is the next three planes up, with 0 where there is none, as 7, 8, 0 for plane
  // 6 of 8. With option 0x20 and 24 planes, plane n takes n + 8 and n + 7 first: plane 8 gets 16,
  // 15 and 24, plane 16 gets 24, 23 and 22. Plane 22, depth 16 and options without 0x20 go the
  // plain way.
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
  // Each bit set in the mask removes one of the eleven context bits, and the rest close up in
  // order. The table has two to the power of the kept bits as its number of entries: 8 for 0x00FF,
  // one for 0x07FF.
  EXPECT_EQ(ContextBitsKept(kQkgMaskNear), 3);
  EXPECT_EQ(ContextBitsKept(kQkgMaskCross), 7);
  EXPECT_EQ(ContextBitsKept(0), 11);
  EXPECT_EQ(ContextBitsKept(0x07FF), 0);
  // 0x00FF keeps bits 8, 9, 10 as bits 0, 1, 2.
  EXPECT_EQ(ReducedContext(0x5FF, kQkgMaskNear), 0x5u);
  // 0x00C3 deletes bits 0, 1, 6, 7: bits 2-5 become 0-3, 8-10 become 4-6.
  EXPECT_EQ(ReducedContext(0b10100111100u, kQkgMaskCross), 0b1011111u);
  QkgReducedTable reduced{};
  reduced[0] = 0b00100000;  // reduced context 5 predicts 1
  QkgFullTable full = ExpandContextTable(kQkgMaskNear, reduced);
  // The 256 full contexts from 0x500 to 0x5FF share reduced context 5, so all of them must predict
  // 1.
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
  std::vector<Sent> sent(static_cast<std::size_t>(depth) + 1);
  // The writer codes from the top plane down and never changes a plane
  // above the one it codes, so residuals go into copies.
  std::vector<OwnedPlane> residual(raster.planes.begin(), raster.planes.end());
  for (int n = depth; n >= 1; --n) {
    QkgPlane& plane = residual[static_cast<std::size_t>(n - 1)].plane;
    // A mask of 0 asks BuildPlanePredictor to choose one; the fixed masks used here are kept as
    // given.
    Sent s{initialMask, {}, 0, 0};
    std::uint32_t cost = BuildPlanePredictor(raster, plane, n, options, s.mask, s.table);
    // The interior goes first because its contexts read pixels of the first row and column, which
    // PredictEdges then overwrites with residuals.
    ApplyPlanePredictor(raster, plane, n, options, s.mask, s.table);
    s.top = PredictEdges(plane, QkgEdge::kTopRow).Predictor;
    s.left = PredictEdges(plane, QkgEdge::kLeftColumn).Predictor;
    // The cost is the number of interior residual pixels.
    std::uint32_t set = 0;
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
    // The residual is restored in place. Edges come first, since interior contexts need their true
    // pixels, and `decoded` already holds every plane above n in its original form.
    target.bytes = residual[static_cast<std::size_t>(n - 1)].bytes;
    const Sent& s = sent[static_cast<std::size_t>(n)];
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
  // 1 x 1, 1 x 9 and 9 x 1 have no interior, just edges. The last case, with 24 planes, is where
  // option 0x20 in 0x33 changes the context planes.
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
    if (ones) std::fill(raster.planes[0].bytes.begin(), raster.planes[0].bytes.end(), 0xFF);
    std::uint16_t mask = 0;
    QkgReducedTable table{};
    OwnedPlane work(raster.planes[0]);
    EXPECT_EQ(BuildPlanePredictor(raster, work.plane, 1, 0x13, mask, table), 0u);
    ApplyPlanePredictor(raster, work.plane, 1, 0x13, mask, table);
    QkgEdgePrediction top = PredictEdges(work.plane, QkgEdge::kTopRow);
    QkgEdgePrediction left = PredictEdges(work.plane, QkgEdge::kLeftColumn);
    // With all ones, each edge is predicted without a miss, and the corner, which neither edge
    // covers, keeps its 1.
    EXPECT_EQ(top.Predictor, ones ? 2u : 0u);
    EXPECT_EQ(left.Predictor, ones ? 2u : 0u);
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
  // The interior is 8 x 2 = 16 pixels, with ones at x = 1, 3, 5, 7 in row 1 and x = 2, 4, 6, 8 in
  // row 2. Eight ones against eight zeros is a tie, so 0 is predicted and the eight ones are the
  // cost.
  EXPECT_EQ(BuildPlanePredictor(raster, plane, 1, 0x13, mask, table), 8u);
  EXPECT_EQ(TableBit(table, 0), 0u);

  for (auto [w, h] : {std::pair{1u, 7u}, std::pair{7u, 1u}}) {
    PlaneStack thin(w, h, 1);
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
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 19; ++x)
      EXPECT_EQ(plane.Get(x, y), ((x * 13 + y * 7) >> 2) & 1u);
  // A plane is a view of rows with one bit per pixel, so the 8-bit raster yields an empty one.
  EXPECT_TRUE(PlaneOf(*raster).Empty());
}

// The context of an interior pixel straight from its definition, pixel by
// pixel: the reference the whole-row walks of the predictor are held to.
std::uint32_t ReferenceContext(const PlaneStack& raster, const QkgPlane& own, int n,
                               std::uint8_t options, std::uint32_t x, std::uint32_t y) {
  // Needs x and y of at least 1, or x - 1 and y - 1 would wrap around.
  const QkgContextPlanes cp = ChooseContextPlanes(raster.Depth(), n, options);
  auto at = [&](int plane, std::uint32_t px, std::uint32_t py) -> std::uint32_t {
    return plane == 0 ? 0u : raster.planes[static_cast<std::size_t>(plane - 1)].plane.Get(px, py);
  };
  // Row 1 has no row two above it, so row 0 stands in.
  const std::uint32_t y2 = y >= 2 ? y - 2 : 0;
  // Of its own plane the context uses pixels above or to the left, which the reader has already
  // restored when it gets to (x, y). The planes above are complete by then, so P, Q and R may be
  // read at (x, y) itself. 0x00FF removes bits 0 to 7 and leaves the three nearest pixels of the
  // own plane; 0x00C3 removes R, Q and the row two above.
  return at(cp.R, x, y) | at(cp.Q, x, y) << 1 | at(cp.P, x - 1, y - 1) << 2 | at(cp.P, x, y - 1) << 3 |
         at(cp.P, x - 1, y) << 4 | at(cp.P, x, y) << 5 | own.Get(x - 1, y2) << 6 | own.Get(x, y2) << 7 |
         own.Get(x - 1, y - 1) << 8 | own.Get(x, y - 1) << 9 | own.Get(x - 1, y) << 10;
}

// Odd widths, every depth, fixed, greedy and arbitrary masks: the predictor
// builds, applies and undoes exactly what the per-pixel definition gives.
TEST(QkgPrediction, WholeRowWalksMatchThePerPixelDefinition) {
  std::mt19937 rng(29);
  struct Case {
    std::uint32_t w, h;
    int depth;
    std::uint8_t options;
  };
  const Case cases[] = {{2, 2, 1, 0x13},   {3, 5, 1, 0x13},   {9, 4, 2, 0x13},    {17, 6, 4, 0x13},
                        {31, 7, 8, 0x13},  {33, 9, 8, 0x13},  {67, 5, 16, 0x13},  {13, 4, 24, 0x13},
                        {13, 4, 24, 0x33}, {21, 3, 32, 0x13}, {64, 12, 8, 0x13},  {129, 6, 1, 0x13}};
  // The first two are the fixed masks and 0 is the greedy choice; the other three reach apply and
  // undo but not the builder.
  const std::uint16_t masks[] = {kQkgMaskNear, kQkgMaskCross, 0x0000, 0x0402, 0x0155, 0x003C};
  for (const Case& c : cases) {
    PlaneStack raster(c.w, c.h, c.depth);
    for (int i = 0; i < c.depth; ++i) {
      QkgPlane& plane = raster.planes[static_cast<std::size_t>(i)].plane;
      if (i % 3 == 0) {
        qkg_test::FillStructured(plane, rng, 40);
      } else {
        qkg_test::FillRandom(plane, rng, i % 3 == 1 ? 500 : 20);
      }
    }
    for (int n = c.depth; n >= 1; --n) {
      const OwnedPlane& original = raster.planes[static_cast<std::size_t>(n - 1)];
      for (std::uint16_t fixed : masks) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth << " options "
                                        << int(c.options) << " plane " << n << " mask " << fixed);
        // Build: the table predicts the majority of every reduced context
        // (ties 0) and the cost counts the minority, with the mask it chose.
        std::uint16_t mask = fixed == kQkgMaskNear || fixed == kQkgMaskCross || fixed == 0 ? fixed : 0;
        QkgReducedTable table{};
        const std::uint32_t cost = BuildPlanePredictor(raster, original.plane, n, c.options, mask, table);
        if (fixed == mask) {
          // Counted by reduced context. Predicting the more frequent value leaves the less
          // frequent one as residual: with 5 ones and 3 zeros the table bit is 1 and the context
          // adds 3 to the cost.
          std::vector<std::uint32_t> ones(2048, 0), zeros(2048, 0);
          for (std::uint32_t y = 1; y < c.h; ++y)
            for (std::uint32_t x = 1; x < c.w; ++x) {
              const std::uint32_t j = ReducedContext(ReferenceContext(raster, original.plane, n, c.options, x, y), mask);
              ++(original.plane.Get(x, y) != 0 ? ones : zeros)[j];
            }
          std::uint32_t expectedCost = 0;
          for (std::uint32_t j = 0; j < (1u << ContextBitsKept(mask)); ++j) {
            EXPECT_EQ(TableBit(table, j), ones[j] > zeros[j] ? 1u : 0u) << "table bit " << j;
            expectedCost += std::min(ones[j], zeros[j]);
          }
          EXPECT_EQ(cost, expectedCost);
        }
        // Apply and undo with an arbitrary table over the given mask.
        if (fixed != 0) mask = fixed;
        // Random table bits test apply and undo apart from what the builder would choose.
        for (auto& b : table) b = static_cast<std::uint8_t>(rng());
        const QkgFullTable full = ExpandContextTable(mask, table);
        OwnedPlane expected(original);
        // Backwards, from the last pixel to the first, so that contexts still see unflipped
        // neighbours above and to the left. The condition y-- > 1 runs y from c.h - 1 down to 1.
        for (std::uint32_t y = c.h; y-- > 1;)
          for (std::uint32_t x = c.w; x-- > 1;)
            if (TableBit(full, ReferenceContext(raster, expected.plane, n, c.options, x, y)) != 0)
              expected.plane.Flip(x, y);
        OwnedPlane residual(original);
        ApplyPlanePredictor(raster, residual.plane, n, c.options, mask, table);
        EXPECT_TRUE(residual == expected) << "apply";
        // At width 13 the second byte of a row has three bits that belong to no pixel; prediction
        // must leave them as they were.
        EXPECT_EQ(residual.bytes, expected.bytes) << "apply, the bits after the last pixel";
        UndoPlanePredictor(raster, residual.plane, n, c.options, mask, table);
        EXPECT_TRUE(residual == original) << "undo";
        EXPECT_EQ(residual.bytes, original.bytes) << "undo, the bits after the last pixel";
        // Undo of any residual, such as a file brings: mostly zero, so that
        // whole quiet bytes occur under either prediction of context 0.
        OwnedPlane anyResidual(c.w, c.h);
        qkg_test::FillRandom(anyResidual.plane, rng, 15);
        OwnedPlane restored(anyResidual);
        // Undoing goes forwards: each context is taken from pixels already restored, so a flip
        // here changes the contexts that follow.
        for (std::uint32_t y = 1; y < c.h; ++y)
          for (std::uint32_t x = 1; x < c.w; ++x)
            if (TableBit(full, ReferenceContext(raster, restored.plane, n, c.options, x, y)) != 0)
              restored.plane.Flip(x, y);
        UndoPlanePredictor(raster, anyResidual.plane, n, c.options, mask, table);
        EXPECT_EQ(anyResidual.bytes, restored.bytes) << "undo of a residual from a file";
      }
    }
  }
}

}  // namespace
