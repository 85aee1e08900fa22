// Each FAULT below must stop the build: the layout of a literal is checked
// against the argument types while compiling. Built once per FAULT by CTest,
// which expects the compiler's message to name the fault.
#include <cstdint>
#include <cstdio>

#include "base/record_io.h"

long Use(std::FILE* file) {
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  char name[4];
  const char* runtime_layout = "w";
  (void)runtime_layout;
  (void)name;
#if FAULT == 1  // a 32-bit variable for a 16-bit field
  return ReadFields(file, "ww", &w, &d);
#elif FAULT == 2  // a letter outside the table
  return ReadFields(file, "wx", &w);
#elif FAULT == 3  // fewer arguments than fields
  return ReadFields(file, "wd", &w);
#elif FAULT == 4  // more arguments than fields
  return WriteFields(file, "w", w, d);
#elif FAULT == 5  // a double for a 32-bit integer field
  return WriteFields(file, "d", 1.0);
#elif FAULT == 6  // more raw bytes than the array holds
  return ReadFields(file, "a5", &name);
#elif FAULT == 7  // a layout known only at run time must say so
  return ReadFields(file, runtime_layout, &w);
#else
  return ReadFields(file, "wd", &w, &d) + WriteFields(file, FieldLayout(runtime_layout), w);
#endif
}
