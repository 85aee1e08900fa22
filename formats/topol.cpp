// TopoL raster files for both programs: the library's LoadTopoL and
// SaveTopoL and the reader and writer of a program's picture frame. Both
// readers go through ReadTopol below (header, plain or tiled rows, palette
// and lookup-table side files) and both writers through WriteTopolRaster and
// WritePaletteFile; what the frame does differently is TopolRules and the
// frame's own target.
#include "formats/topol.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "base/record_io.h"
#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "formats/format_rows.h"
#include "formats/frame_input.h"
#include "formats/frame_palette.h"
#include "formats/packed_pixels.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

namespace fr = frame_result;

constexpr long kHeaderBytes = 512;

struct TopolHeader {
  char name[20] = {};
  int16_t rows = 0;
  int16_t columns = 0;
  uint16_t fileType = 0;
  uint32_t zoom = 0;
  uint16_t version = 0;
  uint16_t compression = 0;
  uint16_t state = 0;
  double extent[5] = {};
  uint16_t tileWidth = 0;
  uint16_t tileHeight = 0;
  uint32_t tileOffsets = 0;  // position of the table of tile positions
  uint32_t tileCounts = 0;
  uint8_t tileCompression = 0;
  uint8_t reserved[423] = {};

  bool Tiled() const { return version == 2; }
};

// Bits per pixel of each file type.
constexpr int kTypeDepth[8] = {1, 8, 8, 4, 4, 24, 16, 32};

int TypeDepth(uint16_t fileType) { return kTypeDepth[fileType]; }
bool HasPaletteFile(uint16_t fileType) { return fileType == 2 || fileType == 4; }
bool HasLookupTable(uint16_t fileType) { return fileType >= 1 && fileType <= 4; }

// The checks, in the order the files are refused by: a printable name,
// no compression, rows and columns above 0, a known version and file type.
bool ReadTopolHeader(std::FILE* file, TopolHeader& h) {
  const long got = ReadFields(file, "a20wwwdwwwqqqqqwwddba423", h.name, &h.rows, &h.columns, &h.fileType, &h.zoom,
                              &h.version, &h.compression, &h.state, &h.extent[0], &h.extent[1], &h.extent[2],
                              &h.extent[3], &h.extent[4], &h.tileWidth, &h.tileHeight, &h.tileOffsets,
                              &h.tileCounts, &h.tileCompression, h.reserved);
  if (got != kHeaderBytes) return false;
  for (char c : h.name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7F) return false;
  return h.compression == 0 && h.rows > 0 && h.columns > 0 && h.version <= 2 && h.fileType <= 7;
}

uint64_t TopolRowBytes(int depth, uint64_t width) { return (uint64_t(depth) * width + 7) / 8; }

// ---- what the two readers do differently ----------------------------------

struct TopolRules {
  bool type7IsBadData;          // file type 7 gives no picture
  bool rowsMustBeInFile;        // plain rows or a tile table the file cannot hold end the load first
  bool lastThreeCharacters;     // side files: the name less its last three characters + "PAL"/"MEZ"
  bool paletteOverGrayRamp;     // the entries overwrite a gray ramp rather than zeros
  bool wholeLookupTableOnly;    // a lookup table shorter than 256 bytes is not used
};

constexpr TopolRules kLibraryRules{
    .type7IsBadData = false,
    .rowsMustBeInFile = false,
    .lastThreeCharacters = false,
    .paletteOverGrayRamp = false,
    .wholeLookupTableOnly = false,
};

constexpr TopolRules kFrameRules{
    .type7IsBadData = true,
    .rowsMustBeInFile = true,
    .lastThreeCharacters = true,
    .paletteOverGrayRamp = true,
    .wholeLookupTableOnly = true,
};

// The picture a TopoL file is read into.
class TopolTarget {
 public:
  virtual ~TopolTarget() = default;
  virtual bool MakeRaster(uint32_t columns, uint32_t rows, int depth, bool colour) = 0;
  virtual uint8_t* Row(uint32_t y) = 0;
  virtual void RowDone() {}
  // `count` R, G, B entries of the palette file.
  virtual void SetPalette(const uint8_t* rgb, uint32_t count, int depth) = 0;
  // Every pixel value v below `count` becomes table[v].
  virtual void MapValues(const uint8_t* table, uint32_t count) = 0;
};

