/*
 * Checks the two-dimensional rasters: which class each factory builds, how rows are allocated,
 * replaced and released, and how pixels, samples and rows are read and written. The table kMade
 * drives the factory tests, and any argument missing from it must be refused. Much of the rest
 * concerns the row part that a raster inherits, a cursor onto one of its rows that moves with each
 * access by row number. Storage failures are injected by allocation number and checked through the
 * resulting state and the count of reported errors.
 */
#include "raster/raster2d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "base/memory.h"
#include "raster/raster1d_gray.h"
#include "raster_test_support.h"

namespace {

using raster_test::Values;

// Counts the occurrences of the message; each search starts one character after the previous hit,
// so the same one is not found twice.
int CountReports(const std::string& err) {
  int n = 0;
  for (std::size_t at = err.find("Raster::Error \"Not enough memory\""); at != std::string::npos;
       at = err.find("Raster::Error \"Not enough memory\"", at + 1))
    ++n;
  return n;
}

// Compares bytes instead of pixel values, so unused bits at the end of a row have to be clear as
// well.
bool AllRowBytesZero(Raster2DAbstract& r) {
  const std::size_t bytes = RowBytes(r.GetPlanes(), r.GetSize1D());
  for (uint32_t y = 0; y < r.Size2D; ++y)
    for (std::size_t i = 0; i < bytes; ++i)
      if (r.Data2D[y][i] != 0) return false;
  return true;
}

enum class Family { Gray, Rgb, Rgba };

// `arg` is the whole pixel depth for Gray, negative for floating point, but the bits per channel
// for the colour families. The caller owns the result.
Raster2DAbstract* Make(Family f, uint32_t w, uint32_t h, int arg) {
  switch (f) {
    case Family::Gray:
      return CreateRaster2D(w, h, arg);
    case Family::Rgb:
      return CreateRaster2DRGB(w, h, arg);
    case Family::Rgba:
      return CreateRaster2DRGBA(w, h, arg);
  }
  return nullptr;
}

// What a factory has to deliver for one argument. The type_info reference stays valid because such
// objects last until the program ends.
struct Made {
  Family family;
  int arg;
  int planes;
  int channels;
  const std::type_info& type;
};

// Planes are usually channels times channel bits; RGB with 5 is the exception, as its 565 layout
// fills 16 bits.
const Made kMade[] = {
    {Family::Gray, 1, 1, 1, typeid(Raster2DInt1)},
    {Family::Gray, 2, 2, 1, typeid(Raster2DInt2)},
    {Family::Gray, 4, 4, 1, typeid(Raster2DInt4)},
    {Family::Gray, 8, 8, 1, typeid(Raster2DInt8)},
    {Family::Gray, 16, 16, 1, typeid(Raster2DInt16)},
    {Family::Gray, 24, 24, 1, typeid(Raster2DInt24)},
    {Family::Gray, 32, 32, 1, typeid(Raster2DInt32)},
    {Family::Gray, 64, 64, 1, typeid(Raster2DInt64)},
    {Family::Gray, -32, -32, 1, typeid(Raster2DFloat32)},
    {Family::Gray, -64, -64, 1, typeid(Raster2DFloat64)},
    {Family::Rgb, 5, 16, 3, typeid(Raster2DRGB565)},
    {Family::Rgb, 8, 24, 3, typeid(Raster2DRGB24)},
    {Family::Rgb, 16, 48, 3, typeid(Raster2DRGB48)},
    {Family::Rgba, 8, 32, 4, typeid(Raster2DRGBA32)},
    {Family::Rgba, 16, 64, 4, typeid(Raster2DRGBA64)},
};

// Null means that the factory must refuse this argument.
const Made* Find(Family f, int arg) {
  for (const Made& m : kMade)
    if (m.family == f && m.arg == arg) return &m;
  return nullptr;
}

TEST(Raster2DFactoryTest, EveryDepthValidAndInvalid) {
  for (Family f : {Family::Gray, Family::Rgb, Family::Rgba}) {
    for (int arg = -80; arg <= 80; ++arg) {
      std::unique_ptr<Raster2DAbstract> r(Make(f, 5, 3, arg));
      const Made* m = Find(f, arg);
      if (m == nullptr) {
        EXPECT_EQ(r, nullptr) << "argument " << arg;
        continue;
      }
      ASSERT_NE(r, nullptr) << "argument " << arg;
      // The static type is the abstract base, so typeid on the object yields the class actually
      // built.
      EXPECT_EQ(typeid(*r), m->type);
      EXPECT_EQ(r->GetPlanes(), m->planes);
      EXPECT_EQ(r->Channels(), m->channels);
      EXPECT_EQ(r->GetSize1D(), 5u);
      EXPECT_EQ(r->Size2D, 3u);
      EXPECT_EQ(r->RefCount, 0);
      EXPECT_TRUE(AllRowBytesZero(*r)) << "argument " << arg;
      EXPECT_EQ(r->Data1D, r->Data2D[2]);  // the cursor ends on the last row
    }
  }
}

TEST(Raster2DFactoryTest, ZeroSizesGiveEmptyRasters) {
  const Made* m8 = Find(Family::Gray, 8);
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 0}, {100, 0}, {0, 100}}) {
    // Makes the count below cover this raster alone: without pixels it must not allocate any row
    // storage.
    alloc_hook::FailAt(0);
    std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(w, h, 8));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(typeid(*r), m8->type);
    EXPECT_EQ(r->Size2D, 0u);
    EXPECT_EQ(r->Data2D, nullptr);
    EXPECT_EQ(alloc_hook::Count(), 0);
    // Every row number is out of range here, and such reads give 0 without touching the null
    // table.
    for (uint32_t y = 0; y < 3; ++y) EXPECT_EQ(r->GetValue2D(0, y), 0u);
  }
}

