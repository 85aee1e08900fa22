#pragma once
// A plain reading of the HP-GL that vector writes (PU x,y;PD,x,y,...;), in
// pixel units, and a rasteriser that draws it back, for tests.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vector/polyline_list.h"

namespace hpgl_plot {

inline constexpr std::string_view kWriterHeader = "\x1b.@;3:\x1b.I:IN;DF;PU0,0;LT;";

// Every "PU...;PD...;" group after the header as one polyline.
inline std::vector<std::vector<ChainPoint>> PlotterLines(const std::string& hpgl) {
  std::vector<std::vector<ChainPoint>> lines;
  std::size_t at = kWriterHeader.size();
  while ((at = hpgl.find("PU", at)) != std::string::npos) {
    at += 2;
    const std::size_t pd = hpgl.find(";PD", at);
    if (pd == std::string::npos) break;
    const std::size_t end = hpgl.find(';', pd + 3);
    if (end == std::string::npos) break;
    const std::string numbers = hpgl.substr(at, pd - at) + hpgl.substr(pd + 3, end - pd - 3);
    std::vector<long> values;
    const char* p = numbers.c_str();
    while (*p) {
      if (*p == ',') {
        ++p;
        continue;
      }
      char* next = nullptr;
      values.push_back(std::strtol(p, &next, 10));
      if (next == p) break;
      p = next;
    }
    std::vector<ChainPoint> points;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2)
      points.push_back({static_cast<int>(values[i]), static_cast<int>(values[i + 1])});
    lines.push_back(points);
    at = end;
  }
  return lines;
}

// A width x height mask with every polyline drawn by Bresenham's lines.
inline std::vector<bool> Rasterise(const std::vector<std::vector<ChainPoint>>& lines, int width,
                                   int height) {
  std::vector<bool> mask(static_cast<std::size_t>(width) * height, false);
  auto plot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < width && y < height) mask[static_cast<std::size_t>(y) * width + x] = true;
  };
  for (const auto& line : lines) {
    for (std::size_t k = 0; k < line.size(); ++k) {
      ChainPoint a = line[k == 0 ? 0 : k - 1], b = line[k];
      const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
      const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
      int err = dx + dy;
      for (;;) {
        plot(a.x, a.y);
        if (a.x == b.x && a.y == b.y) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
          err += dy;
          a.x += sx;
        }
        if (e2 <= dx) {
          err += dx;
          a.y += sy;
        }
      }
    }
  }
  return mask;
}

// Share of the set pixels of `from` that have a set pixel of `to` within
// `reach` pixels in x and y; 1 when `from` is empty.
inline double ShareNear(const std::vector<bool>& from, const std::vector<bool>& to, int width,
                        int height, int reach) {
  std::size_t total = 0, near = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!from[static_cast<std::size_t>(y) * width + x]) continue;
      ++total;
      bool found = false;
      for (int v = std::max(0, y - reach); v <= std::min(height - 1, y + reach) && !found; ++v)
        for (int u = std::max(0, x - reach); u <= std::min(width - 1, x + reach) && !found; ++u)
          found = to[static_cast<std::size_t>(v) * width + u];
      near += found;
    }
  return total == 0 ? 1.0 : static_cast<double>(near) / static_cast<double>(total);
}

}  // namespace hpgl_plot
