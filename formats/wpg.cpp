// WPG files for both programs: the picture library's LoadWPG and SaveWPG and
// the reader that runs inside another program's picture frame
// (formats/picture_frame.h). Both readers walk the records with WalkLevel1
// or WalkLevel2 and decode rows with DecodePackedRows1 or DecodePackedRows2;
// what each program makes of a colour map or a bitmap is its BitmapSink.
#include "formats/wpg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "base/record_io.h"
#include "formats/byte_io.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "formats/raster1d_index4.h"
#include "raster/image_ops.h"
#include "raster/mirror.h"
#include "raster/palette.h"
#include "raster/raster1d_gray.h"
#include "raster/raster2d.h"

namespace {

namespace fr = frame_result;

constexpr std::uint32_t kMagic = 0x435057FF;
constexpr std::uint8_t kFileType = 22;
constexpr long kHeaderBytes = 16;

struct Header {
  std::uint32_t Magic = 0;
  std::uint32_t FirstRecord = 0;
  std::uint8_t Product = 0;
  std::uint8_t FileType = 0;
  std::uint8_t Major = 0;
  std::uint8_t Minor = 0;
  std::uint16_t Key = 0;
  std::uint16_t Reserved = 0;
};

enum class HeaderStatus { kNotWpg, kEncrypted, kOk };

HeaderStatus ReadHeader(std::FILE* file, Header& h) {
  if (ReadFields(file, "ddbbbbww", &h.Magic, &h.FirstRecord, &h.Product, &h.FileType, &h.Major, &h.Minor, &h.Key,
                 &h.Reserved) != kHeaderBytes ||
      h.Magic != kMagic || h.FileType != kFileType)
    return HeaderStatus::kNotWpg;
  return h.Key != 0 ? HeaderStatus::kEncrypted : HeaderStatus::kOk;
}

// A variable-length number: a byte up to 0xFE, else 0xFF and a word up to
// 0x7FFF, else that word's low 15 bits as the high half of a 32-bit number
// whose low half follows.
bool ReadVarLength(std::FILE* file, std::uint32_t& n) {
  const int b = std::getc(file);
  if (b == EOF) return false;
  if (b != 0xFF) {
    n = static_cast<std::uint32_t>(b);
    return true;
  }
  std::uint16_t w = 0;
  if (ReadLE16(&w, file) != 2) return false;
  if (w <= 0x7FFF) {
    n = w;
    return true;
  }
  std::uint16_t low = 0;
  if (ReadLE16(&low, file) != 2) return false;
  n = (std::uint32_t{w} & 0x7FFF) << 16 | low;
  return true;
}

// ---- packed rows -------------------------------------------------------------

// Results of the row decoders.
constexpr int kDecoded = 0;
constexpr int kEndOfData = -2;   // a packet or token cannot be read (or a bad sample size)
constexpr int kRowStarted = -3;  // a row repetition inside a row
constexpr int kPastLastRow = -4; // a row repetition beyond the last row

// The rows a decoder fills, as a program holds them.
class BitmapRows {
 public:
  BitmapRows(std::uint32_t rows, std::uint64_t rowBytes) : Rows(rows), RowBytes(rowBytes) {}
  virtual ~BitmapRows() = default;
  // The RowBytes bytes of row y (y < Rows).
  virtual std::uint8_t* Row(std::uint32_t y) = 0;
  virtual void RowDone() {}
  // Left-right mirror and top-bottom flip of the whole bitmap.
  virtual void Mirror() = 0;
  virtual void Flip() = 0;

  const std::uint32_t Rows;
  const std::uint64_t RowBytes;
};

// Where the next decoded byte goes; bytes after the last row are dropped.
// A row is decoded into a line of the cursor's own and copied to the rows
// when it is complete (or, the part decoded, when the cursor goes), so that
// short packets may be stored sixteen bytes at a time; without memory for
// the line the bytes go straight into the rows.
class RowCursor {
 public:
  explicit RowCursor(BitmapRows& rows)
      : rows_(rows),
        row_(rows.Rows > 0 ? rows.Row(0) : nullptr),
        line_(static_cast<std::size_t>(rows.RowBytes) + kChunk),
        out_(line_.Data() != nullptr ? line_.Data() : row_) {}
  ~RowCursor() {
    if (!Done() && x_ > 0 && out_ != row_) std::memcpy(row_, out_, static_cast<std::size_t>(x_));
  }
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;

