// The picture library's frame around the bitmap core: it makes rasters and
// palettes of the library, hands the rows to the decoders of bmp_core and
// attaches the result to an Image.
#include "formats/bmp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "base/record_io.h"
#include "formats/bmp_core.h"
#include "formats/format_helpers.h"
#include "formats/jpeg.h"
#include "formats/raster1d_index4.h"
#include "raster/mirror.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

// A file opened for reading with a large buffer of its own, so that rows
// come in big blocks rather than in one system call each; the buffer lives
// until the file is closed.
class ReadStream {
 public:
  explicit ReadStream(const char* name) {
    file_ = name ? std::fopen(name, "rb") : nullptr;
    if (file_ == nullptr) return;
    buffer_ = static_cast<char*>(MemAlloc(kBufferBytes));
    if (buffer_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, kBufferBytes);
  }
  ~ReadStream() {
    if (file_ != nullptr) std::fclose(file_);
    MemFree(buffer_);
  }
  ReadStream(const ReadStream&) = delete;
  ReadStream& operator=(const ReadStream&) = delete;
  FILE* File() const { return file_; }

 private:
  static constexpr size_t kBufferBytes = size_t(1) << 20;
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
};

// The library's raster as the decoders see it. Plain 24- and 32-bit rows are
// turned from the file's B, G, R (, A) order into the raster's as each row
// arrives, while it is still in the cache.
class RasterRows final : public bmp::DibRows {
 public:
  RasterRows(Raster2DAbstract* raster, bool swapPlainRows)
      : DibRows(raster->GetSize1D(), raster->GetSize2D(), ::RowBytes(raster->GetPlanes(), raster->GetSize1D())),
        raster_(raster),
        depth_(raster->GetPlanes()),
        swap_(swapPlainRows && (depth_ == 24 || depth_ == 32)),
        lowestConverted_(raster->GetSize2D()) {}

  uint8_t* Row(uint32_t y) override {
    current_ = y;
    return raster_->GetRowData(y);
  }
  void SetPixel(uint32_t x, uint32_t y, uint32_t value) override { raster_->SetValue2D(x, y, value); }
  bool RowsKeepTheirStorage() const override { return true; }
  void RowDone() override {
    if (!swap_) return;
    ConvertRow(current_);
    lowestConverted_ = current_;
  }
  // Plain rows the decoder did not finish (a short file) are converted too,
  // so the whole raster follows one rule.
  void ConvertRemaining() {
    if (!swap_) return;
    while (lowestConverted_ > 0) ConvertRow(--lowestConverted_);
  }

 private:
  void ConvertRow(uint32_t y) {
    uint8_t* row = raster_->GetRowData(y);
    if (depth_ == 32)
      SwapRedBlueInvertAlpha(row, Width);
    else
      SwapRedBlue(row, Width);
  }

  Raster2DAbstract* const raster_;
  const int depth_;
  const bool swap_;
  uint32_t current_ = 0;
  uint32_t lowestConverted_;
};

Raster2DAbstract* CreateRasterFor(const bmp::RowFormat& format, uint32_t width, uint32_t rows) {
  switch (format.Kind) {
    case bmp::RasterKind::kRgb565:
      return CreateRaster2DRGB(width, rows, 5);
    case bmp::RasterKind::kRgb24:
      return CreateRaster2DRGB(width, rows, 8);
    case bmp::RasterKind::kRgba32:
      return CreateRaster2DRGBA(width, rows, 8);
    case bmp::RasterKind::kPacked:
      break;
  }
  return CreateRaster2D(width, rows, format.Depth);
}

