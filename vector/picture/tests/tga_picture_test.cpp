// vector's Targa reader: files of Pillow and of the library, and the
// frame's own rules on crafted files.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/tga.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/progress.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// Builds the 18 bytes that open a Targa file, 16-bit fields low byte first. The leading 0 is the
// length of the ID field, so the colour map or, without one, the pixels must follow directly.
// Nothing is checked, which lets a test write headers that contradict themselves.
Bytes Header(int mapType, int type, unsigned mapFirst, unsigned mapLength, int mapBits, unsigned width,
             unsigned height, int depth, int descriptor = 0) {
  Bytes b = {0, static_cast<std::uint8_t>(mapType), static_cast<std::uint8_t>(type)};
  test_files::PutLE16(b, mapFirst);
  test_files::PutLE16(b, mapLength);
  b.push_back(static_cast<std::uint8_t>(mapBits));
  for (unsigned v : {0u, 0u, width, height}) test_files::PutLE16(b, v);
  b.push_back(static_cast<std::uint8_t>(depth));
  b.push_back(static_cast<std::uint8_t>(descriptor));
  return b;
}

// The first argument is taken by value, so a header can be passed straight in and grown into a
// whole file while the second stays untouched.
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TgaPictureTest : public ::testing::Test {
 protected:
  // The error log is not tied to one picture, so entries left by an earlier test would otherwise
  // be counted in this one.
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // Copies the log in order so that a test can compare all of it at once. Entries are numbered
  // from 1, hence the loop up to and including the count.
  std::vector<PictureResult> Log() const {
    std::vector<PictureResult> log;
    for (int i = 1; i <= ErrorLogCount(); ++i) log.push_back(ErrorLogEntry(i));
    return log;
  }
  std::filesystem::path dir;
};

