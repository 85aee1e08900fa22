// LoadPNM against files of netpbm, ImageMagick and Pillow, small texts
// written here, and truncated files.
#include "formats/pnm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ExpectSamePixels;
using test_tools::RgbPicture;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// Writes the text to a scratch file under the given name and loads that file with LoadPNM, so each
// case goes through real file reading. The string keeps its own length, so pixel data may hold
// zero bytes, but callers must then build it with an explicit count because a plain literal ends
// at the first zero.
Image LoadText(const std::string& text, const std::string& name = "file.pnm") {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, Bytes(text.begin(), text.end()));
  return LoadPNM(path.c_str());
}

// Lists the pixels row by row with x running fastest, the order in which the expected lists are
// written. It dereferences Raster, so callers first assert that the image is not empty.
std::vector<uint32_t> Values(const Image& image) {
  std::vector<uint32_t> values;
  for (uint32_t y = 0; y < image.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < image.Raster->GetSize1D(); ++x) values.push_back(image.Raster->GetValue2D(x, y));
  return values;
}

// One text file and what must come of it. With depth 0 the image must be empty, and width, height
// and values are not looked at.
struct TextCase {
  const char* name;
  std::string text;
  int depth;  // 0: no picture
  uint32_t width, height;
  // Row order; 24-bit pixels are packed with red in the low byte. An empty list leaves the pixel
  // values unchecked.
  std::vector<uint32_t> values;
};

class PnmText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PnmText, GivesItsRasterAndValues) {
  const TextCase& c = GetParam();
  Image image = LoadText(c.text);
  // The return has to come before the checks below, which read through Raster.
  if (c.depth == 0) {
    EXPECT_TRUE(image.IsEmpty());
    return;
  }
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetPlanes(), c.depth);
  EXPECT_EQ(image.Raster->GetSize1D(), c.width);
  EXPECT_EQ(image.Raster->GetSize2D(), c.height);
  // Gray and bitmap values stand for brightness directly, so no colour table may come with them.
  EXPECT_EQ(image.Palette, nullptr);
  if (!c.values.empty()) {
    EXPECT_EQ(Values(image), c.values);
  }
}

