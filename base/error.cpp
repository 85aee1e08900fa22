/*
 * Turns a classed error code into one line on standard error, with the class name looked up in a
 * fixed table; only AbstractCalled ends the program.
 */
#include "base/error.h"

#include <cstdio>
#include <cstdlib>

const char* ErrorClassName(ErrorCode code) {
  static const char* const kNames[] = {"Strings", "Sets",     "Lists",   "Matrix",
                                       "Stack",   "Interval", "Raster",  "DblList"};
  // For 0x406 the shift gives 4, so the name is "Matrix" and ReportError prints 6.
  const int id = code >> 8;
  if (id >= 1 && id <= 8) return kNames[id - 1];
  return "?";
}

void ReportError(ErrorCode code, const void* object) {
  const char* name = ErrorClassName(code);
  const int low = code & 0xFF;
  if (low == kOutOfMemoryLowByte)
    std::fprintf(stderr, "%s::Error \"%s\" (%p)\n", name, "Not enough memory", object);
  else
    std::fprintf(stderr, "%s::Error %d (%p)\n", name, low, object);
}

void AbstractCalled(const char* name) {
  std::fprintf(stderr, "Abstract function '%s' called!\n", name ? name : "");
  std::fflush(stderr);
  std::abort();
}
