// The vectoriser alone, without file input and output: edge pictures of
// 1024 x 1024 and 4096 x 4096 drawn from a fixed seed (lines and circles of
// one pixel), traced and fitted. Reports pixels per second, so that the
// two sizes compare per pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vector/chain_tracer.h"

namespace {

// One byte per pixel, as an 8-bit edge picture holds them.
class ByteGrid {
 public:
  ByteGrid(int width, int height)
      : width_(width), height_(height), values_(static_cast<std::size_t>(width) * height, 0) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t Get(int x, int y) const { return values_[Index(x, y)]; }
  void Set(int x, int y, std::uint32_t v) { values_[Index(x, y)] = static_cast<std::uint8_t>(v); }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  int width_, height_;
  std::vector<std::uint8_t> values_;
};

void DrawLine(ByteGrid& grid, int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    if (x0 >= 0 && y0 >= 0 && x0 < grid.Width() && y0 < grid.Height()) grid.Set(x0, y0, 255);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// About one pixel in twelve is an edge pixel, as in Canny edges of a
// natural picture.
ByteGrid EdgePicture(int size) {
  ByteGrid grid(size, size);
  std::mt19937 random(1);
  const int shapes = size * size / 1500;
  for (int i = 0; i < shapes; ++i) {
    const int x = static_cast<int>(random() % size), y = static_cast<int>(random() % size);
    if (i % 2) {
      const double a = (random() % 3600) * M_PI / 1800, r = 10 + random() % 60;
      DrawLine(grid, x, y, x + static_cast<int>(r * std::cos(a)), y + static_cast<int>(r * std::sin(a)));
    } else {
      const int r = 4 + static_cast<int>(random() % 20);
      for (int k = 0; k < 32; ++k) {
        const double a = k * M_PI / 16, b = (k + 1) * M_PI / 16;
        DrawLine(grid, x + static_cast<int>(r * std::cos(a)), y + static_cast<int>(r * std::sin(a)),
                 x + static_cast<int>(r * std::cos(b)), y + static_cast<int>(r * std::sin(b)));
      }
    }
  }
  return grid;
}

void BM_Vectorize(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const ByteGrid picture = EdgePicture(size);
  VectorizeParams params;
  params.HighThreshold = 250;
  params.LowThreshold = 10;
  std::size_t polylines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ByteGrid grid = picture;
    PolylineList out;
    state.ResumeTiming();
    VectorizePixels(grid, params, out, nullptr);
    polylines = out.Count();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(size) * size);
  state.counters["polylines"] = static_cast<double>(polylines);
}

BENCHMARK(BM_Vectorize)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
