// vector's BMP reader and writer against files of Pillow and ImageMagick and
// against small files built here.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/bmp.h"
#include "platform/heap.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// The colour a picture pixel shows: R, G, B bytes of a colour picture, the
// palette entry of an index, or the gray ramp value of a gray pixel.
std::uint32_t ShownColour(const RasterPicture& p, int x, int y) {
  const std::uint32_t v = p.GetValue2D(x, y);
  if (p.Kind == 'C') return v & 0xFFFFFF;
  if (p.Kind == 'P' && p.Palette) {
    // An index past the palette's end counts as black: with 3 entries in a 4-bit picture, index 9
    // gives 0 and nothing behind the entries is read.
    if (v >= p.Palette->Count) return 0;
    const std::uint8_t* e = p.Palette->Entry(v);
    return e[0] | (e[1] << 8) | (std::uint32_t{e[2]} << 16);
  }
  // Scales a gray value to 0-255 by the largest value of its depth: 1 at 1 bit gives 255, 5 at 4
  // bits gives 5 * 255 / 15 = 85, and 8-bit values stay as they are. A 'P' picture without a
  // palette lands here too.
  const std::uint32_t g = v * 255 / ((1u << p.Bpp) - 1);
  return g | (g << 8) | (g << 16);
}

// Pillow's decoding of a file as R, G, B bytes.
Bytes PillowRgb(const std::string& path, const std::string& raw) {
  // The paths stand in single quotes inside a double-quoted shell argument, so neither may contain
  // a quote character. A failed run is recorded, but the helper goes on to read the file.
  EXPECT_TRUE(test_files::Run("/usr/bin/python3 -c \"from PIL import Image; "
                              "open('" + raw + "', 'wb').write(Image.open('" + path +
                              "').convert('RGB').tobytes())\""));
  return test_files::ReadFile(raw);
}

void ExpectSamePixels(const RasterPicture& p, const Bytes& rgb, const std::string& what) {
  // Pillow's rows carry no padding, so 29 x 13 pixels must give exactly 1131 bytes. The loops
  // index rgb without further checks, and a failure here returns from this helper alone, not from
  // the calling test.
  ASSERT_EQ(rgb.size(), std::size_t{p.Width} * p.Height * 3) << what;
  int wrong = 0;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      const std::size_t i = (std::size_t(y) * p.Width + x) * 3;
      const std::uint32_t want = rgb[i] | (rgb[i + 1] << 8) | (std::uint32_t{rgb[i + 2]} << 16);
      // Each mismatch is counted, but the pre-increment lets just the first three print a message,
      // so a wholly wrong picture does not flood the output.
      if (ShownColour(p, x, y) != want && ++wrong < 4)
        ADD_FAILURE() << what << " pixel " << x << "," << y << ": " << std::hex
                      << ShownColour(p, x, y) << " != " << want;
    }
  EXPECT_EQ(wrong, 0) << what;
}

class BmpPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error log outlives a single test, and the tests check its count and its first entry, so
    // whatever an earlier test logged has to go first.
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

