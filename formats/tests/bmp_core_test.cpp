// The bitmap core on plain buffers: RLE escape streams, plain rows, bit
// fields, and the header and layout rules.
#include "formats/bmp_core.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "formats/tests/tool_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Rows in plain memory; SetPixel stores 4-bit values the way a 4-bit raster
// does (even x in the high nibble).
class PlainRows : public bmp::DibRows {
 public:
  PlainRows(uint32_t width, uint32_t rows, uint64_t rowBytes, uint8_t fill = 0xEE)
      : DibRows(width, rows, rowBytes), bytes(rows, Bytes(rowBytes, fill)) {}
  uint8_t* Row(uint32_t y) override { return bytes.at(y).data(); }
  void SetPixel(uint32_t x, uint32_t y, uint32_t value) override {
    if (x >= Width || y >= Rows) return;
    uint8_t& b = bytes[y][x / 2];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 15)) : static_cast<uint8_t>((b & 0x0F) | (value << 4));
  }
  void RowDone() override { ++done; }
  std::vector<Bytes> bytes;
  int done = 0;
};

// A temporary file holding `bytes`, positioned at its start.
FILE* Stream(const Bytes& bytes) {
  FILE* file = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}

struct Rle8Case {
  const char* name;
  uint32_t width, rows;
  Bytes stream;
  std::vector<Bytes> expected;  // row 0 first
};

class Rle8Decoding : public ::testing::TestWithParam<Rle8Case> {};

TEST_P(Rle8Decoding, WritesOnlyInsideTheRows) {
  const Rle8Case& c = GetParam();
  PlainRows rows(c.width, c.rows, c.width);
  FILE* file = Stream(c.stream);
  bmp::DecodeRle8(file, rows, c.width);
  std::fclose(file);
  EXPECT_EQ(rows.bytes, c.expected);
}

const uint8_t E = 0xEE;  // what the rows held before

