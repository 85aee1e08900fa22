// LoadPCX and SavePCX: golden bytes, crafted and truncated files, and round
// trips against ImageMagick and Pillow.
#include "formats/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::Join;
using test_tools::MakePalette;
using test_tools::MakeRaster;
using test_tools::PutLE16;
using test_tools::RgbPicture;
using test_tools::ScratchDir;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// A 128-byte header; `palette` gives the first bytes of the 16-entry
// palette.
Bytes Header(int bits, int layers, unsigned width, unsigned rows, unsigned bytesPerLine, int encoding = 1,
             const Bytes& palette = {}) {
  Bytes b = {10, 5, static_cast<uint8_t>(encoding), static_cast<uint8_t>(bits)};
  for (unsigned v : {0u, 0u, width - 1, rows - 1, 72u, 72u}) PutLE16(b, v);
  for (size_t i = 0; i < 48; ++i) b.push_back(i < palette.size() ? palette[i] : 0);
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(layers));
  PutLE16(b, bytesPerLine);
  PutLE16(b, 1);
  b.resize(128, 0);
  return b;
}

Image LoadBytes(const Bytes& bytes, const std::string& name = "in.pcx") {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, bytes);
  return LoadPCX(path.c_str());
}

// The file stays in the scratch directory under `name`, so a test can load it again afterwards.
// Saving under the same name replaces it.
Bytes Saved(const Image& image, const std::string& name = "out.pcx") {
  const std::string path = ScratchPath(name);
  EXPECT_EQ(SavePCX(path.c_str(), image), 0);
  return test_tools::ReadFileBytes(path);
}

Image RoundTrip(const Image& image) {
  const std::string path = ScratchPath("trip.pcx");
  EXPECT_EQ(SavePCX(path.c_str(), image), 0);
  return LoadPCX(path.c_str());
}

// An ASSERT that fails here leaves this helper but not the test that called it. Depths are not
// compared, so a 1-bit raster can match a 2-bit one that holds the same values.
void ExpectSameValues(const Image& a, const Image& b) {
  ASSERT_NE(a.Raster, nullptr);
  ASSERT_NE(b.Raster, nullptr);
  ASSERT_EQ(a.Raster->GetSize1D(), b.Raster->GetSize1D());
  ASSERT_EQ(a.Raster->GetSize2D(), b.Raster->GetSize2D());
  // The first three differing pixels are reported one by one. The rest are just counted, so a
  // wholly wrong image does not flood the log.
  int wrong = 0;
  for (uint32_t y = 0; y < a.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < a.Raster->GetSize1D(); ++x)
      if (a.Raster->GetValue2D(x, y) != b.Raster->GetValue2D(x, y) && ++wrong < 4)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0);
}

Bytes GrayRamp(unsigned entries) {
  Bytes rgb;
  // The steps are spread evenly from 0 to 255: 4 entries give 0, 85, 170, 255, and 16 entries go
  // up by 17. At least two entries are needed, or the divisor is 0.
  for (unsigned i = 0; i < entries; ++i)
    for (int c = 0; c < 3; ++c) rgb.push_back(static_cast<uint8_t>(i * 255 / (entries - 1)));
  return rgb;
}

// Seeded random damage to a few bytes of `file`, the header more often than
// the rest; the sanitizers watch every load.
template <class Load>
void LoadMutations(const Bytes& file, unsigned seed, Load load) {
  // mt19937 gives the same sequence for the same seed, so a round that fails can be repeated.
  // `file` must not be empty, as its size is used as a divisor.
  std::mt19937 rng(seed);
  for (int round = 0; round < 150; ++round) {
    Bytes damaged = file;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      const size_t at = rng() % 2 ? rng() % std::min<size_t>(damaged.size(), 128) : rng() % damaged.size();
      damaged[at] = static_cast<uint8_t>(rng());
    }
    // About one round in four also cuts the file, to anything from 0 bytes to one less than its
    // size.
    if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
    load(damaged);
  }
}

// ---- the writer's bytes --------------------------------------------------------