// The stored entries, then entry i = (i, i, i) for the rest; none when that is
// just the gray ramp of the depth (or the palette cannot be made).
APalette* ReadPalette(FILE* file, const bmp::InfoHeader& info, int depth) {
  const uint32_t entries = uint32_t(1) << depth;
  uint8_t rgb[3 * 256];
  const uint32_t stored = bmp::StoredPaletteEntries(info, depth);
  bmp::ReadPaletteEntries(file, info, stored, rgb);
  for (uint32_t i = stored; i < entries; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
  APalette* palette = BuildPalette(entries, 8);
  if (palette == nullptr) return nullptr;
  for (uint32_t i = 0; i < 3 * entries; ++i) palette->SetSample(i, rgb[i]);
  if (IsGrayRamp(palette, depth)) {
    delete palette;
    return nullptr;
  }
  return palette;
}

void AttachNothing(Image& image) {
  image.SetRaster(nullptr);
  image.SetPalette(nullptr);
}

void SeekTo(FILE* file, uint64_t position) {
  if (position <= static_cast<uint64_t>(LONG_MAX)) std::fseek(file, static_cast<long>(position), SEEK_SET);
}

// ReadDIB with a 64-bit pixel offset, so that a page's start plus its offset
// never wraps around.
void ReadDibAt(Image& image, FILE* file, uint64_t pixelOffset) {
  bmp::InfoHeader info;
  switch (bmp::ReadInfoHeader(file, info)) {
    case bmp::InfoStatus::kOk:
      break;
    case bmp::InfoStatus::kNoSize:
    case bmp::InfoStatus::kBadLayers:
      return;
    case bmp::InfoStatus::kUnsupported:
      AttachNothing(image);
      return;
  }
  if (info.Size >= 40) {
    if (info.Compression == bmp::kJpeg) {
      if (pixelOffset != 0)
        SeekTo(file, pixelOffset);
      else
        std::fseek(file, static_cast<long>(info.Size) - 40, SEEK_CUR);
      image.SetRaster(DecodeJpegStream(file));
      image.SetPalette(nullptr);
      return;
    }
    if (info.Compression == bmp::kPng || info.Compression > bmp::kAlphaBitFields) {
      AttachNothing(image);
      return;
    }
  }
  bmp::ReadMasks(file, info, pixelOffset);
  bmp::RowFormat format;
  const auto width = static_cast<uint32_t>(info.Width);
  const uint32_t rows = info.Rows();
  if (!bmp::ChooseRowFormat(info, format) || !bmp::RasterFits(width, rows, format.Depth)) {
    AttachNothing(image);
    return;
  }
  Raster2DAbstract* raster = CreateRasterFor(format, width, rows);
  if (raster == nullptr) {
    AttachNothing(image);
    return;
  }
  APalette* palette = format.Depth <= 8 ? ReadPalette(file, info, format.Depth) : nullptr;
  if (pixelOffset != 0) SeekTo(file, pixelOffset);

  const bool bitFields = info.Compression == bmp::kBitFields || info.Compression == bmp::kAlphaBitFields;
  const bool plain = info.Compression == bmp::kPlain || (bitFields && !format.ThroughMasks);
  RasterRows target(raster, plain);
  if (info.Compression == bmp::kRle8) {
    bmp::DecodeRle8(file, target, format.RowLength);
  } else if (info.Compression == bmp::kRle4) {
    bmp::DecodeRle4(file, target);
  } else if (!plain) {
    if (!bmp::DecodeBitFields(file, target, format, raster->Channels())) {
      delete raster;
      raster = nullptr;
    }
  } else {
    bmp::DecodePlainRows(file, target, format.RowLength, format.Padding);
    target.ConvertRemaining();
  }
  if (raster != nullptr && info.TopDown()) FlipRaster2D(raster);
  image.SetRaster(raster);
  image.SetPalette(palette);
}

}  // namespace

void ReadDIB(Image& image, FILE* file, uint32_t pixelOffset) { ReadDibAt(image, file, pixelOffset); }

Image LoadBMP(const char* name) {
  Image image;
  ReadStream stream(name);
  FILE* file = stream.File();
  if (file == nullptr) return image;
  bmp::FileHeader header;
  if (!bmp::ReadFileHeader(file, header) || !bmp::HasType(header, "BM")) return image;
  ReadDibAt(image, file, header.PixelOffset);
  // Each further page must start after the one before it, so a crafted
  // offset can never make the loop read the same bytes again.
  uint64_t pageStart = 0;
  Image* last = &image;
  for (;;) {
    const long here = std::ftell(file);
    if (here < 0 || static_cast<uint64_t>(here) <= pageStart) break;
    if (!bmp::ReadFileHeader(file, header) || !bmp::HasType(header, "BM")) break;
    auto* page = new Image;
    last->Next = page;
    last = page;
    ReadDibAt(*page, file, static_cast<uint64_t>(here) + header.PixelOffset);
    pageStart = static_cast<uint64_t>(here);
  }
  return image;
}

Image LoadDIB(const char* name) {
  Image image;
  ReadStream stream(name);
  if (stream.File() != nullptr) ReadDibAt(image, stream.File(), 0);
  return image;
}

// ---- writer ----------------------------------------------------------------

