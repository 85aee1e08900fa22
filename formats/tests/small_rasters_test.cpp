// ART, CUT, HRZ, MacPaint and RAW files: golden bytes, files of ImageMagick
// and netpbm read as they read them, our files read back by them, and
// truncated files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/art.h"
#include "formats/cut.h"
#include "formats/format_registry.h"
#include "formats/hrz.h"
#include "formats/macpaint.h"
#include "formats/raw.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::kConvert;
using test_tools::PutLE16;
using test_tools::RgbPicture;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// The path it returns can go straight into a loader as WriteBytes(...).c_str(), since the
// temporary string lives until the end of that full expression.
std::string WriteBytes(const std::string& name, const Bytes& bytes) {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, bytes);
  return path;
}

// The pixel values of a raster, row by row.
std::vector<uint32_t> Values(const Image& image) {
  std::vector<uint32_t> values;
  // An image without a raster gives an empty list, so a failed load compares unequal to a source
  // that has pixels.
  if (image.Raster == nullptr) return values;
  for (uint32_t y = 0; y < image.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < image.Raster->GetSize1D(); ++x) values.push_back(image.Raster->GetValue2D(x, y));
  return values;
}

// A 1-bit raster (1 white) with a pattern.
Image BitPicture(uint32_t width, uint32_t rows) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, rows, 1);
  // The pattern repeats every 7 pixels, row 0 as 1001001 and row 1 as 0100110. A byte has 8 bits,
  // so neighbouring bytes of a row differ, and a shifted bit or a swapped row shows.
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, ((x * 5 + y * 3) % 7) < 3);
  image.SetRaster(raster);
  return image;
}

// ImageMagick's decoding of a file as 1 bit a pixel, 1 white.
std::vector<uint32_t> TheirBits(const std::string& source) {
  const std::string out = ScratchPath("theirs.ppm");
  EXPECT_TRUE(test_tools::Run(std::string(kConvert) + " '" + source + "' -depth 8 ppm:" + out)) << source;
  RgbPicture theirs;
  EXPECT_TRUE(test_tools::ReadPnm(out, theirs));
  std::vector<uint32_t> bits;
  for (size_t i = 0; i < theirs.rgb.size(); i += 3) bits.push_back(theirs.rgb[i] >= 128 ? 1 : 0);
  return bits;
}

// ---- ART -----------------------------------------------------------------------

TEST(ArtFiles, RowLengthsPadsAndTheExactSize) {
  // Rows are padded to an even number of bytes: 17 pixels need 3 bytes and are stored in 4, 1
  // pixel needs 1 and is stored in 2, while 9 and 16 pixels fill 2 bytes with no pad.
  const struct {
    uint32_t width;
    size_t rowBytes;  // stored, pad included
  } cases[] = {{9, 2}, {17, 4}, {16, 2}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const Image source = BitPicture(c.width, 3);
    const std::string path = ScratchPath("w.art");
    ASSERT_EQ(SaveART(path.c_str(), source), 0);
    Bytes file = test_tools::ReadFileBytes(path);
    ASSERT_EQ(file.size(), 8 + 3 * c.rowBytes);
    Bytes head;
    // The header is four little-endian words: 0, width, 0, height.
    PutLE16(head, 0), PutLE16(head, c.width), PutLE16(head, 0), PutLE16(head, 3);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), head);
    if (c.rowBytes != (c.width + 7) / 8) {
      EXPECT_EQ(file[8 + c.rowBytes - 1], 0);
    }
    Image back = LoadART(path.c_str());
    EXPECT_EQ(back.Palette, nullptr);
    EXPECT_EQ(Values(back), Values(source));
    // The size must match the header exactly: one byte more is refused, and so is one byte less,
    // which the resize by 2 gives after this push of 1.
    file.push_back(0);
    EXPECT_TRUE(LoadART(WriteBytes("long.art", file).c_str()).IsEmpty());
    file.resize(file.size() - 2);
    EXPECT_TRUE(LoadART(WriteBytes("short.art", file).c_str()).IsEmpty());
  }
}