enum class TopolStatus {
  kRead,        // every row read
  kRefused,     // a header the rules refuse
  kBadData,     // tiles that cannot be read, or file type 7 under the frame's rules
  kNoRaster,    // the raster could not be made
  kNoTable,     // the tile table could not be allocated
  kShortRows,   // the rows end early; what was read is kept
};

bool Skip(std::FILE* file, uint64_t bytes) {
  return bytes == 0 || (bytes <= static_cast<uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(bytes), SEEK_CUR) == 0);
}

uint64_t AvailableFrom(std::FILE* file, uint64_t position) {
  const long size = FileSize(file);
  return size < 0 || static_cast<uint64_t>(size) < position ? 0 : static_cast<uint64_t>(size) - position;
}

struct TileGrid {
  uint64_t across = 0;
  uint64_t down = 0;
  uint64_t Count() const { return across * down; }
};

TileGrid GridOf(const TopolHeader& h) {
  return {(uint64_t(h.columns) + h.tileWidth - 1) / h.tileWidth, (uint64_t(h.rows) + h.tileHeight - 1) / h.tileHeight};
}

// Plain rows from offset 512, top first.
TopolStatus ReadPlainRows(std::FILE* file, uint32_t rows, size_t length, TopolTarget& target) {
  if (!SeekToOffset(file, kHeaderBytes)) return TopolStatus::kShortRows;
  for (uint32_t y = 0; y < rows; ++y) {
    if (std::fread(target.Row(y), 1, length, file) != length) return TopolStatus::kShortRows;
    target.RowDone();
  }
  return TopolStatus::kRead;
}

// Tiles by rows of tiles, left to right: each holds tile-height rows of the
// tile's full row bytes, of which the right edge's tiles use only what
// remains of the columns. Tile rows below the picture are not read; bytes
// that would land beyond an image row (tiles of a width that does not fill
// whole bytes) are skipped.
TopolStatus ReadTiles(std::FILE* file, const TopolHeader& h, int depth, const uint32_t* offsets, TopolTarget& target) {
  const TileGrid grid = GridOf(h);
  const uint64_t rowBytes = TopolRowBytes(depth, static_cast<uint64_t>(h.columns));
  const uint64_t tileRowBytes = TopolRowBytes(depth, h.tileWidth);
  const auto rows = static_cast<uint32_t>(h.rows);
  for (uint64_t ty = 0; ty < grid.down; ++ty) {
    for (uint64_t tx = 0; tx < grid.across; ++tx) {
      if (!SeekToOffset(file, offsets[ty * grid.across + tx])) return TopolStatus::kShortRows;
      const uint64_t firstColumn = tx * h.tileWidth;
      const uint64_t usedWidth = std::min<uint64_t>(h.tileWidth, uint64_t(h.columns) - firstColumn);
      const uint64_t usedBytes = TopolRowBytes(depth, usedWidth);
      const uint64_t start = tx * tileRowBytes;
      const uint64_t kept = start < rowBytes ? std::min(usedBytes, rowBytes - start) : 0;
      for (uint64_t r = 0; r < h.tileHeight; ++r) {
        const uint64_t y = ty * h.tileHeight + r;
        if (y >= rows) break;
        uint8_t* row = target.Row(static_cast<uint32_t>(y));
        if (kept > 0 && std::fread(row + start, 1, static_cast<size_t>(kept), file) != kept)
          return TopolStatus::kShortRows;
        if (!Skip(file, tileRowBytes - kept)) return TopolStatus::kShortRows;
      }
    }
    for (uint64_t r = 0; r < h.tileHeight && ty * h.tileHeight + r < rows; ++r) target.RowDone();
  }
  return TopolStatus::kRead;
}

// The tile positions: one 32-bit little-endian number per tile. Null when
// the table cannot be allocated; `complete` tells whether the file held it
// whole (what it did not hold is zero).
uint32_t* ReadTileTable(std::FILE* file, const TopolHeader& h, bool& complete) {
  const uint64_t count = GridOf(h).Count();
  complete = false;
  size_t bytes = 0;
  if (!CheckedBytes(count, sizeof(uint32_t), bytes)) return nullptr;
  auto* table = static_cast<uint32_t*>(MemAllocZeroed(static_cast<size_t>(count), sizeof(uint32_t)));
  if (table == nullptr) return nullptr;
  if (!SeekToOffset(file, h.tileOffsets)) return table;
  for (uint64_t i = 0; i < count; ++i)
    if (ReadLE32(&table[i], file) != 4) return table;
  complete = true;
  return table;
}

