// vector's WPG reader: its own rules (the last bitmap, mirror and flip
// without placement, colour maps over a ramp, the end record, sample sizes
// above 8, messages on the console), its result codes, and files cut short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/wpg.h"
#include "test_files.h"
#include "platform/text_screen.h"
#include "platform/vga_adapter.h"
#include "vector/picture/console.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/raster_picture_frame.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;
using test_files::PutLE16;

// Gives the result code directly; the picture needs its name first, which the fixture's Load sets.
const PictureReader LoadWpgPicture = ReadInFrame<ReadWpgInFrame>;

// Exactly 16 bytes, matching the 16 stored after the signature as the start of the data, so
// records can be appended right behind it. A key other than 0 marks the file as encrypted.
Bytes Header(int major, int key = 0) {
  Bytes b = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 22, static_cast<std::uint8_t>(major), 0};
  PutLE16(b, static_cast<std::uint32_t>(key));
  PutLE16(b, 0);
  return b;
}

// Writes 16-bit values low byte first, followed by the tail as it is: the fixed fields of a record
// and then its coded data.
Bytes Words(std::initializer_list<std::uint32_t> words, const Bytes& tail = {}) {
  Bytes b;
  for (std::uint32_t w : words) PutLE16(b, w);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// The length is a single byte here, so data has to stay below 255 bytes; the cast would cut a
// larger size silently.
void Record1(Bytes& b, std::uint8_t type, const Bytes& data) {
  b.push_back(type);
  b.push_back(static_cast<std::uint8_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// Level 2 records have a four-byte head with the type second and the length last; the same size
// limit applies.
void Record2(Bytes& b, std::uint8_t type, const Bytes& data) {
  b.insert(b.end(), {0, type, 0, static_cast<std::uint8_t>(data.size())});
  b.insert(b.end(), data.begin(), data.end());
}

Bytes Bitmap2(std::uint32_t width, std::uint32_t height, int code, const Bytes& rows) {
  Bytes b = Words({width, height});
  b.push_back(static_cast<std::uint8_t>(code));
  b.push_back(1);
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

class WpgPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log outlives a test, and ResultCodes reads entry 1, which must not come from an earlier
    // one.
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  // Each call overwrites the same scratch file, so a test can go through many variants; the
  // picture passed in keeps the outcome for the caller to inspect.
  PictureResult Load(RasterPicture& p, const Bytes& bytes, PercentProgress* progress = nullptr) {
    const std::string path = (dir / "PIC.WPG").string();
    test_files::WriteFile(path, bytes);
    p.SetName(path);
    return LoadWpgPicture(p, progress);
  }
  std::filesystem::path dir;
};

TEST_F(WpgPictureTest, LastBitmapMirroredWithItsMapOverARamp) {
  Bytes f = Header(1);
  Record1(f, 0x0B, Words({1, 1, 8, 75, 75}, {0x01, 9}));
  Record1(f, 0x0E, Words({1, 3}, {10, 20, 30, 40, 50, 60, 70, 80, 90}));  // 3 entries: a ramp of 4
  // Each row is a count of 1 and one literal byte holding three 2-bit pixels: 0x1B starts 00 01
  // 10, 0x24 starts 00 10 01. The placement fields must leave the size at 3 x 2.
  Record1(f, 0x14, Words({0x805A, 0, 0, 47, 47, 3, 2, 2, 75, 75}, {0x01, 0x1B, 0x01, 0x24}));
  RasterPicture p;
  RecordingProgress progress;
  ASSERT_EQ(Load(p, f, &progress), pr::Done);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 3);
  EXPECT_EQ(p.Height, 2);
  EXPECT_EQ(p.Kind, 'P');
  // Rows 0 1 2 and 0 2 1, mirrored.
  EXPECT_EQ(p.GetValue2D(0, 0), 2u);
  EXPECT_EQ(p.GetValue2D(2, 0), 0u);
  EXPECT_EQ(p.GetValue2D(0, 1), 1u);
  EXPECT_EQ(p.GetValue2D(1, 1), 2u);
  ASSERT_NE(p.Palette, nullptr);
  ASSERT_EQ(p.Palette->Count, 4);
  // The map starts at index 1, so entry 0 keeps the ramp's black and the nine bytes fill entries 1
  // to 3.
  EXPECT_EQ(p.Palette->Entry(0)[0], 0);
  EXPECT_EQ(p.Palette->Entry(1)[0], 10);
  EXPECT_EQ(p.Palette->Entry(3)[2], 90);
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading WPG:1", "Loading WPG:2"}));
  // Both bitmaps are decoded, 1 + 2 rows, although only the second one remains.
  EXPECT_EQ(progress.steps, 3);
}

TEST_F(WpgPictureTest, LevelTwoRules) {
  Bytes f = Header(2);
  // Sample size 9 counts as 8; XOR on the first row says so on the console.
  Record2(f, 14, Bitmap2(8, 1, 8, {0x7E, 0x7D, 9, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 0x7F, 1}));
  // This record ends the file's data. The 1 x 1 bitmap behind it must not be read: the width stays
  // 8 and only one progress start is recorded.
  Record2(f, 2, {});
  Record2(f, 14, Bitmap2(1, 1, 4, {0x00, 1}));
  RasterPicture p;
  RecordingProgress progress;
  // The message goes to the console; a console on a test screen of its own
  // shows it whatever earlier tests left bound to the output.
  vga::SetWindowEnabled(false);
  bios::ResetTextScreenForTest(80, 25);
  InitConsole();
  // Called only to throw away what was printed so far, so that `said` holds the output of this
  // load alone.
  bios::TakePlainOutputForTest();
  const PictureResult result = Load(p, f, &progress);
  const std::string said(bios::TakePlainOutputForTest());
  ASSERT_EQ(result, pr::Done);
  EXPECT_NE(said.find("WPG token XOR on the first line is not supported, please report!"), std::string::npos);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Bpp, 24);
  EXPECT_EQ(p.Width, 8);
  EXPECT_EQ(p.GetValue2D(0, 0), 0x030201u);
  // The eight literal bytes end inside the third pixel: bytes 6 and 7 of the row are 7 and 8, and
  // the zero that follows is its last channel.
  EXPECT_EQ(p.GetValue2D(2, 0), 0x000807u);
  EXPECT_EQ(p.GetValue2D(3, 0), 0u);
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading WPG l.2:1"}));
}

TEST_F(WpgPictureTest, ResultCodes) {
  Bytes good = Header(1);
  Record1(good, 0x0B, Words({2, 1, 8, 75, 75}, {0x02, 1, 2}));
  struct Case {
    const char* what;
    Bytes bytes;
    PictureResult result;
    // Whether the picture still has data afterwards, which does not follow from the result code.
    bool rows;
  } cases[] = {
      {"good", good, pr::Done, true},
      {"encrypted", Header(1, 7), pr::Encrypted, false},
      {"not WPG", Bytes(40, 'x'), pr::NotThisFormat, false},
      {"level 3", Header(3), pr::BadData, false},
      {"rows end early", Bytes(good.begin(), good.end() - 1), pr::BadData, true},
  };
  for (const Case& c : cases) {
    RasterPicture p;
    EXPECT_EQ(Load(p, c.bytes), c.result) << c.what;
    EXPECT_EQ(p.HasData(), c.rows) << c.what;
  }
  // Through the dispatcher: an encrypted file named WPG records -8.
  test_files::WriteFile(dir / "LOCKED.WPG", Header(2, 1));
  RasterPicture p;
  p.LoadByName((dir / "LOCKED.WPG").string(), nullptr);
  EXPECT_FALSE(p.HasData());
  ASSERT_GE(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::Encrypted);
}

TEST_F(WpgPictureTest, TruncatedFilesNeverBreak) {
  Bytes f = Header(2);
  // A colour map and a bitmap with several row codes, so that the cuts fall inside record heads,
  // map entries and coded rows.
  Record2(f, 12, Words({0, 2}, {1, 2, 3, 0, 4, 5, 6, 0}));
  Record2(f, 14, Bitmap2(5, 3, 2, {0x7D, 2, 0x80, 1, 2, 0x7E, 0xFE, 0, 0x00, 5, 6}));
  // Runs from the empty file up to and including the whole one. The result is ignored, as a short
  // file may give any code; each load only has to return.
  for (std::size_t n = 0; n <= f.size(); ++n) {
    RasterPicture p;
    Load(p, Bytes(f.begin(), f.begin() + static_cast<long>(n)));
  }
}

}  // namespace
