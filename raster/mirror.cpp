/*
 * Reverses the pixel order within rows and the row order within rasters, all in place. The raster
 * functions take the depth from the absolute planes value and hand each row to one switch that
 * picks the row routine. Packed depths exchange bits, bit pairs or nibbles, while whole-byte
 * depths share one end-for-end swap. The flip exchanges row pointers instead of pixels, so its
 * cost does not grow with the width.
 */
#include "raster/mirror.h"

#include <cstdlib>
#include <utility>

#include "raster/raster2d.h"

void Set2BitPixel(uint8_t* row, uint32_t x, uint32_t v) {
  if (row == nullptr) return;
  uint32_t value = v & 0xFF;
  if (value > 3) value = 3;
  // Pixel 0 of a byte sits in its top two bits: x = 5 selects byte 1 and shift 4, which is bits 5
  // and 4.
  const unsigned shift = 6 - 2 * (x % 4);
  uint8_t& byte = row[x / 4];
  byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (value << shift));
}

uint32_t Get2BitPixel(const uint8_t* row, uint32_t x) {
  if (row == nullptr) return 0;
  return (row[x / 4] >> (6 - 2 * (x % 4))) & 3u;
}

namespace {
// Exchanges whole pixels of `Size` bytes end for end.
template <unsigned Size>
void MirrorBytePixels(uint8_t* row, uint32_t n) {
  if (row == nullptr || n < 2) return;
  uint8_t* front = row;
  // The early return for n < 2 also keeps n - 1 from wrapping at zero. Widening before the
  // multiplication keeps the offset from being cut to 32 bits on 64-bit builds.
  uint8_t* back = row + static_cast<std::size_t>(n - 1) * Size;
  while (front < back) {
    for (unsigned k = 0; k < Size; ++k) std::swap(front[k], back[k]);
    front += Size;
    back -= Size;
  }
}

uint8_t SwapNibbles(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }
}  // namespace

template <>
void MirrorRow<1>(uint8_t* row, uint32_t n) {
  if (row == nullptr || n < 2) return;
  // Two bit positions walk toward each other; only differing bits are
  // exchanged (by flipping both).
  uint32_t front = 0;
  uint32_t back = n - 1;
  while (front < back) {
    uint8_t& fb = row[front / 8];
    uint8_t& bb = row[back / 8];
    const uint8_t fm = static_cast<uint8_t>(0x80u >> (front % 8));
    const uint8_t bm = static_cast<uint8_t>(0x80u >> (back % 8));
    // This also holds when both positions fall in the same byte: fb and bb then name one byte, and
    // each flip changes its own bit.
    if (((fb & fm) != 0) != ((bb & bm) != 0)) {
      fb ^= fm;
      bb ^= bm;
    }
    ++front;
    --back;
  }
}

template <>
void MirrorRow<2>(uint8_t* row, uint32_t n) {
  if (row == nullptr || n < 2) return;
  for (uint32_t front = 0, back = n - 1; front < back; ++front, --back) {
    // The front pixel has to be saved first, because the next line overwrites it.
    const uint32_t a = Get2BitPixel(row, front);
    Set2BitPixel(row, front, Get2BitPixel(row, back));
    Set2BitPixel(row, back, a);
  }
}

template <>
void MirrorRow<4>(uint8_t* row, uint32_t n) {
  if (row == nullptr || n < 2) return;
  const uint32_t bytes = (n + 1) / 2;
  // Must be read before the reversal moves it. It matters for odd n, where it is the nibble after
  // the last pixel; for even n it goes unused.
  const uint8_t trailing = row[bytes - 1] & 0x0F;
  // Reversing the bytes with their nibbles swapped reverses the nibble order.
  for (uint32_t i = 0, j = bytes - 1; i < j; ++i, --j) {
    const uint8_t a = SwapNibbles(row[i]);
    row[i] = SwapNibbles(row[j]);
    row[j] = a;
  }
  // With an odd byte count the loop stops at the middle byte, whose own two nibbles still have to
  // change places.
  if (bytes % 2 == 1) row[bytes / 2] = SwapNibbles(row[bytes / 2]);
  // For n = 3 the nibbles A B, C X have become X C, B A by now; the shift below turns them into C
  // B, A X.
  if (n % 2 == 0) return;
  // Odd n: the reversal also brought the nibble after the last pixel to the
  // front, so every nibble moves one place toward the start and that trailing
  // nibble goes back to where it was.
  for (uint32_t i = 0; i + 1 < bytes; ++i)
    row[i] = static_cast<uint8_t>((row[i] << 4) | (row[i + 1] >> 4));
  row[bytes - 1] = static_cast<uint8_t>((row[bytes - 1] << 4) | trailing);
}

template <>
void MirrorRow<8>(uint8_t* row, uint32_t n) {
  MirrorBytePixels<1>(row, n);
}
template <>
void MirrorRow<16>(uint8_t* row, uint32_t n) {
  MirrorBytePixels<2>(row, n);
}
template <>
void MirrorRow<24>(uint8_t* row, uint32_t n) {
  MirrorBytePixels<3>(row, n);
}
template <>
void MirrorRow<32>(uint8_t* row, uint32_t n) {
  MirrorBytePixels<4>(row, n);
}
template <>
void MirrorRow<64>(uint8_t* row, uint32_t n) {
  MirrorBytePixels<8>(row, n);
}

bool MirrorRowOfDepth(uint8_t* row, uint32_t n, int bits) {
  switch (bits) {
    case 1:
      MirrorRow<1>(row, n);
      return true;
    case 2:
      MirrorRow<2>(row, n);
      return true;
    case 4:
      MirrorRow<4>(row, n);
      return true;
    case 8:
      MirrorRow<8>(row, n);
      return true;
    case 16:
      MirrorRow<16>(row, n);
      return true;
    case 24:
      MirrorRow<24>(row, n);
      return true;
    case 32:
      MirrorRow<32>(row, n);
      return true;
    case 64:
      MirrorRow<64>(row, n);
      return true;
    default:
      return false;
  }
}

void MirrorRaster1D(Raster1DAbstract* row) {
  if (row == nullptr || row->Data1D == nullptr) return;
  MirrorRowOfDepth(row->Data1D, row->GetSize1D(), std::abs(row->GetPlanes()));
}

int MirrorRaster2D(Raster2DAbstract* raster) {
  if (raster == nullptr || raster->Data2D == nullptr) return 0;
  const int bits = std::abs(raster->GetPlanes());
  const uint32_t width = raster->GetSize1D();
  // The depth is the same for each row, so an unsupported one is refused at row 0, before any
  // pixel has changed. A null row pointer is skipped and the loop goes on.
  for (uint32_t y = 0; y < raster->Size2D; ++y)
    if (!MirrorRowOfDepth(static_cast<uint8_t*>(raster->Data2D[y]), width, bits)) break;
  return 0;
}

void FlipRaster2D(Raster2DAbstract* raster) {
  if (raster == nullptr || raster->Data2D == nullptr || raster->Size2D < 2) return;
  for (uint32_t y = 0, z = raster->Size2D - 1; y < z; ++y, --z)
    std::swap(raster->Data2D[y], raster->Data2D[z]);
}
