#pragma once
// vector's picture objects: the common picture interface, the raster picture
// that every vector reader fills and every writer reads, its small row and
// palette helpers, and the error log of the load dispatcher.
//
// A raster picture is a table of `Height` packed rows of
// (Bpp * Width + 7) / 8 bytes each. Packing inside a row: 1 bpp: pixel x is
// bit (128 >> (x % 8)) of byte x / 8; 2 bpp: byte x / 4, first pixel in the
// top two bits; 4 bpp: byte x / 2, even pixel in the high nibble; 8 bpp: one
// byte; 16, 24 and 32 bpp: 2, 3 or 4 bytes, least significant first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/picture_frame.h"

class PercentProgress;

// Result codes of vector's readers and of the load dispatcher: those of the
// formats' picture frame. Any positive value other than NotThisFormat is the
// system error code of a failed open.
using PictureResult = FrameResult;
namespace picture_result {
inline constexpr PictureResult Done = frame_result::Done;
inline constexpr PictureResult NotThisFormat = frame_result::NotThisFormat;
inline constexpr PictureResult Unsupported = frame_result::Unsupported;  // PNG image data
inline constexpr PictureResult NothingLoaded = frame_result::NothingLoaded;
inline constexpr PictureResult IoError = frame_result::IoError;
inline constexpr PictureResult OutOfMemory = frame_result::OutOfMemory;
inline constexpr PictureResult BadData = frame_result::BadData;
inline constexpr PictureResult Encrypted = frame_result::Encrypted;  // encrypted WPG
}  // namespace picture_result

// ---------------------------------------------------------------------------
// Layer settings. Fixed at start; nothing in the program changes them.
inline constexpr int DisplayTop = 0;   // first picture row Display shows
inline constexpr int DisplayLeft = 0;  // first picture column Display shows
inline constexpr bool DisplaySetsPalette = true;
// The load dispatcher releases the rows of a load that ended with an error
// code, so a half-read picture never passes for a loaded one.
inline constexpr bool FreeAfterLoadError = true;

// Largest row in bytes and largest row count a raster picture accepts.
inline constexpr std::uint32_t kMaxPictureRowBytes = 65520;
inline constexpr std::uint32_t kMaxPictureRows = 65520 / 4;  // 16380
// Third argument of Allocate: the low byte is the depth, this bit keeps the
// old pixels (rows are not cleared).
inline constexpr std::uint16_t kAllocNoClear = 0x100;

// ---------------------------------------------------------------------------
// Error log: 15 result codes and a count. Once the log is full every further
// code replaces the last entry. Nothing in the program reads it; tests do.
inline constexpr int kErrorLogSize = 15;
void PushError(PictureResult code);
int ErrorLogCount();
// Entry 1 to ErrorLogCount(); 0 outside.
PictureResult ErrorLogEntry(int index);
void ClearErrorLog();

// ---------------------------------------------------------------------------
// Largest block the picture layer may still take: the run time's largest
// free heap block less what the pictures' rows hold. Allocate refuses a row
// with -5 when this cannot hold it.
std::size_t PictureHeapAvailable();

// ---------------------------------------------------------------------------
// Palette block: `Count` entries of three bytes R, G, B.
struct PaletteBlock {
  std::uint16_t Count = 0;
  std::uint8_t* Rgb = nullptr;  // Count * 3 bytes

  std::uint8_t* Entry(unsigned i) { return Rgb + 3 * static_cast<std::size_t>(i); }
  const std::uint8_t* Entry(unsigned i) const {
    return Rgb + 3 * static_cast<std::size_t>(i);
  }
};

