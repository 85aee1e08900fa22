#pragma once
// The C-allocator blocks of the library (pixel rows, row tables, buffers, string
// texts, matrix rows) all come from here, so that a test can make a chosen
// allocation fail and watch the out-of-memory path of its caller.
//
// Objects themselves come from new/delete; only raw blocks go through this hook.

#include <cstddef>
#include <cstdint>

// malloc/calloc/realloc/free through the hook. Each returns null on failure,
// on an injected failure, and for sizes whose byte count overflows size_t.
void* MemAlloc(std::size_t bytes);
void* MemAllocZeroed(std::size_t count, std::size_t size);
void* MemRealloc(void* block, std::size_t bytes);
void MemFree(void* block);

// Byte count of count * size computed without overflow; false when it does not
// fit in size_t (or in the optional limit).
bool CheckedBytes(std::uint64_t count, std::uint64_t size, std::size_t& bytes,
                  std::uint64_t limit = SIZE_MAX);

namespace alloc_hook {
// Makes the n-th allocation from now fail (1 = the next one); with `sticky`
// that one and every later one fail. 0 switches injection off.
void FailAt(long n, bool sticky = false);
void Reset();
// Number of allocations (successful or failed) counted since the last Reset.
long Count();

// Restores the hook when it leaves scope: tests use it around one call.
class Scope {
 public:
  explicit Scope(long n, bool sticky = false) { FailAt(n, sticky); }
  ~Scope() { Reset(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
};
}  // namespace alloc_hook
