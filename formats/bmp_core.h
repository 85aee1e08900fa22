#pragma once
// Parsing and decoding of Windows and OS/2 bitmaps, apart from any picture
// class: the headers, the choice of pixel layout, the palette entries and the
// row decoders (plain, RLE8, RLE4, bit fields). The one DIB reader of
// formats/bmp.cpp composes these pieces for both programs, each with its own
// rules, and hands each program's raster to the decoders as DibRows.
//
// All sizes from the file are untrusted: row lengths are 64-bit, every write
// of a decoder stays inside the row it was given, and every loop ends with
// the file.

#include <cstdint>
#include <cstdio>

#include "formats/format_helpers.h"

namespace bmp {

// The 14-byte file header, layout "a2dwwd".
struct FileHeader {
  char Type[2] = {0, 0};
  uint32_t FileSize = 0;
  uint16_t Reserved1 = 0;
  uint16_t Reserved2 = 0;
  uint32_t PixelOffset = 0;  // from the start of this BMP file
};

// True when the 14 bytes were read; the type is not looked at.
bool ReadFileHeader(FILE* file, FileHeader& header);
// The header's two type letters are `type` ("BM"; another program's frame
// may accept others, such as "CI" or "BA").
inline bool HasType(const FileHeader& header, const char* type) {
  return header.Type[0] == type[0] && header.Type[1] == type[1];
}

inline constexpr uint32_t kCoreHeaderSize = 12;  // OS/2 1.x

// The info header, whatever its size. A 12-byte header fills width, height,
// layers and bit count only (16-bit values, never negative).
struct InfoHeader {
  uint32_t Size = 0;
  int32_t Width = 0;
  int32_t Height = 0;  // negative: rows stored top-down
  uint16_t Layers = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t ImageSize = 0;
  uint32_t XResolution = 0;
  uint32_t YResolution = 0;
  uint32_t ColorsUsed = 0;
  uint32_t ColorsImportant = 0;
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha

  uint32_t Rows() const { return Height < 0 ? 0u - static_cast<uint32_t>(Height) : static_cast<uint32_t>(Height); }
  bool TopDown() const { return Size > 39 && Height < 0; }
  // Bytes of one palette entry: B, G, R after a core header, B, G, R, 0 after any other.
  int PaletteEntryBytes() const { return Size == kCoreHeaderSize ? 3 : 4; }
};

enum Compression : uint32_t {
  kPlain = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6,
};

enum class InfoStatus {
  kOk,
  kNoSize,           // the 4-byte size could not be read: leave the picture alone
  kUnsupported,      // a size that is no DIB header, or a short header: no raster
  kBadLayers,        // colour layers other than 1: leave the picture alone
};

// Reads the size and the fields of the info header (not its masks).
// `acceptSize` decides which sizes are DIB headers; the default accepts
// 12, 40, 52, 56, 64, 78, 108 and 124.
bool IsLibraryHeaderSize(uint32_t size);
InfoStatus ReadInfoHeader(FILE* file, InfoHeader& info, bool (*acceptSize)(uint32_t) = IsLibraryHeaderSize);

// Reads the masks that belong to the header (from a 52-byte or longer header,
// or after a 40-byte one for compression 3 and 6 when there is room before the
// pixels) and skips the rest of a long header, so that the file stands at the
// palette. `pixelOffset` is the absolute position of the rows, 0 when they
// follow the palette.
void ReadMasks(FILE* file, InfoHeader& info, uint64_t pixelOffset);

// How the raster of a file is made and its rows are read.
enum class RasterKind {
  kPacked,  // an integer raster of Depth bits (indices or gray)
  kRgb565,  // 16-bit 5-6-5 colour raster
  kRgb24,   // 3 x 8-bit colour raster
  kRgba32,  // 4 x 8-bit colour raster
};

struct RowFormat {
  RasterKind Kind = RasterKind::kPacked;
  int Depth = 0;              // bits per pixel of the raster
  bool ThroughMasks = false;  // rows are bit-field pixels to be decoded
  uint32_t Masks[4] = {0, 0, 0, 0};
  int FileBits = 0;           // bits per pixel in the file
  // Bytes of one stored row without padding, and the padding after it.
  uint64_t RowLength = 0;
  int Padding = 0;
};

// Picks the raster and the row decoding for a header. False when the file
// has no raster this library reads (bit counts giving depths other than
// 1, 2, 4, 8, 16, 24, 32).
bool ChooseRowFormat(const InfoHeader& info, RowFormat& format);

// Rasters beyond this many pixel bytes are refused before anything is
// allocated: the limit every format shares (formats/format_helpers.h).
inline constexpr uint64_t kMaxPixelBytes = kMaxRasterBytes;
inline bool RasterFits(uint32_t width, uint32_t rows, int depth) { return RasterBytesFit(width, rows, depth); }

// Number of palette entries stored in the file for a raster of `depth` bits:
// the colours-used field when it is non-zero and below 2^depth, else 2^depth.
uint32_t StoredPaletteEntries(const InfoHeader& info, int depth);

// Reads `count` entries as R, G, B triples into rgb (3 * count bytes); entries
// the file does not hold whole are zero.
void ReadPaletteEntries(FILE* file, const InfoHeader& info, uint32_t count, uint8_t* rgb);

// The raster of a frame as the decoders see it. Rows are numbered as stored
// in the raster; the decoders fill them from the last towards row 0.
class DibRows {
 public:
  DibRows(uint32_t width, uint32_t rows, uint64_t rowBytes) : Width(width), Rows(rows), RowBytes(rowBytes) {}
  virtual ~DibRows() = default;
  // The RowBytes bytes of row y (y < Rows).
  virtual uint8_t* Row(uint32_t y) = 0;
  // Stores the value of one pixel as the raster's own pixel setter does
  // (used by RLE4, whose pixels are nibble values whatever the raster).
  virtual void SetPixel(uint32_t x, uint32_t y, uint32_t value) = 0;
  // SetPixel of the n pixels from (x, y) on, values[i] going to x + i.
  virtual void SetPixels(uint32_t x, uint32_t y, const uint8_t* values, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) SetPixel(x + i, y, values[i]);
  }
  // Called after each row a decoder finished (progress of a frame).
  virtual void RowDone() {}
  // True when Row(y) is row y's own storage, kept after RowDone. A frame
  // that hands out one scratch row for every y keeps false. The plain
  // decoder fills either kind the same way, one row at a time.
  virtual bool RowsKeepTheirStorage() const { return false; }

  const uint32_t Width;
  const uint32_t Rows;
  const uint64_t RowBytes;
};

// Plain rows: `length` bytes a row (at most RowBytes) into the row storage,
// then the padding. Stops at the first short read and clears what was not
// read. Returns false when the file ended early. Each row is one fread into
// the row's storage, so a stream without a buffer moves every row straight
// from the file, copied once.
bool DecodePlainRows(FILE* file, DibRows& rows, uint64_t length, int padding);

// RLE8: byte runs within `length` bytes a row (at most RowBytes). Pixels the
// stream skips keep what the rows held.
void DecodeRle8(FILE* file, DibRows& rows, uint64_t length);

// RLE4: nibble runs, pixels stored through SetPixel, x bounded by the width.
void DecodeRle4(FILE* file, DibRows& rows);

// Bit-field pixels of `format.FileBits` (8, 16 or 32) bits decoded through the
// masks into 8-bit R, G, B (and A for 4 channels) bytes. Returns false when
// the file ends before a row: the frame then discards the raster.
bool DecodeBitFields(FILE* file, DibRows& rows, const RowFormat& format, int channels);

}  // namespace bmp
