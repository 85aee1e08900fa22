#include "vecimage/raster_ps.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/dyn_string.h"
#include "raster/mirror.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "vecimage/ps_feature.h"
#include "vecimage/vector_raster.h"

namespace {

using namespace raster_ps_kind;

// Buffered output of the hexadecimal image data; remembers whether any write
// to the file failed.
class HexSink {
 public:
  explicit HexSink(std::FILE* f) : file_(f) {}
  ~HexSink() { Flush(); }
  HexSink(const HexSink&) = delete;
  HexSink& operator=(const HexSink&) = delete;

  void Byte(std::uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    Char(kDigits[(value >> 4) & 0xF]);
    Char(kDigits[value & 0xF]);
  }
  void Char(char c) {
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
  }
  void Text(const String& s) {
    Flush();
    Write(s.CStr(), s.Length());
  }
  void Text(const char* s) { Text(String::Borrow(s)); }
  void Flush() {
    Write(buffer_, used_);
    used_ = 0;
  }
  bool Failed() const { return failed_; }

 private:
  void Write(const char* bytes, std::size_t n) {
    if (n != 0 && std::fwrite(bytes, 1, n, file_) != n) failed_ = true;
  }

  std::FILE* file_;
  char buffer_[4096];
  std::size_t used_ = 0;
  bool failed_ = false;
};

// The palette's channel values brought to 8 bits: palettes deeper than 8
// bits per channel would otherwise print more than two hex digits per
// component and break the data stream.
class PaletteBytes {
 public:
  explicit PaletteBytes(APalette* palette) : palette_(palette) {
    if (palette == nullptr) return;
    const int channels = palette->Channels() > 0 ? palette->Channels() : 1;
    const int bits = std::abs(palette->GetPlanes()) / channels;
    shift_ = bits > 8 ? bits - 8 : 0;
  }
  // Entries beyond the palette give black, as the palette's own reads do.
  void Entry(std::uint32_t i, std::uint32_t rgb[3]) const {
    ColorQuad c;
    if (palette_ != nullptr) palette_->GetColor1D(i, &c);
    rgb[0] = (c.R >> shift_) & 0xFF;
    rgb[1] = (c.G >> shift_) & 0xFF;
    rgb[2] = (c.B >> shift_) & 0xFF;
  }

 private:
  APalette* palette_;
  int shift_ = 0;
};

bool UsesColorMap(const APalette* palette) {
  return palette->GetPlanes() <= 8 * palette->Channels();
}

bool IsPackedGrayDepth(int depth) { return depth == 1 || depth == 2 || depth == 4 || depth == 8; }

// Bytes of data written for one row of the kind, which is also the size of
// the `pix` string each call of the data procedure fills. A string longer
// than the data of a row would make the last call read past the image into
// the PostScript that follows it.
std::uint64_t DataBytesPerRow(int kind, int depth, std::uint32_t width) {
  if (kind == Palette || kind == ColorMap) return width;
  if (kind == TrueColor) return 3ull * width;
  if (IsPackedGrayDepth(depth)) return (std::uint64_t{width} * depth + 7) / 8;
  return width;
}

// Bits of each sample written: everything but packed gray rows is written as
// 8-bit samples (a 5-6-5 row too, whose depth / channels would say 5).
int BitsPerSample(int kind, int depth) {
  if (kind != Gray) return 8;
  return IsPackedGrayDepth(depth) ? depth : 8;
}

// The colour-map index of pixel i of the selected row.
std::uint32_t PixelIndex(Raster2DAbstract* raster, const std::uint8_t* bytes, int depth,
                         std::uint32_t i) {
  if (depth == 8) return bytes[i];
  return raster->GetValue1D(i) & 0xFF;
}

// The largest colour-map index any pixel of the raster gives.
std::uint32_t LargestIndex(Raster2DAbstract* raster, int depth) {
  std::uint32_t largest = 0;
  for (std::uint32_t y = 0; y < raster->GetSize2D(); ++y) {
    raster->GetRowRaster(y);
    const std::uint8_t* bytes = raster->GetRowData(y);
    for (std::uint32_t x = 0; x < raster->GetSize1D(); ++x) {
      const std::uint32_t index = PixelIndex(raster, bytes, depth, x);
      if (index > largest) largest = index;
    }
  }
  return largest;
}

void WriteColorMap(HexSink& out, const PaletteBytes& map, std::uint32_t entries) {
  String head;
  head.Printf(
      "%% define the colormap\n/cmap %u string def\n%% load up the colormap\ncurrentfile cmap "
      "readhexstring",
      3 * entries);
  out.Text(head);
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (i % 16 == 0) out.Char('\n');
    std::uint32_t rgb[3];
    map.Entry(i, rgb);
    out.Byte(rgb[0]);
    out.Byte(rgb[1]);
    out.Byte(rgb[2]);
    out.Char(' ');
  }
  out.Text("\npop pop  % lose return values from readhexstring\n");
}

