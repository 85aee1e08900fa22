/*
 * Applies the shared QKG transforms to a raster picture in place, through a view that borrows its
 * row pointers instead of copying pixels. Guards run first, so an unsuitable picture passes
 * through unchanged.
 */
#include "vector/picture/qkg_picture_transforms.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/qkg_transforms.h"

namespace {

QkgPixelRows RowsOf(const RasterPicture& picture) {
  QkgPixelRows rows;
  rows.Rows = picture.Rows;
  rows.Width = picture.Width;
  rows.Height = picture.Height;
  rows.Bpp = picture.Bpp;
  return rows;
}

bool GrayCodable(const RasterPicture& picture) {
  return picture.HasData() && picture.Palette == nullptr && picture.Bpp > 3;
}

}  // namespace

void GrayCodeRows(RasterPicture& picture) {
  if (GrayCodable(picture)) GrayCodePackedRows(RowsOf(picture));
}

void UngrayCodeRows(RasterPicture& picture) {
  if (GrayCodable(picture)) UngrayCodePackedRows(RowsOf(picture));
}

void ReorderPaletteForPlanes(RasterPicture& picture) {
  if (!picture.HasData() || picture.Palette == nullptr || picture.Bpp > 8 || picture.Bpp < 1) {
    return;
  }
  const unsigned n = 1u << picture.Bpp;
  // The palette must match the n slots of order below. A 4-bit picture with 10 colours gets a
  // block of 16 entries and 30 bytes are copied; if that block cannot be made, the picture stays
  // as it was.
  if (picture.Palette->Count != n) {
    PaletteBlock* full = NewPalette(static_cast<std::uint16_t>(n));
    if (full == nullptr) return;
    std::memcpy(full->Rgb, picture.Palette->Rgb, 3u * std::min<unsigned>(n, picture.Palette->Count));
    FreePalette(picture.Palette);
    picture.Palette = full;
  }
  std::vector<std::uint8_t> order(n);
  SortPaletteByLuminance(picture.Palette, order.data());
  ReorderPalettePlanes(RowsOf(picture), picture.Palette->Rgb, order.data());
}
