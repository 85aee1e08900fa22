// The raster picture's storage, pixel access, planes, transposition, flips,
// palette helpers and the error log.

#include "vector/picture/picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/memory.h"
#include "platform/heap.h"

namespace {

namespace pr = picture_result;

// Copies the whole error log, whose entries count from 1, into a vector, so that one comparison
// checks the number, the order and the codes together. An empty log gives an empty vector.
std::vector<PictureResult> Log() {
  std::vector<PictureResult> codes;
  for (int i = 1; i <= ErrorLogCount(); ++i) codes.push_back(ErrorLogEntry(i));
  return codes;
}

class PictureTest : public ::testing::Test {
 protected:
  // The error log is shared by the whole program, so entries of an earlier test would otherwise be
  // counted in the next one.
  void SetUp() override { ClearErrorLog(); }
  // Lifts the heap limit even when an ASSERT left the test early. A limit left in place would
  // starve the tests that follow.
  void TearDown() override { dos::SetHeapBudget(std::nullopt); }
};

// Fills the picture with distinct values that fit its depth.
void FillPattern(RasterPicture& p) {
  // Depth 32 is handled apart because shifting a 32-bit value by 32 is undefined. Depth 4, for
  // example, gives the mask 15.
  const std::uint32_t mask = p.Bpp >= 32 ? 0xFFFFFFFFu : (1u << p.Bpp) - 1;
  // The value depends only on x, y and the depth, so two pictures of equal geometry get equal
  // contents. The tests below use this to keep an unchanged copy for comparison. At depth 1 the
  // multiplier is odd, which leaves the lowest bit of y * 131 + x * 7 + 1, a chessboard starting
  // with 1.
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      p.SetValue2D(x, y, (static_cast<std::uint32_t>(y * 131 + x * 7 + 1) * 2654435761u) & mask);
}

TEST_F(PictureTest, NewPictureIsEmptyWithDepthZero) {
  RasterPicture p;
  EXPECT_EQ(p.Kind, 'B');
  EXPECT_EQ(p.Bpp, 0);
  EXPECT_EQ(p.Width, 0);
  EXPECT_FALSE(p.HasData());
  EXPECT_FALSE(p.Name.has_value());
  EXPECT_EQ(p.Palette, nullptr);
}

TEST_F(PictureTest, AllocateRowSizeAndLimits) {
  RasterPicture p;
  // At 1 bit per pixel, 8000 pixels take 8000 / 8 = 1000 bytes per row.
  p.Allocate(8000, 65, 1);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.RowBytes(), 1000u);
  EXPECT_EQ(p.Kind, 'G');
  EXPECT_TRUE(Log().empty());

  // At 8 bits the width equals the row's byte count, so this pair sits on both sides of the row
  // limit: 65520 bytes are accepted, 65521 are refused. The refusal also drops the rows held
  // before and sets the width back to 0.
  p.Allocate(65520, 1, 8);
  EXPECT_TRUE(p.HasData());
  p.Allocate(65521, 1, 8);
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::BadData}));

  ClearErrorLog();
  // The same check for the height: 16380 rows pass and 16381 are refused, although each row holds
  // a single byte.
  p.Allocate(1, 16380, 1);
  EXPECT_TRUE(p.HasData());
  EXPECT_TRUE(Log().empty());
  p.Allocate(1, 16381, 1);
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::BadData}));

  ClearErrorLog();
  // A zero dimension also leaves the picture empty but, unlike an oversized one, records no error.
  p.Allocate(0, 10, 8);
  EXPECT_FALSE(p.HasData());
  EXPECT_TRUE(Log().empty());
}

