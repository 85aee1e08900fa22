// LoadICO and SaveICO: golden bytes, icons of Pillow read as Pillow reads
// them, our icons read back by Pillow and ImageMagick, crafted headers and
// truncation.
#include "formats/ico.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ExpectSamePixels;
using test_tools::kConvert;
using test_tools::kPython;
using test_tools::PutLE16;
using test_tools::PutLE32;
using test_tools::RgbPicture;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// The defaults describe a well-formed 3 x 2 icon at 8 bits, so a test changes just the field it is
// about. The directory's width byte and the header's width are separate fields, which lets a test
// make them disagree.
struct IconShape {
  uint8_t width = 3;
  uint8_t height = 2;
  uint8_t colourCount = 0;
  // A size of 12 selects the short header with 16-bit dimensions in IconBytes; another size gets
  // the 40-byte layout, extended with filler up to that size.
  uint32_t headerSize = 40;
  int32_t headerWidth = 3;
  uint16_t bitCount = 8;
  uint16_t layers = 1;
  uint32_t bytes = 0;  // the directory's byte count of the image
};

// An icon of one image: directory, info header of the shape's size, `entries`
// palette entries (B, G, R, 0) and the rows as given, then nothing (the mask
// is never read).
Bytes IconBytes(const IconShape& s, const Bytes& paletteBgr0, const Bytes& rows) {
  Bytes b;
  PutLE16(b, 0), PutLE16(b, 1), PutLE16(b, 1);
  b.insert(b.end(), {s.width, s.height, s.colourCount, 0});
  // The directory's own plane and bit counts stay 0, so the depth can come only from the info
  // header. The offset 22 is the 6-byte file header plus one 16-byte directory entry, which is
  // where the info header starts.
  PutLE16(b, 0), PutLE16(b, 0), PutLE32(b, s.bytes), PutLE32(b, 22);
  PutLE32(b, s.headerSize);
  if (s.headerSize == 12) {
    PutLE16(b, static_cast<uint32_t>(s.headerWidth)), PutLE16(b, 2u * s.height), PutLE16(b, s.layers), PutLE16(b, s.bitCount);
  } else {
    // The header states twice the picture's height because an icon counts its colour rows and its
    // mask rows together; the directory byte holds the single height.
    PutLE32(b, static_cast<uint32_t>(s.headerWidth)), PutLE32(b, 2u * s.height), PutLE16(b, s.layers), PutLE16(b, s.bitCount);
    // The 16 bytes written so far and these 24 make up the 40-byte header.
    for (int i = 0; i < 6; ++i) PutLE32(b, 0);
    // For a size of 40 this changes nothing. A size between 12 and 40 would cut bytes off the
    // header just written. The filler is not zero, so a reader that started the palette too early
    // would get visibly wrong colours.
    b.resize(22 + s.headerSize, 0xEE);  // the rest of a long header is skipped
  }
  b.insert(b.end(), paletteBgr0.begin(), paletteBgr0.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// 2^bits entries: entry i = (B 255 - i, G i, R 7).
Bytes TestPalette(int bits) {
  Bytes p;
  for (int i = 0; i < (1 << bits); ++i) p.insert(p.end(), {uint8_t(255 - i), uint8_t(i), 7, 0});
  return p;
}

// LoadICO takes a path, so the bytes go through a scratch file. The name is fixed, and a second
// call in the same test replaces the first file.
Image LoadBytes(const Bytes& bytes) {
  const std::string path = ScratchPath("in.ico");
  test_tools::WriteFileBytes(path, bytes);
  return LoadICO(path.c_str());
}

// A picture of `depth` bits with a pattern of every index, and a palette of
// 2^depth entries unless `gray`.
Image MakeIcon(uint32_t width, uint32_t rows, int depth, bool gray) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, rows, depth);
  // The largest index doubles as the mask that keeps pattern values in range: at 4 bits top is 15,
  // so pixel (3, 2) gets (9 + 10) & 15 = 3.
  const uint32_t top = (1u << depth) - 1;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, (x * 3 + y * 5) & top);
  image.SetRaster(raster);
  if (!gray) {
    APalette* palette = BuildPalette(top + 1, 8);
    for (uint32_t i = 0; i <= top; ++i) {
      // Samples are stored as R, G, B for each entry, while the file holds B, G, R, 0. Entry 1 is
      // (41, 254, 7). The three channels differ even at 1 bit, so the reader has no gray ramp to
      // drop.
      palette->SetSample(3 * i, (i * 41) & 0xFF);
      palette->SetSample(3 * i + 1, 255 - i);
      palette->SetSample(3 * i + 2, (i * 7) & 0xFF);
    }
    image.SetPalette(palette);
  }
  return image;
}

