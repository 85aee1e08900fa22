// CUT files for both programs: one header and depth check, one line
// decoder and one palette-file reader; the two programs differ only in the
// names under which the palette file is looked for.
#include "formats/cut.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/record_io.h"
#include "formats/byte_io.h"
#include "formats/format_helpers.h"
#include "formats/format_rows.h"
#include "formats/frame_input.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

struct CutLayout {
  uint32_t Width = 0;
  uint32_t Rows = 0;
  int Depth = 0;
  uint32_t LineBytes = 0;  // pixel bytes of one line
};

constexpr long kHeaderBytes = 6;

// Walks the first line's packets without storing them: its byte count must
// cover exactly the packets and their 0 terminator. The total of pixel bytes
// gives the depth: 8 when it is the width, 4 at half, 1 at an eighth.
bool ReadCutHeader(FILE* file, CutLayout& layout) {
  uint16_t width = 0, rows = 0, reserved = 0;
  if (ReadFields(file, "www", &width, &rows, &reserved) != kHeaderBytes || width == 0 || rows == 0 || reserved != 0)
    return false;
  uint16_t count = 0;
  if (ReadLE16(&count, file) != 2) return false;
  int64_t left = count;
  uint64_t total = 0;
  for (;;) {
    const int p = std::fgetc(file);
    if (p == EOF) return false;
    if (p == 0) break;
    const unsigned n = static_cast<unsigned>(p) & 0x7F;
    const long data = p >= 129 ? 1 : static_cast<long>(n);
    if (std::fseek(file, data, SEEK_CUR) != 0) return false;
    left -= 1 + data;
    total += n;
  }
  if (left != 1) return false;
  if (total == width)
    layout.Depth = 8;
  else if (2 * total == width)
    layout.Depth = 4;
  else if (8 * total == width)
    layout.Depth = 1;
  else
    return false;
  layout.Width = width;
  layout.Rows = rows;
  layout.LineBytes = static_cast<uint32_t>(total);
  return std::fseek(file, kHeaderBytes, SEEK_SET) == 0;
}

// Decodes every line from the top: its byte count (not used), then packets
// up to the 0 that ends the line; bytes beyond the line's pixel bytes are
// dropped. False when the file ends first; later rows stay as they were.
bool DecodeCutRows(FILE* file, const CutLayout& layout, bmp::DibRows& rows) {
  ByteReader in(file);
  const uint64_t length = std::min<uint64_t>(layout.LineBytes, rows.RowBytes);
  for (uint32_t y = 0; y < rows.Rows; ++y) {
    uint8_t count[2];
    if (in.Read(count, 2) != 2) return false;
    uint8_t* row = rows.Row(y);
    uint64_t x = 0;
    for (;;) {
      const int p = in.Get();
      if (p < 0) return false;
      if (p == 0) break;
      const unsigned n = static_cast<unsigned>(p) & 0x7F;
      if (p >= 129) {
        const int value = in.Get();
        if (value < 0) return false;
        for (unsigned i = 0; i < n && x < length; ++i) row[x++] = static_cast<uint8_t>(value);
      } else {
        for (unsigned i = 0; i < n; ++i) {
          const int value = in.Get();
          if (value < 0) return false;
          if (x < length) row[x++] = static_cast<uint8_t>(value);
        }
      }
    }
    rows.RowDone();
  }
  return true;
}

constexpr uint16_t kPaletteMagic = 0x4841;  // the letters A, H
constexpr long kPaletteHeaderBytes = 40;
constexpr long kBlockBytes = 512;
constexpr long kEntryBytes = 6;

