// ZSoft PCX files for both programs: the picture library's LoadPCX and
// SavePCX, and the variant that runs inside another program's picture frame
// (formats/picture_frame.h). Both read every file through ReadHeader and
// DecodeRows and write every file through WritePcxFile; what the frame's
// reader and writer do differently is ReadRules, the frame's own sink and
// its own choice of layout.
#include "formats/pcx.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/record_io.h"
#include "formats/byte_io.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

namespace fr = frame_result;

constexpr std::uint8_t kManufacturer = 10;
constexpr int kEndPaletteMarker = 12;
constexpr std::uint32_t kMaxSide = 65535;  // x max and y max are 16-bit fields

struct Header {
  std::uint8_t Manufacturer = 0;
  std::uint8_t Version = 0;
  std::uint8_t Encoding = 0;
  std::uint8_t BitsPerPixel = 0;  // of one layer
  std::uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  std::uint16_t HorizontalDpi = 0, VerticalDpi = 0;
  std::uint8_t HeaderPalette[48] = {};  // 16 entries R, G, B
  std::uint8_t Reserved = 0;
  std::uint8_t Layers = 0;
  std::uint16_t BytesPerLine = 0;  // of one layer
  std::uint16_t PaletteInfo = 0;
  std::uint8_t Filler[58] = {};
};

constexpr long kHeaderBytes = 128;

bool ReadHeader(std::FILE* file, Header& h) {
  return ReadFields(file, "bbbbwwwwwwa48bbwwa58", &h.Manufacturer, &h.Version, &h.Encoding, &h.BitsPerPixel,
                    &h.XMin, &h.YMin, &h.XMax, &h.YMax, &h.HorizontalDpi, &h.VerticalDpi, h.HeaderPalette,
                    &h.Reserved, &h.Layers, &h.BytesPerLine, &h.PaletteInfo, h.Filler) == kHeaderBytes;
}

// ---- reading -----------------------------------------------------------------

// The shape of a file's pixel data, from its header.
struct Geometry {
  std::uint32_t Width = 0;
  std::uint32_t Rows = 0;
  int Bits = 0;    // per pixel and layer
  int Layers = 0;
  int Depth = 0;   // Bits x Layers
  std::uint32_t BytesPerLine = 0;  // stored bytes of one layer line
  std::uint64_t LineBytes = 0;     // bytes of a line that are kept
};

// False when the header gives no pixels (x max below x min, or y max below
// y min).
bool GeometryOf(const Header& h, Geometry& g) {
  const long width = long{h.XMax} - long{h.XMin} + 1;
  const long rows = long{h.YMax} - long{h.YMin} + 1;
  if (width <= 0 || rows <= 0) return false;
  g.Width = static_cast<std::uint32_t>(width);
  g.Rows = static_cast<std::uint32_t>(rows);
  g.Bits = h.BitsPerPixel;
  g.Layers = h.Layers;
  g.Depth = g.Bits * g.Layers;
  g.BytesPerLine = h.BytesPerLine;
  // Layered lines go through a one-layer line buffer; a single layer is
  // decoded straight into the raster's own row.
  g.LineBytes = g.Layers > 1 ? (std::uint64_t{g.Width} * static_cast<unsigned>(g.Bits) + 7) / 8
                             : RowBytes(g.Depth, g.Width);
  return true;
}

// Where the decoded lines go.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Memory for layer k of row y: Geometry::LineBytes bytes, which the
  // decoder clears and then fills as far as the line reaches.
  virtual std::uint8_t* Line(std::uint32_t y, int k) = 0;
  // Layer k of row y has been decoded into Line(y, k).
  virtual void LineDone(std::uint32_t, int) {}
  virtual void RowDone(std::uint32_t) {}
};

// The run-length state, which carries from one layer line into the next.
struct RunState {
  std::uint32_t Count = 0;
  std::uint8_t Value = 0;
};

constexpr unsigned kChunk = 16;

// How many of the kChunk bytes at p come before the first run byte (one
// whose top two bits are set): kChunk when none is.
unsigned LeadingLiterals(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
  const auto runs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, top), top)));
  return runs == 0 ? kChunk : static_cast<unsigned>(std::countr_zero(runs));
