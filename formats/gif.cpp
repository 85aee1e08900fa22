// GIF files for both programs: the picture library's LoadPictureGIF and
// SavePictureGIF, and the reader that runs inside another program's picture
// frame (formats/picture_frame.h). Both readers walk the blocks with
// WalkGif and decode every image with DecodeLzw; what the frame's reader
// does differently (first image only, depth and palette from the global
// table, codes through the QKG coder's bit stream, result codes) lives in
// its GifSink.
#include "formats/gif.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/memory.h"
#include "base/record_io.h"
#include "formats/byte_io.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "formats/packed_pixels.h"
#include "formats/qkg_bits.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

// ---- the file's records -------------------------------------------------------

constexpr int kMaxCodeBits = 12;
constexpr uint32_t kMaxCodes = uint32_t(1) << kMaxCodeBits;
constexpr int kExtensionIntroducer = 0x21;
constexpr int kImageSeparator = 0x2C;
constexpr int kTrailer = 0x3B;
constexpr uint8_t kHasColourTable = 0x80;
constexpr uint8_t kInterlaced = 0x40;
constexpr uint8_t kTableSizeBits = 0x07;

struct GifHeader {
  char Signature[3] = {0, 0, 0};
  char Version[3] = {0, 0, 0};
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t Flags = 0;
  uint8_t Background = 0;
  uint8_t Aspect = 0;
};

struct ImageDescriptor {
  uint16_t Left = 0;
  uint16_t Top = 0;
  uint16_t Width = 0;
  uint16_t Height = 0;
  uint8_t Flags = 0;
};

// A colour table as stored: 2 << size bits entries of R, G, B.
struct ColourTable {
  uint8_t Rgb[3 * 256] = {};
  unsigned Count = 0;
};

bool ReadHeader(FILE* file, GifHeader& h) {
  const long got = ReadFields(file, "a3a3wwbbb", h.Signature, h.Version, &h.Width, &h.Height, &h.Flags,
                              &h.Background, &h.Aspect);
  return got > 12 && std::memcmp(h.Signature, "GIF", 3) == 0 && h.Width != 0 && h.Height != 0;
}

bool ReadColourTable(FILE* file, uint8_t flags, ColourTable& table) {
  table.Count = 2u << (flags & kTableSizeBits);
  return std::fread(table.Rgb, 3, table.Count, file) == table.Count;
}

// A palette of 8-bit channels holding the table; null when it cannot be had.
APalette* PaletteOf(const ColourTable& table) {
  APalette* palette = BuildPalette(table.Count, 8);
  if (palette != nullptr)
    for (unsigned i = 0; i < 3 * table.Count; ++i) palette->SetSample(i, table.Rgb[i]);
  return palette;
}

// ---- the LZW code stream -----------------------------------------------------------

// The data sub-blocks of one image as one run of bytes, read through a
// block buffer. When it goes the file stands right after the bytes it took:
// it never takes any past the block terminator.
class GifSubBlocks {
 public:
  explicit GifSubBlocks(FILE* file) : in_(file) {}

  // The next data byte; -1 at the terminator or the end of the file.
  int NextByte() {
    if (at_ == end_ && !ReadSubBlock()) return -1;
    return block_[at_++];
  }

  // Up to n data bytes into dst; how many came.
  size_t ReadBytes(uint8_t* dst, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (at_ == end_ && !ReadSubBlock()) break;
      const size_t piece = std::min(n - got, static_cast<size_t>(end_ - at_));
      std::memcpy(dst + got, block_ + at_, piece);
      at_ += static_cast<int>(piece);
      got += piece;
    }
    return got;
  }

  // Skips the sub-blocks still left up to the terminator, so that the next
  // block of the file is read after a code stream that ended early.
  void SkipRemainingBlocks() {
    while (ReadSubBlock()) at_ = end_;
  }

  // The file ended inside the data sub-blocks.
  bool Truncated() const { return truncated_; }

 private:
  // One length byte and that many bytes; false at the terminator, at the
  // end of the file or a short read (then the buffer stays empty).
  bool ReadSubBlock() {
    at_ = end_ = 0;
    if (ended_) return false;
    const int length = in_.Get();
    if (length <= 0) {
      ended_ = true;
      truncated_ = length < 0;
      return false;
    }
    if (in_.Read(block_, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
      ended_ = truncated_ = true;
      return false;
    }
    end_ = length;
    return true;
  }

  ByteReader in_;
  uint8_t block_[255] = {};
  int at_ = 0;
  int end_ = 0;
  bool ended_ = false;
  bool truncated_ = false;
};

// Codes of the LZW stream, least significant bit first across the
// sub-blocks.
class LzwCodeReader {
 public:
  virtual ~LzwCodeReader() = default;
  // The next code of `width` bits (at most 12); -1 when the data end before
  // it.
  virtual int GetCode(int width) = 0;
};