// The depth follows the maximum: 7 and 15 give 4 planes, 255 gives 8, 1023 and 65535 give 16, and
// the values stay unscaled (1000 of 1023 remains 1000). In P1 each digit is a pixel of its own and
// is inverted, so "01 011" reads 0 1 0 1 1 and becomes 1 0 1 0 0, while in P2 "0101" is the one
// number 101. A width of 65537 keeps its low 16 bits and becomes 1. Pixels that the data does not
// reach stay 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PnmText,
    ::testing::Values(
        TextCase{"Gray4", "P2 3 1 15 0 7 15", 4, 3, 1, {0, 7, 15}},
        TextCase{"BitsInverted", "P1\n2 2\n1 0\n0 1\n", 1, 2, 2, {0, 1, 1, 0}},
        TextCase{"Rgb", "P3 1 1 255 10 20 30", 24, 1, 1, {10 + 20 * 256 + 30 * 65536}},
        TextCase{"CommentsBeforeTheWidth", "P2\n# one\n#two words\n2 1\n255\n9 8\n", 8, 2, 1, {9, 8}},
        TextCase{"CommentsBeforeEveryNumber", "P2 3 # width\n1 #height\n\n# max\n255 4 5 6", 8, 3, 1, {4, 5, 6}},
        TextCase{"CommentsInTheData", "P2 3 1 255\n1 # 5 5\n2 3", 8, 3, 1, {1, 2, 3}},
        TextCase{"FractionDropped", "P2 3 1 255 1.75 2.5 3", 8, 3, 1, {1, 2, 3}},
        TextCase{"LetterEndsTheData", "P2 3 1 255 1 x 2", 8, 3, 1, {1, 0, 0}},
        TextCase{"OtherCharactersArePassedOver", "P2 3 1 255 1,2;+3", 8, 3, 1, {1, 2, 3}},
        TextCase{"BitmapDigitsNeedNoSpace", "P1 5 1 01 011", 1, 5, 1, {1, 0, 1, 0, 0}},
        TextCase{"AdjacentDigitsAreOneNumber", "P2 3 1 255 0101 0 1", 8, 3, 1, {101, 0, 1}},
        TextCase{"ShortDataKeepsWhatCame", "P2 2 2 255 4 5 6", 8, 2, 2, {4, 5, 6, 0}},
        TextCase{"Maximum1023", "P2 1 1 1023 1000", 16, 1, 1, {1000}},
        TextCase{"Maximum7", "P2 1 1 7 6", 4, 1, 1, {6}},
        TextCase{"Maximum65535", "P2 1 1 65535 65535", 16, 1, 1, {65535}},
        TextCase{"Maximum1GivesNoRaster", "P2 1 1 1 1", 0, 0, 0, {}},
        TextCase{"MaximumZero", "P2 1 1 0 0", 0, 0, 0, {}},
        TextCase{"NegativeMaximum", "P2 1 1 -5 0", 0, 0, 0, {}},
        TextCase{"WidthZero", "P2 0 1 255", 0, 0, 0, {}},
        TextCase{"RawWidthZero", "P4 0 1 ", 0, 0, 0, {}},
        TextCase{"WidthTakenAs16Bits", "P2 65537 1 255 7", 8, 1, 1, {7}},
        TextCase{"ColourWidthZeroIsEmpty", "P3 0 1 255", 0, 0, 0, {}},
        TextCase{"EndsBeforeTheWidth", "P5\n# only a comment\n", 0, 0, 0, {}},
        TextCase{"RawGrayMustBe255", "P5 1 1 65535\n\x01\x02", 0, 0, 0, {}},
        TextCase{"RawColourMustBe255", "P6 1 1 15\n\x01\x02\x03", 0, 0, 0, {}},
        TextCase{"MagicOutOfRange", "P7 1 1 255 1", 0, 0, 0, {}},
        TextCase{"MagicTooLong", "P22 1 1 255 1", 0, 0, 0, {}},
        TextCase{"NotNetpbm", "BM 1 1 255 1", 0, 0, 0, {}},
        TextCase{"Empty", "", 0, 0, 0, {}}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(PnmReader, RawFormsAfterTheSingleEndingCharacter) {
  std::string gray = "P5\n# comment\n640 480\n255\n";
  // 251 does not divide 640, so each row starts 138 steps further on in the cycle than the row
  // before, and a reader that repeats or shifts rows gives other values.
  for (int i = 0; i < 640 * 480; ++i) gray += static_cast<char>(i % 251);
  Image image = LoadText(gray);
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetPlanes(), 8);
  EXPECT_EQ(image.Raster->GetSize1D(), 640u);
  EXPECT_EQ(image.Raster->GetSize2D(), 480u);
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 0u);
  // The last pixel has index 307199, which leaves 226 modulo 251; it is right only if no byte was
  // lost or added on the way.
  EXPECT_EQ(image.Raster->GetValue2D(639, 479), uint32_t((640 * 480 - 1) % 251));

  // The white space that ends the maximum is one byte; a blank after it is
  // pixel data.
  Image rgb = LoadText(std::string("P6 2 1 255  \x01\x02\x03\x04\x05", 17));
  ASSERT_FALSE(rgb.IsEmpty());
  // The second blank, 0x20, is the red of the first pixel. With 01 and 02 as green and blue that
  // makes 0x020120, and 03 04 05 make 0x050403.
  EXPECT_EQ(Values(rgb), (std::vector<uint32_t>{0x020120, 0x050403}));

  // Bits: 1 is black and becomes 0; rows are padded to whole bytes.
  Image bits = LoadText(std::string("P4 10 2\n\xC0\x40\x00\x80", 12));
  ASSERT_FALSE(bits.IsEmpty());
  // 0xC0 is 11000000, eight pixels of which the first two are black; inverted it is 00111111, or
  // 0x3F.
  EXPECT_EQ(bits.Raster->GetRowData(0)[0], 0x3F);
  // A row of 10 pixels uses only the top two bits of its second byte, so the mask leaves the six
  // padding bits out. Here 01 from 0x40 turns into 10, and in the second row 10 from 0x80 turns
  // into 01.
  EXPECT_EQ(bits.Raster->GetRowData(0)[1] & 0xC0, 0x80);
  EXPECT_EQ(bits.Raster->GetRowData(1)[1] & 0xC0, 0x40);
}