TEST_F(PictureTest, AllocateSameGeometryReusesRowsAndDropsPalette) {
  RasterPicture p;
  p.Allocate(5, 3, 8);
  ASSERT_TRUE(p.HasData());
  // A fresh allocation sets the kind to 'G', so another letter shows below whether the rows were
  // reused or made anew.
  p.Kind = 'P';
  MakeGrayPalette(p.Palette, 4);
  std::uint8_t* first = p.Rows[0];
  p.SetValue2D(2, 1, 77);

  // The flag travels in the depth argument. With equal width, height and depth the row memory
  // stays and the pixel keeps its 77, but the palette is released in any case.
  p.Allocate(5, 3, kAllocNoClear | 8);
  EXPECT_EQ(p.Rows[0], first);
  EXPECT_EQ(p.Palette, nullptr);
  EXPECT_EQ(p.Kind, 'P');  // kept on reuse
  EXPECT_EQ(p.GetValue2D(2, 1), 77u);

  // Without the flag the same rows are reused but zeroed, so the address stays and the 77 is gone.
  p.Allocate(5, 3, 8);
  EXPECT_EQ(p.Rows[0], first);
  EXPECT_EQ(p.GetValue2D(2, 1), 0u);

  p.Allocate(5, 4, 8);  // new geometry: fresh rows, cleared
  EXPECT_EQ(p.Kind, 'G');
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.GetValue2D(x, y), 0u);
}

TEST_F(PictureTest, OutOfMemoryRecordsMinusFiveAndKeepsNothing) {
  RasterPicture p;
  // The picture needs 100 rows of 100 bytes, 10000 in all, against a budget of 5000. The
  // allocation therefore fails midway and has to release the rows it already obtained.
  dos::SetHeapBudget(100 * 100 / 2);  // half the rows fit
  p.Allocate(100, 100, 8);
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.Height, 0);
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::OutOfMemory}));
  EXPECT_EQ(PictureHeapAvailable(), std::size_t{100 * 100 / 2});  // all given back

  // The budget is lifted first, so that the next failure comes from the allocation hook alone.
  dos::SetHeapBudget(std::nullopt);
  ClearErrorLog();
  {
    // The inner block limits the hook to this one allocation, before the checks begin.
    alloc_hook::Scope fail(5);  // the table, three rows, then the fourth row fails
    p.Allocate(10, 10, 8);
  }
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::OutOfMemory}));
}

TEST_F(PictureTest, ErrorLogKeepsFourteenAndTheLatest) {
  // Sixteen errors go into fifteen places. The codes -1 to -14 stay in order, while the last place
  // is overwritten each time: -15 lands there first and -16 replaces it. Reading past the count
  // gives 0.
  for (int i = 1; i <= 16; ++i) PushError(static_cast<PictureResult>(-i));
  EXPECT_EQ(ErrorLogCount(), 15);
  for (int i = 1; i <= 14; ++i) EXPECT_EQ(ErrorLogEntry(i), -i);
  EXPECT_EQ(ErrorLogEntry(15), -16);
  EXPECT_EQ(ErrorLogEntry(16), 0);
}

TEST_F(PictureTest, ClampingAccessorsLandOnAPixel) {
  // Without rows there is no pixel to clamp to, so reads give 0 and the address is null.
  RasterPicture empty;
  EXPECT_EQ(empty.GetValue2D(0, 0), 0u);
  empty.SetValue2D(0, 0, 1);  // stores nothing, no crash
  EXPECT_EQ(empty.PixelAddress(0, 0), nullptr);

  RasterPicture p;
  p.Allocate(6, 4, 8);
  // Coordinates outside the picture move to the nearest edge, separately for x and y: (-5, 3)
  // becomes (0, 3).
  p.SetValue2D(-5, 3, 9);
  EXPECT_EQ(p.GetValue2D(0, 3), 9u);
  p.SetValue2D(5, 3, 42);
  // The point (16, 4) is clamped to (5, 3), the last pixel of a 6 by 4 picture.
  EXPECT_EQ(p.GetValue2D(p.Width + 10, p.Height), 42u);
  EXPECT_EQ(p.PixelAddress(100, 100), &p.Rows[3][5]);
  p.ClearPixel(100, 100);
  EXPECT_EQ(p.GetValue2D(5, 3), 0u);
}