// ---- side files ----------------------------------------------------------------

std::string FrameSideFileName(const std::string& name, const char* suffix) {
  return name.substr(0, name.size() >= 3 ? name.size() - 3 : 0) + suffix;
}

std::string NameWithoutExtension(const std::string& name) {
  const size_t separator = name.find_last_of("/\\:");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return std::string();
  return name.substr(0, dot);
}

// The first of the candidate names that opens, or null.
std::FILE* OpenFirst(const std::vector<std::string>& names) {
  for (const std::string& candidate : names) {
    if (candidate.empty()) continue;
    if (std::FILE* file = std::fopen(candidate.c_str(), "rb")) return file;
  }
  return nullptr;
}

std::vector<std::string> PaletteNames(const std::string& name, const TopolRules& rules) {
  if (rules.lastThreeCharacters) return {FrameSideFileName(name, "PAL")};
  // Without an extension the name without it would be the raster file
  // itself, which is no palette.
  return {TopolSideFileName(name, ".PAL"), TopolSideFileName(name, ".pal"), NameWithoutExtension(name)};
}

std::vector<std::string> LookupTableNames(const std::string& name, const TopolRules& rules) {
  if (rules.lastThreeCharacters) return {FrameSideFileName(name, "MEZ")};
  return {TopolSideFileName(name, ".MEZ"), TopolSideFileName(name, ".mez")};
}

// Entries of index, R, G, B; an index beyond the palette is ignored, the end
// of the file ends the entries.
void ReadPaletteFile(const std::string& name, int depth, const TopolRules& rules, TopolTarget& target) {
  std::FILE* file = OpenFirst(PaletteNames(name, rules));
  if (file == nullptr) return;
  const uint32_t entries = uint32_t(1) << depth;
  std::vector<uint8_t> rgb(3 * size_t{entries}, 0);
  if (rules.paletteOverGrayRamp) frame_palette::FillGrayRamp(rgb.data(), entries);
  const int first = std::fgetc(file);
  if (first != EOF) {
    // The first byte is the entry count less one, as both programs write it.
    const uint32_t count = std::min(uint32_t(first) + 1, entries);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t entry[4];
      if (std::fread(entry, 1, 4, file) != 4) break;
      if (entry[0] < entries) std::memcpy(&rgb[3 * size_t{entry[0]}], entry + 1, 3);
    }
  }
  std::fclose(file);
  target.SetPalette(rgb.data(), entries, depth);
}

void ReadLookupTable(const std::string& name, const TopolRules& rules, TopolTarget& target) {
  std::FILE* file = OpenFirst(LookupTableNames(name, rules));
  if (file == nullptr) return;
  uint8_t table[256];
  const size_t got = std::fread(table, 1, sizeof table, file);
  std::fclose(file);
  if (got == 0 || (rules.wholeLookupTableOnly && got != sizeof table)) return;
  target.MapValues(table, static_cast<uint32_t>(got));
}

// The one reader of a TopoL file and its side files.
TopolStatus ReadTopol(std::FILE* file, const std::string& name, const TopolRules& rules, TopolTarget& target) {
  TopolHeader h;
  if (!ReadTopolHeader(file, h)) return TopolStatus::kRefused;
  // Compressed tiles are not read; tiles of no width or height cannot be
  // laid out.
  if (h.Tiled() && (h.tileCompression != 0 || h.tileWidth == 0 || h.tileHeight == 0)) return TopolStatus::kBadData;
  if (rules.type7IsBadData && h.fileType == 7) return TopolStatus::kBadData;
  const int depth = TypeDepth(h.fileType);
  const auto rows = static_cast<uint32_t>(h.rows);
  const auto columns = static_cast<uint32_t>(h.columns);
  const uint64_t rowBytes = TopolRowBytes(depth, columns);
  if (rules.rowsMustBeInFile) {
    const bool inFile = h.Tiled() ? GridOf(h).Count() * 4 <= AvailableFrom(file, h.tileOffsets)
                                  : rowBytes * rows <= AvailableFrom(file, kHeaderBytes);
    if (!inFile) return TopolStatus::kShortRows;
  }
  uint32_t* offsets = nullptr;
  bool tableComplete = true;
  if (h.Tiled()) {
    // A table the file cannot hold is never allocated: the tiles it would
    // give are not in the file either.
    if (GridOf(h).Count() * 4 > AvailableFrom(file, h.tileOffsets)) {
      tableComplete = false;
    } else {
      offsets = ReadTileTable(file, h, tableComplete);
      if (offsets == nullptr) return TopolStatus::kNoTable;
    }
  }
  if (!target.MakeRaster(columns, rows, depth, h.fileType == 5)) {
    MemFree(offsets);
    return TopolStatus::kNoRaster;
  }
  TopolStatus status = TopolStatus::kShortRows;
  if (!h.Tiled())
    status = ReadPlainRows(file, rows, static_cast<size_t>(rowBytes), target);
  else if (tableComplete)
    status = ReadTiles(file, h, depth, offsets, target);
  MemFree(offsets);
  if (HasPaletteFile(h.fileType)) ReadPaletteFile(name, depth, rules, target);
  if (HasLookupTable(h.fileType)) ReadLookupTable(name, rules, target);
  return status;
}

