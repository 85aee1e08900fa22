#pragma once
// A plain grid of 32-bit pixel values: the simplest Pixels of the chain
// tracer, used where a picture is built in memory.

#include <cstddef>
#include <cstdint>
#include <vector>

class PixelGrid {
 public:
  PixelGrid() = default;
  PixelGrid(int width, int height)
      : width_(width), height_(height),
        values_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t Get(int x, int y) const { return values_[Index(x, y)]; }
  void Set(int x, int y, std::uint32_t value) { values_[Index(x, y)] = value; }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> values_;
};