// A new block of `count` entries, all black; null when memory runs out.
PaletteBlock* NewPalette(std::uint16_t count);
// Releases a present block and leaves the field absent.
void FreePalette(PaletteBlock*& palette);
// True when there is no palette or every entry is 0, 0, 0.
bool IsBlackPalette(const PaletteBlock* palette);
// A 256-entry palette becomes the 3-3-2 colour cube; other sizes stay.
void Make332Palette(PaletteBlock* palette);
// order[0 .. Count-1] := the entry indices sorted by growing 3R + 6G + B,
// equal sums keeping their order. `order` holds at least Count bytes.
void SortPaletteByLuminance(const PaletteBlock* palette, std::uint8_t* order);
// Frees the current block; for depth 1 to 8 makes a gray ramp of 2^depth
// entries (i * 255 / (2^depth - 1)); any other depth leaves no palette.
void MakeGrayPalette(PaletteBlock*& palette, unsigned depth);

// ---------------------------------------------------------------------------
// The common picture interface of the raster and the vector picture.
class PictureAbstract {
 public:
  PictureAbstract() = default;
  PictureAbstract(const PictureAbstract&) = delete;
  PictureAbstract& operator=(const PictureAbstract&) = delete;
  virtual ~PictureAbstract();

  // 'G' gray, 'B' (fresh raster picture, read as gray), 'C' colour (8 bpp
  // 3-3-2, 24 bpp R, G, B), 'P' palette indices, 'V' vector picture.
  char Kind = 'B';
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t Bpp = 0;
  // The file name; absent until the first SetName. Kept whole.
  std::optional<std::string> Name;
  PaletteBlock* Palette = nullptr;

  void SetName(std::string_view text);

  // Sets the name when `name` is not empty, then loads the named file by its
  // extension key. No result: callers test HasData; failures are in the
  // error log.
  void LoadByName(std::string_view name, PercentProgress* progress);
  // Sets the name when `name` is not empty; false without a name or when
  // the picture's writer chain writes nothing.
  bool SaveByName(std::string_view name, PercentProgress* progress);

  virtual bool HasData() const = 0;
  virtual void LoadByExtension(const std::string& key, PercentProgress* progress) = 0;
  virtual bool SaveByExtension(PercentProgress* progress) = 0;
  // Row y (clamped into the picture) as Width unsigned 16-bit values.
  virtual void GetRow16(int y, std::uint16_t* buffer) const = 0;
  virtual void Display(PercentProgress* progress) = 0;
};

// Extension key of a name: its last three characters upper-cased, or the
// last two when the first of the three is a dot; a shorter name gives itself.
std::string ExtensionKey(std::string_view name);

// Row procedure of ApplyRowProc: (values, count, user data).
using RowProc = void (*)(std::uint16_t* values, std::uint16_t count, void* user);

class RasterPicture : public PictureAbstract {
 public:
  RasterPicture() = default;
  ~RasterPicture() override;

  // Table of Height row pointers; null when the picture is empty.
  std::uint8_t** Rows = nullptr;

  // Rounds a depth to one a picture holds: 1 -> 1, 0 and 2 -> 2, 3-4 -> 4,
  // 5-8 -> 8, 9-16 -> 16, 17-24 -> 24, everything else (negative depths
  // taken as unsigned 16-bit numbers) -> 32.
  static int NormalizePlanes(int planes);

  // Bytes of one row: (width * depth + 7) / 8.
  static std::uint32_t RowBytes(std::uint32_t width, std::uint32_t depth);
  std::uint32_t RowBytes() const { return RowBytes(Width, Bpp); }

  bool HasData() const override { return Rows != nullptr; }
  void LoadByExtension(const std::string& key, PercentProgress* progress) override;
  bool SaveByExtension(PercentProgress* progress) override;
  void GetRow16(int y, std::uint16_t* buffer) const override;
  void Display(PercentProgress* progress) override;

