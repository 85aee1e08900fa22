// PostScript files for both programs: the picture library's SaveEPS and
// LoadEPS, and the reader and writer that run inside another program's
// picture frame (formats/picture_frame.h). Both readers scan through
// EpsScanner and decode through ReadHexRows; what the frame's reader accepts
// differently is ScanRules. The two writers share nothing but the prolog
// texts: the frame's writes one picture a file in its own layout.
#include "formats/eps.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/c_locale.h"
#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "formats/packed_pixels.h"
#include "raster/mirror.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "vecimage/geometry.h"
#include "vecimage/ps_feature.h"
#include "vecimage/ps_prolog.h"
#include "vecimage/raster_ps.h"
#include "vecimage/vector_image.h"

namespace {

// ============================================================================
// Reading
// ============================================================================

// Words longer than this less one are cut; the rest is the next word.
constexpr int kTokenBuffer = 256;
// Colour maps hold at most this many entries.
constexpr std::uint32_t kMaxMapEntries = 256;

// What the two programs' readers accept differently.
struct ScanRules {
  bool zeroNumbers;     // header numbers may be 0 (any non-negative number)
  bool runLengthIn8;    // run-length images are read with 8 bits a pixel
  bool rampPalette;     // a colour map is laid over a gray ramp of 2^k entries
  bool textFileWords;   // words end only at blanks, tabs and line ends, and a
                        // long word is read to its end and cut
};

constexpr ScanRules kLibraryRules{
    .zeroNumbers = false, .runLengthIn8 = false, .rampPalette = false, .textFileWords = false};
constexpr ScanRules kFrameRules{.zeroNumbers = true, .runLengthIn8 = true, .rampPalette = true, .textFileWords = true};

// Deepest pixel the frame's picture takes; deeper is bad data.
constexpr std::int64_t kFrameMaxBits = 64;

// The colour map a "/cmap" definition declares and "cmap readhexstring"
// fills.
struct ColourMap {
  bool defined = false;
  bool read = false;
  std::uint32_t declared = 0;  // entries the definition's byte count gives
  std::vector<std::uint8_t> rgb;  // R, G, B of every entry the palette has
  std::uint32_t Entries() const { return static_cast<std::uint32_t>(rgb.size() / 3); }
};

struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t bits = 0;
  bool runLength = false;
  bool colour = false;  // the data go through colorimage
  // A DisplayImage block's pixels: R, G, B triples, or (mapEntries > 0)
  // indices into its colour map of that many entries, each followed by a
  // repeat count when runLength is set.
  bool displayPixels = false;
  std::uint32_t mapEntries = 0;
  // The first image is one this reader cannot read correctly: no raster.
  bool unreadable = false;
};

bool IsLineEnd(int c) { return c == '\n' || c == '\r'; }
bool IsAsciiAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The decimal value of a word's leading digits after an optional sign; 0
// when there are none (`digits` tells which).
std::int64_t LeadingNumber(const char* word, bool& digits) {
  const bool negative = *word == '-';
  if (*word == '-' || *word == '+') ++word;
  std::uint32_t value = 0;
  digits = false;
  for (; *word >= '0' && *word <= '9'; ++word) {
    value = value * 10u + static_cast<std::uint32_t>(*word - '0');
    digits = true;
  }
  const auto signedValue = static_cast<std::int32_t>(negative ? 0u - value : value);
  return signedValue;
}

// Walks a PostScript file word by word for the few constructs an image
// written by this library or by a program's EPS writer consists of. Never
// interprets anything; every loop reads at least one character a turn, so
// the scan ends at the end of any file.
class EpsScanner {
 public:
  EpsScanner(std::FILE* file, const ScanRules& rules) : file_(file), rules_(rules) {}

  // Reads the first word, which must begin with "%!PS", and skips its line.
  bool CheckSignature() {
    char first[kTokenBuffer];
    ReadToken(file_, first, kTokenBuffer, nullptr);
    if (std::strncmp(first, "%!PS", 4) != 0) return false;
    SkipLine(file_, nullptr);
    current_ = kNoCharacter;
    return true;
  }

  // Scans up to the first image header; true with the file at its data.
  bool FindImage(ImageHeader& header) {
    bool pending = false;  // token_ holds a word still to act on
    for (;;) {
      if (!pending && !NextWord()) return false;
      pending = false;
      if (token_[0] == '%') {
        if (!IsLineEnd(current_)) SkipLine(file_, &current_);
      } else if (token_[0] == '/') {
        if (!Definition()) return false;
      } else if (std::strcmp(token_, "cmap") == 0 && map.defined) {
        ColourMapData();
      } else if (std::strcmp(token_, "DisplayImage") == 0) {
        if (DisplayImage(header)) return true;
      } else {
        switch (ImageDims(header)) {
          case Found::Image:
            return true;
          case Found::Nothing:
            break;
          case Found::OtherWord:
            pending = true;
            break;
          case Found::End:
            return false;
        }
      }
    }
  }