// ---- writer ------------------------------------------------------------------

TEST(IcoWriter, FourBitIconHasTheLayoutOfTheFormatAndReadsBack) {
  // At 32 pixels and 4 bits, a colour row takes 16 bytes and a mask row 4, both already multiples
  // of four, so this layout contains no padding.
  Image image = MakeIcon(32, 32, 4, false);
  const std::string path = ScratchPath("four.ico");
  ASSERT_EQ(SaveICO(path.c_str(), image), 0);
  Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 22u + 40 + 64 + 32 * (16 + 4));

  Bytes head;
  PutLE16(head, 0), PutLE16(head, 1), PutLE16(head, 1);
  head.insert(head.end(), {32, 32, 16, 0});
  // The directory's byte count covers everything after the directory: 64 of palette, 640 of colour
  // and mask rows and 40 of header, 744 in all.
  PutLE16(head, 0), PutLE16(head, 0), PutLE32(head, 4 * 16 + 32 * (16 + 4) + 40), PutLE32(head, 22);
  PutLE32(head, 40), PutLE32(head, 32), PutLE32(head, 64), PutLE16(head, 1), PutLE16(head, 4), PutLE32(head, 0);
  // The header's image size counts colour and mask rows but not the palette: 32 rows of 16 + 4
  // bytes give 640.
  PutLE32(head, 20 * 32), PutLE32(head, 0), PutLE32(head, 0), PutLE32(head, 0), PutLE32(head, 0);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 62), head);
  // Entry 1 as blue, green, red, 0; the bottom row first; an opaque mask.
  EXPECT_EQ(Bytes(file.begin() + 66, file.begin() + 70), (Bytes{7, 254, 41, 0}));
  // Offset 126 is 22 + 40 + 64, the first pixel byte after the palette. It belongs to row 31,
  // whose first two indexes are 155 & 15 = 11 and 158 & 15 = 14. The left pixel sits in the high
  // half, so the byte is 0xBE.
  EXPECT_EQ(file[126], ((0 * 3 + 31 * 5) & 15) << 4 | ((1 * 3 + 31 * 5) & 15));
  // The mask is 32 rows of 4 bytes at the very end; zero bits mean that the colour pixel is shown.
  EXPECT_EQ(Bytes(file.end() - 128, file.end()), Bytes(128, 0));

  Image back = LoadICO(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 4);
  ASSERT_NE(back.Palette, nullptr);
  for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(back.Palette->GetSample(i), image.Palette->GetSample(i)) << i;
  ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(image));
}

// The count is a single byte, which can't hold 256, so the writer states 255 for 8 bits while the
// file still carries all 256 entries. For the size check, 5 x 3 at 8 bits gives 22 + 40 + 1024 + 3
// * (8 + 4) = 1122 bytes.
TEST(IcoWriter, ColourCountOfEachDepth) {
  const struct {
    int depth;
    uint8_t count;
  } cases[] = {{1, 2}, {2, 4}, {4, 16}, {8, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string path = ScratchPath("count.ico");
    ASSERT_EQ(SaveICO(path.c_str(), MakeIcon(5, 3, c.depth, false)), 0);
    Bytes file = test_tools::ReadFileBytes(path);
    ASSERT_GT(file.size(), 8u);
    EXPECT_EQ(file[8], c.count);
    // Colour and mask rows padded to 4 bytes.
    EXPECT_EQ(file.size(), 22u + 40 + (4u << c.depth) + 3 * ((5u * c.depth + 31) / 32 * 4 + 4));
    Image back = LoadICO(path.c_str());
    ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(MakeIcon(5, 3, c.depth, false)));
  }
}

