#pragma once
// Windows and OS/2 bitmaps: the picture library's BMP, RLE and DIB reader and
// its BMP writer, and the same reader and writer inside a program's picture
// frame.

#include <cstdint>
#include <cstdio>

#include "formats/picture_frame.h"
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

// The first bitmap of the frame's file, read by the frame's rules: types
// "BM" and "CI", and OS/2 bitmap arrays ("BA", of colour icons the element
// with the most bits per pixel); header sizes 12, 40, 108 and 124 and bit
// counts 1, 4, 8, 24 and 32, else NotThisFormat; compression above 3 is
// BadData, bit fields are read as plain rows; 32-bit pixels lose their
// alpha in a 24-bit colour picture; 4- and 8-bit files keep a palette of
// 2^bits entries unless it is the gray ramp. OutOfMemory when the rows
// cannot be allocated, IoError when they end early. Caption "Loading BMP".
FrameResult ReadBmpInFrame(PictureFrame& frame);

// Writes the frame's picture of 1, 4, 8 or 24 bits as one BMP file with a
// 40-byte header; false for other depths, a picture without rows, and when
// the file could not be written whole. Caption "Saving BMP".
bool WriteBmpFromFrame(PictureFrame& frame);
