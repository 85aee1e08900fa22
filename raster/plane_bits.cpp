/*
 * Moves one bit plane between a pixel row and a packed 1-bit row. PeelRowPlane and JoinRowPlane
 * turn the plane number into a bit position, then hand positions inside the pixel to PeelPixels
 * and JoinPixels, which split at 8 bits per pixel between the packed and the whole-byte loops. The
 * remaining positions, and rows without memory, take the per-pixel path of the base row class.
 * Peeling merges into the last partial byte, and joining rewrites only the addressed bit of each
 * pixel.
 */
#include "raster/plane_bits.h"

#include <array>
#include <cstring>

#include "raster/row_bits.h"

namespace plane_bits {

namespace {

constexpr std::uint64_t kLowBitOfEachByte = 0x0101010101010101ull;

constexpr std::array<std::uint64_t, 256> MakeSpread() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    // For b = 0xA0, bits 7 and 5 are set, so i = 0 and i = 2 hit and the entry is 0x10001.
    for (unsigned i = 0; i < 8; ++i) table[b] |= static_cast<std::uint64_t>((b >> (7 - i)) & 1u) << (8 * i);
  }
  return table;
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Going through memcpy allows p at any alignment.
  std::memcpy(&v, p, 8);
  return v;  // the library runs on little-endian machines only
}

inline void Store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// The last byte of the 1-bit row: its `pixels` top bits from `bits`, the rest
// as they were.
inline void MergeTail(std::uint8_t& target, std::uint8_t bits, unsigned pixels) {
  // With pixels = 3, keep is 0x1F: the top three bits are replaced and the lower five survive.
  // Callers skip a count of 0, when the target byte may lie beyond the row.
  const auto keep = static_cast<std::uint8_t>(0xFFu >> pixels);
  target = static_cast<std::uint8_t>((target & keep) | (bits & ~keep));
}

// Bit k of the byte at p[x * stride] for x = 0..7, as bits 0 of bytes 0..7.
inline std::uint64_t StridedBits(const std::uint8_t* p, unsigned stride, unsigned k) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>((p[i * stride] >> k) & 1u) << (8 * i);
  return v;
}

}  // namespace

// Built from a constexpr function, so the table is filled before any dynamic initialiser can read
// it.
const std::array<std::uint64_t, 256> kSpread = MakeSpread();

void PeelWholeBytes(const std::uint8_t* data, std::uint32_t count, unsigned pixelBytes, unsigned bit,
                    std::uint8_t* buf) {
  // Bit 13 of a 16-bit pixel is bit 5 of its byte 1, so p starts one byte in and steps by whole
  // pixels.
  const std::uint8_t* p = data + bit / 8;
  const unsigned k = bit % 8;
  const std::uint32_t whole = count / 8;
  for (std::uint32_t b = 0; b < whole; ++b, p += 8 * pixelBytes) {
    // The 64-bit shift drags bits in from the neighbouring byte; the mask drops them, as
    // GatherBits needs.
    const std::uint64_t v = pixelBytes == 1 ? (Load8(p) >> k) & kLowBitOfEachByte : StridedBits(p, pixelBytes, k);
    buf[b] = GatherBits(v);
  }
  const unsigned rest = count % 8;
  if (rest == 0) return;
  // p now stands at the first leftover pixel; reading these singly avoids an 8-byte load past the
  // row's end.
  std::uint8_t last = 0;
  for (unsigned i = 0; i < rest; ++i) last = static_cast<std::uint8_t>(last | ((p[i * pixelBytes] >> k) & 1u) << (7 - i));
  MergeTail(buf[whole], last, rest);
}

void JoinWholeBytes(std::uint8_t* data, std::uint32_t count, unsigned pixelBytes, unsigned bit,
                    const std::uint8_t* buf) {
  std::uint8_t* p = data + bit / 8;
  const unsigned k = bit % 8;
  const auto clear = static_cast<std::uint8_t>(~(1u << k));
  for (std::uint32_t x = 0; x < count; x += 8, p += 8 * pixelBytes) {
    const std::uint8_t bits = buf[x / 8];
    // The 8-byte store needs eight whole pixels left, or it would write past the row.
    if (pixelBytes == 1 && count - x >= 8) {
      // k is at most 7, so each spread bit stays within its own byte.
      Store8(p, (Load8(p) & ~(kLowBitOfEachByte << k)) | (kSpread[bits] << k));
      continue;
    }
    const std::uint32_t n = count - x < 8 ? count - x : 8;
    for (unsigned i = 0; i < n; ++i) {
      std::uint8_t& target = p[i * pixelBytes];
      target = static_cast<std::uint8_t>((target & clear) | ((bits >> (7 - i)) & 1u) << k);
    }
  }
}

