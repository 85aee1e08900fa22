// vector's Sun raster reader and TopoL reader and writer: tool files read as
// the library reads them, vector's own rules, and TopoL files (with their
// palette files) crossing between the two programs.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "formats/sun_raster.h"
#include "formats/topol.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

class SunTopolPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests below expect an error count of 0, so messages left by an earlier test must go first.
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

// The colour a picture pixel shows, as the library's GetPixelRGB gives it.
std::uint32_t ShownColour(const RasterPicture& p, int x, int y) {
  // The result has red in its lowest byte, the order that GetPixelRGB is compared in.
  const std::uint32_t v = p.GetValue2D(x, y);
  if (p.Kind == 'C') return v & 0xFFFFFF;
  if (p.Kind == 'P' && p.Palette) {
    // An index past the palette shows as black.
    if (v >= p.Palette->Count) return 0;
    const std::uint8_t* e = p.Palette->Entry(v);
    return e[0] | (e[1] << 8) | (std::uint32_t{e[2]} << 16);
  }
  // Lower depths are stretched to the full range: in 4 bits, 5 becomes 85 and 15 becomes 255. A
  // picture of kind 'P' without a palette also ends up here.
  const std::uint32_t g = p.Bpp == 8 ? v : v * 255 / ((1u << p.Bpp) - 1);
  return g | (g << 8) | (g << 16);
}

void ExpectSameColours(const RasterPicture& p, const Image& image, const std::string& what) {
  // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
  // statement.
  ASSERT_NE(image.Raster, nullptr) << what;
  ASSERT_EQ(image.Raster->GetSize1D(), p.Width) << what;
  ASSERT_EQ(image.Raster->GetSize2D(), p.Height) << what;
  // Every differing pixel is counted, but just the first three are printed, so a picture that is
  // wrong all over does not flood the output.
  int wrong = 0;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      if (ShownColour(p, x, y) != (image.GetPixelRGB(x, y) & 0xFFFFFF) && ++wrong < 4)
        ADD_FAILURE() << what << " pixel " << x << "," << y << ": " << std::hex << ShownColour(p, x, y)
                      << " != " << image.GetPixelRGB(x, y);
  EXPECT_EQ(wrong, 0) << what;
}

