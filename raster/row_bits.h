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

// Byte plane `shift` of a row of n little-endian pixels of `stride` bytes,
// as a strided byte copy: Peel8Bit and Join8Bit where the shift (mod 32) is
// a whole byte of the pixel. False, with nothing done, for any other shift
// or a missing buffer; the caller then takes the per-pixel form.
inline bool PeelBytePlane(const std::uint8_t* data, std::uint32_t n, unsigned stride, std::uint8_t* buf,
                          std::int8_t shift) {
  const unsigned s = Count32(shift);
  if (s % 8 != 0 || s / 8 >= stride || buf == nullptr || data == nullptr) return false;
  const std::uint8_t* p = data + s / 8;
  for (std::uint32_t x = 0; x < n; ++x, p += stride) buf[x] = *p;
  return true;
}

inline bool JoinBytePlane(std::uint8_t* data, std::uint32_t n, unsigned stride, const std::uint8_t* buf,
                          std::int8_t shift) {
  const unsigned s = Count32(shift);
  if (s % 8 != 0 || s / 8 >= stride || buf == nullptr || data == nullptr) return false;
  std::uint8_t* p = data + s / 8;
  for (std::uint32_t x = 0; x < n; ++x, p += stride) *p = buf[x];
  return true;
}

}  // namespace row_bits
