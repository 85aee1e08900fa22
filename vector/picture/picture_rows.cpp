// Row access of the raster picture in 16-bit form and its display: both go
// through the pixel-row converter so that every layout is read one way.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/memory.h"
#include "vector/picture/picture.h"
#include "vector/picture/pixel_converter.h"
#include "vector/picture/progress.h"
#include "vector/picture/screen_graphics.h"

namespace {

bool IsGrayKind(char kind) { return kind == 'G' || kind == 'B'; }

int ClampRow(int y, int height) { return y < 0 ? 0 : (y >= height ? height - 1 : y); }

// Converts one row between the picture's layout and 16-bit gray values:
// gray kinds through the fast table, others through the general routine
// with palette pictures read as their indices.
void Convert16(PixelConverter& c, const std::uint8_t* source, std::uint8_t* target) {
  if (IsGrayKind(c.SrcKind) && IsGrayKind(c.DstKind))
    ConverterTable[DepthClass(c.SrcBpp, c.SrcKind) * 7 + DepthClass(c.DstBpp, c.DstKind)](
        &c, source, target);
  else
    ConvertRowFormat(&c, source, target);
}

char IndicesAsGray(char kind) { return kind == 'P' ? 'G' : kind; }

// An unscaled converter without palette between two layouts.
PixelConverter GrayConverter(std::uint16_t width, char source_kind, std::uint8_t source_bpp,
                             char target_kind, std::uint8_t target_bpp) {
  PixelConverter c{};
  c.Width = width;
  c.SrcKind = source_kind;
  c.SrcBpp = source_bpp;
  c.DstKind = target_kind;
  c.DstBpp = target_bpp;
  c.Flags = kUnscaledGray;
  return c;
}

}  // namespace

void RasterPicture::GetRow16(int y, std::uint16_t* buffer) const {
  if (!Rows || !buffer || Height == 0) return;
  PixelConverter c = GrayConverter(Width, IndicesAsGray(Kind), Bpp, 'G', 16);
  Convert16(c, Rows[ClampRow(y, Height)], reinterpret_cast<std::uint8_t*>(buffer));
}

void RasterPicture::PutRow16(int y, const std::uint16_t* buffer) {
  if (!Rows || !buffer || Height == 0) return;
  PixelConverter c = GrayConverter(Width, 'G', 16, IndicesAsGray(Kind), Bpp);
  Convert16(c, reinterpret_cast<const std::uint8_t*>(buffer), Rows[ClampRow(y, Height)]);
}

void PutRow16(RasterPicture& picture, int y, const std::uint16_t* buffer) {
  picture.PutRow16(y, buffer);
}

void GetRow16(const PictureAbstract& picture, int y, std::uint16_t* buffer) {
  picture.GetRow16(y, buffer);
}

void RasterPicture::ApplyRowProc(RowProc procedure, void* user, PercentProgress* progress) {
  if (!Rows || !procedure) return;
  auto* buffer = static_cast<std::uint16_t*>(MemAllocZeroed(Width, sizeof(std::uint16_t)));
  if (!buffer) return;
  for (int y = 0; y < Height; ++y) {
    GetRow16(y, buffer);
    procedure(buffer, Width, user);
    PutRow16(y, buffer);
    if (progress) progress->Step();
  }
  MemFree(buffer);
}

namespace {

// Loads the colour registers for a screen of `screen_depth` bits: a gray
// ramp of the shown depth with the picture's palette over it, or the 3-3-2
// cube for a 24-bit picture without palette.
void LoadDisplayPalette(const RasterPicture& picture, int screen_depth) {
  const int depth = std::min<int>(picture.Bpp, screen_depth);
  PaletteBlock* ramp = nullptr;
  MakeGrayPalette(ramp, static_cast<unsigned>(depth));
  if (!ramp) return;
  if (picture.Palette) {
    const unsigned n = std::min<unsigned>(ramp->Count, picture.Palette->Count);
    std::memcpy(ramp->Rgb, picture.Palette->Rgb, std::size_t{n} * 3);
  } else if (picture.Bpp == 24) {
    Make332Palette(ramp);
  }
  for (std::size_t i = 0; i < std::size_t{ramp->Count} * 3; ++i) ramp->Rgb[i] >>= 2;
  SetDacBlock(0, ramp->Count, ramp->Rgb);
  FreePalette(ramp);
}

}  // namespace

void RasterPicture::Display(PercentProgress* progress) {
  if (!Rows) return;
  const int screen_depth =
      static_cast<int>(std::lround(std::log(static_cast<double>(ColourCount())) / std::log(2.0)));
  if (DisplaySetsPalette && screen_depth != 24) LoadDisplayPalette(*this, screen_depth);

  const int top = std::max(DisplayTop, 0);
  const int left = std::max(DisplayLeft, 0);
  const int rows = std::min(ScreenHeight(), Height - top);
  const int columns = std::min(ScreenWidth(), Width - left);
  if (rows <= 0 || columns <= 0) return;

  const bool palette_colours = screen_depth == 24 && Palette;
  PixelConverter c{};
  c.Width = static_cast<std::uint16_t>(left + columns);
  c.SrcKind = (Kind == 'P' && !palette_colours) ? 'G' : Kind;
  c.SrcBpp = Bpp;
  c.ConvPalette = Palette ? Palette->Rgb : nullptr;
  c.ConvPaletteCount = Palette ? Palette->Count : 0;
  c.DstKind = (screen_depth == 24 || Kind == 'C') ? 'C' : 'G';
  c.DstBpp = static_cast<std::uint8_t>(std::max(screen_depth, 8));
  c.Flags = (c.DstBpp < c.SrcBpp && IsGrayKind(c.SrcKind)) ? 0 : kUnscaledGray;

  // The line buffer starts zeroed, so no row shows memory the converter did
  // not write.
  const std::size_t pixel_bytes = c.DstBpp / 8;
  auto* line = static_cast<std::uint8_t*>(MemAllocZeroed(c.Width, pixel_bytes));
  if (!line) return;
  for (int y = top; y < top + rows; ++y) {
    Convert16(c, Rows[y], line);
    DrvPutRow(0, y - top, columns - 1, 1, line + left * pixel_bytes);
    if (progress && progress->Step() < 0) break;
  }
  MemFree(line);
}

void ShowPicture(RasterPicture& picture) { picture.Display(nullptr); }