  ColourMap map;

 private:
  enum class Found { Image, Nothing, OtherWord, End };

  // The next word with its follow character; false at the end of the file.
  bool NextWord() {
    Word(token_);
    return token_[0] != '\0';
  }

  // A word into a buffer of kTokenBuffer characters, by the rules; its
  // follow character is left in current_.
  void Word(char* buffer) {
    if (!rules_.textFileWords) {
      ReadToken(file_, buffer, kTokenBuffer, &current_);
      return;
    }
    auto separator = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    int c = current_;
    while (c != EOF && separator(c)) c = std::getc(file_);
    int n = 0;
    while (c != EOF && !separator(c)) {
      if (n < kTokenBuffer - 1) buffer[n++] = static_cast<char>(c);
      c = std::getc(file_);
    }
    buffer[n] = '\0';
    current_ = c;
  }

  // The next word that does not start with "%", skipping the rest of the
  // line after each that does; false at the end of the file.
  bool NextWordPastComments() {
    for (;;) {
      if (!NextWord()) return false;
      if (token_[0] != '%') return true;
      if (!IsLineEnd(current_)) SkipLine(file_, &current_);
    }
  }

  std::int64_t Number(bool* ok = nullptr) {
    bool read = false;
    const std::int32_t value = ReadInt(file_, &current_, &read);
    if (ok) *ok = read;
    return value;
  }

  // A number that stands on the line of the word before it; none (and
  // nothing read) when that word ended its line.
  std::int64_t NumberOnThisLine(bool& read) {
    read = false;
    if (IsLineEnd(current_) || current_ == EOF) return 0;
    return Number(&read);
  }

  // A number of a header: read and accepted by the rules (the frame's reader
  // wants a number, the library's one that is not 0).
  bool HeaderNumber(std::int64_t& value) {
    bool read = false;
    value = Number(&read);
    return rules_.zeroNumbers ? read && value >= 0 : value != 0;
  }