TEST(PcxWriter, GrayImageGoldenBytes) {
  Image image;
  const uint32_t values[2][3] = {{0, 0, 0}, {0xC5, 7, 7}};
  image.SetRaster(MakeRaster(3, 2, 8, [&](uint32_t x, uint32_t y) { return values[y][x]; }));
  Bytes expected = Header(8, 1, 3, 2, 3);
  expected[12] = expected[13] = expected[14] = expected[15] = 0;  // resolution 0
  // A byte with both top bits set is a run count, 0xC0 plus the length. The single value 0xC5
  // would be taken for one, so it has to be written as a run of one, 0xC1 0xC5. The closing 12
  // marks the palette.
  expected = Join(expected, {0xC3, 0x00, 0xC1, 0xC5, 0xC2, 0x07, 12});
  // The image has no palette, so the writer adds the gray ramp of 256 entries.
  expected = Join(expected, GrayRamp(256));
  EXPECT_EQ(Saved(image), expected);
}

TEST(PcxWriter, RunsStopAt63AndAtTheLineEnd) {
  Image image;
  // The count has six bits, so 63 is the longest run. 200 = 3 * 63 + 11 gives three pairs starting
  // with 0xFF and one with 0xCB, which is 8 bytes a line and 16 for both.
  image.SetRaster(MakeRaster(200, 2, 8, [](uint32_t, uint32_t y) { return y == 0 ? 0x11u : 0x22u; }));
  const Bytes file = Saved(image);
  const Bytes rows(file.begin() + 128, file.begin() + 144);
  EXPECT_EQ(rows, (Bytes{0xFF, 0x11, 0xFF, 0x11, 0xFF, 0x11, 0xCB, 0x11, 0xFF, 0x22, 0xFF, 0x22, 0xFF, 0x22, 0xCB,
                         0x22}));
}

TEST(PcxWriter, OneBitWithPaletteIsTwoLayersAndReadsAsTwoBits) {
  Image image;
  image.SetRaster(MakeRaster(10, 2, 1, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0 ? 1u : 0u; }));
  image.SetPalette(MakePalette({10, 20, 30, 200, 210, 220}));
  const Bytes file = Saved(image);
  EXPECT_EQ(file[3], 1);   // bits
  EXPECT_EQ(file[65], 2);  // layers
  // Ten pixels of one bit take two bytes in each layer.
  EXPECT_EQ(file[66], 2);  // bytes per line
  EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 22), (Bytes{10, 20, 30, 200, 210, 220}));
  EXPECT_EQ(file[68], 1);  // palette information
  // Row 0: pixels 0, 3, 6, 9 set: 1001 0010 01.. ; then an all-zero layer.
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 132), (Bytes{0x92, 0x40, 0xC2, 0x00}));

  // Saved wrote this file under its default name. The second layer makes the reader deliver 2 bits
  // although the source had 1.
  Image back = LoadPCX(ScratchPath("out.pcx").c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 2);
  ASSERT_NE(back.Palette, nullptr);
  // A palette value holds red in the low byte, then green, then blue.
  EXPECT_EQ(back.Palette->GetValue1D(0), 10u | 20u << 8 | 30u << 16);
  EXPECT_EQ(back.Palette->GetValue1D(1), 200u | 210u << 8 | 220u << 16);
  ExpectSameValues(image, back);
}

TEST(PcxWriter, OneBitWithoutPaletteIsOneLayer) {
  Image image;
  // A width of 9 puts the last pixel alone in a second byte, so the spare bits at the line end are
  // covered too.
  image.SetRaster(MakeRaster(9, 3, 1, [](uint32_t x, uint32_t y) { return (x * y) & 1; }));
  const Bytes file = Saved(image);
  EXPECT_EQ(file[65], 1);
  Image back = RoundTrip(image);
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 1);
  EXPECT_EQ(back.Palette, nullptr);
  ExpectSameValues(image, back);
}

