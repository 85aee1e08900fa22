// FITS files: LoadFITS reads the header cards block by block and every data
// unit whose axes make a picture; SaveFITS writes one primary unit. Reader
// and writer share the card layout and the sample-order conversion.
#include "formats/fits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "formats/format_helpers.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

constexpr size_t kCardBytes = 80;
constexpr int kCardsPerBlock = 36;
constexpr uint64_t kBlockBytes = kCardBytes * kCardsPerBlock;

// ---- sample order ----------------------------------------------------------

// Bytes of an integer sample whose top bit is inverted between file and
// raster (0 for the types stored as they are): FITS integers of 16 bits and
// more are signed, and the BZERO card of the file declares the offset that
// makes them the raster's unsigned values.
int OffsetSampleBytes(int bitpix) { return bitpix == 16 || bitpix == 32 || bitpix == 64 ? bitpix / 8 : 0; }

// Big-endian samples of `bitpix` and the raster's values: bytes swapped,
// and the top bit of 16-, 32- and 64-bit integers inverted so that signed
// file values become the raster's unsigned ones. `toRaster` false goes back.
void ConvertBigEndian(uint8_t* bytes, int bitpix, uint64_t count, bool toRaster) {
  const auto n = static_cast<long>(count);
  const int size = OffsetSampleBytes(bitpix);
  // The top byte is the first one in the file's order.
  auto invertTopBits = [&] {
    for (uint64_t i = 0; i < count; ++i) bytes[size * i] ^= 0x80;
  };
  if (size != 0 && toRaster) invertTopBits();
  switch (bitpix) {
    case 16:
      SwapBytes16(bytes, n);
      break;
    case 32:
    case -32:
      SwapBytes32(bytes, n);
      break;
    case 64:
    case -64:
      SwapBytes64(bytes, n);
      break;
    default:
      break;
  }
  if (size != 0 && !toRaster) invertTopBits();
}

// The same for samples stored least significant byte first: nothing is
// swapped, the top bit of the integers is inverted all the same.
void FlipLittleEndian(uint8_t* bytes, int bitpix, uint64_t count) {
  const int size = OffsetSampleBytes(bitpix);
  if (size == 0) return;
  for (uint64_t i = 0; i < count; ++i) bytes[size * i + size - 1] ^= 0x80;
}

// ---- reading cards ---------------------------------------------------------

// The keyword (blanks dropped) and the value (quotes kept) of one card; the
// comment is never used.
struct Card {
  char keyword[kCardBytes] = {};
  size_t keywordLength = 0;
  char value[kCardBytes] = {};
  size_t valueLength = 0;

  std::string_view Keyword() const { return {keyword, keywordLength}; }
  std::string_view Value() const { return {value, valueLength}; }
};

