// The QKG plane transforms on the raster picture: Gray-coded rows and the
// palette renumbered for bit planes.

#include "vector/picture/qkg_picture_transforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes whole rows, padding bits included, so a comparison also notices changes past the width.
std::vector<std::uint8_t> Bytes(const RasterPicture& p) {
  std::vector<std::uint8_t> all;
  for (int y = 0; y < p.Height; ++y) all.insert(all.end(), p.Rows[y], p.Rows[y] + p.RowBytes());
  return all;
}

TEST(QkgPictureTransforms, GrayCodeMapsEveryByteAndComesBack) {
  RasterPicture p;
  p.Allocate(4, 2, 8);
  ASSERT_TRUE(p.HasData());
  const std::uint32_t values[] = {2, 3, 128, 255};
  // Each value is v ^ (v >> 1): 2 ^ 1 = 3, 3 ^ 1 = 2, 128 ^ 64 = 192 and 255 ^ 127 = 128.
  const std::uint32_t gray[] = {3, 2, 192, 128};
  for (int x = 0; x < 4; ++x) p.SetValue2D(x, 0, values[x]);
  GrayCodeRows(p);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(p.GetValue2D(x, 0), gray[x]);
  UngrayCodeRows(p);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(p.GetValue2D(x, 0), values[x]);

  for (int bpp : {16, 24}) {
    RasterPicture deep;
    deep.Allocate(3, 2, static_cast<std::uint16_t>(bpp));
    ASSERT_TRUE(deep.HasData());
    deep.SetValue2D(0, 0, 0x0302);
    deep.SetValue2D(1, 1, 0x80FF02);
    GrayCodeRows(deep);
    // Each byte is coded by itself: 03 becomes 02 and 02 becomes 03. Coded as one 16-bit number,
    // 0x0302 would give 0x0283.
    EXPECT_EQ(deep.GetValue2D(0, 0), 0x0203u);
    // At 16 bits the stored value is 0xFF02, as the top byte 0x80 does not fit. At 24 bits that
    // byte is kept and becomes 0xC0.
    EXPECT_EQ(deep.GetValue2D(1, 1), bpp == 24 ? 0xC08003u : 0x8003u);
    EXPECT_EQ(deep.Bpp, bpp);
    EXPECT_EQ(deep.Width, 3);
    UngrayCodeRows(deep);
    EXPECT_EQ(deep.GetValue2D(0, 0), 0x0302u);
  }
}

TEST(QkgPictureTransforms, ShallowAndPalettePicturesStayAsTheyAre) {
  RasterPicture shallow;
  shallow.Allocate(9, 3, 2);
  ASSERT_TRUE(shallow.HasData());
  // Coding would turn this 3 into 2, so a change could not go unnoticed.
  shallow.SetValue2D(1, 1, 3);
  std::vector<std::uint8_t> before = Bytes(shallow);
  GrayCodeRows(shallow);
  EXPECT_EQ(Bytes(shallow), before);

  RasterPicture paletted;
  paletted.Allocate(5, 2, 8);
  MakeGrayPalette(paletted.Palette, 8);
  // Without the palette this 2 would become 3. Palette indices have to stay, since a changed index
  // would show another colour.
  paletted.SetValue2D(0, 0, 2);
  GrayCodeRows(paletted);
  EXPECT_EQ(paletted.GetValue2D(0, 0), 2u);
  // With neither rows nor palette, both transforms must return without touching anything.
  RasterPicture empty;
  GrayCodeRows(empty);
  ReorderPaletteForPlanes(empty);
  EXPECT_FALSE(empty.HasData());
}

TEST(QkgPictureTransforms, ReorderedPaletteShowsTheSameColours) {
  RasterPicture p;
  p.Allocate(20, 12, 4);
  ASSERT_TRUE(p.HasData());
  p.Palette = NewPalette(12);  // shorter than 2^4: filled up with black
  ASSERT_NE(p.Palette, nullptr);
  for (unsigned i = 0; i < 12; ++i) {
    std::uint8_t* e = p.Palette->Entry(i);
    e[0] = static_cast<std::uint8_t>(i * 20);
    e[1] = static_cast<std::uint8_t>(255 - i * 13);
    e[2] = static_cast<std::uint8_t>(i * i);
  }
  // x / 3 reaches 6 and y / 2 reaches 5, so the indices cover 0 to 11 and stay within the 12
  // entries given.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>((x / 3 + y / 2) % 12));
  // The colours are noted before the renumbering, because the indices themselves are expected to
  // change.
  std::vector<std::uint8_t> colours;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t* e = p.Palette->Entry(p.GetValue2D(x, y));
      colours.insert(colours.end(), e, e + 3);
    }
  ReorderPaletteForPlanes(p);
  ASSERT_NE(p.Palette, nullptr);
  EXPECT_EQ(p.Palette->Count, 16);
  // Runs through colours in the order they were stored, three bytes a pixel, so both loops must
  // scan the same way.
  std::size_t k = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint8_t* e = p.Palette->Entry(p.GetValue2D(x, y));
      for (int c = 0; c < 3; ++c) ASSERT_EQ(e[c], colours[k++]);
    }
}

}  // namespace

#include "formats/qkg_packed_rows.h"

namespace {

// The coder's view of packed rows agrees with the picture's own plane peel.
TEST(QkgPictureTransforms, CoderPlanesAreThePicturesPlanes) {
  for (int bpp : {1, 2, 4, 8, 16, 24, 32}) {
    RasterPicture p;
    p.Allocate(11, 4, static_cast<std::uint16_t>(bpp));
    ASSERT_TRUE(p.HasData());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 11; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>(x * 2654435761u + y * 40503u));
    QkgPackedPlanes planes({p.Rows, p.Width, p.Height, p.Bpp});
    // Planes are numbered from 1 up to the depth in both peels.
    for (int n = 1; n <= bpp; ++n) {
      for (int y = 0; y < 4; ++y) {
        // 11 pixels take one whole byte and the top 3 bits of a second. The mask 0xE0 leaves the 5
        // padding bits out of the comparison.
        std::uint8_t mine[2] = {0, 0}, theirs[2] = {0, 0};
        planes.PeelRow(static_cast<std::uint32_t>(y), n, mine);
        Peel1Bit(p, y, theirs, static_cast<unsigned>(n));
        EXPECT_EQ(mine[0], theirs[0]) << bpp << " " << n;
        EXPECT_EQ(mine[1] & 0xE0, theirs[1] & 0xE0) << bpp << " " << n;
      }
    }
  }
}

}  // namespace