TEST(PcxWriter, TwoAndFourBitsAreBitLayersWithAHeaderPalette) {
  for (int depth : {2, 4}) {
    SCOPED_TRACE(depth);
    // The highest pixel value, 3 or 15, also serves as the mask that keeps the patterns within the
    // depth.
    const uint32_t top = (1u << depth) - 1;
    Image gray;
    gray.SetRaster(MakeRaster(13, 4, depth, [&](uint32_t x, uint32_t y) { return (x + 3 * y) & top; }));
    Bytes file = Saved(gray);
    EXPECT_EQ(file[3], 1);
    EXPECT_EQ(file[65], depth);
    EXPECT_EQ(file[68], 2);  // gray ramp made up for the missing palette
    // The ramp takes 12 bytes for 2 bits and all 48 palette bytes for 4 bits.
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 16 + 3 * (1 << depth)), GrayRamp(1u << depth));
    Image back = RoundTrip(gray);
    ExpectSameValues(gray, back);
    EXPECT_EQ(back.Raster->GetPlanes(), depth);
    EXPECT_EQ(back.Palette, nullptr);  // the ramp is dropped

    Image coloured;
    coloured.SetRaster(MakeRaster(13, 4, depth, [&](uint32_t x, uint32_t y) { return (x * y) & top; }));
    Bytes rgb;
    // The three channels follow different formulas, so swapped channels show up. Entry 15 is 255,
    // 240, 225, which still fits in bytes.
    for (uint32_t i = 0; i <= top; ++i) rgb.insert(rgb.end(), {uint8_t(17 * i), uint8_t(255 - i), uint8_t(i * i)});
    coloured.SetPalette(MakePalette(rgb));
    file = Saved(coloured);
    EXPECT_EQ(file[68], 1);
    back = RoundTrip(coloured);
    ExpectSameValues(coloured, back);
    // The check above compares indices. This one resolves them through the palette, so it also
    // catches colours that were changed or moved.
    test_tools::ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(coloured));
  }
}

TEST(PcxWriter, ColourIsByteLayersRedFirst) {
  Image image;
  image.SetRaster(MakeRaster(5, 3, 24, [](uint32_t x, uint32_t y) { return (x * 40) | (y * 50) << 8 | 0xC8u << 16; }));
  const Bytes file = Saved(image);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(file[65], 3);
  EXPECT_EQ(file[66], 5);
  // Row 0: red 0, 40, 80, 120, 160; green all 0; blue all 0xC8.
  EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 140),
            (Bytes{0x00, 0x28, 0x50, 0x78, 0xA0, 0xC5, 0x00, 0xC5, 0xC8, 0x00, 0x28, 0x50}));
  // A row takes 9 bytes: five single red values below 0xC0, then one two-byte run each for green
  // and blue. Three rows make 27.
  EXPECT_EQ(file.size(), 128u + 3 * 9u);  // no palette after the rows
  Image back = RoundTrip(image);
  ExpectSameValues(image, back);
  EXPECT_EQ(back.GetKind(), ImageKindTrueColor);

  Image rgba;
  // The four bytes of a pixel differ from one another, and no sum carries into the next byte, so
  // layers that trade places are noticed.
  rgba.SetRaster(MakeRaster(7, 2, 32, [](uint32_t x, uint32_t y) { return 0x01020304u * (x + 1) + y; }));
  EXPECT_EQ(Saved(rgba, "rgba.pcx")[65], 4);
  ExpectSameValues(rgba, RoundTrip(rgba));
}

TEST(PcxWriter, EightBitsKeepTheirPaletteAfterTheRows) {
  Image image;
  image.SetRaster(MakeRaster(6, 2, 8, [](uint32_t x, uint32_t y) { return x + 6 * y; }));
  Bytes rgb;
  for (unsigned i = 0; i < 12; ++i) rgb.insert(rgb.end(), {uint8_t(i * 20), uint8_t(100 + i), uint8_t(7)});
  image.SetPalette(MakePalette(rgb));
  const Bytes file = Saved(image);
  ASSERT_GE(file.size(), 769u);
  // The palette block is one marker byte and 256 entries of 3 bytes, 769 in all. It is found by
  // counting back from the end, as the length of the encoded rows varies.
  const Bytes tail(file.end() - 769, file.end());
  EXPECT_EQ(tail[0], 12);
  // Twelve colours fill bytes 1 to 36 of the tail, so byte 37 is the red of the first unused
  // entry.
  EXPECT_EQ(Bytes(tail.begin() + 1, tail.begin() + 37), rgb);
  EXPECT_EQ(tail[37], 0);  // entries past the palette are black
  Image back = RoundTrip(image);
  ExpectSameValues(image, back);
  test_tools::ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(image));
}

