#pragma once
// Raster images written into PostScript: gray data through `image`, colour
// through `colorimage`, and palette images through the colour-map procedure
// `rlecmapimage` of the prolog, all as hexadecimal text.

#include <cstdio>

class APalette;
class Raster2DAbstract;
class VectorRaster;

// Output kinds, with the values of the picture kinds: gray, colour looked up
// in a palette, true colour; and the run-length colour-map image.
namespace raster_ps_kind {
inline constexpr int None = 0;
inline constexpr int Gray = 0x100;
inline constexpr int Palette = 0x200;
inline constexpr int TrueColor = 0x300;
inline constexpr int ColorMap = 12;
}  // namespace raster_ps_kind

// The kind a raster with this palette (may be null) is written as: 0 without
// pixels; true colour for colour rasters and 24-bit values without a gray
// ramp palette; gray without a palette or with a gray-ramp one; else palette.
int RasterPsKind(const Raster2DAbstract* raster, const APalette* palette);
int RasterPsKind(const VectorRaster& r);

// Writes the raster (and its palette where the kind needs one) as an image
// centred on (x, y), 2w wide and 2h high, turned by angle degrees about its
// centre. Palettes of at most 8 bits per channel go through rlecmapimage.
// A negative w or h turns the image over before it is scaled by the negative
// size. Nothing is written without a file or without pixels; the raster is
// left as it was found. A palette kind without a palette is written as the
// raster would be without one. Returns false when writing to the file
// failed.
bool WriteRasterPS(std::FILE* f, Raster2DAbstract* raster, APalette* palette, float x, float y,
                   float w, float h, float angle, int kind);
