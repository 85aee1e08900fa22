// LoadTGA and SaveTGA: crafted files, pages, truncation, and round trips
// against ImageMagick and Pillow.
#include "formats/tga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "raster/raster1d_color.h"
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
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// Header fields in the order tests fill them, not in file order. The defaults describe a plain
// 24-bit picture of one pixel, so a test sets just the fields it is about. The writer tests fill
// the struct by position: {0, 3, 0, 0, 0, 4, 2, 8, 0x20, 0} is gray, 4 x 2, 8 bits, top row first.
// Moving or inserting a field changes what those lists mean.
struct Head {
  int mapType = 0, type = 2;
  unsigned mapFirst = 0, mapLength = 0, mapBits = 0;
  unsigned width = 1, height = 1;
  int depth = 24, descriptor = 0, idLength = 0;
};

// Lays the fields out as the 18 bytes a Targa file starts with: the ID length comes first although
// the struct holds it last, and 16-bit numbers go low byte first. Nothing is checked, so a test
// can build headers the reader has to refuse.
Bytes Header(const Head& h) {
  Bytes b = {static_cast<uint8_t>(h.idLength), static_cast<uint8_t>(h.mapType), static_cast<uint8_t>(h.type)};
  PutLE16(b, h.mapFirst);
  PutLE16(b, h.mapLength);
  b.push_back(static_cast<uint8_t>(h.mapBits));
  // The two zeros are the x and y origin, bytes 8 to 11; width and height follow at 12 to 15.
  for (unsigned v : {0u, 0u, h.width, h.height}) PutLE16(b, v);
  b.push_back(static_cast<uint8_t>(h.depth));
  // Bit 0x20 means top row first, bit 0x10 right to left, and the low four bits count the alpha
  // bits.
  b.push_back(static_cast<uint8_t>(h.descriptor));
  return b;
}

// LoadTGA takes a path, so the bytes go through a scratch file. A refused file shows as a null
// Raster in the result, which callers have to test before they look at pixels.
Image LoadBytes(const Bytes& bytes, const std::string& name = "in.tga") {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, bytes);
  return LoadTGA(path.c_str());
}

// Writes the picture and hands back the file's bytes. Several tests then open the same file again
// through ScratchPath with the same name, so the name given here and the one used there must
// agree.
Bytes Saved(const Image& image, const std::string& name = "out.tga") {
  const std::string path = ScratchPath(name);
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
  // returning Bytes can't do.
  EXPECT_EQ(SaveTGA(path.c_str(), image), 0);
  return test_tools::ReadFileBytes(path);
}

// Compares the stored raster values of the first page only. Palettes, depths and further pages are
// left out, so pages of different depth that look alike need ExpectSamePixels instead. A failed
// ASSERT leaves this helper but not the test that called it.
void ExpectSameValues(const Image& a, const Image& b) {
  ASSERT_NE(a.Raster, nullptr);
  ASSERT_NE(b.Raster, nullptr);
  ASSERT_EQ(a.Raster->GetSize1D(), b.Raster->GetSize1D());
  ASSERT_EQ(a.Raster->GetSize2D(), b.Raster->GetSize2D());
  // Counts each differing pixel, but only the first three are printed; the check after the loop
  // reports the total.
  int wrong = 0;
  for (uint32_t y = 0; y < a.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < a.Raster->GetSize1D(); ++x)
      if (a.Raster->GetValue2D(x, y) != b.Raster->GetValue2D(x, y) && ++wrong < 4)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << a.Raster->GetValue2D(x, y) << " "
                      << b.Raster->GetValue2D(x, y);
  EXPECT_EQ(wrong, 0);
}

// Seeded random damage to a few bytes of `file`, the header more often than
// the rest; the sanitizers watch every load.
template <class Load>
void LoadMutations(const Bytes& file, unsigned seed, Load load) {
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(seed);
  for (int round = 0; round < 150; ++round) {
    Bytes damaged = file;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < changes; ++i) {
      // Half of the picks are limited to the first 18 bytes, where sizes, depth and type sit. The
      // min keeps the index inside files shorter than a header; the file must not be empty, as the
      // remainder would then divide by zero.
      const size_t at = rng() % 2 ? rng() % std::min<size_t>(damaged.size(), 18) : rng() % damaged.size();
      damaged[at] = static_cast<uint8_t>(rng());
    }
    // About one round in four also cuts the file to a random shorter length, which can be zero.
    if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
    load(damaged);
  }
}

// A 2 x 2 colour picture, bottom row first in the file: B, G, R pixels.
const Bytes kBottomUpPixels = {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0x0C, 0x0B, 0x0A};

