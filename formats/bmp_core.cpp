/*
 * Turns the bytes of a bitmap file into header fields, a row layout and filled raster rows,
 * working on one FILE whose position is the state the steps share. ReadInfoHeader comes before
 * ReadMasks, which leaves the file at the palette for ReadPaletteEntries. ChooseRowFormat touches
 * no file; it needs the masks already in the InfoHeader and yields the row length, padding and
 * masks for the row decoders. The RLE8 and RLE4 decoders share one stream loop and differ in a
 * small class that touches the current row.
 */
#include "formats/bmp_core.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "base/record_io.h"

namespace bmp {

namespace {

constexpr uint32_t kStandardRed = 0xFF0000, kStandardGreen = 0xFF00, kStandardBlue = 0xFF;

bool ColourMasksZero(const uint32_t* m) { return m[0] == 0 && m[1] == 0 && m[2] == 0; }

bool ColourMasksStandard(const uint32_t* m) {
  return m[0] == kStandardRed && m[1] == kStandardGreen && m[2] == kStandardBlue;
}

void SkipBytes(FILE* file, long count) {
  if (count > 0) std::fseek(file, count, SEEK_CUR);
}

// The product is taken in 64 bits so that a large width cannot wrap. Part bytes round up: 10
// pixels of 1 bit give (10 + 7) / 8 = 2 bytes.
uint64_t StoredRowLength(int bits, uint32_t width) { return (uint64_t(bits) * width + 7) / 8; }

}  // namespace

bool ReadFileHeader(FILE* file, FileHeader& header) {
  long got = ReadFields(file, "a2dwwd", header.Type, &header.FileSize, &header.Reserved1, &header.Reserved2,
                        &header.PixelOffset);
  return got == 14;
}

// Sizes other than 12 must be at least 40, since ReadInfoHeader reads the fields of a 40-byte
// header for each of them.
bool IsLibraryHeaderSize(uint32_t size) {
  switch (size) {
    case 12: case 40: case 52: case 56: case 64: case 78: case 108: case 124:
      return true;
    default:
      return false;
  }
}

InfoStatus ReadInfoHeader(FILE* file, InfoHeader& info, bool (*acceptSize)(uint32_t)) {
  uint32_t size = 0;
  if (ReadLE32(&size, file) != 4) return InfoStatus::kNoSize;
  // Reset only once a size was read, so kNoSize leaves the old contents. Fields that a 12-byte
  // header lacks stay zero.
  info = InfoHeader{};
  info.Size = size;
  if (!acceptSize(size)) return InfoStatus::kUnsupported;
  if (size == kCoreHeaderSize) {
    uint16_t width = 0, height = 0;
    if (ReadFields(file, "wwww", &width, &height, &info.Layers, &info.BitCount) != 8)
      return InfoStatus::kUnsupported;
    info.Width = width;
    info.Height = height;
  } else {
    // The 4-byte size and these 36 bytes make 40; the rest of a longer header is left for
    // ReadMasks.
    if (ReadFields(file, "ddwwdddddd", &info.Width, &info.Height, &info.Layers, &info.BitCount,
                   &info.Compression, &info.ImageSize, &info.XResolution, &info.YResolution,
                   &info.ColorsUsed, &info.ColorsImportant) != 36)
      return InfoStatus::kUnsupported;
  }
  return info.Layers == 1 ? InfoStatus::kOk : InfoStatus::kBadLayers;
}

void ReadMasks(FILE* file, InfoHeader& info, uint64_t pixelOffset) {
  uint32_t* m = info.Masks;
  switch (info.Size) {
    case 40:
      if (info.Compression == kBitFields || info.Compression == kAlphaBitFields) {
        // Masks follow a 40-byte header only when the pixels leave room for
        // them; the distance is taken as 16 bits as the files' writers did.
        long at = std::ftell(file);
        auto distance = static_cast<uint16_t>(pixelOffset - static_cast<uint64_t>(at));
        // Three masks need 12 bytes and a fourth 16, counted from the end of the header. With the
        // header ending at 54, rows at 66 give a distance of 12 and three masks are read; rows at
        // 54 give 0 and none are.
        if (pixelOffset == 0 || distance > 11) {
          ReadFields(file, "ddd", &m[0], &m[1], &m[2]);
          if (info.Compression == kAlphaBitFields && (pixelOffset == 0 || distance > 15)) ReadLE32(&m[3], file);
        }
      }
      break;
    case 52:
      ReadFields(file, "ddd", &m[0], &m[1], &m[2]);
      break;
    case 56:
      ReadFields(file, "dddd", &m[0], &m[1], &m[2], &m[3]);
      break;
    case 64:
      // OS/2 2.x: 24 header bytes past the first 40 carry no masks; the
      // palette follows the whole header.
      SkipBytes(file, 24);
      break;
    case 78: case 108: case 124:
      ReadFields(file, "dddd", &m[0], &m[1], &m[2], &m[3]);
      // The first 40 bytes and 16 bytes of masks are already read, so a 124-byte header has 68
      // left before the palette.
      SkipBytes(file, static_cast<long>(info.Size) - 56);
      break;
    default:
      break;
  }
}

bool ChooseRowFormat(const InfoHeader& info, RowFormat& format) {
  format = RowFormat{};
  std::copy(info.Masks, info.Masks + 4, format.Masks);
  uint32_t* m = format.Masks;
  const uint32_t comp = info.Compression;
  const bool bitFields = comp == kBitFields || comp == kAlphaBitFields;
  const int bits = info.Size == kCoreHeaderSize ? info.BitCount : info.Layers * info.BitCount;
  format.FileBits = bits;

  auto packed = [&](int depth) {
    format.Kind = RasterKind::kPacked;
    format.Depth = depth;
  };
  if (info.Size == kCoreHeaderSize) {
    if (bits == 24) {
      format.Kind = RasterKind::kRgb24;
      format.Depth = 24;
    } else {
      packed(bits);
    }
  } else if (bits == 32) {
    // Compression 0 gets four channels without looking at the masks. Otherwise an alpha mask and
    // at least one colour mask are needed, and compression 3 also needs a header of 56 bytes or
    // more, the shortest one that holds an alpha mask.
    bool alphaRaster = comp == kPlain || (m[3] != 0 && !ColourMasksZero(m) &&
                                          (comp == kAlphaBitFields || (comp == kBitFields && info.Size > 55)));
    if (alphaRaster) {
      format.Kind = RasterKind::kRgba32;
      format.Depth = 32;
      format.ThroughMasks = !((ColourMasksStandard(m) || ColourMasksZero(m)) && (m[3] == 0 || m[3] == 0xFF000000));
    } else {
      format.Kind = RasterKind::kRgb24;
      format.Depth = 24;
      // Four file bytes become three raster bytes, so even standard masks need the decoder. Zero
      // masks are filled in because DecodeBitFields gives 0 for a channel without a mask, which
      // would leave the picture black.
      format.ThroughMasks = true;
      if (ColourMasksZero(m)) m[0] = kStandardRed, m[1] = kStandardGreen, m[2] = kStandardBlue;
    }
  } else if (bits == 24) {
    format.Kind = RasterKind::kRgb24;
    format.Depth = 24;
  } else if (bits == 16) {
    if (!bitFields || ColourMasksZero(m)) {
      // 16-bit rows without masks are 5-6-5 words; files this library wrote
      // rely on it.
      format.Kind = RasterKind::kRgb565;
      format.Depth = 16;
    } else if (m[0] == 0xFFFF && m[1] == 0xFFFF && m[2] == 0xFFFF && m[3] == 0) {
      // One full mask shared by the three colours means a single 16-bit value per pixel, kept
      // whole here instead of being cut to 8 bits a channel.
      packed(16);
    } else {
      format.Kind = RasterKind::kRgb24;
      format.Depth = 24;
      format.ThroughMasks = true;
    }
  } else if (bits == 8 && bitFields) {
    format.Kind = RasterKind::kRgb24;
    format.Depth = 24;
    format.ThroughMasks = true;
  } else {
    packed(bits);
  }

  // packed() accepts whatever bit count the header gave, so values such as 0 or 5 are turned away
  // here.
  switch (format.Depth) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return false;
  }
  // Masked rows are measured in file bits, as their raster depth differs: 3 pixels of 16 bits take
  // 6 bytes and 2 of padding, although the raster row has 9.
  format.RowLength = StoredRowLength(format.ThroughMasks ? bits : format.Depth, static_cast<uint32_t>(info.Width));
  format.Padding = static_cast<int>((4 - format.RowLength % 4) % 4);
  return true;
}

