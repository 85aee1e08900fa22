/*
 * Pins the exact text that ReportError writes to standard error for a code and an object address,
 * and the message AbstractCalled prints before the process dies. ReportLine captures the output
 * and a parameterised test compares whole lines with it, newline included. The death tests run
 * their call in a child process, so the test program itself survives.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ReportLine(ErrorCode code, const void* object) {
  testing::internal::CaptureStderr();
  ReportError(code, object);
  return testing::internal::GetCapturedStderr();
}

std::string Address(const void* p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

struct ReportCase {
  ErrorCode code;
  const char* expected_prefix;
};

class ReportErrorTest : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportErrorTest, PrintsClassAndErrorForm) {
  int object = 0;
  const ReportCase& c = GetParam();
  EXPECT_EQ(ReportLine(c.code, &object), std::string(c.expected_prefix) + " (" + Address(&object) + ")\n");
}

// The byte above the low one picks the class and the low byte the error: 0x106 gives Strings and
// 6. An unlisted class prints as ?. As a 32-bit value -0x101 is 0xFFFFFEFF, so its low byte prints
// as 255.
INSTANTIATE_TEST_SUITE_P(
    Codes, ReportErrorTest,
    testing::Values(ReportCase{0x101, "Strings::Error \"Not enough memory\""},
                    ReportCase{0x106, "Strings::Error 6"},
                    ReportCase{0x401, "Matrix::Error \"Not enough memory\""},
                    ReportCase{0x408, "Matrix::Error 8"},
                    ReportCase{0x701, "Raster::Error \"Not enough memory\""},
                    ReportCase{0x203, "Sets::Error 3"},
                    ReportCase{0x807, "DblList::Error 7"},
                    ReportCase{0x900, "?::Error 0"},
                    ReportCase{0x05, "?::Error 5"},
                    ReportCase{-0x101, "?::Error 255"}),
    [](const testing::TestParamInfo<ReportCase>& info) {
      char name[32];
      // The prefix keeps names unique, as gtest requires: 0x101 and -0x101 share a magnitude.
      std::snprintf(name, sizeof name, "%s0x%X", info.param.code < 0 ? "minus" : "",
                    static_cast<unsigned>(info.param.code < 0 ? -info.param.code : info.param.code));
      return std::string(name);
    });

TEST(AbstractCalledTest, PrintsNameAndAborts) {
  EXPECT_DEATH(AbstractCalled("Raster1DAbstract::SetPalette"),
               "Abstract function 'Raster1DAbstract::SetPalette' called!");
}

TEST(AbstractCalledTest, NullNamePrintsEmptyQuotes) {
  EXPECT_DEATH(AbstractCalled(nullptr), "Abstract function '' called!");
  EXPECT_DEATH(AbstractCalled(), "Abstract function '' called!");
}

}  // namespace
