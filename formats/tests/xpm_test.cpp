// XPM3 and XPM2: the colour parser, depth and palette rules, golden output,
// refused headers, truncation, and files of and for netpbm, ImageMagick and
// Pillow.
#include "formats/xpm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ReadText;
using test_tools::ScratchPath;
using test_tools::WriteText;

// An XPM3 file of one row holding every colour once; colour j is #0000jj
// (or the given specifications).
std::string Xpm3(unsigned colours, unsigned cpp, const std::vector<std::string>& specs = {}) {
  // The picture is `colours` pixels wide and one high, so 17 colours at two characters give the
  // values line "17 1 17 2".
  std::string text = "/* XPM */\nstatic char * test_1[] = {\n/* values */\n\"" + std::to_string(colours) + " 1 " +
                     std::to_string(colours) + " " + std::to_string(cpp) + "\",\n";
  std::string row;
  for (unsigned j = 0; j < colours; ++j) {
    std::string code;
    // The code is j in base 64, lowest digit first, with digits from '0' to 'o', a range without
    // the double quote that would end the string. j = 299 at cpp 2 gives 299 % 64 = 43, '[', then
    // 299 / 64 = 4, '4': "[4". Codes stay distinct while `colours` is at most 64 to the power cpp.
    for (unsigned i = 0, rest = j; i < cpp; ++i, rest /= 64) code += char('0' + rest % 64);
    char spec[32];
    // Past 255 the number carries into green: j = 299 is 0x12B and gives "#00012B".
    std::snprintf(spec, sizeof spec, "c #%06X", j);
    // Colours beyond the end of `specs` fall back to the numbered blue, so a caller may give just
    // the first few.
    text += "\"" + code + " " + (j < specs.size() ? specs[j] : std::string(spec)) + "\",\n";
    row += code;
  }
  return text + "/* pixels */\n\"" + row + "\"\n};\n";
}

// Reads Palette without a null check, so callers assert first that the image has one.
ColorQuad Entry(const Image& image, uint32_t i) {
  ColorQuad q;
  image.Palette->GetColor1D(i, &q);
  return q;
}