  bool Done() const { return y_ >= rows_.Rows || rows_.RowBytes == 0; }
  std::uint32_t Y() const { return y_; }
  std::uint64_t X() const { return x_; }
  // The byte of the row above at the current column; 0 on the first row.
  std::uint8_t Above() { return y_ > 0 ? rows_.Row(y_ - 1)[x_] : 0; }
  void Put(std::uint8_t byte) {
    if (Done()) return;
    out_[x_] = byte;
    if (++x_ == rows_.RowBytes) NextRow();
  }
  // Put of n copies of `byte`, a row's stretch at a time.
  void PutRun(std::uint8_t byte, std::uint64_t n) {
    while (n > 0 && !Done()) {
      const std::uint64_t k = std::min(n, rows_.RowBytes - x_);
      std::uint8_t* out = out_ + x_;
      if (k <= kChunk && out_ != row_) {
        std::memset(out, byte, kChunk);
      } else {
        for (std::uint64_t i = 0; i < k; ++i) out[i] = byte;
      }
      Moved(k);
      n -= k;
    }
  }
  // Put of the next n bytes of `in`; false when the file ends first (the
  // bytes that came are stored). Bytes past the last row are read all the
  // same.
  bool PutFrom(ByteReader& in, std::uint64_t n) {
    while (n > 0 && !Done()) {
      const auto k = static_cast<std::size_t>(std::min(n, rows_.RowBytes - x_));
      const std::uint8_t* bytes = nullptr;
      const std::size_t buffered = in.Buffered(bytes);
      std::size_t got = 0;
      if (k <= kChunk && buffered >= kChunk && out_ != row_) {
        std::memcpy(out_ + x_, bytes, kChunk);
        in.Consume(k);
        got = k;
      } else {
        got = in.Read(out_ + x_, k);
      }
      Moved(got);
      if (got < k) return false;
      n -= k;
    }
    return in.Skip(n);
  }
  // Level 1 runs and literal groups of at most sixteen bytes that end
  // within the current row, decoded from `bytes` in a loop of their own
  // while the whole packet is there; returns the bytes taken. Other packets
  // are left to the caller.
  std::size_t PutShortPackets1(const std::uint8_t* bytes, std::size_t n) {
    if (out_ == row_) return 0;
    std::uint8_t* const out = out_;
    const std::uint64_t rowBytes = rows_.RowBytes;
    std::uint64_t x = x_;
    std::size_t i = 0;
    while (!Done() && i + 1 + kChunk <= n) {
      const std::uint8_t p = bytes[i];
      const unsigned k = p & 0x7Fu;
      if (p == 0 || p == 0x80 || k > kChunk || x + k > rowBytes) break;
      if (p > 0x80) {
        std::memset(out + x, bytes[i + 1], kChunk);
        i += 2;
      } else {
        std::memcpy(out + x, bytes + i + 1, kChunk);
        i += 1 + k;
      }
      x += k;
      if (x == rowBytes) {
        x_ = x;
        NextRow();
        x = 0;
      }
    }
    x_ = x;
    return i;
  }
  // The current (unstarted) row becomes a copy of the one above, and the
  // next row becomes current; at the first row nothing is copied.
  void RepeatRow() {
    if (y_ > 0) std::memcpy(out_, rows_.Row(y_ - 1), static_cast<std::size_t>(rows_.RowBytes));
    NextRow();
  }

 private:
  static constexpr std::size_t kChunk = 16;

  // Past k bytes of the current row (at most what is left of it).
  void Moved(std::uint64_t k) {
    x_ += k;
    if (x_ == rows_.RowBytes) NextRow();
  }
  void NextRow() {
    if (out_ != row_) std::memcpy(row_, out_, static_cast<std::size_t>(rows_.RowBytes));
    x_ = 0;
    ++y_;
    rows_.RowDone();
    if (y_ < rows_.Rows) {
      row_ = rows_.Row(y_);
      if (line_.Data() == nullptr) out_ = row_;
    }
  }

