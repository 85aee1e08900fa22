#include "raster/image_ops.h"

#include <algorithm>

#include "base/memory.h"
#include "raster/palette.h"
#include "raster/raster1d.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"

namespace {

// Fills every row of a new raster of `depth` bits and the source's shape from
// the matching source row; the result has no raster when the source has none
// or the new one cannot be made.
template <class FillRow>
Image MapRows(const Image& source, int depth, FillRow fill) {
  Image result;
  if (source.Raster == nullptr) return result;
  Raster2DAbstract* from = source.Raster;
  Raster2DAbstract* to = CreateRaster2D(from->GetSize1D(), from->Size2D, depth);
  if (to == nullptr) return result;
  for (uint32_t y = 0; y < to->Size2D; ++y) fill(*from->GetRowRaster(y), *to->GetRowRaster(y));
  result.SetRaster(to);
  return result;
}

}  // namespace

Image PeelPlane(Image image, int8_t n) {
  Image result = MapRows(
      image, 1, [n](Raster1DAbstract& from, Raster1DAbstract& to) { from.Peel1Bit(to.Data1D, n); });
  result.SetPalette(image.Palette);
  return result;
}

Image PeelBytePlane(Image image, int8_t n) {
  const auto shift = static_cast<int8_t>(static_cast<uint8_t>(n) * 8u);
  Image result = MapRows(image, 8, [shift](Raster1DAbstract& from, Raster1DAbstract& to) {
    from.Peel8Bit(to.Data1D, shift);
  });
  result.SetPalette(image.Palette);
  return result;
}

Image Threshold(Image image, uint32_t t) {
  return MapRows(image, 1, [t](Raster1DAbstract& from, Raster1DAbstract& to) {
    const uint32_t width = from.GetSize1D();
    for (uint32_t x = 0; x < width; ++x) to.SetValue1D(x, from.GetValue1D(x) > t ? 1 : 0);
  });
}

namespace {

// The clamped running box sums of one mean-filter call. The window of output
// index i covers i - r + 1 .. i - r + n with r = n / 2 + 1 (centred for odd
// n, one more before than after for even n), each index clamped into the
// picture. Sums are 64-bit, the horizontal total 128-bit, so no window size
// an int can hold overflows them.
class BoxMean {
 public:
  BoxMean(uint32_t n, uint32_t width, uint32_t rows)
      : n_(n), r_(n / 2 + 1), width_(width), rows_(rows) {
    std::size_t bytes = 0;
    if (CheckedBytes(width, sizeof(uint64_t), bytes))
      sums_ = static_cast<uint64_t*>(MemAlloc(bytes));
  }
  ~BoxMean() { MemFree(sums_); }
  BoxMean(const BoxMean&) = delete;
  BoxMean& operator=(const BoxMean&) = delete;

  bool Valid() const { return sums_ != nullptr; }

  // Runs one channel: `load`(k) brings source row k to 8 bits in `line`,
  // `store`(y) takes output row y from `line`.
  template <class Load, class Store>
  void Run(uint8_t* line, Load load, Store store) {
    std::fill(sums_, sums_ + width_, uint64_t{0});
    // The window before row 0 (rows -r .. n - r - 1): row 0 and the last row
    // may stand for many clamped indices, so each row is loaded once with its
    // multiplicity, whatever n is.
    const int64_t first = -static_cast<int64_t>(r_);
    const int64_t last = static_cast<int64_t>(n_) - r_ - 1;
    for (uint32_t k = 0; k < rows_; ++k) {
      const uint64_t times = Multiplicity(k, rows_, first, last);
      if (times == 0) continue;
      load(k);
      for (uint32_t x = 0; x < width_; ++x) sums_[x] += times * line[x];
    }
    for (uint32_t y = 0; y < rows_; ++y) {
      load(ClampIndex(static_cast<int64_t>(y) - r_, rows_));
      for (uint32_t x = 0; x < width_; ++x) sums_[x] -= line[x];
      load(ClampIndex(static_cast<int64_t>(y) - r_ + n_, rows_));
      for (uint32_t x = 0; x < width_; ++x) sums_[x] += line[x];
      HorizontalPass(line);
      store(y);
    }
  }

 private:
  static uint32_t ClampIndex(int64_t i, uint32_t count) {
    if (i < 0) return 0;
    if (i >= count) return count - 1;
    return static_cast<uint32_t>(i);
  }

  // How many indices of first .. last clamp to k in 0 .. count - 1.
  static uint64_t Multiplicity(uint32_t k, uint32_t count, int64_t first, int64_t last) {
    int64_t lo = k;
    int64_t hi = k;
    if (k == 0) lo = first;
    if (k == count - 1) hi = last;
    lo = std::max(lo, first);
    hi = std::min(hi, last);
    return hi < lo ? 0 : static_cast<uint64_t>(hi - lo + 1);
  }

