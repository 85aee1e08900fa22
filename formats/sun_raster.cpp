// Sun rasterfiles for both programs: the library's LoadSunRas and SaveSunRas
// and the reader of a program's picture frame. Both readers parse the header,
// colour map and rows through ReadSun below; what the frame's reader does
// differently is SunRules and the frame's own target.
#include "formats/sun_raster.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/record_io.h"
#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "formats/format_rows.h"
#include "formats/frame_input.h"
#include "formats/frame_palette.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

namespace fr = frame_result;

constexpr uint32_t kSunMagic = 0x59A66A95;
constexpr uint32_t kRgbType = 3;       // 24-bit pixels stored R, G, B
constexpr uint32_t kStandardType = 1;  // 24-bit pixels stored B, G, R
// Run-length coded rows: a different layout of the same header, which
// neither reader decodes. Reading its bytes as rows would give a picture of
// wrong pixels, so such a file is not taken at all.
constexpr uint32_t kRunLengthType = 2;
constexpr long kHeaderBytes = 32;

struct SunHeader {
  uint32_t magic = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t length = 0;
  uint32_t type = 0;
  uint32_t mapType = 0;
  uint32_t mapLength = 0;
};

// False for a short header or a wrong magic.
bool ReadSunHeader(std::FILE* file, SunHeader& h) {
  const long got = ReadFields(file, "DDDDDDDD", &h.magic, &h.width, &h.height, &h.depth, &h.length, &h.type,
                              &h.mapType, &h.mapLength);
  return got == kHeaderBytes && h.magic == kSunMagic;
}

uint64_t SunRowBytes(uint64_t depth, uint64_t width) { return (depth * width + 7) / 8; }

// ---- what the two readers do differently ----------------------------------

struct SunRules {
  bool frameDepthsOnly;       // depths other than 1, 2, 4, 8, 16, 24 and 32 are bad data
  uint32_t paletteMaxDepth;   // deeper rasters get no palette; their colour map is skipped
  bool mapOverGrayRamp;       // the map's entries (as many as both hold) overwrite a gray ramp
  bool rowsMustBeInFile;      // rows the file cannot hold end the load before any allocation
};

// The library reads the entries of a map that fits the palette whole (or
// none) over a palette of zeros.
constexpr SunRules kLibraryRules{
    .frameDepthsOnly = false,
    .paletteMaxDepth = 16,
    .mapOverGrayRamp = false,
    .rowsMustBeInFile = false,
};

constexpr SunRules kFrameRules{
    .frameDepthsOnly = true,
    .paletteMaxDepth = 8,
    .mapOverGrayRamp = true,
    .rowsMustBeInFile = true,
};