// Reads a palette file for a raster of `depth` bits: min(2^depth - 1,
// highest index) + 1 entries of three 16-bit words; an entry never straddles
// a 512-byte block. Null when the file is no palette file or the palette
// cannot be made; entries the file does not hold stay zero. A palette that
// is the gray ramp of the depth is dropped (null).
APalette* ReadCutPalette(FILE* file, int depth) {
  uint8_t header[kPaletteHeaderBytes];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return nullptr;
  if ((header[0] | header[1] << 8) != kPaletteMagic) return nullptr;
  const uint32_t highest = header[12] | uint32_t{header[13]} << 8;
  const uint32_t size = uint32_t(1) << depth;
  APalette* palette = BuildPalette(size, 8);
  if (palette == nullptr) return nullptr;
  const uint32_t entries = std::min(size - 1, highest) + 1;
  for (uint32_t i = 0; i < entries; ++i) {
    const long at = std::ftell(file);
    if (at < 0) break;
    if (at % kBlockBytes > kBlockBytes - kEntryBytes && std::fseek(file, at - at % kBlockBytes + kBlockBytes, SEEK_SET) != 0)
      break;
    uint16_t red = 0, green = 0, blue = 0;
    if (ReadFields(file, "www", &red, &green, &blue) != kEntryBytes) break;
    palette->SetSample(3 * i, red);
    palette->SetSample(3 * i + 1, green);
    palette->SetSample(3 * i + 2, blue);
  }
  if (IsGrayRamp(palette, depth)) {
    delete palette;
    return nullptr;
  }
  return palette;
}

// The first of the names that opens as a palette file, read for `depth`.
APalette* ReadCutPaletteFrom(const std::string* names, size_t count, int depth) {
  for (size_t i = 0; i < count; ++i) {
    FILE* file = std::fopen(names[i].c_str(), "rb");
    if (file == nullptr) continue;
    APalette* palette = ReadCutPalette(file, depth);
    std::fclose(file);
    return palette;
  }
  return nullptr;
}

// The name cut at the dot of its extension (a dot before the last '/', ':'
// or '\' does not count).
std::string WithoutExtension(const std::string& name) {
  for (size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (c == '/' || c == '\\' || c == ':') break;
    if (c == '.') return name.substr(0, i);
  }
  return name;
}

namespace fr = frame_result;

}  // namespace

Image LoadCUT(const char* name) {
  Image image;
  FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (file == nullptr) return image;
  CutLayout layout;
  Raster2DAbstract* raster = nullptr;
  bool whole = false;
  // The rows are made before they are read: the library's bound on pixel
  // bytes keeps a short file from claiming gigabytes.
  if (ReadCutHeader(file, layout) && RasterBytesFit(layout.Width, layout.Rows, layout.Depth)) {
    raster = CreateRaster2D(layout.Width, layout.Rows, layout.Depth);
    if (raster != nullptr) {
      format_rows::LibraryRows rows(raster);
      whole = DecodeCutRows(file, layout, rows);
    }
  }
  std::fclose(file);
  if (raster == nullptr) return image;
  image.SetRaster(raster);
  if (whole) {
    const std::string base = WithoutExtension(name);
    const std::string names[] = {base + ".PAL", base + ".pal", base};
    image.SetPalette(ReadCutPaletteFrom(names, 3, layout.Depth));
  }
  return image;
}

FrameResult ReadCutInFrame(PictureFrame& frame) {
  FILE* file = nullptr;
  if (const FrameResult open = frame.OpenForReading(file); open != fr::Done) return open;
  FrameResult result = fr::Done;
  CutLayout layout;
  if (!ReadCutHeader(file, layout)) {
    result = fr::NotThisFormat;
  } else if (frame.Allocate(layout.Width, layout.Rows, layout.Depth, FrameKind::Gray)) {
    frame.StartProgress(frame.Height(), "Loading CUT");
    format_rows::FrameRows rows(frame);
    if (!DecodeCutRows(file, layout, rows)) result = fr::IoError;
  }
  result = CloseFrameInput(file, result);
  const char* name = frame.Name();
  if (result == fr::Done && frame.Height() != 0 && name != nullptr && std::strlen(name) >= 3) {
    std::string side = name;
    side.replace(side.size() - 3, 3, "PAL");
    if (APalette* palette = ReadCutPaletteFrom(&side, 1, layout.Depth)) {
      uint8_t rgb[3 * 256];
      const uint32_t size = palette->GetSize1D();
      for (uint32_t i = 0; i < 3 * size; ++i) rgb[i] = static_cast<uint8_t>(palette->GetSample(i));
      frame.SetPalette(rgb, size);
      delete palette;
    }
  }
  return result;
}