TEST(PcxWriter, RefusalsAndTheirCodes) {
  const std::string path = ScratchPath("refused.pcx");
  Image none;
  EXPECT_EQ(SavePCX(path.c_str(), none), -10);
  for (int depth : {16, -32, -64, 64}) {
    Image image;
    image.SetRaster(CreateRaster2D(4, 4, depth));
    EXPECT_EQ(SavePCX(path.c_str(), image), -2) << depth;
  }
  // Sides the 16-bit header fields cannot hold.
  Image wide;
  wide.SetRaster(CreateRaster2D(65536, 1, 1));
  EXPECT_EQ(SavePCX(path.c_str(), wide), -2);
  Image empty;
  empty.SetRaster(CreateRaster2D(0, 0, 8));
  // The header stores the inclusive maximum, side minus 1, and a side of 0 has none.
  EXPECT_EQ(SavePCX(path.c_str(), empty), -2);
  // The refusals above must come before the file is created. This holds as long as no other test
  // writes under this name.
  EXPECT_FALSE(std::filesystem::exists(path));

  Image fine;
  fine.SetRaster(CreateRaster2D(4, 4, 8));
  EXPECT_EQ(SavePCX((ScratchDir() + "/no/such/dir/x.pcx").c_str(), fine), -1);
  EXPECT_EQ(SavePCX(nullptr, fine), -1);
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(SavePCX("/dev/full", fine), -1);
  }
}

TEST(PcxWriter, FailedAllocationsNeverGiveAHalfFile) {
  Image image;
  image.SetRaster(MakeRaster(30, 5, 4, [](uint32_t x, uint32_t y) { return (x ^ y) & 15; }));
  const std::string path = ScratchPath("alloc.pcx");
  // The reference is saved before the hook is active, under a name of its own so that the later
  // saves do not overwrite it.
  const Bytes whole = Saved(image, "whole.pcx");
  for (long n = 1; n < 12; ++n) {
    int result;
    {
      // The inner block ends the hook before the file is read back, so the test's own allocations
      // are not affected. After a result of 0 the bytes must equal the reference; after -1 nothing
      // is asked of what lies on disk.
      alloc_hook::Scope failing(n);
      result = SavePCX(path.c_str(), image);
    }
    if (result == 0) EXPECT_EQ(test_tools::ReadFileBytes(path), whole) << n;
    else EXPECT_EQ(result, -1) << n;
  }
}

// ---- the reader on crafted files -----------------------------------------------

TEST(PcxReader, FourBitLayerFileReadsAsFourBitsWithItsHeaderPalette) {
  // 8 x 1, pixel x = x + 8 * (x & 1) over the four layers.
  Bytes palette;
  for (unsigned i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(255 - i), uint8_t(3)});
  uint8_t layers[4] = {};
  for (unsigned x = 0; x < 8; ++x) {
    // Odd pixels get 8 added, giving 0, 9, 2, 11, 4, 13, 6, 15. Layer k collects bit k of these,
    // with the leftmost pixel in the top bit, which makes the layers 0x55, 0x33, 0x0F and 0x55.
    const unsigned v = x + 8 * (x & 1);
    for (int k = 0; k < 4; ++k)
      if ((v >> k) & 1) layers[k] |= static_cast<uint8_t>(0x80 >> x);
  }
  Bytes data;
  // A run of one is valid for any value, so the layer bytes need no check for set top bits.
  for (uint8_t layer : layers) data.push_back(0xC1), data.push_back(layer);
  Image image = LoadBytes(Join(Header(1, 4, 8, 1, 1, 1, palette), data));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 4);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(image.Raster->GetValue2D(x, 0), x + 8 * (x & 1)) << x;
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 16u);
  EXPECT_EQ(image.Palette->GetValue1D(5), 80u | 250u << 8 | 3u << 16);

  // The same file with the gray ramp of 16 steps has no palette.
  image = LoadBytes(Join(Header(1, 4, 8, 1, 1, 1, GrayRamp(16)), data), "ramp.pcx");
  ASSERT_NE(image.Raster, nullptr);
  // Header writes 1 as palette information, the same as for the coloured palette above. The ramp
  // is therefore recognised by its colours and not by that field.
  EXPECT_EQ(image.Palette, nullptr);
}

