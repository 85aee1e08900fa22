// QKG files for both programs: the picture library's LoadPictureQKG and
// SavePictureQKG, and the reader and writer that run inside another
// program's picture frame (formats/picture_frame.h). Both readers walk the
// chunks with QkgChunkCursor and read a raster chunk with ReadRasterData;
// both writers write it with WriteRasterChunk. Where they differ (version
// test, kind byte, gap code, padding, raw limit, palette header) it is a
// field of the rules passed in.
#include "formats/qkg.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/memory.h"
#include "base/record_io.h"
#include "formats/format_helpers.h"
#include "formats/qkg_bits.h"
#include "formats/qkg_packed_rows.h"
#include "formats/qkg_plane_codec.h"
#include "formats/qkg_raster_planes.h"
#include "formats/qkg_transforms.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

constexpr char kMagic[4] = {'Q', '&', 'K', 'g'};
constexpr std::uint16_t kVersion = 2;
constexpr std::uint16_t kFirstRejectedVersion = 512;
constexpr std::uint64_t kFirstChunk = 6;
constexpr std::uint8_t kRasterChunk = 4;
constexpr std::uint8_t kPaletteChunk = 20;
constexpr std::uint32_t kChunkHeaderBytes = 5;
constexpr std::uint32_t kRasterHeaderBytes = 7;
constexpr std::uint32_t kStreamBuffer = 2048;
constexpr std::uint32_t kFrameStreamBuffer = 4096;  // vector's writer
constexpr std::uint8_t kKindPalette = 20;
constexpr std::uint8_t kKindColour = 10;
constexpr std::uint8_t kGrayCodedRows = 0x40;
constexpr std::uint8_t kRenumberPalette = 0x20;
constexpr std::uint8_t kColourContexts = 0x20;  // the same bit on a 24-bit picture

struct QkgRasterHeader {
  std::uint16_t Width = 0;
  std::uint16_t Height = 0;
  std::uint8_t Planes = 0;
  std::uint8_t Kind = 0;
  std::uint8_t Method = 0;
};

std::uint64_t RowBytes(std::uint32_t width, int planes) {
  return (std::uint64_t{width} * static_cast<unsigned>(planes) + 7) / 8;
}

// The depths the library's rasters hold.
bool LibraryDepth(int planes) {
  switch (planes) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64:
      return true;
    default:
      return false;
  }
}

// A raw row of one byte costs a heap block of 32 bytes and a row pointer.
constexpr std::uint64_t kRasterCostPerRawByte = 64;

// The raster a chunk's header claims, refused before anything is allocated
// when it lies beyond the shared bound (a header of a few bytes must not
// make a reader take gigabytes), and for raw rows when it is out of
// proportion to what the file still holds, so that a header claiming rows
// no data can fill costs no raster of that size. Coded planes have no such
// ratio: a plane of zeros takes a few bytes at any size, and their reading
// stops where the data ends.
bool ClaimedRasterFits(const QkgRasterHeader& header, std::FILE* file) {
  if (!RasterBytesFit(header.Width, header.Height, header.Planes)) return false;
  return header.Method != 0 ||
         RasterFitsFileData(header.Width, header.Height, header.Planes, file, kRasterCostPerRawByte);
}

// A C stream as the bit reader's source that remembers a read cut short.
class ChunkSource final : public QkgByteSource {
 public:
  explicit ChunkSource(std::FILE* file) : file_(file) {}
  std::size_t ReadBytes(std::uint8_t* dst, std::size_t n) override {
    const std::size_t got = std::fread(dst, 1, n, file_);
    if (got < n) cutShort_ = true;
    return got;
  }
  bool CutShort() const { return cutShort_; }

 private:
  std::FILE* file_;
  bool cutShort_ = false;
};

// A zeroed 1-bit plane of width x height from the allocation hook.
class WorkPlane {
 public:
  WorkPlane(std::uint32_t width, std::uint32_t height) : stride_((std::size_t{width} + 7) / 8) {
    bytes_ = static_cast<std::uint8_t*>(MemAllocZeroed(stride_ * height, 1));
    rows_ = static_cast<std::uint8_t**>(MemAllocZeroed(height, sizeof(std::uint8_t*)));
    if (bytes_ == nullptr || rows_ == nullptr) return;
    for (std::uint32_t y = 0; y < height; ++y) rows_[y] = bytes_ + y * stride_;
    plane_.Rows = rows_;
    plane_.Width = width;
    plane_.Height = height;
  }
  ~WorkPlane() {
    MemFree(bytes_);
    MemFree(rows_);
  }
  WorkPlane(const WorkPlane&) = delete;
  WorkPlane& operator=(const WorkPlane&) = delete;

  bool Allocated() const { return plane_.Rows != nullptr; }
  void Clear() { std::memset(bytes_, 0, stride_ * plane_.Height); }
  QkgPlane& Plane() { return plane_; }

 private:
  std::size_t stride_;
  std::uint8_t* bytes_ = nullptr;
  std::uint8_t** rows_ = nullptr;
  QkgPlane plane_;
};

// ---- the raster chunk, read -----------------------------------------------