// ---- the library's reader ---------------------------------------------------

class RasterTarget final : public TopolTarget {
 public:
  bool MakeRaster(uint32_t columns, uint32_t rows, int depth, bool) override {
    return RasterBytesFit(columns, rows, depth) && parts_.MakeRaster(columns, rows, depth);
  }
  uint8_t* Row(uint32_t y) override { return parts_.Raster()->GetRowData(y); }
  void SetPalette(const uint8_t* rgb, uint32_t count, int depth) override { parts_.SetPalette(rgb, count, depth); }
  void MapValues(const uint8_t* table, uint32_t count) override {
    Raster2DAbstract* raster = parts_.Raster();
    for (uint32_t y = 0; y < raster->GetSize2D(); ++y)
      for (uint32_t x = 0; x < raster->GetSize1D(); ++x) {
        const uint32_t v = raster->GetValue2D(x, y);
        if (v < count) raster->SetValue2D(x, y, table[v]);
      }
  }
  void AttachTo(Image& image) { parts_.AttachTo(image); }

 private:
  format_rows::ImageParts parts_;
};

// ---- the writers --------------------------------------------------------------

// The file type of a depth, or -1 when TopoL has none.
int FileTypeOf(int depth, bool palette) {
  switch (depth) {
    case 1: return 0;
    case 4: return palette ? 4 : 3;
    case 8: return palette ? 2 : 1;
    case 16: return 6;
    case 24: return 5;
    default: return -1;
  }
}

enum class WriteStatus { kWritten, kNoFile, kShortHeader, kShortRows };

// The raster file: header and rows as stored, top first.
template <class RowOf, class Step>
WriteStatus WriteTopolRaster(const char* name, uint32_t columns, uint32_t rows, int fileType, RowOf row, Step step) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return WriteStatus::kNoFile;
  static const uint8_t kReserved[423] = {};
  const long header = WriteFields(file, "a20wwwdwwweeeeewwddba423", "                    ", rows, columns, fileType, 0,
                                  0, 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0, 0, 0, 0, 0, kReserved);
  if (header != kHeaderBytes) {
    std::fclose(file);
    return WriteStatus::kShortHeader;
  }
  const auto length = static_cast<size_t>(TopolRowBytes(TypeDepth(static_cast<uint16_t>(fileType)), columns));
  bool ok = true;
  for (uint32_t y = 0; ok && y < rows; ++y) {
    ok = std::fwrite(row(y), 1, length, file) == length;
    step();
  }
  if (std::fclose(file) != 0) ok = false;
  return ok ? WriteStatus::kWritten : WriteStatus::kShortRows;
}