  BitmapRows& rows_;
  std::uint8_t* row_;
  HookBuffer line_;
  std::uint8_t* out_;  // line_, or row_ without it
  std::uint32_t y_ = 0;
  std::uint64_t x_ = 0;
};

// Level 1 packets: runs (0x81..0xFF and the byte), runs of 0xFF (0x80 and
// the count), literal groups (0x01..0x7F) and row repetitions (0x00 and the
// count). A packet may run over the end of a row into the next one.
int DecodePackedRows1(ByteReader& in, BitmapRows& rows) {
  RowCursor at(rows);
  while (!at.Done()) {
    const std::uint8_t* bytes = nullptr;
    const std::size_t buffered = in.Buffered(bytes);
    if (buffered > 0) in.Consume(at.PutShortPackets1(bytes, buffered));
    if (at.Done()) break;
    const int p = in.Get();
    if (p < 0) return kEndOfData;
    if (p > 0x80) {
      const int value = in.Get();
      if (value < 0) return kEndOfData;
      at.PutRun(static_cast<std::uint8_t>(value), static_cast<unsigned>(p & 0x7F));
    } else if (p == 0x80) {
      const int count = in.Get();
      if (count < 0) return kEndOfData;
      at.PutRun(0xFF, static_cast<unsigned>(count));
    } else if (p > 0) {
      if (!at.PutFrom(in, static_cast<unsigned>(p))) return kEndOfData;
    } else {
      const int count = in.Get();
      if (count < 0) return kEndOfData;
      if (at.X() != 0) return kRowStarted;
      for (int i = count; i > 0; --i) {
        if (at.Done()) return kPastLastRow;
        at.RepeatRow();
      }
    }
  }
  return kDecoded;
}

// Messages of the level 2 decoder, which the library writes on standard
// error and a program's frame on its console.
class DecoderMessages {
 public:
  virtual ~DecoderMessages() = default;
  virtual void Say(const char* text) = 0;
};

// Level 2 tokens, with a sample size of 1 to 8 bytes and an XOR reference
// to the row above that each row starts without. `clampSampleSize` takes a
// size above 8 as 8 instead of failing.
int DecodePackedRows2(ByteReader& in, BitmapRows& rows, bool clampSampleSize, DecoderMessages& messages) {
  RowCursor at(rows);
  unsigned size = 1;
  std::uint8_t sample[8] = {};
  bool xorOn = false;
  auto store = [&](std::uint8_t byte) {
    if (xorOn) byte = static_cast<std::uint8_t>(byte ^ at.Above());
    const std::uint32_t y = at.Y();
    at.Put(byte);
    if (at.Y() != y) xorOn = false;
  };
  while (!at.Done()) {
    const int token = in.Get();
    if (token < 0) return kEndOfData;
    if (token <= 0x7C) {
      for (unsigned i = size * (static_cast<unsigned>(token) + 1); i > 0; --i) {
        const int value = in.Get();
        if (value < 0) return kEndOfData;
        store(static_cast<std::uint8_t>(value));
      }
      continue;
    }
    if (token == 0x7E) {
      if (at.Y() == 0)
        messages.Say("\nWPG token XOR on the first line is not supported, please report!");
      else
        xorOn = true;
      continue;
    }
    if (token >= 0x80 && token <= 0xFC) {
      for (unsigned i = 0; i < size; ++i) {
        const int value = in.Get();
        if (value < 0) return kEndOfData;
        sample[i] = static_cast<std::uint8_t>(value);
      }
      for (int n = (token & 0x7F) + 1; n > 0; --n)
        for (unsigned i = 0; i < size; ++i) store(sample[i]);
      continue;
    }
    const int n = in.Get();
    if (n < 0) return kEndOfData;
    switch (token) {
      case 0x7D:
        if (n > 8 && clampSampleSize) {
          size = 8;
        } else {
          if (n == 0 || n > 8) return kEndOfData;
          size = static_cast<unsigned>(n);
        }
        break;
      case 0x7F:
      case 0xFF:
        for (unsigned i = size * (static_cast<unsigned>(n) + 1); i > 0; --i) store(token == 0x7F ? 0x00 : 0xFF);
        break;
      case 0xFD:
        for (int k = n + 1; k > 0; --k)
          for (unsigned i = 0; i < size; ++i) store(sample[i]);
        break;
      default: {  // 0xFE
        if (at.X() != 0) {
          char text[80];
          std::snprintf(text, sizeof text, "\nUnsupported WPG2 unaligned token RST x=%u, please report!\n",
                        static_cast<unsigned>(at.X()));
          messages.Say(text);
          return kRowStarted;
        }
        for (int k = n + 1; k > 0; --k) {
          if (at.Done()) return kPastLastRow;
          at.RepeatRow();
        }
        xorOn = false;
        break;
      }
    }
  }
  return kDecoded;
}

// ---- the record walks ----------------------------------------------------------

// Placement of a bitmap in millimetres and its rotation in degrees.
struct Placement {
  double X = 0, Y = 0, Width = 0, Height = 0;
  double Angle = 0;
};

struct Bitmap {
  int Level = 1;
  bool Placed = false;  // level 1 record 0x14
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int Depth = 0;
  Placement Place;
};

// The bitmap rows could not be read.
constexpr int kRawRowsShort = -5;

// What a program makes of the records.
class BitmapSink : public DecoderMessages {
 public:
  // Entries start .. start + count - 1 as R, G, B bytes.
  virtual void ColourMap(std::uint32_t start, std::uint32_t count, const std::uint8_t* rgb) = 0;
  // The rows for a bitmap; null skips the record.
  virtual BitmapRows* BeginBitmap(const Bitmap& bitmap) = 0;
  // The rows handed out by BeginBitmap, decoded with `status` (kDecoded, a
  // decoder error or kRawRowsShort); `bitmap` carries the final placement.
  virtual void EndBitmap(const Bitmap& bitmap, int status) = 0;
  // True once the sink wants no further record.
  virtual bool Stopped() const = 0;
  // Frame rules: a level 2 sample size above 8 is 8; the level 2 end
  // record ends the walk.
  bool ClampSampleSize = false;
  bool StopAtEndRecord = false;
};

// Reads `count` palette entries of `entryBytes` bytes (R, G, B first) and
// hands them to the sink.
void ReadColourMap(std::FILE* file, std::uint32_t start, std::uint32_t count, int entryBytes, BitmapSink& sink) {
  HookBuffer entries(std::size_t{count} * static_cast<unsigned>(entryBytes) + 1);
  if (entries.Data() == nullptr) return;
  std::fread(entries.Data(), 1, std::size_t{count} * static_cast<unsigned>(entryBytes), file);
  std::uint8_t* rgb = entries.Data();
  if (entryBytes != 3)
    for (std::uint32_t i = 0; i < count; ++i) std::memmove(rgb + 3 * std::size_t{i}, rgb + 4 * std::size_t{i}, 3);
  sink.ColourMap(start, count, rgb);
}

// The bitmap's rows from the file's current position: packed (level 1 or 2)
// or raw.
int ReadBitmapRows(std::FILE* file, BitmapRows& rows, int level, bool packed, BitmapSink& sink) {
  if (!packed) {
    for (std::uint32_t y = 0; y < rows.Rows; ++y) {
      const auto n = static_cast<std::size_t>(rows.RowBytes);
      if (std::fread(rows.Row(y), 1, n, file) != n) return kRawRowsShort;
      rows.RowDone();
    }
    return kDecoded;
  }
  ByteReader in(file);
  return level == 1 ? DecodePackedRows1(in, rows) : DecodePackedRows2(in, rows, sink.ClampSampleSize, sink);
}

// The bytes left in the file from its current position.
std::uint64_t BytesLeft(std::FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  std::fseek(file, at, SEEK_SET);
  return end > at ? static_cast<std::uint64_t>(end - at) : 0;
}

double TruncatedAngle(double angle) { return std::fmod(angle, 360.0); }

void WalkLevel1(std::FILE* file, const Header& header, BitmapSink& sink) {
  std::uint64_t next = header.FirstRecord;
  while (!sink.Stopped()) {
    if (!SeekToOffset(file, next)) break;
    const int type = std::getc(file);
    std::uint32_t length = 0;
    if (type == EOF || !ReadVarLength(file, length)) break;
    const long dataAt = std::ftell(file);
    if (dataAt < 0) break;
    next = static_cast<std::uint64_t>(dataAt) + length;
    if (type == 0x0E) {
      std::uint16_t start = 0, count = 0;
      if (ReadFields(file, "ww", &start, &count) == 4) ReadColourMap(file, start, count, 3, sink);
      continue;
    }
    if (type != 0x0B && type != 0x14) continue;
    Bitmap bitmap;
    std::uint16_t width = 0, height = 0, bits = 0, xRes = 0, yRes = 0, rotation = 0;
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (type == 0x0B) {
      if (ReadFields(file, "wwwww", &width, &height, &bits, &xRes, &yRes) != 10) continue;
    } else {
      if (ReadFields(file, "wwwwwwwwww", &rotation, &x1, &y1, &x2, &y2, &width, &height, &bits, &xRes, &yRes) != 20)
        continue;
      bitmap.Placed = true;
      bitmap.Place = {x1 / 47.0, y1 / 47.0, (x2 - x1) / 47.0, (y2 - y1) / 47.0, double(rotation & 0x0FFF)};
    }
    bitmap.Width = width, bitmap.Height = height, bitmap.Depth = bits;
    BitmapRows* rows = sink.BeginBitmap(bitmap);
    if (rows == nullptr) continue;
    const int status = ReadBitmapRows(file, *rows, 1, true, sink);
    if (status == kDecoded && bitmap.Placed) {
      if (rotation & 0x8000) {
        rows->Mirror();
        bitmap.Place.Angle = 360 - bitmap.Place.Angle;
      }
      if (rotation & 0x2000) {
        rows->Flip();
        if (!(rotation & 0x8000)) bitmap.Place.Angle = 360 - bitmap.Place.Angle;
      }
    }
    bitmap.Place.Angle = TruncatedAngle(bitmap.Place.Angle);
    sink.EndBitmap(bitmap, status);
  }
}

// Reads the transformation block of a placement record up to its
// rectangle; the values only lead to the rectangle.
bool SkipTransformation(std::FILE* file, int precision) {
  std::uint16_t flags = 0;
  if (ReadLE16(&flags, file) != 2) return false;
  long skip = 0;
  if (flags & 0x80) skip += 4;
  if (std::fseek(file, skip, SEEK_CUR) != 0) return false;
  skip = 0;
  if (flags & 0x20) {
    if (precision == 1) {
      skip += 4;
    } else {
      std::uint16_t first = 0;
      if (ReadLE16(&first, file) != 2) return false;
      if (first & 0x8000) skip += 2;
    }
  }
  if (flags & 0x10) skip += 4;
  if (flags & 0x18) skip += 8;
  if (flags & 0x14) skip += 8;
  if (flags & 0x02) skip += 12;
  if (flags & 0x01) skip += 8;
  return std::fseek(file, skip, SEEK_CUR) == 0;
}

// The level 2 depth codes: 1, 2, 3, 4 and 8 give 1, 2, 4, 8 and 24 bits.
int DepthOfCode(std::uint8_t code) {
  switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 8: return 24;
    default: return 0;
  }
}

