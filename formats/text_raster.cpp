// Text raster files for both programs: the picture library's CSV, plain and
// pixel-list readers and writers, and vector's plain-text reader and writer
// inside a picture frame (formats/picture_frame.h). Every matrix file is read
// by ScanMatrix and FillMatrix below under the MatrixRules of its layout;
// what differs between the layouts and the programs is those rules and the
// sink the values go to.
#include "formats/text_raster.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/c_locale.h"
#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

namespace fr = frame_result;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const char* name, const char* mode) { return File(name ? std::fopen(name, mode) : nullptr); }

// Flushes and closes the file; false when anything written was lost.
bool CloseWritten(File file) {
  std::FILE* f = file.release();
  const bool clean = std::ferror(f) == 0;
  return (std::fclose(f) == 0) && clean;
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Bytes that no text matrix holds: they make a file unreadable.
bool IsForeign(int c) { return c == 0 || IsLetter(c) || (c >= 0x81 && c <= 0xFF); }

// ---- number matrices --------------------------------------------------------

// What sets the CSV, the plain layout and vector's plain reader apart.
struct MatrixRules {
  bool csv;           // commas separate, "-" starts a number, negatives and exponents are doubles
  bool doubles;       // a fraction may make a double raster (else fractions are skipped)
  unsigned rowNumbers;  // numbers a line needs to count as a row
};

constexpr MatrixRules kCsvRules{.csv = true, .doubles = true, .rowNumbers = 1};
constexpr MatrixRules kPlainRules{.csv = false, .doubles = true, .rowNumbers = 2};
constexpr MatrixRules kFramePlainRules{.csv = false, .doubles = false, .rowNumbers = 2};

bool StartsNumber(int c, const MatrixRules& rules) { return IsDigit(c) || (rules.csv && c == '-'); }

void SkipSeparators(std::FILE* file, int& c, const MatrixRules& rules) {
  while (c == ' ' || c == '\t' || (rules.csv && c == ',')) c = std::getc(file);
}

// The first pass ends a line at ':' too; the second reads on past it.
bool EndsLine(int c, bool firstPass) {
  return c == EOF || c == '\r' || c == '\n' || c == ';' || (firstPass && c == ':') || IsForeign(c);
}

struct MatrixShape {
  bool readable = true;
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
  std::int64_t largest = 0;
  bool doubles = false;
};

// First pass, from the current position to the end of the file.
MatrixShape ScanMatrix(std::FILE* file, const MatrixRules& rules) {
  MatrixShape shape;
  int c = std::getc(file);
  for (;;) {
    while (c != EOF && !StartsNumber(c, rules)) {
      if (IsForeign(c)) {
        shape.readable = false;
        return shape;
      }
      c = std::getc(file);
    }
    if (c == EOF) break;
    std::uint64_t count = 0;
    for (;;) {
      if (StartsNumber(c, rules)) {
        bool ok = false;
        const std::int32_t value = ReadInt(file, &c, &ok);
        if (ok) {
          ++count;
          // Plain numbers have no sign: digits past 2^31 are a large value.
          if (value < 0 && rules.csv)
            shape.doubles = true;
          else
            shape.largest = std::max<std::int64_t>(shape.largest, std::uint32_t(value));
        }
        if (c == '.') {
          c = std::getc(file);
          if (IsDigit(c) && ReadInt(file, &c, &ok) != 0 && rules.doubles) shape.doubles = true;
        }
        // Only a small "e" marks an exponent; "E" is a letter like any other.
        if (rules.csv && c == 'e') {
          c = std::getc(file);
          // numpy and printf's %e write the exponent's sign also when it is
          // "+": that sign and its digits are part of this number.
          if (c == '+') c = std::getc(file);
          if (IsDigit(c) || c == '-') ReadInt(file, &c, &ok);
          shape.doubles = true;
        }
      }
      SkipSeparators(file, c, rules);
      if (EndsLine(c, true)) break;
      // Any other character continues the line.
      if (!StartsNumber(c, rules)) c = std::getc(file);
    }
    if (c == ';') SkipLine(file, &c);
    if (IsForeign(c)) {
      shape.readable = false;
      return shape;
    }
    if (count >= rules.rowNumbers) ++shape.rows;
    shape.columns = std::max(shape.columns, count);
  }
  return shape;
}

int MatrixDepth(const MatrixShape& shape) {
  if (shape.doubles) return -64;
  if (shape.largest >= 65536) return 32;
  if (shape.largest >= 256) return 16;
  if (shape.largest >= 16) return 8;
  if (shape.largest >= 4) return 4;
  if (shape.largest >= 2) return 2;
  return 1;
}

// Where the second pass puts its values. Column and row come from the file
// and may lie outside the raster; a sink ignores those.
class MatrixSink {
 public:
  virtual ~MatrixSink() = default;
  virtual void PutInt(std::uint64_t column, std::uint64_t row, std::uint32_t value) = 0;
  virtual void PutDouble(std::uint64_t column, std::uint64_t row, double value) = 0;
  virtual void RowDone() {}
};

// Second pass, from the start of the file.
void FillMatrix(std::FILE* file, const MatrixRules& rules, bool doubles, MatrixSink& sink) {
  std::rewind(file);
  std::uint64_t row = 0;
  int c = std::getc(file);
  for (;;) {
    while (c != EOF && !StartsNumber(c, rules)) c = std::getc(file);
    if (c == EOF) break;
    std::uint64_t column = 0;
    for (;;) {
      if (StartsNumber(c, rules)) {
        if (doubles) {
          sink.PutDouble(column++, row, ReadDouble(file, &c));
        } else {
          bool ok = false;
          const std::int32_t value = ReadInt(file, &c, &ok);
          if (ok) sink.PutInt(column++, row, static_cast<std::uint32_t>(value));
          if (c == '.') {
            c = std::getc(file);
            if (IsDigit(c)) ReadInt(file, &c, &ok);
          }
        }
      }
      SkipSeparators(file, c, rules);
      if (EndsLine(c, false)) break;
      if (!StartsNumber(c, rules)) c = std::getc(file);
    }
    if (c == ';') SkipLine(file, &c);
    if (column >= rules.rowNumbers) {
      ++row;
      sink.RowDone();
    }
  }
}

class RasterSink final : public MatrixSink {
 public:
  explicit RasterSink(Raster2DAbstract& raster) : raster_(raster) {}
  void PutInt(std::uint64_t column, std::uint64_t row, std::uint32_t value) override {
    if (Inside(column, row)) raster_.SetValue2D(uint32_t(column), uint32_t(row), value);
  }
  void PutDouble(std::uint64_t column, std::uint64_t row, double value) override {
    if (Inside(column, row)) raster_.SetValue2Dd(uint32_t(column), uint32_t(row), value);
  }

 private:
  bool Inside(std::uint64_t column, std::uint64_t row) const {
    return column < raster_.GetSize1D() && row < raster_.GetSize2D();
  }
  Raster2DAbstract& raster_;
};

Image LoadMatrix(const char* name, const MatrixRules& rules) {
  Image image;
  File file = OpenFile(name, "rt");
  if (!file) return image;
  const MatrixShape shape = ScanMatrix(file.get(), rules);
  if (!shape.readable || shape.rows == 0 || shape.columns == 0) return image;
  if (shape.columns > TextPixelLimit(file.get()) / shape.rows) return image;
  if (!RasterBytesFit(uint32_t(shape.columns), uint32_t(shape.rows), MatrixDepth(shape))) return image;
  Raster2DAbstract* raster =
      CreateRaster2D(uint32_t(shape.columns), uint32_t(shape.rows), MatrixDepth(shape));
  if (raster == nullptr) return image;
  image.AttachRaster(raster);
  RasterSink sink(*raster);
  FillMatrix(file.get(), rules, shape.doubles, sink);
  return image;
}

// Double rows are those of IEEE rasters and of rasters deeper than 32 bits.
bool HasDoubleRows(const Raster2DAbstract& raster) {
  const int depth = raster.GetPlanes();
  return depth < 0 || depth > 32;
}

int SaveMatrix(const char* name, const Image& image, bool csv) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  File file = OpenFile(name, "wt");
  if (!file) return -1;
  const bool doubles = HasDoubleRows(*raster);
  // The files use "." as the decimal point whatever locale the program set.
  const ClassicLocaleScope classic;
  const uint32_t width = raster->GetSize1D();
  for (uint32_t y = 0; y < raster->GetSize2D(); ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const char* lead = csv && x > 0 ? ", " : "";
      const char* tail = csv ? "" : " ";
      if (doubles)
        std::fprintf(file.get(), "%s%f%s", lead, raster->GetValue2Dd(x, y), tail);
      else
        std::fprintf(file.get(), "%s%" PRIu32 "%s", lead, raster->GetValue2D(x, y), tail);
    }
    std::fputc('\n', file.get());
  }
  return CloseWritten(std::move(file)) ? 0 : -1;
}