// The kinds expected here are 0 for a refused specification, 1 for six hex digits, 2 for twelve
// and 3 for a name. Names match in any case but with their blanks and asterisk: "alice blue" is
// found, "AliceBlue" and "Gainsboro" are not. The key may be c or s; m is refused.
TEST(XpmColour, ParsesSpecifications) {
  struct Case {
    const char* text;
    int kind;
    uint32_t r, g, b;
  } cases[] = {
      {" c #FF8000", 1, 255, 128, 0},
      {" c #ff8000", 1, 255, 128, 0},
      {" c #FFFF80800000", 2, 65535, 32896, 0},
      {" c None", 3, 0, 0, 0},
      {" c #FFF", 0, 0, 0, 0},
      {" m white", 0, 0, 0, 0},
      {"\tc red", 3, 255, 0, 0},
      {" s  alice blue", 3, 0xF0, 0xF8, 0xFF},
      {" c AliceBlue", 0, 0, 0, 0},
      {" c Gainsboro", 0, 0, 0, 0},
      {" c gainsboro*", 3, 0xDC, 0xDC, 0xDC},
      {" c web gray", 3, 0x80, 0x80, 0x80},
      {" c #102030 s x", 1, 0x10, 0x20, 0x30},
      {" c ", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from 7 shows a channel the parser left alone: black and None expect 0, and alpha is
    // expected to be 0 for any recognised colour.
    ColorQuad q{7, 7, 7, 7};
    EXPECT_EQ(ParseXPMColour(c.text, q), c.kind) << c.text;
    // What a refused specification leaves in q is not part of the contract tested here.
    if (c.kind == 0) continue;
    EXPECT_EQ(q.R, c.r) << c.text;
    EXPECT_EQ(q.G, c.g) << c.text;
    EXPECT_EQ(q.B, c.b) << c.text;
    EXPECT_EQ(q.A, 0u) << c.text;
  }
  // Pins both ends of the table by index, so an entry added or dropped in between shows up as a
  // shifted "None".
  EXPECT_STREQ(ColourNameTable[0].name, "Alice Blue");
  EXPECT_STREQ(ColourNameTable[145].name, "None");
}

// The depth is the smallest of 1, 2, 4, 8 and 16 bits that holds the highest index: 16 colours end
// at index 15 and take 4 bits, 17 end at 16 and take 8. The two cases of 300 colours show that the
// characters per pixel have no say in it.
TEST(Xpm3, DepthFollowsTheColourCount) {
  const struct {
    unsigned colours, cpp;
    int depth;
  } cases[] = {{2, 1, 1}, {3, 1, 2}, {16, 1, 4}, {17, 2, 8}, {300, 2, 16}, {300, 4, 16}};
  for (const auto& c : cases) {
    const Image image = LoadXPM(WriteText("d.xpm", Xpm3(c.colours, c.cpp)).c_str());
    ASSERT_NE(image.Raster, nullptr) << c.colours;
    EXPECT_EQ(image.Raster->GetPlanes(), c.depth) << c.colours;
    // Holds for two colours as well: they are #000000 and #000001, which is not the black and
    // white ramp whose palette is dropped.
    ASSERT_NE(image.Palette, nullptr);
    // Column j of the row holds the code of colour j, so pixel and index must be equal.
    for (uint32_t j = 0; j < c.colours; ++j) {
      ASSERT_EQ(image.Raster->GetValue2D(j, 0), j) << c.colours;
      // Blue carries the low byte of j: entry 299 has blue 0x2B, which is 299 & 0xFF.
      ASSERT_EQ(Entry(image, j).B, j & 0xFF);
    }
  }
}

TEST(Xpm3, PaletteChannelsAndGrayRamps) {
  Image eight = LoadXPM(WriteText("8.xpm", Xpm3(3, 1, {"c #102030", "c red", "c #FFFFFF"})).c_str());
  ASSERT_NE(eight.Palette, nullptr);
  // 24 planes are three channels of 8 bits; one twelve-digit colour in the list makes it 48, as in
  // the next picture.
  EXPECT_EQ(eight.Palette->GetPlanes(), 24);
  EXPECT_EQ(Entry(eight, 1).R, 255u);

  Image wide = LoadXPM(WriteText("16.xpm", Xpm3(3, 1, {"c #102030", "c #123456789ABC", "c bogus"})).c_str());
  ASSERT_NE(wide.Palette, nullptr);
  EXPECT_EQ(wide.Palette->GetPlanes(), 48);
  // In a 16-bit palette an 8-bit level moves up by eight bits with zeros below: 0x10 becomes
  // 0x1000, not 0x1010.
  EXPECT_EQ(Entry(wide, 0).R, 0x1000u);
  EXPECT_EQ(Entry(wide, 0).B, 0x3000u);
  EXPECT_EQ(Entry(wide, 1).G, 0x5678u);
  EXPECT_EQ(Entry(wide, 2).R, 0u);  // unrecognised: as created

  // Black and white over one bit is the gray ramp: no palette.
  Image ramp = LoadXPM(WriteText("g.xpm", Xpm3(2, 1, {"c black", "c #FFFFFF"})).c_str());
  // Checked before the palette, since a refused file could otherwise pass for one whose palette
  // was dropped.
  ASSERT_NE(ramp.Raster, nullptr);
  EXPECT_EQ(ramp.Palette, nullptr);
}

TEST(Xpm3, RefusesHeaders) {
  // First come two declarations, one without "static" and one with "const" after "char"; "static
  // const char" is accepted elsewhere. Then zero, oversized, absent and non-numeric values. 60000
  // by 60000 keeps both sides below 65536 but asks for 3.6 billion pixels from a tiny file. The
  // last has no blank between "[]" and "=".
  const char* const bad[] = {
      "/* XPM */\nconst char *x[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char const *x[] = {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"1 0 1 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"1 1 1 5\",\n\"aaaaa c red\",\n\"aaaaa\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"1 1 1 0\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"1 1 65537 3\",\n\"aaa c red\",\n\"aaa\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"65536 1 1 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"1 1 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"1 1 x 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[] = {\n\"60000 60000 1 1\",\n\"a c red\",\n\"a\"\n};\n",
      "/* XPM */\nstatic char *x[]= {\n\"1 1 1 1\",\n\"a c red\",\n\"a\"\n};\n",
  };
  for (const char* text : bad) EXPECT_EQ(LoadXPM(WriteText("bad.xpm", text).c_str()).Raster, nullptr) << text;
  // A null name must give an empty image, like a file that cannot be read.
  EXPECT_EQ(LoadXPM(nullptr).Raster, nullptr);
  // Comments anywhere outside the strings, several strings on no line of
  // their own, and a declaration without the XPM comment.
  const Image fine = LoadXPM(WriteText("ok.xpm",
                                       "static char *x_1[] = {\n/* a \"quoted\" comment */ \"2 1 2 1\",\n"
                                       "\"* c red\", /* star */\n\"/ c blue\",\n\"/\" \"*\"\n};\n")
                                 .c_str());
  ASSERT_NE(fine.Raster, nullptr);
  // The codes are the two characters of a comment mark, so inside strings they must count as plain
  // text. The row is "/" then "*", the second colour and then the first, hence indices 1 and 0.
  EXPECT_EQ(fine.Raster->GetValue2D(0, 0), 1u);
  EXPECT_EQ(fine.Raster->GetValue2D(1, 0), 0u);
}

// Builds a picture without a palette. `value` is a plain function pointer, so it takes only
// lambdas that capture nothing.
Image Gray(int depth, uint32_t width, uint32_t height, uint32_t (*value)(uint32_t x, uint32_t y)) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, height, depth);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, value(x, y));
  image.AttachRaster(raster);
  return image;
}