// A 1-bit picture without a palette still needs two entries in the file, so the writer supplies
// black and white. The reader recognises them as a plain gray ramp and drops them, which makes the
// round trip exact.
TEST(IcoWriter, GrayOneBitIconHasBlackAndWhiteEntriesAndNoPaletteBack) {
  const std::string path = ScratchPath("gray1.ico");
  Image image = MakeIcon(9, 4, 1, true);
  ASSERT_EQ(SaveICO(path.c_str(), image), 0);
  Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_GE(file.size(), 70u);
  EXPECT_EQ(Bytes(file.begin() + 62, file.begin() + 70), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
  Image back = LoadICO(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Palette, nullptr);
  ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(image));
}

// The return codes separate the causes: -10 for an image without a raster, -9 for a picture the
// writer doesn't take (a side above 255, or true colour), and -1 when the file can't be opened or
// written.
TEST(IcoWriter, LimitsAndFailures) {
  Image none;
  EXPECT_EQ(SaveICO(ScratchPath("none.ico").c_str(), none), -10);
  EXPECT_EQ(SaveICO(ScratchPath("wide.ico").c_str(), MakeIcon(256, 2, 4, false)), -9);
  EXPECT_EQ(SaveICO(ScratchPath("tall.ico").c_str(), MakeIcon(2, 256, 4, false)), -9);
  Image colour;
  colour.SetRaster(CreateRaster2DRGB(4, 4, 8));
  EXPECT_EQ(SaveICO(ScratchPath("rgb.ico").c_str(), colour), -9);
  // 255 is the largest side the writer accepts. The reader also takes a byte of 0 as 256, but the
  // writer refuses that size.
  EXPECT_EQ(SaveICO(ScratchPath("edge.ico").c_str(), MakeIcon(255, 255, 8, false)), 0);
  EXPECT_EQ(SaveICO((ScratchPath("missing") + "/dir/x.ico").c_str(), MakeIcon(2, 2, 1, true)), -1);
  // A write that fails is no success.
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    // The device was opened only to learn whether this system has it; where it is absent the check
    // is passed over.
    std::fclose(full);
    // Opening this device works but storing data in it fails, possibly not before buffered bytes
    // are flushed. The writer therefore has to notice errors as late as the flush or close, not
    // just at opening.
    EXPECT_EQ(SaveICO("/dev/full", MakeIcon(64, 64, 8, false)), -1);
  }
}

TEST(IcoWriter, SixteenBitPaletteEntriesByTheirHighBytes) {
  Image image = MakeIcon(4, 2, 1, true);
  APalette* palette = BuildPalette(2, 16);
  ASSERT_NE(palette, nullptr);
  // Two entries in R, G, B order, each cut to its high byte without rounding. Entry 0 is 0x1234,
  // 0xFF00, 0x0080 and is stored as blue 0x00, green 0xFF, red 0x12; entry 1 keeps 0xAB from
  // 0xABCD.
  const uint32_t samples[] = {0x1234, 0xFF00, 0x0080, 0xABCD, 0x8000, 0xFFFF};
  for (uint32_t i = 0; i < 6; ++i) palette->SetSample(i, samples[i]);
  image.SetPalette(palette);
  const std::string path = ScratchPath("wide.ico");
  ASSERT_EQ(SaveICO(path.c_str(), image), 0);
  Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_GE(file.size(), 70u);
  EXPECT_EQ(Bytes(file.begin() + 62, file.begin() + 70), (Bytes{0x00, 0xFF, 0x12, 0, 0xFF, 0x80, 0xAB, 0}));
}