namespace {

struct PageLayout {
  int bits = 0;                         // written bits per pixel
  bool grayMasks = false;               // 56-byte header, compression 3, masks 0xFFFF
  Raster1DAbstract* conversion = nullptr;  // row each raster row is converted into, or none
  bool conversionFailed = false;
};

// The written bit count and conversion row of a page, by its kind and depth.
PageLayout ChoosePageLayout(const Image& page) {
  PageLayout layout;
  Raster2DAbstract* raster = page.Raster;
  const uint32_t width = raster->GetSize1D();
  const int depth = raster->GetPlanes();
  const ImageKind kind = page.GetKind();
  auto convertTo = [&](Raster1DAbstract* row, int bits) {
    layout.bits = bits;
    layout.conversion = row;
    layout.conversionFailed = row == nullptr && width > 0;
  };
  if (depth == 2) {
    // With a palette the indices are written unchanged beside its entries;
    // only a gray picture without palette is widened to 4-bit gray, whose
    // values then match the written ramp.
    if (kind == ImageKindGray && page.Palette == nullptr) {
      convertTo(CreateRaster1D(width, 4), 4);
    } else {
      auto* row = new Raster1DIndex4;
      if (width > 0) row->Allocate1D(width);
      if (row->Data1D == nullptr && width > 0) {
        delete row;
        row = nullptr;
      }
      convertTo(row, 4);
    }
  } else if (kind == ImageKindGray && depth == 16) {
    layout.bits = 16;
    layout.grayMasks = true;
  } else if ((kind == ImageKindGray && depth == 32) || depth == -32 || depth == -64) {
    // Float values have no BMP layout; they are written as 8-bit gray.
    convertTo(CreateRaster1D(width, 8), 8);
  } else if (kind == ImageKindPalette && depth == 16) {
    convertTo(CreateRaster1DRGB(width, 8), 24);
  } else if (kind == ImageKindTrueColor && (depth == 32 || depth == 64 || depth == 48)) {
    convertTo(CreateRaster1DRGB(width, 8), 24);
  } else {
    layout.bits = depth;
  }
  return layout;
}

bool WritePalette(FILE* file, const Image& page, int bits) {
  const uint32_t entries = uint32_t(1) << bits;
  uint8_t bytes[4 * 256];
  const APalette* palette = page.Palette;
  int shift = 0;
  uint32_t size = 0;
  if (palette != nullptr) {
    shift = std::max(0, palette->GetPlanes() / std::max(1, palette->Channels()) - 8);
    size = palette->GetSize1D();
  }
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* e = bytes + 4 * i;
    if (palette != nullptr) {
      bool inside = i < size;
      e[0] = inside ? static_cast<uint8_t>(palette->GetSample(3 * i + 2) >> shift) : 0;
      e[1] = inside ? static_cast<uint8_t>(palette->GetSample(3 * i + 1) >> shift) : 0;
      e[2] = inside ? static_cast<uint8_t>(palette->GetSample(3 * i) >> shift) : 0;
    } else {
      e[0] = e[1] = e[2] = static_cast<uint8_t>(255 * i / (entries - 1));
    }
    e[3] = 0;
  }
  return std::fwrite(bytes, 4, entries, file) == entries;
}

// One page as a complete BMP file starting at `start`.
bool WritePage(FILE* file, const Image& page, uint64_t start) {
  Raster2DAbstract* raster = page.Raster;
  PageLayout layout = ChoosePageLayout(page);
  if (layout.conversionFailed) return false;
  const uint32_t width = raster->GetSize1D();
  const uint32_t rows = raster->GetSize2D();
  const uint64_t length = (uint64_t(width) * static_cast<uint32_t>(std::abs(layout.bits)) + 7) / 8;
  const uint64_t stored = (length + 3) & ~uint64_t(3);
  const uint32_t headerSize = layout.grayMasks ? 56 : 40;
  const bool paletted = layout.bits == 1 || layout.bits == 4 || layout.bits == 8;
  const uint32_t pixelOffset = 14 + headerSize + (paletted ? 4u << layout.bits : 0u);
  const uint64_t fileSize = stored * rows + pixelOffset;
  const uint32_t colorsUsed = layout.bits == 4 || layout.bits == 8 ? 1u << layout.bits : 0u;

  bool ok = WriteFields(file, "a2dwwd", "BM", static_cast<uint32_t>(fileSize), 0, 0, pixelOffset) == 14;
  ok = ok && WriteFields(file, "dddwwdddddd", headerSize, width, rows, 1, layout.bits,
                         layout.grayMasks ? 3u : 0u, static_cast<uint32_t>(fileSize - pixelOffset), 0u, 0u,
                         colorsUsed, 0u) == 40;
  if (ok && layout.grayMasks) ok = WriteFields(file, "dddd", 0xFFFFu, 0xFFFFu, 0xFFFFu, 0u) == 16;
  if (ok && paletted) ok = WritePalette(file, page, layout.bits);
  if (ok) ok = std::fseek(file, static_cast<long>(start + pixelOffset), SEEK_SET) == 0;

  static const uint8_t kZeros[4] = {0, 0, 0, 0};
  const size_t padding = static_cast<size_t>(stored - length);
  Raster1DAbstract* conversion = layout.conversion;
  for (uint32_t y = rows; ok && y-- > 0;) {
    Raster1DAbstract* row = raster->GetRowRaster(y);
    uint8_t* bytes;
    if (conversion != nullptr) {
      conversion->Set(*row);
      if (conversion->GetPlanes() == 24) SwapRedBlue(conversion->Data1D, width);
      bytes = conversion->Data1D;
      ok = std::fwrite(bytes, 1, length, file) == length;
    } else {
      bytes = row->Data1D;
      const bool swap = layout.bits == 24;
      if (swap) SwapRedBlue(bytes, width);
      ok = std::fwrite(bytes, 1, length, file) == length;
      if (swap) SwapRedBlue(bytes, width);
    }
    if (ok && padding > 0) ok = std::fwrite(kZeros, 1, padding, file) == padding;
  }
  delete conversion;
  return ok;
}

}  // namespace

int SaveBMP(const char* name, const Image& image) {
  if (image.Raster == nullptr) return -10;
  FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  bool ok = true;
  uint64_t start = 0;
  for (const Image* page = &image; ok && page != nullptr; page = page->Next) {
    // A further page without raster has nothing to write.
    if (page->Raster == nullptr) continue;
    ok = WritePage(file, *page, start);
    long end = std::ftell(file);
    ok = ok && end >= 0;
    start = static_cast<uint64_t>(end);
  }
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}