TEST(TgaReader, BottomUpAndTopDownTrueColour) {
  Head h;
  h.width = h.height = 2;
  // Descriptor 0 means bottom row first, left to right. The first stored pixel 03 02 01 is blue 3,
  // green 2, red 1 and reads back as 0x030201: raster values hold red in the low byte and blue in
  // the high one.
  Image image = LoadBytes(Join(Header(h), kBottomUpPixels));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.GetKind(), ImageKindTrueColor);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 0x030201u);  // the first stored row is the bottom one
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 0x0C0B0Au);
  h.descriptor = 0x20;
  image = LoadBytes(Join(Header(h), kBottomUpPixels), "top.tga");
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 0x030201u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 1), 0x0C0B0Au);
  // With both order bits set the first stored pixel lands at the top right, (1, 0), and the last
  // at the bottom left, (0, 1).
  h.descriptor = 0x30;  // right to left as well
  image = LoadBytes(Join(Header(h), kBottomUpPixels), "mirrored.tga");
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 0x030201u);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 0x0C0B0Au);
}

TEST(TgaReader, RunsCrossingRowEndsDecodeAsThePlainForm) {
  // 3 x 2: a run of 4 crosses the row end, then a literal packet of 2.
  Head h;
  h.width = 3, h.height = 2;
  const Bytes plain = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 7, 8, 9, 4, 5, 6};
  h.type = 10;
  // A packet byte with the high bit set is a run, and the low seven bits hold the count less one:
  // 0x83 repeats the next pixel 4 times, 0x01 is followed by 2 literal pixels. That makes the 6
  // pixels listed in `plain`.
  Image runs = LoadBytes(Join(Header(h), {0x83, 1, 2, 3, 0x01, 7, 8, 9, 4, 5, 6}), "runs.tga");
  h.type = 2;
  Image stored = LoadBytes(Join(Header(h), plain), "plain.tga");
  ExpectSameValues(stored, runs);
  // Gray runs of 8 bits; a packet running past the last pixel stops there.
  h = Head{};
  h.type = 11, h.depth = 8, h.width = 4, h.height = 1;
  // 0x85 asks for 6 pixels where the picture has 4. The load still succeeds and the last pixel
  // gets the value 9.
  Image gray = LoadBytes(Join(Header(h), {0x85, 9}), "gray.tga");
  ASSERT_NE(gray.Raster, nullptr);
  EXPECT_EQ(gray.Raster->GetValue2D(3, 0), 9u);
}

TEST(TgaReader, ColourMapFromItsFirstEntry) {
  // 16-bit entries from entry 16 on: 0x7C00 red, 0x03E0 green, 0x001F blue.
  Head h;
  h.mapType = 1, h.type = 1, h.mapFirst = 16, h.mapLength = 3, h.mapBits = 16, h.depth = 8, h.width = 3;
  // Indices count from the map's first entry number, so pixel value 16 picks the first stored
  // entry. 0x7C00 has red at 31 of 31, which becomes 31 * 8 = 0xF8 and not 0xFF: five-bit channels
  // are shifted up without filling the low bits. The palette gets 256 entries although the file
  // holds three, and entry 15 below the first one is zero.
  Image image = LoadBytes(Join(Header(h), {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 16, 17, 18}));
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 256u);
  EXPECT_EQ(image.Palette->GetValue1D(15), 0u);
  EXPECT_EQ(image.GetPixelRGB(0, 0), 0xF8u);
  EXPECT_EQ(image.GetPixelRGB(1, 0), 0xF800u);
  EXPECT_EQ(image.GetPixelRGB(2, 0), 0xF80000u);
  // 24-bit entries are B, G, R; entries beyond the palette are not stored,
  // and the image ID is stepped over.
  h.mapFirst = 254, h.mapBits = 24, h.idLength = 2, h.width = 1;
  // The map still has three entries, now numbered 254, 255 and 256. The last one, 7 8 9, has no
  // place in 256 entries, yet its bytes must be stepped over, or the pixel index 255 behind it
  // would be read from the wrong place.
  image = LoadBytes(Join(Header(h), {'i', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 9, 255}), "map24.tga");
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetValue1D(254), 0x010203u);
  EXPECT_EQ(image.GetPixelRGB(0, 0), 0x040506u);
  // 15-bit entries take two bytes each, 32-bit ones are B, G, R, A.
  h = Head{};
  h.mapType = 1, h.type = 1, h.mapLength = 2, h.mapBits = 15, h.depth = 8, h.width = 2;
  // Indices are stored as 1, 0, so the first pixel shows the second entry, 0x001F, which is blue.
  image = LoadBytes(Join(Header(h), {0x00, 0x7C, 0x1F, 0x00, 1, 0}), "map15.tga");
  EXPECT_EQ(image.GetPixelRGB(0, 0), 0xF80000u);
  EXPECT_EQ(image.GetPixelRGB(1, 0), 0xF8u);
  h.mapBits = 32;
  // The fourth byte of each entry, 4 and 8, doesn't show in the pixel colours.
  image = LoadBytes(Join(Header(h), {1, 2, 3, 4, 5, 6, 7, 8, 1, 0}), "map32.tga");
  EXPECT_EQ(image.GetPixelRGB(0, 0), 0x050607u);
  EXPECT_EQ(image.GetPixelRGB(1, 0), 0x010203u);
}

