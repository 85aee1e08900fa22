// The readers that decode whole rows (runs into a row, strings of codes into
// a row, layers joined a row at a time) against ImageMagick's decoding of
// the same files, at widths that end rows inside a byte, inside a run and
// inside the decoders' eight- and sixteen-byte copies, and at every depth
// each format stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/image.h"
#include "raster/raster2d.h"

namespace {

using test_tools::RgbPicture;
using test_tools::ScratchPath;

const uint32_t kWidths[] = {1, 2, 7, 13, 33, 301};
constexpr uint32_t kRows = 6;

// A file ImageMagick makes from the pattern picture with `options`.
struct MagickCase {
  const char* Name;     // with the file's extension
  const char* Options;  // before the output name
  const char* Prefix;   // of the output name ("bmp3:", ...)
};

const MagickCase kMagickCases[] = {
    {"gif1.gif", "-colors 2", ""},
    {"gif2.gif", "-colors 4", ""},
    {"gif4.gif", "-colors 16", ""},
    {"gif8.gif", "-colors 200", ""},
    {"gif8i.gif", "-colors 200 -interlace GIF", ""},
    {"gif2i.gif", "-colors 4 -interlace GIF", ""},
    {"pcx24.pcx", "-type TrueColor", ""},
    {"pcx32.pcx", "-type TrueColorAlpha", ""},
    {"pcx8.pcx", "-type Palette", ""},
    {"pcx4.pcx", "-colors 16", ""},
    {"pcx1.pcx", "-monochrome", ""},
    {"rle8.bmp", "-type Palette -compress RLE", "bmp3:"},
    {"rle8few.bmp", "-colors 5 -compress RLE", "bmp3:"},
    {"tga24.tga", "-type TrueColor -compress RLE", ""},
    {"tga32.tga", "-type TrueColorAlpha -compress RLE", ""},
    {"tga8.tga", "-type Palette -compress RLE", ""},
    {"tgagray.tga", "-type Grayscale -compress RLE", ""},
};

TEST(RowPathsTest, ImageMagickFilesAtOddWidths) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  for (uint32_t width : kWidths) {
    const std::string source = ScratchPath("source" + std::to_string(width) + ".ppm");
    test_tools::WritePpm(source, width, kRows, test_tools::PatternRgb(width, kRows));
    for (const MagickCase& c : kMagickCases) {
      const std::string what = std::string(c.Name) + " width " + std::to_string(width);
      const std::string path = ScratchPath(std::to_string(width) + c.Name);
      ASSERT_TRUE(test_tools::Run(std::string(test_tools::kConvert) + " '" + source + "' " + c.Options + " " +
                                  c.Prefix + "'" + path + "'"))
          << what;
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << what;
      test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadPicture(path.c_str())), theirs, what);
    }
  }
}

// A 4-bit BMP of RLE4 runs of every length from 1 to 9 and absolute runs,
// each row ended by an end of line, bottom row first.
std::vector<uint8_t> Rle4Bitmap(uint32_t width, uint32_t rows) {
  std::vector<uint8_t> stream;
  for (uint32_t y = 0; y < rows; ++y) {
    uint32_t x = 0;
    for (uint32_t k = 0; x < width; ++k) {
      const uint32_t left = width - x;
      if (k % 4 == 3 && left >= 5) {
        stream.insert(stream.end(), {0, 5, uint8_t(0x12 + y), uint8_t(0x34 + k), uint8_t(0x50 | (k & 15)), 0});
        x += 5;
        continue;
      }
      const uint32_t n = std::min<uint32_t>(left, 1 + (k + y) % 9);
      stream.insert(stream.end(), {uint8_t(n), uint8_t((k * 7 + y) & 0xFF)});
      x += n;
    }
    stream.insert(stream.end(), {0, 0});
  }
  stream.insert(stream.end(), {0, 1});
  std::vector<uint8_t> file = {'B', 'M'};
  const uint32_t offset = 14 + 40 + 16 * 4;
  test_tools::PutLE32(file, offset + static_cast<uint32_t>(stream.size()));
  test_tools::PutLE32(file, 0);
  test_tools::PutLE32(file, offset);
  test_tools::PutLE32(file, 40);
  test_tools::PutLE32(file, width);
  test_tools::PutLE32(file, rows);
  test_tools::PutLE16(file, 1);
  test_tools::PutLE16(file, 4);
  test_tools::PutLE32(file, 2);  // RLE4
  test_tools::PutLE32(file, static_cast<uint32_t>(stream.size()));
  for (int i = 0; i < 4; ++i) test_tools::PutLE32(file, i < 2 ? 2835 : 16);
  for (uint32_t i = 0; i < 16; ++i) file.insert(file.end(), {uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5), 0});
  file.insert(file.end(), stream.begin(), stream.end());
  return file;
}

TEST(RowPathsTest, Rle4BitmapsAtOddWidths) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  for (uint32_t width : kWidths) {
    const std::string what = "RLE4 width " + std::to_string(width);
    const std::string path = ScratchPath("rle4_" + std::to_string(width) + ".bmp");
    test_tools::WriteFileBytes(path, Rle4Bitmap(width, kRows));
    RgbPicture theirs;
    ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << what;
    test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadPicture(path.c_str())), theirs, what);
  }
}

// Our own writer's gray WPG files of every depth it writes (runs and literal
// groups of every length), as ImageMagick decodes them.
TEST(RowPathsTest, WpgBitmapsAtOddWidths) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  for (int depth : {1, 2, 4, 8}) {
    for (uint32_t width : kWidths) {
      const std::string what = "WPG depth " + std::to_string(depth) + " width " + std::to_string(width);
      const uint32_t top = (1u << depth) - 1;
      Image image;
      image.SetRaster(test_tools::MakeRaster(width, kRows, depth, [&](uint32_t x, uint32_t y) {
        return ((x / (1 + y % 5)) * 7 + y) & top;
      }));
      const std::string path = ScratchPath("wpg" + std::to_string(depth) + "_" + std::to_string(width) + ".wpg");
      ASSERT_EQ(SavePicture(path.c_str(), image), 0) << what;
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::MagickPixels(path, theirs)) << what;
      test_tools::ExpectSamePixels(test_tools::ImagePixels(LoadPicture(path.c_str())), theirs, what);
    }
  }
}

}  // namespace
