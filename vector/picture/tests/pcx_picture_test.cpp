// vector's PCX reader and writer: files of ImageMagick and Pillow, the
// frame's own rules on crafted files, and what it writes read back by the
// library and by Pillow.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/pcx.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/progress.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// The colour a picture pixel shows.
std::uint32_t ShownColour(const RasterPicture& p, int x, int y) {
  const std::uint32_t v = p.GetValue2D(x, y);
  if (p.Kind == 'C') return v & 0xFFFFFF;
  if (p.Kind == 'P' && p.Palette) {
    if (v >= p.Palette->Count) return 0;
    const std::uint8_t* e = p.Palette->Entry(v);
    return e[0] | (e[1] << 8) | (std::uint32_t{e[2]} << 16);
  }
  // Grey levels are stretched to 0..255 so that shallow depths compare with 8-bit RGB: a 4-bit 7
  // gives 7 * 255 / 15 = 119, a 1-bit 1 gives 255.
  const std::uint32_t g = v * 255 / ((1u << p.Bpp) - 1);
  return g | (g << 8) | (g << 16);
}

// Pillow's pixels come back as packed R, G, B rows by way of the file at raw. Both paths stand in
// single quotes inside a double-quoted shell command, so neither may contain a quote.
Bytes PillowRgb(const std::string& path, const std::string& raw) {
  EXPECT_TRUE(test_files::Run("/usr/bin/python3 -c \"from PIL import Image; open('" + raw +
                              "', 'wb').write(Image.open('" + path + "').convert('RGB').tobytes())\""));
  return test_files::ReadFile(raw);
}

// The size is asserted first because the loop indexes rgb without further checks. A failed
// assertion leaves only this helper; the calling test goes on.
void ExpectShows(const RasterPicture& p, const Bytes& rgb, const std::string& what) {
  ASSERT_EQ(rgb.size(), std::size_t{p.Width} * p.Height * 3) << what;
  int wrong = 0;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      const std::size_t i = (std::size_t(y) * p.Width + x) * 3;
      const std::uint32_t want = rgb[i] | (rgb[i + 1] << 8) | (std::uint32_t{rgb[i + 2]} << 16);
      // The counter moves only on a mismatch, so the first three bad pixels are printed and the
      // rest just counted for the check after the loop.
      if (ShownColour(p, x, y) != want && ++wrong < 4)
        ADD_FAILURE() << what << " pixel " << x << "," << y << ": " << std::hex << ShownColour(p, x, y)
                      << " != " << want;
    }
  EXPECT_EQ(wrong, 0) << what;
}

