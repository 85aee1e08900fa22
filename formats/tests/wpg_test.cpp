// WPG files: level 1 and level 2 records and rows built byte by byte, what
// the writer puts down, what ImageMagick reads of it, and files cut short.
#include "formats/wpg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_tools::PutLE16;
using test_tools::ScratchPath;

// Builds the 16 bytes the records follow: the magic at 0 to 3, a 32-bit 16 equal to the prefix's
// own size, file type 22 at offset 9, the level in `major` at 10 and the encryption key as a
// 16-bit word at 12. HeadersThatDoNotQualify patches these offsets by number, so moving a field
// here means changing that test too.
Bytes Header(int major, int key = 0) {
  Bytes b = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 22, static_cast<uint8_t>(major), 0};
  PutLE16(b, static_cast<uint32_t>(key));
  PutLE16(b, 0);
  return b;
}

// Appends a record length in the shortest form that can hold it. 0xFF marks the longer forms, so a
// length of exactly 255 already needs three bytes: FF FF 00. A length of 300 gives FF 2C 01.
void Length(Bytes& b, uint32_t n) {
  if (n <= 0xFE) {
    b.push_back(static_cast<uint8_t>(n));
  } else if (n <= 0x7FFF) {
    b.push_back(0xFF);
    PutLE16(b, n);
  } else {
    // The top bit of the first word tells the reader that a second word follows, which is why the
    // middle form stops at 0x7FFF. The high half comes first although each word is little-endian:
    // 0x18000 becomes FF 01 80 00 80.
    b.push_back(0xFF);
    PutLE16(b, 0x8000 | (n >> 16));
    PutLE16(b, n & 0xFFFF);
  }
}

