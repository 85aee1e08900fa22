// TIFF files for both programs: the picture library's LoadTIFF and SaveTIFF,
// and the reader that runs inside another program's picture frame
// (formats/picture_frame.h). Both readers parse the header and the first
// directory with ReadDirectory and read the strips with ReadRows; what the
// frame's reader does differently is TiffRules and its own target.
#include "formats/tiff.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/memory.h"
#include "base/record_io.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

// ---- what the two readers do differently --------------------------------------------

// Both read uncompressed files only, invert white-is-zero pictures and put
// the wide samples of "MM" files in the machine's order.
struct TiffRules {
  bool bitsFromSampleArray;   // several samples: the sum of the per-sample array;
                              // else 3 samples are 24 bits, any other count the value
  bool unsignedStripCheck;    // the strip count computed in unsigned 16 bits
  bool stopAtReadError;       // the row loop also ends at an input/output error
};

constexpr TiffRules kLibraryRules{
    .bitsFromSampleArray = true,
    .unsignedStripCheck = false,
    .stopAtReadError = false,
};

constexpr TiffRules kFrameRules{
    .bitsFromSampleArray = false,
    .unsignedStripCheck = true,
    .stopAtReadError = true,
};

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;

enum Tag : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kStripOffsets = 273,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kColorMap = 320,
  kSampleFormat = 339,
};

// The first directory's values the readers use, with their defaults.
struct TiffDirectory {
  bool bigEndian = false;
  ReadU16Fn read16 = ReadLE16;
  ReadU32Fn read32 = ReadLE32;
  uint16_t width = 0;
  uint16_t length = 0;
  uint32_t bitsPerSample = 1;  // the bits, or the offset of the per-sample array
  uint16_t compression = 1;
  uint16_t photometric = 0;
  uint32_t stripOffsets = 0;   // the only strip's offset, or the offset array's
  uint16_t stripCount = 0;
  uint16_t stripType = kLong;
  uint16_t samplesPerPixel = 1;
  uint32_t rowsPerStrip = 0xFFFFFFFF;
  uint32_t colorMap = 0;
  uint16_t RowsPerStrip() const { return static_cast<uint16_t>(rowsPerStrip); }
};

enum class DirectoryStatus { kRead, kNotTiff, kShort };

// The header and the entries of the first directory. A short entry ends the
// entries; a later entry of a tag replaces an earlier one.
DirectoryStatus ReadDirectory(FILE* file, TiffDirectory& d) {
  char order[2];
  if (std::fread(order, 1, 2, file) != 2) return DirectoryStatus::kNotTiff;
  if (order[0] == 'M' && order[1] == 'M') {
    d.bigEndian = true;
    d.read16 = ReadBE16;
    d.read32 = ReadBE32;
  } else if (!(order[0] == 'I' && order[1] == 'I')) {
    return DirectoryStatus::kNotTiff;
  }
  uint16_t magic = 0;
  uint32_t directory = 0;
  if (d.read16(&magic, file) != 2 || magic != 42) return DirectoryStatus::kNotTiff;
  if (d.read32(&directory, file) != 4 || !SeekToOffset(file, directory)) return DirectoryStatus::kShort;
  uint16_t entries = 0;
  if (d.read16(&entries, file) != 2) return DirectoryStatus::kShort;
  for (uint16_t i = 0; i < entries; ++i) {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0, value = 0;
    const long got = d.bigEndian ? ReadFields(file, "WWDD", &tag, &type, &count, &value)
                                 : ReadFields(file, "wwdd", &tag, &type, &count, &value);
    if (got != 12) return DirectoryStatus::kShort;
    // A big-endian SHORT stands in the first two bytes of the field.
    if (type == kShort && d.bigEndian) {
      if (count > 0xFFFF) count >>= 16;
      if (value > 0xFFFF) value >>= 16;
    }
    switch (tag) {
      case kImageWidth: d.width = static_cast<uint16_t>(value); break;
      case kImageLength: d.length = static_cast<uint16_t>(value); break;
      case kBitsPerSample: d.bitsPerSample = value; break;
      case kCompression: d.compression = static_cast<uint16_t>(value); break;
      case kPhotometric: d.photometric = static_cast<uint16_t>(value); break;
      case kStripOffsets:
        d.stripOffsets = value;
        d.stripCount = static_cast<uint16_t>(count);
        d.stripType = type;
        break;
      case kSamplesPerPixel: d.samplesPerPixel = static_cast<uint16_t>(value); break;
      case kRowsPerStrip: d.rowsPerStrip = value; break;
      case kColorMap: d.colorMap = value; break;
      default: break;
    }
  }
  uint32_t nextDirectory = 0;  // only the first image is read
  d.read32(&nextDirectory, file);
  return DirectoryStatus::kRead;
}

