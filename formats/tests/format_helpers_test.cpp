/*
 * Pins the exact bytes, counts and limits of the small format helpers: run packing, pixel and
 * byte-order conversions, bit-mask analysis, text copying, the 4-bit index row and the memory cost
 * of rasters. Most conversion cases build a short byte vector, call one helper on it and compare
 * the whole vector, sometimes with extra bytes past the end that must stay unchanged. The packer
 * cases go through a temporary stream that is read back while the packer may still hold pending
 * bytes. The raster cases go from the cost formula to the limit for one raster and then to a
 * budget that several rasters draw from.
 */
#include "formats/format_helpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Everything the packer wrote to a temporary stream.
Bytes Written(FILE* out) {
  Bytes bytes;
  // Going from writing to reading on one stream needs a positioning call in between; rewind
  // provides it and starts the read at the first byte.
  std::rewind(out);
  // c is an int so that a stored 0xFF, which the packer does write, stays distinct from EOF.
  for (int c; (c = std::fgetc(out)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

TEST(RunPacker, PacksLiteralsAndRunsAsTheWriterExpects) {
  struct Case {
    Bytes input;
    Bytes written;   // before the final flush
    uint8_t pending;
  };
  Bytes equal200(200, 9);
  Bytes distinct130;
  for (int i = 0; i < 130; ++i) distinct130.push_back(static_cast<uint8_t>(i));
  // The braces make one element of value 127, the count byte of a full literal group; its 127 data
  // bytes follow, which leaves 130 - 127 = 3 pending.
  Bytes literal127{127};
  literal127.insert(literal127.end(), distinct130.begin(), distinct130.begin() + 127);
  // A run is written as 0x80 plus its length, then the byte. 200 equal bytes give a full run of
  // 127 (0xFF) and leave 73 pending; in {7, 7, 1} the 1 ends a run of two, so 0x82 and 7 go out
  // and the 1 waits.
  for (const Case& c : {Case{{1, 2, 3, 4, 5}, {}, 5}, Case{equal200, {0xFF, 9}, 73},
                        Case{distinct130, literal127, 3}, Case{{7, 7, 1}, {0x82, 7}, 1}}) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    RunPacker packer;
    EXPECT_EQ(packer.PutBytes(c.input.data(), static_cast<uint16_t>(c.input.size()), out), 0);
    EXPECT_EQ(Written(out), c.written);
    EXPECT_EQ(packer.Count, c.pending);
    if (c.input == equal200) {
      // Run stands one below the length of the run.
      EXPECT_EQ(packer.Run, 72);  // the 73 pending bytes are one run
    }
    std::fclose(out);
  }
}

TEST(RunPacker, FlushWritesOneLiteralGroup) {
  FILE* out = std::tmpfile();
  RunPacker packer;
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  packer.PutBytes(bytes, 5, out);
  packer.FlushLiterals(out, 5);
  EXPECT_EQ(Written(out), (Bytes{5, 1, 2, 3, 4, 5}));
  EXPECT_EQ(packer.Count, 0);
  std::fclose(out);
}

TEST(PixelHelpers, ByteLevelConversions) {
  Bytes rgba{10, 20, 30, 0};
  SwapRedBlueInvertAlpha(rgba.data(), 1);
  EXPECT_EQ(rgba, (Bytes{30, 20, 10, 255}));

  Bytes rgb{1, 2, 3, 4, 5, 6};
  SwapRedBlue(rgb.data(), 2);
  EXPECT_EQ(rgb, (Bytes{3, 2, 1, 6, 5, 4}));

  Bytes grey(3);
  Bytes white{255, 255, 255};
  RgbToGreyRow(grey.data(), white.data(), 1);
  EXPECT_EQ(grey, (Bytes{254, 254, 254}));

  Bytes yuv(6);
  Bytes mid{128, 128, 128, 128};
  // Four bytes hold two pixels that share one U and one V. At 128 these add no colour offset and Y
  // passes through; the second case drives red and blue above 255, where they are limited.
  YuvToRgbPacked(yuv.data(), mid.data(), 2);
  EXPECT_EQ(yuv, (Bytes{128, 128, 128, 128, 128, 128}));
  Bytes top{255, 255, 255, 255};
  YuvToRgbPacked(yuv.data(), top.data(), 2);
  EXPECT_EQ(yuv, (Bytes{255, 130, 255, 255, 130, 255}));

  Bytes odd{1, 2, 3, 4, 5};
  InvertBytes(odd.data(), 5);
  EXPECT_EQ(odd, (Bytes{254, 253, 252, 251, 250}));

  Bytes words{1, 2, 3, 4};
  SwapBytes16(words.data(), 2);
  EXPECT_EQ(words, (Bytes{2, 1, 4, 3}));
  SwapBytes32(words.data(), 1);
  EXPECT_EQ(words, (Bytes{3, 4, 1, 2}));
  SwapBytes32(words.data(), 0);
  EXPECT_EQ(words, (Bytes{3, 4, 1, 2}));
}

TEST(PixelHelpers, CopiesExtractsAndChannelOrder) {
  const Bytes bgr{1, 2, 3, 4, 5, 6};
  Bytes out(6, 0xEE);
  CopySwapRedBlue24(out.data(), bgr.data(), 2);
  EXPECT_EQ(out, (Bytes{3, 2, 1, 6, 5, 4}));
  const Bytes bgra{1, 2, 3, 9, 4, 5, 6, 9};
  // The seventh byte is a guard: two pixels of 3 bytes fill six, so it must keep 0xEE.
  out.assign(7, 0xEE);
  CopySwapRedBlue32To24(out.data(), bgra.data(), 2);
  EXPECT_EQ(out, (Bytes{3, 2, 1, 6, 5, 4, 0xEE}));
  out.assign(3, 0xEE);
  EXPECT_EQ(ExtractEvery3rdByte(out.data(), bgr.data(), 2), 0);
  EXPECT_EQ(out, (Bytes{1, 4, 0xEE}));
  EXPECT_EQ(ExtractEvery4thByte(out.data(), bgra.data(), 2), 0);
  EXPECT_EQ(out, (Bytes{1, 4, 0xEE}));

  // Source pixels are blue, green, red.
  const Bytes blueThenRed{255, 0, 0, 0, 0, 255};
  out.assign(6, 0);
  RgbToGreyRow(out.data(), blueThenRed.data(), 2);
  EXPECT_EQ(out, (Bytes{18, 18, 18, 54, 54, 54}));

  Bytes eight{1, 2, 3, 4, 5, 6, 7, 8};
  SwapBytes64(eight.data(), 1);
  EXPECT_EQ(eight, (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));

  // A count of 0 or below changes nothing.
  Bytes same{1, 2, 3, 4, 5, 6, 7, 8};
  SwapBytes16(same.data(), -1);
  SwapBytes64(same.data(), 0);
  SwapRedBlue(same.data(), -2);
  SwapRedBlueInvertAlpha(same.data(), 0);
  InvertBytes(same.data(), -4);
  EXPECT_EQ(same, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(PixelHelpers, YuvPlanarConvertsPairsOnly) {
  const Bytes y{100, 200, 50};
  const Bytes u{50, 0}, v{180, 0};
  Bytes rgb(9, 0xEE);
  YuvToRgbPlanar(rgb.data(), y.data(), u.data(), v.data(), 3);
  // The second pixel's red is limited from 259 and the first's blue from -59;
  // the odd last pixel stays as it was.
  EXPECT_EQ(rgb, (Bytes{159, 101, 0, 255, 201, 41, 0xEE, 0xEE, 0xEE}));
  const Bytes packed{100, 50, 200, 180};
  Bytes same(6);
  YuvToRgbPacked(same.data(), packed.data(), 2);
  EXPECT_EQ(same, (Bytes{159, 101, 0, 255, 201, 41}));
}

TEST(PixelHelpers, SwapRedBlueOfLongRowsMatchesThePixelRule) {
  // The lengths lie on, just below and just above 16 and 32, where a loop working in blocks would
  // hand over to its remainder.
  for (long n : {0L, 1L, 15L, 16L, 17L, 31L, 32L, 33L, 100L}) {
    SCOPED_TRACE(n);
    Bytes row(size_t(n) * 3 + 5);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37 + 11);
    Bytes expected = row;
    for (long i = 0; i < n; ++i) std::swap(expected[3 * i], expected[3 * i + 2]);
    SwapRedBlue(row.data(), n);
    EXPECT_EQ(row, expected);  // the bytes after the last pixel included
  }
}

TEST(PixelHelpers, AnalyseBitMask) {
  BitMaskInfo info;
  // 0x7C00 has bits 10 to 14 set. Scale is a factor with 24 fraction bits that stretches the
  // field's largest value, 31, to 255.
  AnalyseBitMask(info, 0x7C00);
  EXPECT_EQ(info.Shift, 10);
  EXPECT_EQ(info.Width, 5);
  EXPECT_EQ((31u * info.Scale) >> 24, 255u);
  AnalyseBitMask(info, 0xFF000000u);
  EXPECT_EQ(info.Shift, 24);
  EXPECT_EQ(info.Width, 8);
  AnalyseBitMask(info, 0);
  EXPECT_EQ(info.Scale, 0u);
  EXPECT_EQ(info.Width, 0);
}

TEST(PixelHelpers, CopyText80) {
  char buffer[100] = {};
  EXPECT_EQ(CopyText80(buffer, nullptr), 0);
  EXPECT_EQ(CopyText80(buffer, "abc"), 3);
  std::string longText(120, 'x');
  EXPECT_EQ(CopyText80(buffer, longText.c_str()), 80);
}

}  // namespace

#include "formats/raster1d_index4.h"
#include "raster/row_factory.h"

namespace {

TEST(Raster1DIndex4, KeepsTwoBitIndicesUnscaled) {
  Raster1DIndex4 row;
  EXPECT_EQ(row.GetPlanes(), -4);
  EXPECT_EQ(row.Size1D, 0u);
  EXPECT_EQ(row.Data1D, nullptr);
  row.Allocate1D(5);
  ASSERT_NE(row.Data1D, nullptr);
  Raster1DAbstract* source = CreateRaster1D(5, 2);
  ASSERT_NE(source, nullptr);
  for (uint32_t x = 0; x < 5; ++x) source->SetValue1D(x, x % 4);
  row.Set(*source);
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(row.GetValue1D(x), x % 4) << x;
  // The 4-bit layout: even pixels in the high nibble.
  EXPECT_EQ(row.Data1D[0], 0x01);
  EXPECT_EQ(row.Data1D[1], 0x23);
  delete source;
  // An 8-bit source takes the 4-bit row's fast path and is scaled as gray.
  Raster1DAbstract* bytes = CreateRaster1D(5, 8);
  ASSERT_NE(bytes, nullptr);
  // The low nibble is full, so 0x1F must become 1 by dropping it; rounding would give 2.
  for (uint32_t x = 0; x < 5; ++x) bytes->SetValue1D(x, 0x10 * x + 0x0F);
  row.Set(*bytes);
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(row.GetValue1D(x), x) << x;
  delete bytes;
}

}  // namespace

// A raster costs its row blocks as the heap hands them out (at least 32
// bytes, header and rounding included) and one row pointer each.
TEST(RasterCost, CountsTheHeapBlockOfEveryRow) {
  EXPECT_EQ(RasterCost(0, 1000, 8), 0u);
  EXPECT_EQ(RasterCost(1000, 0, 8), 0u);
  EXPECT_EQ(RasterCost(1, 10, 1), 10u * (32 + sizeof(void*)));
  // The 100 data bytes count as a block of 112; with 8-byte pointers two rows cost 2 * (112 + 8) =
  // 240.
  EXPECT_EQ(RasterCost(100, 2, 8), 2u * (112 + sizeof(void*)));
  EXPECT_EQ(RasterCost(1, 3, -64), 3u * (32 + sizeof(void*)));  // a double a pixel
  // The true product does not fit in 64 bits, so the cost stops at the largest value instead of
  // wrapping to a small one.
  EXPECT_EQ(RasterCost(UINT32_MAX, UINT32_MAX, 64), UINT64_MAX);
}

TEST(RasterCost, BoundsRastersOfManySmallRows) {
  EXPECT_FALSE(RasterBytesFit(1, 119304647, 1));   // 1 byte a row, 4.7 GB of heap
  EXPECT_TRUE(RasterBytesFit(1, 20000000, 1));
  EXPECT_FALSE(RasterBytesFit(16384, 16384, 32));  // 1 GiB of pixels and the row overhead
  EXPECT_TRUE(RasterBytesFit(16384, 16000, 32));
  // 24574 * 3 * 64922 is about 4.79 billion, which in 32 bits would wrap to about 491 million and
  // seem to fit.
  EXPECT_FALSE(RasterBytesFit(24574, 64922, 24));
  EXPECT_TRUE(RasterBytesFit(0, UINT32_MAX, 32));  // empty
}

TEST(RasterCost, PagesShareOneBudget) {
  RasterBudget budget;
  // A row here is 65536 bytes, so 8000 rows take about 524 MB of a bound near 1 GiB. 9000 more
  // would pass it, 7000 more bring the total to about 983 MB, and then 2000 do not fit.
  EXPECT_TRUE(budget.Take(16384, 8000, 32));   // about half the bound
  EXPECT_FALSE(budget.Take(16384, 9000, 32));  // more than what is left: nothing taken
  EXPECT_TRUE(budget.Take(16384, 7000, 32));
  EXPECT_FALSE(budget.Take(16384, 2000, 32));
  EXPECT_TRUE(budget.Take(0, 1000000, 32));    // an empty raster costs nothing
}