// A level 1 record.
void Record1(Bytes& b, uint8_t type, const Bytes& data) {
  // The length counts the data alone, without the type byte or the length bytes.
  b.push_back(type);
  Length(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// A level 2 record.
void Record2(Bytes& b, uint8_t type, const Bytes& data) {
  // Level 2 has a byte on either side of the type, so the type is the second byte here and the
  // first in Record1. The length is coded the same way in both levels.
  b.push_back(0);
  b.push_back(type);
  b.push_back(0);
  Length(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// Record data is mostly 16-bit fields followed by loose bytes, so `tail` carries packed rows or
// colour entries behind the words. Values are cut to 16 bits: Words({1, 2}, {10}) gives 01 00 02
// 00 0A.
Bytes Words(std::initializer_list<uint32_t> words, const Bytes& tail = {}) {
  Bytes b;
  for (uint32_t w : words) PutLE16(b, w);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Data of a level 2 bitmap record (type 14): two size words, a depth code, a compression byte and
// the rows. The code is not a bit count: the tests expect 1 bit for code 1, 8 bits for code 4 and
// 24 bits for code 8. Compression 0 means raw rows and 1 means the token stream.
Bytes Bitmap2(uint32_t width, uint32_t height, int code, int compression, const Bytes& rows) {
  Bytes b = Words({width, height});
  b.push_back(static_cast<uint8_t>(code));
  b.push_back(static_cast<uint8_t>(compression));
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// LoadWPG takes a path, so the bytes go through a scratch file. The path includes the running
// test's name, and a second call with the same name in one test overwrites the first file.
Image LoadBytes(const std::string& name, const Bytes& bytes) {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, bytes);
  return LoadWPG(path.c_str());
}

// Reads one row as raw sample values, that is palette indices or gray levels and not colours. The
// raster must exist, so the tests check the page count or the raster pointer first.
std::vector<uint32_t> Row(Image& page, uint32_t y) {
  std::vector<uint32_t> values;
  for (uint32_t x = 0; x < page.Raster->GetSize1D(); ++x) values.push_back(page.Raster->GetValue2D(x, y));
  return values;
}

// Counts along the Next chain up to the first page without a raster. A page whose raster was
// emptied to size zero still has one and so still counts, which BlackOneBitPaletteAndSampleSizes
// relies on.
int Pages(const Image& image) {
  int n = 0;
  for (const Image* p = &image; p != nullptr && p->Raster != nullptr; p = p->Next) ++n;
  return n;
}

TEST(WpgLevel1, EveryBitmapIsAPage) {
  Bytes f = Header(1);
  Record1(f, 0x0B, Words({4, 1, 8, 75, 75}, {0x04, 1, 2, 3, 4}));
  // Width 2, height 2, depth 1, then the two resolution words. One literal group of two bytes
  // spans both rows: 0x80 has its top bit set and gives 1 0, and 0x40 gives 0 1. Rows start on a
  // byte boundary.
  Record1(f, 0x0B, Words({2, 2, 1, 75, 75}, {0x02, 0x80, 0x40}));
  Image image = LoadBytes("two.wpg", f);
  ASSERT_EQ(Pages(image), 2);
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{1, 2, 3, 4}));
  Image& second = *image.Next;
  EXPECT_EQ(second.Raster->GetPlanes(), 1);
  EXPECT_EQ(Row(second, 0), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(Row(second, 1), (std::vector<uint32_t>{0, 1}));
  // Record type 0x0B has no position fields, so the placement keeps its zero default, unlike type
  // 0x14 in the next test.
  EXPECT_EQ(second.PlaceWidth, 0.0f);
  EXPECT_EQ(second.Palette, nullptr);
}

// The rotation word holds the angle in its low 12 bits and flags above them: 0x8000 mirrors left
// to right and 0x2000 swaps top and bottom. If either flag is set, or both, the 90 degrees are
// expected as 360 - 90 = 270. Angles past a full turn are reduced, so 0x0FFF = 4095 leaves 135.
TEST(WpgLevel1, RotationWordMirrorsFlipsAndTurns) {
  struct Case {
    uint16_t rotation;
    std::vector<uint32_t> top, bottom;
    float angle;
  } cases[] = {
      {0x005A, {1, 2}, {3, 4}, 90},
      {0x805A, {2, 1}, {4, 3}, 270},
      {0xA05A, {4, 3}, {2, 1}, 270},
      {0x205A, {3, 4}, {1, 2}, 270},
      {0x0000, {1, 2}, {3, 4}, 0},
      {0x0FFF, {1, 2}, {3, 4}, 4095 - 11 * 360},
  };
  for (const Case& c : cases) {
    Bytes f = Header(1);
    // A 0x14 record puts the rotation word and four coordinates before the fields of a plain
    // bitmap. The expected sizes come from 47 units to a placement unit: 4700 / 47 = 100 and 2350
    // / 47 = 50.
    Record1(f, 0x14, Words({c.rotation, 0, 0, 4700, 2350, 2, 2, 8, 75, 75}, {0x04, 1, 2, 3, 4}));
    Image image = LoadBytes("rotated.wpg", f);
    ASSERT_EQ(Pages(image), 1) << c.rotation;
    EXPECT_EQ(Row(image, 0), c.top) << c.rotation;
    EXPECT_EQ(Row(image, 1), c.bottom) << c.rotation;
    EXPECT_FLOAT_EQ(image.RotAngle, c.angle) << c.rotation;
    EXPECT_FLOAT_EQ(image.PlaceWidth, 100.0f);
    EXPECT_FLOAT_EQ(image.PlaceHeight, 50.0f);
  }
}

TEST(WpgLevel1, PacketsRunsAndRowRepetitions) {
  // 2 bytes a row, 7 rows: a run, a run of 0xFF over a row end, literals,
  // then two repetitions of row 4 and a run into the last row.
  Bytes rows = {0x82, 9, 0x80, 0x05, 0x03, 7, 8, 9, 0x00, 0x02, 0x84, 6, 0x81, 0x11};
  // The first ten bytes already fill the 14-byte raster: two nines, five 0xFF (0x80 takes its
  // count from the next byte), the literals 7 8 9, then 00 02 copying row 4 into rows 5 and 6. The
  // four bytes after that lie beyond a full raster and must not change it.
  Bytes f = Header(1);
  Record1(f, 0x0B, Words({2, 7, 8, 75, 75}, rows));
  Image image = LoadBytes("packets.wpg", f);
  ASSERT_EQ(Pages(image), 1);
  const std::vector<std::vector<uint32_t>> want = {{9, 9},   {255, 255}, {255, 255}, {255, 7},
                                                   {8, 9},   {8, 9},     {8, 9}};
  for (uint32_t y = 0; y < 7; ++y) EXPECT_EQ(Row(image, y), want[y]) << y;
}

// Each row stream breaks in a 2 x 2 picture: three literals announced with two present, a row
// repetition at x = 1, and three repetitions where two rows exist. The same rows go into both
// record types because the outcomes differ: type 0x0B leaves a page with a raster of size zero,
// type 0x14 leaves no page.
TEST(WpgLevel1, BrokenRowsEmptyAPlainBitmapAndDropAPlacedOne) {
  struct Case {
    const char* what;
    Bytes rows;
  } cases[] = {
      {"end of data", {0x03, 1, 2}},
      {"repetition inside a row", {0x01, 1, 0x00, 0x01}},
      {"repetition past the last row", {0x00, 0x03}},
  };
  for (const Case& c : cases) {
    Bytes plain = Header(1);
    Record1(plain, 0x0B, Words({2, 2, 8, 75, 75}, c.rows));
    Image image = LoadBytes("broken.wpg", plain);
    // The raster pointer is asserted before use because the emptied raster, not a missing one, is
    // what this record type should give.
    ASSERT_NE(image.Raster, nullptr) << c.what;
    EXPECT_EQ(image.Raster->GetSize2D(), 0u) << c.what;
    EXPECT_TRUE(image.IsEmpty()) << c.what;

    Bytes placed = Header(1);
    Record1(placed, 0x14, Words({0, 0, 0, 47, 47, 2, 2, 8, 75, 75}, c.rows));
    EXPECT_EQ(LoadBytes("broken_placed.wpg", placed).Raster, nullptr) << c.what;
  }
}

TEST(WpgLevel1, ColourMapGoesToEveryPageUnlessItIsTheRamp) {
  // The words are the first index and the entry count, so the two colours belong to indices 1 and
  // 2. The palette is therefore expected to have 1 + 2 = 3 entries, with index 0 filled in as
  // black.
  Bytes map = Words({1, 2}, {10, 20, 30, 40, 50, 60});
  Bytes f = Header(1);
  Record1(f, 0x0E, map);
  // Two bits a pixel, highest bits first: 0x18 is 00 01 10 00, and the last pair is padding.
  Record1(f, 0x0B, Words({3, 1, 2, 75, 75}, {0x01, 0x18}));  // 0 1 2
  Record1(f, 0x0B, Words({1, 1, 1, 75, 75}, {0x01, 0x80}));
  // Entries 0, 85, 170 and 255 are exactly the even grays of a 2-bit picture. Such a map adds
  // nothing to the samples, so the page after it gets no palette. It also replaces the earlier map
  // for that page, so the order of the records matters here.
  Bytes ramp = Words({0, 4});
  for (int i = 0; i < 4; ++i) ramp.insert(ramp.end(), 3, static_cast<uint8_t>(i * 85));
  Record1(f, 0x0E, ramp);
  Record1(f, 0x0B, Words({1, 1, 2, 75, 75}, {0x01, 0x40}));
  Image image = LoadBytes("map.wpg", f);
  ASSERT_EQ(Pages(image), 3);
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 3u);
  EXPECT_EQ(image.GetPixelRGB(0, 0), 0u);  // below the start: black
  // GetPixelRGB has red in the lowest byte, so 10, 20, 30 reads back as 0x1E140A.
  EXPECT_EQ(image.GetPixelRGB(1, 0), 10u | 20u << 8 | 30u << 16);
  EXPECT_EQ(image.GetPixelRGB(2, 0), 40u | 50u << 8 | 60u << 16);
  ASSERT_NE(image.Next->Palette, nullptr);  // 1 bit: index 1 is the map's colour
  EXPECT_EQ(image.Next->GetPixelRGB(0, 0), 10u | 20u << 8 | 30u << 16);
  EXPECT_EQ(image.Next->Next->Palette, nullptr);  // the gray ramp
}

TEST(WpgLevel1, HeadersThatDoNotQualify) {
  // The unchanged file must load first. Otherwise the cases below could pass for some other reason
  // than the one byte they change.
  Bytes good = Header(1);
  Record1(good, 0x0B, Words({1, 1, 8, 75, 75}, {0x01, 5}));
  ASSERT_EQ(Pages(LoadBytes("good.wpg", good)), 1);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {{"magic", 1, 'X'}, {"file type", 9, 23}, {"encryption key", 12, 1}, {"level 3", 10, 3}};
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    EXPECT_TRUE(LoadBytes("bad.wpg", bad).IsEmpty()) << c.what;
  }
  // Fifteen bytes are one short of the header. This file and one that does not exist both have to
  // give an empty image, not an error the caller must catch.
  EXPECT_TRUE(LoadBytes("short.wpg", Bytes(good.begin(), good.begin() + 15)).IsEmpty());
  EXPECT_TRUE(LoadWPG(ScratchPath("missing.wpg").c_str()).IsEmpty());
}

TEST(WpgLevel2, TokensSampleSizesAndXor) {
  // 3 bytes a row (24 bits, one pixel), 4 rows.
  Bytes rows = {0x7D, 3, 0x81, 1, 2, 3,  // sample size 3: the sample twice (rows 0 and 1)
                0x7E, 0x7F, 0,           // XOR on, zeros: row 2 = row 1
                0x7E, 0xFF, 0};          // XOR on, 0xFF: row 3 = complement of row 2
  Bytes f = Header(2);
  // This record opens the file, but bitmaps do not depend on it: the next test leaves it out and
  // its picture still loads.
  Record2(f, 1, Bytes{0, 0, 0, 0, 0});
  // With a sample size of 3, counts are in whole pixels. 0x81 asks for (0x81 & 0x7F) + 1 = 2
  // copies of 1 2 3, and the byte after 0x7F or 0xFF is one less than the number of samples, so 0
  // fills one row. XOR combines the decoded bytes with the row above.
  Record2(f, 14, Bitmap2(1, 4, 8, 1, rows));
  Image image = LoadBytes("tokens.wpg", f);
  ASSERT_EQ(Pages(image), 1);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  // The first byte of a pixel is the lowest, so 1 2 3 reads as 0x030201. XOR with 0xFF turns that
  // into 0xFCFDFE, which also shows that a second 0x7E does not switch XOR off.
  const uint32_t want[] = {0x030201, 0x030201, 0x030201, 0xFCFDFE};
  for (uint32_t y = 0; y < 4; ++y) EXPECT_EQ(image.Raster->GetValue2D(0, y), want[y]) << y;
}

TEST(WpgLevel2, LiteralsSampleRepeatsAndRowRepetitions) {
  // 8 bits, 2 pixels a row, 5 rows.
  Bytes rows = {0x01, 1, 2,   // literals
                0x80, 7,      // sample 7 once
                0xFD, 0,      // the sample once more
                0xFE, 1,      // rows 2 and 3 repeat row 1
                0x00, 4, 0x00, 5};
  Bytes f = Header(2);
  // Level 2 counts are stored one too low, unlike level 1 where 0x01 means one literal. Here 0x01
  // brings two literals, 0xFE 1 repeats the row twice, and 0x00 4 is a single literal. Without
  // 0x7D a sample is one byte.
  Record2(f, 14, Bitmap2(2, 5, 4, 1, rows));
  Image image = LoadBytes("literals.wpg", f);
  ASSERT_EQ(Pages(image), 1);
  const std::vector<std::vector<uint32_t>> want = {{1, 2}, {7, 7}, {7, 7}, {7, 7}, {4, 5}};
  for (uint32_t y = 0; y < 5; ++y) EXPECT_EQ(Row(image, y), want[y]) << y;
}

TEST(WpgLevel2, MessagesOnStandardError) {
  Bytes xorFirst = Header(2);
  // XOR needs a row above, and the first row has none. The reader is expected to complain and
  // still store 3 4 as they are, so the page survives.
  Record2(xorFirst, 14, Bitmap2(2, 1, 4, 1, {0x7E, 0x01, 3, 4}));
  testing::internal::CaptureStderr();
  Image image = LoadBytes("xor.wpg", xorFirst);
  // The text is compared exactly, line breaks included: this message ends without one and the next
  // message ends with one. Capturing has to begin before the load, as the message is printed
  // during it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nWPG token XOR on the first line is not supported, please report!");
  ASSERT_EQ(Pages(image), 1);
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{3, 4}));

  Bytes unaligned = Header(2);
  // One literal leaves the position at x = 1 of a row 4 wide, and a row repetition is accepted
  // only at a row start. This case empties the raster, whereas the XOR case keeps its pixels.
  Record2(unaligned, 14, Bitmap2(4, 2, 4, 1, {0x00, 9, 0xFE, 0}));
  testing::internal::CaptureStderr();
  Image emptied = LoadBytes("rst.wpg", unaligned);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nUnsupported WPG2 unaligned token RST x=1, please report!\n");
  ASSERT_NE(emptied.Raster, nullptr);
  EXPECT_EQ(emptied.Raster->GetSize2D(), 0u);
}

