// vector's plain-text reader and writer: integer matrices only, through the
// dispatcher's TXT key.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "vector/picture/dispatch.h"

namespace {

using test_files::Bytes;

class TxtPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  // Returns the full path, so a call can stand directly as the argument of LoadByName, whose
  // choice of reader depends on the name.
  std::string Put(const std::string& name, const std::string& text) {
    test_files::WriteFile(dir / name, Bytes(text.begin(), text.end()));
    return (dir / name).string();
  }
  std::filesystem::path dir;
};

// The depth follows the largest value: 6 fits in 4 bits, 1 in a single bit, 300 needs more than 8
// and gets 16, and 70000 exceeds 65535 and gets 32. The 3000000000 lies above the signed 32-bit
// range but below 4294967296.
TEST_F(TxtPictureTest, ReadsIntegerMatrices) {
  struct Case {
    const char* text;
    int width, height, bpp;
  } cases[] = {
      {"1 2 3\n4 5 6\n", 3, 2, 4},
      {"1 2.5\n3 4\n", 2, 2, 4},  // the fraction is skipped, no double mode
      {"0 1\n1 0\n", 2, 2, 1},
      {"1 300\n", 2, 1, 16},
      {"70000 1\n", 2, 1, 32},
      {"3000000000 1\n", 2, 1, 32},  // no sign: a large value, never doubles
  };
  for (const Case& c : cases) {
    RasterPicture p;
    p.LoadByName(Put("m.TXT", c.text), nullptr);
    ASSERT_TRUE(p.HasData()) << c.text;
    EXPECT_EQ(p.Width, c.width) << c.text;
    EXPECT_EQ(p.Height, c.height) << c.text;
    EXPECT_EQ(p.Bpp, c.bpp) << c.text;
    EXPECT_EQ(p.Kind, 'G') << c.text;
    EXPECT_EQ(ErrorLogCount(), 0) << c.text;
  }
  RasterPicture p;
  // The second row is one value short, and the 2.5 must not turn into two columns.
  p.LoadByName(Put("v.TXT", "1 2.5 7\n70000 9\n"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.GetValue2D(1, 0), 2u);
  // If the 5 after the point counted as a value of its own, it would stand here instead of the 7.
  EXPECT_EQ(p.GetValue2D(2, 0), 7u);
  EXPECT_EQ(p.GetValue2D(0, 1), 70000u);
  // The missing value is filled with 0; the width comes from the longer row.
  EXPECT_EQ(p.GetValue2D(2, 1), 0u);
}

TEST_F(TxtPictureTest, RefusesWhatIsNoMatrix) {
  RasterPicture words;
  words.LoadByName(Put("w.TXT", "some words\n"), nullptr);
  EXPECT_FALSE(words.HasData());
  RasterPicture single;
  // A single column of numbers is not taken as a matrix, although each line holds a valid integer.
  single.LoadByName(Put("s.TXT", "1\n2\n3\n"), nullptr);
  EXPECT_FALSE(single.HasData());
  ASSERT_GE(ErrorLogCount(), 1);
  // Both loads write to the same log, so the last entry is the one for the single column.
  EXPECT_EQ(ErrorLogEntry(ErrorLogCount()), picture_result::NothingLoaded);
}

TEST_F(TxtPictureTest, WritesEveryValueAndReadsItBack) {
  RasterPicture p;
  p.LoadByName(Put("in.TXT", "1 2 3\n4 5 15\n"), nullptr);
  ASSERT_TRUE(p.HasData());
  const std::string out = (dir / "out.TXT").string();
  ASSERT_TRUE(p.SaveByName(out, nullptr));
  const Bytes written = test_files::ReadFile(out);
  // Each value is followed by a blank, the last of a line too, and lines end with a bare line
  // feed.
  EXPECT_EQ(std::string(written.begin(), written.end()), "1 2 3 \n4 5 15 \n");

  RasterPicture wide;
  wide.LoadByName(Put("w.TXT", "65535 1\n0 300\n"), nullptr);
  // Writes over the file of the first save; text left from it would show in the comparison.
  ASSERT_TRUE(wide.SaveByName(out, nullptr));
  const Bytes again = test_files::ReadFile(out);
  EXPECT_EQ(std::string(again.begin(), again.end()), "65535 1 \n0 300 \n");

  RasterPicture empty;
  // A picture that was never loaded has no rows to write, so saving reports failure.
  EXPECT_FALSE(empty.SaveByName(out, nullptr));
}

TEST_F(TxtPictureTest, TruncatedFilesAreSafe) {
  const std::string text = "1 2 3 ; c\n4.5 6 7\n8 9\n";
  // Cuts inside the comment, the fraction and the shorter last row as well. Nothing is checked but
  // that loading returns.
  for (size_t n = 0; n < text.size(); ++n) {
    RasterPicture p;
    p.LoadByName(Put("cut.TXT", text.substr(0, n)), nullptr);
  }
}

}  // namespace
