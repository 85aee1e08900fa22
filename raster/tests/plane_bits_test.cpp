// The whole-row bit-plane forms of the row classes give, byte for byte, what
// the per-pixel forms of Raster1DAbstract give: for every depth, every plane
// (also the ones the value interface clamps or drops), widths that end inside
// a byte, and a 1-bit row whose bits after the last pixel must survive.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/row_factory.h"
#include "raster/tests/row_test_util.h"

namespace {

struct RowKind {
  const char* Name;
  Raster1DAbstract* (*Make)(std::uint32_t width);
};

template <int Planes>
Raster1DAbstract* Gray(std::uint32_t width) {
  return CreateRaster1D(width, Planes);
}
template <int Bits>
Raster1DAbstract* Rgb(std::uint32_t width) {
  return CreateRaster1DRGB(width, Bits);
}
template <int Bits>
Raster1DAbstract* Rgba(std::uint32_t width) {
  return CreateRaster1DRGBA(width, Bits);
}

const RowKind kKinds[] = {
    {"gray 1", Gray<1>},   {"gray 2", Gray<2>},   {"gray 4", Gray<4>},   {"gray 8", Gray<8>},
    {"gray 16", Gray<16>}, {"gray 24", Gray<24>}, {"gray 32", Gray<32>}, {"gray 64", Gray<64>},
    {"rgb 5-6-5", Rgb<5>}, {"rgb 3x8", Rgb<8>},   {"rgb 3x16", Rgb<16>}, {"rgba 4x8", Rgba<8>},
};
const std::uint32_t kWidths[] = {1, 5, 8, 9, 15, 16, 17, 63, 67};
const int kPlanes[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 39, -1};

std::uint32_t Noise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state ^ (state >> 15);
}

using RowPtr = std::unique_ptr<Raster1DAbstract>;

RowPtr NoisyRow(const RowKind& kind, std::uint32_t width, std::uint32_t seed) {
  RowPtr row(kind.Make(width));
  const auto bytes = static_cast<std::size_t>(RowBytes(row->GetPlanes(), width));
  for (std::size_t i = 0; i < bytes; ++i) row->Data1D[i] = static_cast<std::uint8_t>(Noise(seed));
  return row;
}

std::vector<std::uint8_t> NoisyBits(std::uint32_t width, std::uint32_t seed) {
  std::vector<std::uint8_t> bits((width + 7) / 8);
  for (auto& b : bits) b = static_cast<std::uint8_t>(Noise(seed));
  return bits;
}

TEST(PlaneBitsTest, WholeRowFormsMatchThePerPixelForms) {
  for (const RowKind& kind : kKinds) {
    for (std::uint32_t width : kWidths) {
      for (int plane : kPlanes) {
        SCOPED_TRACE(testing::Message() << kind.Name << ", width " << width << ", plane " << plane);
        const auto p = static_cast<std::int8_t>(plane);
        const std::uint32_t seed = width * 131u + static_cast<std::uint32_t>(plane + 7);
        RowPtr row = NoisyRow(kind, width, seed);

        std::vector<std::uint8_t> fast = NoisyBits(width, seed + 1);
        std::vector<std::uint8_t> slow = fast;
        row->Peel1Bit(fast.data(), p);
        row->Raster1DAbstract::Peel1Bit(slow.data(), p);
        EXPECT_EQ(fast, slow) << "peel";

        RowPtr joinedFast = NoisyRow(kind, width, seed);
        RowPtr joinedSlow = NoisyRow(kind, width, seed);
        const std::vector<std::uint8_t> bits = NoisyBits(width, seed + 2);
        joinedFast->Join1Bit(bits.data(), p);
        joinedSlow->Raster1DAbstract::Join1Bit(bits.data(), p);
        EXPECT_EQ(row_test::RowBytesOf(*joinedFast), row_test::RowBytesOf(*joinedSlow)) << "join";
      }
    }
  }
}

// The peel writes (width + 7) / 8 bytes and no more; a row without memory
// peels zeros and joins nothing, as the per-pixel forms do.
TEST(PlaneBitsTest, BufferBoundsAndRowsWithoutMemory) {
  for (const RowKind& kind : kKinds) {
    SCOPED_TRACE(kind.Name);
    RowPtr row = NoisyRow(kind, 13, 5);
    std::vector<std::uint8_t> bits = row_test::GuardedBuffer(2, 0xFF);
    row->Peel1Bit(bits.data(), 0);
    EXPECT_EQ(bits[2], row_test::kCanary);
    EXPECT_EQ(bits[1] & 0x07, 0x07);  // after the last pixel: kept

    RowPtr empty(kind.Make(0));
    empty->Size1D = 13;  // a width without memory
    std::vector<std::uint8_t> fromEmpty = {0xFF, 0xFF};
    empty->Peel1Bit(fromEmpty.data(), 0);
    EXPECT_EQ(fromEmpty[0], 0x00);
    EXPECT_EQ(fromEmpty[1], 0x07);
    empty->Join1Bit(fromEmpty.data(), 0);
    empty->Size1D = 0;
  }
}

}  // namespace
