#include "raster/image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/error.h"
#include "base/memory.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"
#include "vecimage/vector_image.h"

Image::Image(const Image& source, bool deep) {
  SharePageOf(source);
  if (!deep) return;
  Image* tail = this;
  for (const Image* page = source.Next; page != nullptr; page = page->Next) {
    Image* copy = new (std::nothrow) Image(*page, false);
    if (copy == nullptr) break;
    tail->Next = copy;
    tail = copy;
  }
}

Image::Image(Image&& source) noexcept { Swap(source); }

Image& Image::operator=(const Image& source) {
  if (this == &source) return *this;
  Image copy(source);
  Swap(copy);
  return *this;
}

Image& Image::operator=(Image&& source) noexcept {
  if (this == &source) return *this;
  Image taken(std::move(source));
  Swap(taken);
  return *this;
}

Image::~Image() {
  Erase();
  Properties.Clear();
}

void Image::Swap(Image& other) noexcept {
  std::swap(Raster, other.Raster);
  std::swap(Palette, other.Palette);
  std::swap(Next, other.Next);
  std::swap(PlaceX, other.PlaceX);
  std::swap(PlaceY, other.PlaceY);
  std::swap(PlaceWidth, other.PlaceWidth);
  std::swap(PlaceHeight, other.PlaceHeight);
  std::swap(RotAngle, other.RotAngle);
  std::swap(Vector, other.Vector);
  Properties.Swap(other.Properties);
}

void Image::SharePageOf(const Image& page) {
  Raster = shared_ref::Take(page.Raster);
  Palette = shared_ref::Take(page.Palette);
  Vector = shared_ref::Take(page.Vector);
  for (int32_t i = 0; i < page.Properties.Count; ++i)
    if (page.Properties.Items[i] != nullptr) Properties.Add(page.Properties.Items[i]);
  PlaceX = page.PlaceX;
  PlaceY = page.PlaceY;
  PlaceWidth = page.PlaceWidth;
  PlaceHeight = page.PlaceHeight;
  RotAngle = page.RotAngle;
}

void Image::ReleasePageParts() {
  shared_ref::Release(Raster);
  shared_ref::Release(Palette);
  shared_ref::Release(Vector);
}

void Image::Erase() {
  ReleasePageParts();
  // Further pages go one by one rather than recursively, so a long chain of
  // frames cannot exhaust the stack.
  Image* page = Next;
  Next = nullptr;
  while (page != nullptr) {
    Image* following = page->Next;
    page->Next = nullptr;
    delete page;
    page = following;
  }
}

bool Image::IsEmpty() const {
  if (Raster != nullptr && Raster->GetSize1D() != 0 && Raster->Size2D != 0) return false;
  if (Vector != nullptr && Vector->ChildCount > 0) return false;
  return true;
}

ImageKind Image::GetKind() const {
  if (Raster == nullptr || Raster->GetSize1D() == 0 || Raster->Size2D == 0) return ImageKindNone;
  if (Raster->Channels() > 2) return ImageKindTrueColor;
  const int planes = Raster->GetPlanes();
  if (Palette != nullptr && IsGrayRamp(Palette, planes)) return ImageKindGray;
  if (planes == 24) return ImageKindTrueColor;
  return Palette != nullptr ? ImageKindPalette : ImageKindGray;
}

namespace {
// A gray value of `planes` bits brought to 8 bits (the high bits, or the
// value repeated for the packed depths below 8).
uint32_t GrayTo8Bits(uint32_t v, int planes) {
  switch (planes) {
    case 1:
      return v * 255;
    case 2:
      return v * 85;
    case 4:
      return v * 17;
    case 16:
      return v >> 8;
    // A 64-bit row answers its high 32 bits, so it scales like a 32-bit one.
    case 32:
    case 64:
    case -32:
    case -64:
      return v >> 24;
    default:
      return v;
  }
}
}  // namespace

uint32_t Image::GetPixelRGB(uint32_t x, uint32_t y) const {
  if (Raster == nullptr) return 0;
  const uint32_t v = Raster->GetValue2D(x, y);
  switch (GetKind()) {
    case ImageKindPalette:
      return Palette->GetValue1D(v);
    case ImageKindTrueColor:
      return v;
    default: {
      const uint32_t gray = GrayTo8Bits(v, Raster->GetPlanes()) & 0xFF;
      return gray * 0x010101u;
    }
  }
}

