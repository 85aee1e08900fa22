/*
 * Checks the mirroring of pixels within packed rows and the reversal of row order in whole
 * rasters. The row tests call the row functions on plain byte buffers, while the raster tests go
 * through a table of factories, one entry for each pixel type under test. Most expectations are
 * properties rather than stored results: a second mirror or flip must undo the first, and Pixel()
 * gives an independent reading of where each pixel went. Snapshots are compared as raw bytes, so a
 * change in the unused bits at the end of a row counts as a failure too.
 */
#include "raster/mirror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "raster/raster2d.h"
#include "raster_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Pixel x of a packed row as its bytes (depths of 8 and more) or its bits.
Bytes Pixel(const uint8_t* row, uint32_t x, int bits) {
  // Below 8 bits, pixel 0 sits in the highest bits of its byte. Pixel 5 at 2 bits starts at bit
  // 10, that is byte 1, offset 2, so the shift is 8 - 2 - 2 = 4. Depths 1, 2 and 4 divide 8, so a
  // pixel never spans two bytes.
  if (bits >= 8) {
    const std::size_t size = bits / 8;
    return Bytes(row + x * size, row + (x + 1) * size);
  }
  const uint32_t bit = x * bits;
  const unsigned shift = 8 - bits - bit % 8;
  return Bytes{static_cast<uint8_t>((row[bit / 8] >> shift) & ((1u << bits) - 1))};
}

constexpr uint8_t kCanary = 0xA5;
constexpr std::size_t kCanaryBytes = 8;

TEST(MirrorRowTest, MirroredTwiceIsIdentityWithTrailingBitsAndCanaries) {
  const int depths[] = {1, 2, 4, 8, 16, 24, 32, 64};
  // Zero, odd, even and mid-byte lengths: 9 pixels of 1 bit take two bytes and leave 7 bits
  // unused.
  const uint32_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 15, 17};
  uint32_t seed = 3;
  for (int bits : depths) {
    for (uint32_t n : counts) {
      // Rounded up to whole bytes: 3 pixels of 4 bits are 12 bits, so 2 bytes. With n 0 the buffer
      // holds canaries alone, and the call must still return true.
      const std::size_t bytes = (static_cast<std::size_t>(bits) * n + 7) / 8;
      const raster_test::Values noise = raster_test::RandomValues(bytes, 255, seed++);
      Bytes buffer(bytes + kCanaryBytes, kCanary);
      for (std::size_t i = 0; i < bytes; ++i) buffer[i] = static_cast<uint8_t>(noise[i]);
      const Bytes original = buffer;

      ASSERT_TRUE(MirrorRowOfDepth(buffer.data(), n, bits));
      for (uint32_t x = 0; x < n; ++x)
        ASSERT_EQ(Pixel(buffer.data(), x, bits), Pixel(original.data(), n - 1 - x, bits))
            << bits << " bits, n " << n << ", x " << x;
      // Bits of the last byte after the last pixel, and the bytes after the row.
      const unsigned used = (bits * n) % 8;
      // For 3 pixels of 2 bits, used is 6 and tail is 0x03. The guard also matters for n 0, where
      // bytes - 1 would wrap around.
      if (used != 0) {
        const uint8_t tail = static_cast<uint8_t>(0xFF >> used);
        EXPECT_EQ(buffer[bytes - 1] & tail, original[bytes - 1] & tail) << bits << " bits, n " << n;
      }
      for (std::size_t i = bytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kCanary);

      // The comparison after the second pass covers the whole buffer, unused bits and canaries
      // included.
      MirrorRowOfDepth(buffer.data(), n, bits);
      EXPECT_EQ(buffer, original) << bits << " bits, n " << n;
    }
  }
  // 48 bits is a depth the row mirror must refuse, and a null row must be tolerated even with a
  // pixel count above zero.
  EXPECT_FALSE(MirrorRowOfDepth(nullptr, 4, 48));
  MirrorRow<8>(nullptr, 5);
}

TEST(MirrorRowTest, WorkedRows) {
  // 1 bit, 10 pixels, pixels 0, 1 and 9 set; the 6 bits after the row stay.
  uint8_t one[] = {0xC0, 0x40 | 0x15};
  MirrorRow<1>(one, 10);
  EXPECT_EQ(one[0], 0x80);
  EXPECT_EQ(one[1], 0xC0 | 0x15);
  // Pixels 1, 2, 3 become 3, 2, 1, and the unused low half byte F stays in place.
  uint8_t four[] = {0x12, 0x3F};
  MirrorRow<4>(four, 3);
  EXPECT_EQ(four[0], 0x32);
  EXPECT_EQ(four[1], 0x1F);
  // Whole pixels trade places while the three bytes inside each keep their order. A row of one
  // pixel stays as it is.
  uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
  MirrorRow<24>(rgb, 2);
  EXPECT_EQ(Bytes(rgb, rgb + 6), (Bytes{4, 5, 6, 1, 2, 3}));
  MirrorRow<24>(rgb, 1);
  EXPECT_EQ(Bytes(rgb, rgb + 6), (Bytes{4, 5, 6, 1, 2, 3}));
}

TEST(MirrorRowTest, TwoBitPixelAccess) {
  uint8_t row[] = {0x00, 0xFF};
  // The value is cut to its low byte and then limited to 3: 9 is stored as 3, giving 0x30 for
  // pixel 1, while 0x102 is stored as 2. Limiting before the cut would turn 0x102 into 3.
  Set2BitPixel(row, 1, 9);
  EXPECT_EQ(row[0], 0x30);
  Set2BitPixel(row, 5, 0x102);  // low byte 2
  EXPECT_EQ(row[1], 0xEF);
  EXPECT_EQ(Get2BitPixel(row, 5), 2u);
  EXPECT_EQ(Get2BitPixel(nullptr, 5), 0u);
}

