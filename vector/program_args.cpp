/*
 * Interprets the program's arguments as text alone, without touching the file system.
 * IsNumberArgument looks at the first character only, so ParseErrorLimit must still check the
 * whole text: "5x" passes the first and fails the second.
 */
#include "vector/program_args.h"

#include <charconv>
#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

}  // namespace

std::string DefaultOutputName(std::string_view input) {
  const std::size_t slash = input.rfind('/');
  const std::size_t component = slash == std::string_view::npos ? 0 : slash + 1;
  // Starting one past the component's first character spares a leading dot. In "dir/.PIC" the
  // component starts at 4 and the search at 5 finds nothing, so substr keeps the whole name.
  const std::size_t dot = input.find('.', component + 1);
  std::string name(input.substr(0, dot));
  return name + ".VEC";
}

bool IsNumberArgument(std::string_view argument) {
  return !argument.empty() && (argument[0] == '+' || IsDigit(argument[0]));
}

bool ParseErrorLimit(std::string_view argument, double& value) {
  std::string_view text = argument;
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  // The grammar is checked here; from_chars alone would also take "inf",
  // "nan" and hexadecimal forms.
  std::size_t at = SkipDigits(text, 0);
  const bool integerDigits = at > 0;
  bool fractionDigits = false;
  if (at < text.size() && text[at] == '.') {
    const std::size_t after = SkipDigits(text, at + 1);
    fractionDigits = after > at + 1;
    at = after;
  }
  // One side of the point is enough: "5." and ".5" pass, "." does not.
  if (!integerDigits && !fractionDigits) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t after = SkipDigits(text, exponent);
    if (after == exponent) return false;
    at = after;
  }
  if (at != text.size()) return false;
  double parsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // Well-formed text can still be out of range, such as "1e999", which from_chars reports as an
  // error.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  if (!std::isfinite(parsed) || !(parsed > 0)) return false;
  value = parsed;
  return true;
}

std::string PatternDirectory(std::string_view pattern) {
  const std::size_t slash = pattern.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(pattern.substr(0, slash + 1));
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}
