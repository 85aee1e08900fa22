#pragma once
// MATLAB MAT-files: a gray or colour picture as one numeric matrix (element
// (i, j) is pixel j of row i), read from level 5 and level 4 files and
// written as a level 5 file; and the same reader and writer inside a
// program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the first variable of a level 5 file in either byte order: a 2-D
// matrix of uint8 (1 bit when logical), uint16, uint32, single or double
// values becomes a raster of that type, an M x N x 3 integer matrix a 24-bit
// colour raster (wider samples narrowed to 8 bits). Anything else gives an
// empty Image; data that end early leave the columns read so far.
Image LoadMAT(const char* name);

// Reads the first full real matrix of a little-endian level 4 file as the
// transposed picture (each matrix column one raster row), values stored as
// they are. A file cut short gives an empty Image.
Image LoadMAT4(const char* name);

// Writes the first page as a level 5 file with one matrix "M": 24-bit
// rasters as M x N x 3 uint8, 1- to 8-bit ones as uint8, 16 and 32 bits as
// uint16 and uint32, IEEE rasters as single and double. The text header
// carries the local time of the call. Returns 0, -10 without a raster, -2
// for a depth the format does not hold (no file is made) or a matrix too
// large for its 32-bit sizes, -1 when the file cannot be created or written
// whole.
int SaveMAT(const char* name, const Image& image);

// The frame's reader: little-endian level 5 files of classes 6, 9, 10, 11 and
// 13 with uint8 (logical: 1 bit), uint16 or uint32 data, or M x N x 3 uint8
// data as a colour picture. Not a level 5 little-endian header:
// NotThisFormat; other content: BadData; data that end early: IoError.
// Caption "Loading MAT".
FrameResult ReadMatInFrame(PictureFrame& frame);

// Writes the frame's picture without a date in the text and with class 6:
// 24-bit colour as M x N x 3 uint8, up to 8 bits as uint8, deeper pictures
// as uint16 (the low 16 bits). False without rows or when the file could
// not be written whole.
bool WriteMatFromFrame(PictureFrame& frame);