// One row of literal blocks of at most 128 indices, in lines of at most 252
// characters.
void WriteColorMapRow(HexSink& out, Raster2DAbstract* raster, const std::uint8_t* bytes, int depth,
                      std::uint32_t width) {
  std::uint32_t column = 0;
  auto number = [&](std::uint32_t value) {
    if (column > 251) {
      out.Char('\n');
      column = 0;
    }
    out.Byte(value);
    column += 2;
  };
  for (std::uint32_t i = 0; i < width; ++i) {
    if (i % 128 == 0) {
      const std::uint32_t n = width - i < 128 ? width - i : 128;
      number(0x80 | (n - 1));
    }
    number(PixelIndex(raster, bytes, depth, i));
  }
}

void WriteRow(HexSink& out, Raster2DAbstract* raster, const PaletteBytes& map, int kind, int depth,
              std::uint32_t y) {
  const std::uint32_t width = raster->GetSize1D();
  raster->GetRowRaster(y);
  const std::uint8_t* bytes = raster->GetRowData(y);
  if (kind == ColorMap) {
    WriteColorMapRow(out, raster, bytes, depth, width);
  } else if (kind == Palette) {
    for (std::uint32_t i = 0; i < width; ++i) {
      std::uint32_t rgb[3];
      map.Entry(PixelIndex(raster, bytes, depth, i), rgb);
      out.Byte(rgb[0]);
      out.Byte(rgb[1]);
      out.Byte(rgb[2]);
    }
  } else if (kind == TrueColor) {
    if (depth == 24) {
      for (std::uint64_t i = 0; i < 3ull * width; ++i) out.Byte(bytes[i]);
    } else {
      for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint32_t v = raster->GetValue1D(i);
        out.Byte(v & 0xFF);
        out.Byte((v >> 8) & 0xFF);
        out.Byte((v >> 16) & 0xFF);
      }
    }
  } else if (IsPackedGrayDepth(depth)) {
    const std::uint64_t n = DataBytesPerRow(kind, depth, width);
    for (std::uint64_t i = 0; i < n; ++i) out.Byte(bytes[i]);
  } else {
    const int shift = depth > 8 ? (depth - 8 > 24 ? 24 : depth - 8) : 0;
    for (std::uint32_t i = 0; i < width; ++i) out.Byte((raster->GetValue1D(i) >> shift) & 0xFF);
  }
  out.Char('\n');
}

// Turns the raster over for negative sizes, and back again afterwards.
void TurnOver(Raster2DAbstract* raster, float w, float h) {
  if (h < 0) FlipRaster2D(raster);
  if (w < 0) MirrorRaster2D(raster);
}

}  // namespace

int RasterPsKind(const Raster2DAbstract* raster, const APalette* palette) {
  if (raster == nullptr || raster->GetSize1D() == 0 || raster->GetSize2D() == 0) return None;
  if (raster->Channels() > 2) return TrueColor;
  const int planes = raster->GetPlanes();
  if (palette != nullptr) {
    if (IsGrayRamp(palette, planes)) return Gray;
    return planes != 24 ? Palette : TrueColor;
  }
  return planes != 24 ? Gray : TrueColor;
}

