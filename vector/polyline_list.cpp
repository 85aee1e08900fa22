/*
 * Keeps the points of all polylines back to back in one array, with an entry per polyline for its
 * range and colour. Both Add forms take the old array size as the first index; indices, unlike
 * pointers, stay valid when the array reallocates.
 */
#include "vector/polyline_list.h"

std::span<ChainPoint> PolylineList::Add(std::uint8_t colour, std::size_t count) {
  const std::size_t first = points_.size();
  points_.resize(first + count);
  entries_.push_back(Entry{first, count, colour});
  return std::span<ChainPoint>(points_).subspan(first, count);
}

void PolylineList::Add(std::uint8_t colour, std::span<const ChainPoint> points) {
  const std::size_t first = points_.size();
  points_.insert(points_.end(), points.begin(), points.end());
  entries_.push_back(Entry{first, points.size(), colour});
}

std::span<const ChainPoint> PolylineList::Points(std::size_t i) const {
  const Entry& e = entries_[i];
  return std::span<const ChainPoint>(points_).subspan(e.first, e.count);
}

void PolylineList::Clear() {
  // Swapping with an empty temporary frees the storage; clear() would keep the capacity.
  std::vector<Entry>().swap(entries_);
  std::vector<ChainPoint>().swap(points_);
}
