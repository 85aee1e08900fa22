// Windows and OS/2 bitmaps for both programs: the picture library's LoadBMP,
// LoadDIB, ReadDIB and SaveBMP, and the variant that runs inside another
// program's picture frame (formats/picture_frame.h). Both read every info
// header, palette and pixel block through ReadDib below and write every file
// through WriteBitmap; what the frame's reader and writer do differently is
// DibRules and the frame's own target.
#include "formats/bmp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/memory.h"
#include "base/record_io.h"
#include "formats/bmp_core.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "formats/frame_palette.h"
#include "formats/jpeg.h"
#include "formats/packed_pixels.h"
#include "formats/raster1d_index4.h"
#include "raster/mirror.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

// ---- what the library's reader and the frame's reader do differently -------

bool IsFrameHeaderSize(uint32_t size) { return size == 12 || size == 40 || size == 108 || size == 124; }
bool IsFrameBitCount(unsigned bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

constexpr unsigned DepthBit(int depth) { return 1u << depth; }

struct DibRules {
  bool (*acceptSize)(uint32_t);        // info header sizes read
  bool (*acceptBitCount)(unsigned);    // null: the raster's depth decides
  bool embeddedJpeg;                   // compression 4 holds a JPEG stream
  uint32_t lastCompression;            // higher codes (and 5) give no raster
  bool bitFieldsAsPlain;               // compression 3 read as plain rows, masks ignored
  bool rleOnPackedFilesOnly;           // RLE only for files of at most 8 bits a pixel
  bool dropAlpha;                      // 32-bit pixels (any header) become a 24-bit R, G, B raster
  uint32_t maxSide;                    // 0: no limit; else width and rows within 1..maxSide
  bool limitPixelBytes;                // bmp::RasterFits and RowsFollowData before the raster is made
  bool rowsMustBeInFile;               // plain rows the file cannot hold end before any allocation
  bool colorsUsedCounts;               // the file holds colours-used palette entries, not 2^depth
  unsigned paletteDepths;              // DepthBit(d): a raster of depth d keeps a palette
};

// The library reads every variant it knows; a failure is a missing raster.
constexpr DibRules kLibraryRules{
    .acceptSize = &bmp::IsLibraryHeaderSize,
    .acceptBitCount = nullptr,
    .embeddedJpeg = true,
    .lastCompression = bmp::kAlphaBitFields,
    .bitFieldsAsPlain = false,
    .rleOnPackedFilesOnly = false,
    .dropAlpha = false,
    .maxSide = 0,
    .limitPixelBytes = true,
    .rowsMustBeInFile = false,
    .colorsUsedCounts = true,
    .paletteDepths = DepthBit(1) | DepthBit(2) | DepthBit(4) | DepthBit(8),
};

// The frame's reader: fewer header sizes and bit counts, bit fields as plain
// rows, 32-bit pixels without alpha, sides of 1 to 65535 pixels, a palette
// only for 4 and 8 bits and always of 2^bits entries.
constexpr DibRules kFrameRules{
    .acceptSize = &IsFrameHeaderSize,
    .acceptBitCount = &IsFrameBitCount,
    .embeddedJpeg = false,
    .lastCompression = bmp::kBitFields,
    .bitFieldsAsPlain = true,
    .rleOnPackedFilesOnly = true,
    .dropAlpha = true,
    .maxSide = UINT16_MAX,
    .limitPixelBytes = false,  // the frame's Allocate has limits of its own
    .rowsMustBeInFile = true,
    .colorsUsedCounts = false,
    .paletteDepths = DepthBit(4) | DepthBit(8),
};

enum class DibStatus {
  kRead,        // raster made, rows read
  kUntouched,   // no header size, or colour layers other than 1
  kNotDib,      // a header size or bit count the rules do not take
  kJpegStream,  // compression 4: the file stands at the embedded stream
  kNoRaster,    // compression, depth or sizes give no raster (or bit fields ended early)
  kNoRoom,      // the raster could not be made
  kShortFile,   // the file ends before the rows do; what was read is kept
};

// The picture a DIB is read into.
class DibTarget {
 public:
  virtual ~DibTarget() = default;
  // Makes the raster of `format`; the rows for the decoders, or null when it
  // cannot be made. `plain`: rows come as stored (B, G, R order).
  virtual bmp::DibRows* MakeRaster(const bmp::RowFormat& format, uint32_t width, uint32_t rows, bool plain) = 0;
  // `count` R, G, B entries that are not the gray ramp of their number.
  virtual void SetPalette(const uint8_t* rgb, uint32_t count) = 0;
  virtual void StartRows() {}
  // The stream plain rows are read from: `file` itself, or another stream on
  // the same file standing where `file` stands. ReadDib sets `file` to where
  // the rows ended afterwards.
  virtual FILE* PlainRowStream(FILE* file) { return file; }
  // After plain rows, however many came.
  virtual void PlainRowsEnded() {}
  virtual void FlipRows() = 0;
  virtual void DiscardRaster() = 0;
};

uint64_t FileLength(FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Entry i is i * 255 / (count - 1) in all three channels.
bool IsGrayRampRgb(const uint8_t* rgb, uint32_t count) {
  const uint32_t divisor = count <= 1 ? 1 : count - 1;
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / divisor);
    if (rgb[3 * i] != v || rgb[3 * i + 1] != v || rgb[3 * i + 2] != v) return false;
  }
  return true;
}

