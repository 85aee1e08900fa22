#pragma once
// HRZ files: 256 x 240 pixels of red, green and blue samples of 6 bits, top
// row first, no header; recognised by their size of 184 320 bytes. The
// library's reader and the same reader inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads a 24-bit raster of the library's integer kind (CreateRaster2D), each
// sample times 4. A file of another size gives an empty Image; rows that
// end early keep what was read.
Image LoadHRZ(const char* name);

// The frame's HRZ file as a 24-bit colour picture (caption "Loading HRZ").
// NotThisFormat for another size or a sample of 64 or more.
FrameResult ReadHrzInFrame(PictureFrame& frame);