void WalkLevel2(std::FILE* file, const Header& header, BitmapSink& sink) {
  // The transformation of placement records is read but not applied, so it
  // stays the zero matrix and never mirrors or flips a bitmap.
  Matrix transform(3, 3);
  std::uint8_t precision = 0;
  Placement pending;
  std::uint64_t next = header.FirstRecord;
  while (!sink.Stopped()) {
    if (!SeekToOffset(file, next)) break;
    const int recordClass = std::getc(file);
    const int type = std::getc(file);
    std::uint32_t extension = 0, length = 0;
    if (recordClass == EOF || type == EOF || !ReadVarLength(file, extension) || !ReadVarLength(file, length)) break;
    const long dataAt = std::ftell(file);
    if (dataAt < 0) break;
    next = static_cast<std::uint64_t>(dataAt) + length;
    if (type == 2 && sink.StopAtEndRecord) break;
    if (type == 1) {
      std::uint16_t units1 = 0, units2 = 0;
      ReadFields(file, "wwb", &units1, &units2, &precision);
    } else if (type == 12) {
      std::uint16_t start = 0, count = 0;
      if (ReadFields(file, "ww", &start, &count) == 4) ReadColourMap(file, start, count, 4, sink);
    } else if (type == 27) {
      if (!SkipTransformation(file, precision)) continue;
      if (precision == 0) {
        std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        std::uint16_t xRes = 0, yRes = 0;
        if (ReadFields(file, "wwwwww", &x1, &y1, &x2, &y2, &xRes, &yRes) != 12) continue;
        pending = {x1 / 47.0, y1 / 47.0, (x2 - x1) / 47.0, (y2 - y1) / 47.0, 0};
      } else if (precision == 1) {
        std::uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, xRes = 0, yRes = 0;
        if (ReadFields(file, "dddddd", &x1, &y1, &x2, &y2, &xRes, &yRes) != 24) continue;
        constexpr double d = 3080145.0;  // 47 x 65535
        pending = {x1 / d, y1 / d, static_cast<std::uint32_t>(x2 - x1) / d, static_cast<std::uint32_t>(y2 - y1) / d, 0};
      }
    } else if (type == 14) {
      std::uint16_t width = 0, height = 0;
      std::uint8_t code = 0, compression = 0;
      if (ReadFields(file, "wwbb", &width, &height, &code, &compression) != 6) continue;
      const int depth = DepthOfCode(code);
      if (depth == 0 || compression > 1) continue;
      Bitmap bitmap;
      bitmap.Level = 2;
      bitmap.Width = width, bitmap.Height = height, bitmap.Depth = depth;
      bitmap.Place = pending;
      // Raw rows that the file cannot hold would end the load anyway: say so
      // before anything is allocated for them.
      if (compression == 0 && RowBytes(depth, width) * height > BytesLeft(file)) {
        sink.EndBitmap(bitmap, kRawRowsShort);
        continue;
      }
      BitmapRows* rows = sink.BeginBitmap(bitmap);
      if (rows == nullptr) continue;
      const int status = ReadBitmapRows(file, *rows, 2, compression == 1, sink);
      pending = Placement{};
      if (transform.Element(0, 0) < 0) {
        rows->Mirror();
        Matrix mirror(3, 3);
        mirror.SetIdentity();
        mirror.Element(0, 0) = -1;
        transform *= mirror;
      }
      if (transform.Element(1, 1) < 0) {
        rows->Flip();
        Matrix flip(3, 3);
        flip.SetIdentity();
        flip.Element(1, 1) = -1;
        transform *= flip;
      }
      sink.EndBitmap(bitmap, status);
    }
  }
}