TEST(ArtFiles, OtherDepthsAreWrittenAsOneBitRows) {
  Image gray;
  Raster2DAbstract* raster = CreateRaster2D(4, 1, 8);
  const uint32_t values[] = {0, 127, 128, 255};
  for (uint32_t x = 0; x < 4; ++x) raster->SetValue2D(x, 0, values[x]);
  gray.SetRaster(raster);
  const std::string path = ScratchPath("gray.art");
  ASSERT_EQ(SaveART(path.c_str(), gray), 0);
  // The bits 0, 0, 1, 1 fill the high half of the one row byte, giving 0x30; with the 8-byte
  // header and one pad byte the file has 10 bytes.
  Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 10u);
  EXPECT_EQ(file[8], 0x30);  // the top bit of each value
  // An empty image gives -10, a file that cannot be opened or written gives -1. Linux's /dev/full
  // can be opened but fails each write for lack of space.
  EXPECT_EQ(SaveART(path.c_str(), Image()), -10);
  EXPECT_EQ(SaveART((ScratchPath("missing") + "/x.art").c_str(), gray), -1);
  EXPECT_EQ(SaveART("/dev/full", BitPicture(640, 480)), -1);
  // A side of 65536 pixels does not fit the header's 16-bit words.
  EXPECT_EQ(SaveART(path.c_str(), BitPicture(65536, 1)), -1);
}

TEST(ArtFiles, ImageMagickReadsOursAndWeReadItsOwn) {
  if (!test_tools::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed";
  // 21 pixels, like the 23 of the file below, take 3 bytes, so both directions include the pad
  // byte.
  const Image source = BitPicture(21, 6);
  const std::string ours = ScratchPath("ours.art");
  ASSERT_EQ(SaveART(ours.c_str(), source), 0);
  EXPECT_EQ(TheirBits("art:" + ours), Values(source));

  const std::string theirs = ScratchPath("theirs.art");
  ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " -size 23x9 pattern:checkerboard -threshold 50% art:" + theirs));
  Image image = LoadART(theirs.c_str());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Values(image), TheirBits("art:" + theirs));
}

// ---- CUT -----------------------------------------------------------------------

// A CUT file: header, then per row its coded line (count, packets, 0).
Bytes CutFile(uint32_t width, const std::vector<Bytes>& packetsOfRows) {
  Bytes b;
  PutLE16(b, width), PutLE16(b, static_cast<uint32_t>(packetsOfRows.size())), PutLE16(b, 0);
  for (const Bytes& packets : packetsOfRows) {
    // The count covers the packets and the closing 0: {3, 0x12, 0x34, 0x56} is stored as 5, in the
    // two bytes at offset 6 when it is the first row. In a packet, a set high bit means a run
    // whose length is the low 7 bits, and a clear one means that many literal bytes.
    PutLE16(b, static_cast<uint32_t>(packets.size() + 1));
    b.insert(b.end(), packets.begin(), packets.end());
    b.push_back(0);
  }
  return b;
}

// A palette file of `entries` entries (R = 10 i, G = 255 - i, B = i), the
// header saying `highest`; entries skip to the next 512-byte block when
// fewer than 6 bytes remain in it.
Bytes CutPalette(uint32_t entries, uint32_t highest) {
  Bytes b = {'A', 'H'};
  b.resize(40, 0);
  b[12] = static_cast<uint8_t>(highest), b[13] = static_cast<uint8_t>(highest >> 8);
  for (uint32_t i = 0; i < entries; ++i) {
    // The first block holds 78 entries after the 40-byte header, 40 + 78 * 6 = 508, and the 4
    // bytes left are skipped. Later blocks hold 85 entries in 510 bytes, so entry 163 starts at
    // 1024. The 0xEE filler would show up as a wrong colour if a reader did not skip it.
    if (b.size() % 512 > 506) b.resize(b.size() - b.size() % 512 + 512, 0xEE);
    PutLE16(b, (10 * i) & 0xFF), PutLE16(b, 255 - i), PutLE16(b, i);
  }
  return b;
}

