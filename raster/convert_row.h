#pragma once
// Fast depth converters between packed integer rows, buffer to buffer.
//
// ConvertRow<From, To>(dst, src, n) converts n pixels of From bits into n
// pixels of To bits in the row layouts of the gray rows (1 bit: pixel 0 in the
// top bit of byte 0; 4 bits: even pixel in the high nibble; 16, 32, 64 bits
// little-endian; 24 bits low byte first).
//
// Widening repeats the value's bits from the top (the target is the top To
// bits of v v v ...), so 0 stays 0 and the largest value stays the largest.
// Narrowing keeps the top To bits, without rounding. Packed targets (1 and 4
// bits) are written whole bytes at a time: in a final partial byte the bits
// after the last pixel become 0.
//
// The caller guarantees that dst holds n target pixels and src n source
// pixels; nothing else is checked.

#include <cstdint>

// True for the 32 pairs that have a member.
constexpr bool IsConvertRowMember(int from, int to) {
  switch (from) {
    case 1: return to == 4 || to == 8 || to == 16 || to == 24 || to == 32 || to == 64;
    case 4: return to == 1 || to == 8 || to == 16 || to == 32;
    case 8: return to == 1 || to == 4 || to == 16 || to == 24 || to == 32 || to == 64;
    case 16: return to == 1 || to == 4 || to == 8 || to == 24 || to == 32 || to == 64;
    case 24: return to == 8 || to == 16 || to == 32 || to == 64;
    case 32: return to == 1 || to == 4 || to == 8 || to == 16 || to == 24 || to == 64;
    default: return false;
  }
}

template <int From, int To>
  requires(IsConvertRowMember(From, To))
void ConvertRow(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n);

// Runs the member for (from, to) and returns true; false (nothing written)
// when the pair has no member.
bool ConvertRowByDepth(int from, int to, std::uint8_t* dst, const std::uint8_t* src,
                       std::uint32_t n);

// The 4-bit widening tables: entry k holds the nibble k in every nibble.
extern const std::uint16_t kNibbleRepeat16[16];
extern const std::uint32_t kNibbleRepeat32[16];
