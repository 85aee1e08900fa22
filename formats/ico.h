#pragma once
// Windows icons: the picture library's reader of the first image of an icon
// file and its writer of one-image icons, and the same reader and writer
// inside a program's picture frame.
//
// The image inside an icon is a device-independent bitmap with twice the
// icon's height in its header (colour rows, then the transparency mask),
// every row padded to 4 bytes as in BMP files. This library once wrote the
// rows unpadded; the readers still read such an icon, which tells itself by
// the byte count in its directory entry. A width or height byte of 0 in the
// directory means 256.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the first image of a .ICO file: an indexed or gray raster of the
// entry's width and height at the header's bit count, with its palette unless
// that is the gray ramp; 24- and 32-bit icons give colour rasters of R, G, B
// (32 bits: and the alpha complemented, as the bitmap reader keeps it). The
// mask is not read. A file that is not an icon, or whose entry and header
// widths differ, gives an empty Image; truncated rows keep what was read.
Image LoadICO(const char* name);

// Writes the first page as an icon with one image and an all-opaque mask.
// Returns 0, -10 without raster, -9 for a depth above 8 bits, a width above
// 255 or 256 rows or more, -1 when the file cannot be created or a write
// (or the close) fails.
int SaveICO(const char* name, const Image& image);

// The first image of the frame's icon file by the frame's rules: always a
// 40-byte header, the depth from the entry's colour count (0 counts as 255,
// log2 rounded, 2 bits become 4) and a palette of entries read over the gray
// ramp and kept as read; 24- and 32-bit icons become 24-bit colour pictures.
// NotThisFormat when the file is no icon or the widths differ, IoError when
// the rows end early. Caption "Loading ICO".
FrameResult ReadIcoInFrame(PictureFrame& frame);

// Writes the frame's picture of at most 8 bits, 255 columns and 255 rows as
// a one-image icon; false beyond those limits, for a picture without rows
// and when the file was not written whole. Caption "Saving ICO".
bool WriteIcoFromFrame(PictureFrame& frame);