// Compressed strips would be taken for pixels.
bool Uncompressed(const TiffDirectory& d) { return d.compression == 1; }

// One strip offset at least, and as many as the rows need.
bool StripsMatch(const TiffDirectory& d, const TiffRules& rules) {
  const uint16_t rowsPerStrip = d.RowsPerStrip();
  if (d.stripOffsets == 0 || rowsPerStrip == 0) return false;
  if (rules.unsignedStripCheck) {
    const auto strips = static_cast<uint16_t>(static_cast<uint16_t>(d.length - 1) / rowsPerStrip + 1);
    return strips == d.stripCount;
  }
  const int strips = (static_cast<int>(d.length) - 1) / static_cast<int>(rowsPerStrip) + 1;
  return strips == static_cast<int>(d.stripCount);
}

// Bits per pixel by the rules; false when the per-sample array cannot be
// read whole.
bool BitsPerPixel(FILE* file, const TiffDirectory& d, const TiffRules& rules, uint32_t& bits) {
  if (!rules.bitsFromSampleArray) {
    bits = d.samplesPerPixel == 3 ? 24 : d.bitsPerSample;
    return true;
  }
  if (d.samplesPerPixel <= 1) {
    bits = d.bitsPerSample;
    return true;
  }
  if (!SeekToOffset(file, d.bitsPerSample)) return false;
  bits = 0;
  for (uint16_t i = 0; i < d.samplesPerPixel; ++i) {
    uint16_t sample = 0;
    if (d.read16(&sample, file) != 2) return false;
    bits += sample;
  }
  return true;
}

// The strip offsets: the entry's value for one strip, else the array at
// that offset (SHORT entries as 16-bit numbers, any other type as 32-bit).
class StripOffsets {
 public:
  ~StripOffsets() { MemFree(offsets_); }
  bool Read(FILE* file, const TiffDirectory& d) {
    offsets_ = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * std::max<size_t>(d.stripCount, 1)));
    if (offsets_ == nullptr) return false;
    count_ = d.stripCount;
    if (count_ <= 1) {
      offsets_[0] = d.stripOffsets;
      return true;
    }
    if (!SeekToOffset(file, d.stripOffsets)) return false;
    for (uint16_t i = 0; i < count_; ++i) {
      offsets_[i] = 0;
      if (d.stripType == kShort) {
        uint16_t offset = 0;
        if (d.read16(&offset, file) != 2) return false;
        offsets_[i] = offset;
      } else if (d.read32(&offsets_[i], file) != 4) {
        return false;
      }
    }
    return true;
  }
  uint32_t operator[](uint32_t strip) const { return strip < count_ ? offsets_[strip] : 0; }

 private:
  uint32_t* offsets_ = nullptr;
  uint16_t count_ = 0;
};

// The rows of the picture being read.
class TiffRows {
 public:
  virtual ~TiffRows() = default;
  // Row y's storage of at least RowBytes bytes.
  virtual uint8_t* Row(uint32_t y) = 0;
  virtual void RowDone() {}
};

enum class RowsStatus { kRead, kEndOfFile, kShortRow, kReadError };

