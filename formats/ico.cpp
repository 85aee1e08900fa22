// Windows icons for both programs: the library's LoadICO and SaveICO and the
// variant inside another program's picture frame (formats/picture_frame.h).
// Both read through ReadIcon and write through WriteIcon below; the header
// the frame reads, where its depth comes from and how its palette is made
// are IconRules, and each program's picture is an IconTarget.
#include "formats/ico.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/record_io.h"
#include "formats/bmp_core.h"
#include "formats/format_helpers.h"
#include "formats/format_rows.h"
#include "formats/frame_input.h"
#include "formats/frame_palette.h"
#include "raster/palette.h"
#include "raster/raster1d.h"
#include "raster/raster2d.h"

namespace {

// The first entry of the icon directory, layout "bbbbwwdd".
struct IconEntry {
  uint8_t Width = 0;
  uint8_t Height = 0;
  uint8_t ColourCount = 0;
  uint8_t Reserved = 0;
  uint16_t Layers = 0;
  uint16_t BitCount = 0;
  uint32_t Bytes = 0;
  uint32_t Offset = 0;
};

constexpr long kDirectoryBytes = 6 + 16;

// A width or height byte of 0 in the directory stands for 256 pixels.
uint32_t EntrySide(uint8_t side) { return side == 0 ? 256u : side; }

// Bytes of a row of `bits` a pixel, and the same padded to 4 bytes as icon
// rows (colour and mask alike) are stored.
uint64_t UnpaddedRowBytes(uint64_t width, unsigned bits) { return (width * bits + 7) / 8; }
uint64_t PaddedRowBytes(uint64_t width, unsigned bits) { return (UnpaddedRowBytes(width, bits) + 3) / 4 * 4; }

// Reads the directory header {0, 1, count > 0} and the first entry, and
// seeks to that entry's image. False when the file is no icon.
bool ReadIconDirectory(FILE* file, IconEntry& entry) {
  uint16_t reserved = 0, type = 0, count = 0;
  if (ReadFields(file, "www", &reserved, &type, &count) != 6 || reserved != 0 || type != 1 || count == 0)
    return false;
  if (ReadFields(file, "bbbbwwdd", &entry.Width, &entry.Height, &entry.ColourCount, &entry.Reserved, &entry.Layers,
                 &entry.BitCount, &entry.Bytes, &entry.Offset) != 16)
    return false;
  return entry.Offset <= static_cast<uint32_t>(INT32_MAX) && std::fseek(file, static_cast<long>(entry.Offset), SEEK_SET) == 0;
}

// What the image of an icon holds, as a program's rules read it.
struct IconLayout {
  uint32_t Width = 0;
  uint32_t Rows = 0;
  int Depth = 0;                // bits per pixel of the picture
  unsigned FileBits = 0;        // bits per pixel of the file's rows
  bool Colour = false;          // 24- or 32-bit pixels stored B, G, R (, A)
  uint32_t PaletteEntries = 0;  // entries the picture gets (2^depth up to 8 bits, else none)
  uint32_t StoredEntries = 0;   // 4-byte entries the file holds before the rows
  bool GrayUnderneath = false;  // entries not in the file keep the gray ramp, not black
  uint32_t HeaderBytes = 40;    // bytes of the info header, its size field included
  uint32_t StatedBytes = 0;     // the directory's byte count of the image
};

bool IsColourBitCount(unsigned bits) { return bits == 24 || bits == 32; }

// Bytes of padding after each colour row. Icons pad every row to 4 bytes;
// this library once wrote them unpadded, and such an icon tells itself by
// the byte count it states: exactly that of unpadded colour and mask rows,
// which padded rows would not give.
uint64_t RowPadding(const IconLayout& l) {
  const uint64_t colour = UnpaddedRowBytes(l.Width, l.FileBits), mask = UnpaddedRowBytes(l.Width, 1);
  const uint64_t paddedColour = PaddedRowBytes(l.Width, l.FileBits), paddedMask = PaddedRowBytes(l.Width, 1);
  const uint64_t before = uint64_t{l.HeaderBytes} + 4 * uint64_t{l.StoredEntries};
  const bool unpadded = colour + mask != paddedColour + paddedMask &&
                        l.StatedBytes == before + uint64_t{l.Rows} * (colour + mask);
  return unpadded ? 0 : paddedColour - colour;
}

struct IconRules {
  // Reads the info header, its 4-byte size first, and fills the layout;
  // false when the image is not one these rules read.
  bool (*readHeader)(FILE* file, const IconEntry& entry, IconLayout& layout);
};

bool IsIconHeaderSize(uint32_t size) { return size == 12 || size == 40 || size == 108 || size == 124; }

// The library's header: 12 bytes ("wwww") or 40, 108, 124 bytes
// ("ddwwdddddd", the rest of a longer one skipped); one colour layer and the
// entry's width. The depth is the header's bit count; a palette of 2^depth
// entries comes first for depths up to 8 (deeper rows have none, so no
// table of millions of entries is ever made).
bool ReadLibraryHeader(FILE* file, const IconEntry& entry, IconLayout& layout) {
  bmp::InfoHeader info;
  if (bmp::ReadInfoHeader(file, info, &IsIconHeaderSize) != bmp::InfoStatus::kOk) return false;
  if (static_cast<uint32_t>(info.Width) != EntrySide(entry.Width)) return false;
  if (info.Size > 40 && std::fseek(file, static_cast<long>(info.Size - 40), SEEK_CUR) != 0) return false;
  layout.Width = EntrySide(entry.Width);
  layout.Rows = EntrySide(entry.Height);
  layout.Depth = info.BitCount;
  layout.FileBits = info.BitCount;
  layout.Colour = IsColourBitCount(info.BitCount);
  layout.HeaderBytes = info.Size;
  layout.StatedBytes = entry.Bytes;
  if (layout.Depth >= 1 && layout.Depth <= 8) layout.PaletteEntries = layout.StoredEntries = uint32_t(1) << layout.Depth;
  return true;
}

// Depth of the frame's picture from the entry's colour count: 0 counts as
// 255, log2 rounded to the nearest integer, 2 bits become 4.
int DepthFromColourCount(uint8_t colourCount) {
  const unsigned count = colourCount == 0 ? 255 : colourCount;
  int depth = static_cast<int>(std::lround(std::log2(static_cast<double>(count))));
  if (depth == 2) depth = 4;
  return depth;
}

// Palette entries the frame's reader takes from the file: 16 for counts 4
// to 16, 256 for 0 and 255, else the count itself.
uint32_t FrameStoredEntries(uint8_t colourCount) {
  if (colourCount >= 4 && colourCount <= 16) return 16;
  if (colourCount == 0 || colourCount == 255) return 256;
  return colourCount;
}

// The frame's header: always 40 bytes, whatever its size field says; only
// the width is checked (the entry's, and within 16 bits). 24- and 32-bit
// icons become colour pictures of 24 bits; the depth of any other comes
// from the entry's colour count.
bool ReadFrameHeader(FILE* file, const IconEntry& entry, IconLayout& layout) {
  uint32_t size = 0;
  bmp::InfoHeader info;
  if (ReadLE32(&size, file) != 4) return false;
  if (ReadFields(file, "ddwwdddddd", &info.Width, &info.Height, &info.Layers, &info.BitCount, &info.Compression,
                 &info.ImageSize, &info.XResolution, &info.YResolution, &info.ColorsUsed,
                 &info.ColorsImportant) != 36)
    return false;
  if (static_cast<uint32_t>(info.Width) != EntrySide(entry.Width)) return false;
  layout.Width = EntrySide(entry.Width);
  layout.Rows = EntrySide(entry.Height);
  layout.StatedBytes = entry.Bytes;
  if (IsColourBitCount(info.BitCount)) {
    layout.Depth = 24;
    layout.FileBits = info.BitCount;
    layout.Colour = true;
    return true;
  }
  layout.Depth = DepthFromColourCount(entry.ColourCount);
  layout.FileBits = static_cast<unsigned>(layout.Depth);
  layout.PaletteEntries = layout.Depth <= 8 ? uint32_t(1) << layout.Depth : 0;
  layout.StoredEntries = FrameStoredEntries(entry.ColourCount);
  layout.GrayUnderneath = true;
  return true;
}

constexpr IconRules kLibraryRules{&ReadLibraryHeader};
constexpr IconRules kFrameRules{&ReadFrameHeader};

// The picture an icon is read into.
class IconTarget {
 public:
  virtual ~IconTarget() = default;
  // Makes the picture; its rows for the decoder, or null when it cannot be
  // made.
  virtual bmp::DibRows* MakeRaster(const IconLayout& layout) = 0;
  // `count` R, G, B entries.
  virtual void SetPalette(const uint8_t* rgb, uint32_t count) = 0;
  virtual void StartRows() {}
  // After the rows, read whole or not.
  virtual void RowsEnded() {}
};

enum class IconStatus {
  kRead,
  kNotIcon,    // not an icon, or an image the rules do not read
  kNoRaster,   // the picture could not be made
  kShortFile,  // the rows end early; what was read is kept
};

// The one icon reader: directory, first image's header, palette entries
// (blue, green, red, reserved, whatever the header size), then the rows
// from the last to the first, each padded to 4 bytes (RowPadding). The mask
// is not read.
IconStatus ReadIcon(FILE* file, const IconRules& rules, IconTarget& target) {
  IconEntry entry;
  if (!ReadIconDirectory(file, entry)) return IconStatus::kNotIcon;
  IconLayout layout;
  if (!rules.readHeader(file, entry, layout)) return IconStatus::kNotIcon;
  bmp::DibRows* rows = target.MakeRaster(layout);
  if (rows == nullptr) return IconStatus::kNoRaster;

  // Entries are read whatever becomes of them, so the rows are always
  // taken from where they are stored. At most 256 are stored.
  uint8_t rgb[3 * 256];
  if (layout.GrayUnderneath)
    frame_palette::FillGrayRamp(rgb, layout.PaletteEntries);
  else
    std::memset(rgb, 0, sizeof rgb);
  bmp::InfoHeader quadEntries;  // B, G, R, reserved
  quadEntries.Size = 40;
  bmp::ReadPaletteEntries(file, quadEntries, layout.StoredEntries, rgb);
  if (layout.PaletteEntries > 0) target.SetPalette(rgb, layout.PaletteEntries);

  target.StartRows();
  const uint64_t rowLength = UnpaddedRowBytes(layout.Width, layout.FileBits);
  const bool whole = bmp::DecodePlainRows(file, *rows, rowLength, static_cast<int>(RowPadding(layout)));
  target.RowsEnded();
  return whole ? IconStatus::kRead : IconStatus::kShortFile;
}

// ---- the library's reader ---------------------------------------------------

// 24- and 32-bit icons become colour rasters: their rows, read as stored,
// are turned from B, G, R (, A) once read, the alpha complemented as the
// bitmap reader does (formats/bmp.cpp), so that an opaque black pixel is 0.
class ImageTarget final : public IconTarget {
 public:
  bmp::DibRows* MakeRaster(const IconLayout& layout) override {
    if (layout.Colour) {
      if (!parts_.AdoptRaster(layout.FileBits == 32 ? CreateRaster2DRGBA(layout.Width, layout.Rows, 8)
                                                   : CreateRaster2DRGB(layout.Width, layout.Rows, 8)))
        return nullptr;
    } else if (!parts_.MakeRaster(layout.Width, layout.Rows, layout.Depth)) {
      return nullptr;
    }
    depth_ = layout.Depth;
    colourBits_ = layout.Colour ? layout.FileBits : 0;
    rows_ = std::make_unique<format_rows::LibraryRows>(parts_.Raster());
    return rows_.get();
  }
  void SetPalette(const uint8_t* rgb, uint32_t count) override { parts_.SetPalette(rgb, count, depth_); }
  void RowsEnded() override {
    Raster2DAbstract* raster = parts_.Raster();
    for (uint32_t y = 0; colourBits_ != 0 && y < raster->GetSize2D(); ++y) {
      if (colourBits_ == 32)
        SwapRedBlueInvertAlpha(raster->GetRowData(y), raster->GetSize1D());
      else
        SwapRedBlue(raster->GetRowData(y), raster->GetSize1D());
    }
  }
  void AttachTo(Image& image) { parts_.AttachTo(image); }