Bytes SunBytes(std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t type, const Bytes& map,
               const Bytes& rows) {
  // The header is eight big-endian words. The data length and the map fields are worked out from
  // the arguments, so they agree with the content; row padding is up to the caller. A map holds
  // all its reds, then all greens, then all blues.
  Bytes b;
  for (std::uint32_t v : {0x59A66A95u, width, height, depth, static_cast<std::uint32_t>(rows.size()), type,
                          map.empty() ? 0u : 1u, static_cast<std::uint32_t>(map.size())})
    test_files::PutBE32(b, v);
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

TEST_F(SunTopolPictureTest, SunFilesOfToolsReadAsTheLibraryReadsThem) {
  if (!test_files::HaveTool("pnmtorast") || !test_files::HaveTool("convert-im6.q16"))
    GTEST_SKIP() << "netpbm or ImageMagick missing";
  std::string ppm = "P6\n21 5\n255\n";
  for (int i = 0; i < 21 * 5 * 3; ++i) ppm += static_cast<char>((i * 37) % 256);
  test_files::WriteFile(dir / "s.ppm", Bytes(ppm.begin(), ppm.end()));
  const std::string s = std::string("'").append(Path("s.ppm")) + "'";
  ASSERT_TRUE(test_files::Run("pnmtorast -standard " + s + " > '" + Path("n24.ras") + "' 2>/dev/null"));
  ASSERT_TRUE(test_files::Run("ppmtopgm " + s + " | pnmtorast -standard > '" + Path("n8.ras") + "' 2>/dev/null"));
  ASSERT_TRUE(test_files::Run("convert-im6.q16 " + s + " SUN:'" + Path("m24.ras") + "'"));
  ASSERT_TRUE(test_files::Run("convert-im6.q16 " + s + " -colors 7 -type palette SUN:'" + Path("m8.ras") + "'"));
  for (const char* f : {"n24.ras", "n8.ras", "m24.ras", "m8.ras"}) {
    RasterPicture p;
    p.LoadByName(Path(f), nullptr);
    ASSERT_TRUE(p.HasData()) << f;
    EXPECT_EQ(ErrorLogCount(), 0) << f;
    ExpectSameColours(p, LoadSunRas(Path(f).c_str()), f);
  }
  RasterPicture mapped;
  mapped.LoadByName(Path("m8.ras"), nullptr);
  EXPECT_EQ(mapped.Kind, 'P');
  RasterPicture colour;
  colour.LoadByName(Path("m24.ras"), nullptr);
  EXPECT_EQ(colour.Kind, 'C');
}

TEST_F(SunTopolPictureTest, SunRulesOfVector) {
  // A map of 3 entries over the gray ramp of 256: a palette picture.
  test_files::WriteFile(dir / "map.ras", SunBytes(2, 1, 8, 1, {9, 8, 7, 1, 2, 3, 4, 5, 6}, {2, 200}));
  RasterPicture p;
  p.SetName(Path("map.ras"));
  ASSERT_EQ(LoadSunRasPicture(p, nullptr), pr::Done);
  EXPECT_EQ(p.Kind, 'P');
  ASSERT_NE(p.Palette, nullptr);
  ASSERT_EQ(p.Palette->Count, 256);
  EXPECT_EQ(ShownColour(p, 0, 0), 7u | 3u << 8 | 6u << 16);
  EXPECT_EQ(ShownColour(p, 1, 0), 200u | 200u << 8 | 200u << 16);

  // 24-bit rows are turned around unless the type is 3 (RGB); odd rows end
  // in a padding byte.
  for (std::uint32_t type : {1u, 3u}) {
    test_files::WriteFile(dir / "c.ras", SunBytes(1, 2, 24, type, {}, {30, 20, 10, 0, 3, 2, 1, 0}));
    RasterPicture c;
    c.SetName(Path("c.ras"));
    ASSERT_EQ(LoadSunRasPicture(c, nullptr), pr::Done) << type;
    EXPECT_EQ(c.Kind, 'C');
    const std::uint32_t first = type == 3 ? 30u | 20u << 8 | 10u << 16 : 10u | 20u << 8 | 30u << 16;
    EXPECT_EQ(c.GetValue2D(0, 0), first) << type;
    EXPECT_EQ(c.GetValue2D(0, 1), type == 3 ? 3u | 2u << 8 | 1u << 16 : 1u | 2u << 8 | 3u << 16) << type;
  }
  // The file may end without the padding byte of its last row; a byte less
  // is a short file.
  test_files::WriteFile(dir / "last.ras", SunBytes(1, 2, 24, 1, {}, {30, 20, 10, 0, 3, 2, 1}));
  RasterPicture last;
  last.SetName(Path("last.ras"));
  EXPECT_EQ(LoadSunRasPicture(last, nullptr), pr::Done);
  EXPECT_EQ(last.GetValue2D(0, 1), 1u | 2u << 8 | 3u << 16);
  test_files::WriteFile(dir / "cut.ras", SunBytes(1, 2, 24, 1, {}, {30, 20, 10, 0, 3, 2}));
  RasterPicture cut;
  cut.SetName(Path("cut.ras"));
  EXPECT_EQ(LoadSunRasPicture(cut, nullptr), pr::IoError);
  EXPECT_FALSE(cut.HasData());

  // Without a colour map a set bit is black, as the library reads it; with
  // one the bit indexes the map.
  const Bytes bits = {0xA0, 0, 0x40, 0};
  for (const Bytes& map : {Bytes{}, Bytes{0, 255, 10, 255, 20, 255}}) {
    test_files::WriteFile(dir / "bits.ras", SunBytes(3, 2, 1, 1, map, bits));
    RasterPicture b;
    b.SetName(Path("bits.ras"));
    ASSERT_EQ(LoadSunRasPicture(b, nullptr), pr::Done);
    EXPECT_EQ(b.Kind, map.empty() ? 'G' : 'P');
    ExpectSameColours(b, LoadSunRas(Path("bits.ras").c_str()), map.empty() ? "no map" : "map");
    EXPECT_EQ(ShownColour(b, 0, 0), map.empty() ? 0u : 0xFFFFFFu);
  }

  const struct {
    const char* what;
    Bytes file;
    PictureResult result;
  } refused[] = {
      {"depth 3", SunBytes(2, 1, 3, 1, {}, {1, 0}), pr::BadData},
      {"magic", Bytes(40, 0x59), pr::NotThisFormat},
      {"short header", Bytes{0x59, 0xA6, 0x6A, 0x95}, pr::NotThisFormat},
      {"huge", SunBytes(60000, 60000, 8, 1, {}, {1, 2}), pr::IoError},
      {"run-length", SunBytes(2, 1, 8, 2, {}, {1, 2}), pr::NotThisFormat},
  };
  for (const auto& c : refused) {
    test_files::WriteFile(dir / "r.ras", c.file);
    RasterPicture r;
    r.SetName(Path("r.ras"));
    EXPECT_EQ(LoadSunRasPicture(r, nullptr), c.result) << c.what;
    EXPECT_FALSE(r.HasData()) << c.what;
  }
}

TEST_F(SunTopolPictureTest, TopolCrossesBetweenTheProgramsWithItsPalette) {
  // vector writes a palette picture: the palette file has its own 5 entries.
  RasterPicture p;
  p.Allocate(6, 3, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>(x + y) % 5);
  p.Palette = NewPalette(5);
  for (int i = 0; i < 15; ++i) p.Palette->Rgb[i] = static_cast<std::uint8_t>(i * 17 + 3);
  p.Kind = 'P';
  ASSERT_TRUE(p.SaveByName(Path("MAP.RAS"), nullptr));
  const Bytes pal = test_files::ReadFile(dir / "MAP.PAL");
  ASSERT_EQ(pal.size(), 1u + 5 * 4);
  EXPECT_EQ(pal[0], 4);
  EXPECT_EQ(test_files::ReadFile(dir / "MAP.RAS")[24], 2);  // 8 bits with a palette
  ExpectSameColours(p, LoadTopoL(Path("MAP.RAS").c_str()), "vector to library");

  // Read back by vector through the dispatcher: the Sun reader refuses it
  // and the TopoL reader loads it; the palette holds first byte + 1 entries
  // over the gray ramp, the last one included.
  RasterPicture q;
  q.LoadByName(Path("MAP.RAS"), nullptr);
  ASSERT_TRUE(q.HasData());
  EXPECT_EQ(ErrorLogCount(), 0);
  EXPECT_EQ(q.Kind, 'P');
  EXPECT_EQ(ShownColour(q, 3, 0), ShownColour(p, 3, 0));
  EXPECT_EQ(ShownColour(q, 4, 0), ShownColour(p, 4, 0));

  // The library writes a 24-bit raster; vector reads a colour picture.
  Image image;
  Raster2DAbstract* raster = CreateRaster2DRGB(4, 2, 8);
  for (std::uint32_t i = 0; i < 24; ++i) raster->GetRowData(i / 12)[i % 12] = static_cast<std::uint8_t>(i * 9);
  image.SetRaster(raster);
  ASSERT_EQ(SaveTopoL(Path("RGB.RAS").c_str(), image), 0);
  RasterPicture c;
  c.LoadByName(Path("RGB.RAS"), nullptr);
  ASSERT_TRUE(c.HasData());
  EXPECT_EQ(c.Kind, 'C');
  ExpectSameColours(c, image, "library to vector");
}

// The library writes 2^depth - 1 as the first byte of its palette file and
// then every entry: vector keeps the last one. A first byte above what the
// depth holds reads no more than 2^depth entries.
TEST_F(SunTopolPictureTest, TopolPaletteOfTheLibraryKeepsItsLastEntry) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(37, 23, 4);
  for (std::uint32_t y = 0; y < 23; ++y)
    for (std::uint32_t x = 0; x < 37; ++x) raster->SetValue2D(x, y, (x + y) % 16);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(16, 8);
  for (std::uint32_t i = 0; i < 48; ++i) palette->SetSample(i, (i * 41 + 7) % 256);
  image.SetPalette(palette);
  ASSERT_EQ(SaveTopoL(Path("P16.RAS").c_str(), image), 0);
  ASSERT_EQ(test_files::ReadFile(dir / "P16.PAL")[0], 15);
  RasterPicture p;
  p.LoadByName(Path("P16.RAS"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'P');
  ExpectSameColours(p, image, "16 entries");

  Bytes pal = test_files::ReadFile(dir / "P16.PAL");
  pal[0] = 255;
  for (int i = 0; i < 4; ++i) pal.insert(pal.end(), {0, 1, 2, 3});  // entry 0 again, past 2^depth
  test_files::WriteFile(dir / "P16.PAL", pal);
  RasterPicture q;
  q.LoadByName(Path("P16.RAS"), nullptr);
  ASSERT_TRUE(q.HasData());
  ExpectSameColours(q, image, "first byte 255");
}

TEST_F(SunTopolPictureTest, TopolRulesOfVector) {
  // A 4-bit picture without palette, a lookup table of 256 bytes and one of 16.
  RasterPicture p;
  p.Allocate(3, 1, 4);
  for (int x = 0; x < 3; ++x) p.SetValue2D(x, 0, static_cast<std::uint32_t>(x + 1));
  // This file serves as the base for the altered headers below, which change single bytes of it.
  ASSERT_TRUE(p.SaveByName(Path("LUT.RAS"), nullptr));
  EXPECT_EQ(test_files::ReadFile(dir / "LUT.RAS")[24], 3);
  Bytes table(256);
  // The table turns a value v into 15 - v, so the stored 1 and 3 come out as 14 and 12.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(15 - i % 16);
  test_files::WriteFile(dir / "LUT.MEZ", table);
  RasterPicture q;
  q.SetName(Path("LUT.RAS"));
  ASSERT_EQ(LoadTopolPicture(q, nullptr), pr::Done);
  EXPECT_EQ(q.GetValue2D(0, 0), 14u);
  EXPECT_EQ(q.GetValue2D(2, 0), 12u);
  // vector applies the table of 256 bytes but passes over one of 16, so the stored value 1 comes
  // back unchanged.
  table.resize(16);
  test_files::WriteFile(dir / "LUT.MEZ", table);
  ASSERT_EQ(LoadTopolPicture(q, nullptr), pr::Done);
  EXPECT_EQ(q.GetValue2D(0, 0), 1u);
  // The library uses the short table.
  EXPECT_EQ(LoadTopoL(Path("LUT.RAS").c_str()).Raster->GetValue2D(0, 0), 14u);

  // Other depths are refused before any file is made.
  RasterPicture two;
  two.Allocate(3, 1, 2);
  // The refusal must come before the file is opened for writing, or an empty file would be left
  // behind.
  EXPECT_FALSE(two.SaveByName(Path("TWO.RAS"), nullptr));
  EXPECT_FALSE(std::filesystem::exists(dir / "TWO.RAS"));

  // File type 7 is bad data; a foreign header is not this format; rows the
  // file cannot hold are an input/output error.
  Bytes file = test_files::ReadFile(dir / "LUT.RAS");
  file[24] = 7;
  test_files::WriteFile(dir / "T7.RAS", file);
  RasterPicture t7;
  t7.SetName(Path("T7.RAS"));
  EXPECT_EQ(LoadTopolPicture(t7, nullptr), pr::BadData);
  // The valid type is put back first, so that the tile fields alone cause the refusal.
  file[24] = 3;
  file[30] = 2;  // tiles, compressed
  file[76] = file[78] = 1;
  file[88] = 1;
  test_files::WriteFile(dir / "TILES.RAS", file);
  t7.SetName(Path("TILES.RAS"));
  EXPECT_EQ(LoadTopolPicture(t7, nullptr), pr::BadData);
  // Each case undoes the previous change before making its own, so every result has a single
  // cause.
  file[30] = file[76] = file[78] = file[88] = 0;
  // Byte 3 is a blank in a valid header; a zero there is enough for the reader to leave the file
  // to others.
  file[3] = 0;
  test_files::WriteFile(dir / "NUL.RAS", file);
  t7.SetName(Path("NUL.RAS"));
  EXPECT_EQ(LoadTopolPicture(t7, nullptr), pr::NotThisFormat);
  file[3] = ' ';
  // With the header whole again, one absent byte at the end leaves the last row short.
  file.pop_back();
  test_files::WriteFile(dir / "CUT.RAS", file);
  t7.SetName(Path("CUT.RAS"));
  EXPECT_EQ(LoadTopolPicture(t7, nullptr), pr::IoError);
  EXPECT_FALSE(t7.HasData());
}

TEST_F(SunTopolPictureTest, TruncationAtEveryFewBytesNeverCrashes) {
  // The file has 32 + 6 + 12 = 50 bytes, each row of three pixels being padded to four. The
  // lengths tried run from 0 to 48 in steps of 3 and so end inside the header, the map and the
  // rows.
  Bytes sun = SunBytes(3, 3, 8, 1, {1, 2, 3, 4, 5, 6}, Bytes(12, 7));
  RasterPicture source;
  source.Allocate(5, 3, 8);
  ASSERT_TRUE(source.SaveByName(Path("W.RAS"), nullptr));
  const Bytes topol = test_files::ReadFile(dir / "W.RAS");
  for (const Bytes& whole : {sun, topol})
    for (std::size_t length = 0; length <= whole.size(); length += 3) {
      test_files::WriteFile(dir / "T.RAS", Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
      RasterPicture p;
      p.SetName(Path("T.RAS"));
      // Results are not checked, as many cuts may fail in different ways; reaching the end is the
      // test. Both readers get every piece, so each also meets the other format.
      LoadSunRasPicture(p, nullptr);
      LoadTopolPicture(p, nullptr);
    }
}

TEST_F(SunTopolPictureTest, FrameReadersOnChangedBytesNeverCrash) {
  RasterPicture source;
  source.Allocate(7, 5, 8);
  for (int i = 0; i < 35; ++i) source.SetValue2D(i % 7, i / 7, static_cast<std::uint32_t>(i * 7));
  // The palette has 16 entries while pixel values go up to 34 * 7 = 238, so the seed files hold
  // indices past their palette.
  source.Palette = NewPalette(16);
  for (int i = 0; i < 48; ++i) source.Palette->Rgb[i] = static_cast<std::uint8_t>(i * 5);
  source.Kind = 'P';
  ASSERT_TRUE(source.SaveByName(Path("SEED.RAS"), nullptr));
  ASSERT_TRUE(source.SaveByName(Path("SEED.OKO"), nullptr));
  const std::string text = "P3 2 2 255 1 2 3 4 5 6 ; c\n7 8 9 10 11 12\n";
  const Bytes seeds[] = {test_files::ReadFile(dir / "SEED.RAS"), test_files::ReadFile(dir / "SEED.OKO"),
                         SunBytes(3, 3, 8, 1, {1, 2, 3, 4, 5, 6}, Bytes(12, 7)), Bytes(text.begin(), text.end())};
  // A fixed start value makes each run produce the same changed files, so a crash can be repeated.
  std::uint32_t state = 99;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after a few steps, so the lowest eight are
    // dropped.
    return state >> 8;
  };
  for (const Bytes& seed : seeds)
    for (int round = 0; round < 150; ++round) {
      Bytes file = seed;
      // Changes fall within the first 96 bytes, where sizes, depths and types are found; the
      // minimum keeps the index inside shorter seeds.
      for (int k = 0; k < 3; ++k) file[next() % std::min<std::size_t>(file.size(), 96)] = static_cast<std::uint8_t>(next());
      // The palette file beside the picture is made of changed bytes too, so palette reading meets
      // odd counts and short data. Every seed must have at least nine bytes for this copy.
      test_files::WriteFile(dir / "M.PAL", Bytes(file.begin(), file.begin() + 9));
      test_files::WriteFile(dir / "M.RAS", file);
      RasterPicture p;
      p.SetName(Path("M.RAS"));
      // The four readers share one picture, so each must also cope with whatever the reader before
      // it left there.
      LoadSunRasPicture(p, nullptr);
      LoadTopolPicture(p, nullptr);
      LoadOkoPicture(p, nullptr);
      LoadNetpbmPicture(p, nullptr);
    }
}

}  // namespace