namespace {
// Planes and channels of the raster Image::Create would make for a request.
bool RasterFitsRequest(Raster2DAbstract* raster, int low, bool colour) {
  if (!colour) return raster->Channels() == 1 && raster->GetPlanes() == low;
  int planes = 0;
  switch (low) {
    case 5:
      planes = 16;
      break;
    case 8:
      planes = 24;
      break;
    case 16:
      planes = 48;
      break;
    default:
      return false;
  }
  return raster->Channels() == 3 && raster->GetPlanes() == planes;
}
}  // namespace

void Image::Create(uint32_t width, uint32_t height, int depthFlags) {
  const int low = depthFlags & 0xFF;
  const bool colour = (depthFlags & 0x300) != 0;
  if (Raster != nullptr) {
    // The kind is compared too: a gray request must not keep a colour raster
    // whose bits per pixel happen to equal it, nor the reverse.
    if (Raster->GetSize1D() == width && Raster->Size2D == height && Raster->RefCount == 1 &&
        RasterFitsRequest(Raster, low, colour))
      return;
    Erase();
  }
  Raster2DAbstract* raster =
      colour ? static_cast<Raster2DAbstract*>(CreateRaster2DRGB(width, height, low))
             : CreateRaster2D(width, height, low);
  Raster = shared_ref::Take(raster);
}

Raster2DAbstract* Image::AttachRaster(Raster2DAbstract* raster) {
  PlaceX = PlaceY = PlaceWidth = PlaceHeight = 0.0f;
  if (raster == Raster) return Raster;
  // The reference is taken before erasing: the raster may be held only by a
  // further page of this very record.
  shared_ref::Take(raster);
  if (Raster != nullptr) Erase();
  Raster = raster;
  return Raster;
}

namespace {
template <class T>
void ReplaceShared(T*& slot, T* object) {
  if (object == slot) return;
  shared_ref::Take(object);
  shared_ref::Release(slot);
  slot = object;
}
}  // namespace

void Image::SetRaster(Raster2DAbstract* raster) { ReplaceShared(Raster, raster); }
void Image::SetPalette(APalette* palette) { ReplaceShared(Palette, palette); }
void Image::SetVector(VectorImage* layer) { ReplaceShared(Vector, layer); }

namespace {

// Sorted set of packed colours with a fixed capacity. Storage that cannot be
// had is reported as the "Raster" out-of-memory error, as for any table of
// colours.
class ColorTable {
 public:
  explicit ColorTable(std::size_t capacity) : capacity_(capacity) {
    std::size_t bytes = 0;
    if (capacity != 0 && CheckedBytes(capacity, sizeof(uint32_t), bytes))
      colors_ = static_cast<uint32_t*>(MemAlloc(bytes));
    if (colors_ == nullptr)
      ReportError((error_class::Raster << 8) | kOutOfMemoryLowByte, this);
  }
  ~ColorTable() { MemFree(colors_); }
  ColorTable(const ColorTable&) = delete;
  ColorTable& operator=(const ColorTable&) = delete;

  bool Valid() const { return colors_ != nullptr; }
  std::size_t Size() const { return size_; }
  uint32_t At(std::size_t i) const { return colors_[i]; }
  std::size_t Find(uint32_t c) const {
    return static_cast<std::size_t>(std::lower_bound(colors_, colors_ + size_, c) - colors_);
  }
  // Adds c unless present; false when the table is full.
  bool Insert(uint32_t c) {
    const std::size_t at = Find(c);
    if (at < size_ && colors_[at] == c) return true;
    if (size_ == capacity_) return false;
    std::memmove(colors_ + at + 1, colors_ + at, (size_ - at) * sizeof(uint32_t));
    colors_[at] = c;
    ++size_;
    return true;
  }