TEST(IcoWriter, IconsAreReadByPillowAndImageMagickAsWeReadThem) {
  const struct {
    const char* what;
    int depth;
    bool gray;
  } cases[] = {{"gray1", 1, true}, {"palette4", 4, false}, {"palette8", 8, false}, {"gray8", 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 37 columns: rows and mask rows padded to 4 bytes.
    Image image = MakeIcon(37, 23, c.depth, c.gray);
    // Padding matters at each of these depths: 37 pixels need 5 bytes at 1 bit, 19 at 4 bits and
    // 37 at 8 bits, stored as 8, 20 and 40. Mask rows grow from 5 to 8.
    const std::string path = ScratchPath(std::string(c.what) + ".ico");
    ASSERT_EQ(SaveICO(path.c_str(), image), 0);
    const RgbPicture expected = test_tools::ImagePixels(image);
    // Both tools write to this one path, so each result is read and compared before the next tool
    // runs.
    const std::string out = ScratchPath("theirs.ppm");
    if (test_tools::HavePillow()) {
      ASSERT_TRUE(test_tools::Run(std::string(kPython) + " -c \"from PIL import Image; Image.open('" + path +
                                  "').convert('RGB').save('" + out + "', 'PPM')\""));
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::ReadPnm(out, theirs));
      ExpectSamePixels(theirs, expected);
    } else {
      // A missing tool counts as a failure here, whereas the reader tests skip. The failure
      // doesn't end the test, so the other tool still gets its turn.
      ADD_FAILURE() << "Pillow is not installed";
    }
    if (test_tools::HaveTool(kConvert)) {
      // The "ico:" prefix names the format instead of leaving it to be guessed, and the alpha
      // channel made from the mask is dropped so that plain colours are compared.
      ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " 'ico:" + path + "' -alpha off -depth 8 ppm:" + out));
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::ReadPnm(out, theirs));
      ExpectSamePixels(theirs, expected);
    } else {
      ADD_FAILURE() << kConvert << " is not installed";
    }
  }
}

// ---- reader ------------------------------------------------------------------

TEST(IcoReader, IconsOfPillowReadAsPillowReadsThem) {
  if (!test_tools::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  // This is a name prefix, not a directory: the files end up as "pillowp8.ico", "pillowmake.py"
  // and so on, and nothing has to be created first.
  const std::string dir = ScratchPath("pillow");
  // The bitmap format is requested because Pillow otherwise stores PNG data inside icons, and the
  // one size keeps it from adding scaled copies. The script goes through a file since its loop
  // spans several lines.
  const std::string script =
      "from PIL import Image\n"
      "w, h = 32, 32\n"
      "p = Image.new('P', (w, h))\n"
      "p.putpalette([(i * 37 + c * 91) % 256 for i in range(256) for c in range(3)])\n"
      "p.putdata([(x * 7 + y * 3) % 256 for y in range(h) for x in range(w)])\n"
      "p.save('" + dir + "p8.ico', sizes=[(w, h)], bitmap_format='bmp')\n"
      "b = Image.new('1', (w, h))\n"
      "b.putdata([255 * ((x // 3 + y) % 2) for y in range(h) for x in range(w)])\n"
      "b.save('" + dir + "b1.ico', sizes=[(w, h)], bitmap_format='bmp')\n"
      "for n in ('p8', 'b1'):\n"
      "    Image.open('" + dir + "' + n + '.ico').convert('RGB').save('" + dir + "' + n + '.ppm')\n";
  const std::string scriptPath = dir + "make.py";
  test_tools::WriteFileBytes(scriptPath, Bytes(script.begin(), script.end()));
  ASSERT_TRUE(test_tools::Run(std::string(kPython) + " " + scriptPath));
  for (const char* name : {"p8", "b1"}) {
    SCOPED_TRACE(name);
    Image image = LoadICO((dir + name + ".ico").c_str());
    ASSERT_NE(image.Raster, nullptr);
    RgbPicture theirs;
    ASSERT_TRUE(test_tools::ReadPnm(dir + name + ".ppm", theirs));
    ExpectSamePixels(test_tools::ImagePixels(image), theirs);
  }
}

TEST(IcoReader, RowsPaddedToFourBytesPaletteAndEveryHeaderSize) {
  // 3 x 2 at 8 bits: rows of 3 bytes and one of padding, the bottom row first.
  const Bytes rows = {4, 5, 6, 0xEE, 1, 2, 3, 0xEE};
  // Even after the 12-byte header the palette built here has four bytes per entry, so the reader
  // must not switch to three-byte entries for it.
  for (uint32_t size : {12u, 40u, 108u, 124u}) {
    SCOPED_TRACE(size);
    IconShape shape;
    shape.headerSize = size;
    Image image = LoadBytes(IconBytes(shape, TestPalette(8), rows));
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetSize1D(), 3u);
    EXPECT_EQ(image.Raster->GetSize2D(), 2u);
    // The first stored row, 4 5 6, is the lower one, y = 1, so the top left pixel is 1 and the
    // last pixel of the lower row is 6.
    EXPECT_EQ(image.Raster->GetValue2D(0, 0), 1u);
    EXPECT_EQ(image.Raster->GetValue2D(2, 1), 6u);
    ASSERT_NE(image.Palette, nullptr);
    EXPECT_EQ(image.Palette->GetSample(3 * 5), 7u);  // red from B, G, R, 0
    EXPECT_EQ(image.Palette->GetSample(3 * 5 + 2), 250u);
  }
}