TEST(CutFiles, DepthFromTheFirstLine) {
  // The decoded length of the first row sets the depth: 80 bytes for 640 pixels are 1 bit each, 5
  // * 127 + 5 = 640 bytes are 8 bits each, and 3 bytes for 6 pixels are 4 bits each.
  const struct {
    uint32_t width;
    Bytes firstLine;
    int depth;  // 0: no raster
  } cases[] = {
      {640, {0x80 | 80, 0x55}, 1},                                  // 80 pixel bytes
      {640, {0x80 | 127, 1, 0x80 | 127, 2, 0x80 | 127, 3, 0x80 | 127, 4, 0x80 | 127, 5, 0x80 | 5, 6}, 8},
      {640, {0x80 | 100, 1}, 0},                                    // 100 bytes fit no depth
      {6, {3, 0x12, 0x34, 0x56}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    Image image = LoadCUT(WriteBytes("d.cut", CutFile(c.width, {c.firstLine, c.firstLine})).c_str());
    if (c.depth == 0) {
      EXPECT_TRUE(image.IsEmpty());
      continue;
    }
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetPlanes(), c.depth);
    EXPECT_EQ(image.Raster->GetSize2D(), 2u);
  }
  // The byte count of the first line must cover its packets exactly.
  Bytes wrongCount = CutFile(6, {{3, 0x12, 0x34, 0x56}});
  wrongCount[6] = 6;
  EXPECT_TRUE(LoadCUT(WriteBytes("c.cut", wrongCount).c_str()).IsEmpty());
  Bytes reserved = CutFile(6, {{3, 0x12, 0x34, 0x56}});
  // The third header word must be 0.
  reserved[4] = 1;
  EXPECT_TRUE(LoadCUT(WriteBytes("r.cut", reserved).c_str()).IsEmpty());
}

TEST(CutFiles, PacketsRowsAndThePaletteFile) {
  // 4 x 3 at 8 bits: a run, literals, a run cut at the row end.
  const std::string dir = ScratchPath("cutdir.x");
  // A palette file left from an earlier run would spoil the first load, which expects none, so the
  // directory starts empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/PICT";
  // 4 decoded bytes for 4 pixels make the depth 8 bits. The last packet asks for 9 copies and only
  // 4 are used.
  test_tools::WriteFileBytes(path, CutFile(4, {{0x80 | 4, 9}, {2, 1, 2, 0x80 | 2, 7}, {0x80 | 9, 3}}));
  // Without a palette file the rows come alone.
  Image plain = LoadCUT(path.c_str());
  EXPECT_EQ(Values(plain), (std::vector<uint32_t>{9, 9, 9, 9, 1, 2, 7, 7, 3, 3, 3, 3}));
  EXPECT_EQ(plain.Palette, nullptr);

  // Names tried: PICT.PAL, PICT.pal, PICT itself (the dot of the directory
  // does not count).
  test_tools::WriteFileBytes(path + ".pal", CutPalette(256, 255));
  Image image = LoadCUT(path.c_str());
  ASSERT_NE(image.Palette, nullptr);
  // Samples are numbered 3 * entry + channel: entry 7 has red 10 * 7 = 70, and entry 100 has green
  // 255 - 100 = 155.
  EXPECT_EQ(image.Palette->GetSample(3 * 7), 70u);
  EXPECT_EQ(image.Palette->GetSample(3 * 100 + 1), 155u);
  // Entries past the first block boundary: entry 78 starts at 512.
  EXPECT_EQ(image.Palette->GetSample(3 * 79 + 2), 79u);
  EXPECT_EQ(image.Palette->GetSample(3 * 200 + 2), 200u);
  // PICT.pal is still there and would give entry 4 a red of 40, so the 0 below also shows that
  // PICT.PAL is tried first.
  test_tools::WriteFileBytes(path + ".PAL", CutPalette(256, 3));
  Image upper = LoadCUT(path.c_str());
  ASSERT_NE(upper.Palette, nullptr);
  EXPECT_EQ(upper.Palette->GetSample(3 * 3), 30u);
  EXPECT_EQ(upper.Palette->GetSample(3 * 4), 0u);  // beyond the highest index: unset
}