void PeelPacked(const std::uint8_t* data, std::uint32_t count, unsigned depth, unsigned bit, std::uint8_t* buf) {
  if (depth == 1) {
    // At depth 1 the row already is its only plane, so whole bytes are copied.
    std::memcpy(buf, data, count / 8);
    if (count % 8 != 0) MergeTail(buf[count / 8], data[count / 8], count % 8);
    return;
  }
  const unsigned perByte = 8 / depth;
  std::uint8_t acc = 0;
  std::uint32_t x = 0;
  for (; x < count; ++x) {
    // Pixel 1 at depth 2 occupies bits 5 and 4: bit 0 gives shift 8 - 4 + 0 = 4, and bit 1 gives
    // 5.
    const unsigned shift = 8 - depth * (x % perByte + 1) + bit;
    acc = static_cast<std::uint8_t>(acc | ((data[x / perByte] >> shift) & 1u) << (7 - x % 8));
    if (x % 8 == 7) {
      buf[x / 8] = acc;
      acc = 0;
    }
  }
  if (count % 8 != 0) MergeTail(buf[count / 8], acc, count % 8);
}

void JoinPacked(std::uint8_t* data, std::uint32_t count, unsigned depth, unsigned bit, const std::uint8_t* buf) {
  if (depth == 1) {
    std::memcpy(data, buf, count / 8);
    if (count % 8 != 0) MergeTail(data[count / 8], buf[count / 8], count % 8);
    return;
  }
  const unsigned perByte = 8 / depth;
  for (std::uint32_t x = 0; x < count; ++x) {
    const unsigned shift = 8 - depth * (x % perByte + 1) + bit;
    std::uint8_t& target = data[x / perByte];
    const unsigned value = (buf[x / 8] >> (7 - x % 8)) & 1u;
    target = static_cast<std::uint8_t>((target & ~(1u << shift)) | value << shift);
  }
}

void PeelPixels(const std::uint8_t* data, std::uint32_t count, unsigned pixelBits, unsigned bit, std::uint8_t* buf) {
  if (pixelBits < 8) {
    PeelPacked(data, count, pixelBits, bit, buf);
  } else {
    PeelWholeBytes(data, count, pixelBits / 8, bit, buf);
  }
}

void JoinPixels(std::uint8_t* data, std::uint32_t count, unsigned pixelBits, unsigned bit, const std::uint8_t* buf) {
  if (pixelBits < 8) {
    JoinPacked(data, count, pixelBits, bit, buf);
  } else {
    JoinWholeBytes(data, count, pixelBits / 8, bit, buf);
  }
}

void PeelRowPlane(const Raster1DAbstract& row, unsigned pixelBits, std::uint8_t* buf, std::int8_t plane) {
  if (buf == nullptr) return;
  const unsigned bit = row_bits::Count32(plane);
  if (row.Data1D == nullptr || bit >= pixelBits) {
    // The qualified call bypasses virtual dispatch, so an override of Peel1Bit can call this
    // function without recursing.
    row.Raster1DAbstract::Peel1Bit(buf, plane);
  } else {
    PeelPixels(row.Data1D, row.Size1D, pixelBits, bit, buf);
  }
}

void JoinRowPlane(Raster1DAbstract& row, unsigned pixelBits, const std::uint8_t* buf, std::int8_t plane) {
  if (buf == nullptr) return;
  const unsigned bit = row_bits::Count32(plane);
  if (row.Data1D == nullptr || bit >= pixelBits) {
    row.Raster1DAbstract::Join1Bit(buf, plane);
  } else {
    JoinPixels(row.Data1D, row.Size1D, pixelBits, bit, buf);
  }
}

}  // namespace plane_bits