TEST_F(PictureTest, StoresKeepWhatFitsTheDepth) {
  RasterPicture p;
  p.Allocate(4, 1, 4);
  // Two pixels share a byte at 4 bits, the even one in the high nibble: 5 and then 15 make 0x5F.
  p.SetValue2D(0, 0, 0x5);
  p.SetValue2D(1, 0, 0x1F);  // odd x: low nibble 0xF, even neighbour unchanged
  EXPECT_EQ(p.Rows[0][0], 0x5F);

  p.Allocate(9, 1, 1);
  // Pixels fill a byte from the highest bit down, so pixel 8 is the top bit of the second byte.
  p.SetValue2D(8, 0, 1);
  EXPECT_EQ(p.Rows[0][1], 0x80);
  p.SetValue2D(8, 0, 65536);  // low 16 bits zero: cleared
  EXPECT_EQ(p.Rows[0][1], 0x00);

  p.Allocate(5, 1, 2);
  // Two bits hold 7 & 3 = 3. Pixel 1 occupies the second pair from the top, which gives 0x30.
  p.SetValue2D(1, 0, 7);
  EXPECT_EQ(p.GetValue2D(1, 0), 3u);
  EXPECT_EQ(p.Rows[0][0], 0x30);

  p.Allocate(2, 1, 24);
  // The top byte 0xAA does not fit 24 bits and is dropped. The rest is stored low byte first, so
  // bytes 3 to 5 of the row are DD, CC, BB.
  p.SetValue2D(1, 0, 0xAABBCCDD);
  EXPECT_EQ(p.GetValue2D(1, 0), 0xBBCCDDu);
  EXPECT_EQ(p.Rows[0][3], 0xDD);
  EXPECT_EQ(p.Rows[0][5], 0xBB);

  p.Allocate(2, 1, 32);
  p.SetValue2D(0, 0, 0xAABBCCDD);
  EXPECT_EQ(p.GetValue2D(0, 0), 0xAABBCCDDu);
}

TEST_F(PictureTest, TransposeThreeByTwoAndThirteenByThree) {
  // Each case holds width, height and depth. A row of 13 one-bit pixels spans two bytes, while its
  // transposed rows of 3 need one, so the bits must really be regrouped.
  const int cases[][3] = {{3, 2, 1}, {13, 3, 1}, {3, 2, 8}, {13, 3, 24}};
  for (const auto& c : cases) {
    const int w = c[0], h = c[1], depth = c[2];
    RasterPicture p, old;
    p.Allocate(w, h, depth);
    old.Allocate(w, h, depth);
    FillPattern(p);
    FillPattern(old);
    MakeGrayPalette(p.Palette, 2);
    // The block's address is kept because the transposed picture must carry on the same palette,
    // not a copy of it.
    PaletteBlock* palette = p.Palette;
    p.Kind = 'P';
    p.TransposePicture(90);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(p.Width, h);
    EXPECT_EQ(p.Height, w);
    EXPECT_EQ(p.Kind, 'P');
    EXPECT_EQ(p.Palette, palette);
    // The 90 case swaps the coordinates and is thus a mirroring about the main diagonal, not a
    // quarter turn. With 3 by 2 pixels, the new (1, 2) is the old (2, 1).
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x)
        EXPECT_EQ(p.GetValue2D(x, y), old.GetValue2D(y, x)) << w << "x" << h << " at " << x << "," << y;

    // 270 = transposition and half turn; 45 does nothing.
    RasterPicture q;
    q.Allocate(w, h, depth);
    FillPattern(q);
    q.TransposePicture(270);
    // Both coordinates are also reversed here. With 3 by 2 pixels, the new (0, 0) comes from the
    // old (2, 1) and the new (1, 2) from the old (0, 0).
    for (int y = 0; y < q.Height; ++y)
      for (int x = 0; x < q.Width; ++x)
        EXPECT_EQ(q.GetValue2D(x, y), old.GetValue2D(w - 1 - y, h - 1 - x)) << w << "x" << h;
    q.TransposePicture(45);
    EXPECT_EQ(q.Width, h);
  }
}

TEST_F(PictureTest, TransposeWithoutMemoryLeavesAnEmptyPicture) {
  RasterPicture p;
  p.Allocate(4, 3, 8);
  MakeGrayPalette(p.Palette, 2);
  {
    // The first allocation of the transposition fails. The picture then loses its old rows and its
    // palette as well, so a caller has to check HasData() afterwards and cannot go on with the
    // unturned picture.
    alloc_hook::Scope fail(1);
    p.TransposePicture(90);
  }
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(p.Palette, nullptr);
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::OutOfMemory}));
}

