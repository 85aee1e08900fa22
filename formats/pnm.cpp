// Netpbm files for both programs: the library's LoadPNM and the reader of a
// program's picture frame. Both parse the header and walk the rows through
// ReadPnm below; what the frame's reader does differently is PnmRules and
// the frame's own target.
#include "formats/pnm.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "formats/packed_pixels.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

namespace fr = frame_result;

// ---- what the two readers do differently ----------------------------------

bool IsLetter(int c) { return c != EOF && std::isalpha(c) != 0; }

// Digits, white space and punctuation belong to the data; anything else
// ends it.
bool IsNotNumberText(int c) {
  return c == EOF || !(std::isdigit(c) != 0 || std::isspace(c) != 0 || std::ispunct(c) != 0);
}

struct PnmRules {
  bool widthMayBeZero;      // no width test
  bool samplesAsBytes;      // P3: each sample is one byte of a row three times as wide
  bool semicolonComments;   // ";" skips the rest of its line like "#"
  bool (*endsData)(int c);  // a character that ends the text data
  bool rowsMustBeInFile;    // raw rows the file cannot hold end the load before any allocation
};

constexpr PnmRules kLibraryRules{
    .widthMayBeZero = false,
    .samplesAsBytes = false,
    .semicolonComments = false,
    .endsData = &IsLetter,
    .rowsMustBeInFile = false,
};

constexpr PnmRules kFrameRules{
    .widthMayBeZero = true,
    .samplesAsBytes = true,
    .semicolonComments = true,
    .endsData = &IsNotNumberText,
    .rowsMustBeInFile = true,
};

// ---- the header ------------------------------------------------------------

struct PnmHeader {
  int form = 0;  // the digit of the magic, 1 to 6
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t maxValue = 0;

  bool Raw() const { return form >= 4; }
  bool Bitmap() const { return form == 1 || form == 4; }
  bool Colour() const { return form == 3 || form == 6; }
};

enum class PnmStatus {
  kRead,       // every row read, or the text data ended
  kNotNetpbm,  // another magic
  kEnded,      // the file ends before the width
  kRefused,    // a header condition fails
  kNoRaster,   // no raster for the depth, or it could not be made
  kShortRows,  // raw rows end early; what was read is kept
};

// Passes over white space and "#" comments, which may stand before any
// header number; `current` is left at the first other character.
void SkipToHeaderNumber(std::FILE* file, int& current) {
  for (;;) {
    while (current != EOF && std::isspace(current) != 0) current = std::getc(file);
    if (current != '#') return;
    SkipLine(file, &current);
  }
}

// Reads the magic, the width, the height and, but for bitmaps, the maximum
// value, each after any comments. `current` is left at the character that
// ended the last number: the raw rows start right after it.
PnmStatus ReadPnmHeader(std::FILE* file, PnmHeader& header, int& current) {
  char token[32];
  current = ' ';
  ReadToken(file, token, sizeof token, &current);
  if (std::strlen(token) != 2 || token[0] != 'P' || token[1] < '1' || token[1] > '6') return PnmStatus::kNotNetpbm;
  header.form = token[1] - '0';
  for (;;) {
    ReadToken(file, token, sizeof token, &current);
    if (token[0] == '\0') return PnmStatus::kEnded;
    if (token[0] != '#') break;
    SkipLine(file, &current);
  }
  header.width = static_cast<uint16_t>(std::strtol(token, nullptr, 10));
  SkipToHeaderNumber(file, current);
  header.height = static_cast<uint16_t>(ReadInt(file, &current));
  if (!header.Bitmap()) {
    SkipToHeaderNumber(file, current);
    header.maxValue = ReadInt(file, &current);
  }
  return PnmStatus::kRead;
}

bool HeaderAccepted(const PnmHeader& header, const PnmRules& rules) {
  if (header.form != 3 && header.width == 0 && !rules.widthMayBeZero) return false;
  if ((header.form == 5 || header.form == 6) && header.maxValue != 255) return false;
  return true;
}

