/*
 * Checks the Gray-code and palette-reordering transforms on small packed rasters filled from fixed
 * seeds. The Gray-code tests compare the tables with j ^ (j >> 1), then send random rows through
 * the coding and its inverse. The palette tests compare the colour each pixel shows before and
 * after the palette and the pixels are rewritten, so a new index order is free as long as the
 * picture stays the same. Rows supplies the pixel memory that the transforms change in place
 * through its view, and PixelOf reads single pixels back from it.
 */
#include "formats/qkg_transforms.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Packed rows owned by the test.
struct Rows {
  // Rows are padded to whole bytes: 13 pixels of 3 bits are 39 bits, so 5 bytes. The view points
  // into table and table into bytes, so neither vector may be resized afterwards.
  Rows(std::uint32_t width, std::uint32_t height, int bpp)
      : stride((static_cast<std::size_t>(width) * bpp + 7) / 8), bytes(stride * height), table(height) {
    for (std::uint32_t y = 0; y < height; ++y) table[y] = bytes.data() + y * stride;
    view.Rows = table.data();
    view.Width = width;
    view.Height = height;
    view.Bpp = bpp;
  }
  std::size_t stride;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t*> table;
  QkgPixelRows view;
};

TEST(QkgGrayCode, TableValuesAndInverse) {
  auto g = GrayCodeTable();
  EXPECT_EQ(g[2], 3);
  EXPECT_EQ(g[3], 2);
  EXPECT_EQ(g[128], 192);
  EXPECT_EQ(g[255], 128);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(g[j], j ^ (j >> 1));
  auto h = UngrayCodeTable(8);
  for (int j = 0; j < 256; ++j) EXPECT_EQ(h[g[j]], j);
  // Codes of values below 16 stay below 16, so the 4-bit inverse can be looked up with entries of
  // the 8-bit table.
  auto h4 = UngrayCodeTable(4);
  for (int j = 0; j < 16; ++j) EXPECT_EQ(h4[g[j]], j);
}

TEST(QkgGrayCode, RowsOfEveryDepthComeBack) {
  std::mt19937 rng(3);
  for (int bpp : {1, 2, 3, 4, 8, 16, 24, 32}) {
    Rows rows(13, 5, bpp);
    for (auto& b : rows.bytes) b = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> before = rows.bytes;
    GrayCodePackedRows(rows.view);
    if (bpp <= 3) {
      EXPECT_EQ(rows.bytes, before) << bpp;
      continue;
    }
    EXPECT_NE(rows.bytes, before) << bpp;
    if (bpp >= 8) {
      // Depths of 16 and more are coded byte by byte too, not as whole samples.
      for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(rows.bytes[i], before[i] ^ (before[i] >> 1));
    } else {
      // 4 bits: each nibble on its own.
      for (std::size_t i = 0; i < before.size(); ++i) {
        int hi = before[i] >> 4, lo = before[i] & 15;
        EXPECT_EQ(rows.bytes[i], ((hi ^ (hi >> 1)) << 4) | (lo ^ (lo >> 1)));
      }
    }
    UngrayCodePackedRows(rows.view);
    EXPECT_EQ(rows.bytes, before) << bpp;
  }
}

std::uint32_t PixelOf(const Rows& rows, std::uint32_t x, std::uint32_t y) {
  int bpp = rows.view.Bpp;
  const std::uint8_t* row = rows.table[y];
  if (bpp == 8) return row[x];
  int per = 8 / bpp;
  // The leftmost pixel sits in the high bits: at 2 bits, x = 5 is in byte 1 and is shifted down by
  // 8 - 2 * 2 = 4.
  return (row[x / per] >> (8 - bpp * (static_cast<int>(x % per) + 1))) & ((1u << bpp) - 1);
}

TEST(QkgPaletteReorder, EveryPixelKeepsItsColour) {
  std::mt19937 rng(8);
  for (int bpp : {1, 2, 4, 8}) {
    int n = 1 << bpp;
    Rows rows(37, 29, bpp);
    // Bands of a few neighbouring colours, with noise.
    for (std::uint32_t y = 0; y < 29; ++y) {
      for (std::uint32_t x = 0; x < 37; ++x) {
        std::uint32_t v = ((x / 4 + y / 6) * 5 + (rng() % 9 == 0 ? rng() : 0)) % n;
        int per = bpp == 8 ? 1 : 8 / bpp;
        if (bpp == 8) {
          rows.table[y][x] = static_cast<std::uint8_t>(v);
        } else {
          rows.table[y][x / per] |= static_cast<std::uint8_t>(v << (8 - bpp * (x % per + 1)));
        }
      }
    }
    std::vector<std::uint8_t> rgb(3 * n);
    for (auto& c : rgb) c = static_cast<std::uint8_t>(rng());
    std::vector<std::uint8_t> colours;  // colour of every pixel before
    for (std::uint32_t y = 0; y < 29; ++y)
      for (std::uint32_t x = 0; x < 37; ++x)
        for (int c = 0; c < 3; ++c) colours.push_back(rgb[3 * PixelOf(rows, x, y) + c]);
    std::vector<std::uint8_t> order(n);
    for (int i = 0; i < n; ++i) order[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> before = rgb;
    std::vector<int> result = ReorderPalettePlanes(rows.view, rgb.data(), order.data());
    ASSERT_EQ(result.size(), static_cast<std::size_t>(n));
    std::vector<int> sorted = result;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, the result must read 0 to n - 1, so no index is lost or used twice.
    for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[i], i);
    std::size_t k = 0;
    for (std::uint32_t y = 0; y < 29; ++y)
      for (std::uint32_t x = 0; x < 37; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * PixelOf(rows, x, y) + c], colours[k++]) << bpp;
    if (bpp == 1) {
      EXPECT_EQ(result, (std::vector<int>{0, 1}));
      EXPECT_EQ(rgb, before);
    }
  }
}

TEST(QkgPaletteReorder, SwapsLowerThePlaneCost) {
  QkgNeighbourMatrix m(2);
  // Indices 0 and 3 stand next to each other often, 1 and 2 as well.
  m.At(0, 3) = m.At(3, 0) = 50;
  m.At(1, 2) = m.At(2, 1) = 40;
  m.At(0, 1) = m.At(1, 0) = 1;
  std::vector<int> order{0, 1, 2, 3};
  std::vector<std::int32_t> costs;
  PalettePlaneCosts(2, m, order, costs);
  // Index 0 shares bit 1 of its position with index 1 (weight 1) and not with index 3 (weight 50),
  // which gives -49.
  EXPECT_EQ(costs[0], 1 - 50);
  EXPECT_TRUE(SwapBestPalettePair(2, 0, 3, m, order, costs));
  // 0 and 3 now agree in bit 1, and so do 1 and 2.
  auto position = [&](int index) { return static_cast<int>(std::find(order.begin(), order.end(), index) - order.begin()); };
  EXPECT_EQ(position(0) & 2, position(3) & 2);
  EXPECT_EQ(position(1) & 2, position(2) & 2);
  // The swap updates costs in place; a full recount from the new order must give the same numbers.
  std::vector<std::int32_t> fresh;
  PalettePlaneCosts(2, m, order, fresh);
  EXPECT_EQ(costs, fresh);
}

}  // namespace
