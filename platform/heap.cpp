#include "platform/heap.h"

#include <cstdio>
#include <new>

#include "base/memory.h"
#include "platform/process.h"

namespace dos {
namespace {
// What MaxAvail reports without a budget: more than any request of the
// programs' 16-bit sizes, and more than a real-mode heap ever held.
constexpr std::size_t kUnlimited = std::size_t{1} << 30;
std::optional<std::size_t> g_budget;
std::size_t g_in_use = 0;

void OnNewFailure() { RunError(kHeapOverflowExitCode); }
}  // namespace

void* GetMem(std::size_t bytes) {
  if (g_budget && bytes > MaxAvail()) RunError(kHeapOverflowExitCode);
  void* block = MemAlloc(bytes);
  if (block == nullptr) RunError(kHeapOverflowExitCode);
  g_in_use += bytes;
  return block;
}

void FreeMem(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  MemFree(block);
  g_in_use = bytes > g_in_use ? 0 : g_in_use - bytes;
}

std::size_t MaxAvail() {
  if (!g_budget) return kUnlimited;
  return *g_budget > g_in_use ? *g_budget - g_in_use : 0;
}

void SetHeapBudget(std::optional<std::size_t> bytes) { g_budget = bytes; }

void InstallHeapErrorHandler() { std::set_new_handler(OnNewFailure); }

void RunError(int code) {
  std::fprintf(stderr, "Runtime error %d%s\n", code,
               code == kHeapOverflowExitCode ? " (heap overflow)" : "");
  std::fflush(stderr);
  TerminateProgram(code);
}

}  // namespace dos