// The library's code reader: a code not whole when the data end is none.
// It takes the sub-blocks' bytes one at a time rather than as 16-bit words
// of an even-sized buffer with a byte allowance: both give the bits of the
// data bytes one after another, least significant first, so every stream
// that reaches its end code decodes the same; they differ only after the
// data have ended (a damaged stream), where this one stops at once.
class GifBitReader final : public LzwCodeReader {
 public:
  explicit GifBitReader(GifSubBlocks& blocks) : blocks_(blocks) {}
  int GetCode(int width) override {
    while (count_ < width) {
      const int byte = blocks_.NextByte();
      if (byte < 0) return -1;
      bits_ |= static_cast<uint32_t>(byte) << count_;
      count_ += 8;
    }
    const int code = static_cast<int>(bits_ & ((uint32_t(1) << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return code;
  }

 private:
  GifSubBlocks& blocks_;
  uint32_t bits_ = 0;
  int count_ = 0;
};

// The QKG coder's bit stream fed by the sub-blocks, as the frame's program
// reads its codes: the same bits, the data's last byte padded to a 16-bit
// word with 0.
class QkgStreamCodeReader final : public LzwCodeReader {
 public:
  explicit QkgStreamCodeReader(GifSubBlocks& blocks) : source_(blocks) {
    OpenBitReader(bits_, buffer_, sizeof buffer_, 0x7FFFFFFF, &source_);
  }
  int GetCode(int width) override {
    const auto code = static_cast<int>(bits_.Get(static_cast<unsigned>(width)));
    return TookZerosPastTheData() ? -1 : code;
  }

 private:
  class Source final : public QkgByteSource {
   public:
    explicit Source(GifSubBlocks& blocks) : blocks_(blocks) {}
    size_t ReadBytes(uint8_t* dst, size_t n) override { return blocks_.ReadBytes(dst, n); }

   private:
    GifSubBlocks& blocks_;
  };
  // The stream holds the current word in its low half and the next in its
  // high half; once the data have run out the words it loads are zeros. A
  // code took some of them when the low word is already one, or when it
  // reaches past bit 16 into the first one (a code ending right at the data's
  // end is whole).
  bool TookZerosPastTheData() const { return bits_.PastEnd > 1 || (bits_.PastEnd == 1 && bits_.Position > 16); }

  Source source_;
  uint8_t buffer_[256] = {};
  QkgBitReader bits_;
};

// The widest image a descriptor can give (a 16-bit width).
constexpr uint32_t kMaxRowPixels = 65535;
// Room after the row and the strings for copies of a fixed 16 bytes.
constexpr uint32_t kCopySlack = 16;
// The string bytes of the root codes and a full table: the k-th entry after
// a clear code is at most k + 1 bytes long (one more than the longest
// string before it).
constexpr size_t kMaxStringBytes = kMaxCodes + size_t{kMaxCodes} * (kMaxCodes + 3) / 2;
// What the strings start with; they grow as an image's table needs.
constexpr size_t kFirstStringBytes = size_t{1} << 16;

// The decoder's tables, from the allocation hook. Every code's string is
// kept whole, so that its pixels are one copy rather than a walk down its
// prefixes: the root codes' strings (the code's low byte) first, then the
// entries since the last clear code.
class LzwTables {
 public:
  LzwTables()
      : start_(static_cast<uint32_t*>(MemAllocZeroed(kMaxCodes, sizeof(uint32_t)))),
        length_(static_cast<uint16_t*>(MemAllocZeroed(kMaxCodes, sizeof(uint16_t)))),
        row_(static_cast<uint8_t*>(MemAllocZeroed(kMaxRowPixels + kCopySlack, 1))),
        strings_(static_cast<uint8_t*>(MemAllocZeroed(kFirstStringBytes + kCopySlack, 1))) {
    if (strings_ == nullptr) return;
    capacity_ = kFirstStringBytes;
    for (uint32_t i = 0; i < kMaxCodes; ++i) strings_[i] = static_cast<uint8_t>(i);
  }
  ~LzwTables() {
    MemFree(start_);
    MemFree(length_);
    MemFree(row_);
    MemFree(strings_);
  }
  LzwTables(const LzwTables&) = delete;
  LzwTables& operator=(const LzwTables&) = delete;
  bool Allocated() const { return start_ != nullptr && length_ != nullptr && row_ != nullptr && strings_ != nullptr; }

  // Room for `bytes` bytes of strings (and the copy slack); false when the
  // memory cannot be had. Moves Strings().
  bool Reserve(size_t bytes) {
    if (bytes <= capacity_) return true;
    if (bytes > kMaxStringBytes) return false;
    const size_t grown = std::min(std::max(bytes, 2 * capacity_), kMaxStringBytes);
    auto* moved = static_cast<uint8_t*>(MemRealloc(strings_, grown + kCopySlack));
    if (moved == nullptr) return false;
    strings_ = moved;
    capacity_ = grown;
    return true;
  }
  uint8_t* Strings() const { return strings_; }

  uint32_t* const start_;   // of each code's string in Strings()
  uint16_t* const length_;  // of each entry's string
  uint8_t* const row_;      // the pixels of the row being decoded, one byte each

 private:
  uint8_t* strings_;
  size_t capacity_ = 0;
};

// n bytes from src to dst, both with kCopySlack bytes of room after them.
// The source may end right where dst starts (a new entry made of the one
// before it).
inline void CopyString(uint8_t* dst, const uint8_t* src, uint32_t n) {
  if (n <= kCopySlack)
    std::memmove(dst, src, kCopySlack);
  else
    std::memcpy(dst, src, n);
}

// Where the pixels of one image go.
class GifTarget {
 public:
  virtual ~GifTarget() = default;
  // The first `count` pixels of row y (the whole row, or the part of the
  // last one that the data reached), one byte each.
  virtual void PutRow(uint32_t y, const uint8_t* values, uint32_t count) = 0;
  // After each whole row (in the order the rows come).
  virtual void RowDone() {}
};

// The row the next pixels go to: rows in order, or by the four interlace
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every
// 2nd from 1). Done once the last row is past; later pixels are dropped.
class RowCursor {
 public:
  RowCursor(uint32_t width, uint32_t height, bool interlaced)
      : height_(height), interlaced_(interlaced), done_(width == 0 || height == 0) {}

  bool Done() const { return done_; }
  uint32_t Y() const { return y_; }

  void NextRow() {
    static constexpr uint32_t kStart[4] = {0, 4, 2, 1};
    static constexpr uint32_t kStep[4] = {8, 8, 4, 2};
    y_ += interlaced_ ? kStep[pass_] : 1;
    while (y_ >= height_) {
      if (!interlaced_ || pass_ == 3) {
        done_ = true;
        break;
      }
      y_ = kStart[++pass_];
    }
  }

 private:
  const uint32_t height_;
  const bool interlaced_;
  bool done_;
  uint32_t y_ = 0;
  int pass_ = 0;
};

// The decoded strings gathered into rows, each handed to the target whole.
class RowAssembler {
 public:
  RowAssembler(uint8_t* row, uint32_t width, uint32_t height, bool interlaced, uint8_t mask, GifTarget& target)
      : row_(row), width_(width), mask_(mask), cursor_(width, height, interlaced), target_(target) {}

  // Puts the `length` pixels of `string` (with kCopySlack readable bytes
  // after it), each ANDed with the mask.
  void Put(const uint8_t* string, uint32_t length) {
    while (length > 0 && !cursor_.Done()) {
      const uint32_t n = std::min(length, width_ - x_);
      uint8_t* out = row_ + x_;
      if (mask_ == 0xFF)
        CopyString(out, string, n);
      else
        for (uint32_t i = 0; i < n; ++i) out[i] = string[i] & mask_;
      string += n;
      length -= n;
      x_ += n;
      if (x_ == width_) {
        target_.PutRow(cursor_.Y(), row_, width_);
        target_.RowDone();
        cursor_.NextRow();
        x_ = 0;
      }
    }
  }

  // The pixels of a row the data ended in.
  void Finish() {
    if (x_ > 0 && !cursor_.Done()) target_.PutRow(cursor_.Y(), row_, x_);
    x_ = 0;
  }

 private:
  uint8_t* const row_;
  const uint32_t width_;
  const uint8_t mask_;
  RowCursor cursor_;
  GifTarget& target_;
  uint32_t x_ = 0;
};

enum class ImageEnd {
  kEndCode,    // the end code came
  kDataEnded,  // the sub-blocks ended first (terminator or end of file)
  kBadCode,    // a code with no string yet: above the next free code, or a
               // new code where no string precedes it
  kNoMemory,   // the strings of the table cannot grow
};

// Decodes one image's code stream with minimum code size c (1 to 11) into
// `rows`. Codes is one of the LzwCodeReader classes, named so that its
// GetCode is called directly.
template <class Codes>
ImageEnd DecodeLzw(Codes& bits, LzwTables& tables, int c, RowAssembler& rows) {
  const uint32_t clear = uint32_t(1) << c;
  const uint32_t end = clear + 1;
  const uint32_t firstFree = clear + 2;
  int width = c + 1;
  uint32_t limit = uint32_t(1) << width;
  uint32_t next = firstFree;
  // The previous code's string (none after a clear code and at the start:
  // it is then no prefix of a new entry), as an offset in the strings.
  bool havePrevious = false;
  size_t previous = 0;
  uint32_t previousLength = 0;
  uint32_t* const start = tables.start_;
  uint16_t* const length = tables.length_;
  size_t used = kMaxCodes;  // the root codes' strings, then the entries

  for (;;) {
    const int read = bits.GetCode(width);
    if (read < 0) return ImageEnd::kDataEnded;
    const auto code = static_cast<uint32_t>(read);
    if (code == clear) {
      width = c + 1;
      limit = uint32_t(1) << width;
      next = firstFree;
      havePrevious = false;
      used = kMaxCodes;
      continue;
    }
    if (code == end) return ImageEnd::kEndCode;

    size_t string = code;
    uint32_t n = 1;
    if (code >= firstFree) {
      if (!havePrevious || code > next) return ImageEnd::kBadCode;
      if (code < next) {
        string = start[code];
        n = length[code];
      }
    }
    if (havePrevious && next < kMaxCodes) {
      // The new entry: the previous string and the first byte of this one,
      // which for the code not yet in the table is the previous string's own
      // first byte (the new entry is then this very string).
      if (!tables.Reserve(used + previousLength + 1)) return ImageEnd::kNoMemory;
      uint8_t* const strings = tables.Strings();
      uint8_t* entry = strings + used;
      CopyString(entry, strings + previous, previousLength);
      entry[previousLength] = strings[code == next ? previous : string];
      start[next] = static_cast<uint32_t>(used);
      length[next] = static_cast<uint16_t>(previousLength + 1);
      if (code == next) {
        string = used;
        n = previousLength + 1;
      }
      used += previousLength + 1;
      ++next;
      if (next == limit && width < kMaxCodeBits) {
        ++width;
        limit <<= 1;
      }
    }
    rows.Put(tables.Strings() + string, n);
    havePrevious = true;
    previous = string;
    previousLength = n;
  }
}

// ---- walking the blocks ------------------------------------------------------------

// What one reader makes of the images of a file.
class GifSink {
 public:
  virtual ~GifSink() = default;
  // An image of the file: its descriptor and colour tables (none where the
  // file has none). Returns where its pixels go, and may narrow `mask`; null
  // ends the load.
  virtual GifTarget* BeginImage(const GifHeader& header, const ImageDescriptor& image, const ColourTable* global,
                                const ColourTable* local, uint32_t& mask) = 0;
  // After the image's code stream; false ends the load.
  virtual bool EndImage(ImageEnd end) = 0;
  // The image just begun has no code stream (a minimum code size of 0 or
  // above 11, or none at all).
  virtual void AbandonImage() = 0;
  // Codes come through the QKG coder's bit stream (the frame's program)
  // rather than the library's own reader.
  virtual bool CodesThroughQkgStream() const { return false; }
};

enum class WalkEnd {
  kDone,       // the trailer, another byte, the end of the file, or the sink
  kNotGif,     // the header is not that of a GIF file
  kShortRead,  // the file ends inside a record
  kNoMemory,   // the decoder's tables cannot be had
};

// Skips an extension block after its introducer: the label, then sub-blocks
// up to a length of 0. False when the file ends first.
bool SkipExtension(FILE* file) {
  if (std::getc(file) == EOF) return false;
  uint8_t skipped[255];
  for (;;) {
    const int length = std::getc(file);
    if (length == EOF) return false;
    if (length == 0) return true;
    if (std::fread(skipped, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length)) return false;
  }
}

WalkEnd WalkGif(FILE* file, GifSink& sink) {
  GifHeader header;
  if (!ReadHeader(file, header)) return WalkEnd::kNotGif;
  ColourTable global;
  const bool hasGlobal = (header.Flags & kHasColourTable) != 0;
  if (hasGlobal && !ReadColourTable(file, header.Flags, global)) return WalkEnd::kShortRead;
  LzwTables tables;
  if (!tables.Allocated()) return WalkEnd::kNoMemory;

  for (;;) {
    const int introducer = std::getc(file);
    if (introducer == kExtensionIntroducer) {
      if (!SkipExtension(file)) return WalkEnd::kShortRead;
      continue;
    }
    if (introducer != kImageSeparator) return WalkEnd::kDone;

    ImageDescriptor image;
    if (ReadFields(file, "wwwwb", &image.Left, &image.Top, &image.Width, &image.Height, &image.Flags) != 9)
      return WalkEnd::kShortRead;
    ColourTable local;
    const bool hasLocal = (image.Flags & kHasColourTable) != 0;
    if (hasLocal && !ReadColourTable(file, image.Flags, local)) return WalkEnd::kShortRead;
    const uint8_t maskBits = (image.Flags & kTableSizeBits) != 0 ? image.Flags : header.Flags;
    uint32_t mask = (2u << (maskBits & kTableSizeBits)) - 1;
    GifTarget* target = sink.BeginImage(header, image, hasGlobal ? &global : nullptr, hasLocal ? &local : nullptr, mask);
    if (target == nullptr) return WalkEnd::kDone;

    const int c = std::getc(file);
    // Codes of a minimum code size above 11 would not fit in 12 bits.
    if (c == EOF || c == 0 || c > kMaxCodeBits - 1) {
      sink.AbandonImage();
      return c == EOF ? WalkEnd::kShortRead : WalkEnd::kDone;
    }
    GifSubBlocks blocks(file);
    GifBitReader gifBits(blocks);
    QkgStreamCodeReader qkgBits(blocks);
    RowAssembler rows(tables.row_, image.Width, image.Height, (image.Flags & kInterlaced) != 0,
                      static_cast<uint8_t>(mask), *target);
    const ImageEnd end = sink.CodesThroughQkgStream() ? DecodeLzw(qkgBits, tables, c, rows)
                                                      : DecodeLzw(gifBits, tables, c, rows);
    rows.Finish();
    blocks.SkipRemainingBlocks();
    const bool more = sink.EndImage(end);
    if (blocks.Truncated()) return WalkEnd::kShortRead;
    if (end == ImageEnd::kNoMemory) return WalkEnd::kNoMemory;
    if (!more) return WalkEnd::kDone;
  }
}

// ---- the library's reader ---------------------------------------------------------

class RasterTarget final : public GifTarget {
 public:
  void SetRaster(Raster2DAbstract* raster) { raster_ = raster; }
  // The values as SetValue2D stores them at each depth: 8 bits whole, 4
  // bits the low four, 2 bits at most 3, 1 bit set for any value but 0.
  void PutRow(uint32_t y, const uint8_t* values, uint32_t count) override {
    uint8_t* row = raster_->GetRowData(y);
    if (row == nullptr) return;
    count = std::min(count, raster_->GetSize1D());
    const int depth = raster_->GetPlanes();
    switch (depth) {
      case 8:
        std::memcpy(row, values, count);
        return;
      case 4:
        for (uint32_t x = 0; x < count; ++x) packed_pixels::SetIndex(row, x, 4, values[x]);
        return;
      case 2:
        for (uint32_t x = 0; x < count; ++x) packed_pixels::SetIndex(row, x, 2, std::min<uint32_t>(values[x], 3));
        return;
      case 1:
        for (uint32_t x = 0; x < count; ++x) packed_pixels::SetIndex(row, x, 1, values[x] != 0);
        return;
      default:
        for (uint32_t x = 0; x < count; ++x) raster_->SetValue2D(x, y, values[x]);
    }
  }

 private:
  Raster2DAbstract* raster_ = nullptr;
};

// Every image a page of `image`, the first one the Image itself.
class PageSink final : public GifSink {
 public:
  explicit PageSink(Image& image) : image_(image) {}
  ~PageSink() override {
    delete raster_;
    delete palette_;
    ReleaseHolder(global_);
  }

  GifTarget* BeginImage(const GifHeader& header, const ImageDescriptor& image, const ColourTable* global,
                        const ColourTable* local, uint32_t&) override {
    if (global != nullptr && global_ == nullptr) {
      // Held here until the end, so that pages can share it.
      global_ = AddHolder(PaletteOf(*global));
      if (global_ == nullptr) return nullptr;
    }
    const uint8_t sizeFlags = local != nullptr ? image.Flags : header.Flags;
    const int depth = NormalizePlanes((sizeFlags & kTableSizeBits) + 1);
    // The pages of one file share the bound, so that many small images
    // claiming large rasters cannot add up.
    if (!budget_.Take(image.Width, image.Height, depth)) return nullptr;
    raster_ = CreateRaster2D(image.Width, image.Height, depth);
    if (raster_ == nullptr) return nullptr;
    if (local != nullptr) {
      palette_ = PaletteOf(*local);
      if (palette_ == nullptr) return nullptr;
    }
    placement_ = image;
    target_.SetRaster(raster_);
    return &target_;
  }

  bool EndImage(ImageEnd) override {
    Image* page = &image_;
    if (pages_ > 0) {
      page = new Image;
      last_->Next = page;
    }
    last_ = page;
    ++pages_;
    page->SetRaster(raster_);
    page->SetPalette(palette_ != nullptr ? palette_ : global_);
    raster_ = nullptr;
    palette_ = nullptr;
    page->PlaceX = static_cast<float>(placement_.Left / 5.0);
    page->PlaceY = static_cast<float>(placement_.Top / 5.0);
    page->PlaceWidth = static_cast<float>(placement_.Width / 5.0);
    page->PlaceHeight = static_cast<float>(placement_.Height / 5.0);
    return true;
  }

  void AbandonImage() override {
    delete raster_;
    delete palette_;
    raster_ = nullptr;
    palette_ = nullptr;
  }

 private:
  Image& image_;
  Image* last_ = nullptr;
  int pages_ = 0;
  RasterBudget budget_;  // the bound the pages share
  APalette* global_ = nullptr;
  Raster2DAbstract* raster_ = nullptr;  // of the image being read
  APalette* palette_ = nullptr;         // its local table
  ImageDescriptor placement_;
  RasterTarget target_;
};

}  // namespace

Image LoadPictureGIF(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  {
    PageSink sink(image);
    WalkGif(file, sink);
  }
  std::fclose(file);
  return image;
}

// ---- the reader inside a program's frame ---------------------------------------

namespace {

namespace fr = frame_result;

class FrameTarget final : public GifTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  void PutRow(uint32_t y, const uint8_t* values, uint32_t count) override {
    if (y >= frame_.Height()) return;
    uint8_t* row = frame_.Row(y);
    const int depth = frame_.Depth();
    count = std::min(count, frame_.Width());
    for (uint32_t x = 0; x < count; ++x) packed_pixels::SetIndex(row, x, depth, values[x]);
  }
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

// The first image into the frame's picture.
class FrameSink final : public GifSink {
 public:
  explicit FrameSink(PictureFrame& frame) : frame_(frame), target_(frame) {}

  GifTarget* BeginImage(const GifHeader& header, const ImageDescriptor& image, const ColourTable* global,
                        const ColourTable* local, uint32_t& mask) override {
    const int depth = NormalizePlanes((header.Flags & kTableSizeBits) + 1);
    if (!frame_.Allocate(image.Width, image.Height, depth, FrameKind::Gray)) return nullptr;
    const ColourTable* table = local != nullptr ? local : global;
    if (table != nullptr && !frame_.SetPalette(table->Rgb, table->Count)) {
      result_ = fr::OutOfMemory;
      return nullptr;
    }
    // A local table may hold more entries than the picture's depth.
    mask &= (uint32_t(1) << depth) - 1;
    frame_.StartProgress(frame_.Height(), "Loading GIF");
    return &target_;
  }

  bool EndImage(ImageEnd end) override {
    if (end == ImageEnd::kBadCode) result_ = fr::BadData;
    return false;
  }

  void AbandonImage() override { result_ = fr::BadData; }
  bool CodesThroughQkgStream() const override { return true; }

  FrameResult Result() const { return result_; }

 private:
  PictureFrame& frame_;
  FrameTarget target_;
  FrameResult result_ = fr::Done;
};

}  // namespace

FrameResult ReadGifInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameSink sink(frame);
  FrameResult result = sink.Result();
  switch (WalkGif(file, sink)) {
    case WalkEnd::kDone:
    case WalkEnd::kNotGif:
      result = sink.Result();
      break;
    case WalkEnd::kShortRead:
      result = fr::IoError;
      break;
    case WalkEnd::kNoMemory:
      result = fr::OutOfMemory;
      break;
  }
  return CloseFrameInput(file, result);
}

// ---- the library's writer -------------------------------------------------------------

namespace {

constexpr uint32_t kHashSlots = 9973;
constexpr uint32_t kHashStep = 2039;
constexpr uint16_t kNone = 0xFFFF;

// The LZW coder of one image: strings found through a 9973-slot hash, codes
// packed least significant bit first into sub-blocks of up to 255 bytes.
class GifEncoder {
 public:
  explicit GifEncoder(FILE* file) : file_(file) {}
  ~GifEncoder() { FreeTables(); }
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;

