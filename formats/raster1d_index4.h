#pragma once
// A row of 4-bit palette indices: the storage and pixel layout of the 4-bit
// gray row (two pixels a byte, even x in the high nibble), but depth -4, so
// that the generic row copy moves values into it unscaled: 2-bit indices 0 to
// 3 stay 0 to 3 instead of being widened as gray levels. The BMP writer uses
// it to write 2-bit palette pictures as 4-bit ones.

#include "raster/raster1d_gray.h"

class Raster1DIndex4 : public Raster1DInt4 {
 public:
  Raster1DIndex4() = default;
  int GetPlanes() const override { return -4; }
};