TEST(TgaReader, ImagesOneAfterAnotherArePages) {
  Head h;
  h.width = h.height = 2;
  Head g;
  g.type = 3, g.depth = 8, g.width = 3, g.height = 1;
  const Bytes two = Join(Join(Header(h), kBottomUpPixels), Join(Header(g), {5, 6, 7}));
  // One stray byte follows the second picture. It is too short to be a header, so the chain ends
  // after two pages instead of failing or growing a third.
  Image image = LoadBytes(Join(two, {0x42}));
  ASSERT_NE(image.Raster, nullptr);
  ASSERT_NE(image.Next, nullptr);
  EXPECT_EQ(image.Next->Next, nullptr);
  EXPECT_EQ(image.Next->Raster->GetPlanes(), 8);
  EXPECT_EQ(image.Next->Raster->GetValue2D(2, 0), 7u);
}

TEST(TgaReader, HeadersItDoesNotTake) {
  struct Case {
    const char* what;
    Head head;
    bool loads;
  };
  // Each head differs from a loadable one in the named point. `empty` keeps the defaults and is
  // the control: it shows that the bytes used below do load when the header is acceptable.
  Head mapType2, type4, runs1, depth15, empty, noMap, mapBits8, gray24, colour8, mapped4;
  mapType2.mapType = 2;
  type4.type = 4;
  runs1.type = 11, runs1.depth = 1;
  depth15.depth = 15;
  noMap.type = 1, noMap.depth = 8;
  mapBits8.mapType = 1, mapBits8.type = 1, mapBits8.mapLength = 1, mapBits8.mapBits = 8, mapBits8.depth = 8;
  gray24.type = 3;
  colour8.depth = 8;
  mapped4 = mapBits8, mapped4.mapBits = 24, mapped4.depth = 4;
  const Case cases[] = {{"colour-map type 2", mapType2, false},
                        {"image type 4", type4, false},
                        {"1-bit gray runs", runs1, false},
                        {"15 bits", depth15, false},
                        {"colour mapped without a map", noMap, false},
                        {"map entries of 8 bits", mapBits8, false},
                        {"gray of 24 bits", gray24, false},
                        {"true colour of 8 bits", colour8, false},
                        {"indices of 4 bits", mapped4, false},
                        {"plain 24 bits", empty, true}};
  for (const Case& c : cases) {
    // Four bytes are enough for what each header claims; `mapped4`, for example, needs a 3-byte
    // map entry and one index byte. A refusal therefore comes from the header and not from missing
    // data.
    Image image = LoadBytes(Join(Header(c.head), {1, 2, 3, 4}));
    EXPECT_EQ(image.Raster != nullptr, c.loads) << c.what;
  }
  // A header and nothing after it.
  EXPECT_EQ(LoadBytes(Header(Head{}), "bare.tga").Raster, nullptr);
}

