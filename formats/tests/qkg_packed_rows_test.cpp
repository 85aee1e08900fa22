/*
 * Checks that single bit planes can be peeled out of packed pixel rows and joined back, for pixels
 * of 1 to 64 bits. Packed owns a small picture and the row table over it. The first test fixes the
 * layout with known bytes, the second takes a picture apart and rebuilds it, and the third
 * compares each plane with PixelBitOf, which finds a bit by arithmetic alone.
 */
#include "formats/qkg_packed_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "formats/tests/qkg_test_support.h"

namespace {

// `table` points into `bytes` and `rows` into `table`, so a copied Packed would still refer to the
// source's storage. Rows are rounded up to whole bytes and no further: 21 pixels of 4 bits are 84
// bits, so the stride is 11.
struct Packed {
  Packed(std::uint32_t width, std::uint32_t height, int bpp)
      : stride((static_cast<std::size_t>(width) * bpp + 7) / 8), bytes(stride * height, 0), table(height) {
    for (std::uint32_t y = 0; y < height; ++y) table[y] = bytes.data() + y * stride;
    rows = {table.data(), width, height, bpp};
  }
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t*> table;
  QkgPixelRows rows;
};

TEST(QkgPackedRows, PlanesOfKnownPixels) {
  Packed four(2, 1, 4);
  four.bytes[0] = 0xA5;  // pixel 0 = 0xA, pixel 1 = 0x5
  QkgPackedPlanes planes4(four.rows);
  std::uint8_t bits = 0;
  planes4.PeelRow(0, 2, &bits);
  EXPECT_EQ(bits, 0x80);  // bit 1 of 0xA set, of 0x5 clear
  planes4.PeelRow(0, 1, &bits);
  EXPECT_EQ(bits, 0x40);
  Packed sixteen(1, 1, 16);
  sixteen.bytes = {0x01, 0x80};
  // Assigning `bytes` may move its storage, so the row pointer is set again. With the low byte
  // first the pixel is 0x8001, which sets planes 1 and 16; plane 17 is above the depth and comes
  // out as zeros.
  sixteen.table[0] = sixteen.bytes.data();
  QkgPackedPlanes planes16(sixteen.rows);
  for (int n = 1; n <= 16; ++n) {
    planes16.PeelRow(0, n, &bits);
    EXPECT_EQ(bits, n == 1 || n == 16 ? 0x80 : 0) << n;
  }
  planes16.PeelRow(0, 17, &bits);
  EXPECT_EQ(bits, 0);
}

TEST(QkgPackedRows, PeelAndJoinEveryPlane) {
  std::mt19937 rng(19);
  for (int bpp : {1, 2, 4, 8, 16, 24, 32}) {
    Packed original(21, 6, bpp);
    for (auto& b : original.bytes) b = static_cast<std::uint8_t>(rng());
    Packed joined(21, 6, bpp);
    QkgPackedPlanes planes(original.rows);
    for (int n = 1; n <= bpp; ++n) {
      qkg_test::OwnedPlane plane(21, 6);
      for (std::uint32_t y = 0; y < 6; ++y) planes.PeelRow(y, n, plane.rows[y]);
      JoinPackedPlane(joined.rows, plane.plane, n);
    }
    // Bits after the last pixel of a row are no pixel's.
    for (std::uint32_t y = 0; y < 6; ++y) {
      std::size_t used = (21 * static_cast<std::size_t>(bpp)) / 8;
      for (std::size_t i = 0; i < used; ++i) ASSERT_EQ(joined.table[y][i], original.table[y][i]) << bpp;
    }
  }
}

// Pixel x's bit n - 1, straight from the layout, and its setter: the
// reference the whole-row forms are held to.
struct PixelBit {
  std::size_t Byte;
  unsigned Shift;
};
PixelBit PixelBitOf(int bpp, std::uint32_t x, int n) {
  if (bpp >= 8) return {x * static_cast<std::size_t>(bpp / 8) + static_cast<unsigned>(n - 1) / 8, (n - 1) % 8u};
  const unsigned perByte = 8u / static_cast<unsigned>(bpp);
  // The leftmost pixel holds the highest bits of its byte. With 4 bits per pixel, pixel 1 and
  // plane 2, the shift is 8 - 4 * 2 + 1 = 1; pixel 0 gives 5.
  return {x / perByte, 8u - static_cast<unsigned>(bpp) * (x % perByte + 1) + static_cast<unsigned>(n - 1)};
}

TEST(QkgPackedRows, WholeRowFormsMatchThePixelLayout) {
  std::mt19937 rng(23);
  for (int bpp : {1, 2, 4, 8, 16, 24, 32, 64}) {
    for (std::uint32_t width : {1u, 7u, 8u, 9u, 13u, 31u, 33u}) {
      Packed rows(width, 3, bpp);
      for (auto& b : rows.bytes) b = static_cast<std::uint8_t>(rng());
      QkgPackedPlanes planes(rows.rows);
      for (int n = 1; n <= bpp; ++n) {
        SCOPED_TRACE(testing::Message() << bpp << " bits, width " << width << ", plane " << n);
        qkg_test::OwnedPlane plane(width, 3);
        for (auto& b : plane.bytes) b = static_cast<std::uint8_t>(rng());
        // Both copies start from the random picture, and `plane` has random bits after its last
        // pixel too. Comparing whole buffers thus shows that a join changes plane n and nothing
        // else.
        Packed expected(width, 3, bpp), joined(width, 3, bpp);
        std::copy(rows.bytes.begin(), rows.bytes.end(), expected.bytes.begin());
        std::copy(rows.bytes.begin(), rows.bytes.end(), joined.bytes.begin());
        for (std::uint32_t y = 0; y < 3; ++y) {
          // Starting from ones makes PeelRow clear the bits after the last pixel itself: at width
          // 9, the low seven bits of the second byte.
          std::vector<std::uint8_t> peeled((width + 7) / 8, 0xFF);
          planes.PeelRow(y, n, peeled.data());
          std::vector<std::uint8_t> want((width + 7) / 8, 0);
          for (std::uint32_t x = 0; x < width; ++x) {
            const PixelBit at = PixelBitOf(bpp, x, n);
            if ((rows.table[y][at.Byte] >> at.Shift) & 1u) want[x / 8] = static_cast<std::uint8_t>(want[x / 8] | 0x80u >> (x % 8));
            std::uint8_t& target = expected.table[y][at.Byte];
            target = static_cast<std::uint8_t>((target & ~(1u << at.Shift)) | plane.plane.Get(x, y) << at.Shift);
          }
          EXPECT_EQ(peeled, want) << "peel, row " << y;
        }
        JoinPackedPlane(joined.rows, plane.plane, n);
        EXPECT_EQ(joined.bytes, expected.bytes) << "join";
      }
    }
  }
}

}  // namespace