#else
  for (unsigned half = 0; half < kChunk; half += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, p + half, 8);
    // Bit 7 of a byte stays set where bit 6 is set too.
    const std::uint64_t runs = eight & (eight << 1) & 0x8080808080808080u;
    if (runs == 0) continue;
    const int first = std::endian::native == std::endian::little ? std::countr_zero(runs) : std::countl_zero(runs);
    return half + static_cast<unsigned>(first) / 8;
  }
  return kChunk;
#endif
}

// Decodes one run-length line of `stored` bytes, of which the first `keep`
// go into `line`; the line's bytes the data do not reach become 0. A run
// longer than what is left of the line keeps its rest in `run`. False when
// the file ends first.
bool DecodeRunLine(ByteReader& in, std::uint8_t* line, std::uint64_t keep, std::uint32_t stored, RunState& run) {
  std::uint32_t done = 0;
  // Puts up to `count` bytes `value` on the line; returns what is left.
  auto put = [&](std::uint8_t value, std::uint32_t count) {
    const std::uint32_t take = std::min(count, stored - done);
    if (done < keep) {
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(take, keep - done));
      for (std::uint32_t k = 0; k < n; ++k) line[done + k] = value;
    }
    done += take;
    return count - take;
  };
  // What the line does not reach is 0, never the bytes of the line before.
  auto clearRest = [&] {
    if (done < keep) std::memset(line + done, 0, static_cast<std::size_t>(keep - done));
  };
  run.Count = put(run.Value, run.Count);
  // Bytes that both are stored and go into the line.
  const std::uint64_t whole = std::min<std::uint64_t>(keep, stored);
  // The line's rest stays 0 when the file ends inside it.
  auto ended = [&] {
    clearRest();
    return false;
  };
  while (done < stored) {
    // Walks the reader's block in place; a count of 0 stands for nothing.
    const std::uint8_t* bytes = nullptr;
    const std::size_t buffered = in.Buffered(bytes);
    if (buffered == 0) return ended();
    const std::uint8_t* p = bytes;
    const std::uint8_t* const end = bytes + buffered;
    while (done < stored && p < end) {
      if (uint64_t{done} + kChunk <= whole && end - p >= kChunk) {
        // The literals of kChunk bytes at once. The copy may reach past
        // them; those bytes are written again before the line is over.
        std::memcpy(line + done, p, kChunk);
        const unsigned literals = LeadingLiterals(p);
        done += literals;
        p += literals;
        if (literals == kChunk) continue;
      }
      const std::uint8_t byte = *p;
      if (byte < 0xC0) {
        if (done < keep) line[done] = byte;
        ++done;
        ++p;
        continue;
      }
      if (end - p < 2) break;
      run.Value = p[1];
      run.Count = put(run.Value, byte & 0x3Fu);
      p += 2;
    }
    in.Consume(static_cast<std::size_t>(p - bytes));
    if (done < stored && p < end) {
      // A run byte ends the block: its value starts the next one.
      const std::uint32_t count = *p & 0x3Fu;
      in.Consume(1);
      const int value = in.Get();
      if (value < 0) return ended();
      run.Value = static_cast<std::uint8_t>(value);
      run.Count = put(run.Value, count);
    }
  }
  clearRest();
  return true;
}

enum class RowsStatus {
  kRead,    // every line decoded (raw lines cut short by the end of the file included)
  kBroken,  // a run-length line ended early, a run crossed a row's end, or a raw line is longer than stored
};

// True when the file cannot hold the run-length data of the whole picture
// at all: two bytes give at most 63, so such a file would only end early.
// Lets a reader refuse a lying header before it allocates anything. Lines
// of no bytes hold no pixels whatever their width, so they fit nowhere; and
// lines stored shorter than the rows they fill may not make the raster far
// larger than what the data can decode to.
bool RunsCannotFit(ByteReader& in, const Geometry& g) {
  if (g.BytesPerLine == 0) return true;
  const std::uint64_t decoded = std::uint64_t{g.Rows} * static_cast<unsigned>(g.Layers) * g.BytesPerLine;
  const std::uint64_t decodable = in.Remaining() * 63 / 2;
  return decodable < decoded ||
         !RasterFollowsData(RasterCost(g.Width, g.Rows, g.Depth), decodable, kRasterCostPerRowByte);
}

