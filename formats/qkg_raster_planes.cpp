/*
 * Adapts the library's rasters to the coder by peeling context planes row by row and lending a
 * 1-bit raster's own row pointers as the work plane.
 */
#include "formats/qkg_raster_planes.h"

#include <cstring>

void QkgRasterPlanes::PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const {
  Raster1DAbstract* row = raster_.GetRowRaster(y);
  if (row == nullptr || plane < 1) {
    std::memset(bits, 0, (static_cast<std::size_t>(raster_.GetSize1D()) + 7) / 8);
    return;
  }
  // The coder numbers planes from 1, Peel1Bit from 0.
  row->Peel1Bit(bits, static_cast<std::int8_t>(plane - 1));
}

QkgPlane PlaneOf(Raster2DAbstract& oneBit) {
  QkgPlane plane;
  if (oneBit.GetPlanes() != 1 || oneBit.Data2D == nullptr) return plane;
  plane.Rows = oneBit.Data2D;
  plane.Width = oneBit.GetSize1D();
  plane.Height = oneBit.Size2D;
  return plane;
}