TEST(CutFiles, FourBitPaletteOfSixteenEntriesAndTheGrayRamp) {
  const std::string path = ScratchPath("four.cut");
  // 2 bytes for 4 pixels mean 4 bits each, high nibble first: 0x01 0x23 reads as 0, 1, 2, 3.
  test_tools::WriteFileBytes(path, CutFile(4, {{2, 0x01, 0x23}, {0x80 | 2, 0xFF}}));
  test_tools::WriteFileBytes(ScratchPath("four.PAL"), CutPalette(16, 15));
  Image image = LoadCUT(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Values(image), (std::vector<uint32_t>{0, 1, 2, 3, 15, 15, 15, 15}));
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 16u);
  EXPECT_EQ(image.Palette->GetSample(3 * 15), 150u);

  Bytes ramp = {'A', 'H'};
  ramp.resize(40, 0);
  ramp[12] = 15;
  // Steps of 17 spread the 16 entries evenly from 0 to 15 * 17 = 255. Such a ramp says nothing
  // that the raster values do not, and the loader leaves the image without a palette. The file
  // replaces the coloured one of the same name.
  for (int i = 0; i < 16; ++i) PutLE16(ramp, i * 17), PutLE16(ramp, i * 17), PutLE16(ramp, i * 17);
  test_tools::WriteFileBytes(ScratchPath("four.PAL"), ramp);
  EXPECT_EQ(LoadCUT(path.c_str()).Palette, nullptr);
}

TEST(CutFiles, ImageMagickReadsThemAsWeDo) {
  if (!test_tools::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed";
  std::vector<Bytes> rows;
  for (int y = 0; y < 7; ++y) {
    // Each row decodes to (3 + y) + 4 + (13 - y) = 20 bytes, the width, so the depth is 8 bits
    // while the run lengths change from row to row.
    Bytes packets = {static_cast<uint8_t>(0x80 | (3 + y)), static_cast<uint8_t>(y * 20), 4};
    for (int i = 0; i < 4; ++i) packets.push_back(static_cast<uint8_t>(40 * i + y));
    packets.push_back(static_cast<uint8_t>(0x80 | (13 - y)));
    packets.push_back(static_cast<uint8_t>(200 + y));
    rows.push_back(packets);
  }
  const std::string path = ScratchPath("im.cut");
  test_tools::WriteFileBytes(path, CutFile(20, rows));
  // The largest sample of each channel (offsets 14, 16, 18), which
  // ImageMagick scales by and this reader does not read: 255 for both to
  // agree.
  Bytes palette = CutPalette(256, 255);
  for (size_t at : {14, 16, 18}) palette[at] = 255;
  test_tools::WriteFileBytes(ScratchPath("im.pal"), palette);
  Image image = LoadCUT(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  ASSERT_NE(image.Palette, nullptr);
  const std::string out = ScratchPath("im.ppm");
  ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " 'cut:" + path + "' -depth 8 ppm:" + out));
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::ReadPnm(out, theirs));
  ASSERT_EQ(theirs.width, 20u);
  ASSERT_EQ(theirs.height, 7u);
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 20; ++x) {
      // GetPixelRGB puts red in the low byte, then green, then blue; the last check has no mask,
      // so the top byte must be 0 as well.
      const uint32_t v = image.GetPixelRGB(x, y);
      ASSERT_EQ(v & 0xFF, theirs.At(x, y, 0)) << x << "," << y;
      ASSERT_EQ((v >> 8) & 0xFF, theirs.At(x, y, 1)) << x << "," << y;
      ASSERT_EQ(v >> 16, theirs.At(x, y, 2)) << x << "," << y;
    }
}

