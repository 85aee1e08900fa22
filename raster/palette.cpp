/*
 * Builds palettes by channel depth, and tests or fills them as linear gray ramps. Both ramp
 * functions use the same formula, i * top / (count - 1), truncated. The test takes its count from
 * the requested depth, whereas the fill spreads the ramp over the palette's full length.
 */
#include "raster/palette.h"

#include <cstring>

#include "base/error.h"

void APalette::SetPalette() { AbstractCalled("APalette::SetPalette"); }

APalette* BuildPalette(uint32_t entries, int bitsPerChannel) {
  APalette* palette = nullptr;
  switch (bitsPerChannel & 0xFF) {
    case 0:
    case 8:
      palette = new PaletteRGB24;
      break;
    case 16:
      palette = new PaletteRGB48;
      break;
    default:
      return nullptr;
  }
  if (entries == 0) return palette;
  palette->Allocate1D(entries);
  if (palette->Data1D == nullptr || palette->GetSize1D() < entries) {
    delete palette;
    return nullptr;
  }
  palette->Cleanup();
  return palette;
}

namespace {
int ChannelDepth(const APalette& palette) { return palette.GetPlanes() / palette.Channels(); }
}  // namespace

bool IsGrayRamp(const APalette* palette, int depth) {
  if (palette == nullptr || palette->Data1D == nullptr || palette->GetSize1D() == 0) return true;
  if (depth == 0) depth = ChannelDepth(*palette);
  // Shifting a 32-bit 1 by more than 31 places, or by a negative count, is undefined.
  if (depth > 31 || depth < 0) return false;
  const uint32_t n = 1u << depth;
  // The length is checked for every depth, the palette's own one included, so
  // no entry beyond the palette is ever compared.
  if (palette->GetSize1D() < n) return false;
  const uint32_t top = depth > 8 ? 65535 : 255;
  const uint32_t divisor = n == 1 ? 1 : n - 1;
  for (uint32_t i = 0; i < n; ++i) {
    ColorQuad colour{};
    palette->GetColor1D(i, &colour);
    // At depth 4, entry 5 must be 5 * 255 / 15 = 85. The 64-bit product matters for deep ramps,
    // where i * 65535 can exceed 32 bits.
    const uint32_t want = static_cast<uint32_t>(static_cast<uint64_t>(i) * top / divisor);
    if (colour.R != want || colour.G != want || colour.B != want) return false;
  }
  return true;
}

bool FillGrayRamp(APalette* palette, int bitsPerChannel) {
  if (palette == nullptr) return true;
  if (palette->Data1D == nullptr) return false;
  if (bitsPerChannel != 0 && 3 * bitsPerChannel != palette->GetPlanes()) return false;
  const uint32_t top = ChannelDepth(*palette) > 8 ? 65535 : 255;
  const uint32_t entries = palette->GetSize1D();
  // A single entry would otherwise divide by zero; it becomes 0, black.
  const uint32_t divisor = entries <= 1 ? 1 : entries - 1;
  for (uint32_t i = 0; i < entries; ++i) {
    const auto v = static_cast<uint32_t>(static_cast<uint64_t>(i) * top / divisor);
    for (uint32_t c = 0; c < 3; ++c) palette->SetSample(3 * i + c, v);
  }
  return true;
}