TEST(WpgLevel2, PlacementPaletteAndRawRows) {
  Bytes f = Header(2);
  Record2(f, 1, Bytes{0, 0, 0, 0, 0});
  // Level 2 palette entries take four bytes, not three as in level 1. The two entries are black
  // and (255, 128, 0).
  Record2(f, 12, Words({0, 2}, {0, 0, 0, 0, 255, 128, 0, 0}));
  // Transformation flags 0x02 (two translations), then the rectangle.
  Bytes place = Words({0x02});
  // The flag makes the reader pass over 12 bytes before the rectangle. With a wrong size for this
  // block, the corner and the sizes checked below would be read from the wrong place.
  place.insert(place.end(), 12, 0);
  // Two opposite corners, then the resolution. At 47 units each, 94 and 47 give the position 2, 1,
  // and the differences 4700 and 470 give the size 100 by 10.
  Bytes rect = Words({94, 47, 94 + 4700, 47 + 470, 75, 75});
  place.insert(place.end(), rect.begin(), rect.end());
  Record2(f, 27, place);
  // Uncompressed 1-bit rows, one byte each: 0xA0 is 101 and 0x40 is 010, followed by padding.
  Record2(f, 14, Bitmap2(3, 2, 1, 0, {0xA0, 0x40}));
  Record2(f, 14, Bitmap2(1, 1, 4, 0, {9}));
  Image image = LoadBytes("placed2.wpg", f);
  ASSERT_EQ(Pages(image), 2);
  EXPECT_FLOAT_EQ(image.PlaceX, 2.0f);
  EXPECT_FLOAT_EQ(image.PlaceY, 1.0f);
  EXPECT_FLOAT_EQ(image.PlaceWidth, 100.0f);
  EXPECT_FLOAT_EQ(image.PlaceHeight, 10.0f);
  EXPECT_EQ(Row(image, 0), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_EQ(Row(image, 1), (std::vector<uint32_t>{0, 1, 0}));
  ASSERT_NE(image.Palette, nullptr);  // level 2 offers the palette to 1-bit pages too
  EXPECT_EQ(image.GetPixelRGB(0, 0), 255u | 128u << 8);
  EXPECT_EQ(image.Next->PlaceWidth, 0.0f);  // the placement served one bitmap
  EXPECT_EQ(image.Next->Raster->GetValue2D(0, 0), 9u);

  // Raw rows the file does not hold end the load with the pages before.
  Bytes cut = Header(2);
  Record2(cut, 14, Bitmap2(1, 1, 4, 0, {7}));
  // This bitmap needs 16 raw bytes. Its own record has 3 and the record after it adds 11, so even
  // reading on to the end of the file yields only 14. The load stops there, and the third bitmap
  // is not expected as a page.
  Record2(cut, 14, Bitmap2(4, 4, 4, 0, {1, 2, 3}));
  Record2(cut, 14, Bitmap2(1, 1, 4, 0, {8}));
  Image partial = LoadBytes("cut2.wpg", cut);
  EXPECT_EQ(Pages(partial), 1);
}

TEST(WpgLevel2, BlackOneBitPaletteAndSampleSizes) {
  Bytes f = Header(2);
  // Two entries of four zero bytes make a palette that is black throughout. On a 1-bit page it
  // would hide the picture, so the page is expected to come without a palette and with its bits
  // intact: 0x55 has a 1 at x = 1.
  Record2(f, 12, Words({0, 2}, Bytes(8, 0)));
  Record2(f, 14, Bitmap2(8, 1, 1, 1, {0x00, 0x55}));
  Record2(f, 14, Bitmap2(1, 1, 4, 1, {0x7D, 9, 0x00, 1}));  // sample size 9: error, emptied
  Image image = LoadBytes("black.wpg", f);
  ASSERT_EQ(Pages(image), 2);
  EXPECT_EQ(image.Palette, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 1u);
  EXPECT_EQ(image.Next->Raster->GetSize2D(), 0u);
}

// Saved pictures and what their bytes are.
Image MakeImage(uint32_t width, uint32_t height, int depth) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, height, depth);
  // The pattern is kept within the depth by a mask of 2^depth - 1, for example 5 & 3 = 1 at (1, 0)
  // in 2 bits. The mask stops at 24 bits because shifting a 32-bit 1 by 32 would be undefined.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, (x * 5 + y * 3) & ((1u << std::min(depth, 24)) - 1));
  image.SetRaster(raster);
  return image;
}

