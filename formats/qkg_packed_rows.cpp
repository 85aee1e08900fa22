#include "formats/qkg_packed_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Byte and bit of plane n (1-based) of pixel x.
struct BitPlace {
  std::size_t Byte;
  unsigned Shift;
};

BitPlace PlaceOf(int bpp, std::uint32_t x, int n) {
  if (bpp >= 8) {
    std::size_t first = static_cast<std::size_t>(x) * static_cast<unsigned>(bpp / 8);
    return {first + static_cast<unsigned>((n - 1) / 8), static_cast<unsigned>((n - 1) % 8)};
  }
  unsigned per = 8u / static_cast<unsigned>(bpp);
  unsigned pixelShift = 8u - static_cast<unsigned>(bpp) * (x % per + 1);
  return {x / per, pixelShift + static_cast<unsigned>(n - 1)};
}

bool Packable(int bpp) {
  return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 64;
}

}  // namespace

void QkgPackedPlanes::PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const {
  std::memset(bits, 0, (static_cast<std::size_t>(rows_.Width) + 7) / 8);
  if (rows_.Empty() || y >= rows_.Height || plane < 1 || plane > rows_.Bpp || !Packable(rows_.Bpp)) {
    return;
  }
  const std::uint8_t* row = rows_.Rows[y];
  for (std::uint32_t x = 0; x < rows_.Width; ++x) {
    BitPlace at = PlaceOf(rows_.Bpp, x, plane);
    if ((row[at.Byte] >> at.Shift) & 1u) bits[x >> 3] = static_cast<std::uint8_t>(bits[x >> 3] | (0x80u >> (x & 7)));
  }
}

void JoinPackedPlane(const QkgPixelRows& rows, const QkgPlane& plane, int n) {
  if (rows.Empty() || plane.Empty() || n < 1 || n > rows.Bpp || !Packable(rows.Bpp)) return;
  std::uint32_t width = std::min(rows.Width, plane.Width);
  std::uint32_t height = std::min(rows.Height, plane.Height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows.Rows[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      BitPlace at = PlaceOf(rows.Bpp, x, n);
      std::uint8_t bit = static_cast<std::uint8_t>(1u << at.Shift);
      if (plane.Get(x, y) != 0) {
        row[at.Byte] = static_cast<std::uint8_t>(row[at.Byte] | bit);
      } else {
        row[at.Byte] = static_cast<std::uint8_t>(row[at.Byte] & ~bit);
      }
    }
  }
}
