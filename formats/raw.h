#pragma once
// RAW files: the rows of a raster as stored, top row first, without any
// header. Writers only: the library's and the one of a program's frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Writes every row of the first page, (width * |depth| + 7) / 8 bytes each.
// Returns 0, -10 without raster, -1 when the file cannot be created or a
// write (or the close) fails.
int SaveRAW(const char* name, const Image& image);

// Writes the frame's rows as they are; false for a picture without rows and
// when the file was not written whole.
bool WriteRawFromFrame(PictureFrame& frame);