TEST(WpgWriter, TwoBitImageBecomesFourBitsWithSixteenEntries) {
  Image image = MakeImage(5, 2, 2);
  const std::string path = ScratchPath("two.wpg");
  ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
  const Bytes b = test_tools::ReadFileBytes(path);
  // The header is followed by an 8-byte 0x0F record with the picture size, then the colour map
  // record. Its length 52 is 4 bytes for start and count plus 16 entries of 3 bytes.
  const Bytes head = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 22, 1, 0, 0, 0, 0, 0,
                      0x0F, 6,   1,   0,   5,  0, 2, 0,
                      0x0E, 52,  0,   0,   16, 0};
  ASSERT_GE(b.size(), head.size() + 48);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + head.size()), head);
  // An even ramp of 16 grays rises by 255 / 15 = 17.
  EXPECT_EQ(b[head.size() + 3], 17);  // entry 1 of the 4-bit ramp
  // The bitmap record follows the 48 colour bytes. It uses the long length form however short the
  // data is, so its own data begins 6 bytes in and the packed rows 16 bytes in.
  const size_t bitmap = head.size() + 48;
  EXPECT_EQ(Bytes(b.begin() + bitmap, b.begin() + bitmap + 16),
            (Bytes{0x0B, 0xFF, 0x00, 0x80, b[bitmap + 4], 0, 5, 0, 2, 0, 4, 0, 75, 0, 75, 0}));
  const uint32_t length = b[bitmap + 4] | b[bitmap + 5] << 8;
  // Ties the stored length to the real file size: 6 bytes before the data, the data, and the
  // 2-byte end record 0x10 0x00. A length that missed part of the rows would fail here.
  EXPECT_EQ(bitmap + 6 + length + 2, b.size());
  EXPECT_EQ(Bytes(b.end() - 2, b.end()), (Bytes{0x10, 0}));
  // (5 + 1) / 2 = 3 bytes a row, each row its own literal group.
  EXPECT_EQ(b[bitmap + 16], 3);
  // Gray values are scaled to 4 bits and show the same grays.
  Image back = LoadWPG(path.c_str());
  ASSERT_EQ(back.Raster->GetPlanes(), 4);
  // The 2-bit value at (1, 0) is 1 of 3, which is 5 of 15 in 4 bits. Both show gray 85, so the
  // pixel comparison can hold although the stored numbers differ.
  EXPECT_EQ(back.Raster->GetValue2D(1, 0), 5u);
  test_tools::ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(image));
}

