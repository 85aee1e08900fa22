// HRZ files for both programs: one size check and one row reader; the
// frame also looks at every sample before it takes any rows.
#include "formats/hrz.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/tokenizer.h"
#include "formats/format_rows.h"
#include "raster/raster2d.h"

namespace {

constexpr uint32_t kWidth = 256;
constexpr uint32_t kRows = 240;
constexpr size_t kRowBytes = kWidth * 3;
constexpr long kFileBytes = kRowBytes * kRows;  // 184 320

bool HasHrzSize(FILE* file) { return FileSize(file) == kFileBytes; }

// Reads the rows from the top, every sample times 4 (its low 8 bits); false
// at a short read (that row keeps what came, later rows stay as they were).
bool ReadHrzRows(FILE* file, bmp::DibRows& rows) {
  for (uint32_t y = 0; y < rows.Rows && y < kRows; ++y) {
    uint8_t* row = rows.Row(y);
    const size_t got = std::fread(row, 1, kRowBytes, file);
    for (size_t i = 0; i < got; ++i) row[i] = static_cast<uint8_t>(row[i] * 4);
    if (got != kRowBytes) return false;
    rows.RowDone();
  }
  return true;
}

// True when every sample from the current position to the end is below 64.
bool SamplesAreSixBits(FILE* file) {
  std::vector<uint8_t> block(kRowBytes);
  for (size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;)
    for (size_t i = 0; i < got; ++i)
      if (block[i] >= 64) return false;
  return true;
}

namespace fr = frame_result;

}  // namespace

Image LoadHRZ(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  if (HasHrzSize(file)) {
    if (Raster2DAbstract* raster = CreateRaster2D(kWidth, kRows, 24)) {
      format_rows::LibraryRows rows(raster);
      ReadHrzRows(file, rows);
      image.SetRaster(raster);
    }
  }
  std::fclose(file);
  return image;
}

FrameResult ReadHrzInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = fr::Done;
  if (!HasHrzSize(file) || !SamplesAreSixBits(file)) {
    result = fr::NotThisFormat;
  } else if (std::fseek(file, 0, SEEK_SET) != 0) {
    result = fr::IoError;
  } else if (frame.Allocate(kWidth, kRows, 24, FrameKind::Colour)) {
    frame.StartProgress(frame.Height(), "Loading HRZ");
    format_rows::FrameRows rows(frame);
    if (!ReadHrzRows(file, rows)) result = fr::IoError;
  }
  if (std::fclose(file) != 0 && result == fr::Done) result = fr::IoError;
  return result;
}
