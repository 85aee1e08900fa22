#pragma once
// Pixels of a packed row as a picture frame lays it out (formats/picture_frame.h):
// 1, 2 and 4 bits with the first pixel in the top bits of its byte; 8 bits
// one byte; 16, 24 and 32 bits least significant byte first. Other depths
// read 0 and store nothing.

#include <cstdint>

namespace packed_pixels {

inline uint32_t Get(const uint8_t* row, uint32_t x, int depth) {
  switch (depth) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 2:
      return (row[x / 4] >> (6 - 2 * (x % 4))) & 3u;
    case 4:
      return (x & 1) ? row[x / 2] & 0x0Fu : row[x / 2] >> 4;
    case 8:
      return row[x];
    case 16:
    case 24:
    case 32: {
      const unsigned bytes = static_cast<unsigned>(depth) / 8;
      const uint8_t* p = row + uint64_t{x} * bytes;
      uint32_t value = 0;
      for (unsigned i = bytes; i-- > 0;) value = (value << 8) | p[i];
      return value;
    }
    default:
      return 0;
  }
}

// Stores the low bits of `value` that fit the depth; at 1 bit, any value
// other than 0 sets the pixel.
inline void Set(uint8_t* row, uint32_t x, int depth, uint32_t value) {
  switch (depth) {
    case 1: {
      const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
      row[x / 8] = static_cast<uint8_t>(value != 0 ? row[x / 8] | bit : row[x / 8] & ~bit);
      return;
    }
    case 2:
    case 4: {
      const uint32_t perByte = 8 / static_cast<uint32_t>(depth);
      const unsigned shift = static_cast<unsigned>(8 - depth * static_cast<int>(x % perByte + 1));
      const auto mask = static_cast<uint8_t>(((1u << depth) - 1) << shift);
      uint8_t& byte = row[x / perByte];
      byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
      return;
    }
    case 8:
    case 16:
    case 24:
    case 32: {
      const unsigned bytes = static_cast<unsigned>(depth) / 8;
      uint8_t* p = row + uint64_t{x} * bytes;
      for (unsigned i = 0; i < bytes; ++i, value >>= 8) p[i] = static_cast<uint8_t>(value);
      return;
    }
    default:
      return;
  }
}

// Stores the low `depth` bits of `value` as pixel x of a 1, 2, 4 or 8 bit
// row. Unlike Set, a 1-bit pixel takes the low bit only: a palette index
// wider than the row (a decoder's code size above the depth) wraps.
inline void SetIndex(uint8_t* row, uint32_t x, int depth, uint32_t value) {
  if (depth == 8) {
    row[x] = static_cast<uint8_t>(value);
    return;
  }
  const uint32_t perByte = 8 / static_cast<uint32_t>(depth);
  const unsigned shift = static_cast<unsigned>(8 - depth * static_cast<int>(x % perByte + 1));
  const auto mask = static_cast<uint8_t>(((1u << depth) - 1) << shift);
  uint8_t& byte = row[x / perByte];
  byte = static_cast<uint8_t>((byte & ~mask) | ((value << shift) & mask));
}

}  // namespace packed_pixels