TEST(WpgWriter, TrueColourBecomesEightBitsWithARamp) {
  Image image = MakeImage(3, 1, 24);
  const std::string path = ScratchPath("rgb.wpg");
  ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
  const Bytes b = test_tools::ReadFileBytes(path);
  ASSERT_GT(b.size(), 32u);
  // The map holds 4 + 3 * 256 = 772 = 0x0304 bytes, too many for one length byte, hence FF 04 03.
  // The count 256 has a low byte of 0, which is the last byte compared; the entries start at
  // offset 32.
  EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 31), (Bytes{0x0E, 0xFF, 0x04, 0x03, 0, 0, 0}));
  EXPECT_EQ(b[32 + 3], 1);
  EXPECT_EQ(b[32 + 3 * 255], 255);
  EXPECT_EQ(b[32 + 3 * 256 + 10], 8);  // bitmap depth word

  // Colour pixels become their gray level (R + G + B) / 3, not one channel.
  Image colour;
  // A red, blue or mixed pixel tells averaging from picking a channel: 40 / 3 is cut to 13, 255 /
  // 3 = 85, and (0x10 + 0x20 + 0x30) / 3 = 0x20.
  colour.SetRaster(test_tools::MakeRaster(3, 1, 24, [](uint32_t x, uint32_t) {
    return x == 0 ? 40u << 16 : x == 1 ? 0x0000FFu : 0x102030u;
  }));
  ASSERT_EQ(SaveWPG(path.c_str(), colour), 0);
  Image back = LoadWPG(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 8);
  EXPECT_EQ(Row(back, 0), (std::vector<uint32_t>{13, 85, 0x20}));
}

