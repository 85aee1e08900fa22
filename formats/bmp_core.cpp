#include "formats/bmp_core.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "base/record_io.h"
#include "formats/byte_io.h"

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
// touch the current row. Runs.Settle(x) comes before the stream leaves
// pixels from x on as they are (a delta, the end of the data).
template <class Runs>
void DecodeRuns(ByteReader& in, DibRows& rows, Runs& runs, uint64_t& x, uint32_t& y) {
  for (;;) {
    // The runs whose two bytes are both in the reader's block, in a loop of
    // their own; escapes and a pair split by the block's end come below.
    const uint8_t* bytes = nullptr;
    const size_t buffered = in.Buffered(bytes);
    if (buffered == 0) return;
    in.Consume(runs.Runs(bytes, buffered, x));
    int count = in.Get();
    if (count < 0) return;
    int value = in.Get();
    if (value < 0) return;
    if (count > 0) {
      runs.Run(x, static_cast<unsigned>(count), static_cast<uint8_t>(value));
      continue;
    }
    switch (value) {
      case 0:  // end of line
        runs.EndOfLine(x);
        x = 0;
        rows.RowDone();
        if (y == 0) return;
        runs.Select(--y);
        break;
      case 1:  // end of bitmap
        runs.EndOfBitmap(x);
        return;
      case 2: {  // delta
        int dx = in.Get();
        int dy = dx < 0 ? -1 : in.Get();
        if (dy < 0) return;
        runs.Settle(x);
        x += static_cast<unsigned>(dx);
        if (static_cast<uint32_t>(dy) > y) return;
        if (dy > 0) runs.Select(y -= static_cast<uint32_t>(dy));
        break;
      }
      default:  // absolute run of `value` pixels
        if (!runs.Absolute(in, x, static_cast<unsigned>(value))) return;
        break;
    }
  }
}

template <class Runs>
void DecodeRleStream(ByteReader& in, DibRows& rows, Runs& runs) {
  if (rows.Rows == 0) return;
  uint32_t y = rows.Rows - 1;
  uint64_t x = 0;
  runs.Select(y);
  DecodeRuns(in, rows, runs, x, y);
  runs.Settle(x);
}

// RLE8: x counts bytes of the row, bounded by the row length. A short run
// is stored as eight bytes at once where the row has room for them; the
// bytes it wrote past its end are put back from a copy of the row (made when
// the row was selected) before the stream steps over them, unless later
// runs wrote them again first.
class Rle8Runs {
 public:
  Rle8Runs(DibRows& rows, uint64_t length)
      : rows_(rows), length_(std::min(length, rows.RowBytes)), held_(static_cast<size_t>(length_)) {}
  void Select(uint32_t y) {
    row_ = rows_.Row(y);
    written_ = 0;
    if (held_.Data() != nullptr) std::memcpy(held_.Data(), row_, static_cast<size_t>(length_));
  }
  void Run(uint64_t& x, unsigned count, uint8_t value) {
    Store(row_, length_, x, count, value, held_.Data() != nullptr, written_);
  }
  // Run after run from `bytes` while a whole pair with a count other than
  // 0 is there; returns the bytes taken.
  size_t Runs(const uint8_t* bytes, size_t n, uint64_t& x) {
    if (held_.Data() == nullptr) return 0;
    uint8_t* const row = row_;
    const uint64_t length = length_;
    uint64_t at = x, written = written_;
    size_t i = 0;
    for (; i + 2 <= n && bytes[i] != 0; i += 2) Store(row, length, at, bytes[i], bytes[i + 1], true, written);
    x = at;
    written_ = written;
    return i;
  }
  void EndOfLine(uint64_t x) { ClearFrom(x); }
  void EndOfBitmap(uint64_t x) { ClearFrom(x); }
  bool Absolute(ByteReader& in, uint64_t& x, unsigned count) {
    const unsigned stored = count + (count & 1);
    const auto kept = static_cast<unsigned>(x < length_ ? std::min<uint64_t>(count, length_ - x) : 0);
    const size_t got = kept > 0 ? in.Read(row_ + x, kept) : 0;
    x += got;
    return got == kept && in.Skip(stored - kept);
  }
  void Settle(uint64_t x) {
    if (written_ > x) std::memcpy(row_ + x, held_.Data() + x, static_cast<size_t>(written_ - x));
    written_ = 0;
  }

