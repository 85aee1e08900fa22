// RAW files for both programs: one row writer.
#include "formats/raw.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "raster/raster2d.h"

namespace {

// Where the rows of a written file come from.
class RawRowSource {
 public:
  virtual ~RawRowSource() = default;
  virtual const uint8_t* Row(uint32_t y) = 0;
  virtual void RowWritten() {}
};

// `rows` rows of `length` bytes from the top. The length is the whole row,
// however long: no row is ever written in part.
bool WriteRawRows(FILE* file, uint32_t rows, uint64_t length, RawRowSource& source) {
  bool ok = true;
  for (uint32_t y = 0; ok && y < rows; ++y) {
    const uint8_t* row = source.Row(y);
    ok = row != nullptr && std::fwrite(row, 1, length, file) == length;
    source.RowWritten();
  }
  return ok;
}

class RasterRawRows final : public RawRowSource {
 public:
  explicit RasterRawRows(Raster2DAbstract* raster) : raster_(raster) {}
  const uint8_t* Row(uint32_t y) override { return raster_->GetRowData(y); }

 private:
  Raster2DAbstract* const raster_;
};

class FrameRawRows final : public RawRowSource {
 public:
  explicit FrameRawRows(PictureFrame& frame) : frame_(frame) {}
  const uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  void RowWritten() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

}  // namespace

int SaveRAW(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  const uint64_t length = (uint64_t{raster->GetSize1D()} * static_cast<unsigned>(std::abs(raster->GetPlanes())) + 7) / 8;
  RasterRawRows rows(raster);
  bool ok = WriteRawRows(file, raster->GetSize2D(), length, rows);
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}

bool WriteRawFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  const uint64_t length = (uint64_t{frame.Width()} * static_cast<unsigned>(frame.Depth()) + 7) / 8;
  FrameRawRows rows(frame);
  bool ok = WriteRawRows(file, frame.Height(), length, rows);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
