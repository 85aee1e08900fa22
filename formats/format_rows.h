#pragma once
// The rows a format's decoder fills, for the two kinds of picture the
// formats serve: a raster of the picture library, and the picture of a
// program's frame (one progress step a finished row). Both give rows of
// packed pixels, first pixel in the top bits, as bmp::DibRows. ImageParts
// holds what a library reader makes until the read is over.

#include <cstdint>

#include "formats/bmp_core.h"
#include "formats/picture_frame.h"
#include "raster/image.h"
#include "raster/palette.h"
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

// The raster and palette a library reader builds, owned until AttachTo
// hands them to an Image; a read that gives up frees them with the parts.
class ImageParts {
 public:
  ImageParts() = default;
  ~ImageParts() {
    delete raster_;
    delete palette_;
  }
  ImageParts(const ImageParts&) = delete;
  ImageParts& operator=(const ImageParts&) = delete;

  // False when there was no memory for the raster.
  bool MakeRaster(uint32_t width, uint32_t height, int depth) {
    return AdoptRaster(CreateRaster2D(width, height, depth));
  }
  // Takes a raster the caller made (with a colour factory, say); false for
  // null.
  bool AdoptRaster(Raster2DAbstract* raster) {
    raster_ = raster;
    return raster_ != nullptr;
  }
  Raster2DAbstract* Raster() const { return raster_; }
  // `count` R, G, B triples. The palette is dropped when it is the gray ramp
  // of `depth`, so such a picture stays gray.
  void SetPalette(const uint8_t* rgb, uint32_t count, int depth) {
    palette_ = BuildPalette(count, 8);
    if (palette_ == nullptr) return;
    for (uint32_t i = 0; i < 3 * count; ++i) palette_->SetSample(i, rgb[i]);
    if (IsGrayRamp(palette_, depth)) {
      delete palette_;
      palette_ = nullptr;
    }
  }
  // Gives the raster and palette made so far to `image`.
  void AttachTo(Image& image) {
    image.SetRaster(raster_);
    image.SetPalette(palette_);
    raster_ = nullptr;
    palette_ = nullptr;
  }

 private:
  Raster2DAbstract* raster_ = nullptr;
  APalette* palette_ = nullptr;
};

}  // namespace format_rows