 private:
  void ClearFrom(uint64_t x) {
    if (x < length_) std::memset(row_ + x, 0, length_ - x);
    written_ = 0;
  }
  // One run at x of a row of `length` bytes; eight bytes at once when
  // allowed and the row has room for them, `written` noting how far.
  static void Store(uint8_t* row, uint64_t length, uint64_t& x, unsigned count, uint8_t value, bool eightAtOnce,
                    uint64_t& written) {
    if (x >= length) return;
    const auto n = static_cast<unsigned>(std::min<uint64_t>(count, length - x));
    if (eightAtOnce && n <= 8 && x + 8 <= length) {
      const uint64_t eight = value * 0x0101010101010101u;
      std::memcpy(row + x, &eight, 8);
      written = std::max(written, x + 8);
    } else {
      for (unsigned i = 0; i < n; ++i) row[x + i] = value;
    }
    x += n;
  }
  DibRows& rows_;
  const uint64_t length_;
  uint8_t* row_ = nullptr;
  HookBuffer held_;       // the row as selected; none: runs stored exactly
  uint64_t written_ = 0;  // end of the bytes runs stored beyond x
};

// RLE4: x counts pixels, bounded by the width; the end of a line leaves the
// rest of the row as it was. The nibbles gather in a line of their own and
// go to the rows a stretch at a time: the pixels from where the stream last
// jumped (a delta, a new row) up to x.
class Rle4Runs {
 public:
  explicit Rle4Runs(DibRows& rows) : rows_(rows), line_(size_t{rows.Width} + kPatternBytes) {}
  void Select(uint32_t y) {
    Flush();
    y_ = y;
  }
  void Run(uint64_t& x, unsigned count, uint8_t value) {
    if (x >= rows_.Width) return;
    const auto n = static_cast<unsigned>(std::min<uint64_t>(count, rows_.Width - x));
    uint8_t* out = Place(x);
    if (n <= kPatternBytes && out != run_) {
      // Sixteen pixels at once: the line has room after its end for them.
      const uint64_t pair = uint64_t{value} >> 4 | (uint64_t{value} & 0x0Fu) << 8;
      const uint64_t eight = pair * 0x0001000100010001u;
      std::memcpy(out, &eight, 8);
      std::memcpy(out + 8, &eight, 8);
    } else {
      const uint8_t pair[2] = {static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 0x0F)};
      for (unsigned i = 0; i < n; ++i) out[i] = pair[i & 1];
    }
    Placed(x, n);
  }
  size_t Runs(const uint8_t* bytes, size_t n, uint64_t& x) {
    size_t i = 0;
    for (; i + 2 <= n && bytes[i] != 0; i += 2) Run(x, bytes[i], bytes[i + 1]);
    return i;
  }
  void EndOfLine(uint64_t) { Flush(); }
  void EndOfBitmap(uint64_t) { Flush(); }
  void Settle(uint64_t) { Flush(); }
  bool Absolute(ByteReader& in, uint64_t& x, unsigned count) {
    // The pixels come in 16-bit words; those of the words the file holds
    // are stored even when it ends inside the run.
    const unsigned words = (count + 3) / 4;
    uint8_t bytes[2 * 64];
    const auto whole = static_cast<unsigned>(in.Read(bytes, 2 * words) / 2);
    const unsigned came = std::min(count, 4 * whole);
    const auto n = static_cast<unsigned>(x < rows_.Width ? std::min<uint64_t>(came, rows_.Width - x) : 0);
    if (n > 0) {
      uint8_t* out = Place(x);
      for (unsigned i = 0; i < n; ++i) out[i] = (i & 1) == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
      Placed(x, n);
    }
    return whole == words;
  }

 private:
  static constexpr unsigned kPatternBytes = 16;
  // Where the pixels from x go: the line, after handing on what waits
  // there when x does not follow it; without a line, a buffer of one run.
  uint8_t* Place(uint64_t x) {
    if (line_.Data() == nullptr) return run_;
    if (x != to_) {
      Flush();
      from_ = to_ = x;
    }
    return line_.Data() + x;
  }
  void Placed(uint64_t& x, unsigned n) {
    if (line_.Data() == nullptr)
      rows_.SetPixels(static_cast<uint32_t>(x), y_, run_, n);
    else
      to_ = x + n;
    x += n;
  }
  void Flush() {
    if (to_ > from_)
      rows_.SetPixels(static_cast<uint32_t>(from_), y_, line_.Data() + from_, static_cast<uint32_t>(to_ - from_));
    from_ = to_ = 0;
  }

  DibRows& rows_;
  uint32_t y_ = 0;
  HookBuffer line_;                  // the nibbles of the row, one a byte
  uint64_t from_ = 0, to_ = 0;       // the stretch of line_ not handed on
  uint8_t run_[255] = {};            // one run's nibbles, when there is no line
};

}  // namespace

void DecodeRle8(FILE* file, DibRows& rows, uint64_t length) {
  ByteReader in(file);
  Rle8Runs runs(rows, length);
  DecodeRleStream(in, rows, runs);
}

void DecodeRle4(FILE* file, DibRows& rows) {
  ByteReader in(file);
  Rle4Runs runs(rows);
  DecodeRleStream(in, rows, runs);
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