// Where the pixels of a raster chunk go.
class QkgRasterTarget {
 public:
  virtual ~QkgRasterTarget() = default;
  // Makes the pixels' storage; false when it cannot be had. Called before
  // the first raw row, or once the first coded plane has been decoded, so
  // that a chunk whose data cannot fill one plane costs no raster of the
  // size it claims.
  virtual bool Begin() { return true; }
  // The planes already decoded, as context of the next one.
  virtual const QkgPlaneSource& Context() = 0;
  // Row y's storage of (width * planes + 7) / 8 bytes.
  virtual std::uint8_t* RawRow(std::uint32_t y) = 0;
  // Bit n - 1 of every pixel := the plane.
  virtual void JoinPlane(const QkgPlane& plane, int n) = 0;
  // After a raw row or after a plane (of `rows` rows).
  virtual void RowsDone(std::uint32_t rows) { (void)rows; }
};

enum class RasterRead {
  kDone,
  kRowsCutShort,      // a raw row did not come whole
  kNoRaster,          // the target's storage cannot be had
  kNoMemory,          // the work areas cannot be had
  kTableRefused,      // vector: the reading ends, result Done
  kCodeSpaceNotFull,  // library: empty Image; vector: BadData
  kUnknownMode,       // vector: BadData
  kWrongEnd,          // the residual ended at a wrong place
};

struct RasterReadRules {
  QkgVariant Variant = QkgVariant::kLibrary;
  // The plane whose residual ended at a wrong place is joined as far as it
  // was decoded, and a raster whose planes cannot be read keeps what came
  // (vector); or the plane is dropped (library).
  bool JoinDamagedPlane = false;
};

RasterRead ReadRawRows(std::FILE* file, std::uint32_t dataBytes, const QkgRasterHeader& header, int planes,
                       QkgRasterTarget& target) {
  const std::uint64_t rowBytes = RowBytes(header.Width, planes);
  std::uint64_t left = dataBytes;
  if (!target.Begin()) return RasterRead::kNoRaster;
  for (std::uint32_t y = 0; y < header.Height; ++y) {
    if (rowBytes > left) return RasterRead::kRowsCutShort;
    if (std::fread(target.RawRow(y), 1, rowBytes, file) != rowBytes) return RasterRead::kRowsCutShort;
    left -= rowBytes;
    target.RowsDone(1);
  }
  return RasterRead::kDone;
}

// How the reading of a raster chunk's data ended, beside its result.
struct RasterReadEnd {
  std::int64_t EndX = 0;   // the x of a wrong end
  bool CutShort = false;   // the file ended before the chunk did
  // The coded data ended before the first plane was whole, or the walk of
  // a first plane claiming a large raster ended at a wrong place: nothing
  // of the raster came from the file.
  bool NothingRead = false;
};

// The data of a raster chunk after its header (dataBytes of them), planes
// from the depth down to 1.
RasterRead ReadRasterData(std::FILE* file, std::uint32_t dataBytes, const QkgRasterHeader& header, int planes,
                          QkgRasterTarget& target, const RasterReadRules& rules, RasterReadEnd& end) {
  if (header.Method == 0) return ReadRawRows(file, dataBytes, header, planes, target);
  std::uint8_t* buffer = static_cast<std::uint8_t*>(MemAlloc(kStreamBuffer));
  WorkPlane work(header.Width, header.Height);
  if (buffer == nullptr || !work.Allocated()) {
    MemFree(buffer);
    return RasterRead::kNoMemory;
  }
  ChunkSource source(file);
  QkgBitReader reader;
  OpenBitReader(reader, buffer, kStreamBuffer, dataBytes, &source);
  const QkgPlaneCoding coding{QkgOptions, header.Method, rules.Variant};
  RasterRead result = RasterRead::kDone;
  for (int n = planes; n >= 1 && result == RasterRead::kDone; --n) {
    if (n < planes) work.Clear();  // the first plane is zero from its allocation
    std::uint32_t rowsFilled = header.Height;
    const QkgPlaneResult plane =
        ReadCodedPlane(reader, target.Context(), work.Plane(), n, coding, &end.EndX, &rowsFilled);
    const bool dataEnded = reader.Exhausted();
    if (n == planes) {
      // A first plane whose walk ends at a wrong place is damaged: the
      // library drops it and vector keeps only its rows above the damage,
      // so the raster would hold next to nothing from the file. One larger
      // than any file gets without data is not made for it.
      const bool damaged = plane == QkgPlaneResult::kWrongEnd &&
                           RasterCost(header.Width, header.Height, planes) > kRasterWithoutData;
      end.NothingRead = damaged || (dataEnded && (rowsFilled < header.Height || plane != QkgPlaneResult::kDone));
      if (end.NothingRead) {
        if (damaged && !dataEnded) result = RasterRead::kWrongEnd;
        break;
      }
      const bool stores =
          plane == QkgPlaneResult::kDone || plane == QkgPlaneResult::kWrongEnd || rules.JoinDamagedPlane;
      if (stores && !target.Begin()) {
        result = RasterRead::kNoRaster;
        break;
      }
    }
    QkgPlane filled = work.Plane();
    filled.Height = rowsFilled;
    switch (plane) {
      case QkgPlaneResult::kDone:
        target.JoinPlane(filled, n);
        target.RowsDone(header.Height);
        break;
      case QkgPlaneResult::kTableRefused:
        result = RasterRead::kTableRefused;
        break;
      case QkgPlaneResult::kCodeSpaceNotFull:
        result = RasterRead::kCodeSpaceNotFull;
        break;
      case QkgPlaneResult::kUnknownMode:
        result = RasterRead::kUnknownMode;
        break;
      case QkgPlaneResult::kWrongEnd:
        if (rules.JoinDamagedPlane) target.JoinPlane(filled, n);
        result = RasterRead::kWrongEnd;
        break;
    }
    // Past the coded data every further plane reads as a plain plane of
    // zeros, which the raster already holds: a header that claims a huge
    // raster over a few bytes costs no work on the rows they never fill.
    if (dataEnded) break;
  }
  end.CutShort = source.CutShort();
  MemFree(buffer);
  return result;
}