  // "/name ...": a "/cmap" definition makes the colour map its byte count
  // declares; every definition is then skipped up to the first letter or
  // digit outside braces. False when the file ends inside it.
  bool Definition() {
    if (std::strcmp(token_, "/cmap") == 0) {
      const long at = std::ftell(file_);
      const int follow = current_;
      const std::int64_t bytes = Number();
      if (at >= 0) {
        DeclareColourMap(bytes);
        std::fseek(file_, at, SEEK_SET);
      }
      current_ = follow;
    }
    int depth = 0;
    for (;;) {
      const int c = std::getc(file_);
      if (c == EOF) return false;
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        --depth;
      } else if (c == '%') {
        SkipLine(file_, nullptr);
        continue;
      }
      if (depth == 0 && IsAsciiAlnum(c)) break;
    }
    current_ = kNoCharacter;
    return true;
  }

  void DeclareColourMap(std::int64_t bytes) {
    const std::int64_t entries = bytes / 3;
    if (rules_.rampPalette) {
      if (entries < 1 || entries > kMaxMapEntries) return;
      // The smallest power of two that holds every entry the map declares:
      // a smaller ramp would drop the map's last colours.
      std::uint32_t size = 1;
      while (size < entries) size <<= 1;
      map.rgb.assign(3 * std::size_t{size}, 0);
      for (std::uint32_t i = 0; i < size; ++i) {
        const auto gray = static_cast<std::uint8_t>(size > 1 ? i * 255 / (size - 1) : 0);
        std::memset(&map.rgb[3 * std::size_t{i}], gray, 3);
      }
    } else {
      if (bytes <= 0 || entries > kMaxMapEntries) return;
      map.rgb.assign(3 * static_cast<std::size_t>(entries), 0);
    }
    map.declared = static_cast<std::uint32_t>(entries);
    map.defined = true;
    map.read = false;
  }

  // "cmap readhexstring": the entries as hex R, G, B. The frame's reader
  // reads the declared entries and keeps those its palette has room for.
  void ColourMapData() {
    if (!NextWord() || std::strcmp(token_, "readhexstring") != 0) return;
    const std::uint32_t count = rules_.rampPalette ? map.declared : map.Entries();
    for (std::uint32_t i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) {
        const std::uint8_t v = ReadHexByte(file_);
        if (i < map.Entries()) map.rgb[3 * std::size_t{i} + c] = v;
      }
    }
    map.read = true;
    current_ = kNoCharacter;
  }

  // "DisplayImage", then a line each: the offset x y, the scale, the label's
  // point size, columns rows, the class and the compression (0 none, 1 every
  // pixel followed by its repeat count less one). Class 0: R, G, B pixels.
  // Class 1: "0", the size of a colour map, its entries and index pixels;
  // or "1", the depth and gray rows of plain hex whatever the compression.
  // A block of another class or compression ends the scan without an image.
  bool DisplayImage(ImageHeader& header) {
    bool xOk = false, yOk = false;
    Number(&xOk);  // the offset places the image, any offset
    Number(&yOk);
    char skipped[kTokenBuffer];
    Word(skipped);
    Word(skipped);
    std::int64_t points, width, height;
    const bool pointsOk = HeaderNumber(points);
    const bool widthOk = HeaderNumber(width);
    const bool heightOk = HeaderNumber(height);
    if (!(xOk && yOk && pointsOk && widthOk && heightOk)) return false;
    bool classRead = false, compressionRead = false;
    const std::int64_t colourClass = Number(&classRead);
    const std::int64_t compression = Number(&compressionRead);
    if (!classRead || !compressionRead || (compression != 0 && compression != 1)) return Unreadable(header);
    if (colourClass == 0) return DisplayPixels(header, width, height, true, compression == 1, 0);
    if (colourClass != 1) return Unreadable(header);
    bool read = false;
    const std::int64_t layout = Number(&read);
    if (!read) return Unreadable(header);
    if (layout == 1) {  // gray
      const std::int64_t depth = Number(&read);
      if (!read || (depth != 1 && depth != 2 && depth != 4 && depth != 8)) return Unreadable(header);
      return SetSize(header, width, height, depth, false, false) || Unreadable(header);
    }
    const std::int64_t colours = Number(&read);
    if (layout != 0 || !read || colours < 1 || colours > kMaxMapEntries) return Unreadable(header);
    const auto entries = static_cast<std::uint32_t>(colours);
    std::vector<std::uint8_t> rgb(3 * std::size_t{entries});
    for (std::uint8_t& v : rgb) v = ReadHexByte(file_);
    current_ = kNoCharacter;
    if (!DisplayPixels(header, width, height, false, compression == 1, entries) || header.width == 0 ||
        header.height == 0)
      return true;
    map.rgb = std::move(rgb);
    map.declared = entries;
    map.defined = map.read = true;
    return true;
  }

  // The header of DisplayImage pixels (true: the scan ends here).
  bool DisplayPixels(ImageHeader& header, std::int64_t width, std::int64_t height, bool colour, bool runLength,
                     std::uint32_t mapEntries) {
    if (!SetSize(header, width, height, 8, false, colour)) return Unreadable(header);
    header.displayPixels = true;
    header.runLength = runLength;
    header.mapEntries = mapEntries;
    return !header.unreadable;
  }

  bool Unreadable(ImageHeader& header) {
    header = ImageHeader();
    header.unreadable = true;
    return true;
  }

  // Any other word: "width height bits", the mapping matrix "[...", then the
  // data: "rlecmapimage", or a data procedure "{..." whose next line names
  // image or colorimage.
  // A word that is no width, or one whose line holds no further numbers,
  // reads nothing more: the words after it (a header on the next line
  // among them) are left for the scan.
  Found ImageDims(ImageHeader& header) {
    bool digits = false;
    const std::int64_t width = LeadingNumber(token_, digits);
    const bool widthOk = rules_.zeroNumbers ? digits && width >= 0 : static_cast<std::uint16_t>(width) != 0;
    if (!widthOk) return Found::Nothing;
    std::int64_t height = 0;
    bool heightRead = false;
    height = NumberOnThisLine(heightRead);
    const bool heightOk = rules_.zeroNumbers ? heightRead && height >= 0 : height != 0;
    if (!heightRead || !heightOk) return Found::Nothing;
    bool bitsRead = false;
    const std::int64_t bits = NumberOnThisLine(bitsRead);
    const bool bitsOk = rules_.zeroNumbers ? bitsRead && bits >= 0 : bits > 0;
    if (!bitsOk) return Found::Nothing;
    if (!rules_.zeroNumbers && static_cast<std::uint16_t>(height) == 0) return Found::Nothing;

    if (!NextWordPastComments()) return Found::End;
    if (token_[0] != '[') return Found::OtherWord;
    if (!IsLineEnd(current_)) SkipLine(file_, &current_);

    if (!NextWordPastComments()) return Found::End;
    bool runLength = false;
    bool colour = false;
    if (std::strcmp(token_, "rlecmapimage") == 0) {
      runLength = true;
    } else if (token_[0] == '{') {
      if (!IsLineEnd(current_)) SkipLine(file_, &current_);
      do {
        if (!NextWord()) break;
        if (std::strcmp(token_, "colorimage") == 0) colour = true;
      } while (!IsLineEnd(current_));
    } else {
      return Found::OtherWord;
    }
    if (!rules_.zeroNumbers) {
      // The library takes the sides as 16-bit values.
      return SetSize(header, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), bits,
                     runLength, colour)
                 ? Found::Image
                 : Found::Nothing;
    }
    return SetSize(header, width, height, bits, runLength, colour) ? Found::Image : Found::Nothing;
  }

  bool SetSize(ImageHeader& header, std::int64_t width, std::int64_t height, std::int64_t bits, bool runLength,
               bool colour) {
    if (width < 0 || height < 0 || width > UINT32_MAX || height > UINT32_MAX) {
      // A header the library's rules took still ends the scan: the first
      // image wins, and this one makes no raster.
      if (rules_.zeroNumbers) return false;
      width = height = 0;
    }
    header.width = static_cast<std::uint32_t>(width);
    header.height = static_cast<std::uint32_t>(height);
    header.bits = colour ? 3 * bits : bits;
    if (runLength && rules_.runLengthIn8) header.bits = 8;
    header.runLength = runLength;
    header.colour = colour;
    return true;
  }

  // The follow character after a read that leaves none (a blank to every
  // reader).
  static constexpr int kNoCharacter = ' ';

  std::FILE* file_;
  const ScanRules rules_;
  int current_ = kNoCharacter;
  char token_[kTokenBuffer] = {};
};

