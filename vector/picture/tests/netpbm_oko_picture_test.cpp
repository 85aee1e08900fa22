// vector's Netpbm reader and OKO reader and writer: files of netpbm and
// Pillow read as the library reads them, vector's own rules, and OKO files
// crossing between the two programs.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/oko.h"
#include "formats/pnm.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// Sets up a clean error log and a scratch directory; only the first test asks for outside tools.
class NetpbmOkoPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Writes the string by its length, so control bytes and zero bytes reach the file as they are.
  // The path is returned so that the call can be passed straight to SetName.
  std::string Write(const std::string& name, const std::string& text) const {
    test_files::WriteFile(dir / name, Bytes(text.begin(), text.end()));
    return Path(name);
  }
  std::filesystem::path dir;
};

// Every pixel of the picture equals the library's raster value.
void ExpectSameValues(const RasterPicture& p, const Image& image, const std::string& what) {
  // These checks leave only this helper when they fail, not the test that called it. They keep the
  // loop from running past either picture.
  ASSERT_NE(image.Raster, nullptr) << what;
  ASSERT_EQ(image.Raster->GetSize1D(), p.Width) << what;
  ASSERT_EQ(image.Raster->GetSize2D(), p.Height) << what;
  int wrong = 0;
  // Only the library's value is masked to 24 bits, so extra bits in vector's value count as a
  // mismatch. All mismatches are counted, and the first three are printed.
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      if (p.GetValue2D(x, y) != (image.Raster->GetValue2D(x, y) & 0xFFFFFF) && ++wrong < 4)
        ADD_FAILURE() << what << " pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0) << what;
}

TEST_F(NetpbmOkoPictureTest, ToolFilesReadAsTheLibraryReadsThem) {
  if (!test_files::HaveTool("pnmtopnm") || !test_files::HavePillow()) GTEST_SKIP() << "netpbm or Pillow missing";
  // The script goes through a file and not the command line, so its quotes need no care for the
  // shell. A width of 23 leaves one unused bit in each 3-byte row of the bitmap.
  const std::string script =
      "from PIL import Image\n"
      "w, h = 23, 9\n"
      "rgb = Image.new('RGB', (w, h))\n"
      "rgb.putdata([((x * 11) % 256, (y * 27) % 256, (x * y) % 256) for y in range(h) for x in range(w)])\n"
      "d = '" + dir.string() + "/'\n"
      "rgb.save(d + 'c.ppm')\n"
      "rgb.convert('L').save(d + 'g.pgm')\n"
      "rgb.convert('1').save(d + 'b.pbm')\n";
  test_files::WriteFile(dir / "make.py", Bytes(script.begin(), script.end()));
  ASSERT_TRUE(test_files::Run("/usr/bin/python3 '" + Path("make.py") + "'"));
  // Each raw file also gets a plain text twin. All three twins end in .pgm, even the colour one
  // and the bitmap, so the reader has to go by the magic number and not by the extension.
  for (const char* f : {"c", "g", "b"}) {
    const std::string from = Path(std::string(f) + (f[0] == 'c' ? ".ppm" : f[0] == 'g' ? ".pgm" : ".pbm"));
    ASSERT_TRUE(test_files::Run("pnmtopnm -plain '" + from + "' > '" + Path(std::string(f) + "p.pgm") + "'"));
  }
  struct Case {
    const char* file;
    int bpp;
    char kind;
  };
  // A raw file and its plain twin must give the same depth and kind.
  for (Case c : {Case{"c.ppm", 24, 'C'}, Case{"g.pgm", 8, 'G'}, Case{"b.pbm", 1, 'G'}, Case{"cp.pgm", 24, 'C'},
                 Case{"gp.pgm", 8, 'G'}, Case{"bp.pgm", 1, 'G'}}) {
    RasterPicture p;
    p.LoadByName(Path(c.file), nullptr);
    ASSERT_TRUE(p.HasData()) << c.file;
    EXPECT_EQ(ErrorLogCount(), 0) << c.file;
    EXPECT_EQ(p.Bpp, c.bpp) << c.file;
    EXPECT_EQ(p.Kind, c.kind) << c.file;
    ExpectSameValues(p, LoadPNM(Path(c.file).c_str()), c.file);
  }
}