// Reads the raster header at the chunk's data; false when fewer than 7
// bytes come.
bool ReadRasterHeader(std::FILE* file, QkgRasterHeader& h) {
  return ReadFields(file, "wwbbb", &h.Width, &h.Height, &h.Planes, &h.Kind, &h.Method) == kRasterHeaderBytes;
}

std::uint32_t DataAfterHeader(std::uint32_t chunkLength) {
  return chunkLength > kRasterHeaderBytes ? chunkLength - kRasterHeaderBytes : 0;
}

// ---- the raster chunk, written ------------------------------------------------

// Where the pixels of a written raster chunk come from.
class QkgRasterSource {
 public:
  virtual ~QkgRasterSource() = default;
  virtual std::uint32_t Width() const = 0;
  virtual std::uint32_t Height() const = 0;
  virtual int Planes() const = 0;
  virtual const QkgPlaneSource& Context() = 0;
  virtual const std::uint8_t* RawRow(std::uint32_t y) = 0;
  virtual void RowsDone(std::uint32_t rows) { (void)rows; }
};

struct RasterWriteRules {
  QkgVariant Variant = QkgVariant::kLibrary;
  std::uint8_t Options = QkgOptions;
  std::uint8_t Kind = 0;
  std::uint32_t LengthPlaceholder = 0xFFFFFFFE;
  // Raw rows when both sides are below 8 (library) or their sum is (vector).
  bool RawBySum = false;
  std::uint32_t StreamBuffer = kStreamBuffer;
};

enum class ChunkWrite { kDone, kHeaderFailed, kNoWorkPlane, kWriteFailed };

bool WriteChunkHeader(std::FILE* file, std::uint8_t type, std::uint32_t length) {
  return WriteFields(file, "bd", type, length) == kChunkHeaderBytes;
}

// The raster chunk at the file's position: header with a placeholder
// length, raster header, rows or planes, then the length patched and the
// file positioned after the chunk.
ChunkWrite WriteRasterChunk(std::FILE* file, QkgRasterSource& source, const RasterWriteRules& rules) {
  const long start = std::ftell(file);
  if (start < 0 || !WriteChunkHeader(file, kRasterChunk, rules.LengthPlaceholder)) return ChunkWrite::kHeaderFailed;
  const std::uint32_t width = source.Width();
  const std::uint32_t height = source.Height();
  const int planes = source.Planes();
  const bool raw = rules.RawBySum ? width + height < 8 : width < 8 && height < 8;
  const std::uint8_t method = raw ? 0 : rules.Options;
  if (WriteFields(file, "wwbbb", static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                  static_cast<std::uint8_t>(planes), rules.Kind, method) != kRasterHeaderBytes)
    return ChunkWrite::kWriteFailed;

  // The chunk's length field bounds everything after its header.
  const std::uint64_t budget = std::uint64_t{UINT32_MAX} - kRasterHeaderBytes;
  if (raw) {
    const std::uint64_t rowBytes = RowBytes(width, planes);
    for (std::uint32_t y = 0; y < height; ++y) {
      if (std::fwrite(source.RawRow(y), 1, rowBytes, file) != rowBytes) return ChunkWrite::kWriteFailed;
      source.RowsDone(1);
    }
  } else {
    WorkPlane work(width, height);
    std::uint8_t* buffer = static_cast<std::uint8_t*>(MemAlloc(rules.StreamBuffer));
    if (!work.Allocated() || buffer == nullptr) {
      MemFree(buffer);
      return ChunkWrite::kNoWorkPlane;
    }
    QkgFileSink sink(file);
    QkgBitWriter writer;
    OpenBitWriter(writer, buffer, rules.StreamBuffer, budget, &sink, rules.Variant == QkgVariant::kLibrary);
    const QkgPlaneCoding coding{rules.Options, method, rules.Variant};
    const QkgPlaneSource& context = source.Context();
    for (int n = planes; n >= 1; --n) {
      for (std::uint32_t y = 0; y < height; ++y) context.PeelRow(y, n, work.Plane().Rows[y]);
      WriteCodedPlane(writer, context, work.Plane(), n, coding);
      source.RowsDone(height);
    }
    const bool flushed = FlushBits(writer);
    MemFree(buffer);
    if (!flushed) return ChunkWrite::kWriteFailed;
  }

  const long end = std::ftell(file);
  if (end < 0) return ChunkWrite::kHeaderFailed;
  const auto length = static_cast<std::uint32_t>(end - start - kChunkHeaderBytes);
  if (std::fseek(file, start, SEEK_SET) != 0 || !WriteChunkHeader(file, kRasterChunk, length) ||
      std::fseek(file, start + kChunkHeaderBytes + length, SEEK_SET) != 0)
    return ChunkWrite::kHeaderFailed;
  return ChunkWrite::kDone;
}

