// MATLAB MAT-files for both programs: the picture library's LoadMAT,
// LoadMAT4 and SaveMAT, and the reader and writer that run inside another
// program's picture frame (formats/picture_frame.h). Both level 5 readers
// parse the header with ReadLevel5Header under their own HeaderRules and
// read the columns with ReadColumn; both writers go through WriteLevel5.
#include "formats/mat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/record_io.h"
#include "formats/byte_io.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "formats/packed_pixels.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

namespace fr = frame_result;

constexpr std::uint32_t kMiInt8 = 1;
constexpr std::uint32_t kMiUint8 = 2;
constexpr std::uint32_t kMiUint16 = 4;
constexpr std::uint32_t kMiInt32 = 5;
constexpr std::uint32_t kMiUint32 = 6;
constexpr std::uint32_t kMiSingle = 7;
constexpr std::uint32_t kMiDouble = 9;
constexpr std::uint32_t kMiMatrix = 14;
constexpr std::uint32_t kComplexFlag = 0x800;
constexpr std::uint32_t kLogicalFlag = 0x200;

// What a level 5 header says about the first variable.
struct Level5 {
  bool BigEndian = false;
  std::uint32_t Class = 0;
  std::uint32_t Flags = 0;
  std::uint32_t Rows = 0;     // M
  std::uint32_t Columns = 0;  // N
  bool Colour = false;        // M x N x 3
  std::uint32_t DataType = 0;
  int Depth = 0;              // of one value as a raster: 1, 8, 16, 32, -32, -64
  unsigned ValueBytes = 0;
};

// Where the two readers differ.
struct HeaderRules {
  bool LibraryText;  // the text must begin with "MATLAB"; either byte order
  bool FrameClasses; // classes 6, 9, 10, 11, 13 and integer data only, uint8 for colour
};

enum class HeaderStatus { kNotMat, kRefused, kOk };

bool LibraryClass(std::uint32_t c) { return c == 6 || c == 7 || c == 9 || c == 11 || c == 13; }
// Class 11 (uint16) is what the library writes for 16-bit pictures.
bool FrameClass(std::uint32_t c) { return c == 6 || c == 9 || c == 10 || c == 11 || c == 13; }