// Bits per pixel of the file's raster: the rounded base-2 logarithm of a gray
// map's maximum value, made a depth the rows hold (255 gives 8, 15 gives 4,
// 1023 gives 16, 7 gives 4); a maximum of 1 or below gives 0, no raster.
int PnmDepth(const PnmHeader& header) {
  if (header.Bitmap()) return 1;
  if (header.Colour()) return 24;
  if (header.form == 5) return 8;
  if (header.maxValue < 1) return 0;
  return NormalizePlanes(static_cast<int>(std::lround(std::log2(static_cast<double>(header.maxValue)))));
}

// ---- the rows ----------------------------------------------------------------

// The picture a Netpbm file is read into.
class PnmTarget {
 public:
  virtual ~PnmTarget() = default;
  // Makes width x height cleared pixels of `depth` bits (R, G, B of 8 bits
  // for colour); false when there is no raster to fill.
  virtual bool MakeRaster(uint32_t width, uint32_t height, int depth, bool colour) = 0;
  // Row y, (depth x width + 7) / 8 bytes.
  virtual uint8_t* Row(uint32_t y) = 0;
  // Pixel x of row y := value (R + 256 G + 65536 B for colour).
  virtual void SetValue(uint32_t x, uint32_t y, uint32_t value) = 0;
  virtual void RowDone() {}
};

uint64_t PnmRowBytes(int depth, uint32_t width) { return (uint64_t(depth) * width + 7) / 8; }

PnmStatus ReadRawRows(std::FILE* file, const PnmHeader& header, int depth, PnmTarget& target) {
  const auto length = static_cast<size_t>(PnmRowBytes(depth, header.width));
  for (uint32_t y = 0; y < header.height; ++y) {
    uint8_t* row = target.Row(y);
    if (std::fread(row, 1, length, file) != length) return PnmStatus::kShortRows;
    // The file's 1 is black; the raster's 0 is.
    if (depth == 1) InvertBytes(row, static_cast<long>(length));
    target.RowDone();
  }
  return PnmStatus::kRead;
}

// Walks the text data: comments to the end of their line, white space
// passed over, numbers (a fraction after "." dropped) stored pixel by pixel,
// until the last row is full, the file ends or a character ends the data.
// Every turn of the loop reads at least one character, so it always ends.
void ReadTextRows(std::FILE* file, const PnmHeader& header, int depth, const PnmRules& rules, PnmTarget& target) {
  const bool bytes = header.Colour() && rules.samplesAsBytes;
  const bool triples = header.Colour() && !rules.samplesAsBytes;
  const uint64_t perRow = bytes ? 3 * uint64_t{header.width} : header.width;
  uint64_t x = 0;
  uint32_t y = 0;
  uint32_t sample[3] = {};
  int taken = 0;
  int c = ' ';
  while (y < header.height) {
    if (c == EOF) return;
    if (c == '#' || (c == ';' && rules.semicolonComments)) {
      SkipLine(file, &c);
      continue;
    }
    if (std::isspace(c) != 0) {
      c = std::fgetc(file);
      continue;
    }
    if (rules.endsData(c)) return;
    int32_t number = 0;
    if (header.form == 1 && std::isdigit(c) != 0) {
      // Bitmap digits need no white space between them: netpbm's own plain
      // bitmaps write a row as one run of digits.
      number = c - '0';
      c = std::fgetc(file);
    } else {
      const int start = c;
      bool ok = false;
      number = ReadInt(file, &c, &ok);
      if (!ok) {
        // A character that starts no number is passed over.
        if (c == start) c = std::fgetc(file);
        continue;
      }
    }
    if (c == '.') {
      do c = std::fgetc(file);
      while (c != EOF && std::isdigit(c) != 0);
    }
    if (bytes) {
      target.Row(y)[x] = static_cast<uint8_t>(number);
    } else if (triples) {
      sample[taken++] = static_cast<uint32_t>(number);
      if (taken < 3) continue;
      taken = 0;
      target.SetValue(static_cast<uint32_t>(x), y, sample[0] + 256 * sample[1] + 65536 * sample[2]);
    } else {
      target.SetValue(static_cast<uint32_t>(x), y, static_cast<uint32_t>(number));
    }
    if (++x < perRow) continue;
    x = 0;
    if (depth == 1) InvertBytes(target.Row(y), static_cast<long>(PnmRowBytes(depth, header.width)));
    target.RowDone();
    ++y;
  }
}