// For depth 8, a colours-used field of 16 gives 16 entries, while 0 or 300 gives 256. The shift
// needs a depth below 32.
uint32_t StoredPaletteEntries(const InfoHeader& info, int depth) {
  uint32_t entries = uint32_t(1) << depth;
  uint32_t used = info.Size == kCoreHeaderSize ? 0 : info.ColorsUsed;
  return used != 0 && used < entries ? used : entries;
}

void ReadPaletteEntries(FILE* file, const InfoHeader& info, uint32_t count, uint8_t* rgb) {
  const int entryBytes = info.PaletteEntryBytes();
  uint8_t entry[4];
  for (uint32_t i = 0; i < count; ++i) {
    size_t got = std::fread(entry, 1, static_cast<size_t>(entryBytes), file);
    if (got < static_cast<size_t>(entryBytes)) {
      // A partly read entry is cleared along with all later ones, so the caller's buffer is filled
      // to `count` in any case.
      std::memset(rgb + 3 * size_t(i), 0, 3 * size_t(count - i));
      return;
    }
    rgb[3 * i] = entry[2];
    rgb[3 * i + 1] = entry[1];
    rgb[3 * i + 2] = entry[0];
  }
}

bool DecodePlainRows(FILE* file, DibRows& rows, uint64_t length, int padding) {
  const uint64_t kept = std::min(length, rows.RowBytes);
  uint32_t y = rows.Rows;
  while (y-- > 0) {
    uint8_t* row = rows.Row(y);
    size_t got = std::fread(row, 1, kept, file);
    if (got < kept) {
      // Only the unread tail of this row is cleared; the loop below then clears the rows down to
      // 0. RowDone is not called for any of them.
      std::memset(row + got, 0, rows.RowBytes - got);
      while (y-- > 0) std::memset(rows.Row(y), 0, rows.RowBytes);
      return false;
    }
    if (kept < rows.RowBytes) std::memset(row + kept, 0, rows.RowBytes - kept);
    if (length > kept) SkipBytes(file, static_cast<long>(length - kept));
    // The result is ignored, so a file that lacks just the padding of its last row still counts as
    // complete. `padding` must not exceed the 4 bytes of `pad`.
    if (padding > 0) {
      uint8_t pad[4];
      std::fread(pad, 1, static_cast<size_t>(padding), file);
    }
    rows.RowDone();
  }
  return true;
}

