#pragma once
// OKO raster files: a 512-byte header that begins with "OBR2 Image File",
// then the packed rows, top row first. The picture library's reader and
// writer, and the same inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the raster of depth log2(colours + 1) (255 and 256 colours give 8
// bits, 65535 give 16); a short or foreign header, 0 colours, or a depth
// without raster class gives an empty Image. A file that ends early keeps
// the rows read so far.
Image LoadOKO(const char* name);

// Writes the first page's raster: up to 15 bits as stored with 2^depth
// colours; deeper rasters with 0xFFFF colours as 16-bit rows (converted from
// other depths). Returns 0, -10 without raster, -1 when the file cannot be
// created or written whole.
int SaveOKO(const char* name, const Image& image);

// The same files in the frame: depth Round(log2(colours)), BadData for 0
// colours, NotThisFormat for a short or foreign header, IoError when the
// file cannot hold the rows (then nothing is allocated). Caption
// "Loading OKO".
FrameResult ReadOkoInFrame(PictureFrame& frame);

// Writes the frame's rows as stored, with 2^depth colours taken as 16 bits
// (0 for 24 and 32 bits) and 0xFFFF for 16 bits; false when the picture has
// no rows or the file was not written whole.
bool WriteOkoFromFrame(PictureFrame& frame);
