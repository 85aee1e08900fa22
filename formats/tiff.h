#pragma once
// TIFF files: the picture library's reader of the first image of an
// uncompressed file in either byte order and its writer of little-endian,
// uncompressed, single-strip files, and the same reader inside a program's
// picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the first image of a .TIF or .TIFF file: 1, 3 or 4 samples a pixel,
// no compression, rows as stored (16-, 32- and 64-bit samples of a
// big-endian file in the machine's order), a white-is-zero picture
// inverted. A colour map that is not the gray ramp of the raster's depth
// becomes a palette of 16-bit channels. A file that is not such a TIFF file
// gives an empty Image; one whose rows end early gives the rows read, without
// palette.
Image LoadTIFF(const char* name);

// Writes the first page as a little-endian, uncompressed TIFF file of one
// strip: the rows, then the colour map of a palette picture (8-bit entries
// scaled by 257) or the bits of each sample of a colour raster. Returns 0;
// -10 without raster; -1 when the file cannot be created, a row of the
// raster is missing or the picture does not fit in a TIFF file's 32-bit
// offsets (then no file is made); -2 when any write (or the close) fails.
int SaveTIFF(const char* name, const Image& image);

// The first image of the frame's file, read by the frame's rules: as the
// library, uncompressed files only (others are BadData), white-is-zero
// pictures inverted and the wide samples of "MM" files in the machine's order;
// three samples a pixel give a 24-bit colour picture, any other count the bits
// per sample as the depth; a colour map of up to 8 bits a pixel gives a
// palette of the high bytes of its entries ("II") or the low bytes ("MM")
// unless that is the gray ramp. NotThisFormat without the TIFF header, BadData
// for strips or sizes the reader does not take, IoError when the file ends
// early. Caption "Loading TIF".
FrameResult ReadTiffInFrame(PictureFrame& frame);