bool IsFrameDepth(uint32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// The picture a Sun file is read into.
class SunTarget {
 public:
  virtual ~SunTarget() = default;
  // Makes the cleared raster; false when it cannot be made.
  virtual bool MakeRaster(uint32_t width, uint32_t height, int depth) = 0;
  // `count` R, G, B entries read from the colour map.
  virtual void SetPalette(const uint8_t* rgb, uint32_t count, int depth) = 0;
  virtual void StartRows() {}
  virtual uint8_t* Row(uint32_t y) = 0;
  virtual void RowDone() {}
};

enum class SunStatus {
  kRead,       // every row read
  kNotSun,     // a short header or a wrong magic
  kBadDepth,   // a depth the rules do not take
  kNoRaster,   // the raster could not be made
  kShortRows,  // the rows end early; what was read is kept
};

// True when the file holds the colour map and the rows; the last row needs
// no padding byte after it.
bool RowsInFile(std::FILE* file, const SunHeader& h, uint64_t rowBytes) {
  const long size = FileSize(file);
  if (size < 0) return false;
  const uint64_t available = static_cast<uint64_t>(size);
  const uint64_t start = uint64_t{kHeaderBytes} + h.mapLength;
  if (h.height == 0) return true;
  if (start > available) return false;
  const uint64_t padded = rowBytes + (rowBytes & 1);
  if (rowBytes > available - start) return false;
  return (h.height - 1) <= (available - start - rowBytes) / std::max<uint64_t>(padded, 1);
}

// A colour map is read when the map type and the map length are not 0.
bool HasColourMap(const SunHeader& h) { return h.mapType != 0 && h.mapLength != 0; }

// A 1-bit file without a colour map stores black as 1, a gray raster holds
// black as 0: the row of `width` pixels is turned over, the bits after the
// last pixel staying 0.
void InvertBlackBits(uint8_t* row, uint32_t width) {
  const size_t bytes = (size_t{width} + 7) / 8;
  InvertBytes(row, static_cast<long>(bytes));
  if (width % 8 != 0) row[bytes - 1] &= static_cast<uint8_t>(0xFF00u >> (width % 8));
}

// Entries of the colour map: all red components, then all green, then all
// blue, each block mapLength / 3 bytes long.
void ReadColourMap(std::FILE* file, const SunHeader& h, int depth, const SunRules& rules, SunTarget& target) {
  const uint32_t entries = uint32_t(1) << depth;
  const uint32_t stored = h.mapLength / 3;
  uint32_t count = 0;
  if (rules.mapOverGrayRamp) {
    count = std::min(stored, entries);
  } else {
    // The last index is taken as 16 bits: a map that does not fit gives no
    // entries at all.
    const auto last = static_cast<uint16_t>(stored - 1);
    count = last < entries ? last + 1u : 0u;
  }
  std::vector<uint8_t> rgb(3 * size_t{entries}, 0);
  if (rules.mapOverGrayRamp) frame_palette::FillGrayRamp(rgb.data(), entries);
  std::vector<uint8_t> block(count);
  for (int channel = 0; channel < 3; ++channel) {
    const uint64_t at = uint64_t{kHeaderBytes} + uint64_t{stored} * static_cast<unsigned>(channel);
    if (count == 0 || !SeekToOffset(file, at)) break;
    const size_t got = std::fread(block.data(), 1, count, file);
    for (size_t i = 0; i < got; ++i) rgb[3 * i + static_cast<size_t>(channel)] = block[i];
  }
  target.SetPalette(rgb.data(), entries, depth);
}

// The one reader of a Sun rasterfile from its start.
SunStatus ReadSun(std::FILE* file, const SunRules& rules, SunTarget& target) {
  SunHeader h;
  if (!ReadSunHeader(file, h) || h.type == kRunLengthType) return SunStatus::kNotSun;
  if (rules.frameDepthsOnly && !IsFrameDepth(h.depth)) return SunStatus::kBadDepth;
  const uint64_t rowBytes = SunRowBytes(h.depth, h.width);
  if (rules.rowsMustBeInFile && !RowsInFile(file, h, rowBytes)) return SunStatus::kShortRows;
  if (h.depth > 64) return SunStatus::kNoRaster;
  const auto depth = static_cast<int>(h.depth);
  // Rows are stored whole, so a raster far beyond the rest of the file is a
  // header's claim, not a picture.
  if (!RasterFitsFileData(h.width, h.height, depth, file, kRasterCostPerRowByte)) return SunStatus::kNoRaster;
  if (!target.MakeRaster(h.width, h.height, depth)) return SunStatus::kNoRaster;
  if (HasColourMap(h) && h.depth <= rules.paletteMaxDepth) ReadColourMap(file, h, depth, rules, target);
  // Rows of no bytes hold nothing to read, however many the header claims.
  if (rowBytes == 0) return SunStatus::kRead;
  const uint64_t rowsAt = uint64_t{kHeaderBytes} + h.mapLength;
  if (!SeekToOffset(file, rowsAt)) return SunStatus::kShortRows;

  target.StartRows();
  // Both programs honour the RGB type: reading its rows as B, G, R would
  // exchange red and blue of every pixel.
  const bool swap = depth == 24 && h.type != kRgbType;
  const bool invert = depth == 1 && !HasColourMap(h);
  const auto length = static_cast<size_t>(rowBytes);
  for (uint32_t y = 0; y < h.height; ++y) {
    uint8_t* row = target.Row(y);
    if (std::fread(row, 1, length, file) != length) return SunStatus::kShortRows;
    if (swap) SwapRedBlue(row, static_cast<long>(h.width));
    if (invert) InvertBlackBits(row, h.width);
    target.RowDone();
    // A file that ends without the padding byte of its last row is whole.
    if ((length & 1) != 0 && y + 1 < h.height) std::fgetc(file);
  }
  return SunStatus::kRead;
}

// ---- the library's reader ---------------------------------------------------

class RasterTarget final : public SunTarget {
 public:
  bool MakeRaster(uint32_t width, uint32_t height, int depth) override {
    return RasterBytesFit(width, height, depth) && parts_.MakeRaster(width, height, depth);
  }
  void SetPalette(const uint8_t* rgb, uint32_t count, int depth) override { parts_.SetPalette(rgb, count, depth); }
  uint8_t* Row(uint32_t y) override { return parts_.Raster()->GetRowData(y); }
  void AttachTo(Image& image) { parts_.AttachTo(image); }

 private:
  format_rows::ImageParts parts_;
};

}  // namespace