// Rows 0 to length - 1, `rowBytes` each, every strip sought before its first
// row; a white-is-zero picture inverted and wide samples of a big-endian
// file swapped.
RowsStatus ReadRows(FILE* file, const TiffDirectory& d, const TiffRules& rules, const StripOffsets& offsets,
                    uint32_t bits, size_t rowBytes, TiffRows& rows) {
  const uint16_t rowsPerStrip = d.RowsPerStrip();
  const uint32_t samples = std::max<uint32_t>(d.samplesPerPixel, 1);
  const uint32_t sampleBits = bits / samples;
  const bool swap = d.bigEndian && bits % samples == 0 &&
                    (sampleBits == 16 || sampleBits == 32 || sampleBits == 64);
  const long sampleCount = static_cast<long>(uint64_t{d.width} * samples);
  for (uint32_t y = 0; y < d.length; ++y) {
    if (y % rowsPerStrip == 0 && !SeekToOffset(file, offsets[y / rowsPerStrip])) return RowsStatus::kShortRow;
    uint8_t* row = rows.Row(y);
    if (std::fread(row, 1, rowBytes, file) != rowBytes) return RowsStatus::kShortRow;
    if (d.photometric == 0) InvertBytes(row, static_cast<long>(rowBytes));
    if (swap) {
      if (sampleBits == 16) SwapBytes16(row, sampleCount);
      if (sampleBits == 32) SwapBytes32(row, sampleCount);
      if (sampleBits == 64) SwapBytes64(row, sampleCount);
    }
    rows.RowDone();
    if (rules.stopAtReadError && std::ferror(file)) return RowsStatus::kReadError;
    if (std::feof(file)) return RowsStatus::kEndOfFile;
  }
  return RowsStatus::kRead;
}

// Entries of the colour map of a raster of `bits` bits per pixel: 2^bits as
// an unsigned 16-bit number (so none from 16 bits on).
uint32_t ColorMapEntries(uint32_t bits) { return bits < 16 ? uint32_t(1) << bits : 0; }

// ---- the library's reader -----------------------------------------------------------

class RasterRows final : public TiffRows {
 public:
  explicit RasterRows(Raster2DAbstract* raster) : raster_(raster) {}
  uint8_t* Row(uint32_t y) override { return raster_->GetRowData(y); }

 private:
  Raster2DAbstract* const raster_;
};

Raster2DAbstract* CreateTiffRaster(const TiffDirectory& d, uint32_t bits) {
  if (!RasterBytesFit(d.width, d.length, static_cast<int>(bits))) return nullptr;
  switch (d.samplesPerPixel) {
    case 1:
      return CreateRaster2D(d.width, d.length, static_cast<int>(bits));
    case 3:
      return CreateRaster2DRGB(d.width, d.length, static_cast<int>(bits / 3));
    case 4:
      return CreateRaster2DRGBA(d.width, d.length, static_cast<int>(bits / 4));
    default:
      return nullptr;
  }
}

// The colour map of 2^bits entries, 16 bits a channel; none when it is the
// gray ramp of the raster's depth.
APalette* ReadColorMap(FILE* file, const TiffDirectory& d, uint32_t bits, int planes) {
  if (!SeekToOffset(file, d.colorMap)) return nullptr;
  const uint32_t n = ColorMapEntries(bits);
  APalette* palette = BuildPalette(n, 16);
  if (palette == nullptr) return nullptr;
  for (uint32_t channel = 0; channel < 3; ++channel)
    for (uint32_t i = 0; i < n; ++i) {
      uint16_t value = 0;
      d.read16(&value, file);
      palette->SetSample(3 * i + channel, value);
    }
  if (IsGrayRamp(palette, planes)) {
    delete palette;
    return nullptr;
  }
  return palette;
}

}  // namespace