// ---- pixel lists ------------------------------------------------------------

// Reads characters up to and including `wanted`; false (the line holds no
// such character) at a line end or the end of the file, which stays in c.
bool SkipTo(std::FILE* file, int& c, int wanted) {
  while (c != wanted) {
    if (c == EOF || c == '\r' || c == '\n') return false;
    c = std::getc(file);
  }
  c = std::getc(file);
  return true;
}

// Skips blanks and tabs; true when `wanted` follows them (it is then passed).
bool SkipBlanksTo(std::FILE* file, int& c, int wanted) {
  while (c == ' ' || c == '\t') c = std::getc(file);
  if (c != wanted) return false;
  c = std::getc(file);
  return true;
}

// One line from its first digit on. Only a line of this layout is a pixel:
// x, a comma, y, a colon and the samples in parentheses. Other numbers with
// commas (vector's polylines "20,20  130,20 130,100", say) are none.
struct PixelLine {
  bool coordinates = false;  // x, a comma and y were read
  bool pixel = false;        // and the colon, "(" and a first sample followed
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t samples[3] = {0, 0, 0};
  bool sampleRead[3] = {false, false, false};
};

PixelLine ReadPixelLine(std::FILE* file, int& c) {
  PixelLine line;
  bool ok = false;
  line.x = ReadInt(file, &c, &ok);
  if (!SkipTo(file, c, ',')) return line;
  line.y = ReadInt(file, &c, &ok);
  line.coordinates = true;
  if (!SkipBlanksTo(file, c, ':') || !SkipBlanksTo(file, c, '(')) return line;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !SkipTo(file, c, ',')) break;
    line.samples[i] = ReadInt(file, &c, &line.sampleRead[i]);
  }
  line.pixel = line.sampleRead[0];
  return line;
}