RowsStatus DecodeRows(ByteReader& in, const Geometry& g, bool runLength, LineSink& sink) {
  if (!runLength && g.LineBytes > g.BytesPerLine) return RowsStatus::kBroken;
  RunState run;
  bool fileEnded = false;
  for (std::uint32_t y = 0; y < g.Rows; ++y) {
    for (int k = 0; k < g.Layers; ++k) {
      std::uint8_t* line = sink.Line(y, k);
      if (runLength) {
        if (!DecodeRunLine(in, line, g.LineBytes, g.BytesPerLine, run)) return RowsStatus::kBroken;
      } else {
        // What a line does not reach is 0, never the bytes of the line before.
        std::memset(line, 0, static_cast<std::size_t>(g.LineBytes));
        if (!fileEnded) {
          const auto keep = static_cast<std::size_t>(g.LineBytes);
          fileEnded = in.Read(line, keep) < keep || !in.Skip(g.BytesPerLine - keep);
        }
      }
      sink.LineDone(y, k);
    }
    if (run.Count != 0) return RowsStatus::kBroken;
    sink.RowDone(y);
  }
  return RowsStatus::kRead;
}

// The palette that follows the rows: for 8-bit layers the 256 entries after
// the marker byte 12, for a raster of 2 or 4 bits the header's first 2^depth
// entries. None when the file has none or it is the gray ramp of the depth
// (or when it cannot be made).
APalette* ReadPalette(ByteReader& in, const Header& h, const Geometry& g) {
  APalette* palette = nullptr;
  if (g.Bits == 8) {
    if (in.Get() != kEndPaletteMarker) return nullptr;
    std::uint8_t rgb[3 * 256] = {};
    in.Read(rgb, sizeof rgb);  // entries the file does not hold stay black
    palette = BuildPalette(256, 8);
    if (palette != nullptr)
      for (unsigned i = 0; i < sizeof rgb; ++i) palette->SetSample(i, rgb[i]);
  } else if (g.Depth == 2 || g.Depth == 4) {
    const unsigned entries = 1u << g.Depth;
    palette = BuildPalette(entries, 8);
    if (palette != nullptr)
      for (unsigned i = 0; i < 3 * entries; ++i) palette->SetSample(i, h.HeaderPalette[i]);
  }
  if (palette != nullptr && IsGrayRamp(palette, g.Depth)) {
    delete palette;
    palette = nullptr;
  }
  return palette;
}

// The library's raster as the decoder sees it.
class RasterSink final : public LineSink {
 public:
  RasterSink(Raster2DAbstract* raster, Raster1DAbstract* lineBuffer, const Geometry& g)
      : raster_(raster), line_(lineBuffer), g_(g) {}
  std::uint8_t* Line(std::uint32_t y, int) override {
    return line_ != nullptr ? line_->Data1D : raster_->GetRowData(y);
  }
  // Layer k is bit k of every pixel (bit depth - layers + k, the raster's
  // depth being bits x layers), or byte k of an R, G, B (, A) pixel.
  void LineDone(std::uint32_t y, int k) override {
    if (line_ == nullptr) return;
    Raster1DAbstract* row = raster_->GetRowRaster(y);
    const int depth = raster_->GetPlanes();
    if (g_.Bits == 1)
      row->Join1Bit(line_->Data1D, static_cast<std::int8_t>(depth - g_.Layers + k));
    else if (g_.Bits == 8 && (depth == 24 || depth == 32))
      row->Join8Bit(line_->Data1D, static_cast<std::int8_t>(8 * k));
  }

 private:
  Raster2DAbstract* const raster_;
  Raster1DAbstract* const line_;
  const Geometry& g_;
};

Raster2DAbstract* CreateRasterFor(const Geometry& g) {
  if (g.Bits == 8 && g.Layers == 3) return CreateRaster2DRGB(g.Width, g.Rows, 8);
  if (g.Bits == 8 && g.Layers == 4) return CreateRaster2DRGBA(g.Width, g.Rows, 8);
  return CreateRaster2D(g.Width, g.Rows, g.Depth);
}