bool WriteFileHeader(std::FILE* file) {
  return std::fwrite(kMagic, 1, 4, file) == 4 && WriteFields(file, "w", kVersion) == 2;
}

}  // namespace

// ---- the chunk cursor ------------------------------------------------------------

QkgChunkCursor::~QkgChunkCursor() { QkgClose(*this); }

bool QkgClose(QkgChunkCursor& cursor) {
  bool closed = true;
  if (cursor.File != nullptr) closed = std::fclose(cursor.File) == 0;
  cursor.File = nullptr;
  cursor.First = 0;
  return closed;
}

namespace {

// The header of the cursor's open file; 0, -2 (magic) or -3 (version, when
// checked). On success every position is 6.
int ReadFileHeader(QkgChunkCursor& cursor, bool checkVersion) {
  char magic[4] = {};
  std::uint16_t version = 0;
  if (ReadFields(cursor.File, "a4w", magic, &version) != 6 || std::memcmp(magic, kMagic, 4) != 0) return -2;
  if (checkVersion && version >= kFirstRejectedVersion) return -3;
  cursor.Version = version;
  cursor.First = cursor.Next = cursor.Current = kFirstChunk;
  return 0;
}

}  // namespace

int QkgOpen(QkgChunkCursor& cursor, const char* name) {
  QkgClose(cursor);
  cursor.File = name != nullptr ? std::fopen(name, "rb") : nullptr;
  if (cursor.File == nullptr) return -1;
  const int header = ReadFileHeader(cursor, true);
  if (header != 0) QkgClose(cursor);
  return header;
}

int QkgNextChunk(QkgChunkCursor& cursor) {
  if (cursor.File == nullptr) return -11;
  if (cursor.Current != cursor.Next) {
    if (cursor.Next > static_cast<std::uint64_t>(INT64_MAX) ||
        std::fseek(cursor.File, static_cast<long>(cursor.Next), SEEK_SET) != 0)
      return -12;
  }
  std::uint8_t type = 0;
  std::uint32_t length = 0;
  const long got = ReadFields(cursor.File, "bd", &type, &length);
  if (got <= 0 && std::feof(cursor.File)) return -13;
  if (got != kChunkHeaderBytes) return -12;
  const std::uint64_t start = cursor.Next;
  cursor.Type = type;
  cursor.Length = length;
  cursor.Current = start + kChunkHeaderBytes;
  cursor.Next = start + kChunkHeaderBytes + length;
  return type;
}

void QkgStartAt(QkgChunkCursor& cursor, std::uint64_t position) {
  if (cursor.File == nullptr) return;
  if (position == 0 && std::fseek(cursor.File, 0, SEEK_END) == 0) {
    const long size = std::ftell(cursor.File);
    if (size >= 0) position = static_cast<std::uint64_t>(size);
  }
  // The current position is where the file stands.
  if (position <= static_cast<std::uint64_t>(INT64_MAX)) std::fseek(cursor.File, static_cast<long>(position), SEEK_SET);
  cursor.First = cursor.Next = cursor.Current = position;
}

void QkgRewind(QkgChunkCursor& cursor) { cursor.Next = cursor.First; }

// ---- the library's reader ----------------------------------------------------------

namespace {

// A raster's rows as the packed bytes they are stored in.
QkgPixelRows StoredRows(Raster2DAbstract& raster, int depth) {
  QkgPixelRows rows;
  rows.Rows = raster.Data2D;
  rows.Width = raster.GetSize1D();
  rows.Height = raster.Size2D;
  rows.Bpp = depth;
  return rows;
}

// The planes of a library raster under the depth the file records (a 4-bit
// index raster as 4 bits). They come from the rows' Peel1Bit and Join1Bit,
// except where a row's 32-bit value interface does not show every bit it
// stores: a 64-bit row answers its high half, a 5-6-5 row its colour as
// 8-bit channels. Those planes are taken from the stored bytes, so that
// the file holds every bit and the reader's raster gets them back.
class ImagePlanes final : public QkgPlaneSource {
 public:
  ImagePlanes(Raster2DAbstract& raster, int depth)
      : byRows_(raster),
        byBytes_(StoredRows(raster, depth)),
        fromBytes_(depth == 64 || (depth == 16 && raster.Channels() > 1)),
        depth_(depth) {}
  int Depth() const override { return depth_; }
  void PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const override {
    if (fromBytes_) {
      byBytes_.PeelRow(y, plane, bits);
    } else {
      byRows_.PeelRow(y, plane, bits);
    }
  }
  // Bit n - 1 of every pixel := the plane.
  void Join(Raster2DAbstract& raster, const QkgPlane& plane, int n) const {
    if (fromBytes_) {
      JoinPackedPlane(StoredRows(raster, depth_), plane, n);
      return;
    }
    for (std::uint32_t y = 0; y < plane.Height; ++y) {
      Raster1DAbstract* row = raster.GetRowRaster(y);
      if (row != nullptr) row->Join1Bit(plane.Rows[y], static_cast<std::int8_t>(n - 1));
    }
  }