// A comment may stand before any header number; ImageMagick reads such files.
TEST(PnmReader, CommentsBeforeTheLaterNumbersOfRawFiles) {
  // The comment stands between width and height and runs to the line end, so the height 2 is found
  // on the next line.
  const std::string text = std::string("P5 3 # c\n 2 255\n") + "\x01\x02\x03\x40\x50\xFF";
  Image image = LoadText(text);
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetSize1D(), 3u);
  EXPECT_EQ(image.Raster->GetSize2D(), 2u);
  EXPECT_EQ(Values(image), (std::vector<uint32_t>{1, 2, 3, 0x40, 0x50, 0xFF}));
  // The skip leaves the test at this point, so the checks above still run on machines without
  // ImageMagick.
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string path = test_tools::WriteText("comments.pgm", text);
  test_tools::RgbPicture theirs;
  ASSERT_TRUE(test_tools::MagickPixels(path, theirs));
  test_tools::ExpectSamePixels(test_tools::ImagePixels(image), theirs);
}

TEST(PnmReader, ShortRawFileKeepsTheRowsRead) {
  // The header promises six pixels and five bytes follow. The half-filled last row is kept, with 0
  // for the pixel that has no byte.
  Image image = LoadText(std::string("P5 2 3 255\n\x01\x02\x03\x04\x05", 16));
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetSize2D(), 3u);
  EXPECT_EQ(Values(image), (std::vector<uint32_t>{1, 2, 3, 4, 5, 0}));
  // A header that ends with the file has no rows at all.
  Image none = LoadText("P5 2 3 255");
  ASSERT_FALSE(none.IsEmpty());
  // The size comes from the header alone: 2 by 3 gives six zeros, not an empty image.
  EXPECT_EQ(Values(none), std::vector<uint32_t>(6, 0));
}

TEST(PnmReader, RegisteredForPbmAndPpmNames) {
  const std::string text = "P2 2 1 255 3 4";
  // The text is P2 under all three names, so the extension only leads to the reader and the magic
  // number decides the form. The upper-case name shows that case does not matter.
  for (const char* name : {"pic.pbm", "pic.PPM", "pic.pgm"}) {
    const std::string path = ScratchPath(name);
    test_tools::WriteFileBytes(path, Bytes(text.begin(), text.end()));
    Image image = LoadPicture(path.c_str());
    ASSERT_FALSE(image.IsEmpty()) << name;
    EXPECT_EQ(Values(image), (std::vector<uint32_t>{3, 4})) << name;
  }
  // These names are registered for reading; saving under one of them must report -1.
  EXPECT_EQ(SavePicture(ScratchPath("out.pbm").c_str(), LoadText(text)), -1);
}

TEST(PnmReader, HugeSizesAreRefusedBeforeAnythingIsAllocated) {
  // Both sides fit in 16 bits, so cutting the numbers down does not shrink them. At three bytes a
  // pixel the raster would need 12,884,508,675 bytes, more than 32 bits can count.
  EXPECT_TRUE(LoadText("P6 65535 65535 255\n").IsEmpty());
  EXPECT_TRUE(LoadText("P2 65535 65535 65535\n").IsEmpty());
}

