#pragma once
// The library's 2-D rasters as the QKG coder sees them: the context planes of
// any raster and the 1-bit work plane.

#include <cstdint>

#include "formats/qkg_predict.h"
#include "raster/raster2d.h"

// Planes of `raster` through its rows' Peel1Bit. The raster is only read,
// but selecting a row moves its cursor.
class QkgRasterPlanes : public QkgPlaneSource {
 public:
  explicit QkgRasterPlanes(Raster2DAbstract& raster) : raster_(raster) {}
  int Depth() const override { return raster_.GetPlanes(); }
  void PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const override;

 private:
  Raster2DAbstract& raster_;
};

// The rows of a 1-bit raster as a plane; an empty plane for any other raster.
QkgPlane PlaneOf(Raster2DAbstract& oneBit);
