#pragma once
// Polylines of a vector picture: points in pixel coordinates (x to the
// right, y downwards) and one colour index per polyline.
//
// All polylines share one point array, so appending a polyline costs
// amortised constant time per point and never copies the polylines already
// stored.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ChainPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ChainPoint&, const ChainPoint&) = default;
};

// "(x,y)", for test messages.
template <class Stream>
Stream& operator<<(Stream& out, const ChainPoint& p) {
  out << '(' << p.x << ',' << p.y << ')';
  return out;
}

class PolylineList {
 public:
  // Appends a polyline of `count` points (all (0, 0)) and returns them for
  // the caller to fill; the span is valid until the next Add or Clear.
  std::span<ChainPoint> Add(std::uint8_t colour, std::size_t count);
  void Add(std::uint8_t colour, std::span<const ChainPoint> points);

  std::size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  std::uint8_t Colour(std::size_t i) const { return entries_[i].colour; }
  std::span<const ChainPoint> Points(std::size_t i) const;
  // Total number of points of every polyline.
  std::size_t PointTotal() const { return points_.size(); }

  // Drops every polyline and releases their memory.
  void Clear();

 private:
  struct Entry {
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint8_t colour = 0;
  };
  std::vector<Entry> entries_;
  std::vector<ChainPoint> points_;
};
