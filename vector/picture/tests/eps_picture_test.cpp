// vector's EPS writer and PostScript reader: the file byte for byte, pages
// rendered by Ghostscript, reading back, the library's files, and the
// reader's own rules on crafted and truncated files.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats/eps.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class EpsPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Write(const std::string& name, const std::string& text) {
    test_files::WriteFile(dir / name, Bytes(text.begin(), text.end()));
  }
  std::filesystem::path dir;
};

void Fill(RasterPicture& p, int width, int height, int bpp, char kind) {
  p.Allocate(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(bpp));
  p.Kind = kind;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The 24-bit pattern gives each channel its own slope: pixel (1, 1) is R 40, G 50, B 60, or
      // 0x3C3228. At lower depths the value is cut to the depth: at 8 bits row 1 starts 3, 10, 17,
      // and at 1 bit the result is a checkerboard.
      const std::uint32_t v = bpp == 24 ? (x * 40 % 256) | (y * 50 % 256) << 8 | ((x + y) * 30 % 256) << 16
                                        : static_cast<std::uint32_t>(x * 7 + y * 3) & ((1u << bpp) - 1);
      p.SetValue2D(x, y, v);
    }
}

// The colour a pixel shows, as R + 256 G + 65536 B.
std::uint32_t Shown(const RasterPicture& p, int x, int y) {
  // The palette branch does not check the index, so a picture passed here needs an entry for each
  // index it uses. Tests with a shorter palette must not compare through this function.
  const std::uint32_t v = p.GetValue2D(x, y);
  if (p.Kind == 'C') return v & 0xFFFFFF;
  if (p.Kind == 'P' && p.Palette) {
    const std::uint8_t* e = p.Palette->Entry(v);
    return e[0] | e[1] << 8 | std::uint32_t{e[2]} << 16;
  }
  const std::uint32_t g = v * 255 / ((1u << p.Bpp) - 1);
  // The multiplication copies the gray level into all three channels: 0x55 becomes 0x555555.
  return g * 0x010101u;
}

TEST_F(EpsPictureTest, GrayFileByteForByte) {
  RasterPicture p;
  Fill(p, 3, 2, 8, 'G');
  const std::string name = Path("g.eps");
  ASSERT_TRUE(p.SaveByName(name, nullptr));
  // The title holds the full path, so the expected text is built around name. The matrix [3 0 0 -2
  // 0 2] flips the y axis, which lets the rows follow from the top down: 0, 7, 14 as 00070E, then
  // 3, 10, 17 as 030A11.
  const std::string want =
      "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Title: " + name +
      "\r\n%%Creator: Ravlin Version 2.70 Rev: 1/6/2009  -  by the Ravlin authors\r\n"
      "%%BoundingBox: 0.00 0.00 3.00 2.00\r\n%%Pages: 1\r\n%%DocumentFonts:\r\n%%EndComments\r\n"
      "%%EndProlog\r\n\r\n%%Page: 1 1\r\n\r\n"
      "% remember original state\r\n/origstate save def\r\n\r\n% build a temporary dictionary\r\n20 dict begin\r\n"
      "\r\n% define string to hold a scanline's worth of data\r\n/pix 3 string def\r\n\r\n"
      "% define space for color conversions\r\n/grays 3 string def  % space for gray scale line\r\n"
      "/npixls 0 def\r\n/rgbindx 0 def\r\n\r\n% lower left corner\r\n0.00 0.00 translate\r\n\r\n"
      "% size of image (on paper, in 1/72inch coords)\r\n3.00 2.00 scale\r\n\r\n"
      "% dimensions of data\r\n3 2 8\r\n\r\n% mapping matrix\r\n[3 0 0 -2 0 2]\r\n\r\n\r\n"
      "{currentfile pix readhexstring pop}\r\nimage\r\n\r\n"
      "00070E\r\n030A11\r\n"
      "showpage\r\n\r\n% stop using temporary dictionary\r\nend\r\n\r\n% restore original state\r\n"
      "origstate restore\r\n\r\n%%Trailer\r\n";
  EXPECT_EQ(Text(test_files::ReadFile(name)), want);
}