// Reads the palette of a raster of `depth` bits: the stored entries, then
// entry i = (i, i, i) for the rest; the target gets it unless it is the gray
// ramp. Depths without a palette under the rules skip the stored entries.
void ReadDibPalette(FILE* file, const bmp::InfoHeader& info, int depth, const DibRules& rules, DibTarget& target) {
  if (depth > 8) return;
  const uint32_t entries = uint32_t(1) << depth;
  const uint32_t stored = rules.colorsUsedCounts ? bmp::StoredPaletteEntries(info, depth) : entries;
  if ((rules.paletteDepths & DepthBit(depth)) == 0) {
    std::fseek(file, static_cast<long>(stored) * info.PaletteEntryBytes(), SEEK_CUR);
    return;
  }
  uint8_t rgb[3 * 256];
  bmp::ReadPaletteEntries(file, info, stored, rgb);
  for (uint32_t i = stored; i < entries; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
  if (!IsGrayRampRgb(rgb, entries)) target.SetPalette(rgb, entries);
}

// Where the rows of `format` start: at `pixelOffset`, or after the palette
// when that is 0.
uint64_t RowsStart(FILE* file, const bmp::InfoHeader& info, const bmp::RowFormat& format, const DibRules& rules,
                   uint64_t pixelOffset) {
  if (pixelOffset != 0) return pixelOffset;
  const long here = std::ftell(file);
  const uint32_t entries = format.Depth > 8                ? 0
                           : rules.colorsUsedCounts        ? bmp::StoredPaletteEntries(info, format.Depth)
                                                           : uint32_t(1) << format.Depth;
  return static_cast<uint64_t>(here < 0 ? 0 : here) + uint64_t(entries) * static_cast<unsigned>(info.PaletteEntryBytes());
}

// True when the plain rows of `format` fit in the file.
bool RowsInFile(FILE* file, const bmp::InfoHeader& info, const bmp::RowFormat& format, const DibRules& rules,
                uint64_t pixelOffset) {
  const uint64_t start = RowsStart(file, info, format, rules, pixelOffset);
  const uint64_t end = start + (uint64_t(info.Rows()) - 1) * (format.RowLength + format.Padding) + format.RowLength;
  return FileLength(file) >= end;
}

// A truncated file keeps the rows it holds, but a header of a few bytes must
// not make the reader allocate millions of rows its data never reaches.
// Stored rows take at least a sixteenth of what the raster costs (one row
// of a byte, padded to 4, costs a heap block of 32 bytes and a row pointer),
// and run-length data reach at most 255 rows with the 4 bytes of a delta.
bool RowsFollowData(FILE* file, const bmp::InfoHeader& info, const bmp::RowFormat& format, const DibRules& rules,
                    uint64_t pixelOffset, bool runLength) {
  constexpr uint64_t kRasterCostPerStoredByte = 16, kRowsPerRunLengthByte = 64;
  const uint64_t start = RowsStart(file, info, format, rules, pixelOffset), length = FileLength(file);
  const uint64_t data = length > start ? length - start : 0;
  const uint32_t width = static_cast<uint32_t>(info.Width), rows = info.Rows();
  if (runLength) return rows <= kRowsPerRunLengthByte * data + 1 || RasterCost(width, rows, format.Depth) <= kRasterWithoutData;
  return RasterFollowsData(RasterCost(width, rows, format.Depth), data, kRasterCostPerStoredByte);
}

// The one reader of an info header, palette and pixel block, from the
// current position of `file`. `pixelOffset` 0: the rows follow the palette;
// otherwise the absolute position of the rows (or of an embedded JPEG
// stream).
DibStatus ReadDib(FILE* file, uint64_t pixelOffset, const DibRules& rules, DibTarget& target) {
  bmp::InfoHeader info;
  switch (bmp::ReadInfoHeader(file, info, rules.acceptSize)) {
    case bmp::InfoStatus::kOk:
      break;
    case bmp::InfoStatus::kNoSize:
    case bmp::InfoStatus::kBadLayers:
      return DibStatus::kUntouched;
    case bmp::InfoStatus::kUnsupported:
      return DibStatus::kNotDib;
  }
  if (rules.acceptBitCount != nullptr && !rules.acceptBitCount(info.BitCount)) return DibStatus::kNotDib;
  if (info.Size >= 40) {
    if (rules.embeddedJpeg && info.Compression == bmp::kJpeg) {
      if (pixelOffset != 0)
        SeekToOffset(file, pixelOffset);
      else
        std::fseek(file, static_cast<long>(info.Size) - 40, SEEK_CUR);
      return DibStatus::kJpegStream;
    }
    if (info.Compression == bmp::kPng || info.Compression > rules.lastCompression) return DibStatus::kNoRaster;
  }
  const bool rle8 = info.Compression == bmp::kRle8, rle4 = info.Compression == bmp::kRle4;
  // The frame turns 24-bit rows to R, G, B as each row ends, which runs,
  // deltas and an early end of bitmap do not follow; packed rows of any depth
  // take both RLE flavours as the library's do.
  if (rules.rleOnPackedFilesOnly && (rle8 || rle4) && info.BitCount > 8) return DibStatus::kNoRaster;
  // Ignoring the masks also steps over the rest of a long header, to the
  // palette.
  if (rules.bitFieldsAsPlain && info.Compression == bmp::kBitFields) info.Compression = bmp::kPlain;
  bmp::ReadMasks(file, info, pixelOffset);

  bmp::RowFormat format;
  if (!bmp::ChooseRowFormat(info, format)) return DibStatus::kNoRaster;
  // Every 32-bit file, a core header's too, is colour without alpha there.
  if (rules.dropAlpha && format.FileBits == 32) {
    format.Kind = bmp::RasterKind::kRgb24;
    format.Depth = 24;
  }
  const auto width = static_cast<uint32_t>(info.Width);
  const uint32_t rows = info.Rows();
  if (rules.maxSide != 0 &&
      (info.Width <= 0 || width > rules.maxSide || rows == 0 || rows > rules.maxSide))
    return DibStatus::kNoRaster;
  if (rules.limitPixelBytes && !bmp::RasterFits(width, rows, format.Depth)) return DibStatus::kNoRaster;
  if (rules.limitPixelBytes && !RowsFollowData(file, info, format, rules, pixelOffset, rle8 || rle4))
    return DibStatus::kNoRaster;
  // A short file must not make the picture take its rows first.
  if (rules.rowsMustBeInFile && !rle8 && !rle4 && !RowsInFile(file, info, format, rules, pixelOffset))
    return DibStatus::kShortFile;

  const bool bitFields = info.Compression == bmp::kBitFields || info.Compression == bmp::kAlphaBitFields;
  const bool plain = info.Compression == bmp::kPlain || (bitFields && !format.ThroughMasks);
  bmp::DibRows* decoded = target.MakeRaster(format, width, rows, plain);
  if (decoded == nullptr) return DibStatus::kNoRoom;
  ReadDibPalette(file, info, format.Depth, rules, target);
  if (pixelOffset != 0 && !SeekToOffset(file, pixelOffset)) return DibStatus::kShortFile;

  target.StartRows();
  DibStatus status = DibStatus::kRead;
  if (rle8) {
    bmp::DecodeRle8(file, *decoded, format.RowLength);
  } else if (rle4) {
    bmp::DecodeRle4(file, *decoded);
  } else if (!plain) {
    if (!bmp::DecodeBitFields(file, *decoded, format, format.Kind == bmp::RasterKind::kRgba32 ? 4 : 3)) {
      target.DiscardRaster();
      return DibStatus::kNoRaster;
    }
  } else {
    FILE* rowFile = target.PlainRowStream(file);
    if (!bmp::DecodePlainRows(rowFile, *decoded, format.RowLength, format.Padding)) status = DibStatus::kShortFile;
    if (rowFile != file) {
      const long end = std::ftell(rowFile);
      if (end >= 0) SeekToOffset(file, static_cast<uint64_t>(end));
    }
    target.PlainRowsEnded();
  }
  if (info.TopDown()) target.FlipRows();
  return status;
}

// ---- the library's reader ---------------------------------------------------

// A file opened for reading with a large buffer of its own, so that headers,
// palettes and RLE streams come in big blocks rather than in one system call
// each; the buffer lives until the file is closed. Plain rows are better
// read through a second stream on the same file without any buffer: each row
// then moves from the file straight into its storage, copied once.
class ReadStream {
 public:
  // `name` must outlive the stream.
  explicit ReadStream(const char* name) : name_(name) {
    file_ = name ? std::fopen(name, "rb") : nullptr;
    if (file_ == nullptr) return;
    buffer_ = static_cast<char*>(MemAlloc(kBufferBytes));
    if (buffer_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, kBufferBytes);
  }
  ~ReadStream() {
    if (rows_ != nullptr) std::fclose(rows_);
    if (file_ != nullptr) std::fclose(file_);
    MemFree(buffer_);
  }
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  FILE* File() const { return file_; }

  // The unbuffered stream, set to where File() stands; File() itself when
  // that has no position (a pipe, which must not be opened twice) or the
  // file cannot be opened again there.
  FILE* RowStream() {
    const long here = std::ftell(file_);
    if (here < 0 || !OpenRowStream()) return file_;
    if (std::fseek(rows_, here, SEEK_SET) != 0) return file_;
    return rows_;
  }

 private:
  bool OpenRowStream() {
    if (rows_ == nullptr && !rowsTried_) {
      rowsTried_ = true;
      rows_ = std::fopen(name_, "rb");
      // Before any other use of the stream, as setvbuf requires.
      if (rows_ != nullptr && std::setvbuf(rows_, nullptr, _IONBF, 0) != 0) {
        std::fclose(rows_);
        rows_ = nullptr;
      }
    }
    return rows_ != nullptr;
  }

  static constexpr size_t kBufferBytes = size_t(1) << 20;
  const char* const name_;
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  FILE* rows_ = nullptr;
  bool rowsTried_ = false;
};

// The library's raster as the decoders see it. Plain 24- and 32-bit rows are
// turned from the file's B, G, R (, A) order into the raster's as each row
// arrives, while it is still in the cache.
class RasterRows final : public bmp::DibRows {
 public:
  RasterRows(Raster2DAbstract* raster, bool swapPlainRows)
      : DibRows(raster->GetSize1D(), raster->GetSize2D(), ::RowBytes(raster->GetPlanes(), raster->GetSize1D())),
        raster_(raster),
        depth_(raster->GetPlanes()),
        swap_(swapPlainRows && (depth_ == 24 || depth_ == 32)),
        lowestConverted_(raster->GetSize2D()) {}

  uint8_t* Row(uint32_t y) override {
    current_ = y;
    return raster_->GetRowData(y);
  }
  void SetPixel(uint32_t x, uint32_t y, uint32_t value) override { raster_->SetValue2D(x, y, value); }
  // Nibble values (RLE4) at the depths that store them unchanged, straight
  // into the row; other depths through SetPixel.
  void SetPixels(uint32_t x, uint32_t y, const uint8_t* values, uint32_t n) override {
    uint8_t* row = raster_->GetRowData(y);
    const uint64_t end = std::min<uint64_t>(uint64_t{x} + n, Width);
    if (row == nullptr || (depth_ != 4 && depth_ != 8)) {
      DibRows::SetPixels(x, y, values, n);
      return;
    }
    uint64_t i = x;
    if (depth_ == 4) {
      // Whole bytes where a pair of pixels starts one.
      if (i < end && (i & 1) != 0) packed_pixels::SetIndex(row, static_cast<uint32_t>(i++), 4, values[0]);
      for (; i + 1 < end; i += 2)
        row[i / 2] = static_cast<uint8_t>((values[i - x] & 0x0F) << 4 | (values[i + 1 - x] & 0x0F));
    }
    for (; i < end; ++i) packed_pixels::SetIndex(row, static_cast<uint32_t>(i), depth_, values[i - x]);
  }
  bool RowsKeepTheirStorage() const override { return true; }
  void RowDone() override {
    if (!swap_) return;
    ConvertRow(current_);
    lowestConverted_ = current_;
  }
  // Plain rows the decoder did not finish (a short file) are converted too,
  // so the whole raster follows one rule.
  void ConvertRemaining() {
    if (!swap_) return;
    while (lowestConverted_ > 0) ConvertRow(--lowestConverted_);
  }

 private:
  void ConvertRow(uint32_t y) {
    uint8_t* row = raster_->GetRowData(y);
    if (depth_ == 32)
      SwapRedBlueInvertAlpha(row, Width);
    else
      SwapRedBlue(row, Width);
  }

  Raster2DAbstract* const raster_;
  const int depth_;
  const bool swap_;
  uint32_t current_ = 0;
  uint32_t lowestConverted_;
};

Raster2DAbstract* CreateRasterFor(const bmp::RowFormat& format, uint32_t width, uint32_t rows) {
  switch (format.Kind) {
    case bmp::RasterKind::kRgb565:
      return CreateRaster2DRGB(width, rows, 5);
    case bmp::RasterKind::kRgb24:
      return CreateRaster2DRGB(width, rows, 8);
    case bmp::RasterKind::kRgba32:
      return CreateRaster2DRGBA(width, rows, 8);
    case bmp::RasterKind::kPacked:
      break;
  }
  return CreateRaster2D(width, rows, format.Depth);
}

// A raster and palette of the library, handed to the Image at the end.
class ImageTarget final : public DibTarget {
 public:
  // `stream`: where plain rows may come from without a buffer; `budget`:
  // the bound the pages of one file share (either may be null).
  ImageTarget(ReadStream* stream, RasterBudget* budget) : stream_(stream), budget_(budget) {}
  ~ImageTarget() override {
    delete raster_;
    delete palette_;
  }
  bmp::DibRows* MakeRaster(const bmp::RowFormat& format, uint32_t width, uint32_t rows, bool plain) override {
    if (budget_ != nullptr && !budget_->Take(width, rows, format.Depth)) return nullptr;
    raster_ = CreateRasterFor(format, width, rows);
    if (raster_ == nullptr) return nullptr;
    rows_ = std::make_unique<RasterRows>(raster_, plain);
    return rows_.get();
  }
  void SetPalette(const uint8_t* rgb, uint32_t count) override {
    palette_ = BuildPalette(count, 8);
    if (palette_ != nullptr)
      for (uint32_t i = 0; i < 3 * count; ++i) palette_->SetSample(i, rgb[i]);
  }
  FILE* PlainRowStream(FILE* file) override { return stream_ != nullptr ? stream_->RowStream() : file; }
  void PlainRowsEnded() override { rows_->ConvertRemaining(); }
  void FlipRows() override { FlipRaster2D(raster_); }
  void DiscardRaster() override {
    delete raster_;
    raster_ = nullptr;
  }
  // Gives the raster and palette made so far to `image`.
  void AttachTo(Image& image) {
    image.SetRaster(raster_);
    image.SetPalette(palette_);
    raster_ = nullptr;
    palette_ = nullptr;
  }

 private:
  Raster2DAbstract* raster_ = nullptr;
  APalette* palette_ = nullptr;
  std::unique_ptr<RasterRows> rows_;
  ReadStream* const stream_;
  RasterBudget* const budget_;
};

// ReadDIB with a 64-bit pixel offset, so that a page's start plus its offset
// never wraps around. `stream`, when not null, is the stream `file` belongs
// to.
void ReadDibAt(Image& image, FILE* file, uint64_t pixelOffset, ReadStream* stream = nullptr,
               RasterBudget* budget = nullptr) {
  ImageTarget target(stream, budget);
  switch (ReadDib(file, pixelOffset, kLibraryRules, target)) {
    case DibStatus::kUntouched:
      return;
    case DibStatus::kJpegStream:
      image.SetRaster(DecodeJpegStream(file));
      image.SetPalette(nullptr);
      return;
    case DibStatus::kRead:
    case DibStatus::kShortFile:  // truncated rows keep what was read
    case DibStatus::kNotDib:
    case DibStatus::kNoRaster:
    case DibStatus::kNoRoom:
      target.AttachTo(image);
      return;
  }
}

}  // namespace

