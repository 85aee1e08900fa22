#pragma once
// Small helpers shared by the row tests.

#include <cstdint>
#include <vector>

#include "raster/raster1d.h"

namespace row_test {

constexpr std::uint8_t kCanary = 0xCC;

// A byte buffer for a row of `bytes` bytes with one canary byte after it.
inline std::vector<std::uint8_t> GuardedBuffer(std::size_t bytes, std::uint8_t fill = 0) {
  std::vector<std::uint8_t> buf(bytes + 1, fill);
  buf[bytes] = kCanary;
  return buf;
}

inline std::vector<std::uint8_t> RowBytesOf(const Raster1DAbstract& row) {
  const auto n = static_cast<std::size_t>(RowBytes(row.GetPlanes(), row.Size1D));
  return std::vector<std::uint8_t>(row.Data1D, row.Data1D + n);
}

}  // namespace row_test
