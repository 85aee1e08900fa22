#pragma once
// JPEG files through libjpeg: a 24-bit raster, the Exif block kept as the
// "Exif" property and written back on save; and the same reader and writer
// inside a program's picture frame.

#include <cstdio>

#include "formats/picture_frame.h"
#include "raster/image.h"

class Raster2DAbstract;

// Quality the writer hands to libjpeg.
extern int JpegQuality;

// Reads a .JPG or .JPEG file into a 24-bit raster (R, G, B bytes; gray files
// give R = G = B). Every APP1 marker that starts with "Exif\0\0" becomes an
// "Exif" property with the data after those six bytes, joined by the data of
// the header-less APP1 markers that continue a full-size one (as this writer
// splits long properties). A file that cannot be
// opened or decoded gives an Image without raster (with the properties read
// so far); a truncated file decodes as far as libjpeg goes.
Image LoadPictureJPG(const char* name);

// Decodes a JPEG stream from the current position of an open file (the file
// stays open); null when the file is null, the raster cannot be created or
// libjpeg reports an error.
Raster2DAbstract* DecodeJpegStream(FILE* file);

// Writes the first page as a baseline JPEG of quality JpegQuality, with each
// "Exif" property of the first page as APP1 markers. Returns 0, -10 without
// raster, -1 when the file cannot be created or written, libjpeg reports an
// error, or the raster has no rows or columns (then no file is made).
int SavePictureJPG(const char* name, const Image& image);

// Reads the frame's file into a 24-bit colour picture (caption "Loading
// JPG", libjpeg's trace messages printed, no Exif). A file that cannot be
// opened says "can't open <name>" and gives the open's result; a libjpeg
// error ends the program with exit code 2.
FrameResult ReadJpegInFrame(PictureFrame& frame);

// Writes the frame's picture as a baseline JPEG of quality JpegQuality, its
// rows converted to R, G, B by the frame (caption "Saving JPG"). False for
// a picture without rows or name and when the file was not written whole;
// a file that cannot be created says "can't open <name>" and ends the
// program with exit code 1.
bool WriteJpegFromFrame(PictureFrame& frame);