  // Writes the code stream of every pixel of `raster` in row order with
  // minimum code size c. 0, or -1 when the tables cannot be had.
  int Compress(Raster2DAbstract* raster, int c) {
    raster_ = raster;
    c_ = c;
    column_ = row_ = 0;
    StartBlock();
    int width = c + 1;
    uint32_t maxCode = (uint32_t(1) << width) - 1;
    if (!AllocateTables()) return -1;
    ResetTable();
    const uint32_t clear = uint32_t(1) << c;
    PutCode(clear, width);
    int prefix = -1;
    for (int pixel; (pixel = NextSourcePixel()) >= 0;) {
      const auto byte = static_cast<uint8_t>(pixel);
      if (prefix < 0) {
        prefix = byte;
        continue;
      }
      const uint16_t found = FindString(static_cast<uint16_t>(prefix), byte);
      if (found != kNone) {
        prefix = found;
        continue;
      }
      PutCode(static_cast<uint32_t>(prefix), width);
      const uint16_t code = AddString(static_cast<uint16_t>(prefix), byte);
      if (code > maxCode) {
        if (++width > kMaxCodeBits) {
          PutCode(clear, kMaxCodeBits);
          ResetTable();
          width = c + 1;
        }
        maxCode = (uint32_t(1) << width) - 1;
      }
      prefix = byte;
    }
    if (prefix >= 0) PutCode(static_cast<uint32_t>(prefix), width);
    PutCode(clear + 1, width);
    FlushGifBlock();
    FreeTables();
    return 0;
  }