void WalkRecords(std::FILE* file, const Header& header, BitmapSink& sink) {
  if (header.Major == 1) WalkLevel1(file, header, sink);
  if (header.Major == 2) WalkLevel2(file, header, sink);
}

// ---- the library's reader -----------------------------------------------------

class RasterRows final : public BitmapRows {
 public:
  explicit RasterRows(Raster2DAbstract* raster)
      : BitmapRows(raster->GetSize2D(), ::RowBytes(raster->GetPlanes(), raster->GetSize1D())), raster_(raster) {}
  std::uint8_t* Row(std::uint32_t y) override { return raster_->GetRowData(y); }
  void Mirror() override { MirrorRaster2D(raster_); }
  void Flip() override { FlipRaster2D(raster_); }

 private:
  Raster2DAbstract* raster_;
};

class ImageSink final : public BitmapSink {
 public:
  explicit ImageSink(Image& image) : image_(image) {}
  ~ImageSink() override {
    delete raster_;
    ReleaseHolder(palette_);
  }

  void Say(const char* text) override { std::fputs(text, stderr); }

  void ColourMap(std::uint32_t start, std::uint32_t count, const std::uint8_t* rgb) override {
    ReleaseHolder(palette_);
    APalette* palette = BuildPalette(start + count, 8);
    if (palette == nullptr) return;
    for (std::uint32_t i = 0; i < 3 * count; ++i) palette->SetSample(3 * start + i, rgb[i]);
    palette_ = AddHolder(palette);
  }