 private:
  format_rows::ImageParts parts_;
  int depth_ = 0;
  unsigned colourBits_ = 0;
  std::unique_ptr<format_rows::LibraryRows> rows_;
};

}  // namespace

Image LoadICO(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  ImageTarget target;
  const IconStatus status = ReadIcon(file, kLibraryRules, target);
  std::fclose(file);
  if (status == IconStatus::kRead || status == IconStatus::kShortFile) target.AttachTo(image);
  return image;
}

// ---- the reader inside a program's frame --------------------------------------

namespace {

namespace fr = frame_result;

// The colour rows of a frame's 24-bit picture, from a file's rows of 24- or
// 32-bit pixels stored B, G, R (, A): each row is read into a scratch row
// and stored as R, G, B, the alpha dropped; one progress step a row.
class FrameColourRows final : public bmp::DibRows {
 public:
  FrameColourRows(PictureFrame& frame, unsigned fileBits)
      : DibRows(frame.Width(), frame.Height(), UnpaddedRowBytes(frame.Width(), fileBits)),
        frame_(frame),
        fileBits_(fileBits),
        scratch_(static_cast<size_t>(RowBytes)) {}
  uint8_t* Row(uint32_t y) override {
    current_ = y;
    return scratch_.data();
  }
  void SetPixel(uint32_t, uint32_t, uint32_t) override {}
  void RowDone() override {
    if (fileBits_ == 32)
      CopySwapRedBlue32To24(frame_.Row(current_), scratch_.data(), Width);
    else
      CopySwapRedBlue24(frame_.Row(current_), scratch_.data(), Width);
    frame_.StepProgress();
  }