TEST_F(EpsPictureTest, ModesAndWidePictures) {
  RasterPicture colour;
  Fill(colour, 4, 2, 24, 'C');
  ASSERT_TRUE(colour.SaveByName(Path("c.eps"), nullptr));
  const std::string c = Text(test_files::ReadFile(Path("c.eps")));
  EXPECT_NE(c.find("/colorimage where"), std::string::npos);
  EXPECT_EQ(c.find("/rlecmapimage"), std::string::npos);
  // The last number is bits per sample, not per pixel, so a 24-bit picture also says 8 here; the 3
  // before colorimage gives the number of channels.
  EXPECT_NE(c.find("\r\n4 2 8\r\n"), std::string::npos);
  EXPECT_NE(c.find("{currentfile pix readhexstring pop}\r\nfalse 3 colorimage\r\n\r\n"), std::string::npos);

  RasterPicture palette;
  Fill(palette, 130, 1, 4, 'P');
  // The map is written for the whole depth: 16 entries of 3 bytes make the 48 of /cmap, although
  // the palette has 3. Entry 1 appears as FA0000, from the 250 set below.
  palette.Palette = NewPalette(3);  // indices beyond it are black
  palette.Palette->Entry(1)[0] = 250;
  ASSERT_TRUE(palette.SaveByName(Path("p.eps"), nullptr));
  const std::string t = Text(test_files::ReadFile(Path("p.eps")));
  EXPECT_NE(t.find("/colorimage where"), std::string::npos);
  EXPECT_NE(t.find("/rlecmapimage"), std::string::npos);
  EXPECT_NE(t.find("/cmap 48 string def\r\n% load up the colormap\r\ncurrentfile cmap readhexstring\r\n"
                   "000000 FA0000 000000 000000 "),
            std::string::npos);
  // FF has the top bit set, so its low seven bits plus one, 128, count the literal indices that
  // follow, here from 00 07 on. The row of 130 does not fit in one block.
  EXPECT_NE(t.find("rlecmapimage\r\n\r\nFF0007"), std::string::npos);  // a block of 128, then one of 2
  // One index byte a pixel: the 4-bit picture's data are 8 bits a sample.
  EXPECT_NE(t.find("% dimensions of data\r\n130 1 8\r\n"), std::string::npos);

  RasterPicture wide;
  Fill(wide, 1200, 2, 1, 'G');
  // Here a pixel takes half a point in both directions, so 1200 x 2 pixels become a page of 600 x
  // 1 points.
  ASSERT_TRUE(wide.SaveByName(Path("w.eps"), nullptr));
  const std::string w = Text(test_files::ReadFile(Path("w.eps")));
  EXPECT_NE(w.find("%%BoundingBox: 0.00 0.00 600.00 1.00\r\n"), std::string::npos);
  EXPECT_NE(w.find("\r\n600.00 1.00 scale\r\n"), std::string::npos);

  RasterPicture empty;
  empty.SetName(Path("e.eps"));
  EXPECT_FALSE(empty.SaveByName(Path("e.eps"), nullptr));
  // A picture without data must be refused without leaving an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "e.eps"));
}

TEST_F(EpsPictureTest, RenderedByGhostscript) {
  if (!test_files::HaveTool("gs")) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const struct {
    int bpp;
    char kind;
  } cases[] = {{8, 'G'}, {24, 'C'}, {4, 'P'}, {1, 'G'}};
  for (const auto& c : cases) {
    RasterPicture p;
    Fill(p, 24, 10, c.bpp, c.kind);
    if (c.kind == 'P') {
      // All 16 entries exist because the 4-bit pattern uses indices up to 15 and Shown does not
      // check them.
      p.Palette = NewPalette(16);
      for (int i = 0; i < 16; ++i) {
        p.Palette->Entry(i)[0] = static_cast<std::uint8_t>(i * 16);
        p.Palette->Entry(i)[2] = static_cast<std::uint8_t>(255 - i * 9);
      }
    }
    const std::string name = Path(std::string("r").append(std::to_string(c.bpp)) + c.kind + ".eps");
    ASSERT_TRUE(p.SaveByName(name, nullptr));
    const std::string ppm = name + ".ppm";
    // At 72 dots an inch one point is one output pixel, and -dEPSCrop cuts the page to the
    // bounding box, so the result should be 24 x 10 like the picture.
    ASSERT_TRUE(test_files::Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dEPSCrop -r72 -sOutputFile=" +
                                ppm + " " + name))
        << name;
    // One pixel a point: the page is the picture.
    Bytes page = test_files::ReadFile(ppm);
    std::string text = Text(page);
    // Ghostscript's comment line after the magic.
    if (text.compare(0, 4, "P6\n#") == 0) {
      // The comment line is cut out of page from byte 3 up to its line end, and text is rebuilt
      // from page, since both are used below with the same offsets.
      const std::size_t end = text.find('\n', 3);
      ASSERT_NE(end, std::string::npos);
      page.erase(page.begin() + 3, page.begin() + static_cast<std::ptrdiff_t>(end) + 1);
      text = Text(page);
    }
    const std::string head = "P6\n24 10\n255\n";
    ASSERT_EQ(text.substr(0, head.size()), head) << name;
    ASSERT_EQ(page.size(), head.size() + 24 * 10 * 3) << name;
    int wrong = 0;
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 24; ++x) {
        const std::size_t i = head.size() + (std::size_t(y) * 24 + x) * 3;
        const std::uint32_t got = page[i] | page[i + 1] << 8 | std::uint32_t{page[i + 2]} << 16;
        const std::uint32_t want = Shown(p, x, y);
        bool near = true;
        // Each channel may differ by 2, which leaves room for rounding in the renderer's colour
        // conversion. The shift binds tighter than the mask, so each step takes one byte.
        for (int s = 0; s < 24; s += 8) near &= std::abs(int(got >> s & 0xFF) - int(want >> s & 0xFF)) <= 2;
        // The post-increment lets four messages through; the first one already fails the test, so
        // wrong needs no check after the loops.
        if (!near && wrong++ < 4) ADD_FAILURE() << name << " " << x << "," << y << std::hex << ": " << got << " " << want;
      }
  }
}