  BitmapRows* BeginBitmap(const Bitmap& b) override {
    if (!RasterBytesFit(b.Width, b.Height, b.Depth)) return nullptr;
    raster_ = CreateRaster2D(b.Width, b.Height, b.Depth);
    if (raster_ == nullptr) return nullptr;
    rows_.emplace(raster_);
    return &*rows_;
  }

  void EndBitmap(const Bitmap& b, int status) override {
    Raster2DAbstract* raster = raster_;
    raster_ = nullptr;
    rows_.reset();
    if (status == kRawRowsShort) {
      delete raster;
      stopped_ = true;
      return;
    }
    if (status != kDecoded) {
      if (b.Level == 1 && b.Placed) {
        delete raster;
        return;
      }
      raster->Erase();
    }
    Image* page = NextPage();
    page->PlaceX = static_cast<float>(b.Place.X);
    page->PlaceY = static_cast<float>(b.Place.Y);
    page->PlaceWidth = static_cast<float>(b.Place.Width);
    page->PlaceHeight = static_cast<float>(b.Place.Height);
    page->RotAngle = static_cast<float>(b.Place.Angle);
    page->SetRaster(raster);
    // A 1-bit page takes the colour map too (it is how our writer keeps a
    // 1-bit palette, and how other readers show such files); the palette
    // rule still drops a black pair and the gray ramp.
    OfferPalette(*page);
  }

  bool Stopped() const override { return stopped_; }

 private:
  Image* NextPage() {
    if (last_ == nullptr) return last_ = &image_;
    last_->Next = new Image;
    return last_ = last_->Next;
  }

  // The page takes the current palette unless it is the gray ramp of the
  // raster or, for one bit, both its entries are black.
  void OfferPalette(Image& page) {
    page.SetPalette(nullptr);
    const int planes = page.Raster->GetPlanes();
    if (palette_ == nullptr || IsGrayRamp(palette_, planes)) return;
    if (planes == 1 && palette_->GetValue1D(0) == 0 && palette_->GetValue1D(1) == 0) return;
    page.SetPalette(palette_);
  }

  Image& image_;
  Image* last_ = nullptr;
  APalette* palette_ = nullptr;  // the current colour map, held by the reader too
  Raster2DAbstract* raster_ = nullptr;
  std::optional<RasterRows> rows_;
  bool stopped_ = false;
};

}  // namespace

Image LoadWPG(const char* name) {
  Image image;
  std::FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  Header header;
  if (ReadHeader(file, header) == HeaderStatus::kOk) {
    ImageSink sink(image);
    WalkRecords(file, header, sink);
  }
  std::fclose(file);
  return image;
}

// ---- the reader inside a program's frame ----------------------------------------