 private:
  QkgRasterPlanes byRows_;
  QkgPackedPlanes byBytes_;
  bool fromBytes_;
  int depth_;
};

// Context planes of a raster not made yet: the first plane read has none.
class NoPlanesYet final : public QkgPlaneSource {
 public:
  explicit NoPlanesYet(int depth) : depth_(depth) {}
  int Depth() const override { return depth_; }
  void PeelRow(std::uint32_t, int, std::uint8_t*) const override {}

 private:
  int depth_;
};

// The raster of a chunk, made by Begin.
class ImageRasterTarget final : public QkgRasterTarget {
 public:
  explicit ImageRasterTarget(const QkgRasterHeader& header) : header_(header), none_(header.Planes) {}
  ~ImageRasterTarget() override { delete raster_; }
  ImageRasterTarget(const ImageRasterTarget&) = delete;
  ImageRasterTarget& operator=(const ImageRasterTarget&) = delete;

  bool Begin() override {
    raster_ = CreateRaster2D(header_.Width, header_.Height, header_.Planes);
    if (raster_ != nullptr && (raster_->Size2D == 0 || raster_->Data2D == nullptr || raster_->GetSize1D() == 0)) {
      delete raster_;
      raster_ = nullptr;
    }
    if (raster_ != nullptr) planes_.emplace(*raster_, header_.Planes);
    return raster_ != nullptr;
  }
  const QkgPlaneSource& Context() override {
    if (planes_) return *planes_;
    return none_;
  }
  std::uint8_t* RawRow(std::uint32_t y) override { return raster_->Data2D[y]; }
  void JoinPlane(const QkgPlane& plane, int n) override { planes_->Join(*raster_, plane, n); }
  // The raster made, now the caller's; null when none was made.
  Raster2DAbstract* Release() {
    Raster2DAbstract* raster = raster_;
    raster_ = nullptr;
    planes_.reset();
    return raster;
  }

 private:
  QkgRasterHeader header_;
  NoPlanesYet none_;
  Raster2DAbstract* raster_ = nullptr;
  std::optional<ImagePlanes> planes_;
};

enum class LoadEnd { kGoOn, kStop, kFail };

// One raster chunk into `image`; a chunk whose raster cannot be made is
// skipped, and so is one whose coded data ends inside its first plane: it
// holds no pixel, and a raster of the size it claims would be all made up.
LoadEnd LoadRasterChunk(QkgChunkCursor& cursor, Image& image) {
  QkgRasterHeader header;
  if (!ReadRasterHeader(cursor.File, header)) return LoadEnd::kGoOn;
  if (!LibraryDepth(header.Planes) || !ClaimedRasterFits(header, cursor.File)) return LoadEnd::kGoOn;
  ImageRasterTarget target(header);
  RasterReadEnd end;
  const RasterRead read =
      ReadRasterData(cursor.File, DataAfterHeader(cursor.Length), header, header.Planes, target, {}, end);
  switch (read) {
    case RasterRead::kDone:
    case RasterRead::kRowsCutShort:
    case RasterRead::kNoRaster:
    case RasterRead::kWrongEnd:
      break;
    case RasterRead::kNoMemory:
    case RasterRead::kTableRefused:
    case RasterRead::kCodeSpaceNotFull:
    case RasterRead::kUnknownMode:
      return LoadEnd::kFail;
  }
  if (Raster2DAbstract* raster = target.Release(); raster != nullptr) image.SetRaster(raster);
  if (read != RasterRead::kWrongEnd) return LoadEnd::kGoOn;
  std::printf("error NewX:%d!=%d\n", static_cast<int>(end.EndX), static_cast<int>(header.Width) - 1);
  return LoadEnd::kStop;
}

// The library's 8-byte palette header and count entries of R, G, B.
void LoadPaletteChunk(QkgChunkCursor& cursor, Image& image) {
  std::uint16_t count = 0, reserved = 0;
  std::uint8_t components = 0, pad = 0, bits = 0, pad2 = 0;
  if (ReadFields(cursor.File, "wbbwbb", &count, &components, &pad, &reserved, &bits, &pad2) != 8 || count == 0)
    return;
  APalette* palette = BuildPalette(count, 8);
  if (palette == nullptr) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t rgb[3];
    const std::size_t got = std::fread(rgb, 1, 3, cursor.File);
    for (std::uint32_t c = 0; c < got; ++c) palette->SetSample(3 * i + c, rgb[c]);
    if (got < 3) break;
  }
  image.SetPalette(palette);
}

}  // namespace

