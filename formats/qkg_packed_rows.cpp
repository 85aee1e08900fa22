/*
 * Moves one bit plane at a time between packed pixels and one-bit rows, taking planes numbered
 * from 1 and handing the bit helpers a shift from 0. Both directions refuse the same depths and
 * plane numbers.
 */
#include "formats/qkg_packed_rows.h"

#include <algorithm>
#include <cstring>

#include "raster/plane_bits.h"

namespace {

bool Packable(int bpp) {
  return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32 || bpp == 64;
}

}  // namespace

void QkgPackedPlanes::PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const {
  // Cleared before the checks, so a refused row or plane reads as zeros; `bits` must hold the full
  // width, 2 bytes for 10 pixels.
  std::memset(bits, 0, (static_cast<std::size_t>(rows_.Width) + 7) / 8);
  if (rows_.Empty() || y >= rows_.Height || plane < 1 || plane > rows_.Bpp || !Packable(rows_.Bpp)) {
    return;
  }
  plane_bits::PeelPixels(rows_.Rows[y], rows_.Width, static_cast<unsigned>(rows_.Bpp),
                         static_cast<unsigned>(plane - 1), bits);
}

void JoinPackedPlane(const QkgPixelRows& rows, const QkgPlane& plane, int n) {
  if (rows.Empty() || plane.Empty() || n < 1 || n > rows.Bpp || !Packable(rows.Bpp)) return;
  std::uint32_t width = std::min(rows.Width, plane.Width);
  std::uint32_t height = std::min(rows.Height, plane.Height);
  for (std::uint32_t y = 0; y < height; ++y)
    plane_bits::JoinPixels(rows.Rows[y], width, static_cast<unsigned>(rows.Bpp), static_cast<unsigned>(n - 1),
                           plane.Rows[y]);
}