// An icon 256 pixels wide, all white: its first bytes read as a colour-
// mapped Targa image without a map, which no Targa file is.
TEST(TgaReader, AnIconIsNoTargaFile) {
  // An icon directory with one entry, where width 0 stands for 256. Read as Targa, the second byte
  // gives map type 0 and the third image type 1, colour mapped.
  Bytes icon = {0, 0, 1, 0, 1, 0, 0, 16, 2, 0, 1, 0, 1, 0};
  // Size of the icon's bitmap: a 40-byte header, two 4-byte colours, and 16 rows that take 32
  // bytes of 1-bit pixels (256 / 8) and 32 bytes of mask. The next number, 22, is its offset: 6
  // bytes of directory plus a 16-byte entry.
  test_tools::PutLE32(icon, 40 + 8 + 16 * (32 + 32));
  test_tools::PutLE32(icon, 22);
  // Header size, width and height. The height is 32 because an icon's bitmap header counts the
  // colour rows and the mask rows together.
  for (uint32_t v : {40u, 256u, 32u}) test_tools::PutLE32(icon, v);
  PutLE16(icon, 1), PutLE16(icon, 1);
  icon.resize(icon.size() + 24, 0);
  // Black, then white; the 0xFF rows that follow select white for each pixel.
  icon.insert(icon.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  icon.resize(icon.size() + 16 * 32, 0xFF);
  icon.resize(icon.size() + 16 * 32, 0);
  EXPECT_EQ(LoadBytes(icon, "white.tga").Raster, nullptr);
}

// 173 bytes that claim 65329 x 65275 pixels of 1 bit, right to left: the
// header is none a Targa file can have, and nothing is read or mirrored.
TEST(TgaReader, HugeClaimOfAFewBytesIsRefused) {
  // The sample file is found beside this source through __FILE__, so the source tree must be
  // reachable when the test runs.
  const std::string path = (std::filesystem::path(__FILE__).parent_path() / "data" / "tga_mirror_slow.tga").string();
  // Confirms that the expected file was read; otherwise an absent file could satisfy the check
  // below for the wrong reason.
  ASSERT_EQ(test_tools::ReadFileBytes(path).size(), 173u);
  EXPECT_TRUE(LoadTGA(path.c_str()).IsEmpty());
}

// Right to left: only the rows the file filled are turned around; the rows
// it never reached stay blank, plain or run-length coded.
TEST(TgaReader, MirrorsTheRowsTheFileFilled) {
  Head h;
  // 0x10 alone: right to left with the bottom row first. Seven bytes fill row 3 and two pixels of
  // row 2. That row is turned around over its full width, so 6 7 0 0 0 becomes 0 0 0 7 6.
  h.type = 3, h.depth = 8, h.width = 5, h.height = 4, h.descriptor = 0x10;
  Image plain = LoadBytes(Join(Header(h), {1, 2, 3, 4, 5, 6, 7}));
  ASSERT_NE(plain.Raster, nullptr);
  const uint32_t bottom[] = {5, 4, 3, 2, 1}, partial[] = {0, 0, 0, 7, 6};
  for (uint32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(plain.Raster->GetValue2D(x, 3), bottom[x]) << x;
    EXPECT_EQ(plain.Raster->GetValue2D(x, 2), partial[x]) << x;
    EXPECT_EQ(plain.Raster->GetValue2D(x, 0), 0u) << x;
  }
  h.type = 11;
  // A literal packet of 5 fills the bottom row, then a run of 2 starts the next row and leaves the
  // rest blank.
  Image runs = LoadBytes(Join(Header(h), {0x04, 1, 2, 3, 4, 5, 0x81, 7}), "runs.tga");
  ASSERT_NE(runs.Raster, nullptr);
  const uint32_t runRow[] = {0, 0, 0, 7, 7};
  for (uint32_t x = 0; x < 5; ++x) {
    EXPECT_EQ(runs.Raster->GetValue2D(x, 3), bottom[x]) << x;
    EXPECT_EQ(runs.Raster->GetValue2D(x, 2), runRow[x]) << x;
    EXPECT_EQ(runs.Raster->GetValue2D(x, 1), 0u) << x;
  }
}

TEST(TgaReader, ThirtyTwoBitsComeOutAsRgba) {
  Head h;
  // 0x28 is top row first with 8 alpha bits. Bytes 1 2 3 4 are B, G, R, A and give 0x04010203:
  // alpha goes on top and the colour keeps the order of 24-bit values.
  h.depth = 32, h.width = 2, h.descriptor = 0x28;
  Image image = LoadBytes(Join(Header(h), {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 0x04010203u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 0x08050607u);
}

TEST(TgaReader, EveryTruncationIsACleanResult) {
  Image image;
  image.SetRaster(MakeRaster(13, 7, 24, [](uint32_t x, uint32_t y) { return x * 0x0B0705u + y * 0x112233u; }));
  Image* second = new Image;
  second->SetRaster(MakeRaster(5, 4, 8, [](uint32_t x, uint32_t y) { return x + y; }));
  second->SetPalette(MakePalette({1, 2, 3, 4, 5, 6}));
  image.Next = second;
  const Bytes file = Saved(image);
  // The first page takes 18 + 13 * 7 * 3 = 291 bytes, so cuts from 295 on fall into the second
  // page and must still return the first. A cut at 20 leaves two bytes of the first pixel, which
  // is already enough for a raster.
  for (size_t length = 0; length < file.size(); length += 5) {
    Image cut = LoadBytes(Bytes(file.begin(), file.begin() + static_cast<long>(length)), "cut.tga");
    EXPECT_EQ(cut.Raster != nullptr, length > 18) << length;
  }
  Head rle;
  rle.type = 10, rle.width = 40, rle.height = 40;
  // Every byte is 0x81, so each group of four is a run of 2 pixels: 15 groups give 30 of the 1600
  // pixels claimed. Steps of 7 cut these groups at differing points. The results aren't compared;
  // the loads only have to finish.
  const Bytes runs = Join(Header(rle), Bytes(60, 0x81));
  for (size_t length = 0; length < runs.size(); length += 7)
    LoadBytes(Bytes(runs.begin(), runs.begin() + static_cast<long>(length)), "runs.tga");
}

TEST(TgaReader, DamagedFilesEndCleanly) {
  Image colour, mapped;
  colour.SetRaster(MakeRaster(19, 7, 24, [](uint32_t x, uint32_t y) { return x * 0x0B0705u ^ y * 0x332211u; }));
  mapped.SetRaster(MakeRaster(19, 7, 8, [](uint32_t x, uint32_t y) { return (x * y) & 15; }));
  mapped.SetPalette(MakePalette({1, 2, 3, 4, 5, 6}));
  Head rle;
  rle.type = 10, rle.width = 9, rle.height = 5;
  // Runs of 6 and literals of 3 leave 36 of the 45 pixels, and 0xFF then asks for 128, so the file
  // overruns its picture even before it is damaged.
  const Bytes runs = Join(Header(rle), {0x85, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 1, 2, 3, 0xFF, 9, 9, 9});
  unsigned seed = 1;
  for (const Bytes& file : {Saved(colour), Saved(mapped, "mapped.tga"), runs})
    LoadMutations(file, seed++, [](const Bytes& damaged) { LoadBytes(damaged, "damaged.tga"); });
}

TEST(TgaReader, FailedAllocationsNeverBreakIt) {
  Image image;
  image.SetRaster(MakeRaster(9, 5, 8, [](uint32_t x, uint32_t y) { return x * y; }));
  image.SetPalette(MakePalette({9, 8, 7}));
  const std::string path = ScratchPath("alloc.tga");
  ASSERT_EQ(SaveTGA(path.c_str(), image), 0);
  // Each round moves the failure to a later allocation. The loader may give up with no raster, but
  // a raster it does return has to hold the right values; a half-read one fails the comparison.
  for (long n = 1; n < 12; ++n) {
    Image back;
    {
      // The inner block ends the hook before the checks, so that the comparison and gtest itself
      // can allocate normally. `back` is declared outside to outlive it.
      alloc_hook::Scope failing(n);
      back = LoadTGA(path.c_str());
    }
    if (back.Raster != nullptr) ExpectSameValues(image, back);
  }
  for (long n = 1; n < 6; ++n) {
    int result;
    {
      alloc_hook::Scope failing(n);
      result = SaveTGA(path.c_str(), image);
    }
    // Both results are allowed, since a late n may lie beyond what the writer allocates.
    EXPECT_TRUE(result == 0 || result == -1);
  }
}

// ---- the writer ----------------------------------------------------------------

TEST(TgaWriter, FormsByDepth) {
  // Gray below 8 bits is scaled to 8-bit gray.
  Image gray4;
  // Rows are 0 to 3 and 11 to 14. Scaling by 255 / 15 = 17 gives 0, 17, 34, 51 and 187, 204, 221,
  // 238.
  gray4.SetRaster(MakeRaster(4, 2, 4, [](uint32_t x, uint32_t y) { return x + 11 * y; }));
  Bytes file = Saved(gray4);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({0, 3, 0, 0, 0, 4, 2, 8, 0x20, 0}));
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{0, 17, 34, 51, 187, 204, 221, 238}));

  Image bits;
  bits.SetRaster(MakeRaster(10, 2, 1, [](uint32_t x, uint32_t y) { return (x + y) & 1; }));
  file = Saved(bits, "bits.tga");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({0, 3, 0, 0, 0, 10, 2, 8, 0x20, 0}));
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 21), (Bytes{0, 255, 0}));
  Image back = LoadTGA(ScratchPath("bits.tga").c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 8);
  // Compared as shown colours and not as raster values: the file holds 255 where the 1-bit picture
  // holds 1.
  test_tools::ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(bits));

  // Files with 1-bit gray rows, as this library and Pillow wrote them, read.
  Head oneBit;
  oneBit.type = 3, oneBit.depth = 1, oneBit.width = 10, oneBit.descriptor = 0x20;
  // Ten 1-bit pixels take two bytes, highest bit first: 0x55 covers pixels 0 to 7, and the second
  // bit of 0x40 is pixel 9.
  back = LoadBytes(Join(Header(oneBit), {0x55, 0x40}), "one_bit.tga");
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 1);
  EXPECT_EQ(back.Raster->GetValue2D(1, 0), 1u);
  EXPECT_EQ(back.Raster->GetValue2D(9, 0), 1u);

  // A 1-bit palette picture keeps its palette in a colour map.
  Image bitsMapped;
  bitsMapped.SetRaster(MakeRaster(3, 1, 1, [](uint32_t x, uint32_t) { return x & 1; }));
  bitsMapped.SetPalette(MakePalette({200, 0, 0, 0, 0, 90}));
  file = Saved(bitsMapped, "bits_mapped.tga");
  // The colour map is written with 256 entries of 24 bits even for a two-colour palette, and the
  // indices are widened to 8 bits. The three index bytes are the last of the file.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({1, 1, 0, 256, 24, 3, 1, 8, 0x20, 0}));
  EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{0, 1, 0}));
  test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadTGA(ScratchPath("bits_mapped.tga").c_str())),
                               test_tools::ImagePixels(bitsMapped));

  Image mapped;
  mapped.SetRaster(MakeRaster(3, 1, 2, [](uint32_t x, uint32_t) { return x; }));
  mapped.SetPalette(MakePalette({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}));
  file = Saved(mapped, "mapped.tga");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({1, 1, 0, 256, 24, 3, 1, 8, 0x20, 0}));
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 24), (Bytes{30, 20, 10, 60, 50, 40}));
  // Offset 30 is the first byte of entry 4, just after the four colours of the palette.
  EXPECT_EQ(file[18 + 3 * 4], 0);  // entries past the palette
  EXPECT_EQ(Bytes(file.end() - 3, file.end()), (Bytes{0, 1, 2}));
  test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadTGA(ScratchPath("mapped.tga").c_str())),
                               test_tools::ImagePixels(mapped));

  // 16-bit gray: 8-bit gray of the high bytes.
  Image sixteen;
  sixteen.SetRaster(MakeRaster(2, 1, 16, [](uint32_t x, uint32_t) { return 0x1234u + 0x4400u * x; }));
  file = Saved(sixteen, "sixteen.tga");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({0, 3, 0, 0, 0, 2, 1, 8, 0x20, 0}));
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{0x12, 0x56}));

  Image colour;
  // The second pixel is 0x030202. Blue sits in the high byte and is stored first, hence 3, 2, 2.
  colour.SetRaster(MakeRaster(2, 1, 24, [](uint32_t x, uint32_t) { return 0x030201u + x; }));
  file = Saved(colour, "colour.tga");
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{3, 2, 1, 3, 2, 2}));
  EXPECT_EQ(colour.Raster->GetValue2D(0, 0), 0x030201u);  // the Image is unchanged

  Image rgba;
  rgba.SetRaster(MakeRaster(2, 2, 32, [](uint32_t x, uint32_t y) { return 0x80030201u + x + 0x100 * y; }));
  file = Saved(rgba, "rgba.tga");
  EXPECT_EQ(file[16], 32);
  ExpectSameValues(rgba, LoadTGA(ScratchPath("rgba.tga").c_str()));

  // 32-bit gray values without palette: the low byte three times.
  Image wide;
  // Made with CreateRaster2D directly. Unlike the `rgba` page above, this one is written with
  // three bytes a pixel, so pixel 1 starts 3 bytes after the header.
  wide.SetRaster(CreateRaster2D(3, 1, 32));
  wide.Raster->SetValue2D(1, 0, 0x11223344u);
  file = Saved(wide, "gray32.tga");
  EXPECT_EQ(Bytes(file.begin() + 18 + 3, file.begin() + 18 + 6), (Bytes{0x44, 0x44, 0x44}));
}