TEST_F(PictureTest, FlipsAndMirrorsEveryDepth) {
  for (int depth : {1, 2, 4, 8, 16, 24, 32}) {
    for (char kind : {'G', 'C'}) {
      RasterPicture p, old;
      // Five pixels do not fill whole bytes at 1, 2 or 4 bits, so reversing the bytes alone would
      // leave the unused bits on the wrong side.
      p.Allocate(5, 3, depth);
      old.Allocate(5, 3, depth);
      FillPattern(p);
      FillPattern(old);
      p.Kind = kind;
      Flip('h', p);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          ASSERT_EQ(p.GetValue2D(x, y), old.GetValue2D(4 - x, y)) << depth << kind;
      // The capital letter undoes the small one, which shows that case does not matter, and leaves
      // only the vertical flip to be seen next.
      Flip('H', p);
      Flip('V', p);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(p.GetValue2D(x, y), old.GetValue2D(x, 2 - y));
      // A second 'V' restores the original before 'd' flips both ways at once, a half turn.
      Flip('V', p);
      Flip('d', p);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(p.GetValue2D(x, y), old.GetValue2D(4 - x, 2 - y));
      // An unknown letter changes nothing, so the half turn is still in place.
      Flip('X', p);
      EXPECT_EQ(p.GetValue2D(0, 0), old.GetValue2D(4, 2));
    }
  }
  RasterPicture empty;
  Flip('D', empty);
  EXPECT_FALSE(empty.HasData());
}

TEST_F(PictureTest, PeelAndJoinBitPlanesCountFromOne) {
  RasterPicture p;
  p.Allocate(3, 1, 16);
  p.SetValue2D(0, 0, 0x0100);
  p.SetValue2D(1, 0, 0x00FF);
  p.SetValue2D(2, 0, 0x0101);
  std::uint8_t bits[1] = {0xFF};
  // Plane 9 of the values 0x0100, 0x00FF and 0x0101 is 1, 0, 1, which makes 0xA0. The 0xFF stored
  // before is gone, so the unused bits of the byte are written too.
  Peel1Bit(p, 0, bits, 9);  // bit 0 of the high byte
  EXPECT_EQ(bits[0], 0xA0);
  Peel1Bit(p, 0, bits, 1);
  EXPECT_EQ(bits[0], 0x60);
  // A plane above the depth is written as zeros, not skipped, so the caller never sees its old
  // buffer contents.
  Peel1Bit(p, 0, bits, 17);
  EXPECT_EQ(bits[0], 0x00);
  bits[0] = 0xFF;
  Peel1Bit(p, 1, bits, 1);  // row beyond the height
  EXPECT_EQ(bits[0], 0x00);

  RasterPicture g;
  g.Allocate(3, 1, 8);
  bits[0] = 0xFF;
  Peel1Bit(g, 0, bits, 9);
  EXPECT_EQ(bits[0], 0x00);

  // The join only sets bits.
  g.SetValue2D(0, 0, 8);
  g.SetValue2D(1, 0, 7);
  g.SetValue2D(2, 0, 255);
  const std::uint8_t plane[1] = {0x40};
  // Plane 4 is worth 8 and only pixel 1 has its bit set, so 7 becomes 15. Pixel 0 keeps its 8
  // although its plane bit is 0.
  Join1Bit(g, 0, plane, 4);
  EXPECT_EQ(g.GetValue2D(0, 0), 8u);
  EXPECT_EQ(g.GetValue2D(1, 0), 15u);
  EXPECT_EQ(g.GetValue2D(2, 0), 255u);

  for (int depth : {2, 4, 24, 32}) {
    RasterPicture q;
    q.Allocate(11, 2, depth);
    FillPattern(q);
    for (unsigned n = 1; n <= static_cast<unsigned>(depth); ++n) {
      std::uint8_t row[2];
      // Plane n is bit n - 1 of the value, and pixel x lands in byte x / 8 at bit 7 - x % 8.
      // Reading row 1 makes a wrong row offset visible, and 11 pixels cross a byte boundary.
      Peel1Bit(q, 1, row, n);
      for (unsigned x = 0; x < 11; ++x)
        ASSERT_EQ((row[x / 8] >> (7 - x % 8)) & 1, (q.GetValue2D(x, 1) >> (n - 1)) & 1)
            << depth << " plane " << n;
    }
  }
}

