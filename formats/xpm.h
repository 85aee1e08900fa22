#pragma once
// X pixmaps: the C-source form XPM3 (read and written) and the plain form
// XPM2 (read only). Both hold an indexed picture: a header of width, height,
// colour count and characters per pixel, one line per colour (its code and
// a colour specification) and the rows as sequences of codes.

#include "raster/image.h"
#include "raster/raster1d.h"

// Parses the colour specification after a colour code: `text` starts with
// the separator after the code, then an optional "c" or "s" key. Returns 0
// when nothing is understood, 1 for "#RRGGBB", 2 for "#RRRRGGGGBBBB" (16-bit
// channels), 3 for a colour name (case-insensitive, the whole rest of the
// text: "alice blue" matches, "AliceBlue" does not). R, G and B of `out`
// receive the channels, A receives 0; `out` is untouched for kind 0.
int ParseXPMColour(const char* text, ColorQuad& out);

// Entries of the colour-name table: name with its blanks, colour 0xRRGGBB.
struct XpmColourName {
  const char* name;
  unsigned rgb;
};
extern const XpmColourName ColourNameTable[146];

// Reads an XPM3 file ("/* XPM */", "static char *name[] = {" and quoted
// lines): an indexed raster of 1, 2, 4, 8 or 16 bits and its palette (8 or
// 16 bits per channel; none when the colours are the gray ramp of the
// depth). A header that does not qualify gives an empty Image; a short file
// leaves the remaining pixels 0.
Image LoadXPM(const char* name);

// Reads an XPM2 file ("! XPM2" and unquoted lines, at most 256 colours and 2
// characters per pixel): an indexed raster and its 8-bit palette, kept even
// when it is a gray ramp.
Image LoadXPM2(const char* name);

// Writes the first page as XPM3 with the used pixel values as its colours,
// codes of the fewest characters that number them. 0 written; -10 no
// raster; -11 a raster deeper than 16 bits (or of IEEE values); -12 no
// memory for the code table; -1 the file cannot be created or was not
// written whole.
int SaveXPM(const char* name, const Image& image);