TEST(CutFiles, TruncatedFilesKeepTheRowsReadWithoutPalette) {
  const std::string pal = ScratchPath("t.PAL");
  test_tools::WriteFileBytes(pal, CutPalette(256, 255));
  const Bytes whole = CutFile(4, {{0x80 | 4, 9}, {2, 1, 2, 0x80 | 2, 7}, {0x80 | 4, 3}});
  for (size_t size = 0; size < whole.size(); ++size) {
    Image image = LoadCUT(WriteBytes("t.cut", Bytes(whole.begin(), whole.begin() + size)).c_str());
    // The first row ends at byte 11: 6 of header, 2 of count, 2 of packet and the closing 0. From
    // size 12 on a raster is required; shorter cuts need only return. Even the cut at 23 bytes,
    // which lacks just the last 0, must leave t.PAL unused.
    if (size >= 8 + 4) {
      ASSERT_NE(image.Raster, nullptr) << size;
      EXPECT_EQ(image.Palette, nullptr) << size;
    }
  }
  EXPECT_NE(LoadCUT(WriteBytes("t.cut", whole).c_str()).Palette, nullptr);
}

// ---- HRZ -----------------------------------------------------------------------

TEST(HrzFiles, SizeRuleAndSamplesTimesFour) {
  Bytes file(184320);
  // The size is 256 * 240 * 3. Since 768 * 7 is a multiple of 64, all rows would be equal without
  // the i / 768 term, and a misplaced row would pass.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>((i * 7 + i / 768) % 64);
  // The largest 6-bit sample gives 63 * 4 = 252, not 255.
  file[0] = 63;
  Image image = LoadHRZ(WriteBytes("a.hrz", file).c_str());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetSize1D(), 256u);
  EXPECT_EQ(image.Raster->GetSize2D(), 240u);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  const uint8_t* row = image.Raster->GetRowData(239);
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(row[i], file[239 * 768 + i] * 4) << i;
  EXPECT_EQ(image.Raster->GetRowData(0)[0], 252);
  file.push_back(0);
  EXPECT_TRUE(LoadHRZ(WriteBytes("b.hrz", file).c_str()).IsEmpty());
}

TEST(HrzFiles, FilesOfImageMagickReadAsItReadsThem) {
  if (!test_tools::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed";
  const std::string path = ScratchPath("im.hrz");
  // Levels up to 240 keep every 6-bit sample below 64.
  ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " -seed 4 -size 256x240 plasma:fractal +level 0,240 hrz:" + path));
  Image image = LoadHRZ(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  const std::string out = ScratchPath("im.ppm");
  ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " 'hrz:" + path + "' -depth 8 ppm:" + out));
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::ReadPnm(out, theirs));
  ASSERT_EQ(theirs.rgb.size(), 184320u);
  for (uint32_t y = 0; y < 240; ++y) {
    const uint8_t* row = image.Raster->GetRowData(y);
    for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(row[i], theirs.rgb[y * 768 + i]) << y << "," << i;
  }
}

// ---- MacPaint --------------------------------------------------------------------

// MacPaint data of 720 rows: row y all `fill(y)` bytes as one run each
// (0xB9 = repeat 72 times), behind a header of `header` bytes.
Bytes MacFile(size_t header, uint8_t firstWordHigh, size_t rows) {
  Bytes b(header, 0);
  if (header > 1) b[1] = firstWordHigh;
  // 0xB9 is -71 as a signed byte, and a negative count n repeats the next byte 1 - n times: 72
  // bytes, the 576 pixels of one row.
  for (size_t y = 0; y < rows; ++y) b.insert(b.end(), {0xB9, static_cast<uint8_t>(y % 3 == 0 ? 0xFF : y)});
  return b;
}