void ReadDIB(Image& image, FILE* file, uint32_t pixelOffset) { ReadDibAt(image, file, pixelOffset); }

Image LoadBMP(const char* name) {
  Image image;
  ReadStream stream(name);
  FILE* file = stream.File();
  if (file == nullptr) return image;
  bmp::FileHeader header;
  if (!bmp::ReadFileHeader(file, header) || !bmp::HasType(header, "BM")) return image;
  RasterBudget budget;
  ReadDibAt(image, file, header.PixelOffset, &stream, &budget);
  // Each further page must start after the one before it, so a crafted
  // offset can never make the loop read the same bytes again.
  uint64_t pageStart = 0;
  Image* last = &image;
  for (;;) {
    const long here = std::ftell(file);
    if (here < 0 || static_cast<uint64_t>(here) <= pageStart) break;
    if (!bmp::ReadFileHeader(file, header) || !bmp::HasType(header, "BM")) break;
    auto* page = new Image;
    last->Next = page;
    last = page;
    ReadDibAt(*page, file, static_cast<uint64_t>(here) + header.PixelOffset, &stream, &budget);
    pageStart = static_cast<uint64_t>(here);
  }
  return image;
}

Image LoadDIB(const char* name) {
  Image image;
  ReadStream stream(name);
  if (stream.File() != nullptr) ReadDibAt(image, stream.File(), 0, &stream);
  return image;
}

