#include "base/c_locale.h"

#include <locale.h>

#include <cstdlib>

namespace {
// The C locale object, made once; null when it cannot be made (the calls then
// run in the current locale, which is the C locale unless the program changed it).
locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}
}  // namespace

ClassicLocaleScope::ClassicLocaleScope() : previous_(nullptr) {
  if (locale_t classic = ClassicLocale()) previous_ = uselocale(classic);
}

ClassicLocaleScope::~ClassicLocaleScope() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

int VFormatC(char* buffer, std::size_t size, const char* format, std::va_list args) {
  ClassicLocaleScope classic;
  return std::vsnprintf(buffer, size, format, args);
}

int FormatC(char* buffer, std::size_t size, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = VFormatC(buffer, size, format, args);
  va_end(args);
  return n;
}

int FilePrintfC(std::FILE* file, const char* format, ...) {
  ClassicLocaleScope classic;
  std::va_list args;
  va_start(args, format);
  const int n = std::vfprintf(file, format, args);
  va_end(args);
  return n;
}

double ParseDoubleC(const char* text, const char** end) {
  ClassicLocaleScope classic;
  char* stop = nullptr;
  const double value = std::strtod(text, &stop);
  if (end) *end = stop;
  return value;
}