TEST(SaveXpm, WritesGoldenFile) {
  const Image image = Gray(8, 3, 2, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 255u : 0u; });
  const std::string path = ScratchPath("g.xpm");
  ASSERT_EQ(SaveXPM(path.c_str(), image), 0);
  // Of the 256 possible grays just the two in use are listed, in rising order, with codes from the
  // blank on. The checkerboard gives 0, 255, 0 in row 0, hence " ! ". The last row has no comma
  // and the file ends without a newline; other tests search and edit this text, so a change of
  // layout reaches them too.
  EXPECT_EQ(ReadText(path),
            "/* XPM */\nstatic char *sample[] = {\n/* columns rows colors chars-per-pixel */\n\"3 2 2 1\",\n"
            "\" \tc #000000\",\n\"!\tc #FFFFFF\",\n/* pixels */\n\" ! \",\n\"! !\"\n};");
}

// The writer has 92 code characters, so one reaches 92 colours and two reach 92 * 92 = 8464; the
// cases sit on both sides of each limit.
TEST(SaveXpm, CharactersPerPixel) {
  const struct {
    uint32_t used;
    unsigned cpp;
  } cases[] = {{1, 1}, {92, 1}, {93, 2}, {8464, 2}, {8465, 3}};
  for (const auto& c : cases) {
    // Static storage lets the lambda below read the count without a capture, which the function
    // pointer of Gray would not accept.
    static uint32_t used;
    used = c.used;
    // Numbers the pixels row by row and caps the number at used - 1, so exactly `used` values
    // occur: for 93 the one row runs 0 to 92 and repeats 92 to its end. The factor 7 sets values
    // apart from indices, and 8464 * 7 = 59248 still fits 16 bits.
    const Image image = Gray(16, 100, (c.used + 99) / 100, [](uint32_t x, uint32_t y) {
      return std::min(y * 100 + x, used - 1) * 7;
    });
    const std::string path = ScratchPath("cpp.xpm");
    ASSERT_EQ(SaveXPM(path.c_str(), image), 0);
    const std::string text = ReadText(path);
    // The blank in front and the closing quote tie the match to the end of the values line, so 93
    // cannot be found inside a longer number.
    const std::string values = std::string(" ").append(std::to_string(c.used)) + " " + std::to_string(c.cpp) + "\",";
    EXPECT_NE(text.find(values), std::string::npos) << c.used;
    // Read back: the same pixels as indices, the colours of a 16-bit ramp.
    const Image back = LoadXPM(path.c_str());
    ASSERT_NE(back.Raster, nullptr) << c.used;
    ASSERT_NE(back.Palette, nullptr) << c.used;
    EXPECT_EQ(back.Palette->GetPlanes(), 48);
    int wrong = 0;
    for (uint32_t y = 0; y < back.Raster->GetSize2D(); ++y)
      for (uint32_t x = 0; x < 100; ++x) {
        const uint32_t index = back.Raster->GetValue2D(x, y);
        // The writer numbers the values in rising order, so the pixel with value 35 comes back as
        // index 5, whose colour is again 35 in the full 16 bits.
        const uint32_t want = std::min(y * 100 + x, c.used - 1);
        ColorQuad q;
        back.Palette->GetColor1D(index, &q);
        if (index != want || q.R != want * 7 || q.B != want * 7) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.used;
  }
}

TEST(SaveXpm, PaletteRoundTripAndResults) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(5, 2, 4);
  // Row 1 holds 0, 3, 6, 9 and 12, with gaps the writer has to close; row 0 stays as created.
  for (uint32_t x = 0; x < 5; ++x) raster->SetValue2D(x, 1, x * 3);
  image.AttachRaster(raster);
  APalette* palette = BuildPalette(16, 8);
  // The three bytes grow by different steps, so swapped channels show: entry 12 is 0x4C1824. No
  // byte overflows up to entry 15.
  for (uint32_t i = 0; i < 16; ++i) palette->SetValue1D(i, 0x010203 * i + 0x400000);
  image.SetPalette(palette);
  const std::string path = ScratchPath("p.xpm");
  // Goes through the general entry points rather than SaveXPM and LoadXPM, so the choice of the
  // format is tested as well.
  ASSERT_EQ(SavePicture(path.c_str(), image), 0);
  const Image back = LoadPicture(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  ASSERT_NE(back.Palette, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 4);  // 5 used values, indices 0 to 4
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(back.GetPixelRGB(x, y), image.GetPixelRGB(x, y));
  // The pixel held 12, the fifth value in use, and so becomes index 4; colours survive the trip,
  // indices need not.
  EXPECT_EQ(back.Raster->GetValue2D(4, 1), 4u);

  // Results of the writer: -10 without a raster, -11 for RGB or double rasters, -12 when memory
  // runs out, -1 when the file cannot be opened or written.
  EXPECT_EQ(SaveXPM(path.c_str(), Image()), -10);
  Image colour;
  colour.AttachRaster(CreateRaster2DRGB(2, 2, 8));
  EXPECT_EQ(SaveXPM(path.c_str(), colour), -11);
  Image doubles;
  doubles.AttachRaster(CreateRaster2D(2, 2, -64));
  EXPECT_EQ(SaveXPM(path.c_str(), doubles), -11);
  EXPECT_EQ(SaveXPM(ScratchPath("no/dir.xpm").c_str(), image), -1);
  {
    // The block ends the forced failure before the next save has to build its picture.
    alloc_hook::Scope fail(1, true);
    EXPECT_EQ(SaveXPM(path.c_str(), image), -12);
  }
  // /dev/full opens normally and fails when data reaches it, so the writer must notice errors of
  // buffered output, not just of opening.
  EXPECT_EQ(SaveXPM("/dev/full", Gray(8, 200, 200, [](uint32_t x, uint32_t) { return x; })), -1);
}

TEST(Xpm2, ReadsPlainForm) {
  // With two characters per pixel "aac #102030" is code "aa" directly followed by its key. The
  // first row ends in CR LF, the others in LF, and "zz" is a code no colour has.
  const std::string text =
      "! XPM2\n4 2 3 2\naac #102030\nbbc #FFFF00000000\ncc s black\naabbccaa\r\nccccbbzz\n";
  const Image image = LoadPicture(WriteText("p2.xpm", text).c_str());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 2);
  ASSERT_NE(image.Palette, nullptr);
  // Unlike the XPM3 reader, this one keeps 8-bit channels though a twelve-digit colour is present:
  // 0xFFFF is read as 255.
  EXPECT_EQ(image.Palette->GetPlanes(), 24);
  EXPECT_EQ(Entry(image, 1).R, 255u);
  // The last pixel, "zz", falls back to index 0.
  const uint32_t want[2][4] = {{0, 1, 2, 0}, {2, 2, 1, 0}};
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(image.Raster->GetValue2D(x, y), want[y][x]) << x << "," << y;

  // XPM2 keeps a gray-ramp palette; more than 256 colours or cpp 3 refuse.
  const Image ramp = LoadXPM2(WriteText("r.xpm", "2 1 2 1\n c black\n# c white\n #\n").c_str());
  // The text starts at the values line, so LoadXPM2 does not need the "! XPM2" line. The blank and
  // "#" are the codes here, and the row " #" gives 0 and 1.
  ASSERT_NE(ramp.Raster, nullptr);
  EXPECT_NE(ramp.Palette, nullptr);
  EXPECT_EQ(ramp.Raster->GetValue2D(1, 0), 1u);
  EXPECT_EQ(LoadXPM2(WriteText("m.xpm", "1 1 257 2\n").c_str()).Raster, nullptr);
  EXPECT_EQ(LoadXPM2(WriteText("c.xpm", "1 1 2 3\n").c_str()).Raster, nullptr);
  EXPECT_EQ(LoadXPM2(WriteText("z.xpm", "0 1 2 1\n").c_str()).Raster, nullptr);
}