struct PageScan {
  bool readable = true;     // false ends the whole load
  bool any = false;         // a pixel line was seen
  std::int64_t maxX = 0;
  std::int64_t maxY = 0;
  std::int64_t maxSample = 0;
  long nextPage = -1;       // start of the next page's first line, -1 none
};

// First pass over the page that starts at `start`. Lines that are not
// pixels are passed over: a file without a pixel line is no pixel list.
PageScan ScanPage(std::FILE* file, long start) {
  PageScan scan;
  if (std::fseek(file, start, SEEK_SET) != 0) {
    scan.readable = false;
    return scan;
  }
  for (;;) {
    const long lineStart = std::ftell(file);
    int c = std::getc(file);
    while (c != EOF && !IsDigit(c)) {
      if (c == '#') {
        SkipLine(file, &c);
        continue;
      }
      if (IsForeign(c)) {
        scan.readable = false;
        return scan;
      }
      c = std::getc(file);
    }
    if (c == EOF) return scan;
    const PixelLine line = ReadPixelLine(file, c);
    if (!line.coordinates) {
      scan.readable = false;
      return scan;
    }
    if (line.pixel) {
      if (line.x == 0 && line.y == 0 && lineStart > start) {
        scan.nextPage = lineStart;
        return scan;
      }
      scan.any = true;
      scan.maxX = std::max<std::int64_t>(scan.maxX, line.x);
      scan.maxY = std::max<std::int64_t>(scan.maxY, line.y);
      for (int i = 0; i < 3; ++i) scan.maxSample = std::max<std::int64_t>(scan.maxSample, line.samples[i]);
    }
    SkipLine(file, &c);
  }
}

// Second pass: the samples of every pixel line from `start` up to the 0,0
// line at or after `nextPage`.
void FillPage(std::FILE* file, long start, long nextPage, Raster2DRGBAbstract& raster) {
  if (std::fseek(file, start, SEEK_SET) != 0) return;
  const uint32_t width = raster.GetSize1D();
  const uint32_t height = raster.GetSize2D();
  for (;;) {
    const long lineStart = std::ftell(file);
    int c = std::getc(file);
    if (c == EOF) return;
    if (IsDigit(c)) {
      const PixelLine line = ReadPixelLine(file, c);
      if (line.pixel) {
        if (line.x == 0 && line.y == 0 && nextPage >= 0 && lineStart >= nextPage) return;
        if (line.x >= 0 && line.y >= 0 && uint32_t(line.x) < width && uint32_t(line.y) < height)
          for (uint32_t i = 0; i < 3; ++i)
            if (line.sampleRead[i]) raster.SetSample2D(3 * uint32_t(line.x) + i, uint32_t(line.y), uint32_t(line.samples[i]));
      }
    }
    SkipLine(file, &c);
  }
}