 private:
  uint32_t* colors_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Alpha plays no part in the colour lookup: the palette keeps R, G and B only.
constexpr uint32_t kRgbMask = 0xFFFFFF;

unsigned ReduceTrueColor(Image& image, unsigned maxColors) {
  Raster2DAbstract* source = image.Raster;
  const uint32_t width = source->GetSize1D();
  const uint32_t rows = source->Size2D;
  // No picture has more distinct colours than pixels, so the table never needs
  // more room than that, however large maxColors is.
  const uint64_t pixels = static_cast<uint64_t>(width) * rows;
  ColorTable table(static_cast<std::size_t>(std::min<uint64_t>(maxColors, pixels)));
  if (!table.Valid()) return 0;

  for (uint32_t y = rows; y-- > 0;) {
    Raster1DAbstract* row = source->GetRowRaster(y);
    for (uint32_t x = 0; x < width; ++x) {
      if (!table.Insert(row->GetValue1D(x) & kRgbMask)) return maxColors;
    }
  }
  const std::size_t n = table.Size();
  if (n >= maxColors) return maxColors;
  if (n > 256) return static_cast<unsigned>(n);

  Raster2DAbstract* reduced = CreateRaster2D(width, rows, n <= 16 ? 4 : 8);
  APalette* palette = reduced ? BuildPalette(1u << reduced->GetPlanes(), 0) : nullptr;
  if (reduced == nullptr || palette == nullptr) {
    shared_ref::Release(reduced);
    shared_ref::Release(palette);
    return static_cast<unsigned>(n);
  }
  for (std::size_t j = 0; j < n; ++j) palette->SetValue1D(static_cast<uint32_t>(j), table.At(j));
  for (uint32_t y = rows; y-- > 0;) {
    Raster1DAbstract* from = source->GetRowRaster(y);
    Raster1DAbstract* to = reduced->GetRowRaster(y);
    for (uint32_t x = 0; x < width; ++x)
      to->SetValue1D(x, static_cast<uint32_t>(table.Find(from->GetValue1D(x) & kRgbMask)));
  }
  image.SetPalette(palette);
  image.SetRaster(reduced);
  return static_cast<unsigned>(n);
}

void ReduceUsedIndices(Image& image, unsigned maxColors) {
  Raster2DAbstract* source = image.Raster;
  const uint32_t width = source->GetSize1D();
  const uint32_t rows = source->Size2D;
  bool used[256] = {};
  for (uint32_t y = 0; y < rows; ++y) {
    Raster1DAbstract* row = source->GetRowRaster(y);
    for (uint32_t x = 0; x < width; ++x) used[row->GetValue1D(x) & 0xFF] = true;
  }
  uint8_t renumbered[256] = {};
  unsigned n = 0;
  for (unsigned j = 0; j < 256; ++j)
    if (used[j]) renumbered[j] = static_cast<uint8_t>(n++);
  // A picture whose indices would not all find an entry in the new palette
  // stays as it is.
  if (n > 16 || n > maxColors) return;

  Raster2DAbstract* reduced = CreateRaster2D(width, rows, 4);
  APalette* palette = reduced ? BuildPalette(maxColors, 8) : nullptr;
  if (reduced == nullptr || palette == nullptr) {
    shared_ref::Release(reduced);
    shared_ref::Release(palette);
    return;
  }
  for (uint32_t y = 0; y < rows; ++y) {
    Raster1DAbstract* from = source->GetRowRaster(y);
    Raster1DAbstract* to = reduced->GetRowRaster(y);
    for (uint32_t x = 0; x < width; ++x) to->SetValue1D(x, renumbered[from->GetValue1D(x) & 0xFF]);
  }
  for (unsigned j = 0; j < 256; ++j)
    if (used[j]) palette->SetValue1D(renumbered[j], image.Palette->GetValue1D(j));
  image.SetRaster(reduced);
  image.SetPalette(palette);
}

}  // namespace

unsigned ReduceColors(Image* image, unsigned maxColors) {
  if (image == nullptr || maxColors == 0 || image->Raster == nullptr) return 0;
  if (image->GetKind() == ImageKindTrueColor) return ReduceTrueColor(*image, maxColors);
  const int planes = image->Raster->GetPlanes();
  if (image->Palette != nullptr && planes > 4 && planes <= 8) ReduceUsedIndices(*image, maxColors);
  return 0;
}
