#include "base/c_locale.h"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {
// The C locale object, made once; null when it cannot be made (the calls then
// run in the current locale, which is the C locale unless the program changed it).
locale_t ClassicLocale() {
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return classic;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal number text [p, end) that does not fit a double is too
// large for it (rather than too small): the power of ten of its first
// non-zero digit is not negative.
bool IsTooLarge(const char* p, const char* end) {
  constexpr long long kFar = 1'000'000'000'000LL;  // far beyond any double's range
  long long power = 0;
  long long fraction_zeros = 0;
  bool in_fraction = false;
  bool seen_digit = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      in_fraction = true;
    } else if (seen_digit) {
      if (!in_fraction && power < kFar) ++power;
    } else if (*p != '0') {
      seen_digit = true;
      power = in_fraction ? -(fraction_zeros + 1) : 0;
    } else if (in_fraction) {
      if (fraction_zeros < kFar) ++fraction_zeros;
    }
  }
  long long exponent = 0;
  if (p < end) {  // the exponent: e, an optional sign and digits
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && IsDigit(*p); ++p)
      if (exponent < kFar) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return power + exponent >= 0;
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
  const char* p = text;
  while (IsCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0.0;
  const char* after = text;  // no conversion: the end is the text itself
  if (*p != '+' && *p != '-') {  // from_chars would take a second sign
    const auto [ptr, ec] = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
    if (ec == std::errc()) {
      after = ptr;
    } else if (ec == std::errc::result_out_of_range) {
      after = ptr;
      value = IsTooLarge(p, ptr) ? HUGE_VAL : 0.0;
    }
  }
  if (end) *end = after;
  if (after == text) return 0.0;
  return negative ? -value : value;
}