// Our decoding as 8-bit R, G, B: bitmaps black (0) and white, gray maps of
// 8 bits as their values.
RgbPicture OurPixels(const Image& image) {
  RgbPicture picture;
  picture.width = image.Raster->GetSize1D();
  picture.height = image.Raster->GetSize2D();
  // The cast comes before the multiplication so that the product is formed in size_t, not in 32
  // bits.
  picture.rgb.resize(size_t(picture.width) * picture.height * 3);
  const int depth = image.Raster->GetPlanes();
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      uint32_t v = image.Raster->GetValue2D(x, y);
      size_t p = (size_t(y) * picture.width + x) * 3;
      if (depth == 24) {
        // Red is the low byte: 0x1E140A gives 10, 20, 30.
        picture.rgb[p] = static_cast<uint8_t>(v), picture.rgb[p + 1] = static_cast<uint8_t>(v >> 8);
        picture.rgb[p + 2] = static_cast<uint8_t>(v >> 16);
      } else {
        // A bit is stretched to 0 or 255, and other depths keep their low byte. Only rasters of 1,
        // 8 and 24 planes therefore compare properly here; 4 or 16 planes would need scaling.
        const auto g = static_cast<uint8_t>(depth == 1 ? v * 255 : v);
        picture.rgb[p] = picture.rgb[p + 1] = picture.rgb[p + 2] = g;
      }
    }
  return picture;
}

struct ToolCase {
  const char* name;
  // "pil" stands for Pillow and is looked up by HavePillow; other names go to HaveTool.
  const char* tool;     // what must be installed
  const char* command;  // %s source P6, %o the file to read, %r its raw P4/P5/P6 form
};

std::string Fill(std::string text, const std::string& source, const std::string& out, const std::string& raw) {
  // Each value goes in between single quotes, which serve the shell and also form the string
  // literals inside the Python commands. The search restarts from the beginning after each
  // replacement, so a value must not contain its own key, or the loop would not end.
  for (auto [key, value] : {std::pair<std::string, std::string>{"%s", source}, {"%o", out}, {"%r", raw}})
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, 2, "'" + value + "'");
  return text;
}

class PnmFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(PnmFromTools, PixelsEqualTheToolsOwnDecoding) {
  const ToolCase& c = GetParam();
  if (std::string(c.tool) == "pil" ? !test_tools::HavePillow() : !test_tools::HaveTool(c.tool))
    GTEST_SKIP() << c.tool << " is not installed";
  const std::string source = ScratchPath("source.ppm"), out = ScratchPath("out.pnm"), raw = ScratchPath("raw.pnm");
  // 37 is not a multiple of 8, so raw bitmap rows end in padding bits, and unequal sides show up a
  // swap of width and height.
  test_tools::WritePpm(source, 37, 11, test_tools::PatternRgb(37, 11));
  ASSERT_TRUE(test_tools::Run(Fill(c.command, source, out, raw))) << Fill(c.command, source, out, raw);
  RgbPicture theirs;
  // The expected pixels come from the raw file through the helper's ReadPnm, so LoadPNM is not
  // measured against itself.
  ASSERT_TRUE(test_tools::ReadPnm(raw, theirs));
  Image image = LoadPNM(out.c_str());
  ASSERT_FALSE(image.IsEmpty());
  ExpectSamePixels(OurPixels(image), theirs);
}

