#pragma once
// Small pieces the file formats share: byte-level pixel helpers and the
// byte-run packer of the WPG writer. The 4-bit palette-index row is
// formats/raster1d_index4.h.
//
// Every helper works in place or from a source to a destination buffer; n is a
// pixel or element count and nothing happens when n <= 0.

#include <cstdint>
#include <cstdio>

void SwapBytes16(void* p, long n);
void SwapBytes32(void* p, long n);
void SwapBytes64(void* p, long n);

// Exchanges bytes 0 and 2 of each of n 3-byte pixels (RGB <-> BGR).
void SwapRedBlue(uint8_t* p, long n);
// For each of n 4-byte pixels: exchanges bytes 0 and 2 and complements byte 3
// (file order B, G, R, A becomes R, G, B with the alpha inverted).
void SwapRedBlueInvertAlpha(uint8_t* p, long n);

// dst pixel = src bytes 2, 1, 0 for n 3-byte pixels.
void CopySwapRedBlue24(uint8_t* dst, const uint8_t* src, long n);
// 3-byte dst pixel = bytes 2, 1, 0 of a 4-byte src pixel.
void CopySwapRedBlue32To24(uint8_t* dst, const uint8_t* src, long n);
// dst[i] = src[3i] / src[4i]; return 0.
int ExtractEvery3rdByte(uint8_t* dst, const uint8_t* src, long n);
int ExtractEvery4thByte(uint8_t* dst, const uint8_t* src, long n);
// src pixels B, G, R; all three dst bytes = (4731 B + 46871 G + 13932 R) >> 16.
void RgbToGreyRow(uint8_t* dst, const uint8_t* src, long n);
// Bitwise complement of n bytes.
void InvertBytes(uint8_t* p, long n);

// YUV 4:2:2 to R, G, B. Pairs of pixels share one U and one V; an odd last
// pixel is left unconverted. Planar: Y holds two bytes a pair, U and V one.
// Packed: four bytes Y0, U, Y1, V a pair.
void YuvToRgbPlanar(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, long n);
void YuvToRgbPacked(uint8_t* dst, const uint8_t* src, long n);

struct BitMaskInfo {
  uint8_t Shift = 0;   // zero bits below the lowest set bit
  uint8_t Width = 0;   // consecutive set bits from there
  uint32_t Scale = 0;  // 0xFFFFFFFF / (mask >> Shift); 0 for a zero mask
};
// Fills Shift, Width and Scale; a field value v becomes 8 bits as (v * Scale) >> 24.
void AnalyseBitMask(BitMaskInfo& info, uint32_t mask);

// Copies at most 80 characters of text (without its terminator) to dst and
// returns how many; a null text gives 0.
int CopyText80(char* dst, const char* text);

// Byte-run packer of one output stream. Literal groups are a count byte n
// (1..127) and n bytes; runs are 0x80 | n (2..127) and the byte. Pending bytes
// stay buffered until the user flushes.
struct RunPacker {
  uint8_t Run = 0;    // times the last buffered byte repeats the one before it
  uint8_t Count = 0;  // bytes in Buffer
  uint8_t Buffer[128] = {};

  void PutByte(uint8_t byte, FILE* out);
  int PutBytes(const uint8_t* bytes, uint16_t n, FILE* out);
  // Writes up to n buffered bytes (at most 127) as one literal group.
  void FlushLiterals(FILE* out, uint8_t n);
};

// Most pixels a text picture format (pixel lists, number matrices, XPM) may
// claim for the open file: such a file spends at least one character on
// every pixel, so a header or coordinate asking for far more than the file
// could describe is corrupt, and allocating for it would be unbounded. The
// limit is 16 pixels a byte of the file, and never below 2^20 pixels.
uint64_t TextPixelLimit(FILE* file);

// Most bytes a raster made for a file's header may cost: a header asking for
// more is treated as one that cannot be read, rather than an allocation the
// machine may not survive.
inline constexpr uint64_t kMaxRasterBytes = uint64_t(1) << 30;
// What a raster of width x rows at `depth` bits a pixel (negative depths count
// by their size) really takes from the heap: each row is a heap block of its
// own, and a heap block costs its bytes, a header and the rounding to the
// heap's granule, at least 32 bytes, plus one pointer in the row table. An
// empty raster costs nothing.
uint64_t RasterCost(uint32_t width, uint32_t rows, int depth);
// Whether RasterCost stays within kMaxRasterBytes.
bool RasterBytesFit(uint32_t width, uint32_t rows, int depth);

// The raster bound shared by the pages of one file, so that many pages,
// each within the bound, cannot add up to more.
class RasterBudget {
 public:
  // Takes the RasterCost of a page; false, taking nothing, when the pages
  // taken before leave less than that.
  bool Take(uint32_t width, uint32_t rows, int depth);

 private:
  uint64_t left_ = kMaxRasterBytes;
};

// A raster that costs no more than this is made whatever its file holds.
inline constexpr uint64_t kRasterWithoutData = uint64_t(1) << 24;
// Whether a raster costing `cost` (RasterCost) stays in proportion to the
// `dataBytes` its file holds for the pixels, at most `ratio` bytes of
// raster a byte of data, or costs no more than kRasterWithoutData: so that
// what a reader allocates follows the data, not a header's claim.
bool RasterFollowsData(uint64_t cost, uint64_t dataBytes, uint64_t ratio);
// The ratio for data of which every row takes at least one byte: a row of
// one byte costs a heap block of 32 bytes and a row pointer (RasterCost).
inline constexpr uint64_t kRasterCostPerRowByte = 64;
// The bytes from the current position of `file` to its end (0 when unknown).
uint64_t BytesLeftInFile(FILE* file);
// RasterBytesFit, and RasterFollowsData with the bytes from the current
// position of `file` to its end as the data.
bool RasterFitsFileData(uint32_t width, uint32_t rows, int depth, FILE* file, uint64_t ratio);

// Seeks `file` to `offset` from its start; false when the offset lies beyond
// what fseek can address or the seek fails.
bool SeekToOffset(FILE* file, uint64_t offset);
