/*
 * Binds the chain tracer to a raster whose depth is known only at run time. Vectorize empties the
 * target, copies the raster's size and depth to it and picks a pixel accessor by Bpp; Run then
 * passes that accessor to VectorizePixels together with the target's polyline list. The accessors
 * share one interface and work directly on the raster, so tracing changes it. The overload taking
 * a progress indicator wraps it in an observer and calls the other.
 */
#include "vector/vectorizer.h"

#include <cstdint>
#include <memory>

#include "vector/chain_tracer.h"
#include "vector/picture/progress.h"
#include "vector/picture/screen_graphics.h"

namespace {

// Pixels of a raster picture of one depth, read and written in its rows.
template <int kBpp>
class RasterPixels {
 public:
  // Keeps the picture's row table and size, so the rows must stay in place for the whole run.
  explicit RasterPixels(RasterPicture& picture) : rows_(picture.Rows), width_(picture.Width),
                                                  height_(picture.Height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }

  std::uint32_t Get(int x, int y) const {
    const std::uint8_t* row = rows_[y];
    if constexpr (kBpp == 1) {
      // The leftmost pixel sits in the highest bit: x = 10 reads byte 1, shifted right by 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    } else if constexpr (kBpp == 2) {
      return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    } else if constexpr (kBpp == 4) {
      return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
    } else if constexpr (kBpp == 8) {
      return row[x];
    } else {
      constexpr int kBytes = kBpp / 8;
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * kBytes;
      std::uint32_t v = 0;
      // Lowest byte first: bytes 0x34, 0x12 give 0x1234 at 16 bits.
      for (int i = kBytes - 1; i >= 0; --i) v = (v << 8) | p[i];
      return v;
    }
  }

  void Set(int x, int y, std::uint32_t value) {
    std::uint8_t* row = rows_[y];
    if constexpr (kBpp == 1 || kBpp == 2 || kBpp == 4) {
      constexpr int kPerByte = 8 / kBpp;
      constexpr std::uint32_t kMask = (1u << kBpp) - 1;
      // Must match the shifts in Get: at 2 bits, x = 5 gives (4 - 1 - 1) * 2 = 4, in byte 1.
      const int shift = (kPerByte - 1 - x % kPerByte) * kBpp;
      std::uint8_t& byte = row[x / kPerByte];
      const std::uint32_t v = kBpp == 1 ? (value != 0) : (value & kMask);
      // Clears only this pixel's bits before setting them, so neighbours in the same byte keep
      // their values.
      byte = static_cast<std::uint8_t>((byte & ~(kMask << shift)) | (v << shift));
    } else {
      constexpr int kBytes = kBpp / 8;
      std::uint8_t* p = row + static_cast<std::size_t>(x) * kBytes;
      for (int i = 0; i < kBytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

 private:
  std::uint8_t** rows_;
  int width_;
  int height_;
};

// Any other depth through the picture's own pixel access.
class GenericRasterPixels {
 public:
  explicit GenericRasterPixels(RasterPicture& picture) : picture_(picture) {}
  int Width() const { return picture_.Width; }
  int Height() const { return picture_.Height; }
  std::uint32_t Get(int x, int y) const { return picture_.GetValue2D(x, y); }
  void Set(int x, int y, std::uint32_t value) { picture_.SetValue2D(x, y, value); }

 private:
  RasterPicture& picture_;
};

// The program's hooks: a progress step per column and, with ShowProgress,
// drawing on the graphics screen.
class ScreenObserver : public VectorizeObserver {
 public:
  explicit ScreenObserver(PercentProgress* progress) : progress_(progress) {}
  void ColumnDone() override {
    if (progress_) progress_->Step();
  }
  void SetDrawColour(std::uint32_t colour) override { SetDrawColor(colour); }
  // The leading :: reaches the global drawing function; without it the hook would call itself.
  void PlotPixel(int x, int y, std::uint32_t colour) override { ::PlotPixel(x, y, colour); }
  void DrawLine(int x1, int y1, int x2, int y2) override { DrvLine(x1, y1, x2, y2); }

 private:
  PercentProgress* progress_;
};

// One instance per accessor, which settles the depth once instead of at each pixel.
template <class Pixels>
void Run(RasterPicture& raster, const VectorizeParams& params, PolylineList& out,
         VectorizeObserver* observer) {
  Pixels pixels(raster);
  VectorizePixels(pixels, params, out, observer);
}

}  // namespace

void Vectorize(RasterPicture& raster, VectorPicture& vector, VectorizeParams* params,
               VectorizeObserver* observer) {
  // Takes ownership before the early return below, so the record is deleted on every path. A
  // record on the stack needs FreeAfterUse off, which DefaultVectorizeParams turns on.
  const std::unique_ptr<VectorizeParams> handedOver(params && params->FreeAfterUse ? params
                                                                                   : nullptr);
  vector.Clear();
  if (!raster.HasData()) return;
  vector.Width = raster.Width;
  vector.Height = raster.Height;
  vector.Bpp = raster.Bpp;
  // A copy; FreeAfterUse in the default record has no effect, since only the caller's pointer is
  // ever owned.
  const VectorizeParams own = params ? *params : DefaultVectorizeParams(raster.Bpp);
  PolylineList& out = vector.Polylines();
  switch (raster.Bpp) {
    case 1: Run<RasterPixels<1>>(raster, own, out, observer); break;
    case 2: Run<RasterPixels<2>>(raster, own, out, observer); break;
    case 4: Run<RasterPixels<4>>(raster, own, out, observer); break;
    case 8: Run<RasterPixels<8>>(raster, own, out, observer); break;
    case 16: Run<RasterPixels<16>>(raster, own, out, observer); break;
    case 24: Run<RasterPixels<24>>(raster, own, out, observer); break;
    case 32: Run<RasterPixels<32>>(raster, own, out, observer); break;
    default: Run<GenericRasterPixels>(raster, own, out, observer); break;
  }
}

void Vectorize(RasterPicture& raster, VectorPicture& vector, VectorizeParams* params,
               PercentProgress* progress) {
  // Lives on the stack until tracing ends. Its type selects the observer overload, so the call
  // below does not recurse.
  ScreenObserver observer(progress);
  Vectorize(raster, vector, params, &observer);
}