TEST(TgaWriter, WideRastersAndWidePalettes) {
  // A colour page that carries a palette is written through the palette.
  Image rgbaMapped;
  // The pixel values 0 and 1 act as palette indices. The file is plain 24-bit colour without a
  // map, each index already replaced by its colour.
  rgbaMapped.SetRaster(MakeRaster(2, 1, 32, [](uint32_t x, uint32_t) { return x; }));
  rgbaMapped.SetPalette(MakePalette({10, 20, 30, 40, 50, 60}));
  Bytes file = Saved(rgbaMapped, "rgba_mapped.tga");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({0, 2, 0, 0, 0, 2, 1, 24, 0x20, 0}));
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{30, 20, 10, 60, 50, 40}));

  // 16 bits a channel give their high bytes, in the rows and in a colour map.
  Image deep;
  deep.SetRaster(CreateRaster2DRGB(1, 1, 16));
  // The row's sample interface sets each channel at its full 16 bits. Samples 0, 1 and 2 are red,
  // green and blue, so the file starts with 0x9A, the high byte of sample 2.
  auto* samples = dynamic_cast<ColorSamples*>(deep.Raster->GetRowRaster(0));
  ASSERT_NE(samples, nullptr);
  samples->SetSample(0, 0x1234);
  samples->SetSample(1, 0x5678);
  samples->SetSample(2, 0x9ABC);
  file = Saved(deep, "deep.tga");
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), Header({0, 2, 0, 0, 0, 1, 1, 24, 0x20, 0}));
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), (Bytes{0x9A, 0x56, 0x12}));

  Image mapped;
  mapped.SetRaster(MakeRaster(1, 1, 2, [](uint32_t, uint32_t) { return 0; }));
  APalette* wide = BuildPalette(4, 16);
  // Four colours of three samples. The first three are 0x1101, 0x1202 and 0x1303; their high
  // bytes, stored blue first, give 13 12 11.
  for (uint32_t i = 0; i < 12; ++i) wide->SetSample(i, 0x0101u * (i + 1) + 0x1000u);
  mapped.SetPalette(wide);
  file = Saved(mapped, "wide_map.tga");
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 21), (Bytes{0x13, 0x12, 0x11}));
}

