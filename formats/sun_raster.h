#pragma once
// Sun rasterfiles: a 32-byte big-endian header, an optional colour map (all
// red components, then all green, then all blue) and the rows, each padded
// to an even byte count. The picture library's reader and writer, and the
// reader inside a program's picture frame.

#include "formats/picture_frame.h"
#include "raster/image.h"

// Reads the raster of the file's depth and, from a colour map, a palette of
// 2^depth entries unless it is the gray ramp (no palette above 16 bits).
// 24-bit rows are turned from B, G, R to R, G, B unless the type is 3 (RGB).
// In a 1-bit file without a colour map a set bit is black (0 in the raster).
// A file that ends early keeps the rows read so far; a wrong magic, a
// run-length file (type 2), or a raster that cannot be made, gives an empty
// Image.
Image LoadSunRas(const char* name);

// Writes the first page: type 1 (24-bit rows as B, G, R), a colour map from a
// palette with entries, a padding byte of 1 after odd rows; a 1-bit raster
// without a map is stored with set bits for its black (0) pixels. Returns 0,
// -10 without raster, -1 when the file cannot be created or its header or
// colour map not written, -2 when writing a row fails.
int SaveSunRas(const char* name, const Image& image);

// The same files in the frame: depths 1, 2, 4, 8, 16, 24 and 32 (else
// BadData), a colour map only up to 8 bits, over a gray ramp of 2^bits
// entries (kept when it differs from the ramp), 24 bits a colour picture
// (rows turned around unless the type is 3), 1-bit rows without a map
// turned over as the library's, the last row complete without its padding
// byte. NotThisFormat for a wrong magic or a run-length file, IoError when
// the file cannot hold the rows (then nothing is allocated). Caption
// "Loading SUNRAS".
FrameResult ReadSunRasInFrame(PictureFrame& frame);