TEST(WpgWriter, OneBitPicturesCarryTheirColourMap) {
  Image image = MakeImage(9, 2, 1);
  const std::string path = ScratchPath("one.wpg");
  ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
  const Bytes b = test_tools::ReadFileBytes(path);
  // Without a palette: black and white.
  ASSERT_GT(b.size(), 34u);
  // Length 10 is 4 bytes for start and count plus two entries of 3 bytes. With or without a
  // palette, the colours sit at offsets 30 to 35 and the bitmap record starts at 36.
  EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 36), (Bytes{0x0E, 10, 0, 0, 2, 0, 0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(b[36], 0x0B);
  Image back = LoadWPG(path.c_str());
  test_tools::ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(image));

  image.SetPalette(test_tools::MakePalette({200, 10, 20, 30, 40, 250}));
  ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
  const Bytes p = test_tools::ReadFileBytes(path);
  EXPECT_EQ(Bytes(p.begin() + 30, p.begin() + 36), (Bytes{200, 10, 20, 30, 40, 250}));
  Image coloured = LoadWPG(path.c_str());
  ASSERT_NE(coloured.Palette, nullptr);
  test_tools::ExpectSamePixels(test_tools::ImagePixels(coloured), test_tools::ImagePixels(image));
}

TEST(WpgWriter, RunsInsideRowsOnly) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(200, 2, 8);
  // Row 0 is left at its initial zeros, and row 1 also starts with a zero. A packer that ignored
  // row ends would join that zero to the run above it.
  for (uint32_t x = 0; x < 200; ++x) raster->SetValue2D(x, 1, x < 2 ? x : 7);
  image.SetRaster(raster);
  const std::string path = ScratchPath("runs.wpg");
  ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
  const Bytes b = test_tools::ReadFileBytes(path);
  // The parts before the rows: header, size record, the colour map's 4 bytes of type and length
  // plus 4 of start and count, its 256 entries, then 16 bytes of bitmap record before the first
  // packet.
  const size_t rows = 16 + 8 + 8 + 3 * 256 + 16;
  // Row 0: 127 zeros, then 73 zeros flushed as a run; row 1: literals 0 1,
  // then 127 and 71 sevens.
  EXPECT_EQ(Bytes(b.begin() + rows, b.begin() + rows + 13),
            (Bytes{0xFF, 0, 0xC9, 0, 0x02, 0, 1, 0xFF, 7, 0xC7, 7, 0x10, 0}));
  Image back = LoadWPG(path.c_str());
  for (uint32_t x = 0; x < 200; ++x) ASSERT_EQ(back.Raster->GetValue2D(x, 1), x < 2 ? x : 7u) << x;
}

