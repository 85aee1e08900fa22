/*
 * Table-driven checks of how command-line words are classified and turned into an output name, an
 * error limit or a directory prefix, with no program run or file access.
 */
#include "vector/program_args.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultOutputNameTest, CutsAtTheFirstDotOfTheLastComponent) {
  // A leading dot does not count as the cut: ".PIC" just gains ".VEC", while ".." is cut at its
  // second dot, giving "." plus ".VEC".
  const std::pair<const char*, const char*> cases[] = {
      {"EDGES.BMP", "EDGES.VEC"},   {"A.B.C", "A.VEC"},
      {".PIC", ".PIC.VEC"},         {"NAME", "NAME.VEC"},
      {"dir.x/E.BMP", "dir.x/E.VEC"}, {"../pic/e.bmp", "../pic/e.VEC"},
      {"dir/.hidden", "dir/.hidden.VEC"}, {"", ".VEC"},
      {"..", "..VEC"},              {"a/b", "a/b.VEC"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(DefaultOutputName(input), expected) << input;
}

TEST(ParseErrorLimitTest, AcceptsOnlyStrictPositiveDecimals) {
  const std::pair<const char*, double> good[] = {
      {"2", 2}, {"0.01", 0.01}, {"+1.5", 1.5}, {"5.", 5}, {"1e-2", 0.01}, {"3E+1", 30}, {".5", 0.5},
  };
  for (const auto& [text, expected] : good) {
    double value = -1;
    EXPECT_TRUE(ParseErrorLimit(text, value)) << text;
    EXPECT_DOUBLE_EQ(value, expected) << text;
  }
  // 1e400 overflows a double and 1e-400 underflows it; both must be refused.
  const char* bad[] = {"1x", "0", "0.0", "+", "", "1e", "1e400", "1e-400", "+inf", "+nan",
                       "0x10", "1.2.3", "1,5", " 1", "1 ", "-1", "++1", "."};
  for (const char* text : bad) {
    // The preset 7 must survive, so a refused text leaves the caller's limit unchanged.
    double value = 7;
    EXPECT_FALSE(ParseErrorLimit(text, value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
}

TEST(ProgramArgsTest, NumberArgumentsAndPatterns) {
  EXPECT_TRUE(IsNumberArgument("2"));
  // Classification is looser than parsing: "+x" counts as a number here, yet ".5", which
  // ParseErrorLimit accepts, does not.
  EXPECT_TRUE(IsNumberArgument("+x"));
  EXPECT_FALSE(IsNumberArgument("-1"));
  EXPECT_FALSE(IsNumberArgument(".5"));
  EXPECT_FALSE(IsNumberArgument(""));
  EXPECT_EQ(PatternDirectory("dir/sub/*.bmp"), "dir/sub/");
  EXPECT_EQ(PatternDirectory("*.bmp"), "");
  EXPECT_TRUE(HasWildcard("a?.bmp"));
  EXPECT_TRUE(HasWildcard("*"));
  EXPECT_FALSE(HasWildcard("a.bmp"));
}

}  // namespace
