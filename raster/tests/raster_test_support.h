#pragma once
// Small helpers shared by the raster tests: rasters filled from value lists,
// values read back, and a fixed-seed generator so every run sees the same
// pixels.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "raster/raster2d.h"

namespace raster_test {

using Values = std::vector<uint32_t>;

inline Values ReadValues(Raster2DAbstract& raster) {
  Values v;
  for (uint32_t y = 0; y < raster.Size2D; ++y)
    for (uint32_t x = 0; x < raster.GetSize1D(); ++x) v.push_back(raster.GetValue2D(x, y));
  return v;
}

inline void WriteValues(Raster2DAbstract& raster, const Values& v) {
  std::size_t i = 0;
  for (uint32_t y = 0; y < raster.Size2D; ++y)
    for (uint32_t x = 0; x < raster.GetSize1D(); ++x) raster.SetValue2D(x, y, v[i++]);
}

inline Values RandomValues(std::size_t count, uint32_t limit, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<uint32_t> dist(0, limit);
  Values v(count);
  for (auto& e : v) e = dist(gen);
  return v;
}

// A raster of the factory's depth filled from `v` (row after row).
inline Raster2DAbstract* MakeRaster(uint32_t width, uint32_t rows, int depth, const Values& v) {
  Raster2DAbstract* raster = CreateRaster2D(width, rows, depth);
  if (raster != nullptr) WriteValues(*raster, v);
  return raster;
}

}  // namespace raster_test