namespace {

// The shared framing of the two RLE flavours: count/value pairs, escape 0
// with end of line (0), end of bitmap (1), delta (2) and absolute runs (3+).
// `Runs` supplies what differs: how a run, an absolute run and an end of line
// touch the current row.
template <class Runs>
void DecodeRleStream(FILE* file, DibRows& rows, Runs& runs) {
  // Without rows, Rows - 1 would wrap to a huge row number.
  if (rows.Rows == 0) return;
  uint32_t y = rows.Rows - 1;
  uint64_t x = 0;
  runs.Select(y);
  for (;;) {
    int count = std::getc(file);
    if (count == EOF) return;
    int value = std::getc(file);
    if (value == EOF) return;
    if (count > 0) {
      runs.Run(x, static_cast<unsigned>(count), static_cast<uint8_t>(value));
      continue;
    }
    switch (value) {
      case 0:  // end of line
        runs.EndOfLine(x);
        x = 0;
        rows.RowDone();
        // Ending row 0 finishes the picture even if no end-of-bitmap code follows.
        if (y == 0) return;
        runs.Select(--y);
        break;
      case 1:  // end of bitmap
        runs.EndOfBitmap(x);
        return;
      case 2: {  // delta
        int dx = std::getc(file);
        int dy = dx == EOF ? EOF : std::getc(file);
        if (dy == EOF) return;
        x += static_cast<unsigned>(dx);
        // Tested before subtracting, as y is unsigned and would wrap. From row 10, a delta of (5,
        // 2) moves x on by 5 and selects row 8; x is not reset.
        if (static_cast<uint32_t>(dy) > y) return;
        if (dy > 0) runs.Select(y -= static_cast<uint32_t>(dy));
        break;
      }
      default:  // absolute run of `value` pixels
        if (!runs.Absolute(file, x, static_cast<unsigned>(value))) return;
        break;
    }
  }
}

// RLE8: x counts bytes of the row, bounded by the row length.
class Rle8Runs {
 public:
  Rle8Runs(DibRows& rows, uint64_t length) : rows_(rows), length_(std::min(length, rows.RowBytes)) {}
  void Select(uint32_t y) { row_ = rows_.Row(y); }
  void Run(uint64_t& x, unsigned count, uint8_t value) {
    // A delta can push x past the row, and length_ - x would then wrap.
    if (x >= length_) return;
    uint64_t n = std::min<uint64_t>(count, length_ - x);
    std::memset(row_ + x, value, n);
    x += n;
  }
  void EndOfLine(uint64_t x) { ClearFrom(x); }
  void EndOfBitmap(uint64_t x) { ClearFrom(x); }
  bool Absolute(FILE* file, uint64_t& x, unsigned count) {
    // Absolute runs are stored in an even number of bytes: 3 pixels take 4. Bytes beyond the row
    // are still consumed, or the next code would be read from the middle of the run.
    unsigned stored = count + (count & 1);
    for (unsigned i = 0; i < stored; ++i) {
      int byte = std::getc(file);
      if (byte == EOF) return false;
      if (i < count && x < length_) row_[x++] = static_cast<uint8_t>(byte);
    }
    return true;
  }

