/*
 * Runs ParseDoubleC and strtod over one table of texts and requires the same value, sign and end
 * position from both. Hexadecimal text gets a test of its own because the two differ there: strtod
 * reads "0x10" as 16.
 */
#include "base/c_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The tests run in the C locale, where strtod itself is the reference for
// every decimal text.
const char* const kDecimalTexts[] = {
    "1.5e3",   " \t\n-2.5x", "+4",      "+-4",    "-+4",       "-",          "+",       ".",
    "",        "e5",         "x1",      "1-2",    "1e",        "1e+",        "1.e2",    ".5",
    "5.",      "-0",         "00012",   "1e400",  "-1e400",    "1e-400",     "-1e-400", "4e-320",
    "1.7976931348623157e308",  "1.7976931348623159e308", "2.4703282292062328e-324",
    "2.4703282292062327e-324", "0.000000000000000000000000000001e-300",
    "100000000000000000000000000000e300", "1e99999999999999999999", "1e-99999999999999999999",
    "inf",     "-Infinity",  "nan",     "NAN",    "- 5",       "\v+.25e-1;",
};

TEST(ParseDoubleC, AgreesWithStrtodOnDecimalTexts) {
  for (const char* text : kDecimalTexts) {
    SCOPED_TRACE(std::string("text \"") + text + "\"");
    const char* end = nullptr;
    const double value = ParseDoubleC(text, &end);
    char* expected_end = nullptr;
    const double expected = std::strtod(text, &expected_end);
    // The end offset shows how much was consumed: "1e+" has no exponent digits, so parsing stops
    // after "1" at offset 1.
    EXPECT_EQ(end - text, expected_end - text);
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_EQ(value, expected);
      // 0.0 == -0.0 holds, so only the sign bit tells "-0" from "0".
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
    }
  }
}

TEST(ParseDoubleC, HexadecimalTextIsItsLeadingZero) {
  const char* text = "0x10";
  const char* end = nullptr;
  EXPECT_EQ(ParseDoubleC(text, &end), 0.0);
  EXPECT_EQ(end, text + 1);
}

}  // namespace