// No result of the loaders is checked, as a cut file may load in part or be refused; the test
// fails by a crash or a hang.
TEST(Xpm, TruncatedFilesAreSafe) {
  const Image image = Gray(8, 11, 9, [](uint32_t x, uint32_t y) { return (x * 31 + y * 7) % 120; });
  const std::string path = ScratchPath("t.xpm");
  ASSERT_EQ(SaveXPM(path.c_str(), image), 0);
  const std::vector<uint8_t> bytes = test_tools::ReadFileBytes(path);
  const std::string xpm2 = "! XPM2\n4 2 3 2\naac #102030\nbbc #FFFF00000000\ncc s black\naabbccaa\nccccbbzz\n";
  const std::string cut = ScratchPath("cut.xpm");
  // Starts with an empty file. Both loaders get each cut, so they also meet the other form of the
  // format.
  for (size_t n = 0; n < bytes.size(); n += 3) {
    test_tools::WriteFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
    LoadXPM(cut.c_str());
    LoadXPM2(cut.c_str());
  }
  for (size_t n = 0; n < xpm2.size(); ++n) {
    // WriteText gets the bare name while the loaders read through `cut`; the two must go on naming
    // the same file.
    WriteText("cut.xpm", xpm2.substr(0, n));
    LoadXPM2(cut.c_str());
    LoadXPM(cut.c_str());
  }
}