// The one reader of a Netpbm file from its start.
PnmStatus ReadPnm(std::FILE* file, const PnmRules& rules, PnmTarget& target) {
  PnmHeader header;
  int current = ' ';
  if (const PnmStatus status = ReadPnmHeader(file, header, current); status != PnmStatus::kRead) return status;
  if (!HeaderAccepted(header, rules)) return PnmStatus::kRefused;
  const int depth = PnmDepth(header);
  if (header.Raw() && rules.rowsMustBeInFile) {
    const long here = std::ftell(file);
    const long size = FileSize(file);
    if (current == EOF || here < 0 || size < here ||
        PnmRowBytes(depth, header.width) * header.height > static_cast<uint64_t>(size - here))
      return PnmStatus::kShortRows;
  }
  // Every format spends at least a bit a pixel: a raster far beyond what the
  // rest of the file can describe is refused before it is allocated.
  if (depth == 0 || !RasterFitsFileData(header.width, header.height, depth, file, kRasterCostPerRowByte) ||
      !target.MakeRaster(header.width, header.height, depth, header.Colour()))
    return PnmStatus::kNoRaster;
  if (header.width == 0 || header.height == 0) return PnmStatus::kRead;
  if (header.Raw()) {
    // The single character that ended the header is gone; the end of the
    // file there leaves every row unread.
    if (current == EOF) return PnmStatus::kShortRows;
    return ReadRawRows(file, header, depth, target);
  }
  ReadTextRows(file, header, depth, rules, target);
  return PnmStatus::kRead;
}

// ---- the library's reader ---------------------------------------------------

class RasterTarget final : public PnmTarget {
 public:
  ~RasterTarget() override { delete raster_; }
  bool MakeRaster(uint32_t width, uint32_t height, int depth, bool colour) override {
    if (!RasterBytesFit(width, height, depth)) return false;
    raster_ = colour ? CreateRaster2DRGB(width, height, 8) : CreateRaster2D(width, height, depth);
    return raster_ != nullptr;
  }
  uint8_t* Row(uint32_t y) override { return raster_->GetRowData(y); }
  void SetValue(uint32_t x, uint32_t y, uint32_t value) override { raster_->SetValue2D(x, y, value); }
  Raster2DAbstract* Release() {
    Raster2DAbstract* raster = raster_;
    raster_ = nullptr;
    return raster;
  }

 private:
  Raster2DAbstract* raster_ = nullptr;
};

}  // namespace

Image LoadPNM(const char* name) {
  Image image;
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  RasterTarget target;
  const PnmStatus status = ReadPnm(file, kLibraryRules, target);
  std::fclose(file);
  if (status == PnmStatus::kRead || status == PnmStatus::kShortRows) image.SetRaster(target.Release());
  return image;
}

// ---- the reader inside a program's frame --------------------------------------

namespace {

class FrameTarget final : public PnmTarget {
 public:
  explicit FrameTarget(PictureFrame& frame) : frame_(frame) {}
  bool MakeRaster(uint32_t width, uint32_t height, int depth, bool colour) override {
    if (!frame_.Allocate(width, height, depth, colour ? FrameKind::Colour : FrameKind::Gray)) return false;
    depth_ = depth;
    frame_.StartProgress(frame_.Height(), "Loading PBM");
    return true;
  }
  uint8_t* Row(uint32_t y) override { return frame_.Row(y); }
  void SetValue(uint32_t x, uint32_t y, uint32_t value) override {
    packed_pixels::Set(frame_.Row(y), x, depth_, value);
  }
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
  int depth_ = 0;
};

FrameResult FrameResultOf(PnmStatus status) {
  switch (status) {
    case PnmStatus::kRead:
    case PnmStatus::kNoRaster:  // the frame has recorded why
      return fr::Done;
    case PnmStatus::kNotNetpbm:
      return fr::NotThisFormat;
    case PnmStatus::kEnded:
    case PnmStatus::kShortRows:
      return fr::IoError;
    case PnmStatus::kRefused:
      break;
  }
  return fr::BadData;
}

}  // namespace

FrameResult ReadNetpbmInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameTarget target(frame);
  FrameResult result = FrameResultOf(ReadPnm(file, kFrameRules, target));
  return CloseFrameInputChecked(file, result);
}