TEST(PcxReader, RunsAndLines) {
  struct Case {
    const char* what;
    Bytes file;
    bool loads;
  };
  // Four pixels by two rows, so the encoded cases must decode to 4 bytes for each row. The run of
  // 6 is refused although 6 + 2 gives the right total of 8, because it crosses from one row into
  // the next. A count of 0 still uses up the value byte after it.
  const Bytes eightBit = Header(8, 1, 4, 2, 4);
  const Case cases[] = {
      {"runs within each row", Join(eightBit, {0xC4, 9, 1, 2, 0xC2, 3}), true},
      {"a run crossing the row end", Join(eightBit, {0xC6, 9, 0xC2, 3}), false},
      {"a row that ends early", Join(eightBit, {0xC4, 9, 1, 2}), false},
      {"a count byte without its value", Join(eightBit, {0xC4, 9, 0xC4}), false},
      {"count 0 stands for nothing", Join(eightBit, {0xC0, 5, 0xC4, 9, 0xC0, 0xC0, 0xC4, 1}), true},
      {"encoding 2", Join(Header(8, 1, 4, 2, 4, 2), {0xC4, 9, 0xC4, 1}), false},
      {"manufacturer 11", [] {
         Bytes b = Join(Header(8, 1, 4, 2, 4), {0xC4, 9, 0xC4, 1});
         // The rest of this file is valid, so the refusal can come from the first byte alone.
         b[0] = 11;
         return b;
       }(), false},
      {"a short header", Bytes(127, 10), false},
      {"x max below x min", [] {
         Bytes b = Join(Header(8, 1, 4, 2, 4), {0xC4, 9, 0xC4, 1});
         // This sets x min to 9 while x max stays 3.
         b[4] = 9;
         return b;
       }(), false},
      {"three bit layers (no raster of 3 bits)", Join(Header(1, 3, 8, 1, 1), {1, 2, 3}), false},
      {"a header that promises far more rows than the file holds", Join(Header(8, 1, 60000, 60000, 60000), {1, 2}),
       false},
  };
  for (const Case& c : cases) {
    Image image = LoadBytes(c.file);
    EXPECT_EQ(image.Raster != nullptr, c.loads) << c.what;
    EXPECT_TRUE(image.Raster == nullptr || !image.IsEmpty()) << c.what;
  }
}

TEST(PcxReader, RunsCarryFromOneLayerIntoTheNext) {
  // 3 x 1 colour: one run of 5 covers red and two bytes of green.
  Image image = LoadBytes(Join(Header(8, 3, 3, 1, 3), {0xC5, 0x10, 0x20, 0x30, 0x40, 0x50}));
  ASSERT_NE(image.Raster, nullptr);
  // The run gives 0x10 to all three reds and to the greens of pixels 0 and 1. Then 0x20 is the
  // last green, and 0x30, 0x40 and 0x50 are the blues. Unlike the row end, the layer end may be
  // crossed by a run.
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 0x301010u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 0x401010u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 0), 0x502010u);
}

TEST(PcxReader, StoredLinesShorterThanTheRowLeaveTheRest0) {
  // 40 x 1 colour with 20 stored bytes a layer: pixels from 20 on are 0 in
  // every layer, not what the layer before left in the line.
  Bytes data;
  // The highest value is 0x90 + 19 = 0xA3, below 0xC0, so all bytes can be stored singly without
  // being taken for counts.
  for (uint8_t layer = 1; layer <= 3; ++layer)
    for (uint8_t x = 0; x < 20; ++x) data.push_back(static_cast<uint8_t>(layer * 0x30 + x));
  Image image = LoadBytes(Join(Header(8, 3, 40, 1, 20), data));
  ASSERT_NE(image.Raster, nullptr);
  for (uint32_t x = 0; x < 40; ++x) {
    const uint32_t expected = x < 20 ? (0x30 + x) | (0x60 + x) << 8 | (0x90 + x) << 16 : 0;
    EXPECT_EQ(image.Raster->GetValue2D(x, 0), expected) << x;
  }
}

TEST(PcxReader, StoredLinesLongerThanTheRowAreCut) {
  // Bytes per line 4 for a width of 3: the fourth byte of every line goes.
  Image image = LoadBytes(Join(Header(8, 1, 3, 2, 4), {1, 2, 3, 9, 4, 5, 6, 7}));
  ASSERT_NE(image.Raster, nullptr);
  // The 9 that follows the 3 is the surplus byte of the first line. If it were not skipped, the
  // second row would start with 9 instead of 4.
  EXPECT_EQ(image.Raster->GetValue2D(2, 0), 3u);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 4u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 1), 6u);
}