// ---- the reader inside a program's frame --------------------------------------

namespace {

namespace fr = frame_result;

// The frame's rows as the decoders see them: one progress step a row;
// 24-bit rows come as B, G, R and are turned around in place, 32-bit pixels
// are decoded into a scratch row and stored as R, G, B.
class FrameRows final : public bmp::DibRows {
 public:
  FrameRows(PictureFrame& frame, int fileBits)
      : DibRows(frame.Width(), frame.Height(),
                fileBits == 32 ? uint64_t{frame.Width()} * 4
                               : (uint64_t{frame.Width()} * static_cast<unsigned>(frame.Depth()) + 7) / 8),
        frame_(frame),
        fileBits_(fileBits) {
    if (fileBits_ == 32) scratch_.resize(static_cast<size_t>(RowBytes));
  }

  uint8_t* Row(uint32_t y) override {
    current_ = y;
    return fileBits_ == 32 ? scratch_.data() : frame_.Row(y);
  }
  void SetPixel(uint32_t x, uint32_t y, uint32_t value) override {
    packed_pixels::SetIndex(frame_.Row(y), x, frame_.Depth(), value);
  }
  void RowDone() override {
    uint8_t* row = frame_.Row(current_);
    if (fileBits_ == 32)
      CopySwapRedBlue32To24(row, scratch_.data(), Width);
    else if (fileBits_ == 24)
      SwapRedBlue(row, Width);
    frame_.StepProgress();
  }

