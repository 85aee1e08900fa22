#pragma once
// Windows and OS/2 bitmaps: the picture library's BMP, RLE and DIB reader and
// its BMP writer.

#include <cstdint>
#include <cstdio>

#include "raster/image.h"

// Reads a .BMP or .RLE file. Complete BMP files joined one after another
// become the pages of the result (the first page is the Image itself). A file
// that is not a bitmap, or cannot be read, gives an empty Image.
Image LoadBMP(const char* name);

// Reads a .DIB file: info header, palette and rows without a file header.
Image LoadDIB(const char* name);

// Reads one info header, palette and pixel block from the current position
// of `file` and replaces the raster and palette of `image` with what it built
// (none on failure). `pixelOffset` 0 means the rows follow the palette;
// otherwise it is the absolute file position of the rows (or of an embedded
// JPEG stream). An unreadable header size or a colour-layers field other than
// 1 leaves `image` untouched.
void ReadDIB(Image& image, FILE* file, uint32_t pixelOffset);

// Writes every page of `image` as one complete BMP file, the pages one after
// another. Returns 0, -10 when the first page has no raster, -1 when the file
// cannot be created or a write (or the close) fails.
int SaveBMP(const char* name, const Image& image);