TEST_F(NetpbmOkoPictureTest, NetpbmRulesOfVector) {
  // Rules seen by calling the reader directly. A sample of 300 is kept as a byte, 300 - 256 = 44.
  // A maximum of 1023 gives 16 bits. A control character stops the reading with success and leaves
  // the remaining samples 0. A width of 0 also counts as success, but without rows.
  const struct {
    const char* what;
    std::string text;
    PictureResult result;
    int bpp;  // 0: no rows
    std::vector<std::uint32_t> values;
  } cases[] = {
      {"samples are bytes", "P3 2 1 255 300 20 30 1 2 3", pr::Done, 24, {44 | 20 << 8 | 30 << 16, 0x030201}},
      {"comments before every number", std::string("P5 2 # c\n 1 # d\n255\n\x07\x09"), pr::Done, 8, {7, 9}},
      {"semicolon comment", "P2 3 1 255 1 ; 9 9\n2 3", pr::Done, 8, {1, 2, 3}},
      {"punctuation passed over", "P2 3 1 255 1,2:3", pr::Done, 8, {1, 2, 3}},
      {"control character ends", "P2 3 1 255 1\x01 2 3", pr::Done, 8, {1, 0, 0}},
      {"no width test", "P5 0 1 255\n", pr::Done, 0, {}},
      {"gray depth", "P2 2 1 1023 1000 5", pr::Done, 16, {1000, 5}},
      {"raw maximum not 255", "P5 1 1 65535\n\x01\x02", pr::BadData, 0, {}},
      {"other magic", "P7 1 1 255\n", pr::NotThisFormat, 0, {}},
      {"ends before the width", "P5 ", pr::IoError, 0, {}},
      {"raw rows cut", "P5 2 2 255\n\x01\x02\x03", pr::IoError, 0, {}},
  };
  for (const auto& c : cases) {
    RasterPicture p;
    p.SetName(Write("n.pgm", c.text));
    EXPECT_EQ(LoadNetpbmPicture(p, nullptr), c.result) << c.what;
    // Cases without rows stop here. The loop below divides by the width, so it must run only for
    // pictures that have data.
    if (c.bpp == 0) {
      EXPECT_FALSE(p.HasData()) << c.what;
      continue;
    }
    ASSERT_TRUE(p.HasData()) << c.what;
    EXPECT_EQ(p.Bpp, c.bpp) << c.what;
    // Values are listed row by row: index i is column i % Width of row i / Width.
    for (std::size_t i = 0; i < c.values.size(); ++i)
      EXPECT_EQ(p.GetValue2D(static_cast<int>(i % p.Width), static_cast<int>(i / p.Width)), c.values[i])
          << c.what << " " << i;
  }
}

TEST_F(NetpbmOkoPictureTest, OkoCrossesBetweenThePrograms) {
  // vector writes, the library reads.
  RasterPicture p;
  // Nine 4-bit pixels take 4.5 bytes, rounded up to 5 a row. With 4 rows after a header of 512
  // bytes the file is 532 bytes long.
  p.Allocate(9, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>(x + 3 * y) & 15);
  ASSERT_TRUE(p.SaveByName(Path("v.oko"), nullptr));
  const Bytes file = test_files::ReadFile(dir / "v.oko");
  ASSERT_EQ(file.size(), 512u + 4 * 5);
  // The length 22 is given so that the zero byte after the 21 visible characters is compared too.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 22), std::string("OBR2 Image File v3.05\0", 22));
  // Byte 92 is the low byte of the number of colours: 16 for 4 bits.
  EXPECT_EQ(file[92], 16);
  ExpectSameValues(p, LoadOKO(Path("v.oko").c_str()), "vector to library");

  // The library writes, vector reads (through the key and through the probe).
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(7, 3, 8);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 7; ++x) raster->SetValue2D(x, y, 30 * y + x);
  image.SetRaster(raster);
  ASSERT_EQ(SaveOKO(Path("l.oko").c_str(), image), 0);
  // The copy has an extension that does not name the format, so it can be recognised only by its
  // content.
  std::filesystem::copy_file(dir / "l.oko", dir / "l.dat");
  for (const char* name : {"l.oko", "l.dat"}) {
    RasterPicture q;
    q.LoadByName(Path(name), nullptr);
    ASSERT_TRUE(q.HasData()) << name;
    EXPECT_EQ(q.Bpp, 8) << name;
    EXPECT_EQ(ErrorLogCount(), 0) << name;
    // Compared with the picture in memory, not with the library's reading of the file, so an error
    // shared by the library's writer and reader would show.
    ExpectSameValues(q, image, name);
  }
}