TEST(WpgWriter, ResultCodes) {
  // An image without a raster has its own code, -10. A path that cannot be opened and a picture
  // the format cannot hold both give -1.
  EXPECT_EQ(SaveWPG(ScratchPath("none.wpg").c_str(), Image()), -10);
  Image image = MakeImage(2, 2, 8);
  EXPECT_EQ(SaveWPG((ScratchPath("no_dir") + "/x.wpg").c_str(), image), -1);
  // 70000 does not fit the 16-bit width word, which ends at 65535. Saving has to refuse it, since
  // a cut width would describe a different picture.
  Image wide = MakeImage(70000, 1, 1);
  EXPECT_EQ(SaveWPG(ScratchPath("wide.wpg").c_str(), wide), -1);
  // The upper-case extension checks that the format registry finds WPG whatever the letter case,
  // for saving and for loading.
  EXPECT_EQ(SavePicture(ScratchPath("reg.WPG").c_str(), image), 0);
  EXPECT_FALSE(LoadPicture(ScratchPath("reg.WPG").c_str()).IsEmpty());
}

// A full disk or memory running out is never reported as a written file.
TEST(WpgWriter, FailuresAreNotSuccess) {
  Image image = MakeImage(9, 3, 24);
  // Opening /dev/full succeeds and writes to it fail for lack of space. With buffered output the
  // failure may show up only at the flush or close, so the writer has to check those as well. The
  // probe skips this part on systems without the device.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(SaveWPG("/dev/full", image), -1);
  }
  const std::string path = ScratchPath("memory.wpg");
  long allocations = 0;
  {
    alloc_hook::Reset();
    // A dry run with nothing failing counts the allocations of one save. The block ends this scope
    // before the loop below opens its own scopes, and the same image is saved there so that the
    // count still applies.
    alloc_hook::Scope count(0);
    ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
    allocations = alloc_hook::Count();
  }
  EXPECT_GT(allocations, 0);
  for (long n = 1; n <= allocations; ++n) {
    // Makes the n-th allocation fail, so over the loop each allocation the dry run counted fails
    // once and each time the save must report -1.
    alloc_hook::Scope fail(n);
    EXPECT_EQ(SaveWPG(path.c_str(), image), -1) << "allocation " << n;
  }
  // Reading under the same failures gives what could be made, and no leak.
  for (long n = 1; n <= 8; ++n) {
    alloc_hook::Scope fail(n);
    LoadWPG(path.c_str());
  }
}

