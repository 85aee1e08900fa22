#pragma once
// Single rows made by depth. Each returns a new row (RefCount 0) that the
// caller owns, or null for a depth it does not make and for a failed
// allocation (after the 0x701 report). A size of 0 gives an empty row.
// The pixel bytes are not cleared.

#include <cstdint>

#include "raster/raster1d.h"
#include "raster/raster1d_color.h"

// planes 1, 2, 4, 8, 16, 24, 32, 64 (unsigned integers), -32, -64 (IEEE).
Raster1DAbstract* CreateRaster1D(std::uint32_t size, Planes planes);
// Bits per channel: 5 (5-6-5), 8 (3 x 8), 16 (3 x 16).
Raster1DRGBAbstract* CreateRaster1DRGB(std::uint32_t size, int bitsPerChannel);
// Bits per channel: 8 (4 x 8), 16 (4 x 16).
Raster1DRGBAAbstract* CreateRaster1DRGBA(std::uint32_t size, int bitsPerChannel);

// Rounds a depth up to one the row classes support: 0, 1, 2, 4, 8, 16, 24,
// 32, 64; above 64 unchanged; -1 .. -32 give -32, below that -64.
Planes NormalizePlanes(Planes planes);