// ---- independent tools ----------------------------------------------------------

uint32_t PackedRgb(const test_tools::RgbPicture& p, uint32_t x, uint32_t y) {
  // Red goes in the low byte, the order GetPixelRGB is compared in: pure red is 0x0000FF, pure
  // blue 0xFF0000.
  return p.At(x, y, 0) | (p.At(x, y, 1) << 8) | (uint32_t(p.At(x, y, 2)) << 16);
}

void ExpectPixels(const Image& image, const test_tools::RgbPicture& want, const std::string& what) {
  ASSERT_NE(image.Raster, nullptr) << what;
  // A failed ASSERT leaves this helper but not the calling test; checking the sizes first keeps
  // the loop below inside both pictures.
  ASSERT_EQ(image.Raster->GetSize1D(), want.width) << what;
  ASSERT_EQ(image.Raster->GetSize2D(), want.height) << what;
  // Counts all differing pixels, while the loop describes just the first three, which keeps a
  // wholly wrong picture readable in the log.
  int wrong = 0;
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t x = 0; x < want.width; ++x)
      if (image.GetPixelRGB(x, y) != PackedRgb(want, x, y) && ++wrong < 4)
        ADD_FAILURE() << what << " " << x << "," << y << std::hex << ": " << image.GetPixelRGB(x, y)
                      << " != " << PackedRgb(want, x, y);
  EXPECT_EQ(wrong, 0) << what;
}