// One pixel-list line format of the writer.
enum class ListForm { Hex24, Hex48, Hex32Alpha };

void WritePixelLine(std::FILE* file, uint32_t x, uint32_t y, const ColorQuad& q, ListForm form) {
  switch (form) {
    case ListForm::Hex24:
      std::fprintf(file, "%u,%u: (%u,%u,%u) #%6.6X\n", x, y, q.R, q.G, q.B,
                   (q.R << 16) + (q.G << 8) + q.B);
      break;
    case ListForm::Hex48:
      std::fprintf(file, "%u,%u: (%u,%u,%u) #%4.4X%4.4X%4.4X\n", x, y, q.R, q.G, q.B, q.R, q.G, q.B);
      break;
    case ListForm::Hex32Alpha:
      std::fprintf(file, "%u,%u: (%u,%u,%u,%u) #%6.6X\n", x, y, q.R, q.G, q.B, q.A,
                   (q.R << 24) + (q.G << 16) + (q.B << 8) + q.A);
      break;
  }
}

// Writes one page; false when the gray levels of a shallow raster could not
// be made (the writing stops there).
bool WritePixelPage(std::FILE* file, const Image& page) {
  Raster2DAbstract& raster = *page.Raster;
  const uint32_t width = raster.GetSize1D();
  const uint32_t height = raster.GetSize2D();
  const int channels = std::max(1, raster.Channels());
  // IEEE and index rows count by their magnitude, so no depth is a shift
  // count below zero.
  const int depth = std::abs(static_cast<int>(raster.GetPlanes()));
  const int bitsPerChannel = depth / channels;

  const APalette* palette = nullptr;
  APalette* ramp = nullptr;
  ListForm form = ListForm::Hex24;
  if (page.GetKind() == ImageKindPalette && page.Palette != nullptr) {
    palette = page.Palette;
    const int paletteChannels = std::max(1, palette->Channels());
    form = palette->GetPlanes() / paletteChannels > 8 ? ListForm::Hex48 : ListForm::Hex24;
  } else if (bitsPerChannel > 8) {
    form = ListForm::Hex48;
  } else if (depth >= 8) {
    form = channels > 3 ? ListForm::Hex32Alpha : ListForm::Hex24;
  } else {
    ramp = BuildPalette(1u << depth, 0);
    if (ramp == nullptr || !FillGrayRamp(ramp, 0)) {
      delete ramp;
      return false;
    }
    palette = ramp;
  }
  for (uint32_t y = 0; y < height; ++y) {
    Raster1DAbstract* row = raster.GetRowRaster(y);
    if (row == nullptr) break;
    for (uint32_t x = 0; x < width; ++x) {
      ColorQuad q;
      if (palette != nullptr)
        palette->GetColor1D(row->GetValue1D(x), &q);
      else
        row->GetColor1D(x, &q);
      WritePixelLine(file, x, y, q, form);
    }
  }
  std::fputc('\n', file);
  delete ramp;
  return true;
}

// ---- vector's frame ---------------------------------------------------------

// Pixel x of a frame row of `depth` bits (formats/picture_frame.h packing).
uint32_t FrameValue(const uint8_t* row, uint32_t x, int depth) {
  switch (depth) {
    case 1:
    case 2:
    case 4: {
      const uint32_t perByte = 8 / uint32_t(depth);
      const uint32_t shift = (perByte - 1 - x % perByte) * uint32_t(depth);
      return (row[x / perByte] >> shift) & ((1u << depth) - 1);
    }
    default: {
      const uint32_t bytes = uint32_t(depth) / 8;
      uint32_t value = 0;
      for (uint32_t i = 0; i < bytes && i < 4; ++i) value |= uint32_t(row[x * bytes + i]) << (8 * i);
      return value;
    }
  }
}