TEST_F(EpsPictureTest, ReadsBackWhatItWrote) {
  // A 4-bit palette picture comes back at 8 bits because the writer stores one index byte a pixel.
  // The width of 131 is 128 + 3, which forces a second run-length block and leaves a partly filled
  // last byte at 1 bit.
  const struct {
    int bpp;
    char kind;
    int backBpp;
  } cases[] = {{8, 'G', 8}, {1, 'G', 1}, {24, 'C', 24}, {4, 'P', 8}, {8, 'P', 8}};
  for (const auto& c : cases) {
    RasterPicture p;
    Fill(p, 131, 3, c.bpp, c.kind);
    if (c.kind == 'P') {
      p.Palette = NewPalette(static_cast<std::uint16_t>(1u << c.bpp));
      // 3 is odd, so i * 3 + 1 takes a different value modulo 256 for each of up to 256 entries,
      // and a wrong index cannot show the right colour.
      for (unsigned i = 0; i < p.Palette->Count; ++i) p.Palette->Entry(i)[1] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    const std::string name = Path(std::string("b").append(std::to_string(c.bpp)) + c.kind + ".ps");
    ASSERT_TRUE(p.SaveByName(name, nullptr));
    RasterPicture back;
    back.LoadByName(name, nullptr);
    ASSERT_TRUE(back.HasData()) << name;
    EXPECT_EQ(ErrorLogCount(), 0);
    EXPECT_EQ(back.Bpp, c.backBpp) << name;
    EXPECT_EQ(back.Kind, c.kind) << name;
    ASSERT_EQ(back.Width, 131);
    ASSERT_EQ(back.Height, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 131; ++x) ASSERT_EQ(Shown(back, x, y), Shown(p, x, y)) << name << " " << x << "," << y;
    if (c.kind == 'P') {
      ASSERT_NE(back.Palette, nullptr);
      EXPECT_EQ(back.Palette->Count, 1u << c.bpp);
    }
    // The library reads vector's file as well.
    const Image image = LoadEPS(name.c_str());
    ASSERT_NE(image.Raster, nullptr) << name;
    EXPECT_EQ(image.Raster->GetSize1D(), 131u);
    EXPECT_EQ(image.Raster->GetValue2D(5, 2), back.GetValue2D(5, 2));
  }
}

// A colour map whose size is no power of two keeps every entry: each
// index of the picture shows its own colour after a write and a read.
TEST_F(EpsPictureTest, ColourMapsOfAnySizeKeepEveryEntry) {
  // The sizes include powers of two and values just above them, such as 16 and 17, where a size
  // rounded down would lose entries.
  for (const unsigned entries : {1u, 3u, 5u, 9u, 16u, 17u, 129u, 256u}) {
    SCOPED_TRACE(entries);
    RasterPicture p;
    p.Allocate(7, 3, 8);
    p.Kind = 'P';
    p.Palette = NewPalette(static_cast<std::uint16_t>(entries));
    for (unsigned i = 0; i < entries; ++i) {
      p.Palette->Entry(i)[0] = static_cast<std::uint8_t>(i);
      p.Palette->Entry(i)[1] = static_cast<std::uint8_t>(255 - i);
      p.Palette->Entry(i)[2] = 0x5A;
    }
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) p.SetValue2D(x, y, (x + 7 * y) % entries);
    p.SetValue2D(6, 2, entries - 1);  // the last entry is always used
    ASSERT_TRUE(p.SaveByName(Path("m.eps"), nullptr));
    RasterPicture back;
    back.LoadByName(Path("m.eps"), nullptr);
    ASSERT_TRUE(back.HasData());
    ASSERT_NE(back.Palette, nullptr);
    // The palette may come back larger than the map, since the reader can round it up; ReaderRules
    // below expects 8 entries for a map of 5.
    EXPECT_GE(back.Palette->Count, entries);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(Shown(back, x, y), Shown(p, x, y)) << x << "," << y;
  }
}