  // Allocates width x height rows of the depth in the low byte of
  // `bppFlags` (rows cleared unless kAllocNoClear is set). The same
  // geometry reuses the rows and drops the palette. Too large a row or too
  // many rows record -7, memory running out records -5; both leave the
  // picture empty. A zero argument leaves it empty without an error.
  virtual void Allocate(std::uint16_t width, std::uint16_t height, std::uint16_t bppFlags);
  // Allocate with each zero argument taken from `source`; a source palette
  // is copied over a gray ramp of this picture's depth.
  virtual void AllocLike(const RasterPicture* source, std::uint16_t width,
                         std::uint16_t height, std::uint16_t bpp);
  // Releases palette, rows and table; Width = Height = 0. Kind, Bpp and the
  // name stay.
  virtual void FreeData();

  // Inverse of GetRow16: Width values converted to the picture's depth,
  // keeping the low bits of values wider than the depth.
  void PutRow16(int y, const std::uint16_t* buffer);
  // GetRow16, procedure, PutRow16 for every row; one progress step per row.
  void ApplyRowProc(RowProc procedure, void* user, PercentProgress* progress);
  // Address of pixel (x, y), clamped into the picture, for depths 8, 16 and
  // 32; null for other depths and for an empty picture.
  std::uint8_t* PixelAddress(int x, int y) const;
  // 90: transposition; 180: half turn; 270: transposition then half turn.
  // Other angles do nothing.
  void TransposePicture(int angle);

  // Clamping pixel access: coordinates are pulled into the picture, so
  // every access lands on a pixel. A picture without rows reads 0 and
  // stores nothing. Stores keep what fits the depth (1 bpp: set when the
  // low 16 bits are not all zero).
  std::uint32_t GetValue2D(int x, int y) const;
  void SetValue2D(int x, int y, std::uint32_t value);
  void ClearPixel(int x, int y) { SetValue2D(x, y, 0); }

  // Readers of the formats this layer owns (frame of the load dispatcher).
  PictureResult LoadPNG(PercentProgress* progress);
  PictureResult LoadPlainRAS(PercentProgress* progress);
};

// Display without a progress indicator.
void ShowPicture(RasterPicture& picture);

// The row procedures as free functions with the picture first.
void PutRow16(RasterPicture& picture, int y, const std::uint16_t* buffer);
void GetRow16(const PictureAbstract& picture, int y, std::uint16_t* buffer);

// Row procedure: every value becomes the byte of `table` (256 bytes) at the
// value's low byte.
void MapThroughTable(std::uint16_t* values, std::uint16_t count, void* table);

// Bit plane n (1 = least significant) of `target` := the 1-bit `source`,
// within the smaller of the two widths and heights. An empty target is
// allocated first with the source's size at n bits.
void JoinPlane(const RasterPicture& source, RasterPicture& target, unsigned n);
// `target` := bit plane n (1 = least significant) of `source` as a 1-bit
// picture without palette; an invalid plane or empty source leaves it empty.
void PeelPlane(const RasterPicture& source, RasterPicture& target, unsigned n);
// 'V' flips top-bottom, 'H' mirrors left-right, 'D' both; case is ignored
// and any other letter does nothing.
void Flip(char letter, RasterPicture& picture);
// True when the picture has no palette or no data, or its palette is the
// gray ramp over its own length.
bool IsGrayPalette(const PictureAbstract& picture);

// Bit plane `plane` (1-based) of row y into `bits` ((Width + 7) / 8 bytes,
// cleared first, first pixel in the top bit); a plane above the depth or a
// row outside the picture gives zeros.
void Peel1Bit(const RasterPicture& picture, int y, std::uint8_t* bits, unsigned plane);
// Sets plane `plane` of row y where `bits` has a 1; other bits keep.
void Join1Bit(RasterPicture& picture, int y, const std::uint8_t* bits, unsigned plane);
// Byte k of every pixel of row y (8 bpp and above) into `bytes` / back.
void Peel8Bit(const RasterPicture& picture, int y, std::uint8_t* bytes, unsigned k);
void Join8Bit(RasterPicture& picture, int y, const std::uint8_t* bytes, unsigned k);