// Raster and palette of a PCX file open at its start; none when the file is
// not PCX or its rows are broken.
void ReadPcx(std::FILE* file, Image& image) {
  Header h;
  if (!ReadHeader(file, h) || h.Manufacturer != kManufacturer || h.Encoding > 1) return;
  Geometry g;
  // The library's one bound on pixel memory, as for bitmaps.
  if (!GeometryOf(h, g) || !RasterBytesFit(g.Width, g.Rows, g.Depth)) return;
  ByteReader in(file);
  const bool runLength = h.Encoding == 1;
  if (runLength && RunsCannotFit(in, g)) return;

  Raster2DAbstract* raster = CreateRasterFor(g);
  if (raster == nullptr) return;
  Raster1DAbstract* lineBuffer = nullptr;
  if (g.Layers > 1) {
    lineBuffer = CreateRaster1D(g.Width, g.Bits);
    if (lineBuffer == nullptr || lineBuffer->Data1D == nullptr) {
      delete lineBuffer;
      delete raster;
      return;
    }
  }
  RasterSink sink(raster, lineBuffer, g);
  const RowsStatus status = DecodeRows(in, g, runLength, sink);
  delete lineBuffer;
  if (status != RowsStatus::kRead) {
    delete raster;
    return;
  }
  image.SetRaster(raster);
  image.SetPalette(ReadPalette(in, h, g));
}

}  // namespace

Image LoadPCX(const char* name) {
  Image image;
  std::FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  ReadPcx(file, image);
  std::fclose(file);
  return image;
}

// ---- the reader inside a program's frame --------------------------------------

namespace {

bool IsPictureDepth(int depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Sets bit `bit` of pixel x of a packed frame row of `depth` bits to `on`:
// below 8 bits the first pixel sits in the top bits of its byte, from 8
// bits on a pixel's bytes come least significant first.
void PutPixelBit(std::uint8_t* row, std::uint32_t x, int depth, int bit, bool on) {
  std::uint64_t at;
  int shift;
  if (depth >= 8) {
    at = std::uint64_t{x} * static_cast<unsigned>(depth / 8) + static_cast<unsigned>(bit / 8);
    shift = bit % 8;
  } else {
    const std::uint64_t first = std::uint64_t{x} * static_cast<unsigned>(depth);
    at = first / 8;
    shift = 8 - depth - static_cast<int>(first % 8) + bit;
  }
  const auto mask = static_cast<std::uint8_t>(1u << shift);
  row[at] = static_cast<std::uint8_t>(on ? row[at] | mask : row[at] & ~mask);
}

// The frame's picture as the decoder sees it: bit layers into the bits of
// every pixel, three byte layers into R, G, B; one progress step a row.
class FrameSink final : public LineSink {
 public:
  FrameSink(PictureFrame& frame, std::uint8_t* lineBuffer, const Geometry& g)
      : frame_(frame), line_(lineBuffer), g_(g) {}
  std::uint8_t* Line(std::uint32_t y, int) override { return line_ != nullptr ? line_ : frame_.Row(y); }
  void LineDone(std::uint32_t y, int k) override {
    if (line_ == nullptr) return;
    std::uint8_t* row = frame_.Row(y);
    if (g_.Bits == 1) {
      for (std::uint32_t x = 0; x < g_.Width; ++x)
        PutPixelBit(row, x, g_.Depth, k, (line_[x / 8] >> (7 - x % 8)) & 1);
    } else if (g_.Bits == 8 && g_.Depth == 24) {
      for (std::uint32_t x = 0; x < g_.Width; ++x) row[std::size_t{x} * 3 + static_cast<unsigned>(k)] = line_[x];
    }
  }
  void RowDone(std::uint32_t) override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
  std::uint8_t* const line_;
  const Geometry& g_;
};

FrameResult ReadFramePcx(PictureFrame& frame, std::FILE* file) {
  Header h;
  if (!ReadHeader(file, h) || h.Manufacturer != kManufacturer) return fr::NotThisFormat;
  Geometry g;
  if (!GeometryOf(h, g) || !IsPictureDepth(g.Depth)) return fr::BadData;
  ByteReader in(file);
  // Whatever the encoding byte says, the frame's reader decodes runs.
  if (RunsCannotFit(in, g)) return fr::BadData;
  if (!frame.Allocate(g.Width, g.Rows, g.Depth, g.Depth == 24 ? FrameKind::Colour : FrameKind::Gray))
    return fr::Done;
  HookBuffer lineBuffer(g.Layers > 1 ? static_cast<std::size_t>(g.LineBytes) : 0);
  if (g.Layers > 1 && lineBuffer.Data() == nullptr) return fr::OutOfMemory;
  frame.StartProgress(frame.Height(), "Loading PCX");
  FrameSink sink(frame, lineBuffer.Data(), g);
  if (DecodeRows(in, g, true, sink) != RowsStatus::kRead) return fr::BadData;
  // A colour picture stays one, whatever bytes follow its rows.
  if (g.Depth == 24) return fr::Done;
  if (APalette* palette = ReadPalette(in, h, g)) {
    const unsigned entries = palette->GetSize1D();
    std::uint8_t rgb[3 * 256];
    for (unsigned i = 0; i < 3 * entries; ++i) rgb[i] = static_cast<std::uint8_t>(palette->GetSample(i));
    delete palette;
    frame.SetPalette(rgb, entries);
  }
  return fr::Done;
}

}  // namespace

FrameResult ReadPcxInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = ReadFramePcx(frame, file);
  return CloseFrameInput(file, result);
}

