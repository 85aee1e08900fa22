// Makes the files the comparison runs on, in the formats no independent tool
// writes:
//   nullpix_bench_files convert IN OUT     load IN, save OUT, both by name
//   nullpix_bench_files macpaint IN OUT    the top left 576 x 720 of IN as a
//                                          black-and-white MacPaint file
//                                          (black: gray value below half)
//   nullpix_bench_files rle4 IN OUT        the uncompressed 4-bit BMP IN
//                                          coded as RLE4
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/format_registry.h"
#include "raster/image.h"
#include "raster/raster2d.h"

namespace {

constexpr uint32_t kMacWidth = 576, kMacHeight = 720, kMacRowBytes = kMacWidth / 8;

// Byte runs as MacPaint stores them: a count byte c >= 0 before c + 1
// literal bytes, or 1 - c repeats of the byte that follows.
void PackBits(const uint8_t* row, uint32_t n, std::vector<uint8_t>& out) {
  uint32_t i = 0;
  while (i < n) {
    uint32_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    uint32_t start = i, count = 0;
    while (i < n && count < 128 && !(i + 1 < n && row[i + 1] == row[i])) ++i, ++count;
    if (count == 0) ++i, ++count;
    out.push_back(static_cast<uint8_t>(count - 1));
    out.insert(out.end(), row + start, row + start + count);
  }
}

// The bytes as the file `name`: 0, or 1 when it is not written whole.
int WriteBytes(const std::vector<uint8_t>& bytes, const char* name) {
  FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}

int WriteMacPaint(const Image& image, const char* name) {
  Raster2DAbstract* raster = image.Raster;
  const int depth = raster->GetPlanes();
  const uint32_t half = depth >= 32 ? 0x80000000u : 1u << (depth - 1);
  std::vector<uint8_t> out(512, 0);
  uint8_t row[kMacRowBytes];
  for (uint32_t y = 0; y < kMacHeight; ++y) {
    std::memset(row, 0, sizeof row);
    for (uint32_t x = 0; x < kMacWidth; ++x) {
      const bool black = y < raster->GetSize2D() && x < raster->GetSize1D() && raster->GetValue2D(x, y) < half;
      if (black) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
    }
    PackBits(row, kMacRowBytes, out);
  }
  return WriteBytes(out, name);
}

uint32_t Word32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

void PutWord32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One row of 4-bit pixels as RLE4: runs of three or more as counted pairs,
// other stretches in absolute mode (padded to a word), short ones counted.
void EncodeRle4Row(const std::vector<uint8_t>& px, std::vector<uint8_t>& out) {
  const size_t n = px.size();
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 255 && px[i + run] == px[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(px[i] << 4 | px[i]));
      i += run;
      continue;
    }
    size_t end = i;
    while (end < n && end - i < 254 && !(end + 2 < n && px[end] == px[end + 1] && px[end] == px[end + 2])) ++end;
    const size_t count = end - i;
    if (count < 3) {
      out.push_back(static_cast<uint8_t>(count));
      out.push_back(static_cast<uint8_t>(px[i] << 4 | (count > 1 ? px[i + 1] : 0)));
    } else {
      out.push_back(0);
      out.push_back(static_cast<uint8_t>(count));
      const size_t start = out.size();
      for (size_t k = 0; k < count; k += 2)
        out.push_back(static_cast<uint8_t>(px[i + k] << 4 | (k + 1 < count ? px[i + k + 1] : 0)));
      if ((out.size() - start) % 2 != 0) out.push_back(0);
    }
    i = end;
  }
  out.push_back(0);
  out.push_back(0);
}

int WriteRle4(const char* in, const char* name) {
  FILE* file = std::fopen(in, "rb");
  if (file == nullptr) return 1;
  std::vector<uint8_t> bmp;
  uint8_t block[65536];
  for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bmp.insert(bmp.end(), block, block + got);
  std::fclose(file);
  if (bmp.size() < 54 || (bmp[28] | bmp[29] << 8) != 4 || Word32(bmp, 30) != 0) return 1;
  const uint32_t offset = Word32(bmp, 10), width = Word32(bmp, 18), height = Word32(bmp, 22);
  const size_t stride = (size_t{width} * 4 + 31) / 32 * 4;
  if (bmp.size() < offset + stride * height) return 1;
  std::vector<uint8_t> out(bmp.begin(), bmp.begin() + offset), px(width);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bmp.data() + offset + stride * y;
    for (uint32_t x = 0; x < width; ++x) px[x] = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    EncodeRle4Row(px, out);
  }
  out[out.size() - 1] = 1;  // the last row's end of line becomes the end of the bitmap
  PutWord32(out, 2, static_cast<uint32_t>(out.size()));
  PutWord32(out, 30, 2);
  PutWord32(out, 34, static_cast<uint32_t>(out.size() - offset));
  return WriteBytes(out, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nullpix_bench_files convert|macpaint|rle4 IN OUT\n");
    return 1;
  }
  if (std::strcmp(argv[1], "rle4") == 0) {
    const int result = WriteRle4(argv[2], argv[3]);
    if (result != 0) std::fprintf(stderr, "nullpix_bench_files: cannot code %s as RLE4\n", argv[2]);
    return result;
  }
  Image image = LoadPicture(argv[2]);
  if (image.Raster == nullptr) {
    std::fprintf(stderr, "nullpix_bench_files: cannot load %s\n", argv[2]);
    return 1;
  }
  const int result = std::strcmp(argv[1], "macpaint") == 0 ? WriteMacPaint(image, argv[3]) : SavePicture(argv[3], image);
  if (result != 0) std::fprintf(stderr, "nullpix_bench_files: cannot write %s\n", argv[3]);
  return result == 0 ? 0 : 1;
}