  bool WriteFailed() const { return failed_; }

 private:
  bool AllocateTables() {
    suffix_ = static_cast<uint8_t*>(MemAlloc(kMaxCodes));
    prefix_ = static_cast<uint16_t*>(MemAllocZeroed(kMaxCodes, sizeof(uint16_t)));
    hash_ = static_cast<uint16_t*>(MemAllocZeroed(kHashSlots, sizeof(uint16_t)));
    return suffix_ != nullptr && prefix_ != nullptr && hash_ != nullptr;
  }
  void FreeTables() {
    MemFree(suffix_);
    MemFree(prefix_);
    MemFree(hash_);
    suffix_ = nullptr;
    prefix_ = nullptr;
    hash_ = nullptr;
  }

  // An empty hash, and the roots 0 .. 2^c + 1 (clear and end code among
  // them), so that the next free code is 2^c + 2.
  void ResetTable() {
    std::fill(hash_, hash_ + kHashSlots, kNone);
    const uint32_t roots = (uint32_t(1) << c_) + 2;
    for (uint32_t code = 0; code < roots; ++code) {
      prefix_[code] = kNone;
      suffix_[code] = static_cast<uint8_t>(code);
    }
    next_ = roots;
  }

  static uint32_t HashOf(uint16_t prefix, uint8_t byte) { return ((uint32_t{byte} << 8) ^ prefix) % kHashSlots; }

