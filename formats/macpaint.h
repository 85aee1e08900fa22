#pragma once
// MacPaint files: 576 x 720 black-and-white images packed with byte runs,
// the data at offset 512 (or 640 behind a 128-byte leading header). The
// library's reader and the same reader inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads a 1-bit 576 x 720 raster with black as 0 (no palette). A file whose
// first byte is not 0, or that ends before its image data, gives an empty
// Image; a file that ends early gives the rows it holds, the rest as the new
// raster held them.
Image LoadMAC(const char* name);

// The frame's MacPaint file as a 1-bit gray picture (caption "Loading
// MAC"); NotThisFormat when the first byte is not 0 or the file ends before
// its image data, IoError when it ends before the last row.
FrameResult ReadMacInFrame(PictureFrame& frame);