// The palette file: the byte count - 1, then index, R, G, B of every entry;
// false when it cannot be created or written whole.
template <class EntryOf>
bool WritePaletteFile(const std::string& name, uint32_t count, EntryOf entry) {
  std::FILE* file = std::fopen(FrameSideFileName(name, "PAL").c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fputc(static_cast<int>((count - 1) & 0xFF), file) != EOF;
  for (uint32_t i = 0; ok && i < count; ++i) {
    uint8_t bytes[4] = {static_cast<uint8_t>(i), 0, 0, 0};
    entry(i, bytes + 1);
    ok = std::fwrite(bytes, 1, 4, file) == 4;
  }
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

}  // namespace

std::string TopolSideFileName(const std::string& name, const char* extension) {
  const size_t separator = name.find_last_of("/\\:");
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return name + extension;
  return name.substr(0, dot) + extension;
}

Image LoadTopoL(const char* name) {
  Image image;
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  RasterTarget target;
  const TopolStatus status = ReadTopol(file, name, kLibraryRules, target);
  std::fclose(file);
  if (status == TopolStatus::kRead || status == TopolStatus::kShortRows) target.AttachTo(image);
  return image;
}

int SaveTopoL(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  const int depth = raster->GetPlanes();
  const APalette* palette = image.Palette;
  const int fileType = FileTypeOf(depth, palette != nullptr);
  if (fileType < 0) return -2;
  if (name == nullptr) return -1;
  const WriteStatus written = WriteTopolRaster(
      name, raster->GetSize1D(), raster->GetSize2D(), fileType, [raster](uint32_t y) { return raster->GetRowData(y); },
      [] {});
  if (written == WriteStatus::kShortHeader) return -3;
  if (written != WriteStatus::kWritten) return -1;
  if (HasPaletteFile(static_cast<uint16_t>(fileType))) {
    auto entry = [palette](uint32_t i, uint8_t* rgb) {
      const uint32_t v = palette->GetValue1D(i);
      rgb[0] = static_cast<uint8_t>(v), rgb[1] = static_cast<uint8_t>(v >> 8), rgb[2] = static_cast<uint8_t>(v >> 16);
    };
    if (!WritePaletteFile(name, uint32_t(1) << depth, entry)) return -1;
  }
  return 0;
}

// ---- inside a program's frame ----------------------------------------------------

namespace {

class FrameTarget final : public TopolTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  bool MakeRaster(uint32_t columns, uint32_t rows, int depth, bool colour) override {
    if (!frame_.Allocate(columns, rows, depth, colour ? FrameKind::Colour : FrameKind::Gray)) return false;
    depth_ = depth;
    frame_.StartProgress(frame_.Height(), "Loading TopoL RAS");
    return true;
  }
  uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  void RowDone() override { frame_.StepProgress(); }
  void SetPalette(const uint8_t* rgb, uint32_t count, int) override {
    if (!frame_palette::IsGrayRamp(rgb, count)) frame_.SetPalette(rgb, count);
  }
  void MapValues(const uint8_t* table, uint32_t count) override {
    for (uint32_t y = 0; y < frame_.Height(); ++y) {
      uint8_t* row = frame_.Row(y);
      for (uint32_t x = 0; x < frame_.Width(); ++x) {
        const uint32_t v = packed_pixels::Get(row, x, depth_);
        if (v < count) packed_pixels::Set(row, x, depth_, table[v]);
      }
    }
  }

 private:
  PictureFrame& frame_;
  int depth_ = 0;
};

}  // namespace

FrameResult ReadTopolInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameTarget target(frame);
  FrameResult result = fr::Done;
  switch (ReadTopol(file, frame.Name() ? frame.Name() : "", kFrameRules, target)) {
    case TopolStatus::kRead:
    case TopolStatus::kNoRaster:  // the frame has recorded why
      break;
    case TopolStatus::kRefused:
      result = fr::NotThisFormat;
      break;
    case TopolStatus::kBadData:
      result = fr::BadData;
      break;
    case TopolStatus::kNoTable:
      result = fr::OutOfMemory;
      break;
    case TopolStatus::kShortRows:
      result = fr::IoError;
      break;
  }
  return CloseFrameInputChecked(file, result);
}

bool WriteTopolFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  unsigned count = 0;
  const uint8_t* palette = frame.Palette(count);
  if (count == 0) palette = nullptr;
  const int fileType = FileTypeOf(frame.Depth(), palette != nullptr);
  if (fileType < 0 || frame.Name() == nullptr) return false;
  const WriteStatus written = WriteTopolRaster(
      frame.Name(), frame.Width(), frame.Height(), fileType, [&frame](uint32_t y) { return frame.Row(y); },
      [&frame] { frame.StepProgress(); });
  if (written != WriteStatus::kWritten) return false;
  if (!HasPaletteFile(static_cast<uint16_t>(fileType))) return true;
  return WritePaletteFile(frame.Name(), count,
                          [palette](uint32_t i, uint8_t* rgb) { std::memcpy(rgb, palette + 3 * size_t{i}, 3); });
}