TEST(IcoReader, FilesThatAreNoIconOrDisagreeGiveNothing) {
  // The stated byte count is 0, so padded rows are expected and these six bytes run out inside the
  // second row. The icon still loads, because rows that end early don't reject a file once its
  // palette is complete.
  const Bytes rows = {4, 5, 6, 1, 2, 3};
  Bytes good = IconBytes(IconShape{}, TestPalette(8), rows);
  // The unchanged file has to load first; otherwise the empty results below would prove nothing
  // about the single change each one makes.
  ASSERT_FALSE(LoadBytes(good).IsEmpty());
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
  } changes[] = {{"reserved", 0, 1}, {"type 2", 2, 2}, {"no images", 4, 0}};
  for (const auto& c : changes) {
    Bytes file = good;
    file[c.at] = c.value;
    EXPECT_TRUE(LoadBytes(file).IsEmpty()) << c.what;
  }
  IconShape otherWidth;
  otherWidth.headerWidth = 4;
  EXPECT_TRUE(LoadBytes(IconBytes(otherWidth, TestPalette(8), rows)).IsEmpty());
  IconShape twoLayers;
  twoLayers.layers = 2;
  EXPECT_TRUE(LoadBytes(IconBytes(twoLayers, TestPalette(8), rows)).IsEmpty());
  IconShape odd;
  // IconBytes fills a header of this size correctly to its end, so the size itself is what gets
  // the file refused.
  odd.headerSize = 56;
  EXPECT_TRUE(LoadBytes(IconBytes(odd, TestPalette(8), rows)).IsEmpty());
  EXPECT_TRUE(LoadICO(ScratchPath("absent.ico").c_str()).IsEmpty());
}

TEST(IcoReader, GrayRampPaletteIsDropped) {
  Bytes ramp;
  // Sixteen steps of 17 run from 0 to 255, exactly the gray levels of a 4-bit raster, so the
  // palette adds nothing to the indexes.
  for (int i = 0; i < 16; ++i) ramp.insert(ramp.end(), {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0});
  IconShape shape;
  shape.bitCount = 4;
  // Three 4-bit pixels fill one and a half bytes and are padded to four. The second stored row,
  // 0x45 0x60, is the top one and holds 4, 5, 6, hence the 5 at (1, 0).
  Image image = LoadBytes(IconBytes(shape, ramp, {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Palette, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 5u);
}

// Icons this library wrote before rows were padded state the byte count of
// unpadded colour and mask rows: such an icon is read unpadded. Any other
// count, the padded one and none at all among them, means padded rows.
TEST(IcoReader, UnpaddedRowsOnlyWhereTheStatedCountSaysSo) {
  const Bytes unpadded = {4, 5, 6, 1, 2, 3};
  // Header, palette and two rows of 3 colour bytes and 1 mask byte give 1072. With padded rows the
  // same icon would state 1080.
  const uint32_t legacyBytes = 40 + 1024 + 2 * (3 + 1);
  IconShape shape;
  shape.bytes = legacyBytes;
  Image image = LoadBytes(IconBytes(shape, TestPalette(8), unpadded));
  ASSERT_NE(image.Raster, nullptr);
  // Read as padded, the first row would swallow the 1 and the top row would start with 2, so this
  // value tells the two layouts apart.
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 1u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 0), 3u);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 4u);
  // One byte more than the unpadded count is already enough to mean padded rows: the match has to
  // be exact.
  for (uint32_t bytes : {0u, legacyBytes + 1, 40u + 1024 + 2 * (4 + 4)}) {
    SCOPED_TRACE(bytes);
    shape.bytes = bytes;
    Image padded = LoadBytes(IconBytes(shape, TestPalette(8), {4, 5, 6, 0xEE, 1, 2, 3, 0xEE}));
    ASSERT_NE(padded.Raster, nullptr);
    EXPECT_EQ(padded.Raster->GetValue2D(0, 0), 1u);
    EXPECT_EQ(padded.Raster->GetValue2D(2, 0), 3u);
  }
}

