#pragma once
// ZSoft PCX files: the picture library's reader and writer, and the same
// reader and writer inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads a PCX file: a raster of bits per pixel x layers bits (8-bit layers
// of three or four give R, G, B (, A)), with the 256-entry palette after the
// rows of an 8-bit file or the 16-entry header palette of a 2- or 4-bit
// raster, unless it is the gray ramp. A file that is not PCX, a depth
// without a raster class, and run-length lines that end early or runs that
// cross a row's end give an empty Image; raw rows cut short by the end of
// the file are kept as far as they were read.
Image LoadPCX(const char* name);

// Writes the first page as a run-length PCX file: 1-bit rasters as one
// layer (two when a palette of two or more entries comes with them), 2- and
// 4-bit ones as bit layers with the palette (or a gray ramp) in the header,
// 8-bit ones with a 256-entry palette (or a gray ramp) after the rows, 24-
// and 32-bit ones as 8-bit layers R, G, B (, A). Returns 0, -10 without a
// raster, -2 for another depth or a side the header cannot hold (0, or above
// 65535), -1 when the file cannot be created or a write (or the close)
// fails.
int SavePCX(const char* name, const Image& image);

// The frame's reader: any encoding byte is read as run-length data; a
// manufacturer byte other than 10 (or a short header) is NotThisFormat. A
// 24-bit file becomes a colour picture, any other a gray one that a kept
// palette makes a palette picture; only three 8-bit layers are joined (into
// R, G, B). Lines that end early, runs that cross a row's end and depths a
// picture cannot hold are BadData. Caption "Loading PCX".
FrameResult ReadPcxInFrame(PictureFrame& frame);

// Writes the frame's picture of 1, 2, 4, 8 or 24 bits (1-bit pictures as one
// layer, 2- and 4-bit ones without palette with a gray ramp in the header);
// false for other depths, a picture without rows, and when the file could
// not be written whole.
bool WritePcxFromFrame(PictureFrame& frame);