TEST(Raster2DFactoryTest, InjectedFailuresGiveNullAfterReportsWithoutLeaks) {
  const uint32_t rows = 3;
  for (const Made& m : kMade) {
    // Allocation 1 is the row table, 2 .. rows + 1 the rows.
    for (long fail = 1; fail <= rows + 2; ++fail) {
      testing::internal::CaptureStderr();
      Raster2DAbstract* r = nullptr;
      {
        alloc_hook::Scope scope(fail);
        r = Make(m.family, 7, rows, m.arg);
      }
      const std::string err = testing::internal::GetCapturedStderr();
      if (fail == rows + 2) {
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(CountReports(err), 0);
      } else {
        EXPECT_EQ(r, nullptr) << m.type.name() << " fail " << fail;
        // A missing row table is reported once, a missing row twice.
        EXPECT_EQ(CountReports(err), fail == 1 ? 1 : 2) << m.type.name() << " fail " << fail;
      }
      delete r;
    }
  }
}

TEST(Raster2DTest, FailedAllocateLeavesAnEmptyRaster) {
  for (long fail = 1; fail <= 4; ++fail) {
    Raster2DInt4 r;
    // Starts from a filled raster, so the checks show that a failed second allocation leaves
    // neither the old rows nor the old width behind.
    r.Allocate2D(3, 1);
    testing::internal::CaptureStderr();
    {
      alloc_hook::Scope scope(fail);
      r.Allocate2D(9, 3);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.Size2D, 0u) << fail;
    EXPECT_EQ(r.Data2D, nullptr) << fail;
    EXPECT_EQ(r.Data1D, nullptr) << fail;
    EXPECT_EQ(r.GetSize1D(), 0u) << fail;
    EXPECT_EQ(r.GetValue2D(0, 0), 0u);
    EXPECT_EQ(CountReports(err), fail == 1 ? 1 : 2) << fail;
  }
}

TEST(Raster2DTest, AllocateAgainReplacesRows) {
  Raster2DInt8 r;
  r.Allocate2D(4, 2);
  r.SetValue2D(1, 1, 7);
  // Even with an unchanged size the rows must come back cleared. A zero width or row count then
  // empties the raster.
  r.Allocate2D(4, 2);
  EXPECT_EQ(r.GetValue2D(1, 1), 0u);
  r.Allocate2D(0, 10);
  EXPECT_EQ(r.Size2D, 0u);
  EXPECT_EQ(r.GetSize1D(), 0u);
  r.Allocate2D(10, 0);
  EXPECT_EQ(r.Size2D, 0u);
}

