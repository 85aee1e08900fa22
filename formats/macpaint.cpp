// MacPaint files for both programs: one start check and one run decoder.
#include "formats/macpaint.h"

#include <cstdint>
#include <cstdio>

#include "base/record_io.h"
#include "base/tokenizer.h"
#include "formats/byte_io.h"
#include "formats/format_rows.h"
#include "formats/frame_input.h"
#include "raster/raster2d.h"

namespace {

constexpr uint32_t kWidth = 576;
constexpr uint32_t kRows = 720;
constexpr uint32_t kRowBytes = kWidth / 8;

// Reads the first word and seeks to the image data: 512 when the word is 0,
// 640 (behind a 128-byte leading header) otherwise. False when the file's
// first byte is not 0, and when the file ends before its data begin: such a
// file holds no picture, and taking it for an all-black one would let any
// short file starting with a 0 byte pass for a MacPaint file.
bool SeekToMacData(FILE* file) {
  uint16_t first = 0;
  if (ReadLE16(&first, file) != 2 || (first & 0xFF) != 0) return false;
  const long data = first != 0 ? 640 : 512;
  return FileSize(file) > data && std::fseek(file, data, SEEK_SET) == 0;
}

// Decodes byte runs into the rows from the top, storing the complement of
// every byte (black becomes 0). A count byte c > 0 is followed by c + 1
// literal bytes, c <= 0 by one byte repeated 1 - c times; runs cross row
// ends, bytes beyond the last row are dropped. False when the file ends
// before the last row is complete.
bool DecodeMacRows(FILE* file, bmp::DibRows& rows) {
  ByteReader in(file);
  const uint32_t lastRow = rows.Rows < kRows ? rows.Rows : kRows;
  const uint32_t length = rows.RowBytes < kRowBytes ? static_cast<uint32_t>(rows.RowBytes) : kRowBytes;
  uint32_t y = 0, x = 0;
  uint8_t* row = lastRow > 0 ? rows.Row(0) : nullptr;
  auto store = [&](int value) {
    if (y >= lastRow) return;
    row[x] = static_cast<uint8_t>(~value);
    if (++x < length) return;
    rows.RowDone();
    x = 0;
    if (++y < lastRow) row = rows.Row(y);
  };
  while (y < lastRow) {
    const int c = in.Get();
    if (c < 0) return false;
    const int count = static_cast<int8_t>(c);
    if (count > 0) {
      for (int i = 0; i <= count && y < lastRow; ++i) {
        const int value = in.Get();
        if (value < 0) return false;
        store(value);
      }
    } else {
      const int value = in.Get();
      if (value < 0) return false;
      for (int i = 0; i < 1 - count; ++i) store(value);
    }
  }
  return true;
}

namespace fr = frame_result;

}  // namespace

Image LoadMAC(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  if (SeekToMacData(file)) {
    if (Raster2DAbstract* raster = CreateRaster2D(kWidth, kRows, 1)) {
      format_rows::LibraryRows rows(raster);
      DecodeMacRows(file, rows);
      image.SetRaster(raster);
    }
  }
  std::fclose(file);
  return image;
}

FrameResult ReadMacInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = fr::Done;
  if (!SeekToMacData(file)) {
    result = fr::NotThisFormat;
  } else if (frame.Allocate(kWidth, kRows, 1, FrameKind::Gray)) {
    frame.StartProgress(frame.Height(), "Loading MAC");
    format_rows::FrameRows rows(frame);
    if (!DecodeMacRows(file, rows)) result = fr::IoError;
  }
  return CloseFrameInput(file, result);
}
