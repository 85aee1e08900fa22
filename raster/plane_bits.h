#pragma once
// Whole-row forms of moving one bit of every pixel to or from a 1-bit row
// (first pixel in bit 7 of byte 0), for the row classes whose value is their
// bytes as they lie. They give exactly what the per-pixel forms give, eight
// pixels at a time where the layout allows; bits of the 1-bit row after the
// last pixel keep their values.

#include <array>
#include <cstdint>

#include "raster/raster1d.h"

namespace plane_bits {

// Entry b: the eight pixels of the 1-bit byte b spread one to a byte, 0 or
// 1, the first pixel (bit 7) in the lowest byte of the little-endian word.
extern const std::array<std::uint64_t, 256> kSpread;
inline std::uint64_t SpreadBits(std::uint8_t bits) { return kSpread[bits]; }
// The inverse: bit 0 of byte i becomes bit 7 - i (every other bit must be 0).
inline std::uint8_t GatherBits(std::uint64_t lowBits) {
  return static_cast<std::uint8_t>((lowBits * 0x8040201008040201ull) >> 56);
}

// Pixels of `pixelBytes` bytes, value little-endian: bit `bit` (below
// 8 * pixelBytes) of each of `count` pixels.
void PeelWholeBytes(const std::uint8_t* data, std::uint32_t count, unsigned pixelBytes, unsigned bit,
                    std::uint8_t* buf);
void JoinWholeBytes(std::uint8_t* data, std::uint32_t count, unsigned pixelBytes, unsigned bit,
                    const std::uint8_t* buf);

// Pixels of 1, 2 or 4 bits packed from the top of each byte: bit `bit`
// (below depth) of each of `count` pixels.
void PeelPacked(const std::uint8_t* data, std::uint32_t count, unsigned depth, unsigned bit, std::uint8_t* buf);
void JoinPacked(std::uint8_t* data, std::uint32_t count, unsigned depth, unsigned bit, const std::uint8_t* buf);

// Either of the two forms above by the pixel's bits (1, 2, 4, 8, 16, 24, 32
// or 64): bit `bit` (below pixelBits) of each of `count` pixels.
void PeelPixels(const std::uint8_t* data, std::uint32_t count, unsigned pixelBits, unsigned bit, std::uint8_t* buf);
void JoinPixels(std::uint8_t* data, std::uint32_t count, unsigned pixelBits, unsigned bit, const std::uint8_t* buf);

// Peel1Bit and Join1Bit of a row whose value is its pixelBits bits as they
// lie (1, 2, 4 packed from the top of each byte; 8, 16, 24, 32 as
// little-endian bytes): the whole-row forms for the planes inside the value,
// the per-pixel forms of Raster1DAbstract for every other plane (where the
// value interface clamps or drops bits) and for a row without memory.
void PeelRowPlane(const Raster1DAbstract& row, unsigned pixelBits, std::uint8_t* buf, std::int8_t plane);
void JoinRowPlane(Raster1DAbstract& row, unsigned pixelBits, const std::uint8_t* buf, std::int8_t plane);

}  // namespace plane_bits