Image LoadPictureQKG(const char* name) {
  Image image;
  QkgChunkCursor cursor;
  if (QkgOpen(cursor, name) != 0) return image;
  for (int type; (type = QkgNextChunk(cursor)) >= 0;) {
    if (type == kRasterChunk) {
      const LoadEnd end = LoadRasterChunk(cursor, image);
      if (end == LoadEnd::kFail) return Image();
      if (end == LoadEnd::kStop) break;
    } else if (type == kPaletteChunk) {
      LoadPaletteChunk(cursor, image);
    }
  }
  return image;
}

// ---- the library's writer ----------------------------------------------------------

namespace {

class ImageRasterSource final : public QkgRasterSource {
 public:
  ImageRasterSource(Raster2DAbstract& raster, int planes) : raster_(raster), planes_(raster, planes) {}
  std::uint32_t Width() const override { return raster_.GetSize1D(); }
  std::uint32_t Height() const override { return raster_.Size2D; }
  int Planes() const override { return planes_.Depth(); }
  const QkgPlaneSource& Context() override { return planes_; }
  const std::uint8_t* RawRow(std::uint32_t y) override { return raster_.Data2D[y]; }

 private:
  Raster2DAbstract& raster_;
  ImagePlanes planes_;
};

// The depth the file records: the raster's, the 4-bit index row taken as
// the 4-bit row it is stored as; 0 for what the format cannot hold.
int WrittenPlanes(const Raster2DAbstract& raster) {
  const int planes = raster.GetPlanes();
  if (planes == -4) return 4;
  return LibraryDepth(planes) ? planes : 0;
}

// A palette entry's channel as a byte: an 8-bit channel as it is, a wider
// one by its high byte. Entries are 8 bits a channel in the file, so the low
// byte of a 16-bit channel would be noise rather than its colour.
std::uint8_t PaletteByte(const APalette& palette, std::uint32_t sample, int shift) {
  return static_cast<std::uint8_t>(palette.GetSample(sample) >> shift);
}

// -12 when the chunk header cannot be written, -13 the palette header, -1
// an entry.
int WriteLibraryPalette(std::FILE* file, const APalette& palette, int planes) {
  const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(palette.GetSize1D(), UINT16_MAX));
  const int channelBits = palette.GetPlanes() / std::max(1, palette.Channels());
  const int shift = std::max(0, channelBits - 8);
  if (!WriteChunkHeader(file, kPaletteChunk, 8u + 3u * count)) return -12;
  if (WriteFields(file, "wbbwbb", count, std::uint8_t{3}, std::uint8_t{0}, std::uint16_t{0},
                  static_cast<std::uint8_t>(planes), std::uint8_t{0}) != 8)
    return -13;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t rgb[3] = {PaletteByte(palette, 3 * i, shift), PaletteByte(palette, 3 * i + 1, shift),
                                 PaletteByte(palette, 3 * i + 2, shift)};
    if (std::fwrite(rgb, 1, 3, file) != 3) return -1;
  }
  return 0;
}

}  // namespace

int SavePictureQKG(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  if (raster->Size2D == 0 || raster->Data2D == nullptr) return -11;
  const int planes = WrittenPlanes(*raster);
  if (planes == 0 || raster->GetSize1D() > UINT16_MAX || raster->Size2D > UINT16_MAX) return -14;
  std::FILE* file = name != nullptr ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;

  int result = WriteFileHeader(file) ? 0 : -1;
  if (result == 0) {
    ImageRasterSource source(*raster, planes);
    RasterWriteRules rules;
    rules.Kind = image.Palette != nullptr ? kKindPalette : image.GetKind() == ImageKindTrueColor ? kKindColour : 0;
    switch (WriteRasterChunk(file, source, rules)) {
      case ChunkWrite::kDone: break;
      case ChunkWrite::kHeaderFailed: result = -12; break;
      case ChunkWrite::kNoWorkPlane: result = -13; break;
      case ChunkWrite::kWriteFailed: result = -1; break;
    }
  }
  if (result == 0 && image.Palette != nullptr) result = WriteLibraryPalette(file, *image.Palette, planes);
  if (std::fclose(file) != 0 && result == 0) result = -1;
  return result;
}

// ---- the reader inside a program's frame ---------------------------------------------

namespace {

namespace fr = frame_result;

QkgPixelRows FrameRows(PictureFrame& frame, std::vector<std::uint8_t*>& rows) {
  rows.resize(frame.Height());
  for (std::uint32_t y = 0; y < frame.Height(); ++y) rows[y] = frame.Row(y);
  QkgPixelRows packed;
  packed.Rows = rows.data();
  packed.Width = frame.Width();
  packed.Height = frame.Height();
  packed.Bpp = frame.Depth();
  return packed;
}

// The frame's picture, allocated by Begin.
class FrameRasterTarget final : public QkgRasterTarget {
 public:
  FrameRasterTarget(PictureFrame& frame, const QkgRasterHeader& header)
      : frame_(frame), header_(header), none_(header.Planes) {}
  bool Begin() override {
    const FrameKind kind = header_.Kind == kKindColour ? FrameKind::Colour : FrameKind::Gray;
    if (!frame_.Allocate(header_.Width, header_.Height, header_.Planes, kind)) return false;
    const std::uint32_t planes = header_.Method == 0 ? 1 : header_.Planes;
    frame_.StartProgress(
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{frame_.Height()} * planes, UINT16_MAX)),
        "Loading QKG");
    packed_ = FrameRows(frame_, rows_);
    planes_.emplace(packed_);
    return true;
  }
  const QkgPlaneSource& Context() override {
    if (planes_) return *planes_;
    return none_;
  }
  std::uint8_t* RawRow(std::uint32_t y) override { return frame_.Row(y); }
  void JoinPlane(const QkgPlane& plane, int n) override { JoinPackedPlane(packed_, plane, n); }
  void RowsDone(std::uint32_t rows) override {
    for (std::uint32_t i = 0; i < rows; ++i) frame_.StepProgress();
  }
  const QkgPixelRows& Packed() const { return packed_; }

 private:
  PictureFrame& frame_;
  QkgRasterHeader header_;
  NoPlanesYet none_;
  std::vector<std::uint8_t*> rows_;
  QkgPixelRows packed_;
  std::optional<QkgPackedPlanes> planes_;
};