void SplitCard(const char* card, Card& out) {
  // The keyword ends at the first '=' or '/' of the first 79 characters; when
  // there is none the value would begin at the 80th.
  size_t end = 0;
  while (end < kCardBytes - 1 && card[end] != '=' && card[end] != '/') ++end;
  out.keywordLength = 0;
  for (size_t i = 0; i < end; ++i)
    if (card[i] != ' ') out.keyword[out.keywordLength++] = card[i];
  out.valueLength = 0;
  if (end < kCardBytes - 1 && card[end] == '/') return;
  size_t first = end < kCardBytes - 1 ? end + 1 : end;
  while (first < kCardBytes && card[first] == ' ') ++first;
  size_t last = first;
  while (last < kCardBytes && card[last] != '/') ++last;
  while (last > first && card[last - 1] == ' ') --last;
  std::memcpy(out.value, card + first, last - first);
  out.valueLength = last - first;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and the digits after it; the rest is ignored, no digits
// give 0. Values beyond 32 bits saturate rather than wrap.
int32_t DecimalValue(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT64_C(1) << 32);
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Axis number of a keyword "NAXISn" (n all digits), 0 for any other keyword.
int32_t AxisNumber(std::string_view keyword) {
  constexpr std::string_view kPrefix = "NAXIS";
  if (keyword.size() <= kPrefix.size() || keyword.substr(0, kPrefix.size()) != kPrefix) return 0;
  std::string_view digits = keyword.substr(kPrefix.size());
  for (char c : digits)
    if (!IsDigit(c)) return 0;
  return DecimalValue(digits);
}

// ---- the reader ------------------------------------------------------------

// Header states: 0 first block of the primary header, 1 its later blocks,
// 2 primary header ended, 3 first block of an extension header, 4 its later
// blocks, 5 extension header ended.
class FitsReader {
 public:
  FitsReader(std::FILE* file, uint64_t fileSize) : file_(file), fileSize_(fileSize) {}

  // Reads every unit into `image`; the last data unit read whole stays.
  void Run(Image& image) {
    StartUnit();
    for (;;) {
      if (AtEnd()) return;
      for (int c = 0; c < kCardsPerBlock; ++c) {
        char bytes[kCardBytes];
        if (std::fread(bytes, 1, kCardBytes, file_) != kCardBytes) return;
        Card card;
        SplitCard(bytes, card);
        Apply(card);
      }
      switch (state_) {
        case 0:
          if (simple_ != 'T' || bitpix_ == 0) return;
          state_ = 1;
          break;
        case 3:
          state_ = 4;
          break;
        case 2:
        case 5:
          if (!DataUnit(image)) return;
          if (extend_) {
            StartUnit();
            state_ = 3;
          }
          break;
        default:
          break;
      }
    }
  }

 private:
  void StartUnit() {
    naxis_ = 0;
    for (int32_t& length : axis_) length = 0;
  }

  bool AtEnd() {
    const int c = std::getc(file_);
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
  }

  void Apply(const Card& card) {
    const std::string_view keyword = card.Keyword();
    const std::string_view value = card.Value();
    if (keyword == "SIMPLE") {
      simple_ = value.empty() ? 0 : value[0];
    } else if (keyword == "BITPIX") {
      bitpix_ = static_cast<int8_t>(DecimalValue(value));
    } else if (keyword == "NAXIS") {
      naxis_ = DecimalValue(value);
    } else if (keyword == "EXTEND") {
      if (!value.empty() && value[0] == 'T') extend_ = true;
      if (!value.empty() && value[0] == 'F') extend_ = false;
    } else if (keyword == "XENDIAN") {
      bigEndian_ = value == "'BIG'" || value == "BIG";
    } else if (keyword == "END") {
      if (state_ == 0 || state_ == 1) state_ = 2;
      if (state_ == 3 || state_ == 4) state_ = 5;
    } else if (const int32_t n = AxisNumber(keyword); n >= 1 && n <= 4) {
      axis_[n - 1] = DecimalValue(value);
    }
  }

  // The data unit at the file position, read when its axes make a picture
  // and skipped otherwise. False stops the load: a raster that cannot be
  // made or read whole, or a unit whose size is not known.
  bool DataUnit(Image& image) {
    if (naxis_ <= 0) return true;
    // Only four axis lengths are kept: past a unit of more axes the next
    // header cannot be found.
    if (naxis_ > 4) return false;
    uint64_t bits = axis_[0] == 0 ? 1 : static_cast<uint64_t>(std::abs(int64_t{axis_[0]}));
    for (int32_t n = 2; n <= naxis_; ++n)
      if (axis_[n - 1] > 0 && __builtin_mul_overflow(bits, static_cast<uint64_t>(axis_[n - 1]), &bits)) return false;
    if (__builtin_mul_overflow(bits, static_cast<uint64_t>(std::abs(int{bitpix_})), &bits)) return false;
    const uint64_t bytes = bits / 8;
    const long start = std::ftell(file_);
    if (start < 0) return false;
    const uint64_t padded = (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    if (padded > static_cast<uint64_t>(LONG_MAX - start)) return false;

    const bool gray = naxis_ == 2;
    const bool cube = naxis_ == 3 && axis_[0] == 3 && (bitpix_ == 8 || bitpix_ == 16);
    if (gray || cube) {
      const int32_t width = gray ? axis_[0] : axis_[1];
      const int32_t rows = gray ? axis_[1] : axis_[2];
      if (width < 0 || rows < 0) return false;
      const int planes = gray ? bitpix_ : 3 * bitpix_;
      // Rows the file cannot hold would end the load anyway: refuse them
      // before allocating.
      const uint64_t rowBytes = RowBytes(planes, static_cast<uint32_t>(width));
      const uint64_t left = fileSize_ > static_cast<uint64_t>(start) ? fileSize_ - static_cast<uint64_t>(start) : 0;
      if (rows > 0 && rowBytes > left / static_cast<uint64_t>(rows)) return false;
      if (!RasterBytesFit(static_cast<uint32_t>(width), static_cast<uint32_t>(rows), planes)) return false;
      Raster2DAbstract* raster = gray ? CreateRaster2D(width, rows, bitpix_) : CreateRaster2DRGB(width, rows, bitpix_);
      if (raster == nullptr) return false;
      const uint64_t samples = uint64_t(gray ? 1 : 3) * static_cast<uint32_t>(width);
      for (uint32_t k = 0; k < raster->GetSize2D(); ++k) {
        uint8_t* row = raster->GetRowData(raster->GetSize2D() - 1 - k);
        if (row != nullptr && std::fread(row, 1, rowBytes, file_) != rowBytes) {
          delete raster;
          return false;
        }
        if (row == nullptr) continue;
        if (bigEndian_)
          ConvertBigEndian(row, bitpix_, samples, true);
        else
          FlipLittleEndian(row, bitpix_, samples);
      }
      image.SetRaster(raster);
    }
    return std::fseek(file_, start + static_cast<long>(padded), SEEK_SET) == 0;
  }

  std::FILE* file_;
  uint64_t fileSize_;
  int8_t bitpix_ = 0;
  char simple_ = 0;
  bool extend_ = false;
  bool bigEndian_ = true;
  int state_ = 0;
  int32_t naxis_ = 0;
  int32_t axis_[4] = {};
};

uint64_t FileSize(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::rewind(file);
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// ---- the writer ------------------------------------------------------------

// How a raster is written: the file's BITPIX, the samples a pixel takes, and
// whether rows go out from the raster's own memory or through a conversion
// row of the file's depth.
struct Layout {
  int bitpix = 8;
  int channels = 1;
  bool direct = true;
};

Layout ChooseLayout(int planes, int channels) {
  if (planes == -32 || planes == -64) return {planes, 1, true};
  if (planes <= 8) return {8, 1, planes == 8};
  if (planes <= 16) return {16, 1, planes == 16};
  if (planes == 24 && channels == 3) return {8, 3, true};
  if (planes <= 32) return {32, 1, planes == 32};
  return {64, 1, planes == 64};
}

// A blank header block filled card by card; texts longer than a card are
// cut at its end.
class HeaderBlock {
 public:
  HeaderBlock() { std::memset(bytes_, ' ', sizeof bytes_); }

  __attribute__((format(printf, 2, 3))) void Card(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length <= 0 || next_ >= kCardsPerBlock) return;
    std::memcpy(bytes_ + kCardBytes * next_, text, std::min<size_t>(static_cast<size_t>(length), kCardBytes));
    ++next_;
  }

  // A real value in the fixed columns, or in exponent form when six
  // decimals would run past the card.
  void RealCard(const char* keyword, double value) {
    char fixed[512];
    const int length = std::snprintf(fixed, sizeof fixed, "%-8s=           %10f", keyword, value);
    if (length > 0 && static_cast<size_t>(length) <= kCardBytes)
      Card("%s", fixed);
    else
      Card("%-8s= %20.12E", keyword, value);
  }

  const char* Bytes() const { return bytes_; }

 private:
  char bytes_[kBlockBytes];
  int next_ = 0;
};

// Smallest and largest finite sample of a floating-point raster (both 0
// when there is none): a NaN or infinity would make the cards unreadable.
void SampleRange(Raster2DAbstract& raster, double& low, double& high) {
  bool any = false;
  low = high = 0;
  for (uint32_t y = 0; y < raster.GetSize2D(); ++y)
    for (uint32_t x = 0; x < raster.GetSize1D(); ++x) {
      const double v = raster.GetValue2Dd(x, y);
      if (!std::isfinite(v)) continue;
      if (!any || v < low) low = v;
      if (!any || v > high) high = v;
      any = true;
    }
}

void BuildHeader(HeaderBlock& header, Raster2DAbstract& raster, const Layout& layout) {
  const unsigned long width = raster.GetSize1D();
  const unsigned long rows = raster.GetSize2D();
  header.Card("SIMPLE  =                    T");
  header.Card("BITPIX  =                    %d", layout.bitpix);
  if (layout.channels == 1) {
    header.Card("NAXIS   =                  2");
    header.Card("NAXIS1  =           %10lu", width);
    header.Card("NAXIS2  =           %10lu", rows);
  } else {
    header.Card("NAXIS   =                  3");
    header.Card("NAXIS1  =           %u", 3u);
    header.Card("NAXIS2  =           %10lu", width);
    header.Card("NAXIS3  =           %10lu", rows);
  }
  if (layout.bitpix < 0) {
    double low = 0, high = 0;
    SampleRange(raster, low, high);
    header.RealCard("DATAMIN", low);
    header.RealCard("DATAMAX", high);
  } else if (layout.bitpix == 64) {
    header.Card("DATAMIN =           %10u", 0u);
    header.Card("DATAMAX =  9223372036854775807");
  } else {
    // Converted rows are widened to the written depth, so the range is that
    // of the written samples, not of the raster's planes.
    const int bits = layout.bitpix;
    header.Card("DATAMIN =           %10u", 0u);
    header.Card("DATAMAX =           %10lu", static_cast<unsigned long>((uint64_t(1) << bits) - 1));
  }
  if (layout.bitpix == 16) header.Card("BZERO   =           %10u", 32768u);
  if (layout.bitpix == 32) header.Card("BZERO   =           %10u", 2147483648u);
  if (layout.bitpix == 64) header.Card("BZERO   =  9223372036854775808");
  header.Card("HISTORY Created by ravlin.");
  header.Card("END");
}

}  // namespace

Image LoadFITS(const char* name) {
  Image image;
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  FitsReader reader(file, FileSize(file));
  reader.Run(image);
  std::fclose(file);
  return image;
}

int SaveFITS(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  const Layout layout = ChooseLayout(raster->GetPlanes(), raster->Channels());
  const uint32_t width = raster->GetSize1D();
  const uint32_t rows = raster->GetSize2D();
  const uint64_t rowBytes = uint64_t(width) * std::abs(layout.bitpix) * layout.channels / 8;
  const uint64_t samples = uint64_t(width) * layout.channels;
  // Made before the file is created, so that a failure leaves no file behind.
  std::unique_ptr<Raster1DAbstract> converted;
  if (!layout.direct && width > 0) {
    converted.reset(CreateRaster1D(width, layout.bitpix));
    if (converted == nullptr || converted->Data1D == nullptr) return -1;
  }
  std::FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;

  HeaderBlock header;
  BuildHeader(header, *raster, layout);
  bool ok = std::fwrite(header.Bytes(), 1, kBlockBytes, file) == kBlockBytes;
  for (uint32_t k = 0; ok && k < rows && rowBytes > 0; ++k) {
    const uint32_t y = rows - 1 - k;
    if (converted) {
      converted->Set(*raster->GetRowRaster(y));
      ConvertBigEndian(converted->Data1D, layout.bitpix, samples, false);
      ok = std::fwrite(converted->Data1D, 1, rowBytes, file) == rowBytes;
    } else {
      // Converted in place and restored, so that the raster is unchanged.
      uint8_t* row = raster->GetRowData(y);
      if (row == nullptr) {
        ok = false;
        break;
      }
      ConvertBigEndian(row, layout.bitpix, samples, false);
      ok = std::fwrite(row, 1, rowBytes, file) == rowBytes;
      ConvertBigEndian(row, layout.bitpix, samples, true);
    }
  }
  const uint64_t dataBytes = rowBytes * rows;
  if (ok && dataBytes % kBlockBytes != 0) {
    static const uint8_t kZeros[kBlockBytes] = {};
    const size_t padding = kBlockBytes - dataBytes % kBlockBytes;
    ok = std::fwrite(kZeros, 1, padding, file) == padding;
  }
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}