Image LoadTIFF(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  TiffDirectory d;
  uint32_t bits = 0;
  StripOffsets offsets;
  Raster2DAbstract* raster = nullptr;
  if (ReadDirectory(file, d) == DirectoryStatus::kRead && StripsMatch(d, kLibraryRules) && Uncompressed(d) &&
      BitsPerPixel(file, d, kLibraryRules, bits) && bits <= 64 && (raster = CreateTiffRaster(d, bits)) != nullptr) {
    if (!offsets.Read(file, d)) {
      delete raster;
      raster = nullptr;
    }
  }
  if (raster != nullptr) {
    // A row never holds more than the raster's storage of a row.
    const size_t rowBytes = std::min<uint64_t>((uint64_t{bits} * d.width + 7) / 8,
                                               ::RowBytes(raster->GetPlanes(), raster->GetSize1D()));
    RasterRows rows(raster);
    const RowsStatus status = ReadRows(file, d, kLibraryRules, offsets, bits, rowBytes, rows);
    APalette* palette = nullptr;
    if (status != RowsStatus::kShortRow && d.colorMap != 0) palette = ReadColorMap(file, d, bits, raster->GetPlanes());
    image.SetRaster(raster);
    image.SetPalette(palette);
  }
  std::fclose(file);
  return image;
}

// ---- the reader inside a program's frame ---------------------------------------------

namespace {

namespace fr = frame_result;

class FrameRows final : public TiffRows {
 public:
  explicit FrameRows(PictureFrame& frame) : frame_(frame) {}
  uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

// Entry i is i * 255 / (count - 1) in all three channels.
bool IsGrayRampRgb(const uint8_t* rgb, uint32_t count) {
  const uint32_t divisor = count <= 1 ? 1 : count - 1;
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / divisor);
    if (rgb[3 * i] != v || rgb[3 * i + 1] != v || rgb[3 * i + 2] != v) return false;
  }
  return true;
}

// The colour map of a picture of up to 8 bits: the second stored byte of
// each 16-bit value. The picture gets it unless it is the gray ramp.
FrameResult ReadFrameColorMap(FILE* file, const TiffDirectory& d, uint32_t bits, PictureFrame& frame) {
  if (bits > 8 || !SeekToOffset(file, d.colorMap)) return fr::Done;
  const uint32_t n = ColorMapEntries(bits);
  uint8_t rgb[3 * 256] = {};
  bool whole = true;
  for (uint32_t channel = 0; channel < 3; ++channel)
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t stored[2] = {0, 0};
      if (std::fread(stored, 1, 2, file) != 2) whole = false;
      rgb[3 * i + channel] = stored[1];
    }
  if (!whole) return fr::IoError;
  if (!IsGrayRampRgb(rgb, n) && !frame.SetPalette(rgb, n)) return fr::OutOfMemory;
  return fr::Done;
}

FrameResult ReadFrameTiff(FILE* file, PictureFrame& frame) {
  TiffDirectory d;
  switch (ReadDirectory(file, d)) {
    case DirectoryStatus::kRead:
      break;
    case DirectoryStatus::kNotTiff:
      return fr::NotThisFormat;
    case DirectoryStatus::kShort:
      return fr::IoError;
  }
  uint32_t bits = 0;
  BitsPerPixel(file, d, kFrameRules, bits);
  if (!StripsMatch(d, kFrameRules) || !Uncompressed(d) || bits == 0 || bits > 32) return fr::BadData;
  StripOffsets offsets;
  if (!offsets.Read(file, d)) return fr::IoError;
  const FrameKind kind = d.samplesPerPixel == 3 ? FrameKind::Colour : FrameKind::Gray;
  if (!frame.Allocate(d.width, d.length, static_cast<int>(bits), kind)) return fr::Done;
  frame.StartProgress(frame.Height(), "Loading TIF");
  FrameRows rows(frame);
  const size_t rowBytes = (size_t{frame.Width()} * static_cast<unsigned>(frame.Depth()) + 7) / 8;
  switch (ReadRows(file, d, kFrameRules, offsets, bits, rowBytes, rows)) {
    case RowsStatus::kRead:
    case RowsStatus::kEndOfFile:
      break;
    case RowsStatus::kShortRow:
    case RowsStatus::kReadError:
      return fr::IoError;
  }
  return d.colorMap != 0 ? ReadFrameColorMap(file, d, bits, frame) : fr::Done;
}

}  // namespace

FrameResult ReadTiffInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = ReadFrameTiff(file, frame);
  return CloseFrameInput(file, result);
}

// ---- the library's writer ---------------------------------------------------------

namespace {

struct TiffEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint32_t value;
};

