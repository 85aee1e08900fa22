/*
 * Checks what a row does apart from converting pixels: its size in bytes, getting, clearing and
 * giving up memory, counting its holders, and the base class's answers for colours and doubles.
 * Data1D, Size1D and Borrowed together describe the pixel block, and several tests set or read
 * them directly. Small subclasses of the abstract row report their own deletion through pointers
 * to locals of the test, which must therefore outlive the row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/memory.h"
#include "raster/raster1d.h"
#include "raster/raster1d_gray.h"
#include "raster/row_copy.h"
#include "row_test_util.h"

namespace {

using row_test::GuardedBuffer;
using row_test::kCanary;

// The smallest concrete row: the base behaviour of every operation but the
// one the base leaves open.
class PlainRow : public Raster1DAbstract {
 public:
  explicit PlainRow(bool* deleted = nullptr) : deleted_(deleted) {}
  // The flag is the only trace left after deletion, when the row itself can no longer be read.
  ~PlainRow() override {
    if (deleted_) *deleted_ = true;
  }
  void SetValue1D(std::uint32_t, std::uint32_t) override {}

 private:
  bool* deleted_;
};

TEST(RowInterfaceTest, NewRowIsEmptyWithBaseAnswers) {
  PlainRow row;
  EXPECT_EQ(row.RefCount, 0);
  EXPECT_EQ(row.Borrowed, 0);
  EXPECT_EQ(row.Size1D, 0u);
  EXPECT_EQ(row.Data1D, nullptr);
  EXPECT_EQ(row.GetValue1D(0), 0u);
  EXPECT_EQ(row.GetPlanes(), 0);
  EXPECT_EQ(row.Channels(), 1);
  EXPECT_EQ(row.ReservedQuery(), 0);
  EXPECT_EQ(row.GetData1D(), nullptr);
}

// Bits are rounded up to whole bytes: 13 pixels of 2 bits are 26 bits, so 4 bytes. A negative
// depth counts by its magnitude, and the widest rows need a result of more than 32 bits.
TEST(RowInterfaceTest, RowBytesIn64Bits) {
  EXPECT_EQ(RowBytes(1, 13), 2u);
  EXPECT_EQ(RowBytes(2, 13), 4u);
  EXPECT_EQ(RowBytes(-32, 13), 52u);
  EXPECT_EQ(RowBytes(-64, 5), 40u);
  EXPECT_EQ(RowBytes(0, 100), 0u);
  // The widest row of the deepest layout still has its true size.
  EXPECT_EQ(RowBytes(64, 0xFFFFFFFFu), 8ull * 0xFFFFFFFFull);
  EXPECT_EQ(RowBytes(-64, 0xFFFFFFFFu), 8ull * 0xFFFFFFFFull);
}

TEST(RowInterfaceTest, AllocateKeepsTheBlockForTheSameSize) {
  Raster1DInt8 row;
  row.Allocate1D(4);
  ASSERT_NE(row.Data1D, nullptr);
  row.SetValue1D(2, 77);
  std::uint8_t* first = row.Data1D;
  // Asking for the size the row already has keeps both block and pixels; only another size leads
  // to a new block.
  row.Allocate1D(4);
  EXPECT_EQ(row.Data1D, first);
  EXPECT_EQ(row.GetValue1D(2), 77u);
  row.Allocate1D(9);
  ASSERT_NE(row.Data1D, nullptr);
  EXPECT_EQ(row.Size1D, 9u);
}

TEST(RowInterfaceTest, FailedAllocationReportsAndKeepsTheSize) {
  Raster1DInt16 row;
  testing::internal::CaptureStderr();
  {
    // The hook makes the next allocation fail and ends with this block, so the later call gets
    // memory again.
    alloc_hook::Scope failNext(1);
    row.Allocate1D(21);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(row.Data1D, nullptr);
  EXPECT_EQ(row.Size1D, 21u);
  EXPECT_NE(err.find("Raster::Error \"Not enough memory\""), std::string::npos) << err;
  // A later allocation of the same size is a fresh try, not "kept".
  row.Allocate1D(21);
  // After the failure Size1D is already 21, so the size alone cannot tell that a block exists;
  // Data1D has to be looked at as well.
  EXPECT_NE(row.Data1D, nullptr);
}

template <class Row>
void ExpectCleanupClears(std::uint32_t size, std::size_t bytes) {
  // Starts at 0xFF so that each cleared byte shows, including a partly used last one: 3 pixels of
  // 4 bits take 2 bytes.
  auto buf = GuardedBuffer(bytes, 0xFF);
  BufferRow<Row> row(buf.data(), size);
  row.Cleanup();
  for (std::size_t i = 0; i < bytes; ++i) EXPECT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[bytes], kCanary);
}

TEST(RowInterfaceTest, CleanupClearsTheWholeRowAndNothingAfterIt) {
  ExpectCleanupClears<Raster1DInt1>(13, 2);
  ExpectCleanupClears<Raster1DInt2>(13, 4);
  ExpectCleanupClears<Raster1DInt4>(3, 2);
  ExpectCleanupClears<Raster1DFloat64>(5, 40);
  ExpectCleanupClears<Raster1DFloat32>(13, 52);
  Raster1DInt8 empty;
  empty.Cleanup();  // no memory: nothing to clear
  EXPECT_EQ(empty.Data1D, nullptr);
}

TEST(RowInterfaceTest, EraseOfABorrowedRowForgetsWithoutFreeing) {
  // The block is a local array, so freeing it would be undefined behaviour; Borrowed = 1 is what
  // keeps Erase1D from doing so.
  std::uint8_t lent[4] = {1, 2, 3, 4};
  Raster1DInt8 row;
  row.Data1D = lent;
  row.Size1D = 4;
  row.Borrowed = 1;
  row.Erase1D();
  EXPECT_EQ(row.Data1D, nullptr);
  EXPECT_EQ(row.Size1D, 0u);
  EXPECT_EQ(lent[3], 4);
  // A borrowed row that gets memory of its own owns and frees that block.
  row.Allocate1D(3);
  EXPECT_EQ(row.Borrowed, 0);
  row.Erase();
  EXPECT_EQ(row.Data1D, nullptr);
}

TEST(RowInterfaceTest, HolderReleaseDeletesAtOneOrLess) {
  struct Case {
    std::int16_t count;
    bool deleted;
  };
  // A count of 0 is deleted like a count of 1, which covers a row that was never given a holder.
  // From 3 the count drops to 2 and the row lives on.
  for (const Case c : {Case{1, true}, Case{0, true}, Case{3, false}}) {
    bool deleted = false;
    auto* row = new PlainRow(&deleted);
    row->RefCount = c.count;
    Raster1DAbstract* holder = row;
    ReleaseHolder(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(deleted, c.deleted) << c.count;
    // Row is read only when it was not deleted; otherwise the pointer dangles. The surviving row
    // is then deleted by hand.
    if (!deleted) {
      EXPECT_EQ(row->RefCount, 2);
      delete row;
    }
  }
  bool deleted = false;
  auto* row = new PlainRow(&deleted);
  // A new row starts at 0, so two holders make 2; the first release leaves 1 and the second
  // deletes.
  AddHolder(row);
  AddHolder(row);
  PlainRow* first = row;
  PlainRow* second = row;
  ReleaseHolder(first);
  EXPECT_FALSE(deleted);
  ReleaseHolder(second);
  EXPECT_TRUE(deleted);
}

// A row that, when deleted, notes whether its holder's slot was already empty.
class WatchingRow : public Raster1DAbstract {
 public:
  WatchingRow(Raster1DAbstract* const* slot, bool* slotWasEmpty)
      : slot_(slot), slotWasEmpty_(slotWasEmpty) {}
  // Reads the holder through its address during deletion, so the holder must be emptied first for
  // the flag to become true.
  ~WatchingRow() override { *slotWasEmpty_ = *slot_ == nullptr; }
  void SetValue1D(std::uint32_t, std::uint32_t) override {}

 private:
  Raster1DAbstract* const* slot_;
  bool* slotWasEmpty_;
};

TEST(RowInterfaceTest, ReleaseClearsTheHolderBeforeDeleting) {
  Raster1DAbstract* holder = nullptr;
  bool slotWasEmpty = false;
  holder = new WatchingRow(&holder, &slotWasEmpty);
  AddHolder(holder);
  ReleaseHolder(holder);
  EXPECT_EQ(holder, nullptr);
  EXPECT_TRUE(slotWasEmpty);
  ReleaseHolder(holder);  // an empty holder: nothing
}

TEST(RowInterfaceTest, BaseColourAndDoubleForms) {
  Raster1DInt16 row;
  row.Allocate1D(2);
  row.SetValue1D(0, 40000);
  ColorQuad q{1, 2, 3, 99};
  row.GetColor1D(0, &q);
  EXPECT_EQ(q.R, 40000u);
  EXPECT_EQ(q.G, 40000u);
  EXPECT_EQ(q.B, 40000u);
  EXPECT_EQ(q.A, 99u);
  // An index past the two pixels reads as 0 in R, G and B, and A is again left as the caller set
  // it.
  row.GetColor1D(5, &q);
  EXPECT_EQ(q.R, 0u);
  EXPECT_EQ(q.A, 99u);
  row.GetColor1D(0, nullptr);
  EXPECT_EQ(row.GetValue1Dd(0), 40000.0);

  Raster1DInt8 gray;
  gray.Allocate1D(3);
  gray.SetValue1Dd(0, 255.99);
  // Doubles are truncated and then cut to the pixel's width, not clamped: -1.0 becomes 255, the
  // low byte of -1, and 3.9 becomes 3.
  gray.SetValue1Dd(1, -1.0);
  gray.SetValue1Dd(2, 3.9);
  EXPECT_EQ(gray.GetValue1D(0), 255u);
  EXPECT_EQ(gray.GetValue1D(1), 255u);
  EXPECT_EQ(gray.GetValue1D(2), 3u);
}

TEST(RowInterfaceDeathTest, SetPaletteEndsTheProgram) {
  // The threadsafe style starts the test program anew for the child process instead of only
  // forking it, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Raster1DInt8 row;
  EXPECT_DEATH(row.SetPalette(), "Abstract function 'Raster1DAbstract::SetPalette' called!");
}

}  // namespace
