#pragma once
// Left-right mirrors of pixel rows and of whole 2-D rasters, in place on the
// pixel bytes, and the top-bottom flip of a 2-D raster, which only reorders
// the row table. Readers use them to bring rows stored right-to-left or
// bottom-up into the library's orientation.

#include <cstdint>

class Raster1DAbstract;
class Raster2DAbstract;

// Reverses the order of the n pixels of a row of `Bits` bits per pixel
// (1, 2, 4, 8, 16, 24, 32 or 64): pixel x and pixel n - 1 - x exchange
// places. Bits of the last byte after the last pixel keep their values. Rows
// of fewer than two pixels, and a null buffer, are left unchanged.
template <int Bits>
void MirrorRow(uint8_t* row, uint32_t n);

template <>
void MirrorRow<1>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<2>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<4>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<8>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<16>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<24>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<32>(uint8_t* row, uint32_t n);
template <>
void MirrorRow<64>(uint8_t* row, uint32_t n);

// MirrorRow of the member for `bits` bits per pixel; false (row unchanged)
// for a depth without a member, such as the 48-bit colour rows.
bool MirrorRowOfDepth(uint8_t* row, uint32_t n, int bits);

// Mirrors the row's pixels by the absolute value of its planes (float rows
// mirror like 32- or 64-bit rows). A null row or a row without pixel memory
// is left alone.
void MirrorRaster1D(Raster1DAbstract* row);

// Mirrors every row of the raster; the cursor does not move. The result has
// no meaning.
int MirrorRaster2D(Raster2DAbstract* raster);

// Reverses the row table: row y and row Size2D - 1 - y exchange. No pixel
// byte moves; the cursor keeps pointing at the same bytes, which now belong
// to another row number, so callers select a row again before reading.
void FlipRaster2D(Raster2DAbstract* raster);

// Pixel x of a 2-bit row: bits 7 - 2 (x mod 4) and the one below of byte
// x / 4. The setter takes the low byte of v clamped to 3 and leaves the other
// pixels of the byte unchanged; the getter gives 0 for a null row.
void Set2BitPixel(uint8_t* row, uint32_t x, uint32_t v);
uint32_t Get2BitPixel(const uint8_t* row, uint32_t x);
