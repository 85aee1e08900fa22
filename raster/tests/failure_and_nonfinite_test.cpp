// Rows whose allocation failed, and doubles that are not ordinary numbers:
// every accessor must stay defined (the sanitizers watch for the rest).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "raster/raster1d_color.h"
#include "raster/raster1d_gray.h"
#include "raster/row_factory.h"

namespace {

using RowPtr = std::unique_ptr<Raster1DAbstract>;

struct RowKind {
  const char* name;
  // The caller owns the new object and wraps it in a RowPtr.
  std::function<Raster1DAbstract*()> make;
};

// The order matters: EveryClassGivesItsFixedResult pairs this list with its table by index and
// compares the names.
const std::vector<RowKind>& AllKinds() {
  static const std::vector<RowKind> kinds = {
      {"Int1", [] { return new Raster1DInt1; }},
      {"Int2", [] { return new Raster1DInt2; }},
      {"Int4", [] { return new Raster1DInt4; }},
      {"Int8", [] { return new Raster1DInt8; }},
      {"Int16", [] { return new Raster1DInt16; }},
      {"Int24", [] { return new Raster1DInt24; }},
      {"Int32", [] { return new Raster1DInt32; }},
      {"Int64", [] { return new Raster1DInt64; }},
      {"Float32", [] { return new Raster1DFloat32; }},
      {"Float64", [] { return new Raster1DFloat64; }},
      {"RGB565", [] { return new Raster1DRGB565; }},
      {"RGB24", [] { return new Raster1DRGB24; }},
      {"RGB48", [] { return new Raster1DRGB48; }},
      {"RGBA32", [] { return new Raster1DRGBA32; }},
      {"RGBA64", [] { return new Raster1DRGBA64; }},
  };
  return kinds;
}

// Calls every operation of the row interface (and of the sample interface
// for colour rows) against a row and a partner of another class.
void ExerciseEverything(Raster1DAbstract& row, Raster1DAbstract& partner) {
  // Sized for 64 pixels at three bytes, 192, plus 8 spare; callers must not pass rows wider than
  // that.
  std::vector<std::uint8_t> buf(3 * 64 + 8, 0);
  ColorQuad q;
  // For a row of 64 pixels, 63 is the last index and 64 the first beyond it; 0xFFFFFFFF would wrap
  // in 32-bit arithmetic such as x + 1. The values read are not compared, as the calls just have
  // to stay defined.
  for (std::uint32_t x : {0u, 5u, 63u, 64u, 0xFFFFFFFFu}) {
    row.GetValue1D(x);
    row.GetValue1Dd(x);
    row.SetValue1D(x, 0xFFFFFFFFu);
    row.SetValue1Dd(x, -1.0);
    row.GetColor1D(x, &q);
    row.GetColor1D(x, nullptr);
  }
  row.Cleanup();
  // The pair is copied both ways by both methods, then the row with itself, where source and
  // target are the same object.
  row.Get(partner);
  partner.Set(row);
  row.Set(partner);
  partner.Get(row);
  row.Get(row);
  row.Set(row);
  row.Get24BitRGB(buf.data());
  row.Get24BitRGB(nullptr);
  row.Peel1Bit(buf.data(), 3);
  row.Join1Bit(buf.data(), 3);
  row.Peel8Bit(buf.data(), 8);
  row.Join8Bit(buf.data(), 8);
  EXPECT_EQ(row.ReservedQuery(), 0);
  row.GetSize1D();
  row.GetPlanes();
  row.Channels();
  if (auto* colour = dynamic_cast<Raster1DRGBAbstract*>(&row)) {
    colour->GetSample(0);
    colour->GetSample(0xFFFFFFFFu);
    colour->SetSample(3, 7);
    colour->SetColor(1, &q);
    colour->SetColor(1, nullptr);
    colour->SetGray(partner, partner);
    colour->GetR(0xFFFFFFFFu);
    colour->SetB(0xFFFFFFFFu, 1);
  }
}

TEST(RowFailureTest, FailedAllocationLeavesAUsableEmptyRow) {
  for (const RowKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    RowPtr row(kind.make());
    testing::internal::CaptureStderr();
    {
      // The scope has a block of its own, so the hook object is destroyed before the row is
      // checked and the partners allocate.
      alloc_hook::Scope failNext(1);
      row->Allocate1D(64);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(row->Data1D, nullptr);
    // The size survives the failure while the pointer is null, so an accessor that compared x with
    // Size1D alone would go on to use the null pointer for x = 5.
    EXPECT_EQ(row->Size1D, 64u);
    EXPECT_NE(err.find("Raster::Error \"Not enough memory\""), std::string::npos);
    for (const RowKind& other : AllKinds()) {
      RowPtr partner(other.make());
      partner->Allocate1D(64);
      ExerciseEverything(*row, *partner);
      RowPtr failedPartner(other.make());
      {
        alloc_hook::Scope failNext(1);
        testing::internal::CaptureStderr();
        failedPartner->Allocate1D(64);
        testing::internal::GetCapturedStderr();
      }
      // The roles are swapped here: the row with memory is driven against one without, so missing
      // memory is also met on the partner's side.
      ExerciseEverything(*partner, *failedPartner);
    }
    row->Erase();
    EXPECT_EQ(row->Size1D, 0u);
  }
}

TEST(RowFailureTest, FactoriesGiveNullAndLeaveNothingBehind) {
  testing::internal::CaptureStderr();
  for (int planes : {1, 2, 4, 8, 16, 24, 32, 64, -32, -64}) {
    alloc_hook::Scope failNext(1);
    // A factory hands out null instead of a row without pixels, unlike Allocate1D, which leaves
    // the existing object in place with its size set.
    EXPECT_EQ(CreateRaster1D(10, planes), nullptr) << planes;
  }
  for (int bits : {5, 8, 16}) {
    alloc_hook::Scope failNext(1);
    EXPECT_EQ(CreateRaster1DRGB(10, bits), nullptr) << bits;
  }
  for (int bits : {8, 16}) {
    alloc_hook::Scope failNext(1);
    EXPECT_EQ(CreateRaster1DRGBA(10, bits), nullptr) << bits;
  }
  const std::string err = testing::internal::GetCapturedStderr();
  std::size_t reports = 0;
  for (std::size_t at = err.find("Not enough memory"); at != std::string::npos;
       at = err.find("Not enough memory", at + 1))
    ++reports;
  // Ten grey, three RGB and two RGBA calls, with as many reports expected as there are failed
  // calls.
  EXPECT_EQ(reports, 15u);
}

TEST(RowFailureTest, SizedColourConstructorsUnderFailure) {
  testing::internal::CaptureStderr();
  alloc_hook::Scope failAll(1, true);
  Raster1DRGB565 packed(4);
  Raster1DRGB24 rgb(4);
  Raster1DRGB48 wide(4);
  Raster1DRGBA32 rgba(4);
  Raster1DRGBA64 rgba64(4);
  // failAll lives to the end of the function, so the failures have to be ended here, before the
  // partner allocates its four pixels.
  alloc_hook::Reset();
  const std::string err = testing::internal::GetCapturedStderr();
  // The 5-6-5 row allocates directly and stays silent and empty; the others
  // go through Allocate1D and keep its size.
  EXPECT_EQ(packed.Size1D, 0u);
  EXPECT_EQ(rgb.Size1D, 4u);
  EXPECT_EQ(rgb.Data1D, nullptr);
  EXPECT_EQ(rgba64.Data1D, nullptr);
  Raster1DInt8 partner(4);
  for (Raster1DAbstract* row : std::initializer_list<Raster1DAbstract*>{&packed, &rgb, &wide, &rgba, &rgba64})
    ExerciseEverything(*row, partner);
  EXPECT_NE(err.find("Not enough memory"), std::string::npos);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// These sit at the edges of the integer conversions: 2^63 is the first value too large for a
// signed 64-bit integer, -2^63 still fits, and 4294967295.5 fits 32 bits once truncated. 5e-324 is
// the smallest positive double.
const double kAwkward[] = {kNaN, kInf, -kInf, 1e300, -1e300, 18446744073709551616.0,
                           9223372036854775808.0, -9223372036854775808.0, 4294967296.0,
                           4294967295.5, -0.5, 5e-324, -0.0};

TEST(RowNonFiniteTest, EverySetValue1DdIsDefined) {
  for (const RowKind& kind : AllKinds()) {
    SCOPED_TRACE(kind.name);
    RowPtr row(kind.make());
    row->Allocate1D(3);
    row->Cleanup();
    for (double v : kAwkward) {
      // No result is compared; an undefined conversion would surface through the sanitizers. After
      // the direct reads, Get and Set carry the same pixel into an 8-bit row.
      row->SetValue1Dd(1, v);
      row->GetValue1D(1);
      row->GetValue1Dd(1);
      RowPtr eight(CreateRaster1D(3, 8));
      row->Get(*eight);
      eight->Set(*row);
    }
  }
}

// The fixed result of every class for the doubles that are no ordinary
// numbers: NaN reads back 0, +inf as the row's largest value, -inf as 0.
TEST(RowNonFiniteTest, EveryClassGivesItsFixedResult) {
  struct Expected {
    const char* name;
    std::uint32_t nan, plusInf, minusInf;
  };
  // The numbers are what GetValue1D returns. For RGB565 the full 5-bit and 6-bit channels come
  // back as 248, 252 and 248, which is 0xF8FCF8 = 16317688. Int64 shows the upper half of its 64
  // set bits.
  const Expected table[] = {
      {"Int1", 0, 1, 0},           {"Int2", 0, 3, 0},
      {"Int4", 0, 15, 0},          {"Int8", 0, 255, 0},
      {"Int16", 0, 0xFFFF, 0},     {"Int24", 0, 0xFFFFFF, 0},
      {"Int32", 0, 0xFFFFFFFFu, 0}, {"Int64", 0, 0xFFFFFFFFu, 0},
      {"Float32", 0, 0xFFFFFFFFu, 0}, {"Float64", 0, 0xFFFFFFFFu, 0},
      {"RGB565", 0, 16317688, 0},  {"RGB24", 0, 0xFFFFFF, 0},
      {"RGB48", 0, 0xFFFFFF, 0},   {"RGBA32", 0, 0xFFFFFFFFu, 0},
      {"RGBA64", 0, 0xFFFFFFFFu, 0},
  };
  ASSERT_EQ(std::size(table), AllKinds().size());
  for (std::size_t k = 0; k < std::size(table); ++k) {
    const Expected& e = table[k];
    ASSERT_STREQ(AllKinds()[k].name, e.name);
    SCOPED_TRACE(e.name);
    RowPtr row(AllKinds()[k].make());
    row->Allocate1D(1);
    // A non-zero start makes the zero after NaN count: an Int8 setter that skipped NaN would leave
    // 1 behind and fail.
    row->SetValue1D(0, 1);
    row->SetValue1Dd(0, kNaN);
    EXPECT_EQ(row->GetValue1D(0), e.nan);
    row->SetValue1Dd(0, kInf);
    EXPECT_EQ(row->GetValue1D(0), e.plusInf);
    row->SetValue1Dd(0, -kInf);
    EXPECT_EQ(row->GetValue1D(0), e.minusInf);
  }
}

TEST(RowNonFiniteTest, DocumentedResults) {
  RowPtr e(CreateRaster1D(1, 8));
  RowPtr w(CreateRaster1D(1, 32));
  RowPtr q(CreateRaster1D(1, 64));
  struct Case {
    double in;
    std::uint32_t eight;
    std::uint32_t word;
    // Read through GetValue1Dd: with all bits set the pixel is 2^64 - 1, which a double cannot
    // hold and rounds to 2^64.
    double quad;
  };
  const Case cases[] = {{kNaN, 0, 0, 0.0},
                        {kInf, 255, 0xFFFFFFFFu, 18446744073709551616.0},
                        {-kInf, 0, 0, 0.0},
                        {1e300, 255, 0xFFFFFFFFu, 18446744073709551616.0},
                        {-1e300, 0, 0, 0.0},
                        {18446744073709551616.0, 255, 0xFFFFFFFFu, 18446744073709551616.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    e->SetValue1Dd(0, c.in);
    w->SetValue1Dd(0, c.in);
    q->SetValue1Dd(0, c.in);
    EXPECT_EQ(e->GetValue1D(0), c.eight);
    EXPECT_EQ(w->GetValue1D(0), c.word);
    EXPECT_EQ(q->GetValue1Dd(0), c.quad);
  }
}

TEST(RowNonFiniteTest, FloatRowsStoreAndMapAwkwardValues) {
  Raster1DFloat32 single;
  single.Allocate1D(1);
  single.SetValue1Dd(0, 1e300);
  EXPECT_EQ(single.GetValue1Dd(0), kInf);
  EXPECT_EQ(single.GetValue1D(0), 0xFFFFFFFFu);
  single.SetValue1Dd(0, -1e300);
  EXPECT_EQ(single.GetValue1Dd(0), -kInf);
  EXPECT_EQ(single.GetValue1D(0), 0u);
  // Rounded to the nearest single: just above FLT_MAX is still FLT_MAX, from
  // halfway to 2^128 on it is infinity.
  const double flt_max = std::numeric_limits<float>::max();
  for (double sign : {1.0, -1.0}) {
    // A quarter of a step beyond FLT_MAX, where a step is 2^104. The next case is the last double
    // below the halfway point, and the one after is the halfway point itself, a tie that goes to
    // infinity.
    single.SetValue1Dd(0, sign * 0x1.fffffe8p127);
    EXPECT_EQ(single.GetValue1Dd(0), sign * flt_max);
    single.SetValue1Dd(0, sign * std::nextafter(0x1.ffffffp127, 0.0));
    EXPECT_EQ(single.GetValue1Dd(0), sign * flt_max);
    single.SetValue1Dd(0, sign * 0x1.ffffffp127);
    EXPECT_EQ(single.GetValue1Dd(0), sign * kInf);
  }
  single.SetValue1Dd(0, kNaN);
  EXPECT_TRUE(std::isnan(single.GetValue1Dd(0)));
  EXPECT_EQ(single.GetValue1D(0), 0u);
  single.Max = 1e38f;
  single.Min = -1e38f;
  // 3e38 still fits a single and is stored unmapped. The 32-bit read scales it: (3e38 + 1e38) *
  // 2e38 = 8e76, far beyond 2^63, so it gives all ones.
  single.SetValue1Dd(0, 3e38);
  EXPECT_EQ(single.GetValue1D(0), 0xFFFFFFFFu);

  Raster1DFloat64 dbl;
  dbl.Allocate1D(3);
  dbl.SetValue1Dd(0, kNaN);
  dbl.SetValue1Dd(1, kInf);
  dbl.SetValue1Dd(2, -kInf);
  EXPECT_EQ(dbl.GetValue1D(0), 0u);
  EXPECT_EQ(dbl.GetValue1D(1), 0xFFFFFFFFu);
  EXPECT_EQ(dbl.GetValue1D(2), 0u);
  // The float Get maps NaN to 0 and the infinities to the ends.
  RowPtr e(CreateRaster1D(3, 8));
  dbl.Get(*e);
  EXPECT_EQ(e->GetValue1D(0), 0u);
  EXPECT_EQ(e->GetValue1D(1), 255u);
  EXPECT_EQ(e->GetValue1D(2), 0u);
  RowPtr s(CreateRaster1D(3, -32));
  // A float target takes the doubles unscaled, so NaN and infinity survive this copy, while the
  // 8-bit target above ends at 0 and 255.
  dbl.Get(*s);
  EXPECT_TRUE(std::isnan(s->GetValue1Dd(0)));
  EXPECT_EQ(s->GetValue1Dd(1), kInf);
}

}  // namespace