  uint16_t FindString(uint16_t prefix, uint8_t byte) const {
    for (uint32_t slot = HashOf(prefix, byte); hash_[slot] != kNone; slot = (slot + kHashStep) % kHashSlots) {
      const uint16_t code = hash_[slot];
      if (prefix_[code] == prefix && suffix_[code] == byte) return code;
    }
    return kNone;
  }

  // The new code of the string, or kNone when the table is full.
  uint16_t AddString(uint16_t prefix, uint8_t byte) {
    if (next_ >= kMaxCodes) return kNone;
    const auto code = static_cast<uint16_t>(next_++);
    prefix_[code] = prefix;
    suffix_[code] = byte;
    // At most 4096 of the 9973 slots are taken, so an empty one is found.
    uint32_t slot = HashOf(prefix, byte);
    while (hash_[slot] != kNone) slot = (slot + kHashStep) % kHashSlots;
    hash_[slot] = code;
    return code;
  }

  // The next pixel in row order, -1 after the last row.
  int NextSourcePixel() {
    const uint32_t width = raster_->GetSize1D();
    if (width == 0 || row_ >= raster_->GetSize2D()) return -1;
    const uint32_t value = raster_->GetValue2D(column_, row_);
    if (++column_ == width) {
      column_ = 0;
      ++row_;
    }
    return static_cast<int>(value & 0xFF);
  }