TEST_F(NetpbmOkoPictureTest, OkoRulesOfVector) {
  // 24 bits are written with 0 colours, which vector's reader refuses.
  RasterPicture colour;
  colour.Allocate(2, 2, 24);
  colour.Kind = 'C';
  ASSERT_TRUE(colour.SaveByName(Path("c.oko"), nullptr));
  EXPECT_EQ(test_files::ReadFile(dir / "c.oko")[92], 0);
  RasterPicture back;
  back.SetName(Path("c.oko"));
  EXPECT_EQ(LoadOkoPicture(back, nullptr), pr::BadData);

  // 16 bits: 0xFFFF colours, 16 bits again.
  RasterPicture wide;
  wide.Allocate(3, 1, 16);
  // Both bytes of 0xBEEF are different and not zero, so a lost or swapped byte changes the value.
  wide.SetValue2D(2, 0, 0xBEEF);
  ASSERT_TRUE(wide.SaveByName(Path("w.oko"), nullptr));
  RasterPicture wideBack;
  wideBack.SetName(Path("w.oko"));
  ASSERT_EQ(LoadOkoPicture(wideBack, nullptr), pr::Done);
  EXPECT_EQ(wideBack.Bpp, 16);
  EXPECT_EQ(wideBack.GetValue2D(2, 0), 0xBEEFu);

  // Colours 255 round to 8 bits; rows cut short are an input/output error.
  Bytes header(80, 0);
  const char text[] = "OBR2 Image File";
  std::copy(text, text + 15, header.begin());
  for (unsigned v : {0u, 0u, 0u, 0u, 2u, 2u, 255u, 0u}) test_files::PutLE16(header, v);
  header.resize(512, 0);
  Bytes whole = header;
  whole.insert(whole.end(), {1, 2, 3, 4});
  test_files::WriteFile(dir / "g.oko", whole);
  RasterPicture gray;
  gray.SetName(Path("g.oko"));
  ASSERT_EQ(LoadOkoPicture(gray, nullptr), pr::Done);
  EXPECT_EQ(gray.Bpp, 8);
  EXPECT_EQ(gray.GetValue2D(1, 1), 4u);
  // One byte less cuts the last row. The same picture object is loaded again on purpose: after the
  // failure it must not still hold the rows of the load before.
  whole.pop_back();
  test_files::WriteFile(dir / "g.oko", whole);
  EXPECT_EQ(LoadOkoPicture(gray, nullptr), pr::IoError);
  EXPECT_FALSE(gray.HasData());
  // A file that ends inside the 512-byte header is refused as another format, not as an
  // input/output error.
  header.resize(300);
  test_files::WriteFile(dir / "g.oko", header);
  EXPECT_EQ(LoadOkoPicture(gray, nullptr), pr::NotThisFormat);
}

TEST_F(NetpbmOkoPictureTest, TruncationAtEveryFewBytesNeverCrashes) {
  // The header announces 4 * 3 pixels of 3 bytes, which matches the 36 bytes added below, so the
  // full text is a complete file.
  std::string raw = "P6 4 3 255\n";
  for (int i = 0; i < 36; ++i) raw += static_cast<char>(i * 7);
  const std::string texts[] = {raw, "P1\n# c\n3 2\n101\n010\n", "P3 2 1 255 1 2 3 4 5 6\n"};
  // Every length is tried, from the empty file to the whole text, for raw colour, a plain bitmap
  // with a comment and plain colour. The cuts fall in the magic number, in the sizes and among the
  // samples.
  for (const std::string& whole : texts)
    for (std::size_t length = 0; length <= whole.size(); ++length) {
      RasterPicture p;
      p.SetName(Write("t.ppm", whole.substr(0, length)));
      const PictureResult result = LoadNetpbmPicture(p, nullptr);
      // Any of the four codes will do, because the right one depends on where the cut falls. What
      // counts is that the reader returns one of them for every length.
      EXPECT_TRUE(result == pr::Done || result == pr::IoError || result == pr::NotThisFormat ||
                  result == pr::BadData)
          << length;
    }
}

}  // namespace