// Every depth the writer takes, at an odd width; colour pictures are
// compared with their gray levels, which is what the file holds.
TEST(WpgWriter, ImageMagickReadsWhatWeWrite) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  struct Case {
    const char* what;
    int depth;
    bool palette;
  } cases[] = {{"1 bit", 1, false},        {"2 bits", 2, false},        {"4 bits", 4, false},
               {"8 bits", 8, false},       {"16 bits", 16, false},      {"1-bit palette", 1, true},
               {"2-bit palette", 2, true}, {"4-bit palette", 4, true},  {"8-bit palette", 8, true},
               {"24-bit colour", 24, false}, {"32-bit colour", 32, false}};
  for (const Case& c : cases) {
    Image image;
    // Colour pictures get channels that vary independently, so a wrong channel order or weight
    // would show in the gray levels. The top byte is set to 0xFF, which matters for the 32-bit
    // case.
    if (c.depth >= 24)
      image.SetRaster(test_tools::MakeRaster(37, 23, c.depth, [](uint32_t x, uint32_t y) {
        return ((x * 7 + y * 3) & 0xFF) | ((x * 29) & 0xFF) << 8 | ((y * 11 + x) & 0xFF) << 16 | 0xFFu << 24;
      }));
    else
      image = MakeImage(37, 23, c.depth);
    if (c.palette) {
      // A full palette of 2^depth entries. Samples step by 37, so the first entry is (11, 48, 85),
      // and neither a gray ramp nor a swapped channel could pass for it.
      const uint32_t entries = 1u << c.depth;
      APalette* palette = BuildPalette(entries, 8);
      for (uint32_t i = 0; i < 3 * entries; ++i) palette->SetSample(i, (i * 37 + 11) & 0xFF);
      image.SetPalette(palette);
    }
    // The name depends on the depth alone, so the palette case of a depth overwrites the plain
    // one. That works because each file is compared before the next is written.
    const std::string path = ScratchPath(std::string("magick") + std::to_string(c.depth) + ".wpg");
    ASSERT_EQ(SaveWPG(path.c_str(), image), 0);
    test_tools::RgbPicture theirs;
    ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << c.what;
    test_tools::RgbPicture ours = test_tools::ImagePixels(image);
    // Uses the same whole-number division as the writer. Rounding instead would differ by one on
    // sums such as 254, where 84 is stored. Palette pictures are compared in full colour.
    if (c.depth >= 24)
      for (size_t i = 0; i < ours.rgb.size(); i += 3)
        ours.rgb[i] = ours.rgb[i + 1] = ours.rgb[i + 2] = (ours.rgb[i] + ours.rgb[i + 1] + ours.rgb[i + 2]) / 3;
    test_tools::ExpectSamePixels(ours, theirs, c.what);
  }
}

TEST(WpgFiles, CutAnywhereNeverBreaks) {
  // The two files bring together the parts tested above: colour map, mirrored placement, runs,
  // literals and row repetitions in level 1; palette, transformation flags, sample size and XOR in
  // level 2. Cutting them then reaches many different reading steps.
  Bytes f1 = Header(1);
  Record1(f1, 0x0E, Words({0, 2}, {1, 2, 3, 4, 5, 6}));
  Record1(f1, 0x14, Words({0x805A, 0, 0, 47, 47, 4, 3, 4, 75, 75}, {0x82, 0x12, 0x00, 0x01, 0x83, 0x34}));
  Record1(f1, 0x0B, Words({9, 2, 8, 75, 75}, {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00, 1}));
  Bytes f2 = Header(2);
  Record2(f2, 1, Bytes{0, 0, 0, 0, 1});
  Record2(f2, 12, Words({0, 1}, {1, 2, 3, 0}));
  Bytes place = Words({0xBF, 0, 0});
  place.insert(place.end(), 60, 0);
  Record2(f2, 27, place);
  Record2(f2, 14, Bitmap2(3, 3, 3, 1, {0x7D, 2, 0x80, 1, 2, 0x7E, 0xFE, 0, 0x00, 5, 6}));
  for (const Bytes* f : {&f1, &f2})
    for (size_t n = 0; n <= f->size(); ++n) {
      // Tries each prefix from the empty file to the whole one. A cut file may give any number of
      // pages, so the load just has to return.
      Image image = LoadBytes("cut.wpg", Bytes(f->begin(), f->begin() + n));
      // Only the complete file must give a picture. Without this check, a reader that rejected
      // both inputs at once would pass.
      if (n == f->size()) {
        EXPECT_FALSE(image.IsEmpty());
      }
    }
}

}  // namespace
