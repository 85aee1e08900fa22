#pragma once
// The QKG writer's plane transforms on vector's raster picture: Gray-coded
// rows (undone after coding, and by the reader) and the palette renumbered
// for bit-plane coding. The algorithms are shared with the QKG reader
// (formats/qkg_transforms.h); these entry points add the picture's rules.

#include "vector/picture/picture.h"

// In place; nothing for a picture without rows, with a palette, or of 3 bits
// per pixel or fewer. Deeper pictures than 8 bits are mapped byte by byte.
void GrayCodeRows(RasterPicture& picture);
void UngrayCodeRows(RasterPicture& picture);

// In place; nothing unless the picture has rows, a palette and at most 8 bits
// per pixel. The palette comes back with 2^bpp entries (a shorter one is
// first filled up with black); every pixel keeps its colour.
void ReorderPaletteForPlanes(RasterPicture& picture);