TEST(TgaWriter, PagesAndRefusals) {
  Image image;
  image.SetRaster(MakeRaster(4, 3, 8, [](uint32_t x, uint32_t y) { return x * y; }));
  Image* second = new Image;
  second->SetRaster(MakeRaster(2, 2, 24, [](uint32_t x, uint32_t y) { return 0x010101u * (x + y); }));
  image.Next = second;
  Saved(image);
  Image back = LoadTGA(ScratchPath("out.tga").c_str());
  ExpectSameValues(image, back);
  ASSERT_NE(back.Next, nullptr);
  ExpectSameValues(*second, *back.Next);

  const std::string path = ScratchPath("refused.tga");
  // An Image without a raster has its own result, -10; the other refusals here give -1.
  EXPECT_EQ(SaveTGA(path.c_str(), Image{}), -10);
  EXPECT_EQ(SaveTGA((test_tools::ScratchDir() + "/no/dir/x.tga").c_str(), image), -1);
  Image tooWide;
  // Targa stores the width in 16 bits, so 70000 is beyond the limit of 65535.
  tooWide.SetRaster(CreateRaster2D(70000, 1, 1));
  EXPECT_EQ(SaveTGA(path.c_str(), tooWide), -1);
  // On Linux this device opens normally and fails writes for lack of space. With a file this
  // small, buffered output may report that only on flush or close, and the writer has to pass it
  // on.
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(SaveTGA("/dev/full", image), -1);
  }
  // Registered for .TGA only; the other extensions only read.
  EXPECT_EQ(SavePicture(ScratchPath("x.icb").c_str(), image), -1);
  // SaveTGA goes by the path alone, so it can make the .ICB file that SavePicture has just
  // declined to write as .icb.
  const std::string icb = ScratchPath("x.ICB");
  ASSERT_EQ(SaveTGA(icb.c_str(), image), 0);
  ExpectSameValues(image, LoadPicture(icb.c_str()));
}

