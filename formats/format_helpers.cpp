/*
 * Byte-level pixel conversions, a byte-run packer and limits on raster size. The conversions walk
 * raw byte pointers and keep no state beyond one cached choice of swap routine. The packer carries
 * its pending bytes in the RunPacker object between calls, so a stream needs one packer and a
 * final flush. The size checks build on RasterCost, which turns width, rows and depth into heap
 * bytes that are then held against a fixed bound, a shared budget or the data left in a file.
 */
#include "formats/format_helpers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/tokenizer.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#endif

namespace {

void ReverseUnits(void* p, long n, int unit) {
  // Working on single bytes means p needs no alignment for the 2-, 4- or 8-byte units.
  auto* bytes = static_cast<uint8_t*>(p);
  for (long i = 0; i < n; ++i, bytes += unit) std::reverse(bytes, bytes + unit);
}

uint8_t Limit255(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// One pixel of the YUV conversion; shifts are arithmetic on purpose (negative
// intermediate values round toward minus infinity).
void YuvPixel(uint8_t* dst, int y, int u, int v) {
  // The factors are scaled by 256, which the shift removes. With y = 200 and v = 100 this is 80300
  // >> 8 = 313, which Limit255 brings down to 255.
  dst[0] = Limit255((256 * y + 291 * v) >> 8);
  dst[1] = Limit255((256 * y - 102 * u - 148 * v) >> 8);
  dst[2] = Limit255((256 * y + 521 * u) >> 8);
}

}  // namespace

void SwapBytes16(void* p, long n) { ReverseUnits(p, n, 2); }
void SwapBytes32(void* p, long n) { ReverseUnits(p, n, 4); }
void SwapBytes64(void* p, long n) { ReverseUnits(p, n, 8); }

namespace {

void SwapRedBluePlain(uint8_t* p, long n) {
  for (long i = 0; i < n; ++i, p += 3) std::swap(p[0], p[2]);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Shuffle tables for 16 pixels (48 bytes, three 16-byte blocks): output block
// o takes from input block i the bytes kSwapOrder[o][i] names (0x80: none).
struct SwapTables {
  alignas(16) uint8_t order[3][3][16];
};
constexpr SwapTables MakeSwapTables() {
  SwapTables t{};
  for (int o = 0; o < 3; ++o)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 16; ++k) {
        int out = 16 * o + k;
        // Byte `out` keeps its pixel, out / 3, but takes the mirrored byte of it. For out = 15,
        // the first byte of pixel 5, source is 17: byte 1 of input block 1. A pixel may straddle
        // two blocks, so each output block needs a table for each input block.
        int source = 3 * (out / 3) + (2 - out % 3);
        t.order[o][i][k] = source / 16 == i ? static_cast<uint8_t>(source % 16) : 0x80;
      }
  return t;
}
constexpr SwapTables kSwapTables = MakeSwapTables();

// All three blocks are loaded before any is stored, so no load waits for a
// store that overlaps it.
__attribute__((target("ssse3"))) void SwapRedBlueShuffled(uint8_t* p, long n) {
  __m128i order[3][3];
  for (int o = 0; o < 3; ++o)
    for (int i = 0; i < 3; ++i)
      order[o][i] = _mm_load_si128(reinterpret_cast<const __m128i*>(kSwapTables.order[o][i]));
  for (; n >= 16; n -= 16, p += 48) {
    __m128i in[3];
    for (int i = 0; i < 3; ++i) in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    for (int o = 0; o < 3; ++o) {
      // A table byte of 0x80 makes the shuffle give zero, and each output byte is named by exactly
      // one of the three tables, so OR merges them without mixing.
      __m128i out = _mm_or_si128(_mm_shuffle_epi8(in[0], order[o][0]),
                                 _mm_or_si128(_mm_shuffle_epi8(in[1], order[o][1]), _mm_shuffle_epi8(in[2], order[o][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * o), out);
    }
  }
  // Up to 15 pixels remain, and p already points at the first of them.
  SwapRedBluePlain(p, n);
}

using SwapFunction = void (*)(uint8_t*, long);
SwapFunction ChooseSwap() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? SwapRedBlueShuffled : SwapRedBluePlain;
}
#else
using SwapFunction = void (*)(uint8_t*, long);
SwapFunction ChooseSwap() { return SwapRedBluePlain; }
#endif

}  // namespace

// Row conversion of every 24-bit file the library reads or writes, hence the
// shuffled form where the processor has one.
void SwapRedBlue(uint8_t* p, long n) {
  // The processor is asked once, on the first call; later calls reuse the pointer.
  static const SwapFunction swap = ChooseSwap();
  if (n > 0) swap(p, n);
}

void SwapRedBlueInvertAlpha(uint8_t* p, long n) {
  for (long i = 0; i < n; ++i, p += 4) {
    std::swap(p[0], p[2]);
    p[3] = static_cast<uint8_t>(~p[3]);
  }
}

void CopySwapRedBlue24(uint8_t* dst, const uint8_t* src, long n) {
  for (long i = 0; i < n; ++i, dst += 3, src += 3) {
    // All three bytes are read before any is written, so dst may be the same buffer as src.
    uint8_t r = src[2], g = src[1], b = src[0];
    dst[0] = r, dst[1] = g, dst[2] = b;
  }
}

void CopySwapRedBlue32To24(uint8_t* dst, const uint8_t* src, long n) {
  // Here dst[0] is written before src[0] is read, so dst must not start at src: the first pixel
  // would lose its byte 0.
  for (long i = 0; i < n; ++i, dst += 3, src += 4) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
}

int ExtractEvery3rdByte(uint8_t* dst, const uint8_t* src, long n) {
  // The read index is never behind the write index, so this also works within one buffer. Another
  // channel is reached by starting src one or two bytes later.
  for (long i = 0; i < n; ++i) dst[i] = src[3 * i];
  return 0;
}

int ExtractEvery4thByte(uint8_t* dst, const uint8_t* src, long n) {
  for (long i = 0; i < n; ++i) dst[i] = src[4 * i];
  return 0;
}

void RgbToGreyRow(uint8_t* dst, const uint8_t* src, long n) {
  for (long i = 0; i < n; ++i, dst += 3, src += 3) {
    // The weights add up to 65534, just under 65536, so the result fits a byte; three bytes of 255
    // give 254.
    auto g = static_cast<uint8_t>((4731u * src[0] + 46871u * src[1] + 13932u * src[2]) >> 16);
    dst[0] = dst[1] = dst[2] = g;
  }
}

void InvertBytes(uint8_t* p, long n) {
  if (n <= 0) return;
  long words = n / 4;
  for (long i = 0; i < words; ++i, p += 4) {
    uint32_t w;
    // memcpy lets p have any alignment.
    std::memcpy(&w, p, 4);
    w = ~w;
    std::memcpy(p, &w, 4);
  }
  for (long i = 0; i < n % 4; ++i, ++p) *p = static_cast<uint8_t>(~*p);
}

void YuvToRgbPlanar(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, long n) {
  for (; n >= 2; n -= 2, dst += 6, y += 2, ++u, ++v) {
    int du = *u - 128, dv = *v - 128;
    YuvPixel(dst, y[0], du, dv);
    YuvPixel(dst + 3, y[1], du, dv);
  }
}

void YuvToRgbPacked(uint8_t* dst, const uint8_t* src, long n) {
  for (; n >= 2; n -= 2, dst += 6, src += 4) {
    int du = src[1] - 128, dv = src[3] - 128;
    YuvPixel(dst, src[0], du, dv);
    YuvPixel(dst + 3, src[2], du, dv);
  }
}

void AnalyseBitMask(BitMaskInfo& info, uint32_t mask) {
  info = BitMaskInfo{};
  // Without a set bit the shift search below would never end properly.
  if (mask == 0) return;
  while (((mask >> info.Shift) & 1) == 0) ++info.Shift;
  uint32_t field = mask >> info.Shift;
  while (info.Width < 32 && ((field >> info.Width) & 1) != 0) ++info.Width;
  // For mask 0xF800, Shift is 11, Width 5, field 31 and Scale 138547332. The value 31 then gives
  // 255 and 16 gives 132. The product stays within 32 bits for values up to field.
  info.Scale = 0xFFFFFFFFu / field;
}

int CopyText80(char* dst, const char* text) {
  if (text == nullptr) return 0;
  int count = 0;
  while (count < 80 && text[count] != '\0') {
    dst[count] = text[count];
    ++count;
  }
  return count;
}

void RunPacker::FlushLiterals(FILE* out, uint8_t n) {
  unsigned k = std::min<unsigned>(n, Count);
  if (k > 127) k = 127;
  if (k == 0) return;
  std::fputc(static_cast<int>(k), out);
  std::fwrite(Buffer, 1, k, out);
  Count = static_cast<uint8_t>(Count - k);
  // The unwritten tail moves to the front, because PutByte expects pending bytes to start at
  // Buffer[0]. Run is kept while bytes remain, since they may be the run in progress.
  std::memmove(Buffer, Buffer + k, Count);
  if (Count == 0) Run = 0;
}

void RunPacker::PutByte(uint8_t byte, FILE* out) {
  Buffer[Count++] = byte;
  if (Count > 1) {
    // Run stops at 126, a run of 127 bytes, the most the low seven bits of the count byte can
    // hold. A further equal byte starts a new run.
    if (Run != 126 && byte == Buffer[Count - 2]) {
      ++Run;
    } else {
      // For A B B B C, Count is 5 and Run 2 when C arrives. One literal, A, is flushed, then 0x83
      // and B are written, and C stays as the only pending byte.
      if (Run > 0) {
        // A run of Run + 1 equal bytes ends just before `byte`.
        FlushLiterals(out, static_cast<uint8_t>(Count - Run - 2));
        std::fputc(0x80 | (Run + 1), out);
        std::fputc(Buffer[Count - 2], out);
        Buffer[0] = byte;
        Count = 1;
      }
      Run = 0;
    }
  }
  // These flushes keep Count at 127 or less between calls, so the next byte fits Buffer. Without a
  // run, 127 literals go out together. With one, just the literals before it go out, so the run
  // stays whole and can grow.
  if (Count - Run > 126)
    FlushLiterals(out, 127);
  else if (Count > 126 && Run > 0)
    FlushLiterals(out, static_cast<uint8_t>(Count - Run - 1));
}

int RunPacker::PutBytes(const uint8_t* bytes, uint16_t n, FILE* out) {
  for (uint16_t i = 0; i < n; ++i) PutByte(bytes[i], out);
  return 0;
}

uint64_t TextPixelLimit(FILE* file) {
  const long size = FileSize(file);
  return std::max<uint64_t>(uint64_t(1) << 20, 16 * uint64_t(size < 0 ? 0 : size));
}

uint64_t RasterCost(uint32_t width, uint32_t rows, int depth) {
  // This also keeps the division by rows below from dividing by zero.
  if (width == 0 || rows == 0) return 0;
  constexpr uint64_t kHeapHeader = 8, kHeapGranule = 16, kSmallestHeapBlock = 32;
  const uint64_t rowBytes = (uint64_t(depth < 0 ? -int64_t(depth) : depth) * width + 7) / 8;
  // A row of 100 pixels at 24 bits has 300 bytes and takes a block of 320; a row of one byte takes
  // the minimum of 32.
  const uint64_t block = std::max(kSmallestHeapBlock, (rowBytes + kHeapHeader + kHeapGranule - 1) / kHeapGranule * kHeapGranule);
  const uint64_t perRow = block + sizeof(void*);
  // An overflowing product becomes UINT64_MAX, which fails the limit checks instead of wrapping to
  // a small cost.
  return perRow > UINT64_MAX / rows ? UINT64_MAX : perRow * rows;
}

bool RasterBytesFit(uint32_t width, uint32_t rows, int depth) { return RasterCost(width, rows, depth) <= kMaxRasterBytes; }

bool RasterBudget::Take(uint32_t width, uint32_t rows, int depth) {
  const uint64_t cost = RasterCost(width, rows, depth);
  // Comparing first keeps the unsigned remainder from wrapping below zero.
  if (cost > left_) return false;
  left_ -= cost;
  return true;
}

bool RasterFollowsData(uint64_t cost, uint64_t dataBytes, uint64_t ratio) {
  // Dividing the cost avoids the overflow that dataBytes * ratio could have. A ratio of 0 admits
  // only rasters within kRasterWithoutData.
  return cost <= kRasterWithoutData || (ratio != 0 && cost / ratio <= dataBytes);
}

uint64_t BytesLeftInFile(FILE* file) {
  const long here = std::ftell(file), size = FileSize(file);
  return here >= 0 && size > here ? static_cast<uint64_t>(size - here) : 0;
}

bool RasterFitsFileData(uint32_t width, uint32_t rows, int depth, FILE* file, uint64_t ratio) {
  return RasterBytesFit(width, rows, depth) &&
         RasterFollowsData(RasterCost(width, rows, depth), BytesLeftInFile(file), ratio);
}

bool SeekToOffset(FILE* file, uint64_t offset) {
  // The range test comes before the cast, as long has 32 bits on some platforms.
  return offset <= static_cast<uint64_t>(LONG_MAX) && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}