TEST_F(TgaPictureTest, ReadsFilesOfPillowAsPillowDoes) {
  if (!test_files::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  // The script is passed to the shell inside double quotes, so its Python may use only single
  // quotes. Each .rgb file holds Pillow's own reading of the saved Targa file, top row first with
  // 3 bytes a pixel, and serves as the expected result.
  const std::string script =
      "from PIL import Image\n"
      "w, h = 29, 13\n"
      "rgb = Image.new('RGB', (w, h))\n"
      "rgb.putdata([((x * 9) % 256, (y * 19) % 256, (x * y) % 256) for y in range(h) for x in range(w)])\n"
      "d = '" + dir.string() + "/'\n"
      "rgb.save(d + 'C.TGA')\n"
      "rgb.save(d + 'T.TGA', orientation=1)\n"
      "rgb.convert('L').save(d + 'G.TGA')\n"
      "rgb.quantize(100).save(d + 'P.TGA')\n"
      "for n in 'CGPT':\n"
      "  open(d + n + '.rgb', 'wb').write(Image.open(d + n + '.TGA').convert('RGB').tobytes())\n";
  ASSERT_TRUE(test_files::Run("/usr/bin/python3 -c \"" + script + "\""));
  // T is stored top row first.
  for (const char* name : {"C", "G", "P", "T"}) {
    RasterPicture p;
    RecordingProgress progress;
    p.LoadByName(Path(std::string(name) + ".TGA"), &progress);
    ASSERT_TRUE(p.HasData()) << name;
    EXPECT_EQ(ErrorLogCount(), 0) << name;
    // The file's letter is also the expected kind, except for T, which is a colour picture under
    // another name.
    EXPECT_EQ(p.Kind, name[0] == 'T' ? 'C' : name[0]) << name;
    // Loading must call Start once with the height as its total and then Step once per row, 13
    // times here.
    EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading TGA:13"}));
    EXPECT_EQ(progress.steps, 13);
    const Bytes rgb = test_files::ReadFile(Path(std::string(name) + ".rgb"));
    ASSERT_EQ(rgb.size(), 29u * 13u * 3u);
    int wrong = 0;
    for (int y = 0; y < 13; ++y)
      for (int x = 0; x < 29; ++x) {
        // Pixel (2, 1) begins at byte (1 * 29 + 2) * 3 = 93.
        const std::size_t i = (std::size_t(y) * 29 + x) * 3;
        std::uint32_t shown = p.GetValue2D(x, y);
        // Every kind is brought to one packed form with red in the lowest byte: a palette index
        // goes through its entry, and a gray of 0x12 becomes 0x121212.
        if (p.Kind == 'P') {
          const std::uint8_t* e = p.Palette->Entry(shown);
          shown = e[0] | (e[1] << 8) | (std::uint32_t{e[2]} << 16);
        } else if (p.Kind == 'G') {
          shown *= 0x010101u;
        }
        if (shown != (rgb[i] | (rgb[i + 1] << 8) | (std::uint32_t{rgb[i + 2]} << 16))) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << name;
  }
}

TEST_F(TgaPictureTest, FrameRules) {
  // 2 x 2 colour, bottom row first, B, G, R.
  const Bytes pixels = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  struct Case {
    const char* what;
    Bytes file;
    bool rows;
    std::vector<PictureResult> log;
  };
  // A file that is not taken for a Targa file leaves NothingLoaded alone in the log, while one
  // that is recognised but cannot be read leaves its own error instead. The run-length packet 0x83
  // stands for 4 equal pixels, enough for 2 x 2, so that file is refused for its type and not for
  // missing data. The last case has 3 of the 12 bytes its rows need.
  const Case cases[] = {
      {"plain colour", Join(Header(0, 2, 0, 0, 0, 2, 2, 24), pixels), true, {}},
      {"run-length colour", Join(Header(0, 10, 0, 0, 0, 2, 2, 24), {0x83, 1, 2, 3}), false, {pr::NothingLoaded}},
      {"colour-map type 2", Join(Header(2, 2, 0, 0, 0, 2, 2, 24), pixels), false, {pr::NothingLoaded}},
      // Fields that cannot belong to a Targa file: not this format.
      {"mapped without a map", Join(Header(0, 1, 0, 0, 0, 2, 2, 8), {0, 1, 2, 3}), false, {pr::NothingLoaded}},
      {"map entries of 8 bits", Join(Header(1, 1, 0, 1, 8, 2, 2, 8), {9, 0, 1, 2, 3}), false, {pr::NothingLoaded}},
      {"gray of 24 bits", Join(Header(0, 3, 0, 0, 0, 1, 1, 24), {1, 2, 3}), false, {pr::NothingLoaded}},
      {"32-bit colour", Join(Header(0, 2, 0, 0, 0, 1, 1, 32), {1, 2, 3, 4}), false, {pr::BadData}},
      {"rows that end early", Join(Header(0, 2, 0, 0, 0, 2, 2, 24), {1, 2, 3}), false, {pr::IoError}},
  };
  for (const Case& c : cases) {
    // The whole log is compared below, so each case has to start with an empty one.
    ClearErrorLog();
    test_files::WriteFile(dir / "X.TGA", c.file);
    RasterPicture p;
    p.LoadByName(Path("X.TGA"), nullptr);
    EXPECT_EQ(p.HasData(), c.rows) << c.what;
    EXPECT_EQ(Log(), c.log) << c.what;
    if (p.HasData()) {
      EXPECT_EQ(p.Kind, 'C');
      EXPECT_EQ(p.GetValue2D(0, 1), 0x030201u) << c.what;
      EXPECT_EQ(p.GetValue2D(1, 0), 0x0C0B0Au) << c.what;
    }
  }

  // Colour map: only 24-bit entries, from the first entry on.
  ClearErrorLog();
  // The map starts at index 3 and holds two entries, stored blue first: 10, 20, 30 becomes entry 3
  // with red 30, and 40, 50, 60 becomes entry 4 with blue 40. The palette still has 256 entries,
  // and the pixel values 3 and 4 are kept as they are, not shifted by the first index.
  test_files::WriteFile(dir / "M.TGA", Join(Header(1, 1, 3, 2, 24, 2, 1, 8), {10, 20, 30, 40, 50, 60, 3, 4}));
  RasterPicture mapped;
  mapped.LoadByName(Path("M.TGA"), nullptr);
  ASSERT_TRUE(mapped.HasData());
  EXPECT_EQ(mapped.Kind, 'P');
  ASSERT_NE(mapped.Palette, nullptr);
  EXPECT_EQ(mapped.Palette->Count, 256);
  EXPECT_EQ(mapped.Palette->Entry(3)[0], 30);
  EXPECT_EQ(mapped.Palette->Entry(4)[2], 40);
  EXPECT_EQ(mapped.GetValue2D(1, 0), 4u);

  // A gray picture with a map becomes a palette picture; a colour one steps
  // over its map.
  test_files::WriteFile(dir / "G.TGA", Join(Header(1, 3, 0, 2, 24, 2, 1, 8), {10, 20, 30, 40, 50, 60, 0, 1}));
  RasterPicture grayMapped;
  grayMapped.LoadByName(Path("G.TGA"), nullptr);
  ASSERT_TRUE(grayMapped.HasData());
  EXPECT_EQ(grayMapped.Kind, 'P');
  ASSERT_NE(grayMapped.Palette, nullptr);
  EXPECT_EQ(grayMapped.Palette->Entry(1)[0], 60);
  // If the 3 map bytes were not stepped over, the pixel would read 0x0A141E.
  test_files::WriteFile(dir / "C.TGA", Join(Header(1, 2, 0, 1, 24, 1, 1, 24), {10, 20, 30, 3, 2, 1}));
  RasterPicture colourMapped;
  colourMapped.LoadByName(Path("C.TGA"), nullptr);
  ASSERT_TRUE(colourMapped.HasData());
  EXPECT_EQ(colourMapped.Kind, 'C');
  EXPECT_EQ(colourMapped.Palette, nullptr);
  EXPECT_EQ(colourMapped.GetValue2D(0, 0), 0x030201u);

  // A map of 16-bit entries gives no palette, but its 4 bytes still have to be skipped to reach
  // the pixels 0 and 1.
  test_files::WriteFile(dir / "S.TGA", Join(Header(1, 1, 0, 2, 16, 2, 1, 8), {1, 2, 3, 4, 0, 1}));
  RasterPicture sixteen;
  sixteen.LoadByName(Path("S.TGA"), nullptr);
  ASSERT_TRUE(sixteen.HasData());
  EXPECT_EQ(sixteen.Palette, nullptr);
  EXPECT_EQ(sixteen.GetValue2D(1, 0), 1u);

  // 15-bit entries take two bytes each.
  test_files::WriteFile(dir / "F.TGA", Join(Header(1, 1, 0, 2, 15, 2, 1, 8), {1, 2, 3, 4, 0, 1}));
  RasterPicture fifteen;
  // Counting 15 / 8 = 1 byte per entry would skip only 2 bytes, and pixel (1, 0) would read 4.
  fifteen.LoadByName(Path("F.TGA"), nullptr);
  ASSERT_TRUE(fifteen.HasData());
  EXPECT_EQ(fifteen.GetValue2D(1, 0), 1u);
}

// Files stored top row first (descriptor bit 5) or right to left (bit 4)
// read to the same pixels as in the library, at every depth vector reads.
TEST_F(TgaPictureTest, DescriptorOrientationAsTheLibraryReadsIt) {
  const struct {
    int type, depth;
  } kinds[] = {{3, 1}, {3, 8}, {2, 24}};
  for (const auto& k : kinds)
    for (int descriptor : {0x00, 0x10, 0x20, 0x30}) {
      SCOPED_TRACE(std::to_string(k.depth) + " bits, descriptor " + std::to_string(descriptor));
      Bytes file = Header(0, k.type, 0, 0, 0, 37, 23, k.depth, descriptor);
      // Rows are rounded up to whole bytes: 37 pixels take 5 bytes at 1 bit, 37 at 8 bits and 111
      // at 24 bits.
      const std::size_t rowBytes = (37u * static_cast<unsigned>(k.depth) + 7) / 8;
      // The i / 7 term keeps the pattern from repeating every 256 bytes, so misplaced rows or
      // columns show up as wrong pixels.
      for (std::size_t i = 0; i < 23 * rowBytes; ++i) file.push_back(static_cast<std::uint8_t>(i * 131 + i / 7));
      test_files::WriteFile(dir / "O.TGA", file);
      RasterPicture p;
      p.LoadByName(Path("O.TGA"), nullptr);
      ASSERT_TRUE(p.HasData());
      EXPECT_EQ(ErrorLogCount(), 0);
      const Image image = LoadTGA(Path("O.TGA").c_str());
      ASSERT_NE(image.Raster, nullptr);
      int wrong = 0;
      // Raw pixel values are compared, not colours, so both readers must also pack 24-bit pixels
      // alike. Each mismatch is counted, but only the first three are reported one by one.
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
          if (p.GetValue2D(x, y) != image.Raster->GetValue2D(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) &&
              ++wrong < 4)
            ADD_FAILURE() << "pixel " << x << "," << y;
      EXPECT_EQ(wrong, 0);
    }
}

TEST_F(TgaPictureTest, TheFirstImageOfTheLibrarysFile) {
  Image image;
  Raster2DAbstract* gray = CreateRaster2D(5, 3, 8);
  // Each pixel gets its own value, such as 32 at (3, 2), so a flipped or mirrored picture cannot
  // pass.
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) gray->SetValue2D(x, y, x * 10 + y);
  image.SetRaster(gray);
  // The second image differs in size, so the width of 5 checked below shows which of the two was
  // loaded.
  Image* second = new Image;
  second->SetRaster(CreateRaster2D(2, 2, 8));
  image.Next = second;
  const std::string name = Path("L.TGA");
  ASSERT_EQ(SaveTGA(name.c_str(), image), 0);
  RasterPicture p;
  p.LoadByName(name, nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 5);
  // The library writes the top row first and says so in the descriptor.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(p.GetValue2D(x, y), static_cast<std::uint32_t>(x * 10 + y));
}

}  // namespace