// ---- the one writer -------------------------------------------------------

namespace {

// What one written file holds.
struct Layout {
  std::uint32_t Width = 0;
  std::uint32_t Rows = 0;
  int Bits = 0;    // per pixel and layer
  int Layers = 0;
  std::uint32_t BytesPerLine = 0;
  std::uint16_t PaletteInfo = 1;  // 2: the header holds a gray ramp made up for a picture without palette
  std::uint8_t HeaderPalette[48] = {};
};

// The lines of a written file.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Layer k of row y: Layout::BytesPerLine bytes; null when it cannot be had.
  virtual const std::uint8_t* Line(std::uint32_t y, int k) = 0;
  virtual void RowWritten(std::uint32_t) {}
};

// Run-length codes `n` bytes into `out` (room for 2n bytes): runs of equal
// bytes up to 63 become 0xC0 + count and the byte, a single byte below 0xC0
// stands for itself. Returns the bytes written.
std::size_t EncodeLine(const std::uint8_t* line, std::uint32_t n, std::uint8_t* out) {
  std::size_t o = 0;
  for (std::uint32_t i = 0; i < n;) {
    const std::uint8_t value = line[i];
    std::uint32_t count = 1;
    while (count < 63 && i + count < n && line[i + count] == value) ++count;
    if (count > 1 || value >= 0xC0) out[o++] = static_cast<std::uint8_t>(0xC0 + count);
    out[o++] = value;
    i += count;
  }
  return o;
}

// Header, run-length lines and, when `endPalette` is given, the marker 12
// and its 256 entries R, G, B. False when a write fails or a line or the
// coding buffer cannot be had.
bool WritePcxFile(std::FILE* file, const Layout& layout, LineSource& source, const std::uint8_t* endPalette) {
  const std::uint8_t filler[58] = {};
  if (WriteFields(file, "bbbbwwwwwwa48bbwwa58", kManufacturer, 5, 1, layout.Bits, 0, 0, layout.Width - 1,
                  layout.Rows - 1, 0, 0, layout.HeaderPalette, 0, layout.Layers, layout.BytesPerLine,
                  layout.PaletteInfo, filler) != kHeaderBytes)
    return false;
  HookBuffer coded(2 * std::size_t{layout.BytesPerLine});
  if (coded.Data() == nullptr) return false;
  for (std::uint32_t y = 0; y < layout.Rows; ++y) {
    for (int k = 0; k < layout.Layers; ++k) {
      const std::uint8_t* line = source.Line(y, k);
      if (line == nullptr) return false;
      const std::size_t n = EncodeLine(line, layout.BytesPerLine, coded.Data());
      if (std::fwrite(coded.Data(), 1, n, file) != n) return false;
    }
    source.RowWritten(y);
  }
  if (endPalette == nullptr) return true;
  return std::fputc(kEndPaletteMarker, file) != EOF && std::fwrite(endPalette, 1, 768, file) == 768;
}

bool SidesFit(std::uint32_t width, std::uint32_t rows) {
  return width >= 1 && width <= kMaxSide && rows >= 1 && rows <= kMaxSide;
}

// Entries of a library palette as R, G, B bytes: the high bytes of wider
// channels; entries past its end stay as they were.
void PaletteBytes(const APalette& palette, unsigned entries, std::uint8_t* rgb) {
  const int channelBits = palette.GetPlanes() / std::max(1, palette.Channels());
  const int shift = std::max(0, channelBits - 8);
  const unsigned kept = std::min<unsigned>(entries, palette.GetSize1D());
  for (unsigned i = 0; i < 3 * kept; ++i) rgb[i] = static_cast<std::uint8_t>(palette.GetSample(i) >> shift);
}