// A producer of plain text also needs a raw file with the same pixels, made by the tool or copied
// from the source; output that is raw already is simply copied to %r. pgmramp and ppmmake take no
// source and get the size on the command line. Pillow's 'PPM' writer picks P4, P5 or P6 by the
// image mode.
INSTANTIATE_TEST_SUITE_P(
    Producers, PnmFromTools,
    ::testing::Values(
        ToolCase{"NetpbmPlainColour", "pnmtopnm", "pnmtopnm -plain %s > %o && cp %s %r"},
        ToolCase{"NetpbmPlainGray", "ppmtopgm", "ppmtopgm %s > %r && pnmtopnm -plain %r > %o"},
        ToolCase{"NetpbmPlainBits", "pgmtopbm", "ppmtopgm %s | pgmtopbm -threshold > %r && pnmtopnm -plain %r > %o"},
        ToolCase{"NetpbmRawBits", "pgmtopbm", "ppmtopgm %s | pgmtopbm -threshold > %o && cp %o %r"},
        ToolCase{"NetpbmRamp", "pgmramp", "pgmramp -lr 37 11 > %o && cp %o %r"},
        ToolCase{"NetpbmFlatColour", "ppmmake", "ppmmake rgb:12/34/56 37 11 > %o && cp %o %r"},
        ToolCase{"NetpbmFromPam", "pamtopnm", "convert-im6.q16 %s PAM:- | pamtopnm > %o && cp %o %r"},
        ToolCase{"MagickPlainGray", "convert-im6.q16",
                 "convert-im6.q16 %s -colorspace gray -compress none PGM:%o && convert-im6.q16 %o PGM:%r"},
        ToolCase{"MagickPlainColour", "convert-im6.q16", "convert-im6.q16 %s -compress none PPM:%o && cp %s %r"},
        ToolCase{"MagickPlainBits", "convert-im6.q16",
                 "convert-im6.q16 %s -monochrome -compress none PBM:%o && convert-im6.q16 %o PBM:%r"},
        ToolCase{"PillowGray", "pil",
                 "/usr/bin/python3 -c \"from PIL import Image; Image.open(%s).convert('L').save(%o, 'PPM')\" "
                 "&& cp %o %r"},
        ToolCase{"PillowBits", "pil",
                 "/usr/bin/python3 -c \"from PIL import Image; Image.open(%s).convert('1').save(%o, 'PPM')\" "
                 "&& cp %o %r"},
        ToolCase{"PillowColour", "pil",
                 "/usr/bin/python3 -c \"from PIL import Image; Image.open(%s).save(%o, 'PPM')\" && cp %o %r"}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST(PnmReader, TruncationAtEveryFewBytesNeverCrashes) {
  std::vector<std::string> files = {"P1\n# c\n5 3\n1 0 1 0 1\n0 1 0 1 0\n1 1 1 1 1\n",
                                    "P2 4 2 65535\n0 100 65535 7.5\n# end\n1 2 3 4\n",
                                    "P3 2 2 255 1 2 3 4 5 6 7 8 9 10 11 12\n"};
  std::string raw = "P6 5 4 255\n";
  // 5 by 4 pixels of three bytes are 60 bytes, so the uncut file is complete, as is the P4 file
  // below with two bytes for each of its three rows of 9 pixels.
  for (int i = 0; i < 60; ++i) raw += static_cast<char>(i * 37);
  files.push_back(raw);
  files.push_back(std::string("P4 9 3\n") + std::string(6, '\x5A'));
  for (const std::string& whole : files)
    for (size_t length = 0; length <= whole.size(); ++length) {
      Image image = LoadText(whole.substr(0, length));
      if (!image.IsEmpty()) {
        EXPECT_GT(image.Raster->GetSize2D(), 0u);
      }
    }
}

TEST(PnmReader, FailedAllocationsLeaveNothingBehind) {
  for (long n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    // Declared ahead of the images, the scope is destroyed after them, so loading and freeing both
    // happen while the hook is in force. The images are not checked, as a load may succeed or fail
    // depending on n; both calls just have to return.
    alloc_hook::Scope failing(n);
    Image gray = LoadText("P2 3 2 255 1 2 3 4 5 6", "gray.pgm");
    Image rgb = LoadText("P3 1 2 255 1 2 3 4 5 6", "rgb.ppm");
  }
}

}  // namespace