TEST(MacPaintFiles, RunsHeadersAndShortFiles) {
  // The packed data starts at 512 when the second byte is 0 and at 640 when it is 1; both files
  // must decode to the same rows.
  for (const auto& [header, high] : {std::pair<size_t, uint8_t>{512, 0}, {640, 1}}) {
    SCOPED_TRACE(header);
    Image image = LoadMAC(WriteBytes("a.mac", MacFile(header, high, 720)).c_str());
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetSize1D(), 576u);
    EXPECT_EQ(image.Raster->GetSize2D(), 720u);
    // Stored bits are the inverse of the file's: row 3 holds 0xFF and becomes 0x00, row 719 holds
    // the low byte 0xCF and becomes 0x30.
    EXPECT_EQ(image.Raster->GetRowData(3)[71], 0x00);  // black stored as 0
    EXPECT_EQ(image.Raster->GetRowData(7)[5], static_cast<uint8_t>(~7));
    EXPECT_EQ(image.Raster->GetRowData(719)[0], static_cast<uint8_t>(~(719 % 3 == 0 ? 0xFF : 719)));
  }
  // 100 rows: the rest as the new raster held it.
  Image part = LoadMAC(WriteBytes("p.mac", MacFile(512, 0, 100)).c_str());
  ASSERT_NE(part.Raster, nullptr);
  EXPECT_EQ(part.Raster->GetRowData(98)[0], static_cast<uint8_t>(~98));
  // Inverted zeros would be 0xFF, so the 0 shows that rows without data are left alone by the
  // inversion.
  EXPECT_EQ(part.Raster->GetRowData(100)[0], 0);
  // Literals crossing a row end, and the longest repeat.
  Bytes cross(512, 0);
  // The run fills the 72 bytes of row 0 and goes on through byte 56 of row 1. The count 2 then
  // means 3 literals, at bytes 57 to 59. After inversion 0x0F is 0xF0, 1 is 0xFE and 3 is 0xFC.
  cross.insert(cross.end(), {0x80, 0x0F});  // -128: 129 copies
  cross.push_back(2), cross.insert(cross.end(), {1, 2, 3});
  Image runs = LoadMAC(WriteBytes("r.mac", cross).c_str());
  ASSERT_NE(runs.Raster, nullptr);
  EXPECT_EQ(runs.Raster->GetRowData(1)[56], 0xF0);
  EXPECT_EQ(runs.Raster->GetRowData(1)[57], 0xFE);
  EXPECT_EQ(runs.Raster->GetRowData(1)[59], 0xFC);

  EXPECT_TRUE(LoadMAC(WriteBytes("x.mac", Bytes{1, 0, 0, 0}).c_str()).IsEmpty());
  // A header with no packed data behind it gives no picture.
  EXPECT_TRUE(LoadMAC(WriteBytes("e.mac", Bytes(512, 0)).c_str()).IsEmpty());
}

TEST(MacPaintFiles, FilesOfNetpbmReadAsNetpbmReadsThem) {
  if (!test_tools::HaveTool("pbmtomacp")) GTEST_SKIP() << "netpbm is not installed";
  std::string pbm = "P1\n576 720\n";
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 576; ++x) pbm += ((x / 9 + y / 5) % 4 == 0 || x == y) ? "1 " : "0 ";
  const std::string pbmPath = WriteBytes("a.pbm", Bytes(pbm.begin(), pbm.end()));
  const std::string mac = ScratchPath("a.mac");
  ASSERT_TRUE(test_tools::Run("pbmtomacp " + pbmPath + " > " + mac));
  Image image = LoadMAC(mac.c_str());
  ASSERT_NE(image.Raster, nullptr);
  const std::string back = ScratchPath("back.pbm");
  ASSERT_TRUE(test_tools::Run("macptopbm " + mac + " > " + back));
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::ReadPnm(back, theirs));
  std::vector<uint32_t> bits;
  // A 1 in a PBM file is black, but ReadPnm gives samples, so black is 0 here and white becomes 1,
  // as in the raster.
  for (size_t i = 0; i < theirs.rgb.size(); i += 3) bits.push_back(theirs.rgb[i] ? 1 : 0);
  EXPECT_EQ(Values(image), bits);
}