Image LoadSunRas(const char* name) {
  Image image;
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  RasterTarget target;
  const SunStatus status = ReadSun(file, kLibraryRules, target);
  std::fclose(file);
  if (status == SunStatus::kRead || status == SunStatus::kShortRows) target.AttachTo(image);
  return image;
}

// ---- the library's writer ---------------------------------------------------

int SaveSunRas(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  std::FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  const uint32_t width = raster->GetSize1D();
  const uint32_t height = raster->GetSize2D();
  const auto depth = static_cast<uint32_t>(std::abs(raster->GetPlanes()));
  const uint64_t rowBytes = SunRowBytes(depth, width);
  const uint64_t padding = rowBytes & 1;
  const APalette* palette = image.Palette;
  const uint32_t entries = palette != nullptr ? palette->GetSize1D() : 0;
  const bool map = entries > 0;
  const long header = WriteFields(file, "DDDDDDDD", kSunMagic, width, height, depth,
                                  static_cast<uint32_t>((rowBytes + padding) * height), kStandardType,
                                  map ? 1u : 0u, map ? 3 * entries : 0u);
  bool ok = header == kHeaderBytes;
  if (ok && map) {
    const int bitsPerChannel = palette->GetPlanes() / 3;
    const int shift = bitsPerChannel > 8 ? bitsPerChannel - 8 : 0;
    std::vector<uint8_t> block(entries);
    for (uint32_t channel = 0; ok && channel < 3; ++channel) {
      for (uint32_t i = 0; i < entries; ++i)
        block[i] = static_cast<uint8_t>(palette->GetSample(3 * i + channel) >> shift);
      ok = std::fwrite(block.data(), 1, entries, file) == entries;
    }
  }
  if (!ok) {
    std::fclose(file);
    return -1;
  }
  static const uint8_t kPadding = 1;
  const auto length = static_cast<size_t>(rowBytes);
  // Without a map, 1 is black in the file: such rows are written turned over.
  std::vector<uint8_t> blackOnes(depth == 1 && !map ? length : 0);
  for (uint32_t y = 0; ok && y < height; ++y) {
    uint8_t* row = raster->GetRowData(y);
    if (!blackOnes.empty()) {
      std::copy_n(row, length, blackOnes.data());
      InvertBlackBits(blackOnes.data(), width);
      row = blackOnes.data();
    }
    // The file holds B, G, R; the Image stays as it was.
    if (depth == 24) SwapRedBlue(row, width);
    ok = std::fwrite(row, 1, length, file) == length;
    if (depth == 24) SwapRedBlue(row, width);
    if (ok && padding != 0) ok = std::fwrite(&kPadding, 1, 1, file) == 1;
  }
  if (std::fclose(file) != 0 && ok) return -1;
  return ok ? 0 : -2;
}

// ---- the reader inside a program's frame --------------------------------------

namespace {

class FrameTarget final : public SunTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  bool MakeRaster(uint32_t width, uint32_t height, int depth) override {
    return frame_.Allocate(width, height, depth, depth == 24 ? FrameKind::Colour : FrameKind::Gray);
  }
  void SetPalette(const uint8_t* rgb, uint32_t count, int) override {
    if (!frame_palette::IsGrayRamp(rgb, count)) frame_.SetPalette(rgb, count);
  }
  void StartRows() override { frame_.StartProgress(frame_.Height(), "Loading SUNRAS"); }
  uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

}  // namespace

FrameResult ReadSunRasInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameTarget target(frame);
  FrameResult result = fr::Done;
  switch (ReadSun(file, kFrameRules, target)) {
    case SunStatus::kRead:
    case SunStatus::kNoRaster:  // the frame has recorded why
      break;
    case SunStatus::kNotSun:
      result = fr::NotThisFormat;
      break;
    case SunStatus::kBadDepth:
      result = fr::BadData;
      break;
    case SunStatus::kShortRows:
      result = fr::IoError;
      break;
  }
  return CloseFrameInputChecked(file, result);
}