TEST(Raster2DTest, OutOfRangeAccessIsIgnored) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(4, 3, 8));
  r->SetValue2D(1, 3, 9);
  r->SetValue2D(1, 0xFFFFFFFF, 9);
  r->SetValue2Dd(1, 3, 9.0);
  // Column 4 is one past the end of a row of 4; it must be ignored as quietly as a bad row number.
  r->SetValue2D(4, 0, 9);
  EXPECT_EQ(raster_test::ReadValues(*r), Values(12, 0));
  EXPECT_EQ(r->GetValue2D(0, 3), 0u);
  EXPECT_EQ(r->GetValue2Dd(0, 3), 0.0);
  EXPECT_EQ(r->GetRowData(3), nullptr);
  EXPECT_EQ(r->GetRowRaster(3), nullptr);
  ColorQuad q{1, 2, 3, 4};
  // A bad row leaves the colour untouched. A valid gray pixel sets R, G and B but not A, which
  // keeps its 4.
  r->GetColor2D(0, 3, &q);
  EXPECT_EQ(q.R, 1u);
  r->SetValue2D(2, 1, 200);
  r->GetColor2D(2, 1, &q);
  EXPECT_EQ(q.R, 200u);
  EXPECT_EQ(q.B, 200u);
  EXPECT_EQ(q.A, 4u);
  // The fraction is cut off rather than rounded.
  r->SetValue2Dd(3, 2, 77.9);
  EXPECT_EQ(r->GetValue2Dd(3, 2), 77.0);
}

TEST(Raster2DTest, RowRasterIsTheCursor) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(3, 8, 16));
  r->SetValue2D(0, 3, 33);
  r->SetValue2D(0, 7, 77);
  // `row` is the raster's own cursor, not a copy. Reading row 7 through the raster moves it, so
  // the same pointer then yields 77 instead of 33. Finish with one row before touching another.
  Raster1DAbstract* row = r->GetRowRaster(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetValue1D(0), 33u);
  EXPECT_EQ(r->GetValue2D(0, 7), 77u);
  EXPECT_EQ(row->GetValue1D(0), 77u);
  EXPECT_EQ(r->GetRowRaster(8), nullptr);
  EXPECT_EQ(row->Data1D, r->GetRowData(7));  // unchanged by the miss
}

TEST(Raster2DTest, GetRowAndSetRowConvertDepths) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(2, 2, 8));
  r->SetValue2D(0, 1, 0xAB);
  r->SetValue2D(1, 1, 0x01);
  Raster1DInt16 wide;
  wide.Allocate1D(2);
  r->GetRow(1, wide);
  // Going from 8 to 16 bits moves the value into the high byte, and the way back keeps that byte:
  // 0x1234 becomes 0x12.
  EXPECT_EQ(wide.GetValue1D(0), 0xAB00u);
  wide.SetValue1D(0, 0x1234);
  r->SetRow(0, wide);
  EXPECT_EQ(r->GetValue2D(0, 0), 0x12u);
  // Row 2 does not exist, so neither call does anything and the row buffer keeps its values.
  r->SetRow(2, wide);
  r->GetRow(2, wide);
  EXPECT_EQ(wide.GetValue1D(0), 0x1234u);
}

TEST(Raster2DTest, CleanupClearsWholeRows) {
  std::unique_ptr<Raster2DAbstract> bits(CreateRaster2D(10, 2, 1));
  // Two bytes hold 10 pixels and 6 unused bits; setting them all shows that Cleanup() clears more
  // than the visible pixels.
  for (uint32_t y = 0; y < 2; ++y) std::memset(bits->Data2D[y], 0xFF, 2);
  bits->Cleanup();
  EXPECT_TRUE(AllRowBytesZero(*bits));
  EXPECT_EQ(bits->Data2D[1][1], 0);
  std::unique_ptr<Raster2DAbstract> floats(CreateRaster2D(3, 2, -32));
  for (uint32_t y = 0; y < 2; ++y) std::memset(floats->Data2D[y], 0xFF, 12);
  floats->Cleanup2D();
  EXPECT_TRUE(AllRowBytesZero(*floats));
}