HeaderStatus ReadLevel5Header(std::FILE* file, const HeaderRules& rules, Level5& h) {
  std::uint8_t text[128];
  if (std::fread(text, 1, sizeof text, file) != sizeof text) return HeaderStatus::kNotMat;
  if (rules.LibraryText) {
    if (std::memcmp(text, "MATLAB", 6) != 0) return HeaderStatus::kNotMat;
    if (text[126] == 'M' && text[127] == 'I')
      h.BigEndian = true;
    else if (text[126] != 'I' || text[127] != 'M')
      return HeaderStatus::kNotMat;
  } else if (text[125] != 1 || text[126] != 'I' || text[127] != 'M') {
    return HeaderStatus::kNotMat;
  }
  const ReadU32Fn read32 = h.BigEndian ? static_cast<ReadU32Fn>(ReadBE32) : static_cast<ReadU32Fn>(ReadLE32);
  std::uint32_t f[10] = {};
  const long got = h.BigEndian ? ReadFields(file, "DDDDDDDDDD", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9])
                               : ReadFields(file, "dddddddddd", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
  if (got != 40) return rules.LibraryText ? HeaderStatus::kRefused : HeaderStatus::kNotMat;
  h.Flags = f[4];
  h.Class = f[4] & 0xFF;
  h.Rows = f[8];
  h.Columns = f[9];
  if (f[0] != kMiMatrix) return HeaderStatus::kRefused;
  if (f[7] == 12) {
    std::uint32_t third = 0, padding = 0;
    if (read32(&third, file) != 4 || read32(&padding, file) != 4 || third != 3) return HeaderStatus::kRefused;
    h.Colour = true;
  } else if (f[7] != 8) {
    return HeaderStatus::kRefused;
  }
  if (!(rules.FrameClasses ? FrameClass(h.Class) : LibraryClass(h.Class))) return HeaderStatus::kRefused;

  // The name: the small form packs its type in the low and its byte count
  // (1 to 4) in the high half of one 32-bit word of the file's byte order;
  // the normal form has a count of 0 there and a 32-bit count after it.
  std::uint32_t nameTag = 0;
  if (read32(&nameTag, file) != 4) return HeaderStatus::kRefused;
  const std::uint32_t smallCount = nameTag >> 16;
  if (smallCount > 4) return HeaderStatus::kRefused;
  if (smallCount != 0) {
    if (std::fseek(file, 4, SEEK_CUR) != 0) return HeaderStatus::kRefused;
  } else {
    std::uint32_t count = 0;
    if (read32(&count, file) != 4) return HeaderStatus::kRefused;
    const std::uint64_t padded = (std::uint64_t{count} + 7) / 8 * 8;
    if (padded > 0x7FFFFFFF || std::fseek(file, static_cast<long>(padded), SEEK_CUR) != 0)
      return HeaderStatus::kRefused;
  }

  std::uint32_t dataSize = 0;
  if (read32(&h.DataType, file) != 4 || read32(&dataSize, file) != 4) return HeaderStatus::kRefused;
  switch (h.DataType) {
    case kMiUint8:
      h.Depth = (h.Flags & kLogicalFlag) ? 1 : 8, h.ValueBytes = 1;
      break;
    case kMiUint16:
      h.Depth = 16, h.ValueBytes = 2;
      break;
    case kMiUint32:
      h.Depth = 32, h.ValueBytes = 4;
      break;
    case kMiSingle:
      h.Depth = -32, h.ValueBytes = 4;
      break;
    case kMiDouble:
      h.Depth = -64, h.ValueBytes = 8;
      break;
    default:
      return HeaderStatus::kRefused;
  }
  if (rules.FrameClasses) {
    if (h.Depth < 0 || (h.Colour && h.DataType != kMiUint8)) return HeaderStatus::kRefused;
  } else if ((h.Flags & kComplexFlag) || (h.Colour && h.Depth < 0)) {
    return HeaderStatus::kRefused;
  }
  if (h.Rows == 0 || h.Columns == 0) return HeaderStatus::kRefused;
  return HeaderStatus::kOk;
}

// Reads the M values of one column into `buffer` (M x ValueBytes bytes),
// in the machine's byte order; false when the file ends first.
bool ReadColumn(std::FILE* file, const Level5& h, std::uint8_t* buffer) {
  const std::size_t bytes = std::size_t{h.Rows} * h.ValueBytes;
  if (std::fread(buffer, 1, bytes, file) != bytes) return false;
  if (h.BigEndian) {
    if (h.ValueBytes == 2) SwapBytes16(buffer, static_cast<long>(h.Rows));
    if (h.ValueBytes == 4) SwapBytes32(buffer, static_cast<long>(h.Rows));
    if (h.ValueBytes == 8) SwapBytes64(buffer, static_cast<long>(h.Rows));
  }
  return true;
}

std::uint32_t IntegerAt(const std::uint8_t* buffer, const Level5& h, std::uint32_t i) {
  switch (h.ValueBytes) {
    case 1: return buffer[i];
    case 2: return LoadWord16(buffer + 2 * std::size_t{i});
    default: return LoadWord32(buffer + 4 * std::size_t{i});
  }
}

double RealAt(const std::uint8_t* buffer, const Level5& h, std::uint32_t i) {
  if (h.ValueBytes == 4) {
    float v;
    std::memcpy(&v, buffer + 4 * std::size_t{i}, 4);
    return v;
  }
  double v;
  std::memcpy(&v, buffer + 8 * std::size_t{i}, 8);
  return v;
}

// The columns of a 2-D matrix into the raster; stops at the first column
// the file does not hold whole.
void ReadGrayColumns(std::FILE* file, const Level5& h, Raster2DAbstract& raster, std::uint8_t* buffer) {
  for (std::uint32_t j = 0; j < h.Columns; ++j) {
    if (!ReadColumn(file, h, buffer)) return;
    for (std::uint32_t i = 0; i < h.Rows; ++i) {
      if (h.Depth < 0)
        raster.SetValue2Dd(j, i, RealAt(buffer, h, i));
      else if (h.Depth == 1)
        raster.SetValue2D(j, i, buffer[i] != 0 ? 1 : 0);
      else
        raster.SetValue2D(j, i, IntegerAt(buffer, h, i));
    }
  }
}