namespace {

bool IsPictureDepth(int depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

class FrameRows final : public BitmapRows {
 public:
  explicit FrameRows(PictureFrame& frame)
      : BitmapRows(frame.Height(), ::RowBytes(frame.Depth(), frame.Width())), frame_(frame) {}
  std::uint8_t* Row(std::uint32_t y) override { return frame_.Row(y); }
  void RowDone() override { frame_.StepProgress(); }
  void Mirror() override {
    for (std::uint32_t y = 0; y < Rows; ++y) MirrorRowOfDepth(frame_.Row(y), frame_.Width(), frame_.Depth());
  }
  void Flip() override { frame_.FlipRows(); }

 private:
  PictureFrame& frame_;
};

class FrameSink final : public BitmapSink {
 public:
  explicit FrameSink(PictureFrame& frame) : frame_(frame) {
    ClampSampleSize = true;
    StopAtEndRecord = true;
  }

  void Say(const char* text) override {
    // The console takes lines: the leading and trailing line breaks of the
    // decoder's messages are the line itself.
    std::string line(text);
    while (!line.empty() && line.front() == '\n') line.erase(0, 1);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    frame_.Say(line.c_str());
  }

  // Laid over a gray ramp of 2^k entries, k the base-2 logarithm of the
  // count rounded (at most 8: a picture with a palette has at most 8 bits).
  void ColourMap(std::uint32_t start, std::uint32_t count, const std::uint8_t* rgb) override {
    if (count == 0) return;
    const int k = std::min(8, static_cast<int>(std::lround(std::log2(static_cast<double>(count)))));
    const std::uint32_t entries = std::uint32_t{1} << k;
    palette_.assign(3 * std::size_t{entries}, 0);
    for (std::uint32_t i = 0; i < entries; ++i)
      std::memset(&palette_[3 * std::size_t{i}], entries > 1 ? static_cast<int>(i * 255 / (entries - 1)) : 0, 3);
    for (std::uint32_t i = 0; i < count && start + i < entries; ++i)
      std::memcpy(&palette_[3 * std::size_t{start + i}], rgb + 3 * std::size_t{i}, 3);
  }

  BitmapRows* BeginBitmap(const Bitmap& b) override {
    if (!IsPictureDepth(b.Depth)) return nullptr;
    if (!frame_.Allocate(b.Width, b.Height, b.Depth, b.Depth == 24 ? FrameKind::Colour : FrameKind::Gray)) {
      stopped_ = true;
      return nullptr;
    }
    if (!palette_.empty() && b.Depth <= 8 &&
        !frame_.SetPalette(palette_.data(), static_cast<unsigned>(palette_.size() / 3))) {
      result_ = fr::OutOfMemory;
      stopped_ = true;
      return nullptr;
    }
    frame_.StartProgress(frame_.Height(), b.Level == 1 ? "Loading WPG" : "Loading WPG l.2");
    rows_.emplace(frame_);
    return &*rows_;
  }

  void EndBitmap(const Bitmap&, int status) override {
    rows_.reset();
    if (status == kDecoded) return;
    result_ = status == kRawRowsShort ? fr::IoError : fr::BadData;
    stopped_ = true;
  }

  bool Stopped() const override { return stopped_; }
  FrameResult Result() const { return result_; }

 private:
  PictureFrame& frame_;
  std::vector<std::uint8_t> palette_;
  std::optional<FrameRows> rows_;
  FrameResult result_ = fr::Done;
  bool stopped_ = false;
};

FrameResult ReadFrameWpg(PictureFrame& frame, std::FILE* file) {
  Header header;
  switch (ReadHeader(file, header)) {
    case HeaderStatus::kNotWpg: return fr::NotThisFormat;
    case HeaderStatus::kEncrypted: return fr::Encrypted;
    case HeaderStatus::kOk: break;
  }
  if (header.Major != 1 && header.Major != 2) return fr::BadData;
  FrameSink sink(frame);
  WalkRecords(file, header, sink);
  return sink.Result();
}

}  // namespace

FrameResult ReadWpgInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = ReadFrameWpg(frame, file);
  return CloseFrameInput(file, result);
}

// ---- the writer ----------------------------------------------------------------