 private:
  PictureFrame& frame_;
  const unsigned fileBits_;
  std::vector<uint8_t> scratch_;
  uint32_t current_ = 0;
};

class FrameTarget final : public IconTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  bmp::DibRows* MakeRaster(const IconLayout& layout) override {
    const FrameKind kind = layout.Colour ? FrameKind::Colour : FrameKind::Gray;
    if (!frame_.Allocate(layout.Width, layout.Rows, layout.Depth, kind)) return nullptr;
    if (layout.Colour)
      rows_ = std::make_unique<FrameColourRows>(frame_, layout.FileBits);
    else
      rows_ = std::make_unique<format_rows::FrameRows>(frame_);
    return rows_.get();
  }
  void SetPalette(const uint8_t* rgb, uint32_t count) override { frame_.SetPalette(rgb, count); }
  void StartRows() override { frame_.StartProgress(frame_.Height(), "Loading ICO"); }

 private:
  PictureFrame& frame_;
  std::unique_ptr<bmp::DibRows> rows_;
};

}  // namespace

FrameResult ReadIcoInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameTarget target(frame);
  FrameResult result = fr::Done;
  switch (ReadIcon(file, kFrameRules, target)) {
    case IconStatus::kNotIcon:
      result = fr::NotThisFormat;
      break;
    case IconStatus::kShortFile:
      result = fr::IoError;
      break;
    case IconStatus::kRead:
    case IconStatus::kNoRaster:  // the frame has recorded why
      break;
  }
  return CloseFrameInput(file, result);
}