// Bytes of one row of the image: (bits x width + 7) / 8, or 0 when that does
// not fit in 64 bits.
std::uint64_t RowBytes(std::uint32_t width, std::int64_t bits) {
  if (bits <= 0) return 0;
  const auto b = static_cast<std::uint64_t>(bits);
  if (width != 0 && b > (UINT64_MAX - 7) / width) return 0;
  return (b * width + 7) / 8;
}

// Where decoded rows go.
class HexRowTarget {
 public:
  virtual ~HexRowTarget() = default;
  virtual std::uint8_t* Row(std::uint32_t y) = 0;
  virtual void RowDone() {}
};

// The next hex byte; false at the end of the file (a lone last digit
// included).
bool NextHexByte(std::FILE* file, std::uint8_t& value) {
  value = ReadHexByte(file);
  return !std::feof(file);
}

// Fills the rows from the top: run-length blocks (a header byte h >= 128
// followed by h - 127 bytes, h < 128 by one byte repeated h + 1 times) or
// plain hex bytes. The end of the file stops it at once; values of a block
// beyond the end of its row are read and dropped.
void ReadHexRows(std::FILE* file, bool runLength, std::uint64_t rowBytes, std::uint32_t height,
                 HexRowTarget& target) {
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = target.Row(y);
    std::uint64_t x = 0;
    while (x < rowBytes) {
      std::uint8_t head;
      if (!NextHexByte(file, head)) return;
      if (!runLength) {
        row[x++] = head;
        continue;
      }
      std::uint8_t value;
      if (head >= 128) {
        for (int i = 0; i < head - 127; ++i) {
          if (!NextHexByte(file, value)) return;
          if (x < rowBytes) row[x++] = value;
        }
      } else {
        if (!NextHexByte(file, value)) return;
        for (int i = 0; i <= head && x < rowBytes; ++i) row[x++] = value;
      }
    }
    target.RowDone();
  }
}

// Fills the rows with a DisplayImage block's pixels: R, G, B triples or
// colour-map indices, each (with run-length packets) followed by its repeat
// count less one; a run may go on into the next row. The end of the file
// stops it, leaving the rows not reached as they were. False when an index
// lies outside the colour map or a run goes past the last pixel: those are
// not the data of this image.
bool ReadDisplayPixels(std::FILE* file, const ImageHeader& header, HexRowTarget& target) {
  const std::uint32_t size = header.mapEntries != 0 ? 1 : 3;
  std::uint8_t value[3] = {};
  std::uint32_t left = 0;  // times the value is still to be stored
  for (std::uint32_t y = 0; y < header.height; ++y) {
    std::uint8_t* row = target.Row(y);
    for (std::uint32_t x = 0; x < header.width; ++x) {
      if (left == 0) {
        for (std::uint32_t i = 0; i < size; ++i)
          if (!NextHexByte(file, value[i])) return true;
        if (header.mapEntries != 0 && value[0] >= header.mapEntries) return false;
        std::uint8_t repeat = 0;
        if (header.runLength && !NextHexByte(file, repeat)) repeat = 0;
        left = std::uint32_t{repeat} + 1;
      }
      std::memcpy(row + std::size_t{size} * x, value, size);
      --left;
    }
    target.RowDone();
  }
  return left == 0;
}

class RasterRowTarget final : public HexRowTarget {
 public:
  explicit RasterRowTarget(Raster2DAbstract* raster) : raster_(raster) {}
  std::uint8_t* Row(std::uint32_t y) override { return raster_->GetRowData(y); }

 private:
  Raster2DAbstract* raster_;
};

// ============================================================================
// The library's writer
// ============================================================================