bool FrameDepth(int planes) {
  return planes == 1 || planes == 2 || planes == 4 || planes == 8 || planes == 16 || planes == 24 || planes == 32;
}

// What the chunk walk of the frame's reader carries from chunk to chunk.
struct FrameLoad {
  FrameResult Result = fr::Done;
  bool Stop = false;
  bool HavePalette = false;
  std::vector<std::uint8_t> PaletteRgb;
};

void ReadFrameRaster(PictureFrame& frame, QkgChunkCursor& cursor, FrameLoad& load) {
  QkgRasterHeader header;
  if (!ReadRasterHeader(cursor.File, header)) {
    load.Result = fr::IoError;
    load.Stop = true;
    return;
  }
  if (!FrameDepth(header.Planes) || !ClaimedRasterFits(header, cursor.File)) {
    load.Result = fr::BadData;
    load.Stop = true;
    return;
  }
  FrameRasterTarget target(frame, header);
  RasterReadRules rules;
  rules.Variant = QkgVariant::kVector;
  rules.JoinDamagedPlane = true;
  RasterReadEnd end;
  const RasterRead read =
      ReadRasterData(cursor.File, DataAfterHeader(cursor.Length), header, header.Planes, target, rules, end);
  // Coded data that ends inside the first plane fills no row: the picture
  // stays empty rather than taking the size the header claims.
  if (end.NothingRead) {
    load.Result = end.CutShort && read != RasterRead::kWrongEnd ? fr::IoError : fr::BadData;
    load.Stop = true;
    return;
  }
  switch (read) {
    case RasterRead::kDone:
      if ((header.Method & kGrayCodedRows) != 0 && (header.Kind == 0 || header.Kind == kKindColour))
        UngrayCodePackedRows(target.Packed());
      if (end.CutShort) load.Result = fr::IoError;
      return;
    case RasterRead::kRowsCutShort:
      load.Result = fr::IoError;
      break;
    case RasterRead::kNoRaster:  // the frame has recorded why
      break;
    case RasterRead::kNoMemory:
      load.Result = fr::OutOfMemory;
      break;
    case RasterRead::kTableRefused:
      break;
    case RasterRead::kWrongEnd:
    case RasterRead::kCodeSpaceNotFull:
    case RasterRead::kUnknownMode:
      load.Result = fr::BadData;
      break;
  }
  load.Stop = true;
}

// vector's 6-byte palette header; 2^bits entries, a gray ramp with the
// file's entries over it. Only the first palette chunk counts.
void ReadFramePalette(QkgChunkCursor& cursor, FrameLoad& load) {
  if (load.HavePalette) return;
  std::uint16_t count = 0, reserved = 0;
  std::uint8_t components = 0, bits = 0;
  if (ReadFields(cursor.File, "wbwb", &count, &components, &reserved, &bits) != 6) {
    load.Result = fr::IoError;
    load.Stop = true;
    return;
  }
  if (bits == 0 || bits > 8) return;
  const unsigned entries = 1u << bits;
  load.PaletteRgb.assign(3 * std::size_t{entries}, 0);
  for (unsigned i = 0; i < entries; ++i)
    std::memset(&load.PaletteRgb[3 * i], static_cast<int>(i * 255 / (entries - 1)), 3);
  const unsigned read = std::min<unsigned>(count, entries);
  if (std::fread(load.PaletteRgb.data(), 3, read, cursor.File) != read) load.Result = fr::IoError;
  load.HavePalette = true;
}

}  // namespace

FrameResult ReadQkgInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  QkgChunkCursor cursor;
  cursor.File = file;
  FrameLoad load;
  if (ReadFileHeader(cursor, false) != 0) {
    return QkgClose(cursor) ? fr::Done : fr::IoError;
  }
  for (int type; !load.Stop && (type = QkgNextChunk(cursor)) != -13;) {
    if (type < 0) {
      load.Result = fr::IoError;
      break;
    }
    if (type == kRasterChunk) {
      ReadFrameRaster(frame, cursor, load);
    } else if (type == kPaletteChunk) {
      ReadFramePalette(cursor, load);
    }
  }
  unsigned count = 0;
  if (load.HavePalette && frame.Palette(count) == nullptr &&
      !frame.SetPalette(load.PaletteRgb.data(), static_cast<unsigned>(load.PaletteRgb.size() / 3)) &&
      load.Result == fr::Done)
    load.Result = fr::OutOfMemory;
  if (!QkgClose(cursor) && load.Result == fr::Done) load.Result = fr::IoError;
  return load.Result;
}