TEST_F(PictureTest, PeelPlaneAndJoinPlaneRoundTrip) {
  RasterPicture source;
  source.Allocate(13, 3, 8);
  FillPattern(source);
  MakeGrayPalette(source.Palette, 8);

  RasterPicture rebuilt;
  // The target has to start cleared, because joining only sets bits and anything left in it would
  // survive.
  rebuilt.Allocate(13, 3, 8);
  for (unsigned n = 1; n <= 8; ++n) {
    RasterPicture plane;
    PeelPlane(source, plane, n);
    ASSERT_TRUE(plane.HasData());
    EXPECT_EQ(plane.Bpp, 1);
    EXPECT_EQ(plane.Palette, nullptr);
    JoinPlane(plane, rebuilt, n);
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_EQ(rebuilt.GetValue2D(x, y), source.GetValue2D(x, y));

  RasterPicture none;
  // Planes count from 1 to the depth. Both 9 and 0 lie outside for 8 bits and produce no picture.
  PeelPlane(source, none, 9);
  EXPECT_FALSE(none.HasData());
  PeelPlane(source, none, 0);
  EXPECT_FALSE(none.HasData());
}

TEST_F(PictureTest, JoinPlaneStaysWithinTheSmallerPicture) {
  RasterPicture wide;
  wide.Allocate(20, 5, 1);
  for (int x = 0; x < 20; ++x) wide.SetValue2D(x, 0, 1);
  RasterPicture narrow;
  narrow.Allocate(3, 2, 1);
  // All 20 source bits of row 0 are set, but the target takes three of them and leaves the other
  // five bits of its byte clear. The source's rows beyond the target's two are ignored as well.
  JoinPlane(wide, narrow, 1);
  EXPECT_EQ(narrow.Rows[0][0], 0xE0);  // no bits past the third pixel

  RasterPicture target;
  target.Allocate(20, 5, 4);
  // Plane 3 is worth 4, so column 2 becomes 4 while column 3, beyond the source, stays 0.
  JoinPlane(narrow, target, 3);  // narrower source: only its 3 columns
  EXPECT_EQ(target.GetValue2D(2, 0), 4u);
  EXPECT_EQ(target.GetValue2D(3, 0), 0u);
  JoinPlane(narrow, target, 5);  // above the target's depth: nothing
  EXPECT_EQ(target.GetValue2D(0, 0), 4u);
}

TEST_F(PictureTest, BytePlanesMoveWholeBytes) {
  RasterPicture p;
  p.Allocate(2, 1, 24);
  p.SetValue2D(0, 0, 0x123456);
  p.SetValue2D(1, 0, 0xABCDEF);
  std::uint8_t bytes[2];
  // Byte planes count from 0 at the lowest byte, unlike bit planes: plane 1 of 0x123456 is 0x34.
  Peel8Bit(p, 0, bytes, 1);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[1], 0xCD);
  const std::uint8_t in[2] = {0x99, 0x88};
  // This join replaces the byte instead of adding bits to it: the top byte 0x12 becomes 0x99.
  Join8Bit(p, 0, in, 2);
  EXPECT_EQ(p.GetValue2D(0, 0), 0x993456u);
  EXPECT_EQ(p.GetValue2D(1, 0), 0x88CDEFu);
  Peel8Bit(p, 0, bytes, 3);
  EXPECT_EQ(bytes[0], 0);
}