 private:
  void ClearFrom(uint64_t x) {
    if (x < length_) std::memset(row_ + x, 0, length_ - x);
  }
  DibRows& rows_;
  const uint64_t length_;
  uint8_t* row_ = nullptr;
};

// RLE4: x counts pixels, bounded by the width; the end of a line leaves the
// rest of the row as it was.
class Rle4Runs {
 public:
  explicit Rle4Runs(DibRows& rows) : rows_(rows) {}
  void Select(uint32_t y) { y_ = y; }
  void Run(uint64_t& x, unsigned count, uint8_t value) {
    if (x >= rows_.Width) return;
    uint64_t n = std::min<uint64_t>(count, rows_.Width - x);
    // The nibble follows the position in the run, not x, so a run starts with the high nibble at
    // odd x too: 5 pixels of 0x3A give 3, A, 3, A, 3.
    for (uint64_t i = 0; i < n; ++i, ++x)
      rows_.SetPixel(static_cast<uint32_t>(x), y_, (i & 1) == 0 ? value >> 4 : value & 0x0F);
  }
  void EndOfLine(uint64_t) {}
  void EndOfBitmap(uint64_t) {}
  bool Absolute(FILE* file, uint64_t& x, unsigned count) {
    // Runs are padded to 16-bit words of four nibbles: 5 pixels take (5 + 3) / 4 = 2 words, and
    // the last 3 nibbles are read but not stored.
    unsigned words = (count + 3) / 4;
    unsigned nibble = 0;
    for (unsigned w = 0; w < words; ++w) {
      int first = std::getc(file);
      int second = first == EOF ? EOF : std::getc(file);
      if (second == EOF) return false;
      const unsigned nibbles[4] = {unsigned(first) >> 4, unsigned(first) & 15, unsigned(second) >> 4,
                                   unsigned(second) & 15};
      for (unsigned v : nibbles) {
        if (nibble++ < count && x < rows_.Width) rows_.SetPixel(static_cast<uint32_t>(x++), y_, v);
      }
    }
    return true;
  }

 private:
  DibRows& rows_;
  uint32_t y_ = 0;
};

}  // namespace

void DecodeRle8(FILE* file, DibRows& rows, uint64_t length) {
  Rle8Runs runs(rows, length);
  DecodeRleStream(file, rows, runs);
}

void DecodeRle4(FILE* file, DibRows& rows) {
  Rle4Runs runs(rows);
  DecodeRleStream(file, rows, runs);
}

bool DecodeBitFields(FILE* file, DibRows& rows, const RowFormat& format, int channels) {
  const int pixelBytes = format.FileBits / 8;
  if (pixelBytes != 1 && pixelBytes != 2 && pixelBytes != 4) return false;
  uint32_t shift[4], scale[4];
  for (int c = 0; c < 4; ++c) {
    uint32_t m = format.Masks[c];
    shift[c] = 0;
    scale[c] = 0;
    if (m == 0) continue;
    while (((m >> shift[c]) & 1) == 0) ++shift[c];
    // Scales the channel's largest value to 255 in the top byte without overflowing 32 bits. For a
    // 5-bit mask the factor is 0xFFFFFFFF / 31 = 0x08421084, so 31 becomes 255 and 16 becomes 132.
    scale[c] = 0xFFFFFFFFu / (m >> shift[c]);
  }
  const uint64_t length = uint64_t(pixelBytes) * rows.Width;
  auto* buffer = static_cast<uint8_t*>(MemAlloc(length > 0 ? length : 1));
  if (buffer == nullptr) return false;
  bool complete = true;
  for (uint32_t y = rows.Rows; y-- > 0;) {
    // The end shows only after a read has run into it, so a short row is filled with zeros and
    // kept, and the loss is noticed when a further row is due.
    if (std::feof(file)) {
      complete = false;
      break;
    }
    size_t got = std::fread(buffer, 1, length, file);
    if (got < length) std::memset(buffer + got, 0, length - got);
    uint8_t* out = rows.Row(y);
    const uint64_t room = rows.RowBytes / static_cast<uint64_t>(channels);
    for (uint32_t x = 0; x < rows.Width && x < room; ++x) {
      const uint8_t* p = buffer + size_t(x) * pixelBytes;
      uint32_t v = p[0];
      if (pixelBytes >= 2) v |= uint32_t(p[1]) << 8;
      if (pixelBytes == 4) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      for (int c = 0; c < channels; ++c)
        out[size_t(x) * channels + c] =
            static_cast<uint8_t>((((v & format.Masks[c]) >> shift[c]) * scale[c]) >> 24);
    }
    if (format.Padding > 0) {
      uint8_t pad[4];
      std::fread(pad, 1, static_cast<size_t>(format.Padding), file);
    }
    rows.RowDone();
  }
  MemFree(buffer);
  return complete;
}

}  // namespace bmp