// Entry i of `entries` (two or more) = i * 255 / (entries - 1) in all three
// channels, the ramp FillGrayRamp gives an 8-bit palette.
void FillGrayRampBytes(std::uint8_t* rgb, unsigned entries) {
  for (unsigned i = 0; i < entries; ++i)
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<std::uint8_t>(i * 255 / (entries - 1));
}

// A new palette of `entries` gray steps; null when it cannot be made.
APalette* GrayRampPalette(unsigned entries) {
  APalette* palette = BuildPalette(entries, 8);
  if (palette != nullptr && !FillGrayRamp(palette, 8)) {
    delete palette;
    palette = nullptr;
  }
  return palette;
}

// The library's choice of layout by the raster's depth and palette; false
// for a depth PCX does not hold.
bool ChooseLayout(const Raster2DAbstract& raster, const APalette* palette, Layout& layout) {
  const std::uint32_t width = raster.GetSize1D();
  layout.Width = width;
  layout.Rows = raster.GetSize2D();
  const std::uint32_t bitLine = (width + 7) / 8;
  switch (raster.GetPlanes()) {
    case 1:
      layout.Bits = 1;
      layout.Layers = palette != nullptr && palette->GetSize1D() >= 2 ? 2 : 1;
      layout.BytesPerLine = bitLine;
      return true;
    case 2:
      layout.Bits = 1, layout.Layers = 2, layout.BytesPerLine = bitLine;
      return true;
    case 4:
      layout.Bits = 1, layout.Layers = 4, layout.BytesPerLine = bitLine;
      return true;
    case 8:
      layout.Bits = 8, layout.Layers = 1, layout.BytesPerLine = width;
      return true;
    case 24:
      layout.Bits = 8, layout.Layers = 3, layout.BytesPerLine = width;
      return true;
    case 32:
      layout.Bits = 8, layout.Layers = 4, layout.BytesPerLine = width;
      return true;
    default:
      return false;
  }
}

// Header palette of a bit-layered picture of `depth` bits (1 with a
// palette, 2 or 4): its first 2^depth entries, or a gray ramp without a
// palette (then marked in the palette information). The ramp's bytes are
// computed in place, so no failed allocation can leave the header black.
void FillHeaderPalette(const APalette* palette, int depth, Layout& layout) {
  const unsigned entries = 1u << depth;
  if (palette != nullptr) {
    PaletteBytes(*palette, entries, layout.HeaderPalette);
    return;
  }
  layout.PaletteInfo = 2;
  FillGrayRampBytes(layout.HeaderPalette, entries);
}

// The rows of a library raster: single layers as stored, bit layers peeled
// into a line buffer, byte layers of R, G, B (, A) likewise.
class RasterLines final : public LineSource {
 public:
  RasterLines(Raster2DAbstract& raster, const Layout& layout, std::uint8_t* lineBuffer)
      : raster_(raster), layout_(layout), line_(lineBuffer) {}
  const std::uint8_t* Line(std::uint32_t y, int k) override {
    Raster1DAbstract* row = raster_.GetRowRaster(y);
    if (row == nullptr || row->Data1D == nullptr) return nullptr;
    if (layout_.Layers == 1) return row->Data1D;
    if (layout_.Bits == 1)
      row->Peel1Bit(line_, static_cast<std::int8_t>(k));
    else
      row->Peel8Bit(line_, static_cast<std::int8_t>(8 * k));
    return line_;
  }

 private:
  Raster2DAbstract& raster_;
  const Layout& layout_;
  std::uint8_t* const line_;
};

}  // namespace

