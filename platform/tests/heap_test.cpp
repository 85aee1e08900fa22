/*
 * Checks that GetMem and FreeMem move MaxAvail within a set budget, and that a request which
 * cannot be met ends the program with exit code 203. The fatal cases run in a child process, so
 * their settings do not leak.
 */
#include "platform/heap.h"

#include <gtest/gtest.h>

#include "base/memory.h"

namespace {

TEST(Heap, BudgetLimitsTheLargestFreeBlock) {
  dos::SetHeapBudget(1000);
  EXPECT_EQ(dos::MaxAvail(), 1000u);
  void* block = dos::GetMem(400);
  EXPECT_EQ(dos::MaxAvail(), 600u);
  dos::FreeMem(block, 400);
  EXPECT_EQ(dos::MaxAvail(), 1000u);
  // Lifts the limit, which later tests in this process would otherwise inherit.
  dos::SetHeapBudget(std::nullopt);
  EXPECT_GE(dos::MaxAvail(), 65536u);
}

TEST(HeapDeathTest, RequestBeyondTheBudgetEndsWithRunTimeError203) {
  EXPECT_EXIT(
      {
        dos::SetHeapBudget(100);
        dos::GetMem(101);
      },
      ::testing::ExitedWithCode(203), "Runtime error 203");
}

TEST(HeapDeathTest, FailedAllocationEndsWithRunTimeError203) {
  EXPECT_EXIT(
      {
        alloc_hook::FailAt(1);
        dos::GetMem(16);
      },
      ::testing::ExitedWithCode(203), "Runtime error 203");
}

}  // namespace