TEST(PcxReader, RawRows) {
  // With encoding 0 the 0xC2 is a plain pixel value and not a run count. The two 0xEE bytes are
  // the surplus of the four-byte lines and must not reach the raster.
  Image image = LoadBytes(Join(Header(8, 1, 3, 2, 4, 0), {1, 0xC2, 3, 0xEE, 4, 5, 6, 0xEE}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 0xC2u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 1), 6u);
  // Cut short: kept as far as it was read, the rest 0.
  image = LoadBytes(Join(Header(8, 3, 3, 2, 3, 0), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "short.pcx");
  ASSERT_NE(image.Raster, nullptr);
  // The full image would be 18 bytes, and 11 are there. Row 0 is complete with 1 to 3 as red, 4 to
  // 6 as green and 7 to 9 as blue. Row 1 has just two reds, 10 and 11. Encoded rows that end early
  // are refused instead.
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 0x070401u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 0), 0x090603u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 1), 0x00000Bu);
  EXPECT_EQ(image.Raster->GetValue2D(2, 1), 0u);
  // A stored line shorter than the row: no raster.
  EXPECT_EQ(LoadBytes(Join(Header(8, 1, 3, 2, 2, 0), {1, 2, 3, 4}), "narrow.pcx").Raster, nullptr);
}

TEST(PcxReader, EndPalette) {
  const Bytes rows = Join(Header(8, 1, 2, 1, 2), {0x05, 0x06});
  Bytes colours = GrayRamp(256);
  // This changes the red of entry 5. One byte off the ramp is enough for the palette to be kept,
  // while the pure ramp below is dropped.
  colours[3 * 5] = 99;
  Image image = LoadBytes(Join(Join(rows, {12}), colours));
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.GetPixelRGB(0, 0), 99u | 5u << 8 | 5u << 16);
  EXPECT_EQ(LoadBytes(Join(Join(rows, {12}), GrayRamp(256)), "gray.pcx").Palette, nullptr);
  // Without the marker 12 the bytes after the rows are not taken as a palette, but the raster
  // still loads.
  Image unmarked = LoadBytes(Join(Join(rows, {13}), colours), "unmarked.pcx");
  ASSERT_NE(unmarked.Raster, nullptr);
  EXPECT_EQ(unmarked.Palette, nullptr);
  // A palette cut short keeps the entries it holds.
  Image cut = LoadBytes(Join(Join(rows, {12}), Bytes(colours.begin(), colours.begin() + 20)), "cut.pcx");
  ASSERT_NE(cut.Palette, nullptr);
  // Twenty bytes hold entries 0 to 5 in full and two bytes of entry 6. Entry 7 has nothing stored
  // and reads as 0.
  EXPECT_EQ(cut.Palette->GetValue1D(5), 99u | 5u << 8 | 5u << 16);
  EXPECT_EQ(cut.Palette->GetValue1D(7), 0u);
}

