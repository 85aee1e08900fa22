// vector's readers of ART, CUT, HRZ and MacPaint files and its writers of
// ART and RAW files, on small files built here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/art.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/raster_picture_frame.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;
using test_files::PutLE16;

class SmallRastersPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log outlives a single test, so it is emptied to keep messages of earlier tests out.
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(SmallRastersPictureTest, ArtReadAndWritten) {
  Bytes file;
  // The header is four little-endian words with the width second and the height fourth. Rows are
  // padded to 16 bits, so 9 pixels take two bytes.
  PutLE16(file, 0), PutLE16(file, 9), PutLE16(file, 0), PutLE16(file, 2);
  file.insert(file.end(), {0xA5, 0x80, 0x0F, 0x00});
  test_files::WriteFile(dir / "a.art", file);
  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("a.art"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 1);
  EXPECT_EQ(p.Width, 9);
  EXPECT_EQ(p.Rows[0][0], 0xA5);
  EXPECT_EQ(p.Rows[1][0], 0x0F);
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading ART:2"}));
  EXPECT_EQ(progress.steps, 2);

  ASSERT_TRUE(p.SaveByName(Path("b.art"), nullptr));
  // The saved file must equal the source byte for byte, zero words and row padding included.
  EXPECT_EQ(test_files::ReadFile(dir / "b.art"), file);

  // Other depths by the top bit of each pixel's brightness.
  RasterPicture gray;
  gray.Allocate(4, 1, 8);
  // 127 is the brightest value written as 0 and 128 the darkest written as 1, so the four pixels
  // give bits 0011, or 0x30 in the padded row.
  const std::uint32_t values[] = {0, 127, 128, 255};
  for (int x = 0; x < 4; ++x) gray.SetValue2D(x, 0, values[x]);
  ASSERT_TRUE(gray.SaveByName(Path("g.art"), nullptr));
  const Bytes written = test_files::ReadFile(dir / "g.art");
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written[8], 0x30);

  // 1-bit indices go by their colours: a palette of white, then black,
  // writes each pixel's complement.
  RasterPicture indexed;
  indexed.Allocate(8, 1, 1);
  indexed.Kind = 'P';
  indexed.Palette = NewPalette(2);
  // Entry 0 becomes white and entry 1 stays black. In 0xF0 the first four pixels are therefore
  // black and are written as 0, which gives 0x0F.
  for (int c = 0; c < 3; ++c) indexed.Palette->Entry(0)[c] = 255;
  indexed.Rows[0][0] = 0xF0;
  ASSERT_TRUE(indexed.SaveByName(Path("p.art"), nullptr));
  const Bytes inverted = test_files::ReadFile(dir / "p.art");
  ASSERT_EQ(inverted.size(), 10u);
  EXPECT_EQ(inverted[8], 0x0F);

  // The header calls for 12 bytes in all; a single byte more makes the reader decline the file.
  file.push_back(0);
  test_files::WriteFile(dir / "long.art", file);
  RasterPicture q;
  q.SetName(Path("long.art"));
  EXPECT_EQ(LoadArtPicture(q, nullptr), pr::NotThisFormat);
  EXPECT_FALSE(q.HasData());
}

TEST_F(SmallRastersPictureTest, CutPaletteOnlyUnderTheFramesName) {
  Bytes file;
  PutLE16(file, 4), PutLE16(file, 2), PutLE16(file, 0);
  // A count with the top bit set repeats the next byte, otherwise that many bytes follow as they
  // are. The second line thus unpacks to 1, 2, 7, 7. The length word before each line includes its
  // closing zero.
  for (const Bytes& line : {Bytes{0x84, 9}, Bytes{2, 1, 2, 0x82, 7}}) {
    PutLE16(file, static_cast<std::uint32_t>(line.size() + 1));
    file.insert(file.end(), line.begin(), line.end());
    file.push_back(0);
  }
  test_files::WriteFile(dir / "c.cut", file);
  Bytes palette = {'A', 'H'};
  palette.resize(40, 0);
  palette[12] = 255;
  // Each entry is three 16-bit words after the 40-byte header, so entry 9 is 246, 9, 3.
  for (int i = 0; i < 256; ++i) PutLE16(palette, 255 - i), PutLE16(palette, i), PutLE16(palette, 3);
  // The two names differ in letter case alone, so this check needs a file system that tells them
  // apart.
  test_files::WriteFile(dir / "c.pal", palette);  // not a name vector looks for

  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("c.cut"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 8);
  EXPECT_EQ(p.GetValue2D(3, 0), 9u);
  EXPECT_EQ(p.GetValue2D(3, 1), 7u);
  EXPECT_EQ(p.Palette, nullptr);
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading CUT:2"}));

  test_files::WriteFile(dir / "c.PAL", palette);
  p.LoadByName(Path("c.cut"), nullptr);
  ASSERT_TRUE(p.HasData());
  ASSERT_NE(p.Palette, nullptr);
  EXPECT_EQ(p.Kind, 'P');
  EXPECT_EQ(p.Palette->Entry(9)[0], 246);
  EXPECT_EQ(p.Palette->Entry(9)[1], 9);

  // The last line loses the value of its final run and the closing zero.
  file.resize(file.size() - 2);
  test_files::WriteFile(dir / "t.cut", file);
  RasterPicture t;
  t.SetName(Path("t.cut"));
  EXPECT_EQ(LoadCutPicture(t, nullptr), pr::IoError);
}

