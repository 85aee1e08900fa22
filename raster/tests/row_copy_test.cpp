/*
 * Checks how pixels are converted between rows of different depths, and how single planes are
 * peeled out of a row and joined back. Get writes the row it is called on into its argument and
 * Set fills the row from its argument; GenericGet takes the source first, GenericSet the target.
 * Tests take mostly cleared rows from Row, store known pixels and compare the result. Fast and
 * generic forms scale some depth pairs differently, so an expected number belongs to the form that
 * produced it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "raster/raster1d_gray.h"
#include "raster/row_copy.h"
#include "raster/row_factory.h"
#include "row_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using row_test::GuardedBuffer;
using row_test::kCanary;
using RowPtr = std::unique_ptr<Raster1DAbstract>;

// The depth comes first here but second in CreateRaster1D. Clearing matters because several tests
// read pixels they never set and expect 0. A depth the factory refuses comes back as a null
// pointer, which the callers here do not expect for the depths they pass.
RowPtr Row(int planes, std::uint32_t size) {
  RowPtr row(CreateRaster1D(size, planes));
  if (row) row->Cleanup();
  return row;
}

// A source pixel of 1 makes the result equal to the factor itself. The source bits are repeated
// from the top of the target downwards: 8 to 16 gives 0x0101 = 257, and 16 to 24 has room for one
// whole copy and the upper half of a second, 0x000100 = 256.
TEST(RowCopyTest, ReplicationFactorsOfTheGenericSet) {
  struct Case {
    int from;
    int to;
    std::uint32_t factor;
  };
  const Case cases[] = {{1, 8, 255},       {2, 8, 85},    {4, 8, 17},   {2, 4, 5},
                        {8, 16, 257},      {8, 24, 65793}, {8, 32, 16843009},
                        {16, 32, 65537},   {16, 24, 256}, {24, 32, 256},
                        {1, 32, 4294967295u}, {32, 64, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    RowPtr src = Row(c.from, 1);
    RowPtr dst = Row(c.to, 1);
    src->SetValue1D(0, 1);
    GenericSet(*dst, *src);
    EXPECT_EQ(dst->GetValue1D(0), c.factor);
  }
}

TEST(RowCopyTest, WorkedValuesOfTheGenericAndFastForms) {
  // 64 -> 32 moves the high halves both ways.
  RowPtr big = Row(64, 1);
  big->SetValue1Dd(0, 81985529216486895.0);  // 0x0123456789ABCDF0 after rounding
  RowPtr w = Row(32, 1);
  GenericGet(*big, *w);
  EXPECT_EQ(w->GetValue1D(0), 0x01234567u);
  // Cleared so that the second check cannot pass on the value left by GenericGet.
  w->SetValue1D(0, 0);
  GenericSet(*w, *big);
  EXPECT_EQ(w->GetValue1D(0), 0x01234567u);

  RowPtr bit = Row(1, 2);
  bit->SetValue1D(1, 1);
  RowPtr eight = Row(8, 2);
  // A set bit fills the whole byte: 1 x 255 = 255, while pixel 0 stays 0.
  GenericSet(*eight, *bit);
  EXPECT_EQ(eight->GetValue1D(0), 0u);
  EXPECT_EQ(eight->GetValue1D(1), 255u);

  eight->SetValue1D(0, 3);
  // 3 x 16843009 is 0x03030303, the byte repeated four times.
  GenericSet(*w, *eight);
  EXPECT_EQ(w->GetValue1D(0), 3u * 16843009u);

  // A 2-bit 3: shifted by Get and by the 8-bit rule D, replicated into 4 bits.
  RowPtr two = Row(2, 1);
  two->SetValue1D(0, 3);
  RowPtr e = Row(8, 1);
  // Shifting moves the two bits to the top, 3 << 6 = 192, and leaves the lower six at 0. The
  // generic form below repeats them instead, 3 x 85 = 255, so the two forms disagree on the same
  // pair of depths.
  two->Get(*e);
  EXPECT_EQ(e->GetValue1D(0), 192u);
  e->SetValue1D(0, 0);
  e->Set(*two);
  EXPECT_EQ(e->GetValue1D(0), 192u);
  RowPtr four = Row(4, 1);
  four->Set(*two);
  EXPECT_EQ(four->GetValue1D(0), 15u);
  GenericSet(*e, *two);
  EXPECT_EQ(e->GetValue1D(0), 255u);

  // Integers into a float row: times 2^8 through the generic Get, times 255
  // through the float row's Set, unscaled through the generic Set.
  RowPtr f = Row(-32, 1);
  e->SetValue1D(0, 255);
  // The same 255 gives three results: 255 x 256 = 65280 through Get, 255 x 255 = 65025 through
  // Set, and a plain 255 through GenericSet.
  e->Get(*f);
  EXPECT_EQ(f->GetValue1Dd(0), 65280.0);
  f->Set(*e);
  EXPECT_EQ(f->GetValue1Dd(0), 65025.0);
  GenericSet(*f, *e);
  EXPECT_EQ(f->GetValue1Dd(0), 255.0);
}

TEST(RowCopyTest, FloatRowIntoIntegerRows) {
  RowPtr f = Row(-32, 3);
  f->SetValue1Dd(0, 0.5);
  f->SetValue1Dd(1, 1.5);
  f->SetValue1Dd(2, -0.25);
  RowPtr e = Row(8, 3);
  // A float pixel is scaled by the largest integer of the target and truncated: 0.5 x 255 = 127.5
  // gives 127. Values above 1 end at that maximum and negative ones at 0.
  f->Get(*e);
  EXPECT_EQ(e->GetValue1D(0), 127u);
  EXPECT_EQ(e->GetValue1D(1), 255u);
  EXPECT_EQ(e->GetValue1D(2), 0u);
  // 0.5 x 4294967295 = 2147483647.5, truncated.
  RowPtr w = Row(32, 3);
  f->Get(*w);
  EXPECT_EQ(w->GetValue1D(0), 2147483647u);
  EXPECT_EQ(w->GetValue1D(1), 4294967295u);
  EXPECT_EQ(w->GetValue1D(2), 0u);

  RowPtr d1 = Row(-64, 4);
  RowPtr d2 = Row(-64, 4);
  for (std::uint32_t x = 0; x < 4; ++x) d1->SetValue1Dd(x, x * 0.1 - 7.0);
  // Equal depths are compared byte for byte, since values such as 0.1 - 7.0 have no exact binary
  // form and a detour through another type could change their last bits.
  d1->Get(*d2);
  EXPECT_EQ(row_test::RowBytesOf(*d2), row_test::RowBytesOf(*d1));
}

TEST(RowCopyTest, EqualDepthsCopyTheShorterRow) {
  for (bool viaGet : {true, false}) {
    RowPtr longer = Row(8, 10);
    RowPtr shorter = Row(8, 6);
    for (std::uint32_t x = 0; x < 10; ++x) longer->SetValue1D(x, 200);
    for (std::uint32_t x = 0; x < 6; ++x) shorter->SetValue1D(x, x + 1);
    // Both branches move the six pixels of the shorter row into the longer one, once driven by the
    // source and once by the target, so the same expectations serve for both.
    if (viaGet)
      shorter->Get(*longer);
    else
      longer->Set(*shorter);
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(longer->GetValue1D(x), x + 1);
    for (std::uint32_t x = 6; x < 10; ++x) EXPECT_EQ(longer->GetValue1D(x), 200u);
  }
}

// The fast forms stop at the shorter row: a longer partner keeps its pixels
// beyond, also those that share the last byte of a packed row.
TEST(RowCopyTest, FastFormsStayInsideTheShorterRow) {
  struct Case {
    int self;
    int partner;
    bool viaGet;
  };
  const Case cases[] = {{8, 1, true},  {8, 4, true},  {16, 1, true}, {32, 4, true},
                        {1, 8, false}, {4, 16, false}, {1, 2, false}, {8, 2, true},
                        {1, 2, true},  {16, 64, false}, {-32, 8, true}, {-64, 16, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.self) + (c.viaGet ? " Get " : " Set ") + std::to_string(c.partner));
    RowPtr self = Row(c.self, 5);
    RowPtr partner = Row(c.partner, 11);
    for (std::uint32_t x = 0; x < 5; ++x) self->SetValue1Dd(x, 1.0);
    for (std::uint32_t x = 0; x < 11; ++x) partner->SetValue1D(x, 0xFFFFFFFFu);
    std::vector<std::uint32_t> before;
    // Read back instead of assumed, because what 0xFFFFFFFF becomes depends on the partner's
    // depth: a 1-bit pixel reads as 1.
    for (std::uint32_t x = 0; x < 11; ++x) before.push_back(partner->GetValue1D(x));
    if (c.viaGet) {
      self->Get(*partner);
      // With a 1-bit partner, pixels 5 to 7 share byte 0 with the five converted ones, so the last
      // byte has to be merged and not simply stored.
      for (std::uint32_t x = 5; x < 11; ++x) EXPECT_EQ(partner->GetValue1D(x), before[x]) << x;
    } else {
      // The row filled from a longer source converts only its own pixels and
      // reads nothing past them.
      RowPtr src = Row(c.partner, 3);
      for (std::uint32_t x = 0; x < 3; ++x) src->SetValue1D(x, 0xFFFFFFFFu);
      std::vector<std::uint32_t> selfBefore;
      for (std::uint32_t x = 0; x < 5; ++x) selfBefore.push_back(self->GetValue1D(x));
      self->Set(*src);
      for (std::uint32_t x = 3; x < 5; ++x) EXPECT_EQ(self->GetValue1D(x), selfBefore[x]) << x;
    }
  }
}

TEST(RowCopyTest, NothingHappensWithoutMemory) {
  for (int planes : {1, 2, 4, 8, 16, 24, 32, 64, -32, -64}) {
    SCOPED_TRACE(planes);
    RowPtr row = Row(planes, 4);
    for (std::uint32_t x = 0; x < 4; ++x) row->SetValue1D(x, 1);
    const Bytes before = row_test::RowBytesOf(*row);
    for (int other : {1, 8, 16, 64, -32}) {
      // A row of size 0 has no pixel block, so each call meets a null Data1D on one side. The call
      // must neither change the filled row nor give the empty one memory.
      RowPtr empty(CreateRaster1D(0, other));
      row->Set(*empty);
      GenericSet(*row, *empty);
      row->Get(*empty);
      empty->Set(*row);
      GenericGet(*row, *empty);
      EXPECT_EQ(empty->Data1D, nullptr);
    }
    EXPECT_EQ(row_test::RowBytesOf(*row), before);
  }
}

TEST(RowCopyTest, PeelAndJoinBitPlanes) {
  RowPtr e = Row(8, 3);
  e->SetValue1D(0, 8);
  e->SetValue1D(1, 7);
  e->SetValue1D(2, 255);
  std::uint8_t bits[1] = {0x1F};
  // Bit 3 of 8, 7 and 255 is 1, 0, 1, and the first pixel goes into the top bit. The lower five
  // bits of 0x1F stay as they were: 101 followed by 11111 is 0xBF.
  e->Peel1Bit(bits, 3);
  EXPECT_EQ(bits[0], 0xBF);  // 1, 0, 1 on top; the bits after stay
  const std::uint8_t join[1] = {0x40};  // 0, 1, 0
  // Only bit 0 of each pixel is replaced: 8 and 7 already have the joined bit, while 255 loses it
  // and becomes 254.
  e->Join1Bit(join, 0);
  EXPECT_EQ(e->GetValue1D(0), 8u);
  EXPECT_EQ(e->GetValue1D(1), 7u);
  EXPECT_EQ(e->GetValue1D(2), 254u);

  RowPtr t = Row(24, 1);
  t->SetValue1D(0, 0x123456);
  std::uint8_t byte[1] = {};
  t->Peel8Bit(byte, 8);
  EXPECT_EQ(byte[0], 0x34);
  // The shift need not be a multiple of 8. Bits 4 to 11 of 0x123456 are 0x45, and joining 0xAB at
  // the same place turns just those two hex digits into AB.
  t->Peel8Bit(byte, 4);
  EXPECT_EQ(byte[0], 0x45);
  const std::uint8_t ab[1] = {0xAB};
  t->Join8Bit(ab, 4);
  EXPECT_EQ(t->GetValue1D(0), 0x123AB6u);
  t->Join8Bit(ab, 16);
  EXPECT_EQ(t->GetValue1D(0), 0xAB3AB6u);
}

// Every plane peeled and joined back into a cleared row gives the row again.
TEST(RowCopyTest, PeelThenJoinIsIdentity) {
  // 13 pixels fill one byte of a bit plane and five bits of the next, so the round trip also
  // covers a partly used last byte.
  const std::uint32_t width = 13;
  for (int planes : {8, 16, 24, 32}) {
    SCOPED_TRACE(planes);
    RowPtr src = Row(planes, width);
    // The unsigned product wraps modulo 2^32, which is well defined, and gives neighbouring pixels
    // differing bits in the planes.
    for (std::uint32_t x = 0; x < width; ++x) src->SetValue1D(x, 0x9E3779B9u * (x + 1) + x);
    RowPtr bitwise = Row(planes, width);
    RowPtr bytewise = Row(planes, width);
    std::vector<std::uint8_t> bits((width + 7) / 8);
    std::vector<std::uint8_t> bytes(width);
    // Each pass joins one plane and must leave those joined before it alone; the targets start at
    // 0, so a plane that was lost would show as a difference.
    for (int plane = 0; plane < planes; ++plane) {
      src->Peel1Bit(bits.data(), static_cast<std::int8_t>(plane));
      bitwise->Join1Bit(bits.data(), static_cast<std::int8_t>(plane));
    }
    for (int shift = 0; shift < planes; shift += 8) {
      src->Peel8Bit(bytes.data(), static_cast<std::int8_t>(shift));
      bytewise->Join8Bit(bytes.data(), static_cast<std::int8_t>(shift));
    }
    EXPECT_EQ(row_test::RowBytesOf(*bitwise), row_test::RowBytesOf(*src));
    EXPECT_EQ(row_test::RowBytesOf(*bytewise), row_test::RowBytesOf(*src));
  }
}

TEST(RowCopyTest, PlaneBuffersAreNotOverrun) {
  RowPtr row = Row(16, 10);
  for (std::uint32_t x = 0; x < 10; ++x) row->SetValue1D(x, 0xFFFF);
  // Ten pixels need two bytes: eight bits in the first and two at the top of the second, hence
  // 0xC0. The third byte is the canary.
  auto bits = GuardedBuffer(2);
  row->Peel1Bit(bits.data(), 4);
  EXPECT_EQ(bits[0], 0xFF);
  EXPECT_EQ(bits[1], 0xC0);
  EXPECT_EQ(bits[2], kCanary);
  auto bytes = GuardedBuffer(10);
  row->Peel8Bit(bytes.data(), 8);
  EXPECT_EQ(bytes[9], 0xFF);
  EXPECT_EQ(bytes[10], kCanary);
  // A null plane buffer is accepted and the call does nothing.
  row->Peel1Bit(nullptr, 0);
  row->Join1Bit(nullptr, 0);
  row->Peel8Bit(nullptr, 0);
  row->Join8Bit(nullptr, 0);
  // Planes are taken mod 32.
  row->Peel1Bit(bits.data(), 36);
  EXPECT_EQ(bits[0], 0xFF);
}

TEST(RowCopyTest, Get24BitRgbOfGrayRows) {
  // Two pixels of three bytes each, then the canary; the comparisons leave that last byte out with
  // end() - 1.
  auto rgb = GuardedBuffer(6);
  RowPtr e = Row(8, 2);
  e->SetValue1D(0, 10);
  e->SetValue1D(1, 20);
  e->Get24BitRGB(rgb.data());
  EXPECT_EQ(Bytes(rgb.begin(), rgb.end() - 1), (Bytes{10, 10, 10, 20, 20, 20}));
  RowPtr b = Row(1, 2);
  b->SetValue1D(0, 1);
  // Gray is brought to 8 bits before it is tripled, so a set bit gives 255 and not 1.
  b->Get24BitRGB(rgb.data());
  EXPECT_EQ(Bytes(rgb.begin(), rgb.end() - 1), (Bytes{255, 255, 255, 0, 0, 0}));
  RowPtr t = Row(24, 2);
  t->SetValue1D(0, 0x030201);
  t->SetValue1D(1, 0x060504);
  // A 24-bit pixel is written lowest byte first: 0x030201 comes out as 1, 2, 3.
  t->Get24BitRGB(rgb.data());
  EXPECT_EQ(Bytes(rgb.begin(), rgb.end() - 1), (Bytes{1, 2, 3, 4, 5, 6}));
  RowPtr s = Row(16, 2);
  s->SetValue1D(0, 0xAB00);
  // A 16-bit pixel gives its high byte: 0xAB00 becomes 0xAB.
  s->Get24BitRGB(rgb.data());
  EXPECT_EQ(rgb[0], 0xAB);
  EXPECT_EQ(rgb.back(), kCanary);
  s->Get24BitRGB(nullptr);
}

TEST(RowCopyTest, FactoriesAndNormalizedDepths) {
  RowPtr r = Row(8, 100);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Size1D, 100u);
  EXPECT_EQ(CreateRaster1D(100, 12), nullptr);
  // Depths without a row class give null, not the nearest class; rounding a depth up is the work
  // of NormalizePlanes.
  for (int planes : {0, 3, 48, -4, -16}) EXPECT_EQ(CreateRaster1D(10, planes), nullptr) << planes;
  RowPtr empty(CreateRaster1D(0, 8));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Data1D, nullptr);
  EXPECT_EQ(empty->GetPlanes(), 8);
  std::unique_ptr<Raster1DAbstract> d(CreateRaster1D(7, -64));
  auto* dbl = dynamic_cast<Raster1DFloat64*>(d.get());
  ASSERT_NE(dbl, nullptr);
  // 7 pixels of 8 bytes; the sign of the depth marks floating point and does not enter the size.
  EXPECT_EQ(RowBytes(d->GetPlanes(), d->Size1D), 56u);
  EXPECT_EQ(dbl->Min, 0.0);
  EXPECT_EQ(dbl->Max, 1.0);

  struct Case {
    int in;
    int out;
  };
  // Depths from 1 to 64 go up to the next supported one, so 17 gives 24 and 33 gives 64, while 0
  // and values above 64 pass unchanged. Negative depths end at -32 or -64, with -64 also for
  // anything lower.
  const Case cases[] = {{0, 0},  {1, 1},  {2, 2},    {3, 4},     {4, 4},    {5, 8},
                        {8, 8},  {9, 16}, {12, 16},  {17, 24},   {24, 24},  {25, 32},
                        {32, 32}, {33, 64}, {64, 64}, {65, 65},  {100, 100}, {-1, -32},
                        {-32, -32}, {-33, -64}, {-1000, -64}};
  for (const Case c : cases) EXPECT_EQ(NormalizePlanes(c.in), c.out) << c.in;
}

}  // namespace

namespace {

// A row with the base's planes 0 but pixel memory: the generic forms must
// still end (there is nothing to repeat) and read its pixels as 0.
class DepthlessRow : public Raster1DAbstract {
 public:
  void SetValue1D(std::uint32_t, std::uint32_t) override {}
};

TEST(RowCopyTest, DepthZeroSourceEnds) {
  std::uint8_t memory[4] = {1, 2, 3, 4};
  BufferRow<DepthlessRow> depthless(memory, 4);
  RowPtr e = Row(8, 4);
  // Started at 9 so that the zeros below prove the pixels were written, not merely skipped.
  for (std::uint32_t x = 0; x < 4; ++x) e->SetValue1D(x, 9);
  GenericSet(*e, depthless);
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(e->GetValue1D(x), 0u);
  GenericGet(depthless, *e);
  e->Set(depthless);
  e->Get(depthless);
  EXPECT_EQ(memory[3], 4);
}

// Rule B and the ConvertRow members rebuild a 1-bit row byte by byte: the
// bits after the last pixel end up 0.
TEST(RowCopyTest, OneBitTargetsClearTheirTrailingBits) {
  for (int planes : {2, 8, 24, 64}) {
    SCOPED_TRACE(planes);
    // Filled with ones, so that 0xC0 in the second byte shows the six bits after pixel 9 were
    // cleared by the conversion.
    auto buf = GuardedBuffer(2, 0xFF);
    BufferRow<Raster1DInt1> bits(buf.data(), 10);
    RowPtr src = Row(planes, 10);
    for (std::uint32_t x = 0; x < 10; ++x) src->SetValue1D(x, 0xFFFFFFFFu);
    bits.Set(*src);
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[1], 0xC0);
    EXPECT_EQ(buf[2], kCanary);
    auto out = GuardedBuffer(2, 0xFF);
    BufferRow<Raster1DInt1> outBits(out.data(), 10);
    src->Get(outBits);
    EXPECT_EQ(out[2], kCanary);
  }
}

}  // namespace