 private:
  PictureFrame& frame_;
  const int fileBits_;
  std::vector<uint8_t> scratch_;
  uint32_t current_ = 0;
};

class FrameTarget final : public DibTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  bmp::DibRows* MakeRaster(const bmp::RowFormat& format, uint32_t width, uint32_t rows, bool) override {
    const FrameKind kind = format.Depth == 24 ? FrameKind::Colour : FrameKind::Gray;
    if (!frame_.Allocate(width, rows, format.Depth, kind)) return nullptr;
    rows_ = std::make_unique<FrameRows>(frame_, format.FileBits);
    return rows_.get();
  }
  void SetPalette(const uint8_t* rgb, uint32_t count) override { frame_.SetPalette(rgb, count); }
  void StartRows() override { frame_.StartProgress(frame_.Height(), "Loading BMP"); }
  void FlipRows() override { frame_.FlipRows(); }
  // Never asked: the frame's rules read bit fields as plain rows.
  void DiscardRaster() override {}

 private:
  PictureFrame& frame_;
  std::unique_ptr<FrameRows> rows_;
};

// The OS/2 bitmap array header: "BA", its size, the absolute offset of the
// next array header (0 for the last) and the display size; its 14 bytes
// have the file header's layout.
uint32_t NextArrayOffset(const bmp::FileHeader& array) {
  return array.Reserved1 | (uint32_t{array.Reserved2} << 16);
}