// A width of 29 exercises the row padding: 87 bytes are stored as 88 at 24 bits, 29 as 32 at 8
// bits, and at 1 bit the last byte has 3 unused bits. The colours change differently across and
// down, so swapped axes or channels give wrong pixels.
TEST_F(BmpPictureTest, ReadsFilesOfIndependentToolsAsPillowDoes) {
  if (!test_files::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  const std::string script =
      "from PIL import Image\n"
      "w, h = 29, 13\n"
      "rgb = Image.new('RGB', (w, h))\n"
      "rgb.putdata([((x * 9) % 256, (y * 19) % 256, (x * y) % 256) for y in range(h) for x in range(w)])\n"
      "d = '" + dir.string() + "/'\n"
      "rgb.save(d + 'c24.bmp')\n"
      "rgb.convert('RGBA').save(d + 'c32.bmp')\n"
      "rgb.convert('L').save(d + 'g8.bmp')\n"
      "rgb.convert('1').save(d + 'b1.bmp')\n"
      "rgb.quantize(200).save(d + 'p8.bmp')\n";
  test_files::WriteFile(dir / "make.py", Bytes(script.begin(), script.end()));
  ASSERT_TRUE(test_files::Run("/usr/bin/python3 '" + Path("make.py") + "'"));
  std::vector<std::string> files = {"c24.bmp", "c32.bmp", "g8.bmp", "b1.bmp", "p8.bmp"};
  if (test_files::HaveTool("convert-im6.q16")) {
    ASSERT_TRUE(test_files::Run("convert-im6.q16 '" + Path("c24.bmp") +
                                "' -colors 12 -type palette -compress RLE 'BMP3:" +
                                Path("rle8.bmp") + "'"));
    ASSERT_TRUE(test_files::Run("convert-im6.q16 '" + Path("c24.bmp") +
                                "' -colors 9 -type palette 'BMP3:" + Path("p4.bmp") + "'"));
    // OS/2 core headers (12 bytes, 3-byte palette entries).
    ASSERT_TRUE(test_files::Run("convert-im6.q16 '" + Path("c24.bmp") +
                                "' -colors 14 -type palette 'BMP2:" + Path("os2p4.bmp") + "'"));
    ASSERT_TRUE(test_files::Run("convert-im6.q16 '" + Path("c24.bmp") + "' -type truecolor 'BMP2:" +
                                Path("os2c24.bmp") + "'"));
    files.push_back("rle8.bmp");
    files.push_back("p4.bmp");
    files.push_back("os2p4.bmp");
    files.push_back("os2c24.bmp");
  }
  for (const std::string& f : files) {
    RasterPicture p;
    p.LoadByName(Path(f), nullptr);
    ASSERT_TRUE(p.HasData()) << f;
    // The count adds up over the loop, so an entry logged for one file also fails this check for
    // the files after it.
    EXPECT_EQ(ErrorLogCount(), 0) << f;
    ExpectSamePixels(p, PillowRgb(Path(f), Path(f + ".rgb")), f);

    // The library's reader of the same file shows the same colours.
    const Image image = LoadBMP(Path(f).c_str());
    ASSERT_NE(image.Raster, nullptr) << f;
    ASSERT_EQ(image.Raster->GetSize2D(), p.Height) << f;
    int differ = 0;
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x)
        if (image.GetPixelRGB(x, y) != ShownColour(p, x, y)) ++differ;
    EXPECT_EQ(differ, 0) << f;
  }
  // Pillow stores a colour table in the 8-bit gray and the 1-bit file, yet both must come back
  // without a Palette, so the reader has to recognise a plain gray ramp. The 32-bit file comes
  // back at 24 bits, without its fourth byte.
  RasterPicture gray, bits, colour;
  gray.LoadByName(Path("g8.bmp"), nullptr);
  EXPECT_EQ(gray.Kind, 'G');
  EXPECT_EQ(gray.Palette, nullptr);
  bits.LoadByName(Path("b1.bmp"), nullptr);
  EXPECT_EQ(bits.Bpp, 1);
  EXPECT_EQ(bits.Palette, nullptr);
  colour.LoadByName(Path("c32.bmp"), nullptr);
  EXPECT_EQ(colour.Bpp, 24);
  EXPECT_EQ(colour.Kind, 'C');
}

// A 40-byte-header bitmap of 8-bit pixels with a 256-entry palette.
Bytes Bitmap8(int width, int height, const Bytes& rows_bottom_up, std::uint32_t header_size = 40,
              std::uint16_t bits = 8, const char* type = "BM") {
  // Fields are appended in file order: 14 bytes of file header, then the info header. The
  // compression field therefore lies at byte 14 + 16 = 30, which other tests patch to turn this
  // plain bitmap into a compressed one.
  Bytes b(type, type + 2);
  // The 256 entries of 4 bytes are written at any depth, so with the default header the pixels
  // start at 14 + 40 + 1024 = 1078 even for 1-bit or 24-bit pixels. Reading them right means
  // following this offset, not deriving it from the depth.
  const std::uint32_t offset = 14 + header_size + 1024;
  test_files::PutLE32(b, offset + static_cast<std::uint32_t>(rows_bottom_up.size()));
  test_files::PutLE32(b, 0);
  test_files::PutLE32(b, offset);
  test_files::PutLE32(b, header_size);
  test_files::PutLE32(b, static_cast<std::uint32_t>(width));
  test_files::PutLE32(b, static_cast<std::uint32_t>(height));
  test_files::PutLE16(b, 1);
  test_files::PutLE16(b, bits);
  for (int i = 0; i < 6; ++i) test_files::PutLE32(b, 0);
  // Longer headers are filled up with zeros; at 40 bytes nothing changes. A size below 40 would
  // cut off fields already written, so this helper cannot build a 12-byte header.
  b.resize(14 + header_size, 0);
  // Entry i is B = i, G = 255 - i, R = 7. No entry is gray, so the table cannot pass for a gray
  // ramp and an 8-bit picture keeps Kind 'P'.
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {std::uint8_t(i), std::uint8_t(255 - i), 7, 0});
  b.insert(b.end(), rows_bottom_up.begin(), rows_bottom_up.end());
  return b;
}

