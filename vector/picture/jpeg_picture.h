#pragma once
// vector's JPEG reader and writer (frame of the load and save dispatchers).

#include "vector/picture/picture.h"

// Reads a JPEG file into a 24-bit colour picture. A file that cannot be
// opened prints "can't open <name>" and gives its system error code; a
// libjpeg error ends the program with exit code 2.
PictureResult LoadJpegPicture(RasterPicture& picture, PercentProgress* progress);
// Writes the picture as a baseline JPEG of quality 75, converting other
// layouts to R, G, B. A file that cannot be created ends the program with
// exit code 1.
bool SaveJpegPicture(RasterPicture& picture, PercentProgress* progress);