  void StartBlock() {
    blockBytes_ = 0;
    bits_ = 0;
    bitCount_ = 0;
  }

  // The code's `width` low bits after the bits already placed; a block of
  // 255 full bytes goes to the file as one sub-block.
  void PutCode(uint32_t code, int width) {
    bits_ |= code << bitCount_;
    bitCount_ += width;
    while (bitCount_ >= 8) {
      if (blockBytes_ == 255) WriteBlock();
      block_[blockBytes_++] = static_cast<uint8_t>(bits_);
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  // The bytes in use (a partly filled one counted) as the last sub-block.
  void FlushGifBlock() {
    if (bitCount_ > 0) {
      if (blockBytes_ == 255) WriteBlock();
      block_[blockBytes_++] = static_cast<uint8_t>(bits_);
      bits_ = 0;
      bitCount_ = 0;
    }
    if (blockBytes_ > 0) WriteBlock();
  }

  void WriteBlock() {
    if (std::fputc(blockBytes_, file_) == EOF ||
        std::fwrite(block_, 1, static_cast<size_t>(blockBytes_), file_) != static_cast<size_t>(blockBytes_))
      failed_ = true;
    blockBytes_ = 0;
  }

  FILE* const file_;
  Raster2DAbstract* raster_ = nullptr;
  int c_ = 0;
  uint8_t block_[255] = {};
  int blockBytes_ = 0;
  uint32_t bits_ = 0;  // bits not yet in a whole byte, the first placed lowest
  int bitCount_ = 0;
  uint8_t* suffix_ = nullptr;
  uint16_t* prefix_ = nullptr;
  uint16_t* hash_ = nullptr;
  uint32_t next_ = 0;
  uint32_t column_ = 0;
  uint32_t row_ = 0;
  bool failed_ = false;
};

// Bits per pixel of a page's raster, negative depths (indices, floats) by
// their size.
int PageDepth(const Image& page) { return std::abs(page.Raster->GetPlanes()); }

// The colour table of a page: its palette as it stands when its entries are
// 8-bit R, G, B; the 2^depth first entries of another palette brought to 8
// bits a channel (entries it lacks black); without palette the gray ramp of
// 2^depth entries. Returns the number of entries the table stands for; `rgb`
// holds the first 256 of them.
unsigned PageColourTable(const Image& page, int depth, uint8_t* rgb) {
  const unsigned entries = 1u << depth;
  std::memset(rgb, 0, 3 * 256);
  const APalette* palette = page.Palette;
  if (palette == nullptr) {
    for (unsigned i = 0; i < entries; ++i)
      rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i * 255 / (entries - 1));
    return entries;
  }
  if (palette->GetPlanes() == 24 && palette->Channels() == 3) {
    const uint32_t count = palette->GetSize1D();
    const uint32_t kept = std::min<uint32_t>(count, 256);
    for (uint32_t i = 0; i < 3 * kept; ++i) rgb[i] = static_cast<uint8_t>(palette->GetSample(i));
    return count;
  }
  // Wider channels are written by their high bytes.
  const int channelBits = palette->GetPlanes() / std::max(1, palette->Channels());
  const int shift = std::max(0, channelBits - 8);
  const uint32_t kept = std::min<uint32_t>(palette->GetSize1D(), entries);
  for (uint32_t i = 0; i < kept; ++i) {
    ColorQuad colour{};
    palette->GetColor1D(i, &colour);
    rgb[3 * i] = static_cast<uint8_t>(colour.R >> shift);
    rgb[3 * i + 1] = static_cast<uint8_t>(colour.G >> shift);
    rgb[3 * i + 2] = static_cast<uint8_t>(colour.B >> shift);
  }
  return entries;
}

// Size bits of a table for n entries: (bit length of n - 1) - 1, within 0
// and 7 (a table holds at most 256 entries).
int TableSizeBits(unsigned n) {
  int length = 0;
  for (unsigned v = n > 0 ? n - 1 : 0; v != 0; v >>= 1) ++length;
  return std::clamp(length - 1, 0, 7);
}

// 2 << s entries: the table's, then black.
bool WriteColourTable(FILE* file, const uint8_t* rgb, int s) {
  const size_t entries = size_t(2) << s;
  return std::fwrite(rgb, 3, entries, file) == entries;
}

// "GIF87a", the screen and, with `rgb`, the global table of n entries. The
// screen is the first raster's, widened to hold every further page (readers
// refuse or crop images outside it). 0, or -2 when a write fails.
int WriteGifHeader(FILE* file, const Image& image, const uint8_t* rgb, unsigned n) {
  const int depth = PageDepth(image);
  const int s = TableSizeBits(n);
  const uint8_t flags = static_cast<uint8_t>(((depth - 1) & 7) << 4 | s | (rgb != nullptr ? kHasColourTable : 0));
  uint32_t width = 0, height = 0;
  for (const Image* page = &image; page != nullptr; page = page->Next) {
    if (page->Raster == nullptr) continue;
    width = std::max(width, page->Raster->GetSize1D());
    height = std::max(height, page->Raster->GetSize2D());
  }
  if (WriteFields(file, "a6wwbbb", "GIF87a", width, height, flags, 0, 0) != 13) return -2;
  if (rgb != nullptr && !WriteColourTable(file, rgb, s)) return -2;
  return 0;
}

// One image: descriptor, local table (for several pages), minimum code size,
// code stream, terminator. False when a write fails or the coder's tables
// cannot be had.
bool WriteGifImage(FILE* file, const Image& page, bool localTable) {
  const int depth = PageDepth(page);
  uint8_t rgb[3 * 256];
  int s = 0;
  uint8_t flags = 0;
  if (localTable) {
    s = TableSizeBits(PageColourTable(page, depth, rgb));
    flags = static_cast<uint8_t>(kHasColourTable | s);
  }
  bool ok = std::fputc(kImageSeparator, file) != EOF &&
            WriteFields(file, "wwwwb", 0, 0, page.Raster->GetSize1D(), page.Raster->GetSize2D(), flags) == 9;
  if (ok && localTable) ok = WriteColourTable(file, rgb, s);
  const int c = depth == 1 ? 2 : depth;
  ok = ok && std::fputc(c, file) != EOF;
  if (!ok) return false;
  GifEncoder encoder(file);
  if (encoder.Compress(page.Raster, c) != 0 || encoder.WriteFailed()) return false;
  return std::fputc(0, file) != EOF;
}

// 0 when every page with a raster can be written: at most 8 bit planes and
// sides that fit the file's 16-bit fields.
int CheckPages(const Image& image) {
  for (const Image* page = &image; page != nullptr; page = page->Next) {
    if (page->Raster == nullptr) continue;
    if (PageDepth(*page) > 8 || page->Raster->GetSize1D() > UINT16_MAX || page->Raster->GetSize2D() > UINT16_MAX)
      return -11;
  }
  return 0;
}

}  // namespace

int SavePictureGIF(const char* name, const Image& image) {
  if (image.Raster == nullptr) return -10;
  if (const int limit = CheckPages(image); limit != 0) return limit;
  int pages = 0;
  for (const Image* page = &image; page != nullptr; page = page->Next)
    if (page->Raster != nullptr) ++pages;
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;

  const bool several = pages > 1;
  uint8_t rgb[3 * 256];
  const unsigned n = several ? 1u << PageDepth(image) : PageColourTable(image, PageDepth(image), rgb);
  if (WriteGifHeader(file, image, several ? nullptr : rgb, n) != 0) {
    std::fclose(file);
    return -2;
  }
  bool ok = true;
  for (const Image* page = &image; ok && page != nullptr; page = page->Next)
    if (page->Raster != nullptr) ok = WriteGifImage(file, *page, several);
  ok = ok && std::fputc(kTrailer, file) != EOF;
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}
