#pragma once
// Small helpers shared by the raster tests: rasters filled from value lists,
// values read back, and a fixed-seed generator so every run sees the same
// pixels.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "raster/raster2d.h"
#include "raster/shared_ref.h"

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

// Holds one reference for the test's lifetime.
class Held {
 public:
  template <class T>
  explicit Held(T* object) : release_([object]() mutable { shared_ref::Release(object); }) {
    shared_ref::Take(object);
  }
  ~Held() { release_(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  std::function<void()> release_;
};

}  // namespace raster_test
