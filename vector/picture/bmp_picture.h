#pragma once
// vector's BMP, RLE and DIB reader and BMP writer (frame of the load and
// save dispatchers).

#include "vector/picture/picture.h"

// Reads the first bitmap of a BMP or RLE file (or of an OS/2 bitmap array).
// 127 for a file of another kind; -5 when the rows cannot be allocated; -3
// when the rows end early.
PictureResult LoadBmpPicture(RasterPicture& picture, PercentProgress* progress);
// Writes a picture of 1, 4, 8 or 24 bits as one BMP file with a 40-byte
// header; false for other depths and when the file could not be written whole.
bool SaveBmpPicture(RasterPicture& picture, PercentProgress* progress);