INSTANTIATE_TEST_SUITE_P(
    Streams, Rle8Decoding,
    ::testing::Values(
        // Runs fill from the bottom row; an end of line clears the rest.
        Rle8Case{"runs_and_end_of_line", 4, 2, {2, 7, 0, 0, 1, 9, 0, 1}, {{9, 0, 0, 0}, {7, 7, 0, 0}}},
        // A run longer than the row is cut at the row end.
        Rle8Case{"run_cut_at_row_end", 3, 1, {200, 5}, {{5, 5, 5}}},
        // An end of bitmap clears the rest of the row and ends early.
        Rle8Case{"end_of_bitmap", 3, 2, {1, 4, 0, 1, 3, 3}, {{E, E, E}, {4, 0, 0}}},
        // Absolute run of 3 bytes, padded to 4, cut at the row end.
        Rle8Case{"absolute_cut", 2, 1, {0, 3, 1, 2, 3, 0, 0, 1}, {{1, 2}}},
        // Delta moves right and up; skipped pixels keep their bytes.
        Rle8Case{"delta", 4, 2, {0, 2, 1, 1, 1, 6, 0, 1}, {{E, 6, 0, 0}, {E, E, E, E}}},
        // A delta beyond the top row ends the stream.
        Rle8Case{"delta_past_top", 2, 2, {0, 2, 0, 5, 1, 1}, {{E, E}, {E, E}}},
        // A delta far to the right: later runs and clears stay inside the row.
        Rle8Case{"delta_far_right", 2, 1, {0, 2, 250, 0, 3, 9, 0, 0}, {{E, E}}},
        // Truncated inside an absolute run: what came before stays.
        Rle8Case{"truncated", 3, 1, {1, 8, 0, 4, 1}, {{8, 1, E}}},
        // An end of line after the top row ends the stream.
        Rle8Case{"past_last_line", 1, 1, {1, 3, 0, 0, 1, 4}, {{3}}},
        // Rows wide enough for runs stored eight bytes at once: what a run
        // stored past its end is put back before a delta skips it, before a
        // delta leaves the row and when the data end.
        Rle8Case{"short_runs_then_delta", 20, 1, {2, 7, 1, 8, 0, 2, 3, 0, 2, 9, 0, 1},
                 {{7, 7, 8, E, E, E, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        Rle8Case{"short_run_then_delta_up", 20, 2, {3, 5, 0, 2, 0, 1, 1, 6, 0, 1},
                 {{E, E, E, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {5, 5, 5, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E}}},
        Rle8Case{"short_runs_then_end_of_data", 20, 1, {4, 1, 2, 2},
                 {{1, 1, 1, 1, 2, 2, E, E, E, E, E, E, E, E, E, E, E, E, E, E}}},
        Rle8Case{"short_run_then_absolute_cut_by_the_end", 20, 1, {1, 3, 0, 5, 4, 4},
                 {{3, 4, 4, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E}}},
        Rle8Case{"short_runs_up_to_the_row_end", 10, 1, {8, 1, 1, 2, 5, 3, 0, 1},
                 {{1, 1, 1, 1, 1, 1, 1, 1, 2, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rle4Decoding, NibbleRunsDeltasAndAbsoluteWords) {
  // Width 5: a run of 5 alternating nibbles 1, 2; next row up an absolute run
  // of 3 nibbles (one 16-bit word) and a delta.
  PlainRows rows(5, 2, 3, 0);
  Bytes stream{5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 0, 2, 1, 0, 1, 0xF0, 0, 1};
  FILE* file = Stream(stream);
  bmp::DecodeRle4(file, rows);
  std::fclose(file);
  EXPECT_EQ(rows.bytes[1], (Bytes{0x12, 0x12, 0x10}));
  EXPECT_EQ(rows.bytes[0], (Bytes{0xAB, 0xC0, 0xF0}));
}

TEST(Rle4Decoding, PixelsASkipPassesOverKeepTheirValues) {
  // Width 21: short runs, an absolute run, a delta over 3 pixels, a run that
  // the end of the data cuts off, on rows that held 0xEE.
  PlainRows rows(21, 1, 11);
  Bytes stream{3, 0x12, 2, 0x34, 0, 3, 0x56, 0x70, 0, 2, 3, 0, 4, 0x9A, 2};
  FILE* file = Stream(stream);
  bmp::DecodeRle4(file, rows);
  std::fclose(file);
  EXPECT_EQ(rows.bytes[0], (Bytes{0x12, 0x13, 0x45, 0x67, 0xEE, 0xE9, 0xA9, 0xAE, 0xEE, 0xEE, 0xEE}));
}

TEST(Rle4Decoding, RunsAndAbsoluteRunsStopAtTheWidth) {
  PlainRows rows(3, 1, 2, 0);
  Bytes stream{0, 8, 0x12, 0x34, 0x56, 0x78, 9, 0xFF};
  FILE* file = Stream(stream);
  bmp::DecodeRle4(file, rows);
  std::fclose(file);
  EXPECT_EQ(rows.bytes[0], (Bytes{0x12, 0x30}));
}

TEST(PlainRows, ShortFileKeepsWhatWasReadAndClearsTheRest) {
  PlainRows rows(3, 3, 3);
  // Rows of 3 bytes plus 1 padding byte, bottom row first; the file ends
  // inside the second stored row.
  FILE* file = Stream({1, 2, 3, 0, 4});
  EXPECT_FALSE(bmp::DecodePlainRows(file, rows, 3, 1));
  std::fclose(file);
  EXPECT_EQ(rows.bytes[2], (Bytes{1, 2, 3}));
  EXPECT_EQ(rows.bytes[1], (Bytes{4, 0, 0}));
  EXPECT_EQ(rows.bytes[0], (Bytes{0, 0, 0}));
  EXPECT_EQ(rows.done, 1);
}

// Rows that are their own storage, so the plain decoder may read them
// straight from the file; RowDone records the order of the rows.
class OwnRows : public PlainRows {
 public:
  using PlainRows::PlainRows;
  uint8_t* Row(uint32_t y) override {
    current = y;
    return PlainRows::Row(y);
  }
  void RowDone() override { order.push_back(current); }
  bool RowsKeepTheirStorage() const override { return true; }
  uint32_t current = 0;
  std::vector<uint32_t> order;
};

TEST(PlainRows, DirectReadsGiveWhatTheStreamGivesAtEveryFileLength) {
  // 150 rows of 5 bytes and 3 padding bytes span several read batches; one
  // byte after the rows shows where the stream was left. The rows hold one
  // byte more than the file gives them.
  const uint32_t rows = 150;
  Bytes whole;
  for (uint32_t i = 0; i < rows * 8; ++i) whole.push_back(static_cast<uint8_t>(i * 7 + 1));
  whole.push_back(0xAB);
  for (size_t size = 0; size <= whole.size(); size += (size < 40 || size > whole.size() - 40) ? 1 : 13) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
    PlainRows viaStream(5, rows, 6);
    OwnRows direct(5, rows, 6);
    FILE* a = Stream(cut);
    FILE* b = Stream(cut);
    const bool completeA = bmp::DecodePlainRows(a, viaStream, 5, 3);
    const bool completeB = bmp::DecodePlainRows(b, direct, 5, 3);
    EXPECT_EQ(completeB, completeA) << size;
    EXPECT_EQ(direct.bytes, viaStream.bytes) << size;
    EXPECT_EQ(static_cast<int>(direct.order.size()), viaStream.done) << size;
    for (size_t i = 0; i < direct.order.size(); ++i) ASSERT_EQ(direct.order[i], rows - 1 - i) << size;
    EXPECT_EQ(std::ftell(b), std::ftell(a)) << size;
    EXPECT_EQ(std::fgetc(b), std::fgetc(a)) << size;
    std::fclose(a);
    std::fclose(b);
  }
}

TEST(PlainRows, AStreamWithoutOffsetsIsReadThroughItsBuffer) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const Bytes stream{1, 2, 3, 0, 4, 5, 6, 0, 8, 9};
  ASSERT_EQ(write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  close(ends[1]);
  FILE* file = fdopen(ends[0], "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fgetc(file), 1);  // something already in the stream's buffer
  OwnRows rows(3, 2, 3);
  EXPECT_TRUE(bmp::DecodePlainRows(file, rows, 3, 1));
  EXPECT_EQ(rows.bytes[1], (Bytes{2, 3, 0}));
  EXPECT_EQ(rows.bytes[0], (Bytes{5, 6, 0}));
  EXPECT_EQ(std::fgetc(file), 9);
  std::fclose(file);
}

TEST(BitFields, FieldsAreScaledToEightBits) {
  bmp::RowFormat format;
  format.FileBits = 16;
  format.Masks[0] = 0x7C00, format.Masks[1] = 0x03E0, format.Masks[2] = 0x001F;
  format.Padding = 0;
  PlainRows rows(2, 1, 6);
  FILE* file = Stream({0xFF, 0x7F, 0x1F, 0x00});
  EXPECT_TRUE(bmp::DecodeBitFields(file, rows, format, 3));
  std::fclose(file);
  EXPECT_EQ(rows.bytes[0], (Bytes{255, 255, 255, 0, 0, 255}));
}

TEST(BitFields, FileEndingBeforeARowDiscards) {
  bmp::RowFormat format;
  format.FileBits = 32;
  format.Masks[0] = 0xFF0000, format.Masks[1] = 0xFF00, format.Masks[2] = 0xFF;
  PlainRows rows(1, 3, 3);
  FILE* file = Stream({1, 2, 3, 4});
  EXPECT_FALSE(bmp::DecodeBitFields(file, rows, format, 3));
  std::fclose(file);
}

// Info header bytes: size, then the 36 bytes of the long form.
Bytes InfoBytes(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                uint32_t colorsUsed = 0) {
  using test_tools::PutLE16;
  using test_tools::PutLE32;
  Bytes b;
  PutLE32(b, size), PutLE32(b, static_cast<uint32_t>(width)), PutLE32(b, static_cast<uint32_t>(height));
  PutLE16(b, 1), PutLE16(b, bits), PutLE32(b, compression);
  PutLE32(b, 0), PutLE32(b, 0), PutLE32(b, 0), PutLE32(b, colorsUsed), PutLE32(b, 0);
  return b;
}

TEST(InfoHeader, SizesLayersAndShortReads) {
  struct Case {
    Bytes bytes;
    bmp::InfoStatus status;
  };
  Bytes badLayers = InfoBytes(40, 2, 2, 8, 0);
  badLayers[12] = 2;
  Bytes shortHeader = InfoBytes(40, 2, 2, 8, 0);
  shortHeader.resize(20);
  for (const Case& c : {Case{InfoBytes(40, 2, -3, 24, 0), bmp::InfoStatus::kOk},
                        Case{InfoBytes(41, 2, 2, 8, 0), bmp::InfoStatus::kUnsupported},
                        Case{badLayers, bmp::InfoStatus::kBadLayers}, Case{shortHeader, bmp::InfoStatus::kUnsupported},
                        Case{Bytes{40, 0}, bmp::InfoStatus::kNoSize},
                        Case{Bytes{12, 0, 0, 0, 3, 0, 2, 0, 1, 0, 24, 0}, bmp::InfoStatus::kOk}}) {
    FILE* file = Stream(c.bytes);
    bmp::InfoHeader info;
    EXPECT_EQ(bmp::ReadInfoHeader(file, info), c.status);
    std::fclose(file);
  }
  FILE* file = Stream(InfoBytes(40, 2, -3, 24, 0));
  bmp::InfoHeader info;
  ASSERT_EQ(bmp::ReadInfoHeader(file, info), bmp::InfoStatus::kOk);
  std::fclose(file);
  EXPECT_EQ(info.Rows(), 3u);
  EXPECT_TRUE(info.TopDown());
}

TEST(RowFormatChoice, RasterAndDecodingByDepthAndMasks) {
  struct Case {
    uint32_t size;
    uint16_t bits;
    uint32_t compression;
    uint32_t masks[4];
    bool ok;
    bmp::RasterKind kind;
    int depth;
    bool throughMasks;
  };
  const Case cases[] = {
      {40, 24, 0, {0, 0, 0, 0}, true, bmp::RasterKind::kRgb24, 24, false},
      {40, 32, 0, {0, 0, 0, 0}, true, bmp::RasterKind::kRgba32, 32, false},
      {40, 32, 3, {0, 0, 0, 0}, true, bmp::RasterKind::kRgb24, 24, true},
      {124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, true, bmp::RasterKind::kRgba32, 32, false},
      {124, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, true, bmp::RasterKind::kRgba32, 32, true},
      {40, 16, 0, {0, 0, 0, 0}, true, bmp::RasterKind::kRgb565, 16, false},
      {56, 16, 3, {0xFFFF, 0xFFFF, 0xFFFF, 0}, true, bmp::RasterKind::kPacked, 16, false},
      {56, 16, 3, {0x7C00, 0x3E0, 0x1F, 0}, true, bmp::RasterKind::kRgb24, 24, true},
      {40, 8, 3, {0xE0, 0x1C, 0x3, 0}, true, bmp::RasterKind::kRgb24, 24, true},
      {40, 8, 1, {0, 0, 0, 0}, true, bmp::RasterKind::kPacked, 8, false},
      {12, 24, 0, {0, 0, 0, 0}, true, bmp::RasterKind::kRgb24, 24, false},
      {40, 48, 0, {0, 0, 0, 0}, false, bmp::RasterKind::kPacked, 48, false},
      {40, 64, 0, {0, 0, 0, 0}, false, bmp::RasterKind::kPacked, 64, false},
      {40, 0, 0, {0, 0, 0, 0}, false, bmp::RasterKind::kPacked, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.bits << "/" << c.compression);
    bmp::InfoHeader info;
    info.Size = c.size, info.Width = 3, info.Height = 2, info.Layers = 1, info.BitCount = c.bits;
    info.Compression = c.compression;
    for (int i = 0; i < 4; ++i) info.Masks[i] = c.masks[i];
    bmp::RowFormat format;
    EXPECT_EQ(bmp::ChooseRowFormat(info, format), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(format.Kind, c.kind);
    EXPECT_EQ(format.Depth, c.depth);
    EXPECT_EQ(format.ThroughMasks, c.throughMasks);
  }
}

TEST(RowFormatChoice, RowLengthsAreSixtyFourBit) {
  bmp::InfoHeader info;
  info.Size = 40, info.Width = 0x7FFFFFFF, info.Height = 1, info.Layers = 1, info.BitCount = 32;
  bmp::RowFormat format;
  ASSERT_TRUE(bmp::ChooseRowFormat(info, format));
  EXPECT_EQ(format.RowLength, uint64_t(0x7FFFFFFF) * 4);
  EXPECT_FALSE(bmp::RasterFits(0x7FFFFFFF, 1, 32));
  EXPECT_FALSE(bmp::RasterFits(60000, 60000, 24));
  EXPECT_TRUE(bmp::RasterFits(4096, 4096, 32));
  EXPECT_TRUE(bmp::RasterFits(0, 0x7FFFFFFF, 32));
}

TEST(Palette, StoredEntriesAndShortPalettes) {
  bmp::InfoHeader info;
  info.Size = 40, info.ColorsUsed = 3;
  EXPECT_EQ(bmp::StoredPaletteEntries(info, 4), 3u);
  info.ColorsUsed = 16;
  EXPECT_EQ(bmp::StoredPaletteEntries(info, 4), 16u);
  info.ColorsUsed = 300;
  EXPECT_EQ(bmp::StoredPaletteEntries(info, 8), 256u);
  info.Size = 12, info.ColorsUsed = 2;
  EXPECT_EQ(bmp::StoredPaletteEntries(info, 8), 256u);

  // Entries B, G, R (and a reserved byte after a long header); a file that
  // ends inside the palette gives zero entries from there.
  info.Size = 40;
  FILE* file = Stream({1, 2, 3, 0, 4, 5});
  uint8_t rgb[9];
  bmp::ReadPaletteEntries(file, info, 3, rgb);
  std::fclose(file);
  EXPECT_EQ(Bytes(rgb, rgb + 9), (Bytes{3, 2, 1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