TEST_F(BmpPictureTest, HeaderRulesOfVector) {
  const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};  // 3 x 2, padded to 4
  const struct {
    const char* what;
    Bytes file;
    PictureResult result;
  } cases[] = {
      {"40-byte header", Bitmap8(3, 2, rows), pr::Done},
      {"124-byte header", Bitmap8(3, 2, rows, 124), pr::Done},
      {"CI type", Bitmap8(3, 2, rows, 40, 8, "CI"), pr::Done},
      {"56-byte header", Bitmap8(3, 2, rows, 56), pr::NotThisFormat},
      {"16 bits", Bitmap8(3, 2, rows, 40, 16), pr::NotThisFormat},
      {"other type", Bitmap8(3, 2, rows, 40, 8, "XX"), pr::NotThisFormat},
  };
  for (const auto& c : cases) {
    test_files::WriteFile(dir / "h.bmp", c.file);
    RasterPicture p;
    p.SetName(Path("h.bmp"));
    // The reader is called directly to see its own result, since LoadByName reports through the
    // error log and may probe other formats. It takes the file name from the picture, hence
    // SetName first.
    EXPECT_EQ(LoadBmpPicture(p, nullptr), c.result) << c.what;
    if (c.result != pr::Done) continue;
    ASSERT_TRUE(p.HasData()) << c.what;
    EXPECT_EQ(p.Kind, 'P') << c.what;
    EXPECT_EQ(p.GetValue2D(0, 0), 4u) << c.what;  // the top row is stored last
    EXPECT_EQ(p.GetValue2D(2, 1), 3u) << c.what;
    EXPECT_EQ(p.Palette->Entry(4)[0], 7) << c.what;  // R from B, G, R
    EXPECT_EQ(p.Palette->Entry(4)[2], 4) << c.what;
  }

  Bytes top_down = Bitmap8(3, -2, rows);
  test_files::WriteFile(dir / "t.bmp", top_down);
  RasterPicture p;
  p.LoadByName(Path("t.bmp"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.GetValue2D(0, 0), 1u);

  Bytes compressed = Bitmap8(3, 2, rows);
  // Unlike the 16-bit file above, which is NotThisFormat, a bitmap with this compression is
  // recognised and then refused as BadData.
  compressed[30] = 4;  // embedded JPEG
  test_files::WriteFile(dir / "j.bmp", compressed);
  p.SetName(Path("j.bmp"));
  EXPECT_EQ(LoadBmpPicture(p, nullptr), pr::BadData);
  // p still held the picture of t.bmp, so this also checks that a failed load drops the old
  // pixels.
  EXPECT_FALSE(p.HasData());
}

TEST_F(BmpPictureTest, ThirtyTwoBitPixelsAreColourWhateverTheHeader) {
  // 2 x 1 pixels of B, G, R, A after a 12-byte and after a 40-byte header.
  const Bytes pixels = {0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x00};
  Bytes core = {'B', 'M'};
  test_files::PutLE32(core, 26 + 8);
  test_files::PutLE32(core, 0);
  test_files::PutLE32(core, 26);
  test_files::PutLE32(core, 12);
  // The 12-byte header has 16-bit fields for width, height, planes and depth; the 40-byte header
  // below stores width and height in 32 bits.
  for (std::uint16_t v : {2, 1, 1, 32}) test_files::PutLE16(core, v);
  core.insert(core.end(), pixels.begin(), pixels.end());
  Bytes info = {'B', 'M'};
  test_files::PutLE32(info, 54 + 8);
  test_files::PutLE32(info, 0);
  test_files::PutLE32(info, 54);
  for (std::uint32_t v : {40u, 2u, 1u}) test_files::PutLE32(info, v);
  test_files::PutLE16(info, 1);
  test_files::PutLE16(info, 32);
  for (int i = 0; i < 6; ++i) test_files::PutLE32(info, 0);
  info.insert(info.end(), pixels.begin(), pixels.end());
  for (const Bytes* file : {&core, &info}) {
    test_files::WriteFile(dir / "c32.bmp", *file);
    RasterPicture p;
    p.SetName(Path("c32.bmp"));
    ASSERT_EQ(LoadBmpPicture(p, nullptr), pr::Done);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(p.Bpp, 24);
    EXPECT_EQ(p.Kind, 'C');
    EXPECT_EQ(ShownColour(p, 0, 0), 0x102030u);  // R, G, B bytes: R = 0x30
    // The fourth byte is 0x99 in the first pixel and 0 in this one; neither value changes the
    // colour or blanks the pixel.
    EXPECT_EQ(ShownColour(p, 1, 0), 0x405060u);
  }
}

