/*
 * Checks that the allocation hook fails the chosen request, once or from then on, and that size
 * calculations refuse overflow.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(AllocHookTest, FailsOnlyTheChosenAllocation) {
  alloc_hook::Scope scope(2);
  void* a = MemAlloc(8);
  void* b = MemAlloc(8);
  void* c = MemAlloc(8);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  // The refused request is counted too, so later positions do not shift.
  EXPECT_EQ(alloc_hook::Count(), 3);
  MemFree(a);
  MemFree(c);
}

TEST(AllocHookTest, StickyFailureKeepsFailing) {
  alloc_hook::Scope scope(1, true);
  EXPECT_EQ(MemAlloc(1), nullptr);
  EXPECT_EQ(MemAllocZeroed(1, 1), nullptr);
  EXPECT_EQ(MemRealloc(nullptr, 1), nullptr);
}

TEST(AllocHookTest, ZeroedBlockIsZeroAndOverflowFails) {
  auto* p = static_cast<unsigned char*>(MemAllocZeroed(16, 4));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  MemFree(p);
  // The product exceeds size_t; wrapping around would yield a block that is too small.
  EXPECT_EQ(MemAllocZeroed(SIZE_MAX / 2, 3), nullptr);
}

TEST(CheckedBytesTest, DetectsOverflowAndLimit) {
  std::size_t bytes = 0;
  EXPECT_TRUE(CheckedBytes(1000, 1000, bytes));
  EXPECT_EQ(bytes, 1000000u);
  EXPECT_FALSE(CheckedBytes(UINT64_MAX, 2, bytes));
  // 100 * 100 is 10000, one above the limit of 9999.
  EXPECT_FALSE(CheckedBytes(100, 100, bytes, 9999));
  EXPECT_TRUE(CheckedBytes(0, UINT64_MAX, bytes));
  EXPECT_EQ(bytes, 0u);
}

}  // namespace