TEST(PcxReader, EveryTruncationIsACleanResult) {
  Image image;
  image.SetRaster(MakeRaster(23, 9, 24, [](uint32_t x, uint32_t y) { return x * 0x0B0705u + y * 0x112233u; }));
  const Bytes colour = Saved(image, "colour.pcx");
  Image paletted;
  paletted.SetRaster(MakeRaster(23, 9, 8, [](uint32_t x, uint32_t y) { return (x * y) & 0xFF; }));
  paletted.SetPalette(MakePalette({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  const Bytes eight = Saved(paletted, "eight.pcx");
  for (const Bytes* file : {&colour, &eight}) {
    // The 8-bit file has the 769-byte palette block behind its rows, and the colour file ends with
    // them. A cut inside the palette still gives a raster, while any cut before the end of the
    // rows gives none.
    const size_t rowsEnd = file == &eight ? file->size() - 769 : file->size();
    for (size_t length = 0; length < file->size(); length += 3) {
      Image cut = LoadBytes(Bytes(file->begin(), file->begin() + static_cast<long>(length)), "cut.pcx");
      EXPECT_EQ(cut.Raster != nullptr, length >= rowsEnd) << length;
    }
  }
}

TEST(PcxReader, DamagedFilesEndCleanly) {
  Image colour, bits;
  colour.SetRaster(MakeRaster(19, 7, 24, [](uint32_t x, uint32_t y) { return x * 0x0B0705u ^ y * 0x332211u; }));
  bits.SetRaster(MakeRaster(19, 7, 4, [](uint32_t x, uint32_t y) { return (x * y) & 15; }));
  // The two images get the seeds 1 and 2, one for byte layers and one for bit layers.
  unsigned seed = 1;
  for (const Image* image : {&colour, &bits})
    LoadMutations(Saved(*image), seed++, [](const Bytes& damaged) {
      Image loaded = LoadBytes(damaged, "damaged.pcx");
      // Damage may leave a file readable or not, and both are accepted. A raster that is returned
      // must at least have rows.
      if (loaded.Raster != nullptr) {
        EXPECT_GT(loaded.Raster->GetSize2D(), 0u);
      }
    });
}

TEST(PcxReader, FailedAllocationsGiveNoRaster) {
  Image image;
  image.SetRaster(MakeRaster(17, 6, 24, [](uint32_t x, uint32_t y) { return x * 0x010203u + y; }));
  const std::string path = ScratchPath("alloc.pcx");
  ASSERT_EQ(SavePCX(path.c_str(), image), 0);
  for (long n = 1; n < 20; ++n) {
    // Declared outside the block so that it outlives the hook, and the comparison then runs with
    // normal allocations.
    Image back;
    {
      alloc_hook::Scope failing(n);
      back = LoadPCX(path.c_str());
    }
    // No raster is an accepted result, but one that is returned must be complete and equal to the
    // source.
    if (back.Raster != nullptr) ExpectSameValues(image, back);
  }
}

TEST(PcxReader, RegisteredUnderPcx) {
  Image image;
  image.SetRaster(MakeRaster(4, 4, 8, [](uint32_t x, uint32_t y) { return x * y; }));
  // The upper-case extension checks that the registry finds the format whatever the case of the
  // letters, for saving and for loading.
  const std::string path = ScratchPath("reg.PCX");
  EXPECT_EQ(SavePicture(path.c_str(), image), 0);
  Image back = LoadPicture(path.c_str());
  ExpectSameValues(image, back);
}

// ---- against ImageMagick and Pillow --------------------------------------------

TEST(PcxTools, FilesOfImageMagickAndPillowReadAsTheyDecodeThem) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string source = ScratchPath("source.ppm");
  test_tools::WritePpm(source, 41, 17, test_tools::PatternRgb(41, 17));
  const std::pair<const char*, const char*> magick[] = {
      {"im24.pcx", ""}, {"impal.pcx", "-type palette"}, {"im16.pcx", "-colors 16"},
      {"imgray.pcx", "-type grayscale"}, {"imbw.pcx", "-monochrome"}};
  for (const auto& [name, options] : magick) {
    const std::string path = ScratchPath(name);
    ASSERT_TRUE(test_tools::Run(std::string(test_tools::kConvert) + " '" + source + "' " + options + " pcx:'" +
                                path + "'"));
    RgbPicture theirs;
    // The reference is the tool's own decoding of the PCX file and not the PPM source, because
    // options such as -monochrome change the pixels while the file is written.
    ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << name;
    test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadPCX(path.c_str())), theirs, name);
  }
  if (!test_tools::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  for (const char* mode : {"RGB", "L", "1", "P"}) {
    const std::string path = ScratchPath(std::string("pil") + mode + ".pcx");
    // Mode P goes through quantize, which gives at most 57 colours and so a palette that is not
    // full. The other modes are plain conversions.
    const std::string convert = std::string(mode) == "P" ? "quantize(57)" : std::string("convert('") + mode + "')";
    ASSERT_TRUE(test_tools::Run(std::string(test_tools::kPython) + " -c \"from PIL import Image; Image.open('" +
                                source + "')." + convert + ".save('" + path + "')\""));
    RgbPicture theirs;
    ASSERT_TRUE(test_tools::PillowPixels(path, theirs)) << mode;
    test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadPCX(path.c_str())), theirs, mode);
  }
}

