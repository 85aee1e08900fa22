// Writes the sample pictures of the demo with the library's own writers:
//   make_samples <directory>
// night_sky.bmp    24-bit, mostly black: its zero share is printed (and it
//                  is what /unlink would delete)
// sunrise.jpg      a JPEG gradient without black: nothing is printed
// badge.bmp        8-bit palette whose index 0 is white: the share of index
//                  0 is printed; with /Gray the share of black pixels instead
#include <cmath>
#include <cstdio>
#include <string>

#include "formats/bmp.h"
#include "formats/jpeg.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

Image NightSky() {
  const uint32_t w = 160, h = 120;
  Image image;
  Raster2DAbstract* raster = CreateRaster2DRGB(w, h, 8);
  uint32_t state = 7;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      state = state * 1103515245u + 12345u;
      uint32_t v = 0;
      if ((state >> 16) % 97 == 0) v = Rgb(255, 255, 220);  // a star
      double dx = x - 120.0, dy = y - 30.0;
      if (dx * dx + dy * dy < 144) v = Rgb(240, 240, 200);  // the moon
      if (y > 100) v = Rgb(10, 20 + (x % 7), 10);          // the ground
      raster->SetValue2D(x, y, v);
    }
  image.SetRaster(raster);
  return image;
}

Image Sunrise() {
  const uint32_t w = 160, h = 120;
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(w, h, 24);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double sun = std::hypot(x - 80.0, y - 90.0);
      uint32_t r = 255 - y / 3, g = static_cast<uint32_t>(120 + 100 * std::exp(-sun / 40)), b = 90 + y;
      raster->SetValue2D(x, y, Rgb(r, g > 255 ? 255 : g, b > 255 ? 255 : b));
    }
  image.SetRaster(raster);
  return image;
}

Image Badge() {
  const uint32_t w = 120, h = 80;
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(w, h, 8);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      double dx = (x - 60.0) / 50, dy = (y - 40.0) / 34;
      double d = dx * dx + dy * dy;
      uint32_t index = d > 1 ? 0 : d > 0.8 ? 1 : (x / 10 + y / 10) % 2 ? 2 : 3;
      raster->SetValue2D(x, y, index);
    }
  image.SetRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  for (uint32_t i = 0; i < 256; ++i) palette->SetValue1D(i, Rgb(i, i, i));
  palette->SetValue1D(0, Rgb(255, 255, 255));
  palette->SetValue1D(1, Rgb(0, 0, 0));
  palette->SetValue1D(2, Rgb(200, 30, 40));
  palette->SetValue1D(3, Rgb(30, 60, 200));
  image.SetPalette(palette);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  int failures = 0;
  failures += SaveBMP((dir + "/night_sky.bmp").c_str(), NightSky()) != 0;
  failures += SavePictureJPG((dir + "/sunrise.jpg").c_str(), Sunrise()) != 0;
  failures += SaveBMP((dir + "/badge.bmp").c_str(), Badge()) != 0;
  if (failures) std::fprintf(stderr, "make_samples: %d sample(s) not written\n", failures);
  return failures ? 1 : 0;
}