// ---- the one writer -------------------------------------------------------

namespace {

// The rows of a written icon.
class IconRowSource {
 public:
  virtual ~IconRowSource() = default;
  // Row y, at least (depth * width + 7) / 8 bytes.
  virtual const uint8_t* Row(uint32_t y) = 0;
  virtual void RowWritten() {}
};

// Whether a picture fits an icon of this writer: 1 to 8 bits, at most 255
// columns and 255 rows.
bool FitsIcon(uint32_t width, uint32_t rows, int depth) {
  return depth >= 1 && depth <= 8 && width <= 255 && rows <= 255;
}

// One icon with one image: directory, 40-byte header with twice the rows,
// the 2^depth entries `rgb` (R, G, B) as blue, green, red, 0, the rows from
// the last to the first, then an all-zero (opaque) mask, each row padded
// to 4 bytes. False when a write fails.
bool WriteIcon(FILE* file, uint32_t width, uint32_t rows, int depth, const uint8_t* rgb, IconRowSource& source) {
  const uint32_t entries = uint32_t(1) << depth;
  const auto rowBytes = static_cast<uint32_t>(UnpaddedRowBytes(width, static_cast<unsigned>(depth)));
  const auto paddedRowBytes = static_cast<uint32_t>(PaddedRowBytes(width, static_cast<unsigned>(depth)));
  const auto maskBytes = static_cast<uint32_t>(PaddedRowBytes(width, 1));
  const uint32_t colourCount = depth == 8 ? 255 : entries;
  const uint32_t imageBytes = 4 * entries + rows * (paddedRowBytes + maskBytes) + 40;

  bool ok = WriteFields(file, "www", 0, 1, 1) == 6;
  ok = ok && WriteFields(file, "bbbbwwdd", width, rows, colourCount, 0, 0, 0, imageBytes,
                         static_cast<uint32_t>(kDirectoryBytes)) == 16;
  ok = ok && WriteFields(file, "dddwwdddddd", 40u, width, 2 * rows, 1, depth, 0u,
                         (paddedRowBytes + maskBytes) * rows, 0u, 0u, 0u, 0u) == 40;
  if (ok) {
    uint8_t quads[4 * 256];
    for (uint32_t i = 0; i < entries; ++i) {
      quads[4 * i] = rgb[3 * i + 2];
      quads[4 * i + 1] = rgb[3 * i + 1];
      quads[4 * i + 2] = rgb[3 * i];
      quads[4 * i + 3] = 0;
    }
    ok = std::fwrite(quads, 4, entries, file) == entries;
  }
  static const uint8_t kPadding[3] = {0, 0, 0};
  for (uint32_t y = rows; ok && y-- > 0;) {
    const uint8_t* row = source.Row(y);
    ok = row != nullptr && std::fwrite(row, 1, rowBytes, file) == rowBytes &&
         std::fwrite(kPadding, 1, paddedRowBytes - rowBytes, file) == paddedRowBytes - rowBytes;
    source.RowWritten();
  }
  if (ok && maskBytes > 0) {
    const std::vector<uint8_t> mask(maskBytes, 0);
    for (uint32_t y = 0; ok && y < rows; ++y) ok = std::fwrite(mask.data(), 1, maskBytes, file) == maskBytes;
  }
  return ok;
}

// ---- the library's writer ----------------------------------------------------

// The 2^depth entries of an Image: its palette by the high 8 bits of each
// channel (entries past its end black), or the gray ramp without one.
void ImagePaletteEntries(const Image& image, int depth, uint8_t* rgb) {
  const uint32_t entries = uint32_t(1) << depth;
  const APalette* palette = image.Palette;
  if (palette == nullptr) {
    frame_palette::FillGrayRamp(rgb, entries);
    return;
  }
  const int channels = palette->Channels() > 0 ? palette->Channels() : 3;
  const int shift = std::max(0, std::abs(palette->GetPlanes()) / channels - 8);
  const uint32_t size = palette->GetSize1D();
  for (uint32_t i = 0; i < 3 * entries; ++i)
    rgb[i] = i / 3 < size ? static_cast<uint8_t>(palette->GetSample(i) >> shift) : 0;
}

class RasterRowSource final : public IconRowSource {
 public:
  explicit RasterRowSource(Raster2DAbstract* raster) : raster_(raster) {}
  const uint8_t* Row(uint32_t y) override { return raster_->GetRowData(y); }