TEST_F(SmallRastersPictureTest, HrzIsAColourPictureOfSixBitSamples) {
  // 256 * 240 pixels of three samples, with no header: 184320 bytes.
  Bytes file(184320);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>((i * 5) % 64);
  test_files::WriteFile(dir / "h.hrz", file);
  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("h.hrz"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Bpp, 24);
  EXPECT_EQ(p.Width, 256);
  EXPECT_EQ(p.Height, 240);
  // Samples are multiplied by 4 to fill eight bits: index 772 holds 3860 % 64 = 20 and is stored
  // as 80.
  EXPECT_EQ(p.Rows[1][4], file[768 + 4] * 4);
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading HRZ:240"}));
  EXPECT_EQ(progress.steps, 240);

  // A sample above 63 does not fit six bits. Having it in the very last byte shows that the whole
  // file is examined before the picture is accepted.
  file[184319] = 64;
  test_files::WriteFile(dir / "x.hrz", file);
  RasterPicture q;
  q.SetName(Path("x.hrz"));
  EXPECT_EQ(LoadHrzPicture(q, nullptr), pr::NotThisFormat);
  EXPECT_FALSE(q.HasData());
}

TEST_F(SmallRastersPictureTest, MacPaintReadWithBlackAsZero) {
  Bytes file(512, 0);
  // 0xB9 is a PackBits run of 257 - 185 = 72 copies, one full row of 576 pixels in two bytes.
  for (int y = 0; y < 720; ++y) file.insert(file.end(), {0xB9, static_cast<std::uint8_t>(y)});
  test_files::WriteFile(dir / "m.mac", file);
  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("m.mac"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 1);
  EXPECT_EQ(p.Width, 576);
  EXPECT_EQ(p.Height, 720);
  // Bits are inverted on loading, so row 5 holds 0xFA; byte 71 is the last of the row.
  EXPECT_EQ(p.Rows[5][71], static_cast<std::uint8_t>(~5));
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading MAC:720"}));

  file[0] = 1;
  test_files::WriteFile(dir / "n.mac", file);
  RasterPicture q;
  q.SetName(Path("n.mac"));
  EXPECT_EQ(LoadMacPicture(q, nullptr), pr::NotThisFormat);
  file[0] = 0;
  // After the 512-byte header 88 bytes remain, enough for 44 of the 720 rows.
  file.resize(600);
  test_files::WriteFile(dir / "s.mac", file);
  q.SetName(Path("s.mac"));
  EXPECT_EQ(LoadMacPicture(q, nullptr), pr::IoError);
}

TEST_F(SmallRastersPictureTest, RawRowsAsStored) {
  RasterPicture p;
  p.Allocate(3, 2, 4);
  // The values 9 to 14 are packed two to a byte, and each row of three starts on a new byte, so
  // the fourth half-byte is 0.
  for (int i = 0; i < 6; ++i) p.SetValue2D(i % 3, i / 3, static_cast<std::uint32_t>(i + 9));
  ASSERT_TRUE(p.SaveByName(Path("r.raw"), nullptr));
  EXPECT_EQ(test_files::ReadFile(dir / "r.raw"), (Bytes{0x9A, 0xB0, 0xCD, 0xE0}));
  RasterPicture empty;
  EXPECT_FALSE(empty.SaveByName(Path("e.raw"), nullptr));
}

}  // namespace