// 24- and 32-bit icons are colour pictures of their B, G, R (, A) pixels,
// with no palette of 2^bits entries made (or read out of the pixels).
TEST(IcoReader, TrueColourIconsBecomeColourRasters) {
  IconShape shape;
  shape.width = shape.headerWidth = 2;
  shape.height = 1;
  shape.bitCount = 32;
  Image image = LoadBytes(IconBytes(shape, {}, {1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->Channels(), 4);
  EXPECT_EQ(image.Palette, nullptr);
  // GetPixelRGB puts red in the lowest byte. The second pixel is stored as B 5, G 6, R 7, and the
  // mask leaves out whatever the top byte holds.
  EXPECT_EQ(image.GetPixelRGB(1, 0) & 0xFFFFFF, 7u | 6u << 8 | 5u << 16);
  shape.bitCount = 24;
  // Two 24-bit pixels take 6 bytes, so two filler bytes complete the row.
  image = LoadBytes(IconBytes(shape, {}, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  EXPECT_EQ(image.Raster->Channels(), 3);
  EXPECT_EQ(image.GetPixelRGB(0, 0) & 0xFFFFFF, 3u | 2u << 8 | 1u << 16);
  EXPECT_EQ(image.GetPixelRGB(1, 0) & 0xFFFFFF, 6u | 5u << 8 | 4u << 16);
}

// Icons 37 pixels wide, so that rows need padding, from both tools at each
// depth they write, read as the tool itself reads them.
TEST(IcoReader, IconsOfImageMagickAndPillowAt37PixelsWide) {
  const std::string source = ScratchPath("source.ppm");
  test_tools::WritePpm(source, 37, 23, test_tools::PatternRgb(37, 23));
  // Names of absent tools are gathered and reported at the end, so the tool that is present is
  // still compared before the test counts as skipped.
  std::string missing;
  if (test_tools::HaveTool(kConvert)) {
    // The empty string leaves the colours unreduced; the others limit their number so that palette
    // icons are covered too.
    for (const char* colours : {"2", "16", "200", ""}) {
      SCOPED_TRACE(std::string("ImageMagick colours ") + colours);
      const std::string icon = ScratchPath(std::string("magick") + colours + ".ico");
      const std::string reduce = *colours != 0 ? std::string(" -colors ") + colours : "";
      ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " '" + source + "'" + reduce + " '" + icon + "'"));
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::MagickPixels(icon, theirs));
      ExpectSamePixels(test_tools::ImagePixels(LoadICO(icon.c_str())), theirs);
    }
  } else {
    missing += " ImageMagick";
  }
  if (test_tools::HavePillow()) {
    for (const char* mode : {"1", "L", "P", "RGB", "RGBA"}) {
      SCOPED_TRACE(std::string("Pillow mode ") + mode);
      const std::string icon = ScratchPath(std::string("pillow") + mode + ".ico");
      ASSERT_TRUE(test_tools::Run(std::string(kPython) + " -c \"from PIL import Image; Image.open('" + source +
                                  "').convert('" + mode + "').save('" + icon +
                                  "', sizes=[(37, 23)], bitmap_format='bmp')\""));
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::PillowPixels(icon, theirs));
      ExpectSamePixels(test_tools::ImagePixels(LoadICO(icon.c_str())), theirs);
    }
  } else {
    missing += " Pillow";
  }
  if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
}

