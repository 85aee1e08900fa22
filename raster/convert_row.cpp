/*
 * Converts rows of packed pixels between bit depths. Each pixel is read into a 64-bit integer,
 * mapped to the target depth and written back, and the depths are template parameters, so the
 * layout choices are settled at compile time. One macro list of depth pairs drives both the
 * explicit instantiations and the runtime switch, which keeps those two in step.
 */
#include "raster/convert_row.h"

#include <cstddef>

// Indexed without a bounds check; ReadPixel<4> only yields 0 to 15.
const std::uint16_t kNibbleRepeat16[16] = {
    0x0000, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777,
    0x8888, 0x9999, 0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE, 0xFFFF};
const std::uint32_t kNibbleRepeat32[16] = {
    0x00000000u, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u, 0x55555555u,
    0x66666666u, 0x77777777u, 0x88888888u, 0x99999999u, 0xAAAAAAAAu, 0xBBBBBBBBu,
    0xCCCCCCCCu, 0xDDDDDDDDu, 0xEEEEEEEEu, 0xFFFFFFFFu};

namespace {

template <int Bits>
std::uint64_t ReadPixel(const std::uint8_t* src, std::uint32_t i) {
  const std::size_t x = i;
  if constexpr (Bits == 1) {
    // Pixel 10 is bit 5 of byte 1: 10 >> 3 = 1 and 7 - (10 & 7) = 5.
    return (src[x >> 3] >> (7 - (x & 7))) & 1u;
  } else if constexpr (Bits == 4) {
    const std::uint8_t b = src[x >> 1];
    return (x & 1) ? (b & 0x0Fu) : (b >> 4);
  } else {
    constexpr std::size_t kBytes = Bits / 8;
    const std::uint8_t* p = src + x * kBytes;
    std::uint64_t v = 0;
    // Going byte by byte fixes the order as low byte first on any host and needs no alignment of
    // src.
    for (std::size_t k = 0; k < kBytes; ++k) v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    return v;
  }
}

template <int Bits>
void WritePixel(std::uint8_t* dst, std::uint32_t i, std::uint64_t v) {
  constexpr std::size_t kBytes = Bits / 8;
  std::uint8_t* p = dst + static_cast<std::size_t>(i) * kBytes;
  for (std::size_t k = 0; k < kBytes; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Top To bits of the endless repetition of the From-bit value v.
template <int From, int To>
constexpr std::uint64_t Repeat(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int filled = 0; filled < To; filled += From) {
    // A negative shift means the last copy only partly fits, so its low bits are cut off. From 24
    // to 32 bits, ABCDEFh is placed at shift 8, then at shift -16 adds ABh, giving ABCDEFABh.
    const int shift = To - filled - From;
    r |= shift >= 0 ? v << shift : v >> -shift;
  }
  return r;
}

template <int From, int To>
std::uint64_t MapValue(std::uint64_t v) {
  if constexpr (From == 4 && To == 16) {
    return kNibbleRepeat16[v];
  } else if constexpr (From == 4 && To == 32) {
    return kNibbleRepeat32[v];
  } else if constexpr (To > From) {
    return Repeat<From, To>(v);
  } else {
    return v >> (From - To);
  }
}

}  // namespace

template <int From, int To>
  requires(IsConvertRowMember(From, To))
void ConvertRow(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n) {
  if constexpr (To == 1 || To == 4) {
    // Whole target bytes: each is assembled from zero, so the bits after the
    // last pixel of a partial byte end up 0.
    constexpr int kPerByte = 8 / To;
    std::size_t out = 0;
    for (std::uint32_t i = 0; i < n; ++out) {
      unsigned byte = 0;
      // The inner loop advances i and also stops at n, so three pixels at 4 bits fill two bytes,
      // the second with a zero low nibble.
      for (int k = 0; k < kPerByte && i < n; ++k, ++i)
        byte |= static_cast<unsigned>(MapValue<From, To>(ReadPixel<From>(src, i)))
                << (8 - To * (k + 1));
      dst[out] = static_cast<std::uint8_t>(byte);
    }
  } else {
    for (std::uint32_t i = 0; i < n; ++i)
      WritePixel<To>(dst, i, MapValue<From, To>(ReadPixel<From>(src, i)));
  }
}

#define PT_CONVERT_ROW_MEMBER(from, to) \
  template void ConvertRow<from, to>(std::uint8_t*, const std::uint8_t*, std::uint32_t);
#define PT_CONVERT_ROW_CASE(from, to)  \
  case (from) * 100 + (to):            \
    ConvertRow<from, to>(dst, src, n); \
    return true;
// Must agree with IsConvertRowMember: a pair it rejects does not compile here, and one left out
// here makes ConvertRowByDepth return false.
#define PT_FOR_EACH_MEMBER(X)                                                          \
  X(1, 4) X(1, 8) X(1, 16) X(1, 24) X(1, 32) X(1, 64) X(4, 1) X(4, 8) X(4, 16) X(4, 32) \
  X(8, 1) X(8, 4) X(8, 16) X(8, 24) X(8, 32) X(8, 64) X(16, 1) X(16, 4) X(16, 8)        \
  X(16, 24) X(16, 32) X(16, 64) X(24, 8) X(24, 16) X(24, 32) X(24, 64) X(32, 1)         \
  X(32, 4) X(32, 8) X(32, 16) X(32, 24) X(32, 64)

// The template body is visible only in this source file, so callers elsewhere link against these
// instantiations.
PT_FOR_EACH_MEMBER(PT_CONVERT_ROW_MEMBER)

bool ConvertRowByDepth(int from, int to, std::uint8_t* dst, const std::uint8_t* src,
                       std::uint32_t n) {
  // Keeps the combined key unambiguous: without it, from 0 and to 104 would give 104, the key of
  // the pair (1, 4).
  if (from < 0 || to < 0 || from > 64 || to > 64) return false;
  switch (from * 100 + to) {
    PT_FOR_EACH_MEMBER(PT_CONVERT_ROW_CASE)
    default:
      return false;
  }
}