void SetFrameValue(uint8_t* row, uint32_t x, int depth, uint32_t value) {
  switch (depth) {
    case 1:
    case 2:
    case 4: {
      const uint32_t perByte = 8 / uint32_t(depth);
      const uint32_t shift = (perByte - 1 - x % perByte) * uint32_t(depth);
      const uint32_t mask = ((1u << depth) - 1) << shift;
      uint8_t& byte = row[x / perByte];
      byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
      return;
    }
    default: {
      const uint32_t bytes = uint32_t(depth) / 8;
      for (uint32_t i = 0; i < bytes && i < 4; ++i) row[x * bytes + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
}

class FrameSink final : public MatrixSink {
 public:
  explicit FrameSink(PictureFrame& frame) : frame_(frame) {}
  void PutInt(std::uint64_t column, std::uint64_t row, std::uint32_t value) override {
    if (column < frame_.Width() && row < frame_.Height())
      SetFrameValue(frame_.Row(uint32_t(row)), uint32_t(column), frame_.Depth(), value);
  }
  void PutDouble(std::uint64_t, std::uint64_t, double) override {}
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

}  // namespace

Image LoadCSV(const char* name) { return LoadMatrix(name, kCsvRules); }

Image LoadTXT(const char* name) { return LoadMatrix(name, kPlainRules); }

Image LoadTXTgm(const char* name) {
  Image image;
  File file = OpenFile(name, "rt");
  if (!file) return image;
  const std::uint64_t limit = TextPixelLimit(file.get());
  RasterBudget budget;
  Image* last = nullptr;
  // Each page starts after the one before it, so the load always ends.
  for (long start = 0; start >= 0;) {
    const PageScan scan = ScanPage(file.get(), start);
    if (!scan.readable || !scan.any || scan.maxSample > 65535) break;
    const std::uint64_t width = std::uint64_t(scan.maxX) + 1;
    const std::uint64_t height = std::uint64_t(scan.maxY) + 1;
    if (width > UINT32_MAX || height > UINT32_MAX || width * height > limit) break;
    const int sampleBits = scan.maxSample > 255 ? 16 : 8;
    if (!budget.Take(uint32_t(width), uint32_t(height), 3 * sampleBits)) break;
    Raster2DRGBAbstract* raster = CreateRaster2DRGB(uint32_t(width), uint32_t(height), sampleBits);
    if (raster == nullptr) break;
    FillPage(file.get(), start, scan.nextPage, *raster);
    Image* page = last == nullptr ? &image : new Image;
    page->AttachRaster(raster);
    if (last != nullptr) last->Next = page;
    last = page;
    if (scan.nextPage <= start) break;
    start = scan.nextPage;
  }
  return image;
}

int SaveCSV(const char* name, const Image& image) { return SaveMatrix(name, image, true); }

int SaveTXT(const char* name, const Image& image) { return SaveMatrix(name, image, false); }

int SaveTXTgm(const char* name, const Image& image) {
  if (image.Raster == nullptr) return -10;
  File file = OpenFile(name, "wt");
  if (!file) return -1;
  for (const Image* page = &image; page != nullptr; page = page->Next) {
    if (page->Raster == nullptr) continue;
    if (!WritePixelPage(file.get(), *page)) break;
  }
  return CloseWritten(std::move(file)) ? 0 : -1;
}

FrameResult ReadTxtInFrame(PictureFrame& frame) {
  std::FILE* raw = nullptr;
  if (const FrameResult open = frame.OpenForReading(raw); open != fr::Done) return open;
  File file(raw);
  const MatrixShape shape = ScanMatrix(file.get(), kFramePlainRules);
  if (!shape.readable || shape.rows == 0 || shape.columns == 0) return fr::NotThisFormat;
  // Wider or taller than 32 bits: the frame refuses it as too large.
  const uint32_t width = uint32_t(std::min<std::uint64_t>(shape.columns, UINT32_MAX));
  const uint32_t height = uint32_t(std::min<std::uint64_t>(shape.rows, UINT32_MAX));
  if (!frame.Allocate(width, height, MatrixDepth(shape), FrameKind::Gray)) return fr::Done;
  frame.StartProgress(frame.Height(), "Loading TXT");
  FrameSink sink(frame);
  FillMatrix(file.get(), kFramePlainRules, false, sink);
  const bool clean = std::ferror(file.get()) == 0;
  return std::fclose(file.release()) == 0 && clean ? fr::Done : fr::IoError;
}

bool WriteTxtFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  std::FILE* raw = nullptr;
  if (!frame.OpenForWriting(raw)) return false;
  File file(raw);
  frame.StartProgress(frame.Height(), "Saving TXT");
  const int depth = frame.Depth();
  for (uint32_t y = 0; y < frame.Height(); ++y) {
    const uint8_t* row = frame.Row(y);
    for (uint32_t x = 0; x < frame.Width(); ++x) std::fprintf(file.get(), "%u ", FrameValue(row, x, depth));
    std::fputc('\n', file.get());
    frame.StepProgress();
  }
  return CloseWritten(std::move(file));
}