TEST_F(PictureTest, PaletteHelpers) {
  PaletteBlock* palette = nullptr;
  EXPECT_TRUE(IsBlackPalette(palette));
  MakeGrayPalette(palette, 1);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->Count, 2);
  EXPECT_EQ(palette->Entry(1)[0], 255);
  // Sixteen entries are spread over 0 to 255 in steps of 255 / 15 = 17.
  MakeGrayPalette(palette, 4);
  EXPECT_EQ(palette->Count, 16);
  EXPECT_EQ(palette->Entry(1)[1], 17);
  Make332Palette(palette);  // not 256 entries: unchanged
  EXPECT_EQ(palette->Entry(1)[1], 17);
  MakeGrayPalette(palette, 9);
  EXPECT_EQ(palette, nullptr);

  palette = NewPalette(256);
  ASSERT_NE(palette, nullptr);
  EXPECT_TRUE(IsBlackPalette(palette));
  Make332Palette(palette);
  // The index holds three bits of red, three of green and two of blue, placed at the top of each
  // component. The highest values are therefore 7 * 32 = 224 and 3 * 64 = 192, not 255.
  EXPECT_EQ(palette->Entry(0xFF)[0], 224);
  EXPECT_EQ(palette->Entry(0xFF)[1], 224);
  EXPECT_EQ(palette->Entry(0xFF)[2], 192);
  EXPECT_FALSE(IsBlackPalette(palette));
  FreePalette(palette);

  palette = NewPalette(4);
  const std::uint8_t colours[12] = {0, 0, 10, 10, 0, 0, 0, 0, 10, 1, 1, 1};
  std::memcpy(palette->Rgb, colours, 12);
  std::uint8_t order[4];
  // The sums are weighted: 10 of red counts 30, 10 of blue counts 10. The three entries that tie
  // at 10 keep their index order.
  SortPaletteByLuminance(palette, order);  // sums 10, 30, 10, 10
  EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{0, 2, 3, 1}));
  FreePalette(palette);
}

TEST_F(PictureTest, GrayPaletteIsMeasuredOverItsOwnLength) {
  RasterPicture p;
  EXPECT_TRUE(IsGrayPalette(p));
  p.Allocate(2, 2, 8);
  // The four entries 0, 85, 170 and 255 are a full ramp by themselves, although the 8-bit depth
  // could address 256.
  MakeGrayPalette(p.Palette, 2);
  EXPECT_TRUE(IsGrayPalette(p));
  p.Palette->Entry(3)[2] = 254;
  EXPECT_FALSE(IsGrayPalette(p));
  // The old block is freed first, because the next line overwrites the only pointer to it.
  FreePalette(p.Palette);
  p.Palette = NewPalette(0);
  EXPECT_TRUE(IsGrayPalette(p));
  FreePalette(p.Palette);
  p.Palette = NewPalette(1);  // one black entry: 0 * 255 / 1
  EXPECT_TRUE(IsGrayPalette(p));
}

TEST_F(PictureTest, DepthRounding) {
  // Each pair is the requested depth and the result: the next supported depth upwards, with 0
  // giving 2 and both negative values and those above 32 giving 32.
  const int cases[][2] = {{1, 1},  {0, 2},   {2, 2},   {3, 4},  {5, 8},   {12, 16},
                          {17, 24}, {25, 32}, {48, 32}, {-1, 32}, {64, 32}};
  for (const auto& c : cases) EXPECT_EQ(RasterPicture::NormalizePlanes(c[0]), c[1]) << c[0];
}

TEST_F(PictureTest, AllocLikeCopiesThePaletteOverAGrayRamp) {
  RasterPicture source;
  source.Allocate(7, 5, 2);
  source.Palette = NewPalette(2);
  source.Palette->Entry(1)[0] = 200;
  RasterPicture copy;
  // Zeros for width, height and depth take these over from the source.
  copy.AllocLike(&source, 0, 0, 0);
  ASSERT_TRUE(copy.HasData());
  EXPECT_EQ(copy.Width, 7);
  EXPECT_EQ(copy.Height, 5);
  ASSERT_NE(copy.Palette, nullptr);
  // The copy's palette is sized by its 2-bit depth, not by the source's two entries. It starts as
  // the ramp 0, 85, 170, 255 and the source's entries are laid over it, so entry 1 is 200 and
  // entry 2 keeps 170.
  EXPECT_EQ(copy.Palette->Count, 4);
  EXPECT_EQ(copy.Palette->Entry(1)[0], 200);
  EXPECT_EQ(copy.Palette->Entry(2)[0], 170);
}

TEST_F(PictureTest, MapThroughTableUsesTheLowByte) {
  std::uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  std::uint16_t values[2] = {300, 0};
  // The values are replaced in place. 300 has the low byte 44, so it becomes 255 - 44 = 211.
  MapThroughTable(values, 2, table);
  EXPECT_EQ(values[0], 255 - 44);
  EXPECT_EQ(values[1], 255);
}

}  // namespace
