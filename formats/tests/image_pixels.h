#pragma once
// Shared by the format tests: an Image's pixels as 8-bit R, G, B, compared
// with an independent tool's decoding, and the tools' conversions to PPM.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/tests/tool_helpers.h"
#include "raster/image.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace test_tools {

// The colours of the first page (palette entries, gray levels widened to 8
// bits, true colour as it stands).
inline RgbPicture ImagePixels(const Image& image) {
  RgbPicture picture;
  if (image.Raster == nullptr) return picture;
  picture.width = image.Raster->GetSize1D();
  picture.height = image.Raster->GetSize2D();
  picture.rgb.resize(size_t(picture.width) * picture.height * 3);
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint32_t v = image.GetPixelRGB(x, y);
      const size_t p = (size_t(y) * picture.width + x) * 3;
      picture.rgb[p] = static_cast<uint8_t>(v);
      picture.rgb[p + 1] = static_cast<uint8_t>(v >> 8);
      picture.rgb[p + 2] = static_cast<uint8_t>(v >> 16);
    }
  return picture;
}

inline void ExpectSamePixels(const RgbPicture& ours, const RgbPicture& theirs, const std::string& what = "") {
  ASSERT_EQ(ours.width, theirs.width) << what;
  ASSERT_EQ(ours.height, theirs.height) << what;
  size_t differences = 0;
  for (size_t i = 0; i < ours.rgb.size(); ++i)
    if (ours.rgb[i] != theirs.rgb[i] && differences++ < 5)
      ADD_FAILURE() << what << " pixel " << (i / 3) % ours.width << "," << (i / 3) / ours.width << " channel "
                    << i % 3 << ": ours " << int(ours.rgb[i]) << " theirs " << int(theirs.rgb[i]);
  EXPECT_EQ(differences, 0u) << what;
}

// A raster of `depth` bits with pixel (x, y) = value(x, y); 24 and 32 bits
// are 8-bit R, G, B (and A).
template <class F>
Raster2DAbstract* MakeRaster(uint32_t width, uint32_t rows, int depth, F value) {
  Raster2DAbstract* raster = depth == 24 ? CreateRaster2DRGB(width, rows, 8)
                             : depth == 32 ? CreateRaster2DRGBA(width, rows, 8)
                                           : CreateRaster2D(width, rows, depth);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, value(x, y));
  return raster;
}

// An 8-bit palette of the R, G, B triples in `rgb`.
inline APalette* MakePalette(const std::vector<uint8_t>& rgb) {
  APalette* palette = BuildPalette(static_cast<uint32_t>(rgb.size() / 3), 8);
  for (size_t i = 0; i < rgb.size(); ++i) palette->SetSample(static_cast<uint32_t>(i), rgb[i]);
  return palette;
}

inline std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ImageMagick's decoding of a file as 8-bit R, G, B. It keeps a file's row
// order as an orientation tag (a bottom-up Targa file says "BottomLeft")
// instead of turning the rows, so the picture is turned upright here.
inline ::testing::AssertionResult MagickPixels(const std::string& path, RgbPicture& out) {
  const std::string ppm = path + ".magick.ppm";
  return ToolPixels(std::string(kConvert) + " '" + path + "' -auto-orient -depth 8 ppm:'" + ppm + "'", ppm, out);
}

// Pillow's decoding of a file as 8-bit R, G, B.
inline ::testing::AssertionResult PillowPixels(const std::string& path, RgbPicture& out) {
  const std::string ppm = path + ".pillow.ppm";
  return ToolPixels(std::string(kPython) + " -c \"from PIL import Image; Image.open('" + path +
                        "').convert('RGB').save('" + ppm + "', 'PPM')\"",
                    ppm, out);
}

}  // namespace test_tools