// The three layers of an M x N x 3 matrix into bits 0-7, 8-15 and 16-23 of
// the pixels; samples wider than 8 bits are narrowed through a row of their
// own depth.
void ReadColourLayers(std::FILE* file, const Level5& h, Raster2DAbstract& raster, std::uint8_t* buffer) {
  Raster1DAbstract* wide = nullptr;
  Raster1DAbstract* narrow = nullptr;
  if (h.ValueBytes > 1) {
    wide = CreateRaster1D(h.Rows, h.Depth);
    narrow = CreateRaster1D(h.Rows, 8);
    if (wide == nullptr || narrow == nullptr || wide->Data1D == nullptr || narrow->Data1D == nullptr) {
      delete wide;
      delete narrow;
      return;
    }
  }
  for (int layer = 0; layer < 3; ++layer) {
    const int shift = 8 * layer;
    for (std::uint32_t j = 0; j < h.Columns; ++j) {
      if (!ReadColumn(file, h, buffer)) goto done;
      const std::uint8_t* values = buffer;
      if (wide != nullptr) {
        std::memcpy(wide->Data1D, buffer, std::size_t{h.Rows} * h.ValueBytes);
        wide->Get(*narrow);
        values = narrow->Data1D;
      }
      for (std::uint32_t i = 0; i < h.Rows; ++i) {
        const std::uint32_t old = raster.GetValue2D(j, i) & ~(0xFFu << shift);
        raster.SetValue2D(j, i, old | std::uint32_t{values[i]} << shift);
      }
    }
  }
done:
  delete wide;
  delete narrow;
}

}  // namespace

Image LoadMAT(const char* name) {
  Image image;
  std::FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  Level5 h;
  const HeaderRules rules{true, false};
  Raster2DAbstract* raster = nullptr;
  if (ReadLevel5Header(file, rules, h) == HeaderStatus::kOk) {
    const int depth = h.Colour ? 24 : h.Depth;
    if (RasterFitsFileData(h.Columns, h.Rows, depth, file, kRasterCostPerRowByte))
      raster = CreateRaster2D(h.Columns, h.Rows, depth);
  }
  if (raster != nullptr) {
    HookBuffer column(std::size_t{h.Rows} * h.ValueBytes);
    if (column.Data() != nullptr) {
      if (h.Colour)
        ReadColourLayers(file, h, *raster, column.Data());
      else
        ReadGrayColumns(file, h, *raster, column.Data());
    }
    image.SetRaster(raster);
  }
  std::fclose(file);
  return image;
}

// ---- level 4 --------------------------------------------------------------------

namespace {

// Raster depth of the precision digit P: double, single, int32, int16,
// uint16, uint8.
constexpr int kLevel4Depth[6] = {-64, -32, 32, 16, 16, 8};

Raster2DAbstract* ReadLevel4(std::FILE* file) {
  std::uint32_t type = 0, mrows = 0, ncols = 0, imagf = 0, namlen = 0;
  if (ReadLE32(&type, file) != 4) return nullptr;
  const std::uint32_t m = type / 1000, o = type / 100 % 10, p = type / 10 % 10, t = type % 10;
  if (m != 0 || o != 0 || t != 0 || p > 5) return nullptr;
  if (ReadLE32(&mrows, file) != 4 || ReadLE32(&ncols, file) != 4 || ReadLE32(&imagf, file) != 4 ||
      ReadLE32(&namlen, file) != 4)
    return nullptr;
  if (imagf >= 2 || namlen >= 65536 || std::fseek(file, static_cast<long>(namlen), SEEK_CUR) != 0) return nullptr;
  const int depth = kLevel4Depth[p];
  const std::uint64_t rowBytes = RowBytes(depth, mrows);
  // The rows are read whole or not at all: a file that cannot hold them
  // gives nothing, so nothing is allocated for it.
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return nullptr;
  const long end = std::ftell(file);
  if (end < at || std::fseek(file, at, SEEK_SET) != 0) return nullptr;
  if (rowBytes * ncols > static_cast<std::uint64_t>(end - at)) return nullptr;
  if (!RasterBytesFit(ncols, mrows, depth) || !RasterBytesFit(mrows, 1, depth)) return nullptr;  // raster and column
  // The matrix is stored column by column, as in level 5: column j of the
  // file is column j of the raster, top to bottom.
  std::unique_ptr<Raster1DAbstract> column(CreateRaster1D(mrows, depth));
  if (column == nullptr || (mrows > 0 && column->Data1D == nullptr)) return nullptr;
  Raster2DAbstract* raster = CreateRaster2D(ncols, mrows, depth);
  if (raster == nullptr) return nullptr;
  for (std::uint32_t j = 0; j < ncols && rowBytes > 0; ++j) {  // columns of no rows hold nothing to read
    const auto n = static_cast<std::size_t>(rowBytes);
    if (n > 0 && std::fread(column->Data1D, 1, n, file) != n) {
      delete raster;
      return nullptr;
    }
    for (std::uint32_t i = 0; i < mrows; ++i) {
      if (depth < 0)
        raster->SetValue2Dd(j, i, column->GetValue1Dd(i));
      else
        raster->SetValue2D(j, i, column->GetValue1D(i));
    }
  }
  return raster;
}

}  // namespace