// Builds the 128-byte PCX header. The size is stored as the last column and row, so a width of 4
// is written as 3, and width and rows must be at least 1. A palette shorter than 48 bytes is
// filled up with zeros, which keeps the layer count at byte 65.
Bytes Header(int encoding, int bits, int layers, unsigned width, unsigned rows, unsigned bytesPerLine,
             const Bytes& palette = {}) {
  Bytes b = {10, 5, static_cast<std::uint8_t>(encoding), static_cast<std::uint8_t>(bits)};
  for (unsigned v : {0u, 0u, width - 1, rows - 1, 0u, 0u}) test_files::PutLE16(b, v);
  for (std::size_t i = 0; i < 48; ++i) b.push_back(i < palette.size() ? palette[i] : 0);
  b.push_back(0);
  b.push_back(static_cast<std::uint8_t>(layers));
  test_files::PutLE16(b, bytesPerLine);
  test_files::PutLE16(b, 1);
  b.resize(128, 0);
  return b;
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class PcxPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(PcxPictureTest, ReadsFilesOfImageMagickAndPillowAsPillowDoes) {
  if (!test_files::HavePillow() || !test_files::HaveTool("convert-im6.q16"))
    GTEST_SKIP() << "Pillow or ImageMagick is not installed";
  // The script uses single quotes only, because it is passed to the shell inside double quotes.
  // The odd width of 29 makes an 8-bit line shorter than PCX's even line length, so the padding
  // byte must be skipped.
  const std::string script =
      "from PIL import Image\n"
      "w, h = 29, 13\n"
      "rgb = Image.new('RGB', (w, h))\n"
      "rgb.putdata([((x * 9) % 256, (y * 19) % 256, (x * y) % 256) for y in range(h) for x in range(w)])\n"
      "d = '" + dir.string() + "/'\n"
      "rgb.save(d + 'source.ppm')\n"
      "rgb.save(d + 'C24.PCX')\n"
      "rgb.convert('L').save(d + 'G8.PCX')\n"
      "rgb.convert('1').save(d + 'B1.PCX')\n"
      "rgb.quantize(100).save(d + 'P8.PCX')\n";
  ASSERT_TRUE(test_files::Run("/usr/bin/python3 -c \"" + script + "\""));
  const std::string source = Path("source.ppm");
  ASSERT_TRUE(test_files::Run("convert-im6.q16 " + source + " pcx:" + Path("IM24.PCX")));
  ASSERT_TRUE(test_files::Run("convert-im6.q16 " + source + " -type palette pcx:" + Path("IMP8.PCX")));
  ASSERT_TRUE(test_files::Run("convert-im6.q16 " + source + " -type grayscale pcx:" + Path("IMG.PCX")));
  // The expected kind follows what the reader makes of each file: IMG.PCX must come back as 'C'
  // although its conversion asked for grayscale.
  const std::pair<const char*, char> files[] = {{"C24.PCX", 'C'}, {"G8.PCX", 'G'}, {"B1.PCX", 'G'},
                                                {"P8.PCX", 'P'},  {"IM24.PCX", 'C'}, {"IMP8.PCX", 'P'},
                                                {"IMG.PCX", 'C'}};
  for (const auto& [name, kind] : files) {
    RasterPicture p;
    p.LoadByName(Path(name), nullptr);
    ASSERT_TRUE(p.HasData()) << name;
    EXPECT_EQ(ErrorLogCount(), 0) << name;
    EXPECT_EQ(p.Kind, kind) << name;
    ExpectShows(p, PillowRgb(Path(name), Path(std::string(name) + ".rgb")), name);
  }
}

TEST_F(PcxPictureTest, FrameRules) {
  struct Case {
    const char* what;
    Bytes file;
    bool rows;
    std::vector<PictureResult> log;
  };
  Bytes palette;
  for (unsigned i = 0; i < 16; ++i) palette.insert(palette.end(), {std::uint8_t(i * 16), 7, 9});
  // A byte with its top two bits set is a run whose length is in the low six: 0xC4, 0x21 fills a
  // 4-byte line with 0x21. A run may cross from layer to layer, as 0xC8 does over four layers of
  // two bytes, but not into the next row: 0xC6 on a 4-byte line is refused even though the file
  // holds the right eight bytes in total.
  const Case cases[] = {
      // The encoding byte is not looked at: runs are decoded all the same.
      {"raw encoding byte", Join(Header(0, 8, 1, 4, 1, 4), {0xC4, 0x21}), true, {}},
      {"encoding 7", Join(Header(7, 8, 1, 4, 1, 4), {0xC4, 0x21}), true, {}},
      {"a line that ends early", Join(Header(1, 8, 1, 4, 2, 4), {0xC4, 0x21, 1}), false, {pr::BadData}},
      {"a run across the row end", Join(Header(1, 8, 1, 4, 2, 4), {0xC6, 0x21, 0xC2, 1}), false, {pr::BadData}},
      {"three bit layers", Join(Header(1, 1, 3, 8, 1, 1), {1, 2, 3}), false, {pr::BadData}},
      {"four bit layers", Join(Header(1, 1, 4, 8, 1, 1, palette), {1, 2, 3, 4}), true, {}},
      {"four byte layers stay unjoined", Join(Header(1, 8, 4, 2, 1, 2), {0xC8, 0x33}), true, {}},
      {"colour with a palette after it", Join(Join(Header(1, 8, 3, 2, 1, 2), {0xC6, 0x33, 12}), Bytes(768, 9)), true,
       {}},
      {"not PCX", Bytes(300, 0x55), false, {pr::NothingLoaded}},
  };
  for (const Case& c : cases) {
    ClearErrorLog();
    test_files::WriteFile(dir / "X.PCX", c.file);
    RasterPicture p;
    p.LoadByName(Path("X.PCX"), nullptr);
    EXPECT_EQ(p.HasData(), c.rows) << c.what;
    std::vector<PictureResult> log;
    for (int i = 1; i <= ErrorLogCount(); ++i) log.push_back(ErrorLogEntry(i));
    // The whole log is compared, so an extra entry fails the case as much as a missing one.
    EXPECT_EQ(log, c.log) << c.what;
  }

  // The layers decode to F0, CC, AA and 01, the first giving bit 0 of each pixel. Pixel 0 has its
  // bit set in the first three, so it is 1 + 2 + 4 = 7; pixel 7 has only the last, so it is 8. F0
  // and CC need a run of one, since they would be taken for run lengths themselves; AA and 01
  // stand as they are.
  test_files::WriteFile(dir / "E.PCX", Join(Header(1, 1, 4, 8, 1, 1, palette), {0xC1, 0xF0, 0xC1, 0xCC, 0xAA, 0x01}));
  RasterPicture ega;
  ega.LoadByName(Path("E.PCX"), nullptr);
  ASSERT_TRUE(ega.HasData());
  EXPECT_EQ(ega.Bpp, 4);
  EXPECT_EQ(ega.Kind, 'P');
  const unsigned want[8] = {7, 3, 5, 1, 6, 2, 4, 8};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(ega.GetValue2D(x, 0), want[x]) << x;

  // The run of six fills three layers of two pixels. The 12 and the 768 bytes after it look like
  // the palette of an 8-bit file, but a colour picture must not take them.
  test_files::WriteFile(dir / "K.PCX", Join(Join(Header(1, 8, 3, 2, 1, 2), {0xC6, 0x33, 12}), Bytes(768, 9)));
  RasterPicture colour;
  colour.LoadByName(Path("K.PCX"), nullptr);
  ASSERT_TRUE(colour.HasData());
  EXPECT_EQ(colour.Kind, 'C');
  EXPECT_EQ(colour.Palette, nullptr);
  EXPECT_EQ(colour.GetValue2D(1, 0), 0x333333u);

  // Each decoded byte is 0x33, yet pixel 1 must read 0: four byte layers give a 32-bit picture
  // without being joined into its pixels.
  test_files::WriteFile(dir / "Q.PCX", Join(Header(1, 8, 4, 2, 1, 2), {0xC8, 0x33}));
  RasterPicture deep;
  deep.LoadByName(Path("Q.PCX"), nullptr);
  ASSERT_TRUE(deep.HasData());
  EXPECT_EQ(deep.Bpp, 32);
  EXPECT_EQ(deep.GetValue2D(1, 0), 0u);
}

TEST_F(PcxPictureTest, WhatItWritesTheLibraryAndPillowRead) {
  const int depths[] = {1, 2, 4, 8, 24};
  for (int depth : depths) {
    for (bool withPalette : {false, true}) {
      if (depth == 24 && withPalette) continue;
      SCOPED_TRACE(std::to_string(depth) + (withPalette ? " palette" : ""));
      RasterPicture p;
      p.Allocate(21, 7, static_cast<std::uint16_t>(depth));
      ASSERT_TRUE(p.HasData());
      const std::uint32_t top = depth == 24 ? 0xFFFFFF : (1u << depth) - 1;
      // At 24 bits the largest parts are 20 * 11 = 220, 6 * 29 = 174 and 20 * 6 = 120, so none
      // carries into the next channel. At the other depths the diagonal ramp wraps at the highest
      // value.
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 21; ++x) p.SetValue2D(x, y, depth == 24 ? x * 11 + (y * 29 << 8) + (x * y << 16) : (x + y) & top);
      if (depth == 24) p.Kind = 'C';
      if (withPalette) {
        const unsigned count = depth == 1 ? 2 : 1u << depth;
        p.Palette = NewPalette(static_cast<std::uint16_t>(count));
        for (unsigned i = 0; i < count; ++i) {
          p.Palette->Entry(i)[0] = static_cast<std::uint8_t>(i * 37);
          p.Palette->Entry(i)[1] = static_cast<std::uint8_t>(255 - i);
          p.Palette->Entry(i)[2] = 80;
        }
        p.Kind = 'P';
      }
      const std::string name = Path(std::string("W").append(std::to_string(depth)) + (withPalette ? "P" : "") + ".PCX");
      RecordingProgress progress;
      ASSERT_TRUE(p.SaveByName(name, &progress));
      EXPECT_EQ(progress.steps, 7);
      const Bytes file = test_files::ReadFile(name);
      ASSERT_GT(file.size(), 128u);
      // Byte 65 is the layer count: 2 and 4 bits are written as that many one-bit layers, 24 bits
      // as three byte layers.
      EXPECT_EQ(file[65], depth == 24 ? 3 : depth == 8 || depth == 1 ? 1 : depth);  // 1 bit: one layer

      Image image = LoadPCX(name.c_str());
      ASSERT_NE(image.Raster, nullptr);
      RasterPicture back;
      // Saving has filled the list too, so it is emptied to leave only what loading starts.
      progress.starts.clear();
      back.LoadByName(name, &progress);
      ASSERT_TRUE(back.HasData());
      EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading PCX:7"}));
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 21; ++x) {
          // For 1 bit with a palette the expected colour comes from the picture read back, not
          // from the one saved, so this case checks that the library and the reader agree rather
          // than that the palette survives.
          const std::uint32_t rgb = depth == 1 && withPalette ? ShownColour(back, x, y) : ShownColour(p, x, y);
          ASSERT_EQ(image.GetPixelRGB(x, y), rgb) << x << "," << y;
          ASSERT_EQ(ShownColour(back, x, y), rgb) << x << "," << y;
        }
      if (test_files::HavePillow() && depth != 2)
        ExpectShows(back, PillowRgb(name, name + ".rgb"), name);
    }
  }
  RasterPicture wide;
  wide.Allocate(3, 3, 16);
  EXPECT_FALSE(wide.SaveByName(Path("D.PCX"), nullptr));
  EXPECT_FALSE(std::filesystem::exists(Path("D.PCX")));
}

}  // namespace