namespace {

// Writes the pending bytes of a row: a run of three or more equal bytes as a
// run after the literal bytes before it, anything else as literal groups,
// so that no packet crosses the row's end.
void FlushRow(RunPacker& packer, std::FILE* out) {
  if (packer.Run >= 2) {
    packer.FlushLiterals(out, static_cast<std::uint8_t>(packer.Count - packer.Run - 1));
    std::fputc(0x80 | (packer.Run + 1), out);
    std::fputc(packer.Buffer[packer.Count - 1], out);
    packer.Count = 0;
    packer.Run = 0;
  }
  while (packer.Count > 0) packer.FlushLiterals(out, packer.Count);
  packer.Run = 0;
}

bool WriteLength(std::FILE* out, std::uint32_t length) {
  if (length <= 0xFE) return std::fputc(static_cast<int>(length), out) != EOF;
  return std::fputc(0xFF, out) != EOF && WriteLE16(static_cast<std::uint16_t>(length), out) == 2;
}

bool WriteColourMap(std::FILE* out, const APalette* pagePalette, int depth) {
  const std::uint32_t entries = std::uint32_t{1} << depth;
  APalette* made = nullptr;
  const APalette* palette = pagePalette;
  if (palette == nullptr) {
    made = BuildPalette(entries, 8);
    if (made == nullptr) return false;
    FillGrayRamp(made, 8);
    palette = made;
  }
  const int shift = std::max(0, palette->GetPlanes() / 3 - 8);
  bool ok = std::fputc(0x0E, out) != EOF && WriteLength(out, 3 * entries + 4) &&
            WriteFields(out, "ww", 0, entries) == 4;
  for (std::uint32_t i = 0; ok && i < 3 * entries; ++i)
    ok = std::fputc(static_cast<int>((palette->GetSample(i) >> shift) & 0xFF), out) != EOF;
  delete made;
  return ok;
}

// `indices`: the rows hold palette indices, which a wider row takes
// unscaled; gray rows are scaled to the written depth.
bool WriteBitmap(std::FILE* out, Raster2DAbstract& raster, int depth, bool indices) {
  const std::uint32_t width = raster.GetSize1D();
  const std::uint32_t height = raster.GetSize2D();
  if (std::fputc(0x0B, out) == EOF || std::fputc(0xFF, out) == EOF) return false;
  const long lengthAt = std::ftell(out);
  if (lengthAt < 0 || WriteFields(out, "wwwwwww", 0x8000, 0, width, height, depth, 75, 75) != 14) return false;

  Raster1DAbstract* converted = nullptr;
  if (raster.GetPlanes() != depth) {
    if (depth == 4)
      converted = indices ? new Raster1DIndex4 : new Raster1DInt4;
    else
      converted = new Raster1DInt8;
    converted->Allocate1D(width);
    if (converted->Data1D == nullptr) {
      delete converted;
      return false;
    }
  }
  const auto rowBytes = static_cast<std::uint16_t>(RowBytes(depth, width));
  RunPacker packer;
  bool ok = true;
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    Raster1DAbstract* row = raster.GetRowRaster(y);
    if (row == nullptr || row->Data1D == nullptr) {
      ok = false;
      break;
    }
    const std::uint8_t* bytes = row->Data1D;
    if (converted != nullptr) {
      // Colour rows are written as their gray levels, not as one channel.
      RowToGray(*row, *converted);
      bytes = converted->Data1D;
    }
    packer.PutBytes(bytes, rowBytes, out);
    FlushRow(packer, out);
    ok = !std::ferror(out);
  }
  delete converted;
  if (!ok) return false;

  const long end = std::ftell(out);
  if (end < 0) return false;
  const auto length = static_cast<std::uint32_t>(end - lengthAt - 4);
  return std::fseek(out, lengthAt, SEEK_SET) == 0 &&
         WriteFields(out, "ww", (length >> 16) | 0x8000, length & 0xFFFF) == 4 &&
         std::fseek(out, end, SEEK_SET) == 0;
}

}  // namespace

int SaveWPG(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  const std::uint32_t width = raster->GetSize1D();
  const std::uint32_t height = raster->GetSize2D();
  // The header and the bitmap record hold the sides as 16-bit words.
  if (width > 0xFFFF || height > 0xFFFF) return -1;
  const int planes = raster->GetPlanes();
  const int depth = planes == 1 ? 1 : (planes == 2 || planes == 4) ? 4 : 8;
  std::FILE* out = name != nullptr ? std::fopen(name, "wb") : nullptr;
  if (out == nullptr) return -1;
  bool ok = WriteFields(out, "ddbbbbww", kMagic, 16, 1, kFileType, 1, 0, 0, 0) == kHeaderBytes &&
            WriteFields(out, "bbbbww", 0x0F, 6, 1, 0, width, height) == 8;
  // 1-bit pictures get their map too: without one, readers paint them in
  // the format's default colours.
  if (ok) ok = WriteColourMap(out, image.Palette, depth);
  if (ok) ok = WriteBitmap(out, *raster, depth, image.Palette != nullptr);
  if (ok) ok = WriteFields(out, "bb", 0x10, 0) == 2;
  if (std::fclose(out) != 0) ok = false;
  return ok ? 0 : -1;
}