// Position of the element header to read in an OS/2 bitmap array starting
// at offset 0: the first element, or among a run of colour icons the one
// with the most bits per pixel. False when an icon element has an info
// header longer than 40 bytes (not this format).
bool ChooseArrayElement(FILE* file, uint64_t& element) {
  const uint64_t length = FileLength(file);
  element = 14;
  bmp::FileHeader first;
  if (!SeekToOffset(file, 14)) return true;
  bmp::ReadFileHeader(file, first);
  if (!bmp::HasType(first, "CI") && !bmp::HasType(first, "IC")) return true;

  unsigned bestBits = 0;
  uint64_t array = 0;
  for (bool firstElement = true;; firstElement = false) {
    bmp::FileHeader head, item;
    if (!SeekToOffset(file, array)) break;
    bmp::ReadFileHeader(file, head);
    if (!bmp::HasType(head, "BA")) break;
    bmp::ReadFileHeader(file, item);
    if (!(bmp::HasType(item, "CI") || (firstElement && bmp::HasType(item, "IC")))) break;
    bmp::InfoHeader info;
    const bmp::InfoStatus status = bmp::ReadInfoHeader(file, info, &IsFrameHeaderSize);
    if (info.Size > 40) return false;
    if (status != bmp::InfoStatus::kOk) break;
    if (info.BitCount > bestBits) {
      bestBits = info.BitCount;
      element = array + 14;
    }
    const uint64_t next = NextArrayOffset(head);
    if (next <= array || next + 14 > length) break;  // every step moves on, inside the file
    array = next;
  }
  return true;
}

// The first bitmap of a "BM" or "CI" file, or of an OS/2 bitmap array.
FrameResult ReadFrameBitmap(PictureFrame& frame, FILE* file) {
  bmp::FileHeader header;
  bmp::ReadFileHeader(file, header);
  // Pixel offsets count from the start of the file, in a bitmap array too.
  if (bmp::HasType(header, "BA")) {
    uint64_t element = 14;
    if (!ChooseArrayElement(file, element) || !SeekToOffset(file, element)) return fr::NotThisFormat;
    bmp::ReadFileHeader(file, header);
  }
  if (!bmp::HasType(header, "BM") && !bmp::HasType(header, "CI")) return fr::NotThisFormat;
  FrameTarget target(frame);
  switch (ReadDib(file, header.PixelOffset, kFrameRules, target)) {
    case DibStatus::kRead:
      return fr::Done;
    case DibStatus::kUntouched:
    case DibStatus::kNotDib:
      return fr::NotThisFormat;
    case DibStatus::kNoRoom:
      return fr::OutOfMemory;
    case DibStatus::kShortFile:
      return fr::IoError;
    case DibStatus::kJpegStream:
    case DibStatus::kNoRaster:
      break;
  }
  return fr::BadData;
}

}  // namespace

FrameResult ReadBmpInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = ReadFrameBitmap(frame, file);
  return CloseFrameInput(file, result);
}

// ---- the one writer -------------------------------------------------------

