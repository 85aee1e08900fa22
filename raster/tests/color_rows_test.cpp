/*
 * Pins down the colour rows by exact numbers: the bytes each layout stores, the packed value it
 * reports, and what Set, SetGray, Get and Get24BitRGB do between depths. Pixels enter by one
 * accessor and are read back by another, so a disagreement about channel order or scaling shows.
 * Packed values hold red in the low byte, then green, blue and, with four channels, alpha.
 * Byte-level checks run on guarded buffers whose last byte must survive.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "raster/raster1d_color.h"
#include "raster/row_copy.h"
#include "raster/row_factory.h"
#include "row_test_util.h"

namespace {

using row_test::GuardedBuffer;
using row_test::kCanary;
using Bytes = std::vector<std::uint8_t>;

// Runs `write` on a row laid over a guarded buffer and compares the raw bytes, leaving the canary
// out of the comparison. The size assertion comes before any write, so a wrong expected length
// ends this call instead of running past the buffer; the calling test then goes on to its next
// layout.
template <class Row>
void ExpectLayout(std::uint32_t size, const std::function<void(Row&)>& write,
                  const Bytes& expected) {
  auto buf = GuardedBuffer(expected.size(), 0xEE);
  BufferRow<Row> row(buf.data(), size);
  ASSERT_EQ(RowBytes(row.GetPlanes(), size), expected.size());
  row.Cleanup();
  write(row);
  EXPECT_EQ(Bytes(buf.begin(), buf.end() - 1), expected);
  EXPECT_EQ(buf.back(), kCanary);
}

ColorQuad Quad(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  ColorQuad q;
  q.R = r;
  q.G = g;
  q.B = b;
  q.A = a;
  return q;
}

TEST(ColorRowsTest, GoldenBytesOfEveryLayout) {
  ExpectLayout<Raster1DRGB565>(2, [](Raster1DRGB565& r) {
    // Red 255 >> 3 is 31, green 128 >> 2 is 32 and blue 7 >> 3 is 0, which makes the word 0xFC00,
    // stored low byte first. 16317688 is 0xF8FCF8, the packed form of a full 5-6-5 pixel.
    const ColorQuad q = Quad(255, 128, 7, 1);
    r.SetColor(0, &q);
    r.SetValue1D(1, 16317688);
  }, {0x00, 0xFC, 0xFF, 0xFF});
  ExpectLayout<Raster1DRGB24>(2, [](Raster1DRGB24& r) {
    r.SetValue1D(0, 0x030201);
    // Only the low byte of a quad channel is kept, so 0x1AA becomes 0xAA, and the alpha 7 has no
    // place in this layout.
    const ColorQuad q = Quad(0x1AA, 5, 6, 7);
    r.SetColor(1, &q);
  }, {1, 2, 3, 0xAA, 5, 6});
  ExpectLayout<Raster1DRGB48>(1, [](Raster1DRGB48& r) {
    // SetValue1D takes 8-bit channels and multiplies each by 257 to fill 16 bits, hence the
    // doubled bytes. SetColor on the 4 x 16 row below stores its 16-bit channels unchanged.
    r.SetValue1D(0, 255 + 256 * 128 + 65536 * 1);
  }, {0xFF, 0xFF, 0x80, 0x80, 0x01, 0x01});
  ExpectLayout<Raster1DRGBA32>(2, [](Raster1DRGBA32& r) {
    r.SetValue1D(0, 0x04030201u);
    const ColorQuad q = Quad(9, 8, 7, 6);
    r.SetColor(1, &q);
  }, {1, 2, 3, 4, 9, 8, 7, 6});
  ExpectLayout<Raster1DRGBA64>(1, [](Raster1DRGBA64& r) {
    const ColorQuad q = Quad(0x1234, 0x5678, 0x9ABC, 0xDEF0);
    r.SetColor(0, &q);
  }, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE});
}

// Full channels read back as 31 << 3 = 248 and 63 << 2 = 252, because the missing low bits stay
// zero. Alpha goes from 9 to 0, so this row writes all four quad members.
TEST(ColorRowsTest, FiveSixFivePixel) {
  Raster1DRGB565 row(2);
  ASSERT_NE(row.Data1D, nullptr);
  row.SetSample(0, 0xFFFF);
  ColorQuad q = Quad(1, 1, 1, 9);
  row.GetColor1D(0, &q);
  EXPECT_EQ(q.R, 248u);
  EXPECT_EQ(q.G, 252u);
  EXPECT_EQ(q.B, 248u);
  EXPECT_EQ(q.A, 0u);
  EXPECT_EQ(row.GetValue1D(0), 16317688u);
  row.SetSample(1, 0);
  row.SetValue1D(1, 16317688u);
  EXPECT_EQ(row.GetSample(1), 0xFFFFu);
  // Beyond the row the quad is cleared.
  q = Quad(1, 2, 3, 4);
  row.GetColor1D(2, &q);
  EXPECT_EQ(q.R + q.G + q.B + q.A, 0u);
  EXPECT_EQ(row.GetPlanes(), 16);
  EXPECT_EQ(row.Channels(), 3);
  EXPECT_EQ(row.GetRed(2), 0u);
}

TEST(ColorRowsTest, FiveSixFiveSetColorKeepsChannelsApart) {
  Raster1DRGB565 row(1);
  const ColorQuad red = Quad(255, 128, 7, 0);
  row.SetColor(0, &red);
  EXPECT_EQ(row.GetSample(0), 0xFC00u);
  // Blue wider than 8 bits must not spill into green.
  const ColorQuad wide = Quad(0, 0, 0x1FF, 0);
  row.SetColor(0, &wide);
  EXPECT_EQ(row.GetSample(0), 0x001Fu);
  row.SetColor(0, nullptr);
  EXPECT_EQ(row.GetSample(0), 0x001Fu);
}

// Samples are numbered across pixels, so two 3-channel pixels own 0 to 5 and index 6 is the first
// one outside: it reads as 0 and writing it changes nothing in the last pixel.
TEST(ColorRowsTest, OutOfRangeColoursAndSamples) {
  Raster1DRGB24 rgb(2);
  ColorQuad q = Quad(1, 2, 3, 4);
  rgb.GetColor1D(2, &q);  // 3 x 8 leaves the quad as it was
  EXPECT_EQ(q.R, 1u);
  EXPECT_EQ(q.A, 4u);
  EXPECT_EQ(rgb.GetSample(6), 0u);
  rgb.SetValue1D(1, 0x030201);
  rgb.SetSample(6, 9);
  EXPECT_EQ(rgb.GetValue1D(1), 0x030201u);
  EXPECT_EQ(rgb.GetB(1), 3u);

  Raster1DRGBA32 rgba(1);
  rgba.SetValue1D(0, 0x04030201u);
  EXPECT_EQ(rgba.GetValue1D(0), 67305985u);
  q = Quad(0, 0, 0, 0);
  rgba.GetColor1D(0, &q);
  EXPECT_EQ(q.A, 4u);
  EXPECT_EQ(rgba.GetA(0), 4u);
  EXPECT_EQ(rgba.GetSample(4), 0u);
  // Three bytes are exactly what one pixel needs here, as alpha is not written.
  std::uint8_t rgbBytes[3] = {};
  rgba.Get24BitRGB(rgbBytes);
  EXPECT_EQ(Bytes(rgbBytes, rgbBytes + 3), (Bytes{1, 2, 3}));
}

// Each 8-bit channel widens by 257 (128 gives 32896) and GetValue1D returns the same 8-bit values.
// The quad's alpha of 77 survives because a three-channel row does not touch it.
TEST(ColorRowsTest, SixteenBitSamples) {
  Raster1DRGB48 row(1);
  const std::uint32_t v = 255 + 256 * 128 + 65536 * 1;
  row.SetValue1D(0, v);
  EXPECT_EQ(row.GetValue1D(0), v);
  ColorQuad q = Quad(0, 0, 0, 77);
  row.GetColor1D(0, &q);
  EXPECT_EQ(q.R, 65535u);
  EXPECT_EQ(q.G, 32896u);
  EXPECT_EQ(q.B, 257u);
  EXPECT_EQ(q.A, 77u);
  std::uint8_t rgb[3];
  row.Get24BitRGB(rgb);
  EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{255, 128, 1}));

  Raster1DRGBA64 rgba(1);
  rgba.SetValue1D(0, 0x04030201u);
  EXPECT_EQ(rgba.GetSample(3), 0x0404u);
  EXPECT_EQ(rgba.GetValue1D(0), 0x04030201u);
  rgba.Get24BitRGB(rgb);
  EXPECT_EQ(Bytes(rgb, rgb + 3), (Bytes{1, 2, 3}));
}

// Gray goes into all three channels alike. From 8 to 16 bits Set gives 255 << 8 = 65280, where
// SetValue1D would give 65535. From a four-channel source the alpha byte, 0x44 in the first pixel,
// is dropped.
TEST(ColorRowsTest, ThreeChannelSetFromGrayAndColour) {
  Raster1DInt8 gray(3);
  gray.SetValue1D(0, 0);
  gray.SetValue1D(1, 128);
  gray.SetValue1D(2, 255);
  Raster1DRGB24 rgb(3);
  rgb.Set(gray);
  EXPECT_EQ(rgb.GetValue1D(2), 0xFFFFFFu);
  EXPECT_EQ(rgb.GetSample(3), 128u);
  EXPECT_EQ(rgb.GetSample(5), 128u);
  Raster1DRGB48 wide(3);
  wide.Set(gray);
  EXPECT_EQ(wide.GetSample(6), 65280u);  // shifted, not replicated

  Raster1DRGBA32 rgba(2);
  rgba.SetValue1D(0, 0x44332211u);
  rgba.SetValue1D(1, 0x88776655u);
  Raster1DRGB24 fromRgba(2);
  fromRgba.Set(rgba);
  EXPECT_EQ(fromRgba.GetValue1D(0), 0x332211u);
  EXPECT_EQ(fromRgba.GetValue1D(1), 0x776655u);
}

// Guards against a copy through the packed value, which has 8 bits per channel and would turn
// 0x1234 into 0x1212.
TEST(ColorRowsTest, SixteenBitSamplesSurviveFourToThreeChannels) {
  Raster1DRGBA64 rgba(1);
  const ColorQuad q = Quad(0x1234, 0x5678, 0x9ABC, 0xDEF0);
  rgba.SetColor(0, &q);
  Raster1DRGB48 rgb(1);
  rgb.Set(rgba);
  EXPECT_EQ(rgb.GetSample(0), 0x1234u);
  EXPECT_EQ(rgb.GetSample(1), 0x5678u);
  EXPECT_EQ(rgb.GetSample(2), 0x9ABCu);
}

// Six pixels of three bytes make 18 copied bytes; the rest of the longer row keeps its 200s
// instead of being cleared.
TEST(ColorRowsTest, ThreeChannelByteCopyOfTheShorterRow) {
  Raster1DRGB24 longer(10);
  Raster1DRGB24 shorter(6);
  for (std::uint32_t i = 0; i < 30; ++i) longer.SetSample(i, 200);
  for (std::uint32_t i = 0; i < 18; ++i) shorter.SetSample(i, i);
  longer.Set(shorter);
  for (std::uint32_t i = 0; i < 18; ++i) EXPECT_EQ(longer.GetSample(i), i);
  for (std::uint32_t i = 18; i < 30; ++i) EXPECT_EQ(longer.GetSample(i), 200u);
}

TEST(ColorRowsTest, ColourSourcesOfAnotherChannelDepth) {
  Raster1DRGB48 wide(1);
  const ColorQuad q = Quad(0x1234, 0x5678, 0x9ABC, 0);
  wide.SetColor(0, &q);
  Raster1DRGB24 narrow(1);
  narrow.Set(wide);
  EXPECT_EQ(narrow.GetValue1D(0), 0x9A5612u);  // each channel's top byte
  // The low bits are cut off: 0x12 keeps 5 bits and becomes 0x10, 0x56 keeps 6 and becomes 0x54,
  // 0x9A becomes 0x98. Going back to 8 bits does not restore them.
  Raster1DRGB565 packed(1);
  packed.Set(narrow);
  EXPECT_EQ(packed.GetRed(0), 0x10u);
  EXPECT_EQ(packed.GetGreen(0), 0x54u);
  EXPECT_EQ(packed.GetBlue(0), 0x98u);
  Raster1DRGB24 back(1);
  back.Set(packed);
  EXPECT_EQ(back.GetValue1D(0), 0x985410u);
  Raster1DRGB565 copy(1);
  copy.Set(packed);
  EXPECT_EQ(copy.GetSample(0), packed.GetSample(0));
}

// A source without alpha must give opaque pixels at full scale, so 0xFFFF and not 0xFF00 in a
// 16-bit row, although colour is only shifted (0x11 gives 0x1100). A source with alpha passes it
// on: 0x8000 becomes 0x80.
TEST(ColorRowsTest, FourChannelSetFillsAlpha) {
  Raster1DRGBA32 same(2);
  Raster1DRGBA32 source(2);
  source.SetValue1D(0, 0x01020304u);
  source.SetValue1D(1, 0x05060708u);
  same.Set(source);
  EXPECT_EQ(same.GetValue1D(1), 0x05060708u);

  Raster1DInt8 gray(1);
  gray.SetValue1D(0, 0x80);
  Raster1DRGBA32 fromGray(1);
  // Starts with alpha 0, so the 0xFF checked below can only come from Set.
  fromGray.SetValue1D(0, 0);
  fromGray.Set(gray);
  EXPECT_EQ(fromGray.GetValue1D(0), 0xFF808080u);

  Raster1DRGB24 rgb(1);
  rgb.SetValue1D(0, 0x332211);
  Raster1DRGBA64 fromRgb(1);
  fromRgb.Set(rgb);
  EXPECT_EQ(fromRgb.GetSample(0), 0x1100u);
  EXPECT_EQ(fromRgb.GetSample(3), 0xFFFFu);

  Raster1DRGBA64 rgba64(1);
  const ColorQuad q = Quad(0x1234, 0x5678, 0x9ABC, 0x8000);
  rgba64.SetColor(0, &q);
  Raster1DRGBA32 fromRgba64(1);
  fromRgba64.Set(rgba64);
  EXPECT_EQ(fromRgba64.GetValue1D(0), 0x809A5612u);
}

// The gray comes from the second row; the first is never filled, so the expected values must not
// depend on its contents. 0xABCD >> 8 is 0xAB for the 8-bit channels, and the 5-6-5 row cuts that
// to 0xA8. The packed row is shorter than both inputs.
TEST(ColorRowsTest, SetGrayShiftsIntoTheColourChannels) {
  Raster1DInt16 depth(2);
  Raster1DInt16 value(2);
  value.SetValue1D(0, 0xABCD);
  value.SetValue1D(1, 0x0100);
  Raster1DRGBA32 rgba(2);
  rgba.SetValue1D(0, 0x7F000000u);
  rgba.SetValue1D(1, 0x7F000000u);
  rgba.SetGray(depth, value);
  EXPECT_EQ(rgba.GetValue1D(0), 0x7FABABABu);  // alpha untouched
  EXPECT_EQ(rgba.GetValue1D(1), 0x7F010101u);
  Raster1DRGB565 packed(1);
  packed.SetGray(depth, value);
  EXPECT_EQ(packed.GetRed(0), 0xA8u);
  EXPECT_EQ(packed.GetGreen(0), 0xA8u);
}

TEST(ColorRowsTest, Get24BitRgbOfEveryColourLayout) {
  // Sizes the buffer exactly to the expected bytes, so one byte too many hits the canary. The last
  // call checks that a null target is accepted.
  auto check = [](Raster1DAbstract& row, const Bytes& expected) {
    auto buf = GuardedBuffer(expected.size());
    row.Get24BitRGB(buf.data());
    EXPECT_EQ(Bytes(buf.begin(), buf.end() - 1), expected);
    EXPECT_EQ(buf.back(), kCanary);
    row.Get24BitRGB(nullptr);
  };
  Raster1DRGB565 p(1);
  p.SetSample(0, 0xFFFF);
  check(p, {248, 252, 248});
  Raster1DRGB24 r(2);
  r.SetValue1D(0, 0x030201);
  r.SetValue1D(1, 0x060504);
  check(r, {1, 2, 3, 4, 5, 6});
  Raster1DRGBA64 a(1);
  a.SetValue1D(0, 0x04030201u);
  check(a, {1, 2, 3});
}

// The word 0xABCD gives its top bits to narrower rows: 0xAB for 8 bits, binary 10 for 2 bits. For
// 64 planes the shift is counted to 32 bits only, so it is 16 and the upper half stays 0. The
// float row gets the word times 2^16, from the 16 source planes.
TEST(ColorRowsTest, GetOfColourRowsGoesByPlanes) {
  // The 5-6-5 row keeps the 16-bit row's Get: its words taken as gray.
  Raster1DRGB565 packed(1);
  packed.SetSample(0, 0xABCD);
  Raster1DInt8 gray(1);
  packed.Get(gray);
  EXPECT_EQ(gray.GetValue1D(0), 0xABu);
  // Also the per-pixel paths of that Get (rule C, the generic Get into a
  // float row) see the word, not the expanded colour 0x6878A8.
  std::unique_ptr<Raster1DAbstract> two(CreateRaster1D(1, 2));
  packed.Get(*two);
  EXPECT_EQ(two->GetValue1D(0), 2u);
  std::unique_ptr<Raster1DAbstract> quad(CreateRaster1D(1, 64));
  packed.Get(*quad);
  EXPECT_EQ(quad->GetValue1D(0), 0xABCD0000u);
  std::unique_ptr<Raster1DAbstract> single(CreateRaster1D(1, -32));
  packed.Get(*single);
  EXPECT_EQ(single->GetValue1Dd(0), 0xABCD * 65536.0);
  // The others use the generic Get on their packed value.
  Raster1DRGB24 rgb(1);
  rgb.SetValue1D(0, 0x332211);
  // 24 to 8 planes is a shift by 16, so the gray is the blue byte 0x33 and not a mix of the
  // channels.
  rgb.Get(gray);
  EXPECT_EQ(gray.GetValue1D(0), 0x33u);
  Raster1DInt24 same;
  same.Allocate1D(1);
  rgb.Get(same);
  EXPECT_EQ(same.GetValue1D(0), 0x332211u);
}

// The argument counts bits per channel, so 24 is refused even though a 24-bit row exists under 8.
// Size 0 gives a real row with null Data1D, which callers must tell apart from the null pointer of
// an unknown depth.
TEST(ColorRowsTest, FactoriesByBitsPerChannel) {
  struct Case {
    int bits;
    int planes;
    int channels;
  };
  for (const Case c : {Case{5, 16, 3}, Case{8, 24, 3}, Case{16, 48, 3}}) {
    std::unique_ptr<Raster1DRGBAbstract> row(CreateRaster1DRGB(10, c.bits));
    ASSERT_NE(row, nullptr);
    Raster1DAbstract& r = *row;
    EXPECT_EQ(r.GetPlanes(), c.planes);
    EXPECT_EQ(r.Channels(), c.channels);
    EXPECT_EQ(r.Size1D, 10u);
  }
  for (const Case c : {Case{8, 32, 4}, Case{16, 64, 4}}) {
    std::unique_ptr<Raster1DRGBAAbstract> row(CreateRaster1DRGBA(10, c.bits));
    ASSERT_NE(row, nullptr);
    Raster1DAbstract& r = *row;
    EXPECT_EQ(r.GetPlanes(), c.planes);
    EXPECT_EQ(r.Channels(), c.channels);
  }
  EXPECT_EQ(CreateRaster1DRGB(10, 24), nullptr);
  EXPECT_EQ(CreateRaster1DRGB(10, 0), nullptr);
  EXPECT_EQ(CreateRaster1DRGBA(10, 5), nullptr);
  std::unique_ptr<Raster1DRGBAbstract> empty(CreateRaster1DRGB(0, 8));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(static_cast<Raster1DAbstract&>(*empty).Data1D, nullptr);
}

}  // namespace
