/*
 * Pulls long lines of set pixels out of a bit plane as chains and sends what is left, together
 * with the chains, through the merged gap code. Collecting clears the pixels in the plane, so
 * plane and chains belong together until FreeResidualChains ends the list, which with true also
 * draws the pixels back. Writing therefore has to happen between collecting and freeing, and a
 * test that needs the first state copies the plane beforehand.
 */
#include "formats/qkg_chains.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/qkg_residual.h"
#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::MemoryReader;
using qkg_test::MemoryWriter;
using qkg_test::OwnedPlane;

int Length(const QkgChain* list) {
  int n = 0;
  for (; list != nullptr; list = list->Next) ++n;
  return n;
}

TEST(QkgChains, StraightLineIsKeptFromItsRightEnd) {
  OwnedPlane plane(60, 5);
  for (std::uint32_t x = 10; x < 50; ++x) plane.plane.Set(x, 2);
  QkgChain* chains = CollectResidualChains(plane.plane);
  ASSERT_EQ(Length(chains), 1);
  EXPECT_EQ(chains->X, 49);
  EXPECT_EQ(chains->Y, 2);
  EXPECT_EQ(chains->Count, 40);
  ASSERT_EQ(chains->Codes.size(), 40u);
  // The first code is a direction: 5 leads left from the right end. The 1s after it go straight
  // on, whichever way the chain is heading.
  EXPECT_EQ(chains->Codes[0], 5);
  for (int i = 1; i < 39; ++i) EXPECT_EQ(chains->Codes[i], 1) << i;
  OwnedPlane empty(60, 5);
  EXPECT_TRUE(plane == empty);
  FreeResidualChains(plane.plane, chains, true);
  EXPECT_EQ(chains, nullptr);
  for (std::uint32_t x = 0; x < 60; ++x) EXPECT_EQ(plane.plane.Get(x, 2), x >= 10 && x < 50 ? 1u : 0u);
}

TEST(QkgChains, ShortLinesRingsAndGaps) {
  // 26 pixels are enough for a chain, and a line of 25 stays in the plane untouched. Pixels that
  // touch at their corners count as joined.
  for (auto [length, chains] : {std::pair{25, 0}, std::pair{26, 1}}) {
    OwnedPlane plane(40, 40);
    for (int i = 0; i < length; ++i) plane.plane.Set(3 + i, 5 + i);  // a diagonal
    OwnedPlane before(plane);
    QkgChain* list = CollectResidualChains(plane.plane);
    EXPECT_EQ(Length(list), chains) << length;
    if (chains == 0) {
      EXPECT_TRUE(plane == before);
    }
    FreeResidualChains(plane.plane, list, true);
    EXPECT_TRUE(plane == before);
  }
  // A closed ring has no end pixel.
  OwnedPlane ring(40, 40);
  // The ring has 4 * 30 - 4 = 116 pixels, far over 26, so it is not its length that keeps it out.
  for (int i = 0; i < 30; ++i) {
    ring.plane.Set(5 + i, 5);
    ring.plane.Set(5 + i, 34);
    ring.plane.Set(5, 5 + i);
    ring.plane.Set(34, 5 + i);
  }
  QkgChain* none = CollectResidualChains(ring.plane);
  EXPECT_EQ(none, nullptr);
  // A line with a one-pixel gap is followed across it.
  OwnedPlane gapped(80, 3);
  for (std::uint32_t x = 0; x < 70; ++x) {
    if (x != 30) gapped.plane.Set(x, 1);
  }
  QkgChain* across = CollectResidualChains(gapped.plane);
  ASSERT_EQ(Length(across), 1);
  // Set pixels are counted and the gap is not: 70 - 1. The codes still hold the jump, since
  // drawing them on an empty plane gives the gapped line again. The drawing has to come before the
  // chain is freed.
  EXPECT_EQ(across->Count, 69);
  OwnedPlane drawn(80, 3);
  DrawResidualChain(drawn.plane, across->X, across->Y, across->Count, across->Codes.data());
  FreeResidualChains(gapped.plane, across, true);
  EXPECT_TRUE(drawn == gapped);
}

TEST(QkgChains, LongLinesAreCutAt500) {
  OwnedPlane plane(1200, 2);
  for (std::uint32_t x = 0; x < 1100; ++x) plane.plane.Set(x, 0);
  OwnedPlane before(plane);
  QkgChain* list = CollectResidualChains(plane.plane);
  int total = 0;
  for (QkgChain* c = list; c != nullptr; c = c->Next) {
    EXPECT_LE(c->Count, 500);
    total += c->Count;
  }
  EXPECT_GE(Length(list), 2);
  FreeResidualChains(plane.plane, list, true);
  EXPECT_TRUE(plane == before);
  // Pixels between two chains may stay in the plane, so the total may be below 1100.
  EXPECT_LE(total, 1100);
}