TEST_F(EpsPictureTest, ReadsTheLibrarysFiles) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(7, 3, 24);
  // The largest values are 6 * 30 = 180 and 2 * 70 = 140, so no channel spills into the next one.
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) raster->SetValue2D(x, y, x * 30 | y * 70 << 8 | 0x40 << 16);
  image.SetRaster(raster);
  ASSERT_EQ(SaveEPS(Path("lib.eps").c_str(), image), 0);
  RasterPicture p;
  p.LoadByName(Path("lib.eps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Bpp, 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(p.GetValue2D(x, y), image.GetPixelRGB(x, y));
}

// Records what a load tells its progress indicator.
TEST_F(EpsPictureTest, ReaderRules) {
  // This minimal picture of 2 x 2 pixels is reused below with different lines in front. It has
  // bare line feeds and a space after the bracket, unlike the writer's files, and must be read all
  // the same.
  const std::string image =
      "% dimensions of data\n2 2 8\n% mapping matrix\n[ 2 0 0 -2 0 2]\n{currentfile pix readhexstring pop}\nimage\n"
      "01020304\n";
  // Caption and one step a row.
  Write("a.ps", "%!PS\n" + image);
  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("a.ps"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading PS:2"}));
  EXPECT_EQ(progress.steps, 2);
  EXPECT_EQ(p.GetValue2D(1, 1), 4u);

  // Not PostScript: not this format (the probes find nothing either).
  Write("b.ps", "%!Ps\n" + image);
  // The lower-case s is enough to refuse the file. p still held the picture of a.ps, so the next
  // check also shows that a failed load drops it.
  p.LoadByName(Path("b.ps"), nullptr);
  EXPECT_FALSE(p.HasData());
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::NothingLoaded);

  // A depth above 64 bits is bad data.
  ClearErrorLog();
  Write("c.ps", "%!PS\n2 2 65\n[ 2 0 0 -2 0 2]\n{currentfile\nimage\n00\n");
  p.LoadByName(Path("c.ps"), nullptr);
  EXPECT_FALSE(p.HasData());
  // More entries may follow the first one; the test fixes just that the reader's own error comes
  // first.
  ASSERT_GE(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::BadData);

  // Zero numbers are accepted: the first header wins, and it has no rows.
  ClearErrorLog();
  Write("d.ps", "%!PS\n0 2 8\n[ 0 0 0 -2 0 2]\n{currentfile\nimage\n" + image);
  p.LoadByName(Path("d.ps"), nullptr);
  EXPECT_FALSE(p.HasData());

  // Run-length data are 8 bits a pixel whatever the header says; a colour
  // map of 5 entries gives a ramp of 8 with the map's colours over it.
  ClearErrorLog();
  // 15 bytes of map are 5 entries, and the next power of two is 8. In the data, 82 announces 3
  // literal indices, 0, 1 and 3, so pixel (2, 0) shows entry 3, A0B0C0.
  Write("e.ps",
        "%!PS\n/cmap 15 string def\ncurrentfile cmap readhexstring\n102030 405060 708090 A0B0C0 D0E0F0\npop pop  % lose them\n"
        "3 1 4\n[ 3 0 0 -1 0 1]\nrlecmapimage\n82000103\n");
  p.LoadByName(Path("e.ps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 8);
  EXPECT_EQ(p.Kind, 'P');
  ASSERT_NE(p.Palette, nullptr);
  EXPECT_EQ(p.Palette->Count, 8u);
  EXPECT_EQ(p.Palette->Entry(3)[0], 0xA0);
  EXPECT_EQ(p.Palette->Entry(4)[2], 0xF0);
  EXPECT_EQ(p.GetValue2D(2, 0), 3u);

  // A word that ends its line takes no numbers from the header below it.
  Write("h.ps", "%!PS\n1 index pop pop\n12\n" + image.substr(image.find("2 2 8")));
  // The header's comment line is cut off, so the 12 stands directly above "2 2 8". Taking it as
  // one of the three numbers would give a wrong size or depth.
  p.LoadByName(Path("h.ps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.GetValue2D(1, 1), 4u);

  // A long word is one word, however long.
  Write("g.ps", "%!PS\n" + std::string(400, 'x') + "7 " + image);
  // The 7 belongs to the word of x characters. Splitting that word at some length could leave a
  // loose number in front of the header.
  p.LoadByName(Path("g.ps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 2);

  // A definition without data leaves the picture gray.
  Write("f.ps", "%!PS\n/cmap 768 string def\n" + image);
  p.LoadByName(Path("f.ps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'G');
}

// DisplayImage blocks (ImageMagick's EPS files) read as the library reads
// them: colour pixels, colour-map indices with their palette, run-length
// packets; a block that cannot be read is bad data and leaves no picture.
TEST_F(EpsPictureTest, DisplayImageBlocks) {
  const std::string head = "%!PS\nuserdict begin\nDisplayImage\n0 0\n1 1\n12\n3 2\n";
  // Each packet is a colour and a count less one: 01 gives 2 red pixels, 02 gives 3 green, 00
  // gives 1 blue, together the 3 x 2 pixels. The green run starts at (2, 0) and goes on into the
  // next row.
  Write("d.ps", head + "0\n1\nFF000001 00FF0002 0000FF00\nend\n");
  RasterPicture p;
  p.LoadByName(Path("d.ps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Bpp, 24);
  EXPECT_EQ(Shown(p, 1, 0), 0x0000FFu);
  EXPECT_EQ(Shown(p, 2, 0), 0x00FF00u);
  EXPECT_EQ(Shown(p, 2, 1), 0xFF0000u);

  // The 3 is the number of map colours that follow. Packets are now an index and a count less one:
  // index 0 twice, 2 once, 1 twice and 0 once, again 6 pixels.
  Write("e.ps", head + "1\n1\n0\n3\nFF0000\n00FF00\n0000FF\n0001 0200 0101 0000\nend\n");
  p.LoadByName(Path("e.ps"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'P');
  EXPECT_EQ(p.Bpp, 8);
  ASSERT_NE(p.Palette, nullptr);
  // The count stays at 3 here, while the run-length form in ReaderRules rounds its map up.
  EXPECT_EQ(p.Palette->Count, 3u);
  EXPECT_EQ(Shown(p, 2, 0), 0xFF0000u);
  EXPECT_EQ(Shown(p, 0, 1), 0x00FF00u);
  EXPECT_EQ(Shown(p, 2, 1), 0x0000FFu);
  EXPECT_EQ(ErrorLogCount(), 0);

  Write("f.ps", head + "1\n1\n0\n2\nFF0000\n00FF00\n0006\nend\n");  // 7 pixels
  p.LoadByName(Path("f.ps"), nullptr);
  // A run past the 6th pixel is refused, not cut, and the picture p held from e.ps is gone as
  // well.
  EXPECT_FALSE(p.HasData());
  ASSERT_GE(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::BadData);
}

TEST_F(EpsPictureTest, TruncatedFiles) {
  RasterPicture p;
  Fill(p, 20, 4, 4, 'P');
  p.Palette = NewPalette(16);
  ASSERT_TRUE(p.SaveByName(Path("t.eps"), nullptr));
  const Bytes full = test_files::ReadFile(Path("t.eps"));
  // Cuts start at the empty file and go up in steps of 11. Whether a cut file loads is left open,
  // but a picture that does load must have the full width, so a cut header may not yield a smaller
  // one.
  for (std::size_t cut = 0; cut < full.size(); cut += 11) {
    test_files::WriteFile(dir / "cut.eps", Bytes(full.begin(), full.begin() + cut));
    RasterPicture back;
    back.LoadByName(Path("cut.eps"), nullptr);
    if (back.HasData()) {
      EXPECT_EQ(back.Width, 20);
    }
  }
}

}  // namespace