namespace {

// What one written BMP file holds.
struct BitmapLayout {
  uint32_t width = 0;
  uint32_t rows = 0;
  int bits = 0;            // written bits per pixel
  bool grayMasks = false;  // 56-byte header, compression 3, masks 0xFFFF
};

bool HasPaletteEntries(int bits) { return bits == 1 || bits == 4 || bits == 8; }

// The rows of a written file, last row first.
class BitmapRowSource {
 public:
  virtual ~BitmapRowSource() = default;
  // Row y in file order (B, G, R for 24 bits), at least the row length;
  // null when it cannot be had.
  virtual const uint8_t* FileRow(uint32_t y) = 0;
  // After row y was written.
  virtual void RowWritten(uint32_t) {}
};

// One complete BMP file starting at `start`: file header, info header (and
// masks), for 1, 4 and 8 bits the 2^bits palette entries `rgb` (R, G, B),
// then the rows bottom-up, each padded to a multiple of 4 bytes. False when
// a write fails.
bool WriteBitmap(FILE* file, const BitmapLayout& layout, const uint8_t* rgb, BitmapRowSource& source,
                 uint64_t start) {
  const uint64_t length = (uint64_t(layout.width) * static_cast<uint32_t>(std::abs(layout.bits)) + 7) / 8;
  const uint64_t stored = (length + 3) & ~uint64_t(3);
  const uint32_t headerSize = layout.grayMasks ? 56 : 40;
  const bool paletted = HasPaletteEntries(layout.bits);
  const uint32_t pixelOffset = 14 + headerSize + (paletted ? 4u << layout.bits : 0u);
  const uint64_t fileSize = stored * layout.rows + pixelOffset;
  const uint32_t colorsUsed = layout.bits == 4 || layout.bits == 8 ? 1u << layout.bits : 0u;

  bool ok = WriteFields(file, "a2dwwd", "BM", static_cast<uint32_t>(fileSize), 0, 0, pixelOffset) == 14;
  ok = ok && WriteFields(file, "dddwwdddddd", headerSize, layout.width, layout.rows, 1, layout.bits,
                         layout.grayMasks ? 3u : 0u, static_cast<uint32_t>(fileSize - pixelOffset), 0u, 0u,
                         colorsUsed, 0u) == 40;
  if (ok && layout.grayMasks) ok = WriteFields(file, "dddd", 0xFFFFu, 0xFFFFu, 0xFFFFu, 0u) == 16;
  if (ok && paletted) {
    const uint32_t entries = uint32_t(1) << layout.bits;
    uint8_t bytes[4 * 256];
    for (uint32_t i = 0; i < entries; ++i) {
      bytes[4 * i] = rgb[3 * i + 2];
      bytes[4 * i + 1] = rgb[3 * i + 1];
      bytes[4 * i + 2] = rgb[3 * i];
      bytes[4 * i + 3] = 0;
    }
    ok = std::fwrite(bytes, 4, entries, file) == entries;
  }
  if (ok) ok = std::fseek(file, static_cast<long>(start + pixelOffset), SEEK_SET) == 0;

  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  const size_t padding = static_cast<size_t>(stored - length);
  for (uint32_t y = layout.rows; ok && y-- > 0;) {
    const uint8_t* row = source.FileRow(y);
    ok = row != nullptr && std::fwrite(row, 1, length, file) == length;
    source.RowWritten(y);
    if (ok && padding > 0) ok = std::fwrite(kZeros, 1, padding, file) == padding;
  }
  return ok;
}

// ---- the library's writer ----------------------------------------------------

struct PageLayout {
  int bits = 0;                         // written bits per pixel
  bool grayMasks = false;               // 56-byte header, compression 3, masks 0xFFFF
  Raster1DAbstract* conversion = nullptr;  // row each raster row is converted into, or none
  bool conversionFailed = false;
};

// The written bit count and conversion row of a page, by its kind and depth.
PageLayout ChoosePageLayout(const Image& page) {
  PageLayout layout;
  Raster2DAbstract* raster = page.Raster;
  const uint32_t width = raster->GetSize1D();
  const int depth = raster->GetPlanes();
  const ImageKind kind = page.GetKind();
  auto convertTo = [&](Raster1DAbstract* row, int bits) {
    layout.bits = bits;
    layout.conversion = row;
    layout.conversionFailed = row == nullptr && width > 0;
  };
  if (depth == 2) {
    // With a palette the indices are written unchanged beside its entries;
    // only a gray picture without palette is widened to 4-bit gray, whose
    // values then match the written ramp.
    if (kind == ImageKindGray && page.Palette == nullptr) {
      convertTo(CreateRaster1D(width, 4), 4);
    } else {
      auto* row = new Raster1DIndex4;
      if (width > 0) row->Allocate1D(width);
      if (row->Data1D == nullptr && width > 0) {
        delete row;
        row = nullptr;
      }
      convertTo(row, 4);
    }
  } else if (kind == ImageKindGray && depth == 16) {
    layout.bits = 16;
    layout.grayMasks = true;
  } else if ((kind == ImageKindGray && depth == 32) || depth == -32 || depth == -64) {
    // Float values have no BMP layout; they are written as 8-bit gray.
    convertTo(CreateRaster1D(width, 8), 8);
  } else if (kind == ImageKindPalette && depth == 16) {
    convertTo(CreateRaster1DRGB(width, 8), 24);
  } else if (kind == ImageKindTrueColor && (depth == 32 || depth == 64 || depth == 48)) {
    convertTo(CreateRaster1DRGB(width, 8), 24);
  } else {
    layout.bits = depth;
  }
  return layout;
}

// The 2^bits entries of a page: its palette (by the high bytes of wider
// entries; entries past its end black), or the gray ramp without one.
void PagePaletteEntries(const Image& page, int bits, uint8_t* rgb) {
  const uint32_t entries = uint32_t(1) << bits;
  const APalette* palette = page.Palette;
  if (palette == nullptr) {
    frame_palette::FillGrayRamp(rgb, entries);
    return;
  }
  const int shift = std::max(0, palette->GetPlanes() / std::max(1, palette->Channels()) - 8);
  const uint32_t size = palette->GetSize1D();
  for (uint32_t i = 0; i < 3 * entries; ++i)
    rgb[i] = i / 3 < size ? static_cast<uint8_t>(palette->GetSample(i) >> shift) : 0;
}

// A page's rows in file order: through the conversion row, or as stored with
// 24-bit rows turned to B, G, R for the write and back afterwards, so that
// the Image is unchanged.
class PageRows final : public BitmapRowSource {
 public:
  PageRows(Raster2DAbstract* raster, const PageLayout& layout) : raster_(raster), layout_(layout) {}
  const uint8_t* FileRow(uint32_t y) override {
    Raster1DAbstract* row = raster_->GetRowRaster(y);
    const uint32_t width = raster_->GetSize1D();
    if (Raster1DAbstract* conversion = layout_.conversion) {
      conversion->Set(*row);
      if (conversion->GetPlanes() == 24) SwapRedBlue(conversion->Data1D, width);
      return conversion->Data1D;
    }
    swapped_ = layout_.bits == 24 ? row->Data1D : nullptr;
    if (swapped_ != nullptr) SwapRedBlue(swapped_, width);
    return row->Data1D;
  }
  void RowWritten(uint32_t) override {
    if (swapped_ != nullptr) SwapRedBlue(swapped_, raster_->GetSize1D());
    swapped_ = nullptr;
  }