TEST(Raster2DTest, RowOperationsOnARasterNeverFreeTableRows) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(5, 4, 8));
  r->SetValue2D(2, 2, 42);
  // The same object seen as a single row. Its row calls may move or drop the cursor, but the
  // blocks belong to the row table, which still needs them.
  Raster1DAbstract& row = *r;
  row.Erase1D();
  EXPECT_EQ(row.Data1D, nullptr);
  EXPECT_EQ(r->GetValue2D(2, 2), 42u);
  // The raster's own width points the cursor at a row again. Width 6 does not fit the table, so
  // the cursor is dropped and the raster stays 5 wide.
  row.Allocate1D(5);
  EXPECT_NE(row.Data1D, nullptr);
  row.Allocate1D(6);
  EXPECT_EQ(row.Data1D, nullptr);
  EXPECT_EQ(r->GetSize1D(), 5u);
  EXPECT_EQ(r->GetValue2D(2, 2), 42u);
  row.Erase();  // the whole raster
  EXPECT_EQ(r->Size2D, 0u);
  EXPECT_EQ(r->Data2D, nullptr);
  // Without rows the row part is a plain row again, and its block is released
  // with the raster.
  row.Allocate1D(3);
  EXPECT_NE(row.Data1D, nullptr);
  r->Allocate2D(2, 2);
  EXPECT_EQ(r->Size2D, 2u);
}

TEST(Raster2DTest, BorrowedRowsAreOnlyForgotten) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(4, 3, 8));
  // Kept before the erase, which forgets a borrowed table without releasing it. The test then
  // frees the rows first, because their addresses are stored in the table.
  uint8_t** table = r->Data2D;
  r->Borrowed = 1;
  r->Erase2D();
  EXPECT_EQ(r->Data2D, nullptr);
  EXPECT_EQ(r->Size2D, 0u);
  EXPECT_EQ(r->GetSize1D(), 0u);
  EXPECT_EQ(r->Data1D, nullptr);
  for (int y = 0; y < 3; ++y) MemFree(table[y]);
  MemFree(table);
}

TEST(Raster2DTest, ColourSamplesWithRowNumbers) {
  std::unique_ptr<Raster2DRGBAbstract> rgb(CreateRaster2DRGB(3, 2, 16));
  rgb->SetR(1, 1, 0x1111);
  rgb->SetG(1, 1, 0x2222);
  rgb->SetB(1, 1, 0x3333);
  // Sample 4 is 3 * 1 + 1, the green of pixel 1. The packed value below holds one byte per channel
  // with red lowest.
  EXPECT_EQ(rgb->GetSample2D(4, 1), 0x2222u);
  EXPECT_EQ(rgb->GetB(1, 1), 0x3333u);
  EXPECT_EQ(rgb->GetValue2D(1, 1), 0x332211u);
  Raster1DRGBAbstract* row = rgb->GetRowRaster(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->GetSample(3), 0x1111u);
  EXPECT_EQ(row->GetR(1), 0x1111u);
  EXPECT_EQ(rgb->GetRowRaster(2), nullptr);
  ColorQuad q{};
  rgb->GetColor2D(1, 1, &q);
  EXPECT_EQ(q.R, 0x332211u);  // the packed value in all three

  std::unique_ptr<Raster2DRGBAAbstract> rgba(CreateRaster2DRGBA(2, 2, 8));
  // With four channels the alpha of pixel 1 is sample 4 * 1 + 3 = 7.
  rgba->SetA(1, 0, 0x80);
  EXPECT_EQ(rgba->GetSample2D(7, 0), 0x80u);
  EXPECT_EQ(rgba->GetA(1, 0), 0x80u);

  for (const Made& m : kMade) {
    if (m.family == Family::Gray) continue;
    std::unique_ptr<Raster2DAbstract> r(Make(m.family, 2, 2, m.arg));
    auto* colour = dynamic_cast<Raster2DRGBAbstract*>(r.get());
    ASSERT_NE(colour, nullptr);
    // Row 2 is one past the last, so the write must not change a byte.
    colour->SetSample2D(0, 2, 5);
    EXPECT_EQ(colour->GetSample2D(0, 2), 0u);
    EXPECT_TRUE(AllRowBytesZero(*r));
  }
}

TEST(Raster2DTest, ReleasedThroughTheRowPart) {
  Raster1DAbstract* row = CreateRaster2DRGBA(4, 4, 16);
  // A new raster starts with a count of 0, so a holder is added before the release. Dropping that
  // last holder through the row type must also clear the pointer.
  AddHolder(row);
  ReleaseHolder(row);
  EXPECT_EQ(row, nullptr);
}

}  // namespace