TEST(QkgChains, ListSortOrdersByRowThenColumn) {
  QkgChain* list = nullptr;
  std::mt19937 rng(2);
  for (int i = 0; i < 200; ++i) {
    QkgChain* c = new QkgChain;
    c->X = static_cast<std::uint16_t>(rng() % 50);
    c->Y = static_cast<std::uint16_t>(rng() % 50);
    c->Next = list;
    list = c;
  }
  ListSort(list, ChainOrderYX);
  // Equal positions may stand in either order, so the test asks that no chain sorts before the one
  // ahead of it.
  for (QkgChain* c = list; c->Next != nullptr; c = c->Next) EXPECT_FALSE(ChainOrderYX(*c->Next, *c));
  QkgChain* unsorted = list;
  // Without an order the list must stay as it is, since list is still used as its head when it is
  // freed.
  ListSort(unsorted, nullptr);
  QkgChain* empty = nullptr;
  ListSort(empty, ChainOrderYX);
  OwnedPlane plane(1, 1);
  FreeResidualChains(plane.plane, list, false);
}

TEST(QkgChains, DrawingOutsideThePlaneSetsOnlyInsidePixels) {
  OwnedPlane plane(4, 4);
  std::vector<std::uint8_t> codes{1, 1, 1, 1, 1, 1};
  DrawResidualChain(plane.plane, -2, 1, 5, codes.data());
  // Five pixels from -2 are -2 to 2; the two outside are passed over, and the walk goes on.
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(plane.plane.Get(x, 1), x <= 2 ? 1u : 0u);
  std::vector<std::uint8_t> bad{9, 1};
  DrawResidualChain(plane.plane, 0, 3, 3, bad.data());
  EXPECT_EQ(plane.plane.Get(0, 3), 1u);
}

// A residual with long lines and noise goes through mode 2 and back.
TEST(QkgChains, ChainedPlanesRoundTrip) {
  std::mt19937 rng(6);
  for (int round = 0; round < 6; ++round) {
    OwnedPlane residual(120, 90);
    qkg_test::FillRandom(residual.plane, rng, 60);
    for (int line = 0; line < 5; ++line) {
      std::uint32_t y = 5 + static_cast<std::uint32_t>(rng() % 80);
      for (std::uint32_t x = 10; x < 100; ++x) {
        // The lines step down a row at x = 30 and 90 and back at 60, with gaps at 37 and 74, so
        // chains with turns and jumps are coded.
        if (x % 37 != 0) residual.plane.Set(x, y + (x / 30) % 2);
      }
    }
    residual.plane.Set(119, 89);
    OwnedPlane original(residual);
    QkgChain* chains = PrepareResidualChains(residual.plane);
    ASSERT_NE(chains, nullptr);
    std::uint32_t count = static_cast<std::uint32_t>(Length(chains));
    // The histogram is taken after the chains have left the plane, so it counts just the gaps that
    // will be written.
    QkgMergedCode code = DecideMergedGapCode(ResidualGapHistogram(residual.plane), count, 0x93);
    ASSERT_EQ(code.Mode, 2);
    MemoryWriter w(false);
    WriteMergedCodeHeader(w.writer, code, true);
    WriteMergedResidualGaps(w.writer, residual.plane, code, chains);
    FreeResidualChains(residual.plane, chains, false);

    MemoryReader r(w.Finish());
    // The two mode bits are read here, and ReadMergedCode goes on behind them.
    int mode = static_cast<int>(r.reader.Get(2));
    ASSERT_EQ(mode, 2);
    QkgMergedCode read;
    QkgLengthMap map;
    ASSERT_EQ(ReadMergedCode(r.reader, mode, read, map), QkgCodeRead::kReady);
    OwnedPlane back(120, 90);
    EXPECT_TRUE(ReadMergedResidualGaps(r.reader, back.plane, &read, map));
    EXPECT_TRUE(back == original) << round;
  }
}

TEST(QkgChains, RunValuePlanesOfTheVectorReader) {
  std::mt19937 rng(1);
  OwnedPlane residual(50, 30);
  qkg_test::FillRandom(residual.plane, rng, 40);
  MemoryWriter w(false);
  // A code left at its defaults writes plain run values, and no header goes before them. The
  // reader learns this from the null code pointer, not from the stream.
  WriteMergedResidualGaps(w.writer, residual.plane, QkgMergedCode{}, nullptr);
  MemoryReader r(w.Finish());
  OwnedPlane back(50, 30);
  QkgLengthMap map{};
  EXPECT_TRUE(ReadMergedResidualGaps(r.reader, back.plane, nullptr, map));
  EXPECT_TRUE(back == residual);
}

}  // namespace
