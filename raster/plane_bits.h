#pragma once
// Whole-row forms of moving one bit of every pixel to or from a 1-bit row
// (first pixel in bit 7 of byte 0), for the row classes whose value is their
// bytes as they lie. They give exactly what the per-pixel forms give, eight
// pixels at a time where the layout allows; bits of the 1-bit row after the
// last pixel keep their values.

#include <cstdint>

#include "raster/raster1d.h"

namespace plane_bits {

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

// Peel1Bit and Join1Bit of a row whose value is its pixelBits bits as they
// lie (1, 2, 4 packed from the top of each byte; 8, 16, 24, 32 as
// little-endian bytes): the whole-row forms for the planes inside the value,
// the per-pixel forms of Raster1DAbstract for every other plane (where the
// value interface clamps or drops bits) and for a row without memory.
void PeelRowPlane(const Raster1DAbstract& row, unsigned pixelBits, std::uint8_t* buf, std::int8_t plane);
void JoinRowPlane(Raster1DAbstract& row, unsigned pixelBits, const std::uint8_t* buf, std::int8_t plane);

}  // namespace plane_bits