TEST_F(BmpPictureTest, RleStreamsAtOtherDepthsReadAsTheLibraryReadsThem) {
  const struct {
    const char* what;
    int width;
    std::uint16_t bits;
    std::uint8_t compression;
    Bytes stream;
  } cases[] = {
      // RLE8 bytes into 4-bit rows of 2 bytes; the absolute run is cut there.
      {"RLE8 at 4 bits", 4, 4, 1, {2, 0x12, 0, 0, 0, 3, 0xAB, 0xCD, 0xEF, 0, 0, 1}},
      {"RLE8 at 1 bit", 9, 1, 1, {2, 0xA5, 0, 0, 1, 0x80, 0, 1}},
      {"RLE4 at 8 bits", 3, 8, 2, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}},
  };
  // In the first stream 2, 0x12 is a run of two bytes, 0, 0 ends the row, 0, 3 announces three
  // literal bytes followed by a pad byte, and 0, 1 ends the picture. A row of 4 pixels at 4 bits
  // holds two bytes, so 0xEF has no place.
  for (const auto& c : cases) {
    Bytes file = Bitmap8(c.width, 2, c.stream, 40, c.bits);
    file[30] = c.compression;
    test_files::WriteFile(dir / "r.bmp", file);
    RasterPicture p;
    p.SetName(Path("r.bmp"));
    ASSERT_EQ(LoadBmpPicture(p, nullptr), pr::Done) << c.what;
    ASSERT_TRUE(p.HasData()) << c.what;
    const Image image = LoadBMP(Path("r.bmp").c_str());
    ASSERT_NE(image.Raster, nullptr) << c.what;
    // The library's reader supplies the expected values, so someSet keeps the test from passing
    // when both readers return nothing but zeros.
    bool someSet = false;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.width; ++x) {
        EXPECT_EQ(p.GetValue2D(x, y), image.Raster->GetValue2D(x, y)) << c.what << " " << x << "," << y;
        someSet = someSet || p.GetValue2D(x, y) != 0;
      }
    EXPECT_TRUE(someSet) << c.what;
  }
}

TEST_F(BmpPictureTest, TruncatedRowsLeaveNoPicture) {
  Bytes file = Bitmap8(3, 2, {1, 2, 3, 0, 4, 5, 6, 0});
  // Three of the 8 pixel bytes stay, so not even the first stored row is whole with its pad byte.
  file.resize(file.size() - 5);
  test_files::WriteFile(dir / "cut.bmp", file);
  RasterPicture p;
  p.LoadByName(Path("cut.bmp"), nullptr);
  EXPECT_FALSE(p.HasData());
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::IoError);
}

TEST_F(BmpPictureTest, TruncationAtEveryFewBytesNeverCrashes) {
  // 80 bytes cover the largest case, 4 rows of 5 pixels at 32 bits. The other depths need less,
  // such as 64 bytes at 24 bits and 32 at 8.
  Bytes pixels;
  for (int i = 0; i < 5 * 4 * 4; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 37));
  // The stream holds a run, a literal block with its pad byte, a move by (1, 1) and a run of 9 in
  // a row of 5 pixels. The complete file must load as Done, so overlong runs are cut and are no
  // error.
  Bytes rle8 = Bitmap8(5, 4, {3, 9, 0, 5, 1, 2, 3, 4, 5, 0, 0, 2, 1, 1, 2, 7, 0, 0, 9, 8, 0, 1});
  rle8[30] = 1;
  // The file size field is left at zero here, and the complete file must still give Done, so the
  // reader may not rely on that field.
  Bytes core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 5, 0, 4, 0, 1, 0, 24, 0};
  core.insert(core.end(), pixels.begin(), pixels.end());
  const Bytes files[] = {Bitmap8(5, 4, pixels), Bitmap8(5, -4, pixels, 108, 24), Bitmap8(5, 4, pixels, 40, 32),
                         Bitmap8(5, 4, pixels, 40, 4), rle8, core};
  for (const Bytes& whole : files) {
    // Sizes go 0, 7, 14 and so on; std::min makes the last step land exactly on the full size,
    // where the break ends the loop.
    for (std::size_t size = 0;; size = std::min(size + 7, whole.size())) {
      test_files::WriteFile(dir / "cut.bmp", Bytes(whole.begin(), whole.begin() + size));
      RasterPicture p;
      p.SetName(Path("cut.bmp"));
      const PictureResult result = LoadBmpPicture(p, nullptr);
      // A cut file may still give Done when just spare bytes behind the last row are gone, as at 8
      // bits. BadData is not accepted at any cut.
      EXPECT_TRUE(result == pr::Done || result == pr::IoError || result == pr::NotThisFormat) << size;
      if (size == whole.size()) {
        EXPECT_EQ(result, pr::Done);
        break;
      }
    }
  }
}

