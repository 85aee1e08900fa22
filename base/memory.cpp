/*
 * Puts a counter in front of the C allocator so that a chosen allocation can fail on purpose. The
 * counter and the failure settings are plain globals without locking.
 */
#include "base/memory.h"

#include <cstdlib>
#include <cstring>

namespace {
long g_count = 0;
long g_fail_at = 0;
bool g_sticky = false;

// Counts one allocation and tells whether it is to fail.
bool NextAllocationFails() {
  ++g_count;
  if (g_fail_at <= 0) return false;
  if (g_count == g_fail_at) return true;
  return g_sticky && g_count > g_fail_at;
}
}  // namespace

bool CheckedBytes(std::uint64_t count, std::uint64_t size, std::size_t& bytes,
                  std::uint64_t limit) {
  // Dividing first avoids overflow in the product: with limit 16 and size 4, a count of 5 exceeds
  // 16 / 4 and is refused.
  if (size != 0 && count > limit / size) return false;
  const std::uint64_t total = count * size;
  if (total > limit || total > SIZE_MAX) return false;
  bytes = static_cast<std::size_t>(total);
  return true;
}

void* MemAlloc(std::size_t bytes) {
  if (NextAllocationFails()) return nullptr;
  // One byte stands in for zero, so null always means failure.
  return std::malloc(bytes ? bytes : 1);
}

void* MemAllocZeroed(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (!CheckedBytes(count, size, bytes)) {
    ++g_count;
    return nullptr;
  }
  if (NextAllocationFails()) return nullptr;
  return std::calloc(bytes ? bytes : 1, 1);
}

void* MemRealloc(void* block, std::size_t bytes) {
  if (NextAllocationFails()) return nullptr;
  // On failure the old block stays valid and still belongs to the caller.
  return std::realloc(block, bytes ? bytes : 1);
}

void MemFree(void* block) { std::free(block); }

namespace alloc_hook {
void FailAt(long n, bool sticky) {
  g_count = 0;
  g_fail_at = n;
  g_sticky = sticky;
}
void Reset() { FailAt(0, false); }
long Count() { return g_count; }
}  // namespace alloc_hook
