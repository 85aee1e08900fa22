/*
 * Checks the single-channel row classes against fixed expected values: the bytes they store, what
 * the 32-bit and the double accessors return, and what happens outside the row or without memory.
 * The tests of byte layout and trailing bits run a row over a guarded external buffer, so a write
 * just past the end hits a canary byte. Integer rows either saturate or wrap 32-bit values that
 * are too large. Float rows map 32-bit values through Min and Max but take doubles directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "base/memory.h"
#include "raster/raster1d_gray.h"
#include "raster/row_copy.h"
#include "raster/row_factory.h"
#include "row_test_util.h"

namespace {

using row_test::GuardedBuffer;
using row_test::kCanary;
using Bytes = std::vector<std::uint8_t>;

// Writes pixels into a cleared buffer through a row of class Row and checks
// the bytes of the row and the canary after it.
template <class Row>
void ExpectLayout(std::uint32_t size, const std::function<void(Raster1DAbstract&)>& write,
                  const Bytes& expected) {
  // Filled with 0xEE so that bytes Cleanup fails to clear show up in the comparison. The buffer
  // holds one byte more than asked for, the canary, and is declared before the row that uses it,
  // so it outlives the row.
  auto buf = GuardedBuffer(expected.size(), 0xEE);
  BufferRow<Row> row(buf.data(), size);
  // Stops before Cleanup writes anything if the row needs a different number of bytes than the
  // buffer was made for.
  ASSERT_EQ(RowBytes(row.GetPlanes(), size), expected.size());
  row.Cleanup();
  write(row);
  EXPECT_EQ(Bytes(buf.begin(), buf.end() - 1), expected);
  EXPECT_EQ(buf.back(), kCanary);
}

TEST(GrayRowsTest, GoldenBytesOfEveryLayout) {
  // The first pixel is the top bit: 1011 0001 is 0xB1, and the last two pixels, 1 and 0, give
  // 0x80.
  ExpectLayout<Raster1DInt1>(10, [](Raster1DAbstract& r) {
    const int bits[] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0};
    for (std::uint32_t x = 0; x < 10; ++x) r.SetValue1D(x, bits[x] ? 7 : 0);
    r.SetValue1D(10, 1);  // beyond the row: the trailing bits stay clear
  }, {0xB1, 0x80});
  // 3, 0, 2, 1 pack to 11 00 10 01 = 0xC9; 9 saturates to 3 and lands in the top pair of the next
  // byte.
  ExpectLayout<Raster1DInt2>(5, [](Raster1DAbstract& r) {
    const std::uint32_t v[] = {3, 0, 2, 1, 9};
    for (std::uint32_t x = 0; x < 5; ++x) r.SetValue1D(x, v[x]);
  }, {0xC9, 0xC0});
  ExpectLayout<Raster1DInt4>(3, [](Raster1DAbstract& r) {
    r.SetValue1D(0, 0x1A);
    r.SetValue1D(1, 0x5);
    r.SetValue1D(2, 0xF);
  }, {0xA5, 0xF0});
  ExpectLayout<Raster1DInt8>(3, [](Raster1DAbstract& r) {
    r.SetValue1D(0, 1);
    r.SetValue1D(1, 0x80);
    r.SetValue1D(2, 300);
  }, {0x01, 0x80, 0xFF});
  ExpectLayout<Raster1DInt16>(2, [](Raster1DAbstract& r) {
    r.SetValue1D(0, 0x1234);
    r.SetValue1D(1, 74565);
  }, {0x34, 0x12, 0x45, 0x23});
  // 16909060 is 0x01020304; the top byte is dropped and the rest is stored low byte first.
  ExpectLayout<Raster1DInt24>(2, [](Raster1DAbstract& r) {
    r.SetValue1D(0, 16909060);
    r.SetValue1D(1, 0xABCDEF);
  }, {0x04, 0x03, 0x02, 0xEF, 0xCD, 0xAB});
  ExpectLayout<Raster1DInt32>(1, [](Raster1DAbstract& r) { r.SetValue1D(0, 0x12345678); },
                              {0x78, 0x56, 0x34, 0x12});
  ExpectLayout<Raster1DInt64>(2, [](Raster1DAbstract& r) {
    r.SetValue1D(0, 5);
    r.SetValue1Dd(1, 1099511627779.0);  // 2^40 + 3
  }, {5, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0});
  ExpectLayout<Raster1DFloat32>(1, [](Raster1DAbstract& r) { r.SetValue1Dd(0, 1.5); },
                                {0x00, 0x00, 0xC0, 0x3F});
  ExpectLayout<Raster1DFloat64>(1, [](Raster1DAbstract& r) { r.SetValue1Dd(0, 0.25); },
                                {0, 0, 0, 0, 0, 0, 0xD0, 0x3F});
}

TEST(GrayRowsTest, PixelSettersLeaveTrailingBitsOfPackedRows) {
  // Only Cleanup clears the bits after the last pixel; the setters touch
  // their own bits.
  auto buf = GuardedBuffer(2, 0xFF);
  BufferRow<Raster1DInt1> row(buf.data(), 10);
  row.SetValue1D(9, 0);
  row.SetValue1D(8, 0);
  // Pixels 8 and 9 are the two top bits of the second byte, so 0xFF becomes 0x3F.
  EXPECT_EQ(buf[1], 0x3F);
  EXPECT_EQ(buf[2], kCanary);
}

TEST(GrayRowsTest, PackedRowEdgeCases) {
  Raster1DInt1 bits;
  bits.Allocate1D(10);
  bits.Cleanup();
  bits.SetValue1D(9, 5);
  EXPECT_EQ(bits.Data1D[1], 0x40);
  EXPECT_EQ(bits.GetValue1D(9), 1u);
  bits.SetValue1D(9, 0);
  EXPECT_EQ(bits.Data1D[1], 0x00);
  EXPECT_EQ(bits.GetValue1D(10), 0u);

  Raster1DInt2 two;
  two.Allocate1D(8);
  two.Cleanup();
  two.SetValue1D(5, 9);
  // Pixel 5 is the second pair of byte 1, so the saturated 3 sits at bits 4 and 5.
  EXPECT_EQ(two.Data1D[1], 0x30);
  EXPECT_EQ(two.GetValue1D(5), 3u);

  Raster1DInt4 four;
  four.Allocate1D(2);
  four.SetValue1D(0, 0x1F);
  four.SetValue1D(1, 2);
  EXPECT_EQ(four.Data1D[0], 0xF2);
  four.SetValue1D(1, 17);
  EXPECT_EQ(four.GetValue1D(1), 1u);
}

TEST(GrayRowsTest, ByteRowEdgeCases) {
  Raster1DInt8 eight;
  eight.Allocate1D(2);
  eight.SetValue1D(0, 256);
  EXPECT_EQ(eight.GetValue1D(0), 255u);
  eight.SetValue1D(1, 4);
  eight.SetValue1D(2, 1);  // x = Size1D stores nothing
  EXPECT_EQ(eight.GetValue1D(1), 4u);
  eight.SetValue1Dd(0, 300.0);
  EXPECT_EQ(eight.GetValue1D(0), 255u);

  Raster1DInt16 sixteen;
  sixteen.Allocate1D(1);
  // 74565 - 65536 = 9029: the 16-bit row wraps where the 8-bit row saturates.
  sixteen.SetValue1D(0, 74565);
  EXPECT_EQ(sixteen.GetValue1D(0), 9029u);

  Raster1DInt24 t;
  t.Allocate1D(1);
  t.SetValue1D(0, 16909060);
  EXPECT_EQ(t.GetValue1D(0), 131844u);

  Raster1DInt32 w;
  w.Allocate1D(2);
  // Above the range the value clamps, while the -1.0 below keeps the low 32 bits of the integer
  // -1.
  w.SetValue1Dd(0, 5e9);
  w.SetValue1Dd(1, 7.9);
  EXPECT_EQ(w.GetValue1D(0), 4294967295u);
  EXPECT_EQ(w.GetValue1D(1), 7u);
  w.SetValue1Dd(1, -1.0);
  EXPECT_EQ(w.GetValue1D(1), 4294967295u);
}

TEST(GrayRowsTest, SixtyFourBitHalves) {
  Raster1DInt64 row;
  row.Allocate1D(2);
  row.SetValue1D(0, 5);
  EXPECT_EQ(row.GetValue1D(0), 5u);
  // SetValue1D fills both halves, 5 * 2^32 + 5 = 21474836485, but SetValue1Dd stores the number
  // itself, so 3.0 leaves the upper half, and with it GetValue1D, at 0.
  EXPECT_EQ(row.GetValue1Dd(0), 21474836485.0);
  row.SetValue1Dd(0, 3.0);
  EXPECT_EQ(row.GetValue1D(0), 0u);
  EXPECT_EQ(row.GetValue1Dd(0), 3.0);
  row.SetValue1D(1, 0xFFFFFFFFu);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(row.Data1D[8 + k], 0xFF);
  row.SetValue1Dd(1, -5.0);
  EXPECT_EQ(row.GetValue1Dd(1), 0.0);
  // "At or above 2^64" sets all bits; 2^64 itself is the first such value.
  row.SetValue1Dd(1, 18446744073709551616.0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(row.Data1D[8 + k], 0xFF);
  EXPECT_EQ(row.GetValue1Dd(5), 0.0);
}

TEST(GrayRowsTest, FloatValueMappings) {
  Raster1DFloat32 single;
  single.Allocate1D(2);
  single.SetValue1Dd(0, 0.75);
  EXPECT_EQ(single.GetValue1D(0), 0u);
  EXPECT_EQ(single.GetValue1Dd(0), 0.75);
  single.SetValue1Dd(0, 3.5);
  EXPECT_EQ(single.GetValue1D(0), 3u);
  single.SetValue1D(1, 7);
  EXPECT_EQ(single.GetValue1Dd(1), 7.0);
  // With Max at 2, the value 3 is stored as 3 / 2 = 1.5 and read back as 1.5 * 2 = 3.
  single.Max = 2.0f;
  single.SetValue1D(1, 3);
  EXPECT_EQ(single.GetValue1Dd(1), 1.5);
  EXPECT_EQ(single.GetValue1D(1), 3u);

  Raster1DFloat64 dbl;
  EXPECT_EQ(dbl.Min, 0.0);
  EXPECT_EQ(dbl.Max, 1.0);
  dbl.Allocate1D(1);
  struct Case {
    double stored;
    std::uint32_t read;
  };
  // The read is stored * 4294967295 + 0.5, truncated: 0.25 gives 1073741824. Beyond 1.0 the low 32
  // bits remain, so 2.0 gives 8589934590 - 4294967296 = 4294967294.
  for (const Case c : {Case{0.25, 1073741824u}, Case{0.5, 2147483648u}, Case{1.0, 4294967295u},
                       Case{2.0, 4294967294u}}) {
    dbl.SetValue1Dd(0, c.stored);
    EXPECT_EQ(dbl.GetValue1D(0), c.read) << c.stored;
  }
  dbl.SetValue1D(0, 4294967295u);
  EXPECT_EQ(dbl.GetValue1Dd(0), 1.0);
}

TEST(GrayRowsTest, DegenerateFloatRangeFollowsTheMapping) {
  // Min = Max: the mappings divide by zero and go on with what IEEE gives,
  // through the defined truncation; the double interface is untouched.
  Raster1DFloat32 single;
  single.Allocate1D(2);
  single.Min = single.Max = 2.0f;
  single.SetValue1D(0, 9);
  EXPECT_EQ(single.GetValue1Dd(0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(single.GetValue1D(0), 0u);  // (inf - 2) * 0 is NaN
  single.SetValue1D(1, 0);
  EXPECT_TRUE(std::isnan(single.GetValue1Dd(1)));
  EXPECT_EQ(single.GetValue1D(1), 0u);
  Raster1DFloat64 dbl;
  dbl.Allocate1D(1);
  dbl.Min = dbl.Max = 2.0;
  // The double row divides by the range when it reads: 3 / 0 is infinity, -1 / 0 is minus infinity
  // and 0 / 0 is NaN. Writing multiplies by the range, so 9 ends up at Min.
  dbl.SetValue1Dd(0, 5.0);
  EXPECT_EQ(dbl.GetValue1D(0), 0xFFFFFFFFu);
  dbl.SetValue1Dd(0, 1.0);
  EXPECT_EQ(dbl.GetValue1D(0), 0u);
  dbl.SetValue1Dd(0, 2.0);
  EXPECT_EQ(dbl.GetValue1D(0), 0u);
  dbl.SetValue1D(0, 9);
  EXPECT_EQ(dbl.GetValue1Dd(0), 2.0);
}

TEST(GrayRowsTest, EveryClassReadsZeroBeyondTheRowAndWithoutMemory) {
  for (int planes : {1, 2, 4, 8, 16, 24, 32, 64, -32, -64}) {
    SCOPED_TRACE(planes);
    Raster1DAbstract* row = CreateRaster1D(3, planes);
    ASSERT_NE(row, nullptr);
    row->Cleanup();
    row->SetValue1Dd(2, 1.0);
    row->SetValue1D(3, 1);
    EXPECT_EQ(row->GetValue1D(3), 0u);
    EXPECT_EQ(row->GetValue1Dd(3), 0.0);
    EXPECT_EQ(row->Channels(), 1);
    EXPECT_EQ(row->GetPlanes(), planes);
    // After Erase even index 0 has no memory behind it, and reads must still give 0.
    row->Erase();
    EXPECT_EQ(row->GetValue1D(0), 0u);
    row->SetValue1D(0, 1);  // no memory: nothing happens
    delete row;
  }
}

TEST(GrayRowsTest, SizedConstructorsAllocateDirectlyWithoutReport) {
  Raster1DInt8 eight(5);
  EXPECT_EQ(eight.Size1D, 5u);
  EXPECT_NE(eight.Data1D, nullptr);
  Raster1DInt16 sixteen(5);
  EXPECT_EQ(sixteen.Size1D, 5u);
  sixteen.SetValue1D(4, 0xBEEF);
  EXPECT_EQ(sixteen.GetValue1D(4), 0xBEEFu);

  testing::internal::CaptureStderr();
  alloc_hook::Scope failAll(1, true);
  Raster1DInt8 failed8(5);
  Raster1DInt16 failed16(5);
  alloc_hook::Reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Unlike Allocate1D, these sized constructors print nothing when they fail and leave the size at
  // 0.
  EXPECT_EQ(failed8.Size1D, 0u);
  EXPECT_EQ(failed8.Data1D, nullptr);
  EXPECT_EQ(failed16.Size1D, 0u);
}

}  // namespace
