/*
 * Checks the DOS-style file search: the pattern matcher alone, then FindFirst and FindNext over a
 * real directory, then the wildcard test. The search tests share a fixture that fills a fresh
 * directory, and the search record carries the position from one call to the next.
 */
#include "platform/dir_search.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace {

// A question mark takes exactly one character, so e?ges refuses eges. A dot in the pattern must be
// present in the name, so *.* refuses noext.
TEST(MatchesPattern, DosStyleCaseInsensitiveWildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.BMP", "edges.bmp", true},  {"*.bmp", "EDGES.BMP", true}, {"*.bmp", "edges.bmpx", false},
      {"E?GES.*", "edges.gif", true}, {"e?ges", "eges", false},    {"*", "", true},
      {"*.*", "noext", false},        {"a*b*c", "aXXbYYc", true},  {"a*b*c", "aXXbYY", false},
      {"?", "x", true},               {"??", "x", false},          {"pic", "PIC", true},
      {"**x", "abx", true},           {"*a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dos::MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

// Four entries end in .bmp whatever the case, among them a dot file and a directory, so the
// attribute mask has something to filter.
class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("b.bmp", "12345");
    dir_.Write("A.BMP", "1");
    dir_.Write("c.gif", "1");
    dir_.Write(".hidden.bmp", "1");
    mkdir(dir_.File("sub.bmp").c_str(), 0755);
  }
  // Stops at the first non-zero result whatever its code, so an error and an empty match look the
  // same here.
  std::vector<std::string> FindAll(const std::string& pattern, std::uint8_t attributes) {
    std::vector<std::string> names;
    dos::SearchRec rec;
    for (int r = dos::FindFirst(pattern, attributes, rec); r == 0; r = dos::FindNext(rec))
      names.push_back(rec.name);
    return names;
  }
  TempDir dir_;
};

TEST_F(DirSearchTest, SortedSnapshotWithAttributeMask) {
  EXPECT_EQ(FindAll(dir_.File("*.bmp"), dos::attr::kAnyFile),
            (std::vector<std::string>{".hidden.bmp", "A.BMP", "b.bmp", "sub.bmp"}));
  // With a zero mask the dot file and the directory drop out, leaving the ordinary files.
  EXPECT_EQ(FindAll(dir_.File("*.bmp"), 0), (std::vector<std::string>{"A.BMP", "b.bmp"}));
}

TEST_F(DirSearchTest, FirstMatchCarriesSizeAndAttributes) {
  dos::SearchRec rec;
  // The pattern differs in case from the file, yet the record returns the name as spelled on disk.
  ASSERT_EQ(dos::FindFirst(dir_.File("B.BMP"), dos::attr::kAnyFile, rec), 0);
  EXPECT_EQ(rec.name, "b.bmp");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_EQ(rec.attributes & dos::attr::kDirectory, 0);
  EXPECT_EQ(dos::FindNext(rec), dos::kNoMoreFiles);
  ASSERT_EQ(dos::FindFirst(dir_.File("sub.*"), dos::attr::kAnyFile, rec), 0);
  EXPECT_NE(rec.attributes & dos::attr::kDirectory, 0);
}

TEST_F(DirSearchTest, NothingFoundAndMissingDirectory) {
  dos::SearchRec rec;
  EXPECT_EQ(dos::FindFirst(dir_.File("*.tif"), dos::attr::kAnyFile, rec), dos::kNoMoreFiles);
  EXPECT_EQ(rec.name, "");
  EXPECT_EQ(dos::FindFirst(dir_.File("nowhere/*.bmp"), dos::attr::kAnyFile, rec), dos::kPathNotFound);
  // A path ending in a slash has an empty pattern, which matches nothing although the directory
  // exists.
  EXPECT_EQ(dos::FindFirst(dir_.path() + "/", dos::attr::kAnyFile, rec), dos::kNoMoreFiles);
}

TEST(HasWildcards, StarOrQuestionMark) {
  EXPECT_TRUE(dos::HasWildcards("*.bmp"));
  EXPECT_TRUE(dos::HasWildcards("a?.bmp"));
  EXPECT_FALSE(dos::HasWildcards("a.bmp"));
}

}  // namespace
