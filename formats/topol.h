#pragma once
// TopoL raster files: a 512-byte little-endian header, the rows stored
// plainly or in tiles, and two side files beside them: a palette (PAL: a
// byte n - 1, then n entries of index, R, G, B) and a lookup table for the
// pixel values (MEZ, up to 256 bytes). The picture library's reader and
// writer, and the same inside a program's picture frame.

#include <string>

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the raster of the file type's depth (1, 4, 8, 16, 24 or 32 bits),
// plain or tiled rows; for types 2 and 4 the palette from name.PAL, else
// name.pal, else the name without its extension (dropped when it is the gray
// ramp); for types 1 to 4 the values through name.MEZ or name.mez. A file
// that ends early keeps the rows read so far; a refused header gives an
// empty Image.
Image LoadTopoL(const char* name);

// Writes the raster (depths 1, 4, 8, 16 and 24; else -2 and nothing is
// created) and, for 4 and 8 bits with a palette, the palette file named by
// the last three characters replaced with "PAL", 2^depth entries. Returns 0,
// -10 without raster, -1 when a file cannot be created or written whole, -3
// when the header was not written whole.
int SaveTopoL(const char* name, const Image& image);

// The same files in the frame: type 7 and compressed or empty tiles are bad
// data; side files are the name
// less its last three characters plus "PAL" or "MEZ"; the palette holds its
// first byte + 1 entries (at most 2^depth), over a gray ramp (kept when it
// differs from the ramp); a lookup table is used only when it has 256
// bytes. NotThisFormat for a refused header, IoError when the file cannot
// hold the rows (then nothing is allocated). Caption "Loading TopoL RAS".
FrameResult ReadTopolInFrame(PictureFrame& frame);

// Writes the frame's picture of 1, 4, 8, 16 or 24 bits and, with a palette,
// a palette file of the palette's own entries; false for other depths
// (before anything is created) and when a file was not written whole.
bool WriteTopolFromFrame(PictureFrame& frame);

// Name of a side file of the library's reader: `name` with the extension
// after the last "." that follows the last "/", "\" or ":" replaced by
// `extension` (with its dot), or with it appended when there is none.
std::string TopolSideFileName(const std::string& name, const char* extension);