constexpr float kPointsPerInch = 71.0f;  // single precision, as the placements are scaled
constexpr double kMmPerInch = 25.4;
constexpr double kLetterAspect = 0.7727272727272727;  // 8.5 x 11 inches
constexpr double kLetterWidthMm = 15544.8;            // 612 x 25.4
constexpr double kLetterHeightMm = 20116.8;           // 792 x 25.4

double ToPoints(float mm) { return static_cast<double>(mm * kPointsPerInch) / kMmPerInch; }

// Counts failed writes so that a file not written whole is never reported
// as written.
class EpsOut {
 public:
  explicit EpsOut(std::FILE* file) : file_(file) {}
  void Text(const char* text) {
    if (std::fputs(text, file_) == EOF) failed_ = true;
  }
  template <typename... Args>
  void Print(const char* format, Args... args) {
    if (FilePrintfC(file_, format, args...) < 0) failed_ = true;
  }
  void Fail() { failed_ = true; }
  bool Failed() const { return failed_ || std::ferror(file_) != 0; }
  std::FILE* File() const { return file_; }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

PsFeature PageFeatures(const Image& page) {
  PsFeature features = 0;
  // The layer of a page with a raster is written too, so its procedures are
  // needed as well.
  if (page.Vector != nullptr) page.Vector->Features(features);
  if (page.Palette != nullptr) {
    const ImageKind kind = page.GetKind();
    if (kind == ImageKindPalette) features |= ps_feature::RleCmapImage;
    if (kind == ImageKindTrueColor) features |= ps_feature::ColorImage;
  }
  if (page.Raster != nullptr) {
    if (page.Raster->GetPlanes() == 24 || page.Raster->Channels() > 2) features |= ps_feature::ColorImage;
  }
  return features;
}

// v: the box in points, minx, miny, maxx, maxy.
void WriteHeader(EpsOut& out, const char* name, const double (&v)[4]) {
  out.Print(
      "%%!PS-Adobe-2.0 EPSF-2.0\n%%%%Title: %s\n%%%%Creator: Tolvern picture library\n"
      "%%%%BoundingBox: %2.0f %2.0f %2.0f %2.0f",
      name, std::floor(v[0]), std::floor(v[1]), std::ceil(v[2]), std::ceil(v[3]));
  for (double value : v) {
    if (std::fabs(value - std::trunc(value + 0.5)) >= 0.005) {
      out.Print("\n%%%%HiResBoundingBox: %2.2f %2.2f %2.2f %2.2f", v[0], v[1], v[2], v[3]);
      break;
    }
  }
  out.Text("\n%%Pages: 1\n%%DocumentFonts:\n%%EndComments\n%%EndProlog\n\n%%Page: 1 1");
}

// The page's raster inside its placement, or over the whole box when it has
// no placement size. A negative width or height shows the raster mirrored or
// flipped: the raster is turned over here and drawn with positive sizes
// (WriteRasterPS's own negative sizes turn the rows and also scale by the
// negative size, which undoes the turn), and the placement rectangle is the
// one the box was grown by, extending left of or below its corner.
bool WritePageRaster(std::FILE* file, const Image& page, const BBox& box) {
  Raster2DAbstract* raster = page.Raster;
  if (raster == nullptr) return true;
  const float w = page.PlaceWidth;
  const float h = page.PlaceHeight;
  float cx, cy, hw, hh;
  bool mirror = false;
  bool flip = false;
  if (std::fabs(w) < 1e-6f || std::fabs(h) < 1e-6f) {
    cx = static_cast<float>(ToPoints((box.MinX + box.MaxX) / 2));
    cy = static_cast<float>(ToPoints((box.MinY + box.MaxY) / 2));
    hw = static_cast<float>(ToPoints((box.MaxX - box.MinX) / 2));
    hh = static_cast<float>(ToPoints((box.MaxY - box.MinY) / 2));
  } else {
    cx = static_cast<float>(ToPoints(page.PlaceX + w / 2));
    cy = static_cast<float>(ToPoints(page.PlaceY + h / 2));
    hw = static_cast<float>(ToPoints(std::fabs(w) / 2));
    hh = static_cast<float>(ToPoints(std::fabs(h) / 2));
    mirror = w < 0;
    flip = h < 0;
  }
  if (flip) FlipRaster2D(raster);
  if (mirror) MirrorRaster2D(raster);
  const bool written = WriteRasterPS(file, raster, page.Palette, cx, cy, hw, hh, page.RotAngle, page.GetKind());
  if (mirror) MirrorRaster2D(raster);
  if (flip) FlipRaster2D(raster);
  return written;
}

}  // namespace