Image LoadMAT4(const char* name) {
  Image image;
  std::FILE* file = name != nullptr ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  if (Raster2DAbstract* raster = ReadLevel4(file)) image.SetRaster(raster);
  std::fclose(file);
  return image;
}

// ---- the reader inside a program's frame ----------------------------------------

namespace {

// Reads the matrix into a picture of M columns and N rows (each matrix
// column one row; colour layers into bytes 0, 1 and 2 of every pixel) and
// then turns it into N columns and M rows, as the library's raster is.
FrameResult ReadFrameMat(PictureFrame& frame, std::FILE* file) {
  Level5 h;
  switch (ReadLevel5Header(file, HeaderRules{false, true}, h)) {
    case HeaderStatus::kNotMat: return fr::NotThisFormat;
    case HeaderStatus::kRefused: return fr::BadData;
    case HeaderStatus::kOk: break;
  }
  const int depth = h.Colour ? 24 : h.Depth;
  const FrameKind kind = h.Colour ? FrameKind::Colour : FrameKind::Gray;
  if (!frame.Allocate(h.Rows, h.Columns, depth, kind)) return fr::Done;
  HookBuffer column(std::size_t{h.Rows} * h.ValueBytes);
  if (column.Data() == nullptr) return fr::OutOfMemory;
  frame.StartProgress(frame.Height(), "Loading MAT");
  const int layers = h.Colour ? 3 : 1;
  for (int layer = 0; layer < layers; ++layer)
    for (std::uint32_t j = 0; j < h.Columns; ++j) {
      if (!ReadColumn(file, h, column.Data())) return fr::IoError;
      std::uint8_t* row = frame.Row(j);
      if (h.Colour) {
        for (std::uint32_t i = 0; i < h.Rows; ++i) row[3 * std::size_t{i} + static_cast<unsigned>(layer)] = column.Data()[i];
      } else if (depth == 1) {
        for (std::uint32_t i = 0; i < h.Rows; ++i) packed_pixels::Set(row, i, 1, column.Data()[i]);
      } else {
        std::memcpy(row, column.Data(), column.Size());
      }
      frame.StepProgress();
    }

  // The transposition: the rows read are kept aside while the picture is
  // made anew with its sides exchanged.
  const std::uint64_t rowBytes = RowBytes(depth, h.Rows);
  HookBuffer read(static_cast<std::size_t>(rowBytes * h.Columns));
  if (read.Data() == nullptr) return fr::OutOfMemory;
  for (std::uint32_t j = 0; j < h.Columns; ++j)
    std::memcpy(read.Data() + rowBytes * j, frame.Row(j), static_cast<std::size_t>(rowBytes));
  if (!frame.Allocate(h.Columns, h.Rows, depth, kind)) return fr::Done;
  for (std::uint32_t y = 0; y < h.Rows; ++y) {
    std::uint8_t* row = frame.Row(y);
    for (std::uint32_t x = 0; x < h.Columns; ++x)
      packed_pixels::Set(row, x, depth, packed_pixels::Get(read.Data() + rowBytes * x, y, depth));
  }
  return fr::Done;
}

}  // namespace