int SavePCX(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  const APalette* palette = image.Palette;
  Layout layout;
  if (!ChooseLayout(*raster, palette, layout) || !SidesFit(layout.Width, layout.Rows)) return -2;
  const int depth = raster->GetPlanes();
  if (layout.Bits == 1 && layout.Layers > 1) FillHeaderPalette(palette, depth == 1 ? 1 : depth, layout);

  std::uint8_t endPalette[768] = {};
  bool withEndPalette = false;
  if (depth == 8) {
    if (palette != nullptr) {
      PaletteBytes(*palette, 256, endPalette);
      withEndPalette = true;
    } else if (APalette* ramp = GrayRampPalette(256)) {
      PaletteBytes(*ramp, 256, endPalette);
      delete ramp;
      withEndPalette = true;
    } else {
      std::fputs("Memory exhausted.", stdout);
    }
  }

  HookBuffer lineBuffer(layout.Layers > 1 ? std::size_t{layout.BytesPerLine} : 0);
  if (layout.Layers > 1 && lineBuffer.Data() == nullptr) return -1;
  std::FILE* file = name != nullptr ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  RasterLines lines(*raster, layout, lineBuffer.Data());
  bool ok = WritePcxFile(file, layout, lines, withEndPalette ? endPalette : nullptr);
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}

// ---- the writer inside a program's frame --------------------------------------

namespace {

// The frame's rows: single layers as stored, bit layers and the three byte
// layers of a 24-bit picture through a line buffer; one progress step a row.
class FrameLines final : public LineSource {
 public:
  FrameLines(PictureFrame& frame, const Layout& layout, std::uint8_t* lineBuffer)
      : frame_(frame), layout_(layout), line_(lineBuffer) {}
  const std::uint8_t* Line(std::uint32_t y, int k) override {
    const std::uint8_t* row = frame_.Row(y);
    if (layout_.Layers == 1) return row;
    const int depth = frame_.Depth();
    if (layout_.Bits == 8) {
      for (std::uint32_t x = 0; x < layout_.Width; ++x) line_[x] = row[std::size_t{x} * 3 + static_cast<unsigned>(k)];
      return line_;
    }
    std::memset(line_, 0, layout_.BytesPerLine);
    const unsigned perByte = 8 / static_cast<unsigned>(depth);
    for (std::uint32_t x = 0; x < layout_.Width; ++x) {
      const unsigned shift = 8 - static_cast<unsigned>(depth) * (x % perByte + 1) + static_cast<unsigned>(k);
      if ((row[x / perByte] >> shift) & 1) line_[x / 8] = static_cast<std::uint8_t>(line_[x / 8] | (0x80 >> (x % 8)));
    }
    return line_;
  }
  void RowWritten(std::uint32_t) override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
  const Layout& layout_;
  std::uint8_t* const line_;
};

// Up to `entries` of the frame's palette entries into rgb (the rest stay
// black); false without a palette.
bool FramePaletteBytes(PictureFrame& frame, unsigned entries, std::uint8_t* rgb) {
  unsigned count = 0;
  const std::uint8_t* palette = frame.Palette(count);
  if (palette == nullptr) return false;
  std::memcpy(rgb, palette, 3 * std::size_t{std::min(count, entries)});
  return true;
}

}  // namespace

bool WritePcxFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  const int depth = frame.Depth();
  Layout layout;
  layout.Width = frame.Width();
  layout.Rows = frame.Height();
  std::uint8_t endPalette[768] = {};
  bool withEndPalette = false;
  switch (depth) {
    case 1:
      layout.Bits = 1, layout.Layers = 1, layout.BytesPerLine = (layout.Width + 7) / 8;
      break;
    case 2:
    case 4:
      layout.Bits = 1, layout.Layers = depth, layout.BytesPerLine = (layout.Width + 7) / 8;
      if (!FramePaletteBytes(frame, 1u << depth, layout.HeaderPalette)) {
        FillGrayRampBytes(layout.HeaderPalette, 1u << depth);
        layout.PaletteInfo = 2;
      }
      break;
    case 8:
      layout.Bits = 8, layout.Layers = 1, layout.BytesPerLine = layout.Width;
      if (!FramePaletteBytes(frame, 256, endPalette)) FillGrayRampBytes(endPalette, 256);
      withEndPalette = true;
      break;
    case 24:
      layout.Bits = 8, layout.Layers = 3, layout.BytesPerLine = layout.Width;
      break;
    default:
      return false;
  }
  if (!SidesFit(layout.Width, layout.Rows)) return false;
  HookBuffer lineBuffer(layout.Layers > 1 ? std::size_t{layout.BytesPerLine} : 0);
  if (layout.Layers > 1 && lineBuffer.Data() == nullptr) return false;
  std::FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  FrameLines lines(frame, layout, lineBuffer.Data());
  bool ok = WritePcxFile(file, layout, lines, withEndPalette ? endPalette : nullptr);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
