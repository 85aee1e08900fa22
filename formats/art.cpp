// ART files for both programs: one header check, one row reader and one
// writer, over a library raster or a frame's picture.
#include "formats/art.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/record_io.h"
#include "base/tokenizer.h"
#include "formats/format_rows.h"
#include "formats/frame_input.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

struct ArtLayout {
  uint32_t Width = 0;
  uint32_t Rows = 0;
  uint64_t RowLength = 0;  // bytes of pixels a row
  unsigned Pad = 0;        // 1 when the row length is odd
};

ArtLayout LayoutOf(uint32_t width, uint32_t rows) {
  ArtLayout layout{width, rows, (uint64_t{width} + 7) / 8, 0};
  layout.Pad = static_cast<unsigned>(layout.RowLength & 1);
  return layout;
}

// Reads the four words; true when the file is exactly as long as they say.
bool ReadArtHeader(FILE* file, ArtLayout& layout) {
  uint16_t zero1 = 0, width = 0, zero2 = 0, rows = 0;
  if (ReadFields(file, "wwww", &zero1, &width, &zero2, &rows) != 8) return false;
  layout = LayoutOf(width, rows);
  const long size = FileSize(file);
  return size >= 0 && static_cast<uint64_t>(size) == (layout.RowLength + layout.Pad) * layout.Rows + 8;
}

// Reads the rows from the top; false at a short read (the row keeps the
// bytes that came, later rows stay as they were).
bool ReadArtRows(FILE* file, const ArtLayout& layout, bmp::DibRows& rows) {
  const size_t length = static_cast<size_t>(std::min(layout.RowLength, rows.RowBytes));
  for (uint32_t y = 0; y < rows.Rows; ++y) {
    if (std::fread(rows.Row(y), 1, length, file) != length) return false;
    uint8_t pad[1];
    if (layout.Pad != 0 && std::fread(pad, 1, 1, file) != 1) return false;
    rows.RowDone();
  }
  return true;
}

// 1-bit rows of a written file.
class ArtRowSource {
 public:
  virtual ~ArtRowSource() = default;
  // Row y as packed 1-bit pixels; null when it cannot be had.
  virtual const uint8_t* Row(uint32_t y) = 0;
  virtual void RowWritten() {}
};

// The header and the rows from the top, each padded to an even length.
bool WriteArt(FILE* file, const ArtLayout& layout, ArtRowSource& source) {
  bool ok = WriteFields(file, "wwww", 0, layout.Width, 0, layout.Rows) == 8;
  static const uint8_t kZero[1] = {0};
  for (uint32_t y = 0; ok && y < layout.Rows; ++y) {
    const uint8_t* row = source.Row(y);
    ok = row != nullptr && std::fwrite(row, 1, layout.RowLength, file) == layout.RowLength;
    if (ok && layout.Pad != 0) ok = std::fwrite(kZero, 1, 1, file) == 1;
    source.RowWritten();
  }
  return ok;
}

bool FitsHeader(uint32_t width, uint32_t rows) { return width <= UINT16_MAX && rows <= UINT16_MAX; }

// A library raster's rows, converted into a 1-bit row unless they are 1 bit.
class RasterArtRows final : public ArtRowSource {
 public:
  explicit RasterArtRows(Raster2DAbstract* raster) : raster_(raster) {
    if (raster->GetPlanes() != 1) {
      conversion_.reset(CreateRaster1D(raster->GetSize1D(), 1));
      failed_ = conversion_ == nullptr || (raster->GetSize1D() > 0 && conversion_->Data1D == nullptr);
    }
  }
  const uint8_t* Row(uint32_t y) override {
    if (failed_) return nullptr;
    if (!conversion_) return raster_->GetRowData(y);
    conversion_->Set(*raster_->GetRowRaster(y));
    return conversion_->Data1D;
  }

 private:
  Raster2DAbstract* const raster_;
  std::unique_ptr<Raster1DAbstract> conversion_;
  bool failed_ = false;
};

// A frame's rows: 1-bit gray rows as they are; other depths, and 1-bit
// indices whose palette may order black and white either way, through R, G, B.
class FrameArtRows final : public ArtRowSource {
 public:
  explicit FrameArtRows(PictureFrame& frame)
      : frame_(frame), packed_((size_t{frame.Width()} + 7) / 8), rgb_(size_t{frame.Width()} * 3) {}
  const uint8_t* Row(uint32_t y) override {
    if (frame_.Depth() == 1 && frame_.Kind() != FrameKind::Palette) return frame_.Row(y);
    frame_.RowToRgb24(y, rgb_.data());
    std::fill(packed_.begin(), packed_.end(), 0);
    for (uint32_t x = 0; x < frame_.Width(); ++x) {
      const unsigned mean = (rgb_[3 * x] + rgb_[3 * x + 1] + rgb_[3 * x + 2]) / 3;
      if (mean >= 128) packed_[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return packed_.data();
  }
  void RowWritten() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
  std::vector<uint8_t> packed_;
  std::vector<uint8_t> rgb_;
};

namespace fr = frame_result;

}  // namespace

Image LoadART(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  ArtLayout layout;
  if (ReadArtHeader(file, layout)) {
    if (Raster2DAbstract* raster = CreateRaster2D(layout.Width, layout.Rows, 1)) {
      format_rows::LibraryRows rows(raster);
      ReadArtRows(file, layout, rows);
      image.SetRaster(raster);
    }
  }
  std::fclose(file);
  return image;
}

int SaveART(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  if (!FitsHeader(raster->GetSize1D(), raster->GetSize2D())) return -1;
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  RasterArtRows rows(raster);
  bool ok = WriteArt(file, LayoutOf(raster->GetSize1D(), raster->GetSize2D()), rows);
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}

FrameResult ReadArtInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = fr::Done;
  ArtLayout layout;
  if (!ReadArtHeader(file, layout)) {
    result = fr::NotThisFormat;
  } else if (frame.Allocate(layout.Width, layout.Rows, 1, FrameKind::Gray)) {
    frame.StartProgress(frame.Height(), "Loading ART");
    format_rows::FrameRows rows(frame);
    if (!ReadArtRows(file, layout, rows)) result = fr::IoError;
  }
  return CloseFrameInput(file, result);
}

bool WriteArtFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0 || !FitsHeader(frame.Width(), frame.Height())) return false;
  FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  FrameArtRows rows(frame);
  bool ok = WriteArt(file, LayoutOf(frame.Width(), frame.Height()), rows);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
