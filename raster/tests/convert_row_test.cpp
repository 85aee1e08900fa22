/*
 * Checks the row converters between packed pixel depths against rules written out independently as
 * arithmetic on single values. Read and Write here know the buffer layouts, SourceValues supplies
 * edge values, and the table test runs each listed pair over a whole row with a canary behind the
 * target. The later tests use short literal buffers to fix byte order, padding, zero counts and
 * truncation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raster/convert_row.h"
#include "row_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using row_test::GuardedBuffer;
using row_test::kCanary;

// Pixel x of a buffer in the packed layouts of the converters.
std::uint64_t Read(const Bytes& buf, int bits, std::uint32_t x) {
  // Pixel 0 sits in the highest bit or nibble of its byte, while depths of 8 and more are read low
  // byte first. Depth 2 has no branch and would read as 0; no table entry uses it.
  if (bits == 1) return (buf[x / 8] >> (7 - x % 8)) & 1;
  if (bits == 4) return x % 2 ? buf[x / 2] & 0xF : buf[x / 2] >> 4;
  std::uint64_t v = 0;
  for (int k = 0; k < bits / 8; ++k) v |= std::uint64_t{buf[x * (bits / 8) + k]} << (8 * k);
  return v;
}

// Clears the pixel's own bits before setting them, so neighbours in the same byte survive and
// pixels can be written in any order.
void Write(Bytes& buf, int bits, std::uint32_t x, std::uint64_t v) {
  if (bits == 1) {
    buf[x / 8] = static_cast<std::uint8_t>((buf[x / 8] & ~(0x80 >> x % 8)) | ((v & 1) << (7 - x % 8)));
  } else if (bits == 4) {
    const int shift = x % 2 ? 0 : 4;
    buf[x / 2] = static_cast<std::uint8_t>((buf[x / 2] & ~(0xF << shift)) | ((v & 0xF) << shift));
  } else {
    for (int k = 0; k < bits / 8; ++k) buf[x * (bits / 8) + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
}

// Rounds up to whole bytes: 17 pixels of 4 bits are 68 bits and take 9 bytes.
std::size_t BytesFor(int bits, std::uint32_t n) { return (static_cast<std::size_t>(bits) * n + 7) / 8; }

// One supported pair of depths. `expected` takes the source pixel as a plain number and returns
// the full target pixel, without regard to its place in a byte.
struct Member {
  int from;
  int to;
  std::uint64_t (*expected)(std::uint64_t);
};

// The members' rules written out one by one.
const Member kMembers[] = {
    {1, 4, [](std::uint64_t v) -> std::uint64_t { return v ? 15 : 0; }},
    {1, 8, [](std::uint64_t v) -> std::uint64_t { return v ? 255 : 0; }},
    {1, 16, [](std::uint64_t v) -> std::uint64_t { return v ? 0xFFFF : 0; }},
    {1, 24, [](std::uint64_t v) -> std::uint64_t { return v ? 0xFFFFFF : 0; }},
    {1, 32, [](std::uint64_t v) -> std::uint64_t { return v ? 0xFFFFFFFF : 0; }},
    {1, 64, [](std::uint64_t v) -> std::uint64_t { return v ? ~0ull : 0; }},
    {4, 1, [](std::uint64_t v) -> std::uint64_t { return v >> 3; }},
    {4, 8, [](std::uint64_t v) -> std::uint64_t { return v * 17; }},
    {4, 16, [](std::uint64_t v) -> std::uint64_t { return v * 0x1111; }},
    {4, 32, [](std::uint64_t v) -> std::uint64_t { return v * 0x11111111; }},
    {8, 1, [](std::uint64_t v) -> std::uint64_t { return v >> 7; }},
    {8, 4, [](std::uint64_t v) -> std::uint64_t { return v >> 4; }},
    {8, 16, [](std::uint64_t v) -> std::uint64_t { return v * 257; }},
    {8, 24, [](std::uint64_t v) -> std::uint64_t { return v * 0x010101; }},
    {8, 32, [](std::uint64_t v) -> std::uint64_t { return v * 0x01010101; }},
    {8, 64, [](std::uint64_t v) -> std::uint64_t { return v * 0x0101010101010101ull; }},
    {16, 1, [](std::uint64_t v) -> std::uint64_t { return v >> 15; }},
    {16, 4, [](std::uint64_t v) -> std::uint64_t { return v >> 12; }},
    {16, 8, [](std::uint64_t v) -> std::uint64_t { return v >> 8; }},
    {16, 24, [](std::uint64_t v) -> std::uint64_t { return (v << 8) | (v >> 8); }},
    {16, 32, [](std::uint64_t v) -> std::uint64_t { return v * 0x10001; }},
    {16, 64, [](std::uint64_t v) -> std::uint64_t { return v * 0x0001000100010001ull; }},
    {24, 8, [](std::uint64_t v) -> std::uint64_t { return v >> 16; }},
    {24, 16, [](std::uint64_t v) -> std::uint64_t { return v >> 8; }},
    {24, 32, [](std::uint64_t v) -> std::uint64_t { return ((v << 8) | (v >> 16)) & 0xFFFFFFFF; }},
    {24, 64, [](std::uint64_t v) -> std::uint64_t { return (v << 40) | (v << 16) | (v >> 8); }},
    {32, 1, [](std::uint64_t v) -> std::uint64_t { return v >> 31; }},
    {32, 4, [](std::uint64_t v) -> std::uint64_t { return v >> 28; }},
    {32, 8, [](std::uint64_t v) -> std::uint64_t { return v >> 24; }},
    {32, 16, [](std::uint64_t v) -> std::uint64_t { return v >> 16; }},
    {32, 24, [](std::uint64_t v) -> std::uint64_t { return v >> 8; }},
    {32, 64, [](std::uint64_t v) -> std::uint64_t { return v * 0x100000001ull; }},
};

std::vector<std::uint64_t> SourceValues(int bits) {
  // Depth 64 is separate because shifting a 64-bit value by 64 is undefined.
  const std::uint64_t max = bits == 64 ? ~0ull : (1ull << bits) - 1;
  // max >> 1 and the value after it lie on both sides of the top bit, 127 and 128 for 8 bits,
  // which is where a conversion to 1 bit flips.
  std::vector<std::uint64_t> v = {0, 1, max, max >> 1, (max >> 1) + 1, 0xA5A5A5A5A5A5A5A5ull & max,
                                  0x123456789ABCDEF0ull & max, 0x0F0F0F0F0F0F0F0Full & max};
  for (auto& x : v) x &= max;
  return v;
}

TEST(ConvertRowTest, ThirtyTwoMembersFollowTheirRules) {
  // The count over the whole grid equals the number of table entries, and each entry is asserted
  // to be a member below. Together they show that the table covers every member of the grid.
  int members = 0;
  for (int from : {1, 2, 4, 8, 16, 24, 32, 64})
    for (int to : {1, 2, 4, 8, 16, 24, 32, 64}) members += IsConvertRowMember(from, to);
  EXPECT_EQ(members, 32);
  EXPECT_FALSE(IsConvertRowMember(4, 24));
  EXPECT_FALSE(IsConvertRowMember(24, 1));
  EXPECT_FALSE(IsConvertRowMember(64, 8));
  EXPECT_FALSE(IsConvertRowMember(2, 8));

  for (const Member& m : kMembers) {
    SCOPED_TRACE(std::to_string(m.from) + " -> " + std::to_string(m.to));
    ASSERT_TRUE(IsConvertRowMember(m.from, m.to));
    const std::vector<std::uint64_t> values = SourceValues(m.from);
    // An odd count leaves a partial byte in the packed layouts.
    const auto n = static_cast<std::uint32_t>(values.size() * 2 + 1);
    Bytes src(BytesFor(m.from, n), 0);
    for (std::uint32_t x = 0; x < n; ++x) Write(src, m.from, x, values[x % values.size()]);
    // Starting from all ones means that unused trailing bits are 0 only if the converter clears
    // them.
    auto dst = GuardedBuffer(BytesFor(m.to, n), 0xFF);
    ASSERT_TRUE(ConvertRowByDepth(m.from, m.to, dst.data(), src.data(), n));
    ASSERT_EQ(dst.back(), kCanary);
    for (std::uint32_t x = 0; x < n; ++x)
      EXPECT_EQ(Read(dst, m.to, x), m.expected(values[x % values.size()])) << "pixel " << x;
    // With 17 pixels a 4-bit target leaves 4 unused low bits (mask 0x0F) and a 1-bit target 7
    // (mask 0x7F). The last data byte is at size() - 2, in front of the canary.
    if (m.to < 8 && (n * m.to) % 8 != 0) {
      const unsigned unused = 8 - (n * m.to) % 8;
      EXPECT_EQ(dst[dst.size() - 2] & ((1u << unused) - 1), 0u) << "trailing bits";
    }
  }
}

// Widening repeats the source from the top down: 0x1234 becomes 0x123412, and 0x123456 becomes
// 0x1234561234561234, cut off at the low end. Stored low byte first, the cut copy comes first in
// memory.
TEST(ConvertRowTest, WorkedValuesInMemoryOrder) {
  std::uint8_t out[8] = {};
  const std::uint8_t nibble[] = {0xA0};
  ConvertRow<4, 8>(out, nibble, 1);
  EXPECT_EQ(out[0], 0xAA);
  const std::uint8_t word[] = {0x34, 0x12};
  ConvertRow<16, 24>(out, word, 1);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x12, 0x34, 0x12}));
  const std::uint8_t three[] = {0x56, 0x34, 0x12};
  ConvertRow<24, 64>(out, three, 1);
  EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x34, 0x12, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12}));
}

TEST(ConvertRowTest, PackedTargetsAndCounts) {
  std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  const std::uint8_t none[] = {0};
  ConvertRow<8, 1>(out, none, 0);
  EXPECT_EQ(out[0], 0xEE);  // n = 0 writes nothing

  const std::uint8_t bits[] = {0xA0};  // pixels 1, 0, 1
  // Three nibbles F, 0, F fill one and a half bytes; the spare nibble becomes 0 and the third byte
  // is not touched.
  ConvertRow<1, 4>(out, bits, 3);
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[1], 0xF0);
  EXPECT_EQ(out[2], 0xEE);

  const std::uint8_t bytes[10] = {255, 0, 128, 127, 255, 255, 255, 255, 200, 100};
  // The threshold is the top bit: 128 gives 1 and 127 gives 0, so the first eight pixels make
  // 10101111, or 0xAF. The last two, 200 and 100, give 1 and 0.
  ConvertRow<8, 1>(out, bytes, 10);
  EXPECT_EQ(out[0], 0xAF);
  EXPECT_EQ(out[1], 0x80);  // bits 5..0 of the last byte are 0

  const std::uint8_t nibbles[] = {0x78};
  ConvertRow<4, 1>(out, nibbles, 2);
  EXPECT_EQ(out[0], 0x40);
}

TEST(ConvertRowTest, NoRoundingAndRoundTrips) {
  std::uint8_t out[8] = {};
  // The word is 255, just below 256; truncation gives 0 where rounding would give 1.
  const std::uint8_t w255[] = {0xFF, 0x00};
  ConvertRow<16, 8>(out, w255, 1);
  EXPECT_EQ(out[0], 0);
  const std::uint8_t b255[] = {0xFF};
  ConvertRow<8, 16>(out, b255, 1);
  EXPECT_EQ(out[0] | out[1] << 8, 65535);

  // Widening keeps the source in the top bits and narrowing takes the top bits, so going up and
  // back must return each value unchanged. A single 4-bit pixel lies in the upper nibble, hence
  // the shifts by 4.
  for (unsigned v = 0; v < 16; ++v) {
    const std::uint8_t in[] = {static_cast<std::uint8_t>(v << 4)};
    std::uint8_t wide[2], back[1];
    ConvertRow<4, 16>(wide, in, 1);
    ConvertRow<16, 4>(back, wide, 1);
    EXPECT_EQ(back[0] >> 4, v);
  }
  for (unsigned v = 0; v < 256; ++v) {
    const std::uint8_t in[] = {static_cast<std::uint8_t>(v)};
    std::uint8_t wide[4], back[1], big[8];
    ConvertRow<8, 32>(wide, in, 1);
    ConvertRow<32, 8>(back, wide, 1);
    EXPECT_EQ(back[0], v);
    const std::uint8_t three[] = {static_cast<std::uint8_t>(v), 0x5A, static_cast<std::uint8_t>(255 - v)};
    ConvertRow<24, 64>(big, three, 1);
    // v << 40 puts the 24-bit source into the top three bytes of the 64-bit pixel, which are bytes
    // 5 to 7 in memory.
    EXPECT_EQ(Bytes(big + 5, big + 8), Bytes(three, three + 3));
  }
  // Pairs outside the set, float depths included, are reported by false.
  EXPECT_FALSE(ConvertRowByDepth(2, 8, out, out, 1));
  EXPECT_FALSE(ConvertRowByDepth(-32, 8, out, out, 1));
}

}  // namespace
