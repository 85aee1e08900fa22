#pragma once
// Bit and byte helpers shared by the row classes and the row copies.

#include <cstdint>

namespace row_bits {

// Little-endian value of `bytes` bytes (at most 8) at p, and the reverse.
inline std::uint64_t LoadLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  return v;
}

inline void StoreLE(std::uint8_t* p, int bytes, std::uint64_t v) {
  for (int k = 0; k < bytes; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A shift count taken mod 32, as the depth arithmetic of the rows wants it;
// a shift of a 32-bit value by 32 or more is never reached.
inline unsigned Count32(int count) { return static_cast<unsigned>(count) & 31u; }

// v shifted left by d when d > 0, right by -d when d < 0; counts mod 32.
inline std::uint32_t ShiftBy(std::uint32_t v, int d) {
  if (d > 0) return v << Count32(d);
  if (d < 0) return v >> Count32(-d);
  return v;
}

// The low `bits` bits set (all 32 from 32 on).
inline std::uint32_t LowBitsMask(int bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
}

}  // namespace row_bits