// ---- against ImageMagick and Pillow --------------------------------------------

TEST(TgaTools, FilesOfImageMagickAndPillowReadAsTheyDecodeThem) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string source = ScratchPath("source.ppm");
  test_tools::WritePpm(source, 41, 17, test_tools::PatternRgb(41, 17));
  const std::pair<const char*, const char*> magick[] = {{"im24.tga", ""},
                                                        {"imrle.tga", "-compress RLE"},
                                                        {"impal.tga", "-type palette"},
                                                        {"impalrle.tga", "-type palette -compress RLE"},
                                                        {"imgray.tga", "-type grayscale"},
                                                        {"imgrayrle.tga", "-type grayscale -compress RLE"}};
  for (const auto& [name, options] : magick) {
    const std::string path = ScratchPath(name);
    // The "tga:" prefix fixes the output format, whatever the file name says.
    ASSERT_TRUE(test_tools::Run(std::string(test_tools::kConvert) + " '" + source + "' " + options + " tga:'" +
                                path + "'"));
    RgbPicture theirs;
    ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << name;
    // The reference is the tool's own decoding of the same file and not the source picture,
    // because the palette and gray conversions change colours.
    test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadTGA(path.c_str())), theirs, name);
  }
  // Skips only the Pillow half; by now the ImageMagick files have been checked, and a failure
  // among them still counts.
  if (!test_tools::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  const std::pair<const char*, const char*> pillow[] = {{"RGB", "convert('RGB')"},
                                                        {"L", "convert('L')"},
                                                        {"P", "quantize(57)"},
                                                        {"1", "convert('1')"},
                                                        {"rle", "convert('RGB')"},
                                                        {"RGBA", "convert('RGBA')"},
                                                        {"rlea", "convert('RGBA')"},
                                                        {"top", "convert('RGB')"}};
  for (const auto& [tag, convert] : pillow) {
    const std::string path = ScratchPath(std::string("pil") + tag + ".tga");
    // rfind with position 0 is a prefix test, so both "rle" and "rlea" are written with run-length
    // coding; orientation=1 makes Pillow store the top row first.
    const std::string extra = std::string(tag).rfind("rle", 0) == 0 ? ", compression='tga_rle'"
                              : std::string(tag) == "top" ? ", orientation=1"
                                                          : "";
    // The Python code stands in double quotes for the shell, so the snippets in the table above
    // may use single quotes only.
    ASSERT_TRUE(test_tools::Run(std::string(test_tools::kPython) + " -c \"from PIL import Image; Image.open('" +
                                source + "')." + convert + ".save('" + path + "'" + extra + ")\""));
    RgbPicture theirs;
    ASSERT_TRUE(test_tools::PillowPixels(path, theirs)) << tag;
    test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadTGA(path.c_str())), theirs, tag);
  }
}