FrameResult ReadMatInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = ReadFrameMat(frame, file);
  return CloseFrameInput(file, result);
}

// ---- the writers ------------------------------------------------------------------

namespace {

// What one written file holds.
struct Layout {
  std::uint32_t Rows = 0;     // M
  std::uint32_t Columns = 0;  // N
  bool Colour = false;
  std::uint32_t Class = 0;
  std::uint32_t DataType = 0;
  unsigned ValueBytes = 0;
};

// The values of the matrix.
class MatrixSource {
 public:
  virtual ~MatrixSource() = default;
  // The M values of column j of `layer` (0 for a 2-D matrix) as ValueBytes
  // bytes each, in the machine's (little-endian) order.
  virtual void Column(int layer, std::uint32_t j, std::uint8_t* out) = 0;
};

// The 128-byte text of the header: `text`, then (`withNul`) a NUL, then
// spaces up to offset 124; the version and the endian mark.
void TextHeader(std::uint8_t* header, const char* text, bool withNul) {
  std::memset(header, ' ', 124);
  const std::size_t n = std::min<std::size_t>(std::strlen(text), withNul ? 123 : 124);
  std::memcpy(header, text, n);
  if (withNul) header[n] = 0;
  header[124] = 0x00;
  header[125] = 0x01;
  header[126] = 'I';
  header[127] = 'M';
}

// Header, data column by column (each layer in turn) and the padding to 8
// bytes. False when a size does not fit the format's 32-bit fields, a
// buffer cannot be had or a write fails.
bool WriteLevel5(std::FILE* out, const std::uint8_t* text, const Layout& l, MatrixSource& source) {
  const std::uint64_t values = std::uint64_t{l.Rows} * l.Columns * (l.Colour ? 3 : 1);
  const std::uint64_t dataBytes = values * l.ValueBytes;
  const std::uint64_t padding = (8 - dataBytes % 8) % 8;
  const std::uint64_t element = (l.Colour ? 56 : 48) + dataBytes + padding;
  if (element > 0xFFFFFFFFu) return false;
  HookBuffer column(std::size_t{l.Rows} * l.ValueBytes);
  if (column.Data() == nullptr) return false;
  if (std::fwrite(text, 1, 128, out) != 128) return false;
  if (WriteFields(out, "dddddddddd", kMiMatrix, static_cast<std::uint32_t>(element), kMiUint32, 8, l.Class, 0,
                  kMiInt32, l.Colour ? 12 : 8, l.Rows, l.Columns) != 40)
    return false;
  if (l.Colour && WriteFields(out, "dd", 3, 0) != 8) return false;
  // The name "M" in the small form, then the real part's tag.
  if (WriteFields(out, "da4dd", kMiInt8 | 1u << 16, "M\0\0", l.DataType, static_cast<std::uint32_t>(dataBytes)) != 16)
    return false;
  for (int layer = 0; layer < (l.Colour ? 3 : 1); ++layer)
    for (std::uint32_t j = 0; j < l.Columns; ++j) {
      source.Column(layer, j, column.Data());
      if (std::fwrite(column.Data(), 1, column.Size(), out) != column.Size()) return false;
    }
  const std::uint8_t zeros[8] = {};
  return std::fwrite(zeros, 1, static_cast<std::size_t>(padding), out) == padding;
}

// The library's layout by the raster's depth; false for a depth the
// format does not hold.
bool ChooseLayout(const Raster2DAbstract& raster, Layout& l) {
  l.Rows = raster.GetSize2D();
  l.Columns = raster.GetSize1D();
  switch (raster.GetPlanes()) {
    case 24:
      l.Colour = true;
      [[fallthrough]];
    case 1:
    case 2:
    case 4:
    case 8:
      l.Class = 9, l.DataType = kMiUint8, l.ValueBytes = 1;
      return true;
    case 16:
      l.Class = 11, l.DataType = kMiUint16, l.ValueBytes = 2;
      return true;
    case 32:
      l.Class = 13, l.DataType = kMiUint32, l.ValueBytes = 4;
      return true;
    case -32:
      l.Class = 7, l.DataType = kMiSingle, l.ValueBytes = 4;
      return true;
    case -64:
      l.Class = 6, l.DataType = kMiDouble, l.ValueBytes = 8;
      return true;
    default:
      return false;
  }
}

class RasterColumns final : public MatrixSource {
 public:
  RasterColumns(Raster2DAbstract& raster, const Layout& l) : raster_(raster), l_(l) {}
  void Column(int layer, std::uint32_t j, std::uint8_t* out) override {
    for (std::uint32_t i = 0; i < l_.Rows; ++i) {
      std::uint8_t* at = out + std::size_t{i} * l_.ValueBytes;
      if (l_.DataType == kMiSingle) {
        const auto v = static_cast<float>(raster_.GetValue2Dd(j, i));
        std::memcpy(at, &v, 4);
      } else if (l_.DataType == kMiDouble) {
        const double v = raster_.GetValue2Dd(j, i);
        std::memcpy(at, &v, 8);
      } else {
        const std::uint32_t v = raster_.GetValue2D(j, i) >> (8 * layer);
        for (unsigned b = 0; b < l_.ValueBytes; ++b) at[b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }

 private:
  Raster2DAbstract& raster_;
  const Layout& l_;
};

// "MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: " and the local time,
// read once.
void LibraryText(std::uint8_t* header) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (const std::tm* t = std::localtime(&now)) local = *t;
  char text[128];
  std::snprintf(text, sizeof text, "MATLAB 5.0 MAT-file, Platform: %s, Created on: %s %s %2d %2d:%2d:%2d %d", "PCWIN",
                kDays[(local.tm_wday % 7 + 7) % 7], kMonths[(local.tm_mon % 12 + 12) % 12], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, local.tm_year + 1900);
  TextHeader(header, text, true);
}

}  // namespace

int SaveMAT(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  Layout layout;
  if (!ChooseLayout(*raster, layout)) return -2;
  const std::uint64_t values = std::uint64_t{layout.Rows} * layout.Columns * (layout.Colour ? 3 : 1);
  if (values * layout.ValueBytes + 64 > 0xFFFFFFFFu) return -2;
  std::FILE* out = name != nullptr ? std::fopen(name, "wb") : nullptr;
  if (out == nullptr) return -1;
  std::uint8_t text[128];
  LibraryText(text);
  RasterColumns columns(*raster, layout);
  bool ok = WriteLevel5(out, text, layout, columns);
  if (std::fclose(out) != 0) ok = false;
  return ok ? 0 : -1;
}

namespace {

class FrameColumns final : public MatrixSource {
 public:
  FrameColumns(PictureFrame& frame, const Layout& l) : frame_(frame), l_(l) {}
  void Column(int layer, std::uint32_t j, std::uint8_t* out) override {
    const int depth = frame_.Depth();
    for (std::uint32_t i = 0; i < l_.Rows; ++i) {
      const std::uint8_t* row = frame_.Row(i);
      if (l_.Colour) {
        out[i] = row[3 * std::size_t{j} + static_cast<unsigned>(layer)];
        continue;
      }
      const std::uint32_t v = packed_pixels::Get(row, j, depth);
      out[std::size_t{i} * l_.ValueBytes] = static_cast<std::uint8_t>(v);
      if (l_.ValueBytes == 2) out[std::size_t{i} * 2 + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    if (layer == 0) frame_.StepProgress();
  }

 private:
  PictureFrame& frame_;
  const Layout& l_;
};

}  // namespace

bool WriteMatFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  Layout layout;
  layout.Rows = frame.Height();
  layout.Columns = frame.Width();
  layout.Class = 6;
  layout.Colour = frame.Kind() == FrameKind::Colour && frame.Depth() == 24;
  if (layout.Colour || frame.Depth() <= 8)
    layout.DataType = kMiUint8, layout.ValueBytes = 1;
  else
    layout.DataType = kMiUint16, layout.ValueBytes = 2;
  std::uint8_t text[128];
  TextHeader(text, "MATLAB 5.0 MAT-file, Platform: DOS, Created on: ", false);
  std::FILE* out = nullptr;
  if (!frame.OpenForWriting(out)) return false;
  FrameColumns columns(frame, layout);
  bool ok = WriteLevel5(out, text, layout, columns);
  if (std::fclose(out) != 0) ok = false;
  return ok;
}