 private:
  Raster2DAbstract* const raster_;
};

}  // namespace

int SaveICO(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  // 4-bit palette indices are stored as 4-bit rows.
  const int depth = std::abs(raster->GetPlanes());
  if (!FitsIcon(raster->GetSize1D(), raster->GetSize2D(), depth)) return -9;
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  uint8_t rgb[3 * 256];
  ImagePaletteEntries(image, depth, rgb);
  RasterRowSource rows(raster);
  bool ok = WriteIcon(file, raster->GetSize1D(), raster->GetSize2D(), depth, rgb, rows);
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}

// ---- the writer inside a program's frame --------------------------------------

namespace {

// The 2^depth entries of a frame's picture: its palette (entries it does
// not hold black), or the gray ramp without one.
void FramePaletteEntries(PictureFrame& frame, int depth, uint8_t* rgb) {
  const uint32_t entries = uint32_t(1) << depth;
  unsigned count = 0;
  const uint8_t* palette = frame.Palette(count);
  if (palette == nullptr) {
    frame_palette::FillGrayRamp(rgb, entries);
    return;
  }
  const uint32_t kept = std::min<uint32_t>(count, entries);
  if (kept > 0) std::memcpy(rgb, palette, 3 * size_t(kept));
  std::memset(rgb + 3 * size_t(kept), 0, 3 * size_t(entries - kept));
}

class FrameRowSource final : public IconRowSource {
 public:
  explicit FrameRowSource(PictureFrame& frame) : frame_(frame) {}
  const uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  void RowWritten() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

}  // namespace

bool WriteIcoFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  const int depth = frame.Depth();
  if (!FitsIcon(frame.Width(), frame.Height(), depth)) return false;
  FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  frame.StartProgress(frame.Height(), "Saving ICO");
  uint8_t rgb[3 * 256];
  FramePaletteEntries(frame, depth, rgb);
  FrameRowSource rows(frame);
  bool ok = WriteIcon(file, frame.Width(), frame.Height(), depth, rgb, rows);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
