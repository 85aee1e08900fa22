#pragma once
// The rows a format's decoder fills, for the two kinds of picture the
// formats serve: a raster of the picture library, and the picture of a
// program's frame (one progress step a finished row). Both give rows of
// packed pixels, first pixel in the top bits, as bmp::DibRows.

#include <cstdint>

#include "formats/bmp_core.h"
#include "formats/picture_frame.h"
#include "raster/raster1d.h"
#include "raster/raster2d.h"

namespace format_rows {

// The rows of a library raster, as stored.
class LibraryRows final : public bmp::DibRows {
 public:
  explicit LibraryRows(Raster2DAbstract* raster)
      : DibRows(raster->GetSize1D(), raster->GetSize2D(), ::RowBytes(raster->GetPlanes(), raster->GetSize1D())),
        raster_(raster) {}
  uint8_t* Row(uint32_t y) override { return raster_->GetRowData(y); }
  void SetPixel(uint32_t x, uint32_t y, uint32_t value) override { raster_->SetValue2D(x, y, value); }

 private:
  Raster2DAbstract* const raster_;
};

// The rows of a frame's picture after its Allocate; each RowDone is one
// progress step.
class FrameRows final : public bmp::DibRows {
 public:
  explicit FrameRows(PictureFrame& frame)
      : DibRows(frame.Width(), frame.Height(),
                (uint64_t{frame.Width()} * static_cast<unsigned>(frame.Depth()) + 7) / 8),
        frame_(frame) {}
  uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  // The formats that fill a frame this way store whole bytes only.
  void SetPixel(uint32_t, uint32_t, uint32_t) override {}
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

}  // namespace format_rows
