#pragma once
// The picture every benchmark runs on: 4096 x 4096 24-bit colour with a
// third of its rows black and some black columns, so that the zero count has
// work to do and the JPEG is not trivial.

#include <cstdint>

#include "raster/image.h"
#include "raster/raster2d.h"

inline Image BenchPicture(uint32_t size = 4096) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2DRGB(size, size, 8);
  for (uint32_t y = 0; y < size; ++y) {
    uint8_t* row = raster->GetRowData(y);
    for (uint32_t x = 0; x < size; ++x) {
      bool black = y % 3 == 0 || x % 5 == 0;
      row[3 * x] = black ? 0 : static_cast<uint8_t>(x * 7);
      row[3 * x + 1] = black ? 0 : static_cast<uint8_t>(y * 3 + x);
      row[3 * x + 2] = black ? 0 : static_cast<uint8_t>(200 + (x ^ y) % 50);
    }
  }
  image.SetRaster(raster);
  return image;
}
