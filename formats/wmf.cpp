// The bitmaps of Windows metafiles. Each bitmap record's DIB is read by the
// BMP reader's ReadDIB; this file only walks the records and places the
// result.
#include "formats/wmf.h"

#include <cstdint>
#include <cstdio>

#include "base/record_io.h"
#include "formats/bmp.h"
#include "formats/bmp_core.h"
#include "formats/format_helpers.h"

namespace {

constexpr uint16_t kHeaderWords = 9;
constexpr uint64_t kHeaderBytes = 18;
constexpr uint64_t kRecordHeadBytes = 6;  // size in words (u32), function (u16)

constexpr uint16_t kDibBitBlt = 0x0940;
constexpr uint16_t kDibStretchBlt = 0x0B41;
constexpr uint16_t kStretchDib = 0x0F43;

// Where a bitmap record draws, in logical units. All three records end their
// parameters with these four words.
struct Destination {
  int16_t Height = 0;
  int16_t Width = 0;
  int16_t Y = 0;
  int16_t X = 0;
};

// Bytes of the parameters before the bitmap of a bitmap record, 0 for any
// other function.
uint64_t BitmapParameterBytes(uint16_t function) {
  switch (function) {
    case kDibBitBlt:
      return 16;
    case kDibStretchBlt:
      return 20;
    case kStretchDib:
      return 22;
    default:
      return 0;
  }
}

// Reads the parameters of a bitmap record from the current position; false
// on a short read. The raster operation, the usage and the source rectangle
// are not used; the bit block transfer's own width and height are its
// destination's.
bool ReadBitmapParameters(FILE* file, uint16_t function, Destination& to) {
  uint32_t operation = 0;
  int16_t usage = 0, sourceHeight = 0, sourceWidth = 0, sourceY = 0, sourceX = 0;
  switch (function) {
    case kDibBitBlt:
      return ReadFields(file, "Dwwwwww", &operation, &sourceY, &sourceX, &to.Height, &to.Width, &to.Y, &to.X) == 16;
    case kDibStretchBlt:
      return ReadFields(file, "Dwwwwwwww", &operation, &sourceHeight, &sourceWidth, &sourceY, &sourceX, &to.Height,
                        &to.Width, &to.Y, &to.X) == 20;
    case kStretchDib:
      return ReadFields(file, "Dwwwwwwwww", &operation, &usage, &sourceHeight, &sourceWidth, &sourceY, &sourceX,
                        &to.Height, &to.Width, &to.Y, &to.X) == 22;
    default:
      return false;
  }
}

bool IsInfoHeader40(uint32_t size) { return size == 40; }

// Reads the bitmap of a record whose parameters start at `parameters` into
// `image` and places it. A 1-bit bitmap with a 40-byte header has its rows
// after the header and two palette entries, whatever its colours-used field
// says; any other bitmap has them right after its palette.
void ReadBitmapRecord(Image& image, FILE* file, uint16_t function, uint64_t parameters) {
  const uint64_t bitmap = parameters + BitmapParameterBytes(function);
  Destination to;
  if (!SeekToOffset(file, parameters) || !ReadBitmapParameters(file, function, to)) return;
  bmp::InfoHeader info;
  const bmp::InfoStatus status = bmp::ReadInfoHeader(file, info, &IsInfoHeader40);
  if (status == bmp::InfoStatus::kNoSize) return;
  if (info.Size == 40 && status == bmp::InfoStatus::kUnsupported) return;  // short header
  uint64_t pixelOffset = 0;
  if (info.Size == 40 && uint32_t{info.Layers} * info.BitCount == 1) pixelOffset = bitmap + 40 + 2 * 4;
  if (pixelOffset > UINT32_MAX || !SeekToOffset(file, bitmap)) return;
  ReadDIB(image, file, static_cast<uint32_t>(pixelOffset));
  image.PlaceX = to.X;
  image.PlaceY = to.Y;
  image.PlaceWidth = to.Width;
  image.PlaceHeight = to.Height;
}

}  // namespace

Image LoadWMF(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  uint16_t type = 0, headerWords = 0, version = 0, objects = 0, parameters = 0;
  uint32_t fileWords = 0, largestRecord = 0;
  if (ReadFields(file, "wwwdwdw", &type, &headerWords, &version, &fileWords, &objects, &largestRecord,
                 &parameters) != static_cast<long>(kHeaderBytes) ||
      headerWords != kHeaderWords) {
    std::fclose(file);
    return image;
  }
  // Every step moves forward: a record by its size (at least 3 words), a
  // size below 3 words by the four bytes it took, after which the next four
  // bytes are the next record's size. The walk ends with the file.
  for (uint64_t record = kHeaderBytes; SeekToOffset(file, record);) {
    uint32_t words = 0;
    if (ReadLE32(&words, file) != 4) break;
    if (words < 3) {
      record += 4;
      continue;
    }
    uint16_t function = 0;
    if (ReadLE16(&function, file) != 2) break;
    if (BitmapParameterBytes(function) != 0) ReadBitmapRecord(image, file, function, record + kRecordHeadBytes);
    record += 2 * uint64_t{words};
  }
  std::fclose(file);
  return image;
}