int SaveEPS(const char* name, const Image& image) {
  if (image.Raster == nullptr && image.Vector == nullptr) return -10;
  std::FILE* file = name ? std::fopen(name, "wt") : nullptr;
  if (file == nullptr) return -1;
  EpsOut out(file);

  BBox box;
  box.MinX = box.MaxX = image.PlaceX + 0.5f * image.PlaceWidth;
  box.MinY = box.MaxY = image.PlaceY + 0.5f * image.PlaceHeight;
  PsFeature features = 0;
  for (const Image* page = &image; page != nullptr; page = page->Next) {
    ExtendBBox(box, page->RotAngle, page->PlaceX, page->PlaceY, page->PlaceWidth, page->PlaceHeight);
    features |= PageFeatures(*page);
  }

  // The layers are drawn in points wherever their objects lie, inside the
  // placements or not: the document's box holds them too.
  BBox layers;
  ClearBBox(layers);
  for (const Image* page = &image; page != nullptr; page = page->Next)
    if (page->Vector != nullptr) page->Vector->UpdateBBox(layers);

  // Pages without a usable placement fill a Letter page from the origin,
  // unless only their layers give the drawing a size.
  const bool placed = !((std::fabs(box.MaxX) <= 1e-6f || std::fabs(box.MaxY) <= 1e-6f) &&
                        (std::fabs(box.MaxX - box.MinX) <= 1e-5f || std::fabs(box.MaxY - box.MinY) <= 1e-5f));
  const bool layersAlone = !placed && image.Raster == nullptr && !IsEmptyBBox(layers);
  if (!placed && !layersAlone) {
    if (image.Raster != nullptr) {
      box.MaxX = static_cast<float>(image.Raster->GetSize1D());
      box.MaxY = static_cast<float>(image.Raster->GetSize2D());
    }
    if (box.MaxY <= 1e-6f) box.MaxY = 1.0f;
    box.MinX = box.MinY = 0.0f;
    const double scale = box.MaxX / box.MaxY >= kLetterAspect ? kLetterWidthMm / (kPointsPerInch * box.MaxX)
                                                               : kLetterHeightMm / (kPointsPerInch * box.MaxY);
    box.MaxX = static_cast<float>(box.MaxX * scale);
    box.MaxY = static_cast<float>(box.MaxY * scale);
  }

  double points[4] = {ToPoints(box.MinX), ToPoints(box.MinY), ToPoints(box.MaxX), ToPoints(box.MaxY)};
  if (layersAlone) {
    points[0] = layers.MinX, points[1] = layers.MinY, points[2] = layers.MaxX, points[3] = layers.MaxY;
  } else if (!IsEmptyBBox(layers)) {
    points[0] = std::fmin(points[0], layers.MinX), points[1] = std::fmin(points[1], layers.MinY);
    points[2] = std::fmax(points[2], layers.MaxX), points[3] = std::fmax(points[3], layers.MaxY);
  }
  WriteHeader(out, name, points);
  if (features != 0) {
    out.Text("\n/$F2psDict 200 dict def\n$F2psDict begin\n$F2psDict /mtrx matrix put\n\n");
    out.Text(PsPrologFor(features).CStr());
  }
  for (const Image* page = &image; page != nullptr; page = page->Next) {
    out.Text("\n% remember original state\n/origstate save def\n\n% build a temporary dictionary\n20 dict begin\n");
    if (VectorImage* layer = page->Vector) {
      out.Text("% ");
      // Each page starts from the layer's own state: the fonts and pens an
      // earlier page or export wrote are undone by "origstate restore", so
      // the state must not remember them.
      PsState state = layer->ExportState;
      state.LineCap = 0;
      state.LineJoin = 0;
      layer->WriteTo(file, &state);
      out.Text("\n");
    }
    if (!WritePageRaster(file, *page, box)) out.Fail();
    out.Text("% stop using temporary dictionary\nend\n\n% restore original state\norigstate restore\n");
  }
  if (features != 0) out.Text("\nend  %finish global function dictionary");
  out.Text("\nshowpage\n\n%%Trailer");
  const bool failed = out.Failed();
  const bool closed = std::fclose(file) == 0;
  return !failed && closed ? 0 : -1;
}

Image LoadEPS(const char* name) {
  Image image;
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  EpsScanner scanner(file, kLibraryRules);
  if (!scanner.CheckSignature()) {
    std::fclose(file);
    return image;
  }
  ImageHeader header;
  Raster2DAbstract* raster = nullptr;
  if (scanner.FindImage(header) && !header.unreadable) {
    const std::uint64_t rowBytes = RowBytes(header.width, header.bits);
    const auto depth = static_cast<int>(header.bits);
    const bool fits = rowBytes != 0 && header.height != 0 && header.bits <= 64 &&
                      RasterBytesFit(header.width, header.height, depth);
    if (fits) raster = CreateRaster2D(header.width, header.height, depth);
    if (raster != nullptr) {
      RasterRowTarget target(raster);
      if (!header.displayPixels) {
        ReadHexRows(file, header.runLength, rowBytes, header.height, target);
      } else if (!ReadDisplayPixels(file, header, target)) {
        delete raster;
        raster = nullptr;
        header.unreadable = true;
      }
    }
  }
  std::fclose(file);

  APalette* palette = nullptr;
  if (scanner.map.defined && !header.unreadable) {
    palette = BuildPalette(scanner.map.Entries(), 8);
    if (palette != nullptr)
      for (std::uint32_t i = 0; i < 3 * scanner.map.Entries(); ++i) palette->SetSample(i, scanner.map.rgb[i]);
  }
  image.SetRaster(raster);
  image.SetPalette(palette);
  return image;
}