// Our files at 37 x 23 at every depth the writer takes, read by
// ImageMagick, Pillow and netpbm to the pixels the Image shows.
TEST(TgaTools, FilesWrittenHereDecodeTheSameInImageMagickPillowAndNetpbm) {
  const bool magick = test_tools::HaveTool(test_tools::kConvert), pillow = test_tools::HavePillow(),
             netpbm = test_tools::HaveTool("tgatoppm");
  Bytes sixteen;
  // Sixteen colours with a different ramp in each channel; entry 1 is 17, 5, 254. Swapped channels
  // or shifted entries would show.
  for (unsigned i = 0; i < 16; ++i) sixteen.insert(sixteen.end(), {uint8_t(i * 17), uint8_t(i * 5), uint8_t(255 - i)});
  struct Case {
    const char* name;
    int depth;
    bool palette;
  };
  const Case cases[] = {{"g1.tga", 1, false},  {"g2.tga", 2, false},  {"g4.tga", 4, false},  {"g8.tga", 8, false},
                        {"g16.tga", 16, false}, {"p1.tga", 1, true},   {"p2.tga", 2, true},   {"p4.tga", 4, true},
                        {"p8.tga", 8, true},    {"c24.tga", 24, false}, {"c32.tga", 32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    image.SetRaster(MakeRaster(37, 23, c.depth, [&](uint32_t x, uint32_t y) -> uint32_t {
      // The last term sets all alpha bits, so 32-bit pixels are opaque whatever the other terms
      // carry upwards. At 24 bits that byte lies outside the pixel.
      if (c.depth >= 24) return (x * 7) | (y * 23) << 8 | ((x ^ y) * 11) << 16 | 0xFF000000u;
      if (c.depth == 16) return (x * 1789 + y * 2557) & 0xFFFF;
      // The mask keeps values at 15 or less, so even the 8-bit palette page stays within 16
      // colours; the remainder fits them to smaller depths.
      return (((x + y * 3) ^ (x >> 2)) & 15) % (1u << c.depth);
    }));
    if (c.palette) image.SetPalette(MakePalette(Bytes(sixteen.begin(), sixteen.begin() + 3 * (c.depth == 1 ? 2 : 16))));
    const std::string path = ScratchPath(c.name);
    ASSERT_EQ(SaveTGA(path.c_str(), image), 0);
    // One reference serves all the checks below: the pixels of the Image before saving. Our own
    // reader is compared first, then each installed tool.
    const RgbPicture ours = test_tools::ImagePixels(image);
    test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadTGA(path.c_str())), ours, "read back");
    RgbPicture theirs;
    if (magick) {
      ASSERT_TRUE(test_tools::MagickPixels(path, theirs));
      test_tools::ExpectSamePixels(ours, theirs, "ImageMagick");
    }
    if (pillow) {
      ASSERT_TRUE(test_tools::PillowPixels(path, theirs));
      test_tools::ExpectSamePixels(ours, theirs, "Pillow");
    }
    if (netpbm) {
      const std::string ppm = path + ".netpbm.ppm";
      // ppmtoppm makes the result a PPM even where tgatoppm writes a gray format.
      ASSERT_TRUE(test_tools::Run("tgatoppm '" + path + "' | ppmtoppm > '" + ppm + "'"));
      ASSERT_TRUE(test_tools::ReadPnm(ppm, theirs));
      test_tools::ExpectSamePixels(ours, theirs, "netpbm");
    }
  }
  // Placed at the end so that the tools which are installed still check every file; the skip then
  // reports that the comparison was not complete.
  if (!magick || !pillow || !netpbm) GTEST_SKIP() << "ImageMagick, Pillow or netpbm missing";
}

}  // namespace