// A label for failure messages and a function making a raster that the caller owns.
struct Factory {
  const char* what;
  Raster2DAbstract* (*make)(uint32_t, uint32_t);
};

// The colour lambdas spell out their return type because those factories return a colour class
// pointer, and a lambda converts to the function pointer only if the return types match exactly.
const Factory kFactories[] = {
    {"1", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 1); }},
    {"2", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 2); }},
    {"4", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 4); }},
    {"8", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 8); }},
    {"16", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 16); }},
    {"24", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 24); }},
    {"32", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 32); }},
    {"64", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 64); }},
    {"float", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, -32); }},
    {"double", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, -64); }},
    {"565", [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGB(w, h, 5); }},
    {"rgb24",
     [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGB(w, h, 8); }},
    {"rgba32",
     [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGBA(w, h, 8); }},
    {"rgba64",
     [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGBA(w, h, 16); }},
};

// Copies the packed bytes of each row, unused end bits included. Float rasters report negative
// planes, hence the abs: -32 planes and 7 pixels give 28 bytes.
std::vector<Bytes> RowBytes(Raster2DAbstract& r) {
  const std::size_t bytes =
      (static_cast<std::size_t>(std::abs(r.GetPlanes())) * r.GetSize1D() + 7) / 8;
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < r.Size2D; ++y) rows.emplace_back(r.Data2D[y], r.Data2D[y] + bytes);
  return rows;
}

// Each row gets its own seed, because with equal rows a flip could not be noticed.
void FillNoise(Raster2DAbstract& r, uint32_t seed) {
  const std::size_t bytes =
      (static_cast<std::size_t>(std::abs(r.GetPlanes())) * r.GetSize1D() + 7) / 8;
  for (uint32_t y = 0; y < r.Size2D; ++y) {
    const raster_test::Values noise = raster_test::RandomValues(bytes, 255, seed + y);
    for (std::size_t i = 0; i < bytes; ++i) r.Data2D[y][i] = static_cast<uint8_t>(noise[i]);
  }
}

TEST(MirrorRasterTest, MirrorAndFlipTwiceAreIdentityForEveryClass) {
  for (const Factory& f : kFactories) {
    std::unique_ptr<Raster2DAbstract> r(f.make(7, 5));
    ASSERT_NE(r, nullptr) << f.what;
    FillNoise(*r, 40);
    const std::vector<Bytes> original = RowBytes(*r);
    // The row raster shares the raster's current row position. Mirroring has to leave it on row 2,
    // even though it works through all the rows.
    Raster1DAbstract* cursor = r->GetRowRaster(2);
    MirrorRaster2D(r.get());
    EXPECT_EQ(cursor->Data1D, r->Data2D[2]) << f.what;
    EXPECT_NE(RowBytes(*r), original) << f.what;
    // Read between the two mirrors: in a row of 7, x 6 is the partner of x 0, so the second mirror
    // must bring this value to x 0.
    const uint32_t value = r->GetValue2D(6, 1);
    MirrorRaster2D(r.get());
    EXPECT_EQ(r->GetValue2D(0, 1), value) << f.what;
    EXPECT_EQ(RowBytes(*r), original) << f.what;

    FlipRaster2D(r.get());
    std::vector<Bytes> flipped = RowBytes(*r);
    EXPECT_EQ(flipped.front(), original.back()) << f.what;
    FlipRaster2D(r.get());
    EXPECT_EQ(RowBytes(*r), original) << f.what;
  }
}

TEST(MirrorRasterTest, DepthsWithoutMemberAndEmptyRastersAreUnchanged) {
  // Three channels of 16 bits make 48 bits per pixel, the depth the row mirror refuses, so the
  // raster must come back byte for byte the same.
  std::unique_ptr<Raster2DAbstract> wide(CreateRaster2DRGB(5, 2, 16));
  FillNoise(*wide, 7);
  const std::vector<Bytes> original = RowBytes(*wide);
  MirrorRaster2D(wide.get());
  EXPECT_EQ(RowBytes(*wide), original);
  MirrorRaster2D(nullptr);
  FlipRaster2D(nullptr);
  std::unique_ptr<Raster2DAbstract> empty(CreateRaster2D(0, 0, 8));
  MirrorRaster2D(empty.get());
  FlipRaster2D(empty.get());
  std::unique_ptr<Raster2DAbstract> single(CreateRaster2D(3, 1, 8));
  single->SetValue2D(0, 0, 9);
  FlipRaster2D(single.get());
  EXPECT_EQ(single->GetValue2D(0, 0), 9u);
}

TEST(MirrorRasterTest, MirrorRaster1DUsesTheRowDepth) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(3, 2, 16));
  raster_test::WriteValues(*r, {1, 2, 3, 4, 5, 6});
  // Only row 1 is reversed, from 4, 5, 6 to 6, 5, 4, as whole 16-bit pixels; row 0 keeps its
  // order.
  MirrorRaster1D(r->GetRowRaster(1));
  EXPECT_EQ(raster_test::ReadValues(*r), (raster_test::Values{1, 2, 3, 6, 5, 4}));
  MirrorRaster1D(nullptr);
}

}  // namespace
