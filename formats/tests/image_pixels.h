#pragma once
// Shared by the format tests: an Image's pixels as 8-bit R, G, B, compared
// with an independent tool's decoding, and the tools' conversions to PPM.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/tests/tool_helpers.h"
#include "raster/image.h"
#include "raster/raster2d.h"

namespace test_tools {

inline const char* const kConvert = "convert-im6.q16";
inline const char* const kPython = "/usr/bin/python3";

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

// ImageMagick's decoding of a file as 8-bit R, G, B. It keeps a file's row
// order as an orientation tag (a bottom-up Targa file says "BottomLeft")
// instead of turning the rows, so the picture is turned upright here.
inline bool MagickPixels(const std::string& path, RgbPicture& out) {
  const std::string ppm = path + ".magick.ppm";
  return Run(std::string(kConvert) + " '" + path + "' -auto-orient -depth 8 ppm:'" + ppm + "'") && ReadPnm(ppm, out);
}

// Pillow's decoding of a file as 8-bit R, G, B.
inline bool PillowPixels(const std::string& path, RgbPicture& out) {
  const std::string ppm = path + ".pillow.ppm";
  return Run(std::string(kPython) + " -c \"from PIL import Image; Image.open('" + path + "').convert('RGB').save('" +
             ppm + "', 'PPM')\"") &&
         ReadPnm(ppm, out);
}

}  // namespace test_tools
