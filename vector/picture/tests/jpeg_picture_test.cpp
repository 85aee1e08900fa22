// vector's JPEG reader and writer against libjpeg-turbo's own tools.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats/jpeg.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// A binary PPM (P6) or PGM (P5) of the given samples.
Bytes Netpbm(bool colour, int width, int height, const Bytes& samples) {
  // For a colour picture of 37 by 23 the header is "P6", "37 23" and "255" on three lines. The
  // samples follow the third newline at once, so nothing may be added after it.
  const std::string head = std::string(colour ? "P6\n" : "P5\n") + std::to_string(width) + " " +
                           std::to_string(height) + "\n255\n";
  Bytes b(head.begin(), head.end());
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

// Samples after the header of a binary PPM written by djpeg.
Bytes PpmSamples(const Bytes& ppm) {
  // The header ends at the third newline, and counting stops there, so a sample whose value is 10
  // is not taken for a line end. Input with fewer than three newlines gives an empty result.
  int newlines = 0;
  std::size_t i = 0;
  while (i < ppm.size() && newlines < 3)
    if (ppm[i++] == '\n') ++newlines;
  return Bytes(ppm.begin() + static_cast<std::ptrdiff_t>(i), ppm.end());
}

// The death tests below use this fixture too, through an alias, so they are also skipped when the
// tools are missing.
class JpegPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp returns here and keeps the test body from running, so no test sees an empty
    // dir.
    if (!test_files::HaveTool("cjpeg") || !test_files::HaveTool("djpeg"))
      GTEST_SKIP() << "libjpeg-turbo-progs (cjpeg, djpeg) is not installed";
    // The error log is reached through free functions and outlives a test, so it is emptied first.
    // Tests that compare ErrorLogCount with an exact number depend on this.
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(JpegPictureTest, ReadsColourAndGrayFilesAsDjpegDoes) {
  // Neither side is a multiple of 8, so the JPEG blocks at the right and bottom edges are only
  // partly used. A row is 3 * 37 = 111 bytes.
  const int w = 37, h = 23;
  Bytes rgb, gray;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The casts wrap modulo 256. Only the third component goes that far: 36 * 22 = 792 is stored
      // as 24.
      rgb.insert(rgb.end(), {std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x * y)});
      gray.push_back(std::uint8_t(x * 5 + y * 3));
    }
  test_files::WriteFile(dir / "c.ppm", Netpbm(true, w, h, rgb));
  test_files::WriteFile(dir / "g.pgm", Netpbm(false, w, h, gray));
  // The base name picks the layout: "c" goes through the colour file, "g" through the gray one.
  // Both share the checks below, so the gray reference has to be brought to three samples a pixel
  // first.
  for (const char* base : {"c", "g"}) {
    const std::string src = Path(base) + (base[0] == 'c' ? ".ppm" : ".pgm");
    const std::string jpg = Path(base) + ".JPG";
    const std::string ref = Path(base) + "_ref.ppm";
    ASSERT_TRUE(test_files::Run("cjpeg -quality 90 '" + src + "' > '" + jpg + "'"));
    // JPEG loses detail, so the reference is djpeg's decoding of the same file and not the samples
    // made above. That allows an exact comparison.
    ASSERT_TRUE(test_files::Run("djpeg -pnm '" + jpg + "' > '" + ref + "'"));
    Bytes expected = PpmSamples(test_files::ReadFile(ref));
    if (base[0] == 'g') {  // djpeg writes a PGM; the picture holds R = G = B
      Bytes tripled;
      for (std::uint8_t v : expected) tripled.insert(tripled.end(), {v, v, v});
      expected = tripled;
    }

    RasterPicture p;
    p.LoadByName(jpg, nullptr);
    ASSERT_TRUE(p.HasData()) << base;
    EXPECT_EQ(p.Kind, 'C');
    EXPECT_EQ(p.Bpp, 24);
    ASSERT_EQ(p.Width, w);
    ASSERT_EQ(p.Height, h);
    Bytes got;
    // Only the first 3 * w bytes of each row are taken, so bytes a row may hold beyond its pixels
    // do not enter the comparison.
    for (int y = 0; y < h; ++y) got.insert(got.end(), p.Rows[y], p.Rows[y] + 3 * w);
    EXPECT_EQ(got, expected) << base;

    // The library's reader of the same file gives the same pixels.
    const Image image = LoadPictureJPG(jpg.c_str());
    ASSERT_NE(image.Raster, nullptr) << base;
    // Mismatches are counted and reported once, instead of up to 37 * 23 = 851 separate failures.
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (image.GetPixelRGB(x, y) != (p.GetValue2D(x, y) & 0xFFFFFF)) ++differ;
    EXPECT_EQ(differ, 0) << base;
    EXPECT_EQ(ErrorLogCount(), 0);
  }
}

