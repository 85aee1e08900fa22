#pragma once
// ART files: 1-bit images behind an 8-byte header of four 16-bit words
// {0, width, 0, height}; rows of (width + 7) / 8 bytes, top row first, each
// followed by a zero byte when its length is odd. The library's reader and
// writer, and the same inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads a 1-bit raster (no palette). A file whose size is not exactly what
// its header gives is not an ART file: empty Image.
Image LoadART(const char* name);

// Writes the first page, rows of other depths converted to 1 bit row by row.
// Returns 0, -10 without raster, -1 when the file cannot be created or
// written whole (a side above 65535 pixels does not fit the header).
int SaveART(const char* name, const Image& image);

// The frame's ART file as a 1-bit gray picture (caption "Loading ART");
// NotThisFormat when the size does not match, IoError when rows end early.
FrameResult ReadArtInFrame(PictureFrame& frame);

// Writes the frame's picture as ART: 1-bit gray pictures as they are, others
// (1-bit palette pictures too) by the top bit of each pixel's mean of R, G
// and B. False for a picture without
// rows and when the file was not written whole.
bool WriteArtFromFrame(PictureFrame& frame);
