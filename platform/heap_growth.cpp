#include "platform/heap_growth.h"

// Before the test below: the C library's headers define __GLIBC__.
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace dos {

#if defined(__linux__) && defined(__GLIBC__)

namespace {
// Room the heap takes in each growth; a picture larger than this still works,
// its rows beyond the room come in ordinary pages.
constexpr std::size_t kGrowthBytes = std::size_t(256) << 20;
// Blocks below the C library's mmap threshold, so that they come from the heap.
constexpr std::size_t kProbeBytes = std::size_t(64) << 10;
constexpr int kMaxProbes = 8;
}  // namespace

void PrepareHeapForLargePictures() {
  if (mallopt(M_TOP_PAD, static_cast<int>(kGrowthBytes)) != 1) return;
  // Probes are taken until the heap grows (at most the room left at its top);
  // the growth is then the large piece, and the probes go back to it. They
  // are the C heap's own blocks, not the library's, so they bypass the
  // allocation hook and its injected failures.
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* probes[kMaxProbes] = {};
  std::uintptr_t after = before;
  for (int i = 0; i < kMaxProbes && after == before; ++i) {
    probes[i] = std::malloc(kProbeBytes);
    after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = (before + page - 1) & ~(page - 1);
  if (after > start && after - start >= kGrowthBytes / 2)
    madvise(reinterpret_cast<void*>(start), after - start, MADV_HUGEPAGE);
  for (void* probe : probes) std::free(probe);
}

#else

void PrepareHeapForLargePictures() {}

#endif

}  // namespace dos