// ============================================================================
// The reader and writer inside a program's frame
// ============================================================================

namespace {

namespace fr = frame_result;

class FrameRowTarget final : public HexRowTarget {
 public:
  explicit FrameRowTarget(PictureFrame& frame) : frame_(frame) {}
  std::uint8_t* Row(std::uint32_t y) override { return frame_.Row(y); }
  void RowDone() override { frame_.StepProgress(); }

 private:
  PictureFrame& frame_;
};

FrameResult CloseAfterReading(std::FILE* file, FrameResult result) {
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) return fr::IoError;
  return result;
}

}  // namespace

FrameResult ReadEpsInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  EpsScanner scanner(file, kFrameRules);
  if (!scanner.CheckSignature()) {
    std::fclose(file);
    return fr::NotThisFormat;
  }
  ImageHeader header;
  if (!scanner.FindImage(header)) return CloseAfterReading(file, fr::Done);
  if (header.unreadable || header.bits > kFrameMaxBits) return CloseAfterReading(file, fr::BadData);

  const bool paletted = scanner.map.read;
  const FrameKind kind = paletted ? FrameKind::Palette : header.colour ? FrameKind::Colour : FrameKind::Gray;
  if (!frame.Allocate(header.width, header.height, static_cast<int>(header.bits), kind))
    return CloseAfterReading(file, fr::Done);
  if (paletted && !frame.SetPalette(scanner.map.rgb.data(), scanner.map.Entries()))
    return CloseAfterReading(file, fr::OutOfMemory);
  frame.StartProgress(frame.Height(), "Loading PS");
  FrameRowTarget target(frame);
  if (header.displayPixels) {
    if (!ReadDisplayPixels(file, header, target)) return CloseAfterReading(file, fr::BadData);
  } else {
    ReadHexRows(file, header.runLength, RowBytes(header.width, header.bits), frame.Height(), target);
  }
  return CloseAfterReading(file, fr::Done);
}

namespace {

// The frame's file: every line ends in CR LF; remembers failed writes.
class CrLfOut {
 public:
  explicit CrLfOut(std::FILE* file) : file_(file) {}
  // Text whose line feeds become CR LF.
  void Text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p == '\n') Put('\r');
      Put(*p);
    }
  }
  template <typename... Args>
  void Print(const char* format, Args... args) {
    char buffer[512];
    const int n = FormatC(buffer, sizeof buffer, format, args...);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
      failed_ = true;
      return;
    }
    Text(buffer);
  }
  void Hex(std::uint32_t value) {
    static const char kDigits[] = "0123456789ABCDEF";
    Put(kDigits[(value >> 4) & 0xF]);
    Put(kDigits[value & 0xF]);
  }
  bool Failed() const { return failed_ || std::ferror(file_) != 0; }

 private:
  void Put(char c) {
    if (std::putc(c, file_) == EOF) failed_ = true;
  }
  std::FILE* file_;
  bool failed_ = false;
};

enum class FrameMode { Gray, Colour, ColourMap };

const char* PrologText(PsFeature flag) {
  for (const PsPrologEntry& entry : PsPrologTable)
    if (entry.Flag == flag) return entry.Text;
  return "";
}

// The largest palette index a pixel of the picture gives.
std::uint32_t LargestIndex(PictureFrame& frame) {
  std::uint32_t largest = 0;
  for (std::uint32_t y = 0; y < frame.Height(); ++y) {
    const std::uint8_t* row = frame.Row(y);
    for (std::uint32_t x = 0; x < frame.Width(); ++x) {
      const std::uint32_t v = packed_pixels::Get(row, x, frame.Depth());
      if (v > largest) largest = v;
    }
  }
  return largest;
}

void WriteColourMap(CrLfOut& out, PictureFrame& frame) {
  unsigned count = 0;
  const std::uint8_t* rgb = frame.Palette(count);
  // Indices beyond a short palette would stop the interpreter in cmap: the
  // map grows to the largest index, its extra entries black.
  const std::uint32_t largest = LargestIndex(frame);
  const std::uint32_t entries = largest >= count ? largest + 1 : count;
  out.Print("%% define the colormap\n/cmap %u string def\n%% load up the colormap\ncurrentfile cmap readhexstring",
            3 * entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    if (i % 16 == 0) out.Text("\n");
    for (int c = 0; c < 3; ++c) out.Hex(i < count ? rgb[3 * i + c] : 0);
    out.Text(" ");
  }
  out.Text("\npop pop  % lose return values from readhexstring\n");
}

}  // namespace

