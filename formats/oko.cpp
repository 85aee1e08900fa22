// OKO files for both programs: the library's LoadOKO and SaveOKO and the
// reader and writer of a program's picture frame. Both read through
// ReadOkoHeader and ReadOkoRows and write through WriteOkoFile; what the
// frame does differently is its depth rule and its result codes.
#include "formats/oko.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/record_io.h"
#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "formats/frame_input.h"
#include "raster/image_ops.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

namespace fr = frame_result;

constexpr char kSignature[] = "OBR2 Image File";
constexpr size_t kSignatureLength = sizeof kSignature - 1;
constexpr char kWrittenText[] = "OBR2 Image File v3.05";
constexpr long kHeaderBytes = 512;

struct OkoHeader {
  char text[80] = {};
  uint16_t word1 = 0, word2 = 0, word3 = 0, word4 = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t colours = 0;
  uint16_t word8 = 0;
  uint8_t reserved[416] = {};
};

// False for a short header or one without the signature.
bool ReadOkoHeader(std::FILE* file, OkoHeader& h) {
  const long got = ReadFields(file, "a80wwwwwwwwa416", h.text, &h.word1, &h.word2, &h.word3, &h.word4, &h.width,
                              &h.height, &h.colours, &h.word8, h.reserved);
  return got == kHeaderBytes && std::memcmp(h.text, kSignature, kSignatureLength) == 0;
}

uint64_t OkoRowBytes(int depth, uint32_t width) { return (uint64_t(depth) * width + 7) / 8; }

// Reads the rows from offset 512, top first, into row(y); false when they
// end early (the rows read so far are kept).
template <class RowOf, class Step>
bool ReadOkoRows(std::FILE* file, uint32_t height, size_t length, RowOf row, Step step) {
  if (length == 0 || height == 0) return true;
  if (std::fseek(file, kHeaderBytes, SEEK_SET) != 0) return false;
  for (uint32_t y = 0; y < height; ++y) {
    if (std::fread(row(y), 1, length, file) != length) return false;
    step();
  }
  return true;
}

// Header and rows of one file; false when any byte was not written.
template <class RowOf, class Step>
bool WriteOkoFile(std::FILE* file, uint32_t width, uint32_t height, uint16_t colours, size_t length, RowOf row,
                  Step step) {
  char text[80] = {};
  std::memcpy(text, kWrittenText, sizeof kWrittenText - 1);
  static const uint8_t kReserved[416] = {};
  const long written = WriteFields(file, "a80wwwwwwwwa416", text, 3, 5, 0, 0, width, height, colours, 0, kReserved);
  if (written != kHeaderBytes) return false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* bytes = row(y);
    if (bytes == nullptr || std::fwrite(bytes, 1, length, file) != length) return false;
    step();
  }
  return true;
}

// The library's depth: the integer part of log2(colours + 1), with a little
// slack so that 65535 gives 16.
int LibraryDepth(uint16_t colours) {
  return static_cast<int>(std::log2(static_cast<double>(colours) + 1) + 0.001);
}

}  // namespace

Image LoadOKO(const char* name) {
  Image image;
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  OkoHeader header;
  if (ReadOkoHeader(file, header) && header.colours != 0) {
    const int depth = LibraryDepth(header.colours);
    Raster2DAbstract* raster = RasterBytesFit(header.width, header.height, depth)
                                   ? CreateRaster2D(header.width, header.height, depth)
                                   : nullptr;
    if (raster != nullptr) {
      ReadOkoRows(
          file, raster->GetSize2D(), static_cast<size_t>(OkoRowBytes(depth, header.width)),
          [raster](uint32_t y) { return raster->GetRowData(y); }, [] {});
      image.SetRaster(raster);
    }
  }
  std::fclose(file);
  return image;
}

int SaveOKO(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  const int depth = raster->GetPlanes();
  const uint32_t width = raster->GetSize1D();
  const uint32_t height = raster->GetSize2D() & 0xFFFF;
  const bool wide = depth > 15 || depth < 0;
  const uint16_t colours = wide ? 0xFFFF : static_cast<uint16_t>(1u << depth);
  const size_t length = static_cast<size_t>(wide ? 2 * uint64_t{width} : OkoRowBytes(depth, width));
  // Rows of other depths are written through one 16-bit row.
  std::unique_ptr<Raster1DAbstract> converted;
  if (depth > 16 || depth < 0) {
    converted.reset(CreateRaster1D(width, 16));
    if (converted == nullptr) return -1;
  }
  std::FILE* file = name ? std::fopen(name, "wb") : nullptr;
  if (file == nullptr) return -1;
  auto row = [&](uint32_t y) -> const uint8_t* {
    Raster1DAbstract* stored = raster->GetRowRaster(y);
    if (!converted) return stored->Data1D;
    // Colour rows become gray levels, not one of their channels.
    RowToGray(*stored, *converted);
    return converted->Data1D;
  };
  bool ok = WriteOkoFile(file, width, height, colours, length, row, [] {});
  if (std::fclose(file) != 0) ok = false;
  return ok ? 0 : -1;
}

// ---- inside a program's frame ----------------------------------------------------

FrameResult ReadOkoInFrame(PictureFrame& frame) {
  std::FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  OkoHeader header;
  FrameResult result = fr::Done;
  if (!ReadOkoHeader(file, header)) {
    result = fr::NotThisFormat;
  } else if (header.colours == 0) {
    result = fr::BadData;
  } else {
    const auto depth = static_cast<int>(std::lround(std::log2(static_cast<double>(header.colours))));
    const long size = FileSize(file);
    // A short file must not make the picture take its rows first.
    if (size < kHeaderBytes ||
        OkoRowBytes(depth, header.width) * header.height > static_cast<uint64_t>(size - kHeaderBytes)) {
      result = fr::IoError;
    } else if (frame.Allocate(header.width, header.height, depth, FrameKind::Gray)) {
      frame.StartProgress(frame.Height(), "Loading OKO");
      const bool whole = ReadOkoRows(
          file, frame.Height(), static_cast<size_t>(OkoRowBytes(depth, header.width)),
          [&frame](uint32_t y) { return frame.Row(y); }, [&frame] { frame.StepProgress(); });
      if (!whole) result = fr::IoError;
    }
  }
  return CloseFrameInputChecked(file, result);
}

bool WriteOkoFromFrame(PictureFrame& frame) {
  if (frame.Height() == 0) return false;
  const int depth = frame.Depth();
  const auto colours = static_cast<uint16_t>(depth == 16 ? 0xFFFFu : (depth < 32 ? 1u << depth : 0u));
  std::FILE* file = nullptr;
  if (!frame.OpenForWriting(file)) return false;
  bool ok = WriteOkoFile(
      file, frame.Width(), frame.Height(), colours, static_cast<size_t>(OkoRowBytes(depth, frame.Width())),
      [&frame](uint32_t y) -> const uint8_t* { return frame.Row(y); }, [&frame] { frame.StepProgress(); });
  if (std::fclose(file) != 0) ok = false;
  return ok;
}
