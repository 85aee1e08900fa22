#pragma once
// FITS files: headers of 80-character cards in 2880-byte blocks, each
// followed by a data unit of big-endian samples; one file may hold several
// header-and-data units. The picture library's reader and writer.

#include "raster/image.h"

// Reads the last two-dimensional image (BITPIX 8, 16, 32, 64, -32, -64) or
// three-channel cube (NAXIS1 = 3, BITPIX 8 or 16) of any unit whose data
// unit is in the file whole, bottom row first in the file. 32- and 64-bit
// integers have their top bit inverted, 16-bit samples are taken as stored;
// BSCALE and BZERO are not applied. The keyword XENDIAN with a value other
// than BIG declares little-endian samples. Anything else gives an empty
// Image; nothing is reported.
Image LoadFITS(const char* name);

// Writes the first page's raster as one primary unit: floats as they are,
// up to 8 bits as BITPIX 8, up to 16 as 16, 24-bit RGB as an 8-bit cube, up
// to 32 as 32 and deeper rasters as 64 (depths the file cannot hold through
// one conversion row). Returns 0, -10 without raster, -1 when the file cannot
// be created or written whole. The raster holds exactly what it held before.
int SaveFITS(const char* name, const Image& image);
