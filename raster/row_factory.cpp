/*
 * Maps a depth or a bits-per-channel number to a concrete row class, builds an empty row and
 * passes it to Finish, which gives it its pixels. The switches accept exact values only, so a
 * depth such as 12 has to go through NormalizePlanes first, which turns it into 16. A normalized
 * depth of 0 or above 64 still gets null from CreateRaster1D.
 */
#include "raster/row_factory.h"

#include "raster/raster1d_gray.h"

namespace {

// Steps shared by the factories: an empty row for size 0, otherwise the
// allocated row, or null (and no row left behind) when allocation failed.
template <class Row>
Row* Finish(Row* row, std::uint32_t size) {
  if (size == 0) return row;
  row->Allocate1D(size);
  // A null Data1D is the sign of failure; the row is deleted here because the caller gets no
  // pointer to free.
  if (row->Data1D == nullptr) {
    delete row;
    return nullptr;
  }
  return row;
}

}  // namespace

Raster1DAbstract* CreateRaster1D(std::uint32_t size, Planes planes) {
  Raster1DAbstract* row = nullptr;
  switch (planes) {
    case 1: row = new Raster1DInt1; break;
    case 2: row = new Raster1DInt2; break;
    case 4: row = new Raster1DInt4; break;
    case 8: row = new Raster1DInt8; break;
    case 16: row = new Raster1DInt16; break;
    case 24: row = new Raster1DInt24; break;
    case 32: row = new Raster1DInt32; break;
    case 64: row = new Raster1DInt64; break;
    case -32: row = new Raster1DFloat32; break;
    case -64: row = new Raster1DFloat64; break;
    default: return nullptr;
  }
  return Finish(row, size);
}

Raster1DRGBAbstract* CreateRaster1DRGB(std::uint32_t size, int bitsPerChannel) {
  Raster1DRGBAbstract* row = nullptr;
  switch (bitsPerChannel) {
    case 5: row = new Raster1DRGB565; break;
    case 8: row = new Raster1DRGB24; break;
    case 16: row = new Raster1DRGB48; break;
    default: return nullptr;
  }
  return Finish(row, size);
}

Raster1DRGBAAbstract* CreateRaster1DRGBA(std::uint32_t size, int bitsPerChannel) {
  Raster1DRGBAAbstract* row = nullptr;
  switch (bitsPerChannel) {
    case 8: row = new Raster1DRGBA32; break;
    case 16: row = new Raster1DRGBA64; break;
    default: return nullptr;
  }
  return Finish(row, size);
}

// The bounds are tested downwards and the first one passed decides: 17 fails > 24, passes > 16 and
// gives 24, while -33 falls through to -64.
Planes NormalizePlanes(Planes planes) {
  if (planes > 64) return planes;
  if (planes > 32) return 64;
  if (planes > 24) return 32;
  if (planes > 16) return 24;
  if (planes > 8) return 16;
  if (planes > 4) return 8;
  if (planes > 2) return 4;
  if (planes >= 0) return planes;
  if (planes >= -32) return -32;
  return -64;
}