// ---- the writer inside a program's frame ---------------------------------------------

namespace {

class FrameRasterSource final : public QkgRasterSource {
 public:
  explicit FrameRasterSource(PictureFrame& frame) : frame_(frame), packed_(FrameRows(frame, rows_)), planes_(packed_) {}
  std::uint32_t Width() const override { return frame_.Width(); }
  std::uint32_t Height() const override { return frame_.Height(); }
  int Planes() const override { return frame_.Depth(); }
  const QkgPlaneSource& Context() override { return planes_; }
  const std::uint8_t* RawRow(std::uint32_t y) override { return frame_.Row(y); }
  void RowsDone(std::uint32_t rows) override {
    for (std::uint32_t i = 0; i < rows; ++i) frame_.StepProgress();
  }
  const QkgPixelRows& Packed() const { return packed_; }

 private:
  PictureFrame& frame_;
  std::vector<std::uint8_t*> rows_;
  QkgPixelRows packed_;
  QkgPackedPlanes planes_;
};

// The palette of 2^depth entries (black where the picture's ends) renumbered
// for the planes, pixels rewritten to match. False when the new palette
// cannot be set.
bool RenumberPalette(PictureFrame& frame, const QkgPixelRows& rows) {
  unsigned count = 0;
  const std::uint8_t* rgb = frame.Palette(count);
  if (rgb == nullptr || frame.Depth() > 8) return true;
  const unsigned entries = 1u << frame.Depth();
  std::vector<std::uint8_t> palette(3 * std::size_t{entries}, 0);
  std::memcpy(palette.data(), rgb, 3 * std::size_t{std::min(count, entries)});
  // Indices by growing 3R + 6G + B, equal sums in index order.
  std::vector<std::uint8_t> order(entries);
  for (unsigned i = 0; i < entries; ++i) order[i] = static_cast<std::uint8_t>(i);
  auto luminance = [&](std::uint8_t i) {
    return 3 * palette[3 * i] + 6 * palette[3 * i + 1] + palette[3 * i + 2];
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint8_t a, std::uint8_t b) { return luminance(a) < luminance(b); });
  ReorderPalettePlanes(rows, palette.data(), order.data());
  return frame.SetPalette(palette.data(), entries);
}

// The 6-byte palette header and exactly count entries. False on a failed
// write.
bool WriteFramePalette(std::FILE* file, const std::uint8_t* rgb, unsigned count, int depth) {
  const auto entries = static_cast<std::uint16_t>(std::min<unsigned>(count, UINT16_MAX));
  return WriteChunkHeader(file, kPaletteChunk, 6u + 3u * entries) &&
         WriteFields(file, "wbwb", entries, std::uint8_t{3}, std::uint16_t{0}, static_cast<std::uint8_t>(depth)) == 6 &&
         std::fwrite(rgb, 3, entries, file) == entries;
}

}  // namespace

bool WriteQkgFromFrameWithOptions(PictureFrame& frame, std::uint8_t options) {
  if (frame.Height() == 0 || frame.Width() == 0) return false;
  const bool raw = frame.Width() + frame.Height() < 8;
  if (!raw && (options & kColourContexts) != 0 && frame.Depth() == 24) return false;
  std::FILE* file = nullptr;
  if (!frame.OpenForWritingLongName(file)) return false;
  unsigned count = 0;
  const bool hasPalette = frame.Palette(count) != nullptr;
  const std::uint64_t steps = raw ? frame.Height() : std::uint64_t{frame.Height()} * frame.Depth();
  frame.StartProgress(static_cast<std::uint32_t>(std::min<std::uint64_t>(steps, UINT16_MAX)), "Saving QKG");

  FrameRasterSource source(frame);
  bool ok = true;
  const bool grayCoded = !raw && !hasPalette && (options & kGrayCodedRows) != 0;
  if (!raw && hasPalette && (options & kRenumberPalette) != 0) ok = RenumberPalette(frame, source.Packed());
  if (grayCoded) GrayCodePackedRows(source.Packed());

  RasterWriteRules rules;
  rules.Variant = QkgVariant::kVector;
  rules.Options = options;
  rules.Kind = hasPalette ? kKindPalette : frame.Kind() == FrameKind::Colour ? kKindColour : 0;
  rules.LengthPlaceholder = 0x7FFFFFFF;
  rules.RawBySum = true;
  rules.StreamBuffer = kFrameStreamBuffer;
  ok = ok && WriteFileHeader(file) && WriteRasterChunk(file, source, rules) == ChunkWrite::kDone;
  if (grayCoded) UngrayCodePackedRows(source.Packed());
  if (ok && hasPalette) {
    const std::uint8_t* rgb = frame.Palette(count);
    ok = WriteFramePalette(file, rgb, count, frame.Depth());
  }
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool WriteQkgFromFrame(PictureFrame& frame) { return WriteQkgFromFrameWithOptions(frame, QkgOptions); }