  void HorizontalPass(uint8_t* out) const {
    const int64_t first = -static_cast<int64_t>(r_);
    const int64_t last = static_cast<int64_t>(n_) - r_ - 1;
    unsigned __int128 acc = 0;
    for (uint32_t k = 0; k < width_; ++k)
      acc += static_cast<unsigned __int128>(Multiplicity(k, width_, first, last)) * sums_[k];
    const unsigned __int128 area = static_cast<unsigned __int128>(n_) * n_;
    const unsigned __int128 half = area / 2;
    for (uint32_t x = 0; x < width_; ++x) {
      acc += sums_[ClampIndex(static_cast<int64_t>(x) - r_ + n_, width_)];
      acc -= sums_[ClampIndex(static_cast<int64_t>(x) - r_, width_)];
      out[x] = static_cast<uint8_t>((acc + half) / area);
    }
  }

  const uint32_t n_;
  const uint32_t r_;
  const uint32_t width_;
  const uint32_t rows_;
  uint64_t* sums_ = nullptr;
};

}  // namespace

Image MeanFilter(const Image& image, int n) {
  Image result;
  if (n <= 0 || image.Raster == nullptr) return result;
  Raster2DAbstract* source = image.Raster;
  const uint32_t width = source->GetSize1D();
  const uint32_t rows = source->Size2D;
  const int passes = image.GetKind() == ImageKindTrueColor ? 3 : 1;

  result.Create(width, rows, source->GetPlanes());
  // A source without pixels gives its empty raster of the source's depth.
  if (result.Raster == nullptr || result.Raster->Size2D == 0) return result;
  Raster2DAbstract* target = result.Raster;

  BoxMean box(static_cast<uint32_t>(n), width, rows);
  Raster1DInt8 line;
  line.Allocate1D(width);
  if (!box.Valid() || line.Data1D == nullptr) return Image();

  // A new raster starts zero-filled, so with three passes the bits above the
  // three channels (alpha of a 32-bit source) stay 0.
  for (int c = 0; c < passes; ++c) {
    const auto shift = static_cast<int8_t>(8 * c);
    auto load = [&](uint32_t k) {
      Raster1DAbstract* row = source->GetRowRaster(k);
      if (passes == 1)
        line.Set(*row);
      else
        row->Peel8Bit(line.Data1D, shift);
    };
    auto store = [&](uint32_t y) {
      Raster1DAbstract* row = target->GetRowRaster(y);
      if (passes == 1)
        line.Get(*row);
      else
        row->Join8Bit(line.Data1D, shift);
    };
    box.Run(line.Data1D, load, store);
  }
  return result;
}

void ConvertToGray(Image* image) {
  for (Image* page = image; page != nullptr; page = page->Next) {
    const ImageKind kind = page->GetKind();
    if (kind != ImageKindPalette && kind != ImageKindTrueColor) continue;
    Raster2DAbstract* source = page->Raster;
    const uint32_t width = source->GetSize1D();
    Raster2DAbstract* gray = CreateRaster2D(width, source->Size2D, 8);
    if (gray == nullptr) continue;
    for (uint32_t y = 0; y < gray->Size2D; ++y) {
      Raster1DAbstract* from = source->GetRowRaster(y);
      Raster1DAbstract* to = gray->GetRowRaster(y);
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t v = from->GetValue1D(x);
        if (kind == ImageKindPalette) v = page->Palette->GetValue1D(v);
        to->SetValue1D(x, GrayOfColour(ColorQuad{v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, 0}));
      }
    }
    page->SetRaster(gray);
    page->SetPalette(nullptr);
  }
}

uint32_t GrayOfColour(const ColorQuad& colour) {
  return static_cast<uint32_t>((uint64_t{colour.R} + colour.G + colour.B) / 3);
}

namespace {

// A level of `from` bits at `to` bits: bits repeated from the top when
// widening, the top bits kept when narrowing.
uint32_t RescaleLevel(uint32_t level, int from, int to) {
  if (to <= from) return level >> (from - to);
  uint64_t wide = 0;
  int filled = 0;
  for (; filled < to; filled += from) wide = wide << from | level;
  return static_cast<uint32_t>(wide >> (filled - to));
}

}  // namespace

void ColourRowToGray(const Raster1DAbstract& colour, Raster1DAbstract& gray) {
  // GetColor1D gives 5-6-5 pixels at 8 bits and the other colour rows at
  // their sample width.
  const int channelBits = std::max(colour.GetPlanes() / std::max(colour.Channels(), 1), 8);
  const int grayBits = gray.GetPlanes();
  if (channelBits > 32 || grayBits <= 0) return;
  const uint32_t width = std::min(colour.GetSize1D(), gray.GetSize1D());
  for (uint32_t x = 0; x < width; ++x) {
    ColorQuad q;
    colour.GetColor1D(x, &q);
    gray.SetValue1D(x, RescaleLevel(GrayOfColour(q), channelBits, grayBits));
  }
}

void RowToGray(const Raster1DAbstract& row, Raster1DAbstract& gray) {
  if (row.Channels() >= 3)
    ColourRowToGray(row, gray);
  else
    gray.Set(row);
}