// A picture of few colours, among them named ones.
std::string SourcePpm(unsigned colours) {
  std::vector<uint8_t> rgb = test_tools::PatternRgb(37, 21);
  const uint8_t named[4][3] = {{255, 0, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // Reduces the pattern to a level below `colours`, which is therefore the most colours the
    // picture can have. Levels 0 to 3 become the named colours, so a count of 2 gives red and blue
    // alone.
    const unsigned level = (rgb[i] / 8 + rgb[i + 1] / 16 + rgb[i + 2]) % colours;
    if (level < 4) {
      std::memcpy(&rgb[i], named[level], 3);
    } else {
      // Green, 255 - level, keeps these colours distinct even where level * 7 wraps past 255:
      // level 5 gives (35, 250, 15).
      rgb[i] = uint8_t(level * 7), rgb[i + 1] = uint8_t(255 - level), rgb[i + 2] = uint8_t(level * 3);
    }
  }
  const std::string path = ScratchPath("src.ppm");
  test_tools::WritePpm(path, 37, 21, rgb);
  return path;
}

TEST(XpmTools, ReadsTheirFiles) {
  if (!test_tools::HaveTool("ppmtoxpm") && !test_tools::HaveTool("convert-im6.q16"))
    GTEST_SKIP() << "neither netpbm nor ImageMagick is installed";
  for (unsigned colours : {2u, 7u, 120u}) {
    const std::string ppm = SourcePpm(colours);
    test_tools::RgbPicture want;
    ASSERT_TRUE(test_tools::ReadPnm(ppm, want));
    if (test_tools::HaveTool("ppmtoxpm")) {
      const std::string xpm = ScratchPath("netpbm.xpm");
      ASSERT_TRUE(test_tools::Run("ppmtoxpm -name=from_netpbm '" + ppm + "' > '" + xpm + "'"));
      ExpectPixels(LoadXPM(xpm.c_str()), want, "ppmtoxpm " + std::to_string(colours));
    }
    if (test_tools::HaveTool("convert-im6.q16")) {
      // Newer ImageMagick builds declare their array const, older ones (Debian
      // 12 before its security updates) do not: both forms are read.
      const std::string xpm = ScratchPath("im.xpm");
      ASSERT_TRUE(test_tools::Run("convert-im6.q16 '" + ppm + "' 'xpm:" + xpm + "'"));
      std::string text = ReadText(xpm);
      ExpectPixels(LoadXPM(xpm.c_str()), want, "ImageMagick " + std::to_string(colours));
      // Turns the tool's declaration into the other form, so both are tried whichever build is
      // installed. "static " has 7 characters and "const " has 6, the numbers used for the cut.
      const size_t declared_const = text.find("static const ");
      if (declared_const != std::string::npos)
        text.erase(declared_const + 7, 6);
      else
        text.insert(text.find("static ") + 7, "const ");
      ExpectPixels(LoadXPM(WriteText("im2.xpm", text).c_str()), want, "ImageMagick, the other declaration");
    }
  }
}

TEST(XpmTools, TheyReadOurFiles) {
  const bool netpbm = test_tools::HaveTool("xpmtoppm"), magick = test_tools::HaveTool("convert-im6.q16");
  const bool pillow = test_tools::HavePillow();
  if (!netpbm && !magick && !pillow) GTEST_SKIP() << "no independent XPM reader is installed";
  for (unsigned colours : {2u, 7u, 120u}) {
    const std::string ppm = SourcePpm(colours);
    test_tools::RgbPicture want;
    ASSERT_TRUE(test_tools::ReadPnm(ppm, want));
    // Our pixels: the netpbm file read back (itself checked above), or made
    // here as a palette picture.
    Image image;
    Raster2DAbstract* raster = CreateRaster2D(want.width, want.height, 8);
    APalette* palette = BuildPalette(256, 8);
    // Colours in order of first appearance; the position of a colour is its number.
    std::vector<uint32_t> seen;
    for (uint32_t y = 0; y < want.height; ++y)
      for (uint32_t x = 0; x < want.width; ++x) {
        const uint32_t c = PackedRgb(want, x, y);
        auto at = std::find(seen.begin(), seen.end(), c);
        if (at == seen.end()) {
          palette->SetValue1D(uint32_t(seen.size()), c);
          seen.push_back(c);
          // push_back may move the vector's storage, which leaves the old iterator invalid.
          at = seen.end() - 1;
        }
        // Doubling leaves gaps the writer must close; with at most 120 colours the highest index
        // is 238, within the 256 entries.
        raster->SetValue2D(x, y, uint32_t(at - seen.begin()) * 2);  // every other index
      }
    // Places colour i at the doubled index its pixels use: with three colours, entries 4, 2 and 0
    // are set. Entry 1 still holds colour 1 from the loop above, but no pixel points at it. The
    // test before the decrement lets the unsigned counter stop at 0.
    for (uint32_t i = uint32_t(seen.size()); i-- > 0;) palette->SetValue1D(2 * i, seen[i]);
    image.AttachRaster(raster);
    image.SetPalette(palette);
    const std::string xpm = ScratchPath("ours.xpm"), back = ScratchPath("back.ppm");
    ASSERT_EQ(SaveXPM(xpm.c_str(), image), 0);
    ExpectPixels(LoadXPM(xpm.c_str()), want, "ours " + std::to_string(colours));
    std::vector<std::string> readers;
    if (netpbm) readers.push_back("xpmtoppm '" + xpm + "' > '" + back + "'");
    if (magick) readers.push_back("convert-im6.q16 'xpm:" + xpm + "' 'ppm:" + back + "'");
    // Pillow reads one character per pixel only, and takes every line after
    // the colours for a row, so it gets the file without the comment line.
    if (pillow && seen.size() <= 92) {
      std::string text = ReadText(xpm);
      // 13 is the length of the comment with its newline. The text must match what SaveXPM writes:
      // if it is not found, erase throws.
      text.erase(text.find("/* pixels */\n"), 13);
      const std::string plain = WriteText("pillow.xpm", text);
      readers.push_back("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + plain +
                        "').convert('RGB').save('" + back + "', 'PPM')\"");
    }
    for (const std::string& reader : readers) {
      // Removes the previous reader's output, so a tool that writes nothing cannot pass on an old
      // file.
      std::remove(back.c_str());
      ASSERT_TRUE(test_tools::Run(reader)) << reader;
      test_tools::RgbPicture got;
      ASSERT_TRUE(test_tools::ReadPnm(back, got)) << reader;
      EXPECT_EQ(got.rgb, want.rgb) << reader << " " << colours;
    }
  }
}

}  // namespace