// Four-component files (ImageMagick writes YCCK with inverted inks) become
// colour pictures, as in the library.
TEST_F(JpegPictureTest, FourComponentFilesReadAsTheLibraryReadsThem) {
  // This comes on top of the fixture's check for cjpeg and djpeg, so the test needs all three
  // tools.
  if (!test_files::HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
  const int w = 37, h = 23;
  Bytes rgb;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgb.insert(rgb.end(), {std::uint8_t(x * 7), std::uint8_t(y * 11), std::uint8_t(x * y)});
  test_files::WriteFile(dir / "c.ppm", Netpbm(true, w, h, rgb));
  const std::string jpg = Path("CMYK.JPG");
  ASSERT_TRUE(test_files::Run("convert-im6.q16 '" + Path("c.ppm") + "' -colorspace CMYK '" + jpg + "'"));
  RasterPicture p;
  p.LoadByName(jpg, nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Bpp, 24);
  const Image image = LoadPictureJPG(jpg.c_str());
  ASSERT_NE(image.Raster, nullptr);
  // Agreement of the two readers is not enough, since both could turn the inks the wrong way
  // round. The count of black pixels tests the picture itself: fewer than 851 / 2 = 425 may be
  // black.
  int differ = 0, dark = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (image.GetPixelRGB(x, y) != (p.GetValue2D(x, y) & 0xFFFFFF)) ++differ;
      if ((p.GetValue2D(x, y) & 0xFFFFFF) == 0) ++dark;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_LT(dark, w * h / 2);  // inks inverted: not a black picture
}

TEST_F(JpegPictureTest, WritesEveryLayoutAsRgb) {
  // One row for each pixel layout the writer is given. The palette flag is separate from the kind,
  // because kind 'P' is also tried with no palette set.
  const struct {
    char kind;
    int bpp;
    bool palette;
  } cases[] = {{'G', 8, false}, {'G', 1, false}, {'P', 4, true}, {'P', 8, false}, {'C', 24, false}};
  for (const auto& c : cases) {
    RasterPicture p;
    p.Allocate(16, 16, static_cast<std::uint16_t>(c.bpp));
    p.Kind = c.kind;
    // The edge between the halves is at x = 8, the border of an 8 by 8 block. The same 0xFFFFFF is
    // stored at every depth, and in the 4-bit case it reads as index 15.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) p.SetValue2D(x, y, x < 8 ? 0 : 0xFFFFFF);
    if (c.palette) {
      p.Palette = NewPalette(16);
      // Only the red byte is set. The expected colour (200, 0, 0), and black for index 0 on the
      // left, rely on NewPalette starting with zeros.
      p.Palette->Entry(15)[0] = 200;  // index 15: (200, 0, 0)
    }
    const std::string jpg = Path("out.jpg");
    ASSERT_TRUE(p.SaveByName(jpg, nullptr)) << c.kind << c.bpp;
    // The option -ppm makes djpeg write three samples a pixel even for a gray JPEG, so the size is
    // 16 * 16 * 3 = 768 in every case.
    ASSERT_TRUE(test_files::Run("djpeg -ppm '" + jpg + "' > '" + Path("out.ppm") + "'"));
    const Bytes samples = PpmSamples(test_files::ReadFile(Path("out.ppm")));
    ASSERT_EQ(samples.size(), 16u * 16 * 3);
    // Right half: white, gray 128 for a 1-bit pixel, or the palette colour.
    int r = 255, g = 255, b = 255;
    if (c.bpp == 1) r = g = b = 128;
    if (c.palette) g = b = 0, r = 200;
    if (c.kind == 'P' && !c.palette) r = g = b = 255;
    // Row 8, column 12 lies well inside the right half: (8 * 16 + 12) * 3 = 420. Probing away from
    // the edge, with a tolerance of 6, leaves room for compression loss.
    const std::uint8_t* px = &samples[(8 * 16 + 12) * 3];
    EXPECT_NEAR(px[0], r, 6) << c.kind << c.bpp;
    EXPECT_NEAR(px[1], g, 6) << c.kind << c.bpp;
    EXPECT_NEAR(px[2], b, 6) << c.kind << c.bpp;
    EXPECT_NEAR(samples[(8 * 16 + 2) * 3], 0, 6);
  }
}

TEST_F(JpegPictureTest, MissingFileReportsItsOpenError) {
  RasterPicture p;
  p.SetName(Path("none.jpg"));
  // Calling the reader directly shows its result code, which LoadByName does not hand back here.
  EXPECT_EQ(LoadJpegPicture(p, nullptr), 2);
  p.LoadByName("", nullptr);
  // The count covers both calls above: together they leave exactly one entry. Entries are numbered
  // from 1.
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::IoError);
}

using JpegPictureDeathTest = JpegPictureTest;

TEST_F(JpegPictureDeathTest, DecodingErrorEndsWithExitCodeTwo) {
  test_files::WriteFile(dir / "bad.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0, 3, 'x', 'y'});
  RasterPicture p;
  p.SetName(Path("bad.jpg"));
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
  // file exists, so the failure comes from its content and not from opening it.
  EXPECT_EXIT(LoadJpegPicture(p, nullptr), ::testing::ExitedWithCode(2), "");
}

TEST_F(JpegPictureDeathTest, UncreatableFileEndsWithExitCodeOne) {
  RasterPicture p;
  p.Allocate(2, 2, 8);
  // The directory is never made, so creating the file must fail. Rows are allocated beforehand, so
  // the picture has something to save. Exit code 1 here differs from the 2 of a decoding error.
  p.SetName(Path("no_such_dir/out.jpg"));
  EXPECT_EXIT(SaveJpegPicture(p, nullptr), ::testing::ExitedWithCode(1), "");
}

}  // namespace