bool WriteEpsFromFrame(PictureFrame& frame) {
  const std::uint32_t width = frame.Width();
  const std::uint32_t height = frame.Height();
  if (height == 0 || width == 0) return false;
  const int depth = frame.Depth();
  unsigned paletteCount = 0;
  const bool hasPalette = frame.Palette(paletteCount) != nullptr;
  FrameMode mode = FrameMode::Gray;
  if (depth == 24 && frame.Kind() == FrameKind::Colour) mode = FrameMode::Colour;
  // A palette picture without a palette has nothing to look its indices up
  // in: it is written as gray.
  if ((depth == 1 || depth == 2 || depth == 4 || depth == 8) && frame.Kind() == FrameKind::Palette && hasPalette)
    mode = FrameMode::ColourMap;

  std::FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  CrLfOut out(file);

  // One unit a pixel; wide pictures come back below 1190 units.
  double w = width;
  double h = height;
  const long quotient = std::lround(w) / 595;
  if (quotient >= 1) {
    w /= static_cast<double>(quotient);
    h /= static_cast<double>(quotient);
  }
  out.Print("%%!PS-Adobe-2.0 EPSF-2.0\n%%%%Title: %s\n%%%%Creator: Ravlin Version %d.%d Rev: 1/6/2009  -  by %s\n",
            frame.Name() ? frame.Name() : "", 2, 70, "the Ravlin authors");
  out.Print("%%%%BoundingBox: %.2f %.2f %.2f %.2f\n", 0.0, 0.0, w, h);
  out.Text("%%Pages: 1\n%%DocumentFonts:\n%%EndComments\n%%EndProlog\n\n%%Page: 1 1\n\n");
  if (mode != FrameMode::Gray) {
    out.Text(PrologText(ps_feature::ColorImage));
    out.Text("\n");
  }
  if (mode == FrameMode::ColourMap) {
    out.Text(PrologText(ps_feature::RleCmapImage));
    out.Text("\n");
  }
  const std::uint64_t rowBytes = RowBytes(width, depth);
  out.Print(
      "%% remember original state\n/origstate save def\n\n%% build a temporary dictionary\n20 dict begin\n\n"
      "%% define string to hold a scanline's worth of data\n/pix %llu string def\n\n"
      "%% define space for color conversions\n/grays %u string def  %% space for gray scale line\n"
      "/npixls 0 def\n/rgbindx 0 def\n\n%% lower left corner\n%.2f %.2f translate\n\n"
      "%% size of image (on paper, in 1/72inch coords)\n%.2f %.2f scale\n\n",
      static_cast<unsigned long long>(rowBytes), width, 0.0, 0.0, w, h);
  if (mode == FrameMode::ColourMap) WriteColourMap(out, frame);
  // Run-length colour-map data hold one index byte a pixel, and
  // rlecmapimage hands its rows to colorimage with the bits named here: a
  // palette picture of fewer bits still says 8.
  const int bitsPerSample = mode == FrameMode::Colour ? depth / 3 : mode == FrameMode::ColourMap ? 8 : depth;
  out.Print("%% dimensions of data\n%u %u %d\n\n%% mapping matrix\n[%u 0 0 -%u 0 %u]\n\n\n", width, height,
            bitsPerSample, width, height, height);
  if (mode == FrameMode::ColourMap) {
    out.Text("rlecmapimage\n");
  } else {
    out.Text("{currentfile pix readhexstring pop}\n");
    out.Text(mode == FrameMode::Colour ? "false 3 colorimage\n" : "image\n");
  }
  out.Text("\n");

  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = frame.Row(y);
    if (mode == FrameMode::ColourMap) {
      for (std::uint32_t x = 0; x < width; ++x) {
        if (x % 128 == 0) {
          const std::uint32_t left = width - x;
          out.Hex(left <= 128 ? 0x80 + left - 1 : 0xFF);
        }
        out.Hex(packed_pixels::Get(row, x, depth));
      }
    } else {
      for (std::uint64_t i = 0; i < rowBytes; ++i) out.Hex(row[i]);
    }
    out.Text("\n");
    frame.StepProgress();
  }
  out.Text(
      "showpage\n\n% stop using temporary dictionary\nend\n\n% restore original state\norigstate restore\n\n"
      "%%Trailer\n");
  const bool failed = out.Failed();
  const bool closed = std::fclose(file) == 0;
  return !failed && closed;
}
