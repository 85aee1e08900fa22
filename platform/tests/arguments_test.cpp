/*
 * Checks how dos::ExpandArguments rewrites a command line: a word beginning with @ gives way to
 * the words of the file it names, and a wildcard pattern to the matching file names. Tests that
 * need files write them to a fresh directory. Whole result lists are mostly compared, program name
 * included, so order and untouched words count too.
 */
#include "platform/arguments.h"

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace {

// "@" followed by the name (built by appending: GCC 12 warns falsely about
// inserting in front of a temporary string).
std::string At(const std::string& name) { return std::string("@").append(name); }

// The argv pointers lead into the strings of args, which is taken by value and so outlives the
// call.
std::vector<std::string> Expand(std::vector<std::string> args, dos::ExpandOptions options = {}) {
  std::vector<const char*> argv{"prog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return dos::ExpandArguments(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(ExpandArguments, ResponseFilesAreReplacedByTheirWords) {
  TempDir dir;
  const std::string inner = dir.Write("inner.rsp", "x\n");
  // The unquoted @ word is read as a nested file and yields x, while the quoted one stays a
  // literal word.
  const std::string outer = dir.Write("outer.rsp", "  one\ttwo\n\"with space\" @" + inner + " \"@kept\"\n");
  EXPECT_EQ(Expand({"first", At(outer), "last"}),
            (std::vector<std::string>{"prog", "first", "one", "two", "with space", "x", "@kept", "last"}));
}

TEST(ExpandArguments, UnreadableResponseFileAndLoneAtStay) {
  TempDir dir;
  EXPECT_EQ(Expand({At(dir.File("missing.rsp")), "@"}),
            (std::vector<std::string>{"prog", At(dir.File("missing.rsp")), "@"}));
}

TEST(ExpandArguments, SelfReferenceStopsAtTheDepthLimit) {
  TempDir dir;
  const std::string loop = dir.File("loop.rsp");
  dir.Write("loop.rsp", "w " + At(loop));
  const auto out = Expand({At(loop)});
  // The program name, one w from each of eight nested readings, and the @ word left unexpanded at
  // the limit.
  ASSERT_EQ(out.size(), 1u + 8u + 1u);
  EXPECT_EQ(out.back(), At(loop));
}

TEST(ExpandArguments, WildcardsBecomeSortedMatchesWithTheirDirectory) {
  TempDir dir;
  dir.Write("b.bmp", "");
  dir.Write("a.BMP", "");
  dir.Write("c.gif", "");
  EXPECT_EQ(Expand({dir.File("*.bmp"), "/g"}),
            (std::vector<std::string>{"prog", dir.File("a.BMP"), dir.File("b.bmp"), "/g"}));
  // A pattern without a match stays as typed, and so does a matching one when wildcards are
  // switched off.
  EXPECT_EQ(Expand({dir.File("*.tif")}), (std::vector<std::string>{"prog", dir.File("*.tif")}));
  EXPECT_EQ(Expand({dir.File("*.bmp")}, {.response_files = true, .wildcards = false}),
            (std::vector<std::string>{"prog", dir.File("*.bmp")}));
}

TEST(ExpandArguments, QuotedResponseWordsAreNotExpanded) {
  TempDir dir;
  dir.Write("a.bmp", "");
  const std::string rsp = dir.Write("w.rsp", std::string("\"").append(dir.File("*.bmp")).append("\" ").append(dir.File("*.bmp")));
  EXPECT_EQ(Expand({At(rsp)}), (std::vector<std::string>{"prog", dir.File("*.bmp"), dir.File("a.bmp")}));
}

TEST(ExpandArguments, EmptyCommandLine) {
  EXPECT_TRUE(dos::ExpandArguments(0, nullptr).empty());
  EXPECT_EQ(Expand({}), (std::vector<std::string>{"prog"}));
}

}  // namespace
