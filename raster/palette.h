#pragma once
// Palettes: colour rows whose pixels are the entries (entry i is the colour
// raster value i stands for), shared by reference count like rasters.
//
// Entry access is the row interface: GetValue1D(i) packs the high 8 bits of
// each channel as R + 256 G + 65536 B (0 outside the palette), SetValue1D(i,
// packed) stores one, GetColor1D gives the channels at full depth,
// SetSample(3 i + c, v) sets channel c, GetSize1D is the number of entries.

#include <cstdint>

#include "raster/raster1d_color.h"

class APalette : public virtual Raster1DRGBAbstract {
 public:
  APalette() = default;
  ~APalette() override = default;
  // Not implemented by any palette: ends the program with the abstract-call
  // message.
  void SetPalette() override;
};

// Entries of three 8-bit channels.
class PaletteRGB24 : public virtual Raster1DRGB24, public virtual APalette {
 public:
  PaletteRGB24() = default;
  ~PaletteRGB24() override = default;
};

// Entries of three 16-bit channels.
class PaletteRGB48 : public virtual Raster1DRGB48, public virtual APalette {
 public:
  PaletteRGB48() = default;
  ~PaletteRGB48() override = default;
};

// A zero-filled palette of `entries` entries: bitsPerChannel 0 or 8 (by its
// low byte) gives 8-bit channels, 16 gives 16-bit channels. None for another
// channel depth or when the entries cannot be allocated (reported as "Raster"
// out of memory). BuildPalette(0, 8) gives a palette without entries.
APalette* BuildPalette(uint32_t entries, int bitsPerChannel);

// Whether the palette begins with the linear gray ramp of `depth` bits: entry
// i = i x top / (2^depth - 1) in every channel, top being 255, or 65535 above
// 8 bits; depth 0 stands for the palette's own channel depth. A palette
// shorter than 2^depth entries, and a depth above 31 or below 0, is not a
// ramp; no palette, or one without entries, counts as one.
bool IsGrayRamp(const APalette* palette, int depth);

// Fills every entry with a gray ramp spread over the whole palette. False,
// with nothing written, for a palette without entry memory or when
// bitsPerChannel is not 0 and does not match the palette's channels; no
// palette is true.
bool FillGrayRamp(APalette* palette, int bitsPerChannel);