 private:
  Raster2DAbstract* const raster_;
  const PageLayout& layout_;
  uint8_t* swapped_ = nullptr;
};

// One page as a complete BMP file starting at `start`.
bool WritePage(FILE* file, const Image& page, uint64_t start) {
  Raster2DAbstract* raster = page.Raster;
  PageLayout layout = ChoosePageLayout(page);
  if (layout.conversionFailed) return false;
  uint8_t rgb[3 * 256];
  if (HasPaletteEntries(layout.bits)) PagePaletteEntries(page, layout.bits, rgb);
  PageRows rows(raster, layout);
  const bool ok = WriteBitmap(file, {raster->GetSize1D(), raster->GetSize2D(), layout.bits, layout.grayMasks}, rgb,
                              rows, start);
  delete layout.conversion;
  return ok;
}

}  // namespace

int SaveBMP(const char* name, const Image& image) {
  if (image.Raster == nullptr) return -10;
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  bool ok = true;
  uint64_t start = 0;
  for (const Image* page = &image; ok && page != nullptr; page = page->Next) {
    // A further page without raster has nothing to write.
    if (page->Raster == nullptr) continue;
    ok = WritePage(file, *page, start);
    long end = std::ftell(file);
    ok = ok && end >= 0;
    start = static_cast<uint64_t>(end);
  }
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}

// ---- the writer inside a program's frame --------------------------------------

namespace {

// The 2^bits entries of a frame's picture: its palette (entries it does not
// hold black), the 3-3-2 cube for an 8-bit colour picture, or a gray ramp.
void FramePaletteEntries(PictureFrame& frame, int bits, uint8_t* rgb) {
  const uint32_t entries = uint32_t(1) << bits;
  unsigned count = 0;
  if (const uint8_t* palette = frame.Palette(count)) {
    const uint32_t kept = std::min<uint32_t>(count, entries);
    if (kept > 0) std::memcpy(rgb, palette, 3 * size_t(kept));
    std::memset(rgb + 3 * size_t(kept), 0, 3 * size_t(entries - kept));
  } else if (frame.Kind() == FrameKind::Colour && bits == 8) {
    for (uint32_t i = 0; i < entries; ++i) {
      rgb[3 * i] = static_cast<uint8_t>(i & 0xE0);
      rgb[3 * i + 1] = static_cast<uint8_t>((i & 0x1C) << 3);
      rgb[3 * i + 2] = static_cast<uint8_t>((i & 3) << 6);
    }
  } else {
    frame_palette::FillGrayRamp(rgb, entries);
  }
}

// The frame's rows in file order, one progress step a row.
class FrameRowSource final : public BitmapRowSource {
 public:
  explicit FrameRowSource(PictureFrame& frame)
      : frame_(frame), row_((uint64_t{frame.Width()} * static_cast<unsigned>(frame.Depth()) + 7) / 8) {}
  const uint8_t* FileRow(uint32_t y) override {
    std::memcpy(row_.data(), frame_.Row(y), row_.size());
    if (frame_.Depth() == 24) SwapRedBlue(row_.data(), frame_.Width());
    return row_.data();
  }
  void RowWritten(uint32_t) override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
  std::vector<uint8_t> row_;
};

}  // namespace

bool WriteBmpFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  const int bits = frame.Depth();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  frame.StartProgress(frame.Height(), "Saving BMP");
  uint8_t rgb[3 * 256];
  if (HasPaletteEntries(bits)) FramePaletteEntries(frame, bits, rgb);
  FrameRowSource rows(frame);
  bool ok = WriteBitmap(file, {frame.Width(), frame.Height(), bits, false}, rgb, rows, 0);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