bool WriteEntry(FILE* file, const TiffEntry& e) {
  return WriteFields(file, "wwdd", e.tag, e.type, e.count, e.value) == 12;
}

// A side beyond 16 bits is written as a LONG.
TiffEntry SideEntry(uint16_t tag, uint32_t side) { return {tag, side > 0xFFFF ? kLong : kShort, 1, side}; }

}  // namespace

int SaveTIFF(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  const uint32_t width = raster->GetSize1D();
  const uint32_t rows = raster->GetSize2D();
  const int planes = raster->GetPlanes();
  const auto bits = static_cast<uint32_t>(std::abs(planes));
  const auto channels = static_cast<uint32_t>(std::max(1, raster->Channels()));
  const bool palette = image.GetKind() == ImageKindPalette;
  const bool floating = planes < 0;
  // StripByteCounts is required of baseline files: without it readers guess
  // the strip's length, and some cut deep samples to 8 bits.
  const uint32_t entryCount = 8 + (palette ? 1 : 0) + (floating ? 1 : 0);
  const uint32_t pixelStart = 14 + 12 * entryCount;
  const uint64_t rowBytes = (uint64_t{bits} * width + 7) / 8;
  const uint64_t tailStart = pixelStart + rowBytes * rows;
  const uint32_t mapEntries = palette && bits < 32 ? uint32_t(1) << bits : 0;
  // Every offset must fit the directory's 32-bit fields.
  if (tailStart + 6 * uint64_t{mapEntries} + 2 * channels > UINT32_MAX) return -1;

  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  const auto tail = static_cast<uint32_t>(tailStart);
  uint16_t photometric = channels > 1 ? 2 : 1;
  if (channels == 1 && palette) photometric = 3;
  TiffEntry entries[10];
  uint32_t n = 0;
  entries[n++] = SideEntry(kImageWidth, width);
  entries[n++] = SideEntry(kImageLength, rows);
  entries[n++] = {kBitsPerSample, kShort, channels, channels == 1 ? bits : tail};
  entries[n++] = {kCompression, kShort, 1, 1};
  entries[n++] = {kPhotometric, kShort, 1, photometric};
  entries[n++] = {kStripOffsets, kLong, 1, pixelStart};
  entries[n++] = {kSamplesPerPixel, kShort, 1, channels};
  entries[n++] = {kStripByteCounts, kLong, 1, static_cast<uint32_t>(rowBytes * rows)};
  if (palette) entries[n++] = {kColorMap, kShort, 3 * mapEntries, tail};
  // IEEE samples.
  if (floating) entries[n++] = {kSampleFormat, kShort, 1, 3};

  bool ok = WriteFields(file, "wwd", 0x4949, 42, 8) == 8 && WriteLE16(static_cast<uint16_t>(n), file) == 2;
  for (uint32_t i = 0; ok && i < n; ++i) ok = WriteEntry(file, entries[i]);
  ok = ok && WriteLE32(0, file) == 4;
  // A failed write is -2 wherever it happens; -1 stays for a file that
  // cannot be made and a raster without its rows.
  if (!ok) {
    std::fclose(file);
    return -2;
  }
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = raster->GetRowData(y);
    if (row == nullptr) {
      std::fclose(file);
      return -1;
    }
    if (std::fwrite(row, 1, rowBytes, file) != rowBytes) {
      std::fclose(file);
      return -2;
    }
  }
  if (palette) {
    const APalette* colours = image.Palette;
    const uint32_t channelBits = static_cast<uint32_t>(colours->GetPlanes()) / std::max<uint32_t>(1, colours->Channels());
    const uint32_t multiplier = channelBits == 8 ? 257 : 1;
    for (uint32_t channel = 0; ok && channel < 3; ++channel)
      for (uint32_t i = 0; ok && i < mapEntries; ++i)
        ok = WriteLE16(static_cast<uint16_t>(colours->GetSample(3 * i + channel) * multiplier), file) == 2;
  }
  if (channels > 1)
    for (uint32_t c = 0; ok && c < channels; ++c) ok = WriteLE16(static_cast<uint16_t>(bits / channels), file) == 2;
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -2;
}