// A width byte of 0 means 256. Such an icon, all white, once went on to the
// Targa reader, which took it for a dark picture.
TEST(IcoReader, WidthByteZeroIs256) {
  IconShape shape;
  shape.width = 0;
  shape.headerWidth = 256;
  shape.height = 3;
  shape.bitCount = 1;
  const Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0};
  const std::string path = ScratchPath("white256.ico");
  // 256 pixels at 1 bit are 32 bytes per row, already a multiple of four. All bits set select
  // entry 1, white.
  test_tools::WriteFileBytes(path, IconBytes(shape, palette, Bytes(3 * 32, 0xFF)));
  // LoadPicture chooses the reader itself, so it must come to the same picture as the direct call.
  for (const Image& image : {LoadICO(path.c_str()), LoadPicture(path.c_str())}) {
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetSize1D(), 256u);
    EXPECT_EQ(image.Raster->GetSize2D(), 3u);
    EXPECT_EQ(image.Palette, nullptr);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 256; ++x) ASSERT_EQ(image.Raster->GetValue2D(x, y), 1u) << x << "," << y;
  }
  if (!test_tools::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  const std::string pillow = ScratchPath("pillow256.ico");
  ASSERT_TRUE(test_tools::Run(std::string(kPython) + " -c \"from PIL import Image; Image.new('1', (256, 256), 1).save('" +
                              pillow + "', sizes=[(256, 256)], bitmap_format='bmp')\""));
  // Confirms that Pillow also writes 0 for a width of 256, so the comparison below really
  // exercises that case.
  ASSERT_EQ(test_tools::ReadFileBytes(pillow)[6], 0);
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::PillowPixels(pillow, theirs));
  ExpectSamePixels(test_tools::ImagePixels(LoadICO(pillow.c_str())), theirs);
}

// Neither call is told the format, so the round trip works only if both the writer and the reader
// are found through the registry.
TEST(IcoReader, RegisteredUnderIco) {
  const std::string path = ScratchPath("reg.ico");
  ASSERT_EQ(SavePicture(path.c_str(), MakeIcon(6, 5, 4, false)), 0);
  Image back = LoadPicture(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  ExpectSamePixels(test_tools::ImagePixels(back), test_tools::ImagePixels(MakeIcon(6, 5, 4, false)));
}

TEST(IcoReader, TruncatedAndMutatedFilesNeverCrash) {
  const std::string path = ScratchPath("whole.ico");
  ASSERT_EQ(SaveICO(path.c_str(), MakeIcon(13, 7, 8, false)), 0);
  const Bytes whole = test_tools::ReadFileBytes(path);
  for (size_t size = 0; size < whole.size(); size += 3) {
    Image image = LoadBytes(Bytes(whole.begin(), whole.begin() + size));
    // Once the palette is whole, the rows read so far are kept.
    if (size >= 22 + 40 + 1024) {
      EXPECT_NE(image.Raster, nullptr) << size;
    }
  }
  // A fixed start value makes every run mutate the same bytes, so a crash can be repeated. The
  // unsigned arithmetic wraps at 32 bits by design.
  uint32_t state = 77;
  auto next = [&]() { return state = state * 1664525u + 1013904223u; };
  for (const Bytes& seed : {whole, IconBytes(IconShape{}, TestPalette(8), {4, 5, 6, 1, 2, 3})}) {
    for (int round = 0; round < 150; ++round) {
      Bytes file = seed;
      // The top two bits give 0 to 3, so one to four bytes change per round. Offsets stay below
      // 70, which covers the directory, the info header and the first two palette entries, where a
      // changed byte can alter sizes and counts.
      for (int i = 0, n = 1 + static_cast<int>(next() >> 30); i < n; ++i)
        file[(next() >> 8) % 70] = static_cast<uint8_t>(next() >> 24);
      Image image = LoadBytes(file);
    }
  }
}

TEST(IcoReader, FailedAllocationsLeaveNothingBehind) {
  const std::string path = ScratchPath("alloc.ico");
  Image source = MakeIcon(6, 5, 8, false);
  ASSERT_EQ(SaveICO(path.c_str(), source), 0);
  for (long n = 1; n <= 12; ++n) {
    // The icon is saved before the loop, so the hook is active only around loading. The image is
    // declared after the scope and is therefore destroyed first, while the hook is still in place.
    alloc_hook::Scope failing(n);
    Image image = LoadICO(path.c_str());
  }
}

}  // namespace