namespace {

// Every depth the writer takes, gray and through a palette, at an odd size:
// netpbm and ImageMagick show what we hold.
TEST(XpmTools, TheyReadOurFilesOfEveryDepth) {
  const bool netpbm = test_tools::HaveTool("xpmtoppm"), magick = test_tools::HaveTool(test_tools::kConvert);
  if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick is installed";
  // 37 pixels of one bit fill four bytes and five bits of a fifth, so shallow rows end inside a
  // byte.
  const uint32_t width = 37, height = 23;
  for (int depth : {1, 2, 4, 8, 16})
    for (bool palette : {false, true}) {
      if (depth == 16 && palette) continue;
      SCOPED_TRACE(std::to_string(depth) + (palette ? " palette" : " gray"));
      // 16-bit levels of the form g * 257, which every tool brings to 8 bits alike.
      Image image;
      image.SetRaster(test_tools::MakeRaster(width, height, depth, [depth](uint32_t x, uint32_t y) {
        // The largest v is 36 * 5 + 22 * 3 = 246, so it fits 8 bits. Shallower depths keep the low
        // bits: at depth 2, v = 18 gives 2. At depth 16, 0x12 becomes 0x1212.
        const uint32_t v = x * 5 + y * 3;
        return depth == 16 ? (v & 0xFF) * 257 : v & ((1u << depth) - 1);
      }));
      if (palette) {
        std::vector<uint8_t> rgb;
        // Three bytes for each of the 2^depth entries, 12 at depth 2; the first entry is (5, 76,
        // 147).
        for (uint32_t i = 0; i < 3u << depth; ++i) rgb.push_back(static_cast<uint8_t>(i * 71 + 5));
        image.SetPalette(test_tools::MakePalette(rgb));
      }
      const std::string xpm = ScratchPath("depth.xpm"), back = ScratchPath("depth.ppm");
      ASSERT_EQ(SaveXPM(xpm.c_str(), image), 0);
      std::vector<std::string> readers;
      if (netpbm) readers.push_back("xpmtoppm '" + xpm + "' > '" + back + "'");
      if (magick)
        readers.push_back(std::string(test_tools::kConvert) + " 'xpm:" + xpm + "' -depth 8 'ppm:" + back + "'");
      for (const std::string& reader : readers) {
        std::remove(back.c_str());
        ASSERT_TRUE(test_tools::Run(reader)) << reader;
        test_tools::RgbPicture got;
        ASSERT_TRUE(test_tools::ReadPnm(back, got)) << reader;
        // The reference is the picture in memory, not the file read back, so an error shared by
        // our writer and reader cannot hide.
        test_tools::ExpectSamePixels(test_tools::ImagePixels(image), got, reader);
      }
    }
}

}  // namespace