TEST(PcxTools, FilesWrittenHereDecodeTheSameInImageMagickAndPillow) {
  // One of the two tools is enough to run the test, and the checks for the other are then left
  // out.
  const bool magick = test_tools::HaveTool(test_tools::kConvert), pillow = test_tools::HavePillow();
  if (!magick && !pillow) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
  const uint32_t w = 37, h = 11;
  struct Case {
    const char* name;
    int depth;
    Bytes palette;
  };
  Bytes sixteen, twoColours = {250, 10, 10, 10, 10, 250};
  for (unsigned i = 0; i < 16; ++i) sixteen.insert(sixteen.end(), {uint8_t(i * 17), uint8_t(i * 5), uint8_t(255 - i)});
  const Case cases[] = {{"b1.pcx", 1, {}},      {"b1pal.pcx", 1, twoColours}, {"g2.pcx", 2, {}},
                        {"p4.pcx", 4, sixteen}, {"g4.pcx", 4, {}},            {"g8.pcx", 8, {}},
                        {"p8.pcx", 8, sixteen}, {"c24.pcx", 24, {}}};
  for (const Case& c : cases) {
    Image image;
    const uint32_t top = c.depth >= 24 ? 0xFFFFFFu : (1u << c.depth) - 1;
    image.SetRaster(MakeRaster(w, h, c.depth, [&](uint32_t x, uint32_t y) {
      // With a palette the values are also masked with 15, so that 8-bit pixels stay within its
      // sixteen entries. For 24 bits the three bytes come from different formulas, which exposes
      // swapped layers.
      return c.depth == 24 ? (x * 7) | (y * 23) << 8 | ((x ^ y) * 11) << 16 : ((x + y * 3) ^ (x >> 2)) & top &
                                                                                     (c.palette.empty() ? top : 15);
    }));
    if (!c.palette.empty()) image.SetPalette(MakePalette(c.palette));
    const std::string path = ScratchPath(c.name);
    ASSERT_EQ(SavePCX(path.c_str(), image), 0);
    // The expected pixels come from the image in memory and not from a reload, so an error that
    // reader and writer share cannot hide.
    const RgbPicture ours = test_tools::ImagePixels(image);
    RgbPicture theirs;
    // ImageMagick shows a 0 of a one-layer 1-bit file as white, whatever the
    // palette; Pillow and this library as black.
    if (magick && !(c.depth == 1 && c.palette.empty())) {
      ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << c.name;
      test_tools::ExpectSamePixels(ours, theirs, std::string("ImageMagick ") + c.name);
    }
    // Pillow reads bit layers only as one 1-bit layer or four (EGA).
    if (pillow && !(c.depth == 2 || (c.depth == 1 && !c.palette.empty()))) {
      ASSERT_TRUE(test_tools::PillowPixels(path, theirs)) << c.name;
      test_tools::ExpectSamePixels(ours, theirs, std::string("Pillow ") + c.name);
    }
  }
}

}  // namespace

// Lines stored shorter than their rows are read as far as they go, but the
// raster may not be far larger than the runs could ever decode to: 32000 x
// 60000 pixels at 4 bits (960 MB) from lines of one byte a layer is refused,
// as is any width in lines of no bytes.
TEST(PcxReader, RasterFollowsWhatTheRunsCanDecode) {
  // A row of this raster is 16000 bytes, but its four stored lines hold one byte each.
  EXPECT_EQ(LoadBytes(Join(Header(1, 4, 32000, 60000, 1), Bytes(60000 * 4, 1))).Raster, nullptr);
  EXPECT_EQ(LoadBytes(Join(Header(1, 1, 65000, 60000, 0), Bytes(60000, 1))).Raster, nullptr);
  // Here a row is 16 bytes for 4 stored ones, so the raster of 960000 bytes is allowed although
  // the lines are shorter than the rows.
  Image narrow = LoadBytes(Join(Header(1, 4, 32, 60000, 1), Bytes(60000 * 4, 0x80)));
  ASSERT_NE(narrow.Raster, nullptr);
  // 0x80 is below 0xC0 and so a single value. It sets the first pixel in all four layers, which
  // gives 15. Pixel 8 is the first one past the stored byte and stays 0.
  EXPECT_EQ(narrow.Raster->GetValue2D(0, 59999), 15u);
  EXPECT_EQ(narrow.Raster->GetValue2D(8, 59999), 0u);
}
