// One libFuzzer program: the target of the table named by FUZZ_TARGET.
#include <cstdlib>

#include "fuzz/harness.h"

#ifndef FUZZ_TARGET
#error "FUZZ_TARGET names the target of fuzz/harness.cpp this program runs"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!fuzz::RunTarget(FUZZ_TARGET, data, size)) std::abort();
  return 0;
}