// ---- RAW -----------------------------------------------------------------------

TEST(RawFiles, RowsAsStored) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(3, 2, 4);
  for (uint32_t i = 0; i < 6; ++i) raster->SetValue2D(i % 3, i / 3, i + 9);
  image.SetRaster(raster);
  const std::string path = ScratchPath("a.raw");
  ASSERT_EQ(SaveRAW(path.c_str(), image), 0);
  // The 4-bit values 9 to 14 go two to a byte, and each row ends on a whole byte with a zero
  // nibble; nothing precedes the rows.
  EXPECT_EQ(test_tools::ReadFileBytes(path), (Bytes{0x9A, 0xB0, 0xCD, 0xE0}));

  // Rows longer than 64 KiB are written whole.
  Image wide;
  Raster2DAbstract* rgb = CreateRaster2DRGB(30000, 2, 8);
  // This is the last byte of a row of 3 * 30000 = 90000 bytes; it must come out as the last byte
  // of the file.
  rgb->GetRowData(1)[89999] = 0x5A;
  wide.SetRaster(rgb);
  ASSERT_EQ(SavePicture(path.c_str(), wide), 0);
  const Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 180000u);
  EXPECT_EQ(file.back(), 0x5A);

  EXPECT_EQ(SaveRAW(path.c_str(), Image()), -10);
  EXPECT_EQ(SaveRAW((ScratchPath("missing") + "/x.raw").c_str(), image), -1);
  EXPECT_EQ(SaveRAW("/dev/full", wide), -1);
}

// Bytes changed at random (a fixed seed) in the run-coded formats: counts
// and packets that lie never take the decoders outside their rows or into
// a loop without end.
TEST(SmallRasterFiles, MutatedFilesNeverCrashOrHang) {
  const struct {
    Bytes file;
    Image (*load)(const char*);
  } seeds[] = {
      {CutFile(8, {{0x80 | 8, 9}, {3, 1, 2, 3, 0x85, 7}, {8, 1, 2, 3, 4, 5, 6, 7, 8}}), LoadCUT},
      {CutFile(16, {{2, 0x12, 0x34}, {0x82, 0xA5}}), LoadCUT},
      {MacFile(512, 0, 30), LoadMAC},
  };
  uint32_t state = 4112;
  // The high bits are used below, since the low bits of such a generator repeat after short
  // periods. next() >> 30 gives 0 to 3, hence 1 to 4 changes a round.
  auto next = [&]() { return state = state * 1664525u + 1013904223u; };
  for (const auto& seed : seeds) {
    for (int round = 0; round < 200; ++round) {
      Bytes file = seed.file;
      // MacPaint changes stay behind the 512-byte header, so each one lands in the packets.
      const size_t from = seed.load == LoadMAC ? 512 : 0;
      for (int i = 0, n = 1 + static_cast<int>(next() >> 30); i < n; ++i)
        file[from + (next() >> 8) % (file.size() - from)] = static_cast<uint8_t>(next() >> 24);
      Image image = seed.load(WriteBytes("m.bin", file).c_str());
    }
  }
}

TEST(SmallRasterFiles, RegisteredUnderTheirExtensions) {
  const std::string art = ScratchPath("reg.art");
  ASSERT_EQ(SavePicture(art.c_str(), BitPicture(5, 2)), 0);
  EXPECT_EQ(Values(LoadPicture(art.c_str())), Values(BitPicture(5, 2)));
  const std::string mac = WriteBytes("reg.mac", MacFile(512, 0, 720));
  EXPECT_EQ(LoadPicture(mac.c_str()).Raster->GetSize1D(), 576u);
  // Saving under these extensions is refused, although each of the formats has a loader.
  for (const char* name : {"x.cut", "x.hrz", "x.mac"}) EXPECT_EQ(SavePicture(ScratchPath(name).c_str(), BitPicture(2, 2)), -1);
}

}  // namespace