TEST_F(BmpPictureTest, ShortFileClaimingHugeRowsTakesNoMemory) {
  // 16000 x 16000 pixels claimed by a file of a few bytes: the rows are not
  // even tried (a heap of 1 MB would refuse them with -5).
  Bytes file = Bitmap8(16000, 16000, {1, 2, 3, 4});
  test_files::WriteFile(dir / "huge.bmp", file);
  dos::SetHeapBudget(1 << 20);
  RasterPicture p;
  p.SetName(Path("huge.bmp"));
  EXPECT_EQ(LoadBmpPicture(p, nullptr), pr::IoError);
  // The budget stays in force until it is lifted. The check above is an EXPECT, so this line runs
  // even when it fails; an ASSERT would return early and leave later tests with the small heap.
  dos::SetHeapBudget(std::nullopt);
  EXPECT_FALSE(p.HasData());
  // The reader hands its error back without logging it; the entry seen in
  // TruncatedRowsLeaveNoPicture comes with LoadByName.
  EXPECT_EQ(ErrorLogCount(), 0);
}

TEST_F(BmpPictureTest, BmpNamedPcxIsFoundByTheProbe) {
  test_files::WriteFile(dir / "X.PCX", Bitmap8(3, 2, {1, 2, 3, 0, 4, 5, 6, 0}));
  RasterPicture p;
  p.LoadByName(Path("X.PCX"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 3);
  EXPECT_EQ(ErrorLogCount(), 0);
}

TEST_F(BmpPictureTest, BitmapArrayReadsTheDeepestColourIcon) {
  // Two "BA" headers, each followed by a "CI" element: 1 bit, then 8 bits.
  Bytes one = Bitmap8(2, 1, {0x80, 0, 0, 0}, 40, 1, "CI");
  Bytes eight = Bitmap8(2, 1, {9, 8, 0, 0}, 40, 8, "CI");
  Bytes file;
  auto array_head = [&](std::uint32_t next) {
    file.insert(file.end(), {'B', 'A'});
    test_files::PutLE32(file, 14);
    test_files::PutLE32(file, next);
    test_files::PutLE32(file, 0);
  };
  // The first element has 14 + 40 + 1024 + 4 = 1082 bytes, so the second array header starts at 14
  // + 1082 = 1096 and its element at 1110.
  const std::uint32_t second = 14 + static_cast<std::uint32_t>(one.size());
  array_head(second);
  const std::size_t first_element = file.size();
  file.insert(file.end(), one.begin(), one.end());
  array_head(0);
  const std::size_t second_element = file.size();
  file.insert(file.end(), eight.begin(), eight.end());
  // Pixel offsets of array elements count from the start of the file.
  auto fix_offset = [&](std::size_t element, std::uint32_t palette_bytes) {
    const std::uint32_t offset = static_cast<std::uint32_t>(element) + 14 + 40 + palette_bytes;
    for (int i = 0; i < 4; ++i) file[element + 10 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
  };
  fix_offset(first_element, 1024);
  fix_offset(second_element, 1024);
  test_files::WriteFile(dir / "icons.bmp", file);
  RasterPicture p;
  p.LoadByName(Path("icons.bmp"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 8);
  EXPECT_EQ(p.GetValue2D(0, 0), 9u);
  EXPECT_EQ(p.GetValue2D(1, 0), 8u);

  // An icon element with a longer info header: not this format.
  file[second_element + 14] = 108;
  test_files::WriteFile(dir / "icons.bmp", file);
  p.SetName(Path("icons.bmp"));
  // A 108-byte header is accepted in a plain "BM" file, as the truncation test shows, so the rule
  // is stricter inside an array.
  EXPECT_EQ(LoadBmpPicture(p, nullptr), pr::NotThisFormat);
}

TEST_F(BmpPictureTest, WriterRoundTripsThroughPillow) {
  if (!test_files::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  const struct {
    int bpp;
    char kind;
    bool palette;
  } cases[] = {{1, 'G', false}, {4, 'P', true}, {8, 'G', false}, {8, 'C', false}, {24, 'C', false}};
  for (const auto& c : cases) {
    RasterPicture p;
    p.Allocate(13, 5, static_cast<std::uint16_t>(c.bpp));
    p.Kind = c.kind;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>(x * 40503 + y * 977));
    if (c.palette) {
      p.Palette = NewPalette(3);  // fewer entries than the depth holds
      p.Palette->Entry(1)[0] = 250;
      p.Palette->Entry(2)[1] = 120;
    }
    const std::string name = Path(std::string("w").append(std::to_string(c.bpp)) + c.kind + ".bmp");
    ASSERT_TRUE(p.SaveByName(name, nullptr)) << name;
    const Bytes rgb = PillowRgb(name, name + ".rgb");
    // An 8-bit colour pixel packs R in bits 5-7, G in 2-4 and B in 0-1, which ShownColour does not
    // unpack. For v = 0xB5 the file must show R 0xA0, G 0xA0 and B 0x40.
    if (c.kind == 'C' && c.bpp == 8) {
      for (std::size_t i = 0; i < 13 * 5; ++i) {
        const std::uint32_t v = p.GetValue2D(static_cast<int>(i % 13), static_cast<int>(i / 13));
        EXPECT_EQ(rgb[3 * i], v & 0xE0) << name;
        EXPECT_EQ(rgb[3 * i + 1], (v << 3) & 0xE0) << name;
        EXPECT_EQ(rgb[3 * i + 2], (v << 6) & 0xC0) << name;
      }
      continue;
    }
    ExpectSamePixels(p, rgb, name);
    const Bytes file = test_files::ReadFile(name);
    const std::uint32_t offset = file[10] | (file[11] << 8);
    // The table is sized by the depth, not by the palette: at 4 bits 16 entries give 54 + 64 = 118
    // although the palette has 3. The largest offset is 1078, so two bytes of the field are
    // enough.
    EXPECT_EQ(offset, c.bpp == 24 ? 54u : 54u + (4u << c.bpp)) << name;
    // Rows are padded to a multiple of 4 bytes: 13 pixels at 24 bits take 39 bytes and are stored
    // as 40.
    EXPECT_EQ(file.size(), offset + 5 * ((p.RowBytes() + 3) & ~3u)) << name;

    RasterPicture back;
    back.LoadByName(name, nullptr);
    ASSERT_TRUE(back.HasData());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) EXPECT_EQ(back.GetValue2D(x, y), p.GetValue2D(x, y)) << name;
  }
  RasterPicture deep;
  deep.Allocate(2, 2, 16);
  EXPECT_FALSE(deep.SaveByName(Path("d.bmp"), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir / "d.bmp"));
}

TEST_F(BmpPictureTest, MissingFileWithAndWithoutAKnownKey) {
  RasterPicture p;
  p.LoadByName((dir / "gone.png").string(), nullptr);
  EXPECT_FALSE(p.HasData());
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::IoError);  // the open error, as -3

  // Without a known key the BMP probe meets the open error and stops.
  ClearErrorLog();
  p.LoadByName((dir / "gone.xyz").string(), nullptr);
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(ErrorLogCount(), 0);
}

}  // namespace

namespace {

// Records what a load or save tells its progress indicator.
TEST_F(BmpPictureTest, ProgressCaptionsAndOneStepPerRow) {
  test_files::WriteFile(dir / "p.bmp", Bitmap8(3, 2, {1, 2, 3, 0, 4, 5, 6, 0}));
  // In this mode the step count starts over with each start: after the save below it is 2 again,
  // although the test clears just the captions.
  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("p.bmp"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading BMP:2"}));
  EXPECT_EQ(progress.steps, 2);

  progress.starts.clear();
  ASSERT_TRUE(p.SaveByName(Path("q.bmp"), &progress));
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Saving:2", "Saving BMP:2"}));
  EXPECT_EQ(progress.steps, 2);

  // A file of 65536 bytes without any header is taken as 256 rows of 256 bytes, hence the 256
  // steps.
  test_files::WriteFile(dir / "r.raw", Bytes(65536, 'r'));
  progress.starts.clear();
  p.LoadByName(Path("r.raw"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading Plain RAS:256"}));
  EXPECT_EQ(progress.steps, 256);
}

}  // namespace