int RasterPsKind(const VectorRaster& r) { return RasterPsKind(r.RasterRef, r.PaletteRef); }

bool WriteRasterPS(std::FILE* f, Raster2DAbstract* raster, APalette* palette, float x, float y,
                   float w, float h, float angle, int kind) {
  if (f == nullptr || raster == nullptr) return true;
  const std::uint32_t width = raster->GetSize1D();
  const std::uint32_t height = raster->GetSize2D();
  if (width == 0 || height == 0) return true;
  const int depth = std::abs(raster->GetPlanes());

  if ((kind == Palette || kind == ColorMap) && palette == nullptr) {
    kind = RasterPsKind(raster, nullptr);
  }
  if (kind == Palette && UsesColorMap(palette)) kind = ColorMap;
  if (kind != Palette && kind != ColorMap && kind != TrueColor) kind = Gray;

  HexSink out(f);
  const PaletteBytes map(kind == Palette || kind == ColorMap ? palette : nullptr);
  if (kind == ColorMap) {
    // A pixel beyond a short palette would stop the interpreter with a range
    // error in cmap: the map then grows to the largest index, whose extra
    // entries are black, as the palette's own reads beyond its end give.
    const std::uint32_t size = palette->GetSize1D();
    const std::uint32_t largest = LargestIndex(raster, depth);
    WriteColorMap(out, map, largest >= size ? largest + 1 : size);
  }

  String text;
  text.Printf(
      "\n%% define string to hold a scanline's worth of data\n/pix %llu string def\n\n%% define "
      "space for color conversions\n/grays %u string def  %% space for gray scale line\n/npixls "
      "0 def\n/rgbindx 0 def\n",
      static_cast<unsigned long long>(DataBytesPerRow(kind, depth, width)), width);
  text += "\ngsave";
  if (std::fabs(angle) > 1e-5f) {
    text.AppendPrintf("\n%2.2f %2.2f translate\n%g rotate\n%2.2f %2.2f translate", x, y, angle, -x,
                      -y);
  }
  if (std::fabs(x - w) > 0.001f || std::fabs(y - h) > 0.001f) {
    text += "\n% lower left corner\n";
    text.AppendPrintf("%2.2f %2.2f translate\n", x - w, y - h);
  }
  text.AppendPrintf("\n%% size of image (on paper, in 1/72inch coords)\n%2.2f %2.2f scale\n\n",
                    2 * w, 2 * h);
  text.AppendPrintf("%% dimensions of data\n%u %u %d\n%% mapping matrix\n[ %u 0 0 -%u 0 %u]\n\n",
                    width, height, BitsPerSample(kind, depth), width, height, height);
  if (kind == ColorMap) {
    text += "rlecmapimage\n";
  } else {
    text.AppendPrintf("{currentfile pix readhexstring pop}\n%simage\n",
                      kind > Gray ? "false 3 color" : "");
  }
  out.Text(text);

  TurnOver(raster, w, h);
  for (std::uint32_t row = 0; row < height; ++row) WriteRow(out, raster, map, kind, depth, row);
  out.Text("\ngrestore\n");
  TurnOver(raster, w, h);
  out.Flush();
  return !out.Failed();
}

void VectorRaster::WriteTo(std::FILE* file, PsState*) {
  const float ax = AxisAX - CenterX;
  const float ay = AxisAY - CenterY;
  const float angle = std::fabs(ax) >= 1e-6f || std::fabs(ay) > 1e-6f
                          ? std::atan2(ay, ax) * 180.0f / 3.1415927f
                          : 0.0f;
  const float halfWidth = std::hypot(ax, ay);
  const float halfHeight = std::hypot(AxisBX - CenterX, AxisBY - CenterY);
  WriteRasterPS(file, RasterRef, PaletteRef, CenterX, CenterY, halfWidth, halfHeight, angle,
                RasterPsKind(*this));
}

void VectorRaster::Features(PsFeature& flags) {
  if (RasterPsKind(*this) == Palette && UsesColorMap(PaletteRef)) {
    flags |= ps_feature::RleCmapImage;
  }
}
