// SaveEPS and LoadEPS: the document comments and page fitting byte for byte,
// files rendered by Ghostscript against the rasters and shapes they hold,
// LoadEPS on what SaveEPS wrote, and crafted, truncated and random files.
#include "formats/eps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_image.h"
#include "vecimage/vector_text.h"

namespace {

using test_tools::ReadFileBytes;
using test_tools::ReadText;
using test_tools::RgbPicture;
using test_tools::ScratchPath;

void WriteText(const std::string& path, const std::string& text) {
  test_tools::WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A raster of the depth whose pixel (x, y) is value(x, y).
template <class F>
Raster2DAbstract* MakeRaster(uint32_t width, uint32_t height, int depth, F value) {
  Raster2DAbstract* raster = CreateRaster2D(width, height, depth);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, value(x, y));
  return raster;
}

Raster2DAbstract* GrayRaster(uint32_t width, uint32_t height) {
  return MakeRaster(width, height, 8, [](uint32_t x, uint32_t y) { return (x * 37 + y * 11) & 0xFF; });
}

// Blocks of 4 x 4 pixels in distinct colours: rendering blurs only their
// edges, so block centres are compared.
uint32_t BlockColour(uint32_t x, uint32_t y) {
  const uint32_t bx = x / 4, by = y / 4;
  const uint32_t r = (bx * 90 + 20) & 0xFF, g = (by * 70 + 40) & 0xFF, b = ((bx + by) * 50) & 0xFF;
  return r | g << 8 | b << 16;
}

// ---------------------------------------------------------------- Ghostscript

bool HaveGhostscript() { return test_tools::HaveTool("gs"); }

#define REQUIRE_GHOSTSCRIPT() \
  if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed"

// Renders an EPS file cropped to its bounding box at one pixel a point.
bool RenderEps(const std::string& eps, RgbPicture& page, std::string* log = nullptr) {
  const std::string out = eps + ".ppm";
  const std::string logFile = eps + ".log";
  std::remove(out.c_str());
  const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -dEPSCrop -r72 -sOutputFile=" +
                              out + " " + eps + " > " + logFile + " 2>&1";
  const bool ran = std::system(command.c_str()) == 0;
  if (log) *log = ReadText(logFile);
  return ran && test_tools::ReadPnm(out, page);
}

// Saves the image under the scratch name and renders it cropped; false (the
// test failed) when either fails or Ghostscript reports an error.
bool SaveAndRender(const Image& image, const std::string& name, RgbPicture& page) {
  const std::string path = ScratchPath(name);
  const int saved = SaveEPS(path.c_str(), image);
  EXPECT_EQ(saved, 0) << name;
  std::string log;
  const bool rendered = saved == 0 && RenderEps(path, page, &log);
  EXPECT_TRUE(rendered) << log;
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  return rendered && log.find("Error") == std::string::npos;
}

// The colour of the rendered pixel nearest to the centre of source pixel
// (x, y) of a w x h raster that fills the page.
uint32_t RenderedAt(const RgbPicture& page, uint32_t w, uint32_t h, uint32_t x, uint32_t y) {
  const unsigned px = static_cast<unsigned>((x + 0.5) * page.width / w);
  const unsigned py = static_cast<unsigned>((y + 0.5) * page.height / h);
  return page.At(px, py, 0) | page.At(px, py, 1) << 8 | page.At(px, py, 2) << 16;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Every block centre of the rendered page against the raster's colour at the
// block (mirrored and flipped as asked).
void ExpectBlocks(const RgbPicture& page, const Image& image, uint32_t w, uint32_t h, bool mirror, bool flip) {
  int bad = 0;
  for (uint32_t y = 1; y < h; y += 4)
    for (uint32_t x = 1; x < w; x += 4) {
      const uint32_t sx = mirror ? w - 1 - x : x;
      const uint32_t sy = flip ? h - 1 - y : y;
      const uint32_t want = image.GetPixelRGB(sx, sy);
      const uint32_t got = RenderedAt(page, w, h, x, y);
      if (!Near(want, got, 3) && bad++ < 5)
        ADD_FAILURE() << "block at " << x << "," << y << ": want " << std::hex << want << " got " << got;
    }
}

// ----------------------------------------------------------------- the header

struct FitCase {
  uint32_t width, height;
  const char* box;
};

TEST(EpsHeader, PagesWithoutPlacementFillTheLetterPage) {
  const FitCase cases[] = {
      {100, 200, "%%BoundingBox:  0  0 396 792\n"},
      {300, 200, "%%BoundingBox:  0  0 612 408\n"},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.box);
    Image image;
    image.SetRaster(GrayRaster(c.width, c.height));
    const std::string path = ScratchPath("fit.eps");
    ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
    const std::string text = ReadText(path);
    const std::string head = "%!PS-Adobe-2.0 EPSF-2.0\n%%Title: " + path +
                             "\n%%Creator: Tolvern picture library\n" + c.box +
                             "%%Pages: 1\n%%DocumentFonts:\n%%EndComments\n%%EndProlog\n\n%%Page: 1 1\n"
                             "% remember original state\n/origstate save def\n\n% build a temporary "
                             "dictionary\n20 dict begin\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.find("HiResBoundingBox"), std::string::npos);
    EXPECT_EQ(text.find("$F2psDict"), std::string::npos);  // gray data need no procedure
    EXPECT_EQ(text.find("%finish global"), std::string::npos);
    const std::string tail =
        "% stop using temporary dictionary\nend\n\n% restore original state\norigstate restore\n\nshowpage\n\n%%Trailer";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  }
  // The 100 x 200 raster is drawn over the whole box: no corner shift.
  Image image;
  image.SetRaster(GrayRaster(100, 200));
  const std::string path = ScratchPath("centred.eps");
  ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("\n396.00 792.00 scale\n"), std::string::npos);
  EXPECT_EQ(text.find("lower left corner"), std::string::npos);
}

TEST(EpsHeader, PlacedPageHasAHighResolutionBox) {
  Image image;
  image.SetRaster(GrayRaster(4, 4));
  image.PlaceX = 5, image.PlaceY = 5, image.PlaceWidth = 10, image.PlaceHeight = 20;
  const std::string path = ScratchPath("placed.eps");
  ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("\n%%BoundingBox: 13 13 42 70\n%%HiResBoundingBox: 13.98 13.98 41.93 69.88\n%%Pages: 1\n"),
            std::string::npos);
  // Centre (10, 15) mm, half extents 5 and 10 mm: lower left (5, 5) mm.
  EXPECT_NE(text.find("\n% lower left corner\n13.98 13.98 translate\n"), std::string::npos);
  EXPECT_NE(text.find("\n27.95 55.91 scale\n"), std::string::npos);
}

TEST(EpsHeader, VectorLayerAlone) {
  Image image;
  image.SetVector(new VectorImage);
  auto* ellipse = new VectorEllipse(10, 50, 90, 10);
  image.Vector->Append(ellipse);
  const std::string path = ScratchPath("layer.eps");
  ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
  const std::string text = ReadText(path);
  // The layer's own box: the ellipse's box grown by half the unset pen's
  // 1-unit width.
  EXPECT_NE(text.find("\n%%BoundingBox:  9  9 91 51\n%%HiResBoundingBox: 9.50 9.50 90.50 50.50\n%%Pages: 1\n"),
            std::string::npos);
  const std::string dict = "\n%%Page: 1 1\n/$F2psDict 200 dict def\n$F2psDict begin\n$F2psDict /mtrx matrix put\n\n";
  EXPECT_NE(text.find(dict), std::string::npos);
  EXPECT_NE(text.find("/DrawEllipse"), std::string::npos);
  EXPECT_NE(text.find("\nend  %finish global function dictionary\nshowpage\n\n%%Trailer"), std::string::npos);
}

// A layer whose objects give no size (literal PostScript only) and no
// placement: the fitted page of a drawing without a size.
TEST(EpsHeader, LayerWithoutASize) {
  Image image;
  image.SetVector(new VectorImage);
  image.Vector->Append(new PsSnippet(nullptr));
  const std::string path = ScratchPath("nosize.eps");
  ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
  EXPECT_NE(ReadText(path).find("\n%%BoundingBox:  0  0  0 792\n%%Pages: 1\n"), std::string::npos);
}

TEST(EpsHeader, PaletteAndColourAskForTheirProcedures) {
  Image palette;
  palette.SetRaster(MakeRaster(3, 2, 8, [](uint32_t x, uint32_t) { return x; }));
  APalette* colours = BuildPalette(3, 8);
  for (uint32_t i = 0; i < 9; ++i) colours->SetSample(i, i * 20 + 10);
  palette.SetPalette(colours);
  const std::string p = ScratchPath("palette.eps");
  ASSERT_EQ(SaveEPS(p.c_str(), palette), 0);
  const std::string text = ReadText(p);
  EXPECT_NE(text.find("/rlecmapimage"), std::string::npos);
  EXPECT_NE(text.find("\n/cmap 9 string def\n"), std::string::npos);

  Image colour;
  colour.SetRaster(MakeRaster(3, 2, 24, BlockColour));
  const std::string c = ScratchPath("colour.eps");
  ASSERT_EQ(SaveEPS(c.c_str(), colour), 0);
  EXPECT_NE(ReadText(c).find("/colorimage where"), std::string::npos);
}

TEST(EpsSave, Failures) {
  Image empty;
  const std::string path = ScratchPath("none.eps");
  std::remove(path.c_str());
  EXPECT_EQ(SaveEPS(path.c_str(), empty), -10);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);

  Image image;
  image.SetRaster(GrayRaster(8, 8));
  EXPECT_EQ(SaveEPS("/nonexistent-dir/x.eps", image), -1);
  EXPECT_EQ(SaveEPS(nullptr, image), -1);
  // A file that cannot be written whole is not reported as written.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(SaveEPS("/dev/full", image), -1);
  }
}

// ---------------------------------------------------------- round trips

TEST(EpsRoundTrip, LoadEpsReadsWhatSaveEpsWrote) {
  struct Case {
    const char* name;
    int depth;
    bool palette;
    int loadedDepth;
  };
  const Case cases[] = {{"gray8", 8, false, 8},   {"gray1", 1, false, 1},   {"gray4", 4, false, 4},
                        {"rgb24", 24, false, 24}, {"palette8", 8, true, 8}, {"palette4", 4, true, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t w = 131, h = 5;  // rows longer than one colour-map block
    const uint32_t top = c.depth >= 24 ? 0xFFFFFF : (1u << c.depth) - 1;
    Image image;
    image.SetRaster(MakeRaster(w, h, c.depth, [&](uint32_t x, uint32_t y) {
      return c.depth == 24 ? BlockColour(x, y) : (x * 7 + y * 3) % (top + 1);
    }));
    if (c.palette) {
      APalette* pal = BuildPalette(top + 1, 8);
      for (uint32_t i = 0; i < 3 * (top + 1); ++i) pal->SetSample(i, (i * 53 + 7) & 0xFF);
      image.SetPalette(pal);
    }
    const std::string path = ScratchPath(std::string(c.name) + ".eps");
    ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
    Image back = LoadEPS(path.c_str());
    ASSERT_NE(back.Raster, nullptr);
    EXPECT_EQ(back.Raster->GetPlanes(), c.loadedDepth);
    ASSERT_EQ(back.Raster->GetSize1D(), w);
    ASSERT_EQ(back.Raster->GetSize2D(), h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        ASSERT_EQ(back.Raster->GetValue2D(x, y), image.Raster->GetValue2D(x, y)) << x << "," << y;
    if (c.palette) {
      ASSERT_NE(back.Palette, nullptr);
      ASSERT_EQ(back.Palette->GetSize1D(), top + 1);
      for (uint32_t i = 0; i <= top; ++i) EXPECT_EQ(back.Palette->GetValue1D(i), image.Palette->GetValue1D(i));
    } else {
      EXPECT_EQ(back.Palette, nullptr);
    }
    // And through the registry, under both extensions' probe.
    EXPECT_FALSE(LoadPicture(path.c_str()).IsEmpty());
  }
}

// ---------------------------------------------------------- rendered pages

TEST(EpsRender, RasterFillsItsBoundingBox) {
  REQUIRE_GHOSTSCRIPT();
  struct Case {
    const char* name;
    int depth;
  };
  for (const Case c : {Case{"rgb", 24}, Case{"gray", 8}, Case{"palette", 8}}) {
    SCOPED_TRACE(c.name);
    const uint32_t w = 24, h = 16;
    Image image;
    if (std::string(c.name) == "gray") {
      image.SetRaster(MakeRaster(w, h, 8, [](uint32_t x, uint32_t y) { return (x / 4 * 40 + y / 4 * 13) & 0xFF; }));
    } else if (std::string(c.name) == "palette") {
      image.SetRaster(MakeRaster(w, h, 8, [](uint32_t x, uint32_t y) { return x / 4 + 6 * (y / 4); }));
      APalette* pal = BuildPalette(24, 8);
      for (uint32_t i = 0; i < 24; ++i) {
        const uint32_t v = BlockColour(4 * (i % 6), 4 * (i / 6));
        pal->SetSample(3 * i, v & 0xFF), pal->SetSample(3 * i + 1, v >> 8 & 0xFF);
        pal->SetSample(3 * i + 2, v >> 16 & 0xFF);
      }
      image.SetPalette(pal);
    } else {
      image.SetRaster(MakeRaster(w, h, 24, BlockColour));
    }
    RgbPicture page;
    ASSERT_TRUE(SaveAndRender(image, std::string(c.name) + ".eps", page));
    EXPECT_EQ(page.width, 612u);  // the bounding box: 24 x 16 fitted to the Letter width
    EXPECT_EQ(page.height, 408u);
    ExpectBlocks(page, image, w, h, false, false);
  }
}

// A negative placement width or height shows the raster mirrored or flipped
// inside the rectangle the bounding box was grown by.
TEST(EpsRender, NegativePlacementMirrorsInsideTheBox) {
  REQUIRE_GHOSTSCRIPT();
  struct Case {
    float width, height;
  };
  for (const Case c : {Case{40, 30}, Case{-40, 30}, Case{40, -30}, Case{-40, -30}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const uint32_t w = 16, h = 12;
    Image image;
    image.SetRaster(MakeRaster(w, h, 24, BlockColour));
    image.PlaceX = 50.8f, image.PlaceY = 50.8f;  // 142 points from the origin
    image.PlaceWidth = c.width, image.PlaceHeight = c.height;
    const std::string path = ScratchPath("mirror.eps");
    ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
    RgbPicture page;
    std::string log;
    ASSERT_TRUE(RenderEps(path, page, &log)) << log;
    // 40 x 30 mm = 111.8 x 83.9 points; the box is rounded outwards.
    EXPECT_NEAR(page.width, 40 * 71 / 25.4, 1.5);
    EXPECT_NEAR(page.height, 30 * 71 / 25.4, 1.5);
    ExpectBlocks(page, image, w, h, c.width < 0, c.height < 0);
    // The raster is left as it was.
    EXPECT_EQ(image.GetPixelRGB(0, 0), BlockColour(0, 0));
  }
}

// A turned page turns its raster about the placement's centre, counter-
// clockwise: source row y becomes column y from the left, the source's
// first column the bottom row.
TEST(EpsRender, TurnedPlacement) {
  REQUIRE_GHOSTSCRIPT();
  const uint32_t n = 16;
  Image image;
  image.SetRaster(MakeRaster(n, n, 24, BlockColour));
  image.PlaceX = 10, image.PlaceY = 10, image.PlaceWidth = 30, image.PlaceHeight = 30;
  image.RotAngle = 90;
  const std::string path = ScratchPath("turned.eps");
  ASSERT_EQ(SaveEPS(path.c_str(), image), 0);
  RgbPicture page;
  std::string log;
  ASSERT_TRUE(RenderEps(path, page, &log)) << log;
  EXPECT_NEAR(page.width, 30 * 71 / 25.4, 1.5);
  EXPECT_NEAR(page.height, 30 * 71 / 25.4, 1.5);
  int bad = 0;
  for (uint32_t py = 1; py < n; py += 4)
    for (uint32_t px = 1; px < n; px += 4) {
      const uint32_t want = image.GetPixelRGB(n - 1 - py, px);
      const uint32_t got = RenderedAt(page, n, n, px, py);
      if (!Near(want, got, 3) && bad++ < 5)
        ADD_FAILURE() << "block at " << px << "," << py << ": want " << std::hex << want << " got " << got;
    }
}

// A page's layer is drawn under its raster, with the procedures it needs
// even when the page has a raster too.
TEST(EpsRender, LayerOfAPageWithARaster) {
  REQUIRE_GHOSTSCRIPT();
  const float mm = 25.4f / 71;  // one point
  Image image;
  image.SetRaster(MakeRaster(4, 4, 24, [](uint32_t, uint32_t) { return 0x0000FFu; }));  // red
  image.PlaceX = 0, image.PlaceY = 0, image.PlaceWidth = 20 * mm, image.PlaceHeight = 20 * mm;
  image.SetVector(new VectorImage);
  auto* ellipse = new VectorEllipse(30, 90, 90, 30);  // bottom, top, right, left, in points
  ellipse->DashStyle = 0;
  image.Vector->Append(ellipse);
  // A second page only widens the box to 100 x 100 points.
  image.Next = new Image;
  image.Next->PlaceWidth = 100 * mm, image.Next->PlaceHeight = 100 * mm;
  RgbPicture page;
  ASSERT_TRUE(SaveAndRender(image, "layer.eps", page));
  ASSERT_EQ(page.width, 100u);
  ASSERT_EQ(page.height, 100u);
  // Point (x, y) is pixel (x, 99 - y).
  EXPECT_LT(page.At(60, 99 - 60, 1), 64);   // inside the ellipse: black
  EXPECT_GT(page.At(35, 99 - 35, 1), 192);  // the box corner is outside it
  EXPECT_GT(page.At(10, 99 - 10, 0), 192);  // the raster in the corner: red
  EXPECT_LT(page.At(10, 99 - 10, 1), 64);
}

// Every page and every export draws the layer with its own pens and fonts,
// whatever an earlier one wrote: a 3-unit outline dashed 12 on, 4 off, and a
// text.
TEST(EpsRender, EveryPageAndExportStartsFromTheLayersState) {
  REQUIRE_GHOSTSCRIPT();
  const float mm = 25.4f / 71;  // one point
  Image image;
  image.PlaceWidth = 100 * mm, image.PlaceHeight = 100 * mm;
  image.SetVector(new VectorImage);
  auto* outline = new VectorRectangle(20, 80, 20, 80);  // bottom, top, left, right
  outline->FillPattern = 0;
  outline->DashStyle = 2;
  outline->LineWidth = 3;
  image.Vector->Append(outline);
  auto* text = new VectorText;
  text->TextX = 30, text->TextY = 45;
  PsState font;
  font.FontSize = 4;
  AddText(*text, "HHH", font);
  image.Vector->Append(text);
  // A second page drawing the same layer at the same place: a plain line
  // would fill the dash gaps of the first.
  image.Next = new Image;
  image.Next->SetVector(image.Vector);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RgbPicture page;
    ASSERT_TRUE(SaveAndRender(image, "state" + std::to_string(round) + ".eps", page));
    ASSERT_EQ(page.width, 100u);
    ASSERT_EQ(page.height, 100u);
    // Point (x, y) is pixel (x, 99 - y). The left edge runs up from y = 20:
    // a dash over 20..32, a gap over 32..36; 3 units wide about x = 20.
    auto dark = [&](unsigned x, unsigned y) { return page.At(x, 99 - y, 1) < 128; };
    EXPECT_TRUE(dark(18, 26) && dark(21, 26));
    EXPECT_FALSE(dark(19, 34) || dark(20, 34));
    int ink = 0;
    for (unsigned y = 45; y < 55; ++y)
      for (unsigned x = 30; x < 60; ++x) ink += dark(x, y);
    EXPECT_GT(ink, 30);
  }
}

// The crop box holds every layer object: a layer alone without a placement,
// and a layer reaching beyond its page's placement and raster.
TEST(EpsRender, CropHoldsTheWholeLayer) {
  REQUIRE_GHOSTSCRIPT();
  const float mm = 25.4f / 71;  // one point
  struct Case {
    const char* name;
    bool raster;
    unsigned width, height;  // of the cropped page, in points
  };
  for (const Case c : {Case{"alone", false, 111, 91}, Case{"beyond", true, 141, 111}}) {
    SCOPED_TRACE(c.name);
    Image image;
    image.SetVector(new VectorImage);
    // A filled square over 30..60 x 30..60 points, an ellipse over
    // 50..140 x 20..110; the unset pens add half a unit all round.
    auto* square = new VectorRectangle(30, 60, 30, 60);
    square->DashStyle = 0;
    image.Vector->Append(square);
    auto* ellipse = new VectorEllipse(20, 110, 140, 50);  // bottom, top, right, left
    ellipse->DashStyle = 0;
    image.Vector->Append(ellipse);
    if (c.raster) {
      // Red over 0..30 x 0..30 points.
      image.SetRaster(MakeRaster(4, 4, 24, [](uint32_t, uint32_t) { return 0x0000FFu; }));
      image.PlaceWidth = 30 * mm, image.PlaceHeight = 30 * mm;
    }
    RgbPicture page;
    ASSERT_TRUE(SaveAndRender(image, std::string(c.name) + ".eps", page));
    EXPECT_NEAR(page.width, c.width, 1);
    EXPECT_NEAR(page.height, c.height, 1);
    // The cropped page starts at the box's lower left corner.
    const double x0 = c.raster ? 0 : 29.5, y0 = c.raster ? 0 : 19.5;
    auto at = [&](double x, double y, int channel) {
      return page.At(static_cast<unsigned>(x - x0), page.height - 1 - static_cast<unsigned>(y - y0), channel);
    };
    EXPECT_LT(at(45, 45, 1), 64);    // the square
    EXPECT_LT(at(95, 108, 1), 64);   // the ellipse's top
    EXPECT_LT(at(138, 65, 1), 64);   // its right end
    EXPECT_LT(at(95, 22, 1), 64);    // its bottom
    EXPECT_GT(at(133, 30, 1), 192);  // outside it, in its box's corner
    if (c.raster) {
      EXPECT_GT(at(10, 10, 0), 192);
      EXPECT_LT(at(10, 10, 1), 64);
    }
  }
}

// ---------------------------------------------------------- the reader

// A file of one image; hex digits in the trailer would be read as data of a
// short image, so tests of short data leave it out.
std::string ImageFile(const std::string& before, uint32_t w, uint32_t h, int bits, const std::string& call,
                      const std::string& data, const std::string& trailer = "\nshowpage\n") {
  return "%!PS-Adobe-2.0 EPSF-2.0\n" + before + "% dimensions of data\n" + std::to_string(w) + " " +
         std::to_string(h) + " " + std::to_string(bits) + "\n% mapping matrix\n[ " + std::to_string(w) + " 0 0 -" +
         std::to_string(h) + " 0 " + std::to_string(h) + "]\n\n" + call + "\n" + data + trailer;
}

Image LoadText(const std::string& text) {
  const std::string path = ScratchPath("crafted.eps");
  WriteText(path, text);
  return LoadEPS(path.c_str());
}

TEST(EpsLoad, Signature) {
  const std::string body = ImageFile("", 2, 1, 8, "{currentfile pix readhexstring pop}\nimage", "0AFF");
  EXPECT_NE(LoadText(body).Raster, nullptr);
  std::string other = body;
  other.replace(0, 23, "%!PS");
  EXPECT_NE(LoadText(other).Raster, nullptr);
  other.replace(0, 4, "%!Ps");
  EXPECT_TRUE(LoadText(other).IsEmpty());
  EXPECT_TRUE(LoadText("").IsEmpty());
  EXPECT_TRUE(LoadEPS("/nonexistent-dir/none.eps").IsEmpty());
  EXPECT_TRUE(LoadEPS(nullptr).IsEmpty());
}

TEST(EpsLoad, ColourMapDefinitions) {
  std::string map = "/cmap 768 string def\ncurrentfile cmap readhexstring";
  for (int i = 0; i < 256; ++i) map.append(i % 16 == 0 ? "\n" : "").append("0A0B0C ");
  map += "\npop pop\n";
  Image image = LoadText(ImageFile(map, 1, 1, 8, "rlecmapimage", "8005"));
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 256u);
  EXPECT_EQ(image.Palette->GetValue1D(255), 0x0C0B0Au);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 5u);

  // 257 entries make no palette; the data are then ordinary words.
  image = LoadText(ImageFile("/cmap 771 string def\ncurrentfile cmap readhexstring\n0A0B0C\npop pop\n", 1, 1, 8,
                             "rlecmapimage", "8005"));
  EXPECT_EQ(image.Palette, nullptr);
  EXPECT_NE(image.Raster, nullptr);
}

TEST(EpsLoad, RunLengthRows) {
  // 129 pixels: a block of 128 and the header 0x80 with one value, which is
  // the row's last pixel; a repeat block 0x03 stores its value 4 times.
  std::string row = "FF";
  for (int i = 0; i < 128; ++i) row += "01";
  row += "8007\n";
  Image image = LoadText(ImageFile("/cmap 6 string def\n", 129, 2, 8, "rlecmapimage", row + "0309" + "7F02"));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(127, 0), 1u);
  EXPECT_EQ(image.Raster->GetValue2D(128, 0), 7u);
  EXPECT_EQ(image.Raster->GetValue2D(3, 1), 9u);
  // A block running past the row end stores nothing beyond it.
  EXPECT_EQ(image.Raster->GetValue2D(4, 1), 2u);
  EXPECT_EQ(image.Raster->GetValue2D(128, 1), 2u);
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 2u);
}

// A word or a number that ends its line takes no numbers from the next one:
// the header there is still found, in both programs' readers.
TEST(EpsLoad, HeaderAfterALineEndingInAWord) {
  for (const char* before : {"1 index pop pop\n", "12\n", "x 7\n", "7 8\n", "7 8 \t\n", "%\n"}) {
    SCOPED_TRACE(before);
    const std::string text = "%!PS\n/cmap 6 string def\ncurrentfile cmap readhexstring\n102030 405060\n" +
                             std::string(before) + "4 1 8\n[ 4 0 0 -1 0 1]\nrlecmapimage\n83000101FF\n";
    const Image image = LoadText(text);
    ASSERT_NE(image.Raster, nullptr);
    ASSERT_NE(image.Palette, nullptr);
    EXPECT_EQ(image.Raster->GetSize1D(), 4u);
    EXPECT_EQ(image.Raster->GetValue2D(2, 0), 1u);
  }
}

TEST(EpsLoad, ColorImageTriplesTheBits) {
  Image image = LoadText(
      ImageFile("", 2, 1, 8, "{currentfile pix readhexstring pop}\nfalse 3 colorimage", "102030405060"));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  EXPECT_EQ(image.GetPixelRGB(1, 0), 0x605040u);
}

// DisplayImage blocks as ImageMagick writes them: an offset, a scale, a
// point size, the size, the class and the compression a line each.
std::string DisplayImageFile(const std::string& offset, const std::string& size, const std::string& rest) {
  return "%!PS\nuserdict begin\nDisplayImage\n" + offset + "\n1 1\n12\n" + size + "\n" + rest + "\nend\n";
}

TEST(EpsLoad, DisplayImageBlocks) {
  struct Case {
    const char* name;
    std::string text;
    int depth;
    std::vector<uint32_t> pixels;  // R + 256 G + 65536 B of the 3 x 2 pixels
  };
  const uint32_t r = 0x0000FF, g = 0x00FF00, b = 0xFF0000, w = 0xFFFFFF;
  const Case cases[] = {
      {"colour", DisplayImageFile("0 0", "3 2", "0\n0\nFF0000 00FF00 0000FF\nFFFFFF FF0000 00FF00"), 24,
       {r, g, b, w, r, g}},
      // A run may go on into the next row.
      {"colour runs", DisplayImageFile("10 20", "3 2", "0\n1\nFF000001 00FF0002 0000FF00"), 24, {r, r, g, g, g, b}},
      {"colour map", DisplayImageFile("0 0", "3 2", "1\n0\n0\n3\nFF0000\n00FF00\n0000FF\n000102020100"), 8,
       {r, g, b, b, g, r}},
      {"colour map runs", DisplayImageFile("0 0", "3 2", "1\n1\n0\n2\nFF0000\nFFFFFF\n0003 0101"), 8,
       {r, r, r, r, w, w}},
      // Gray rows are plain hex whatever the compression says.
      {"gray", DisplayImageFile("0 0", "3 2", "1\n1\n1\n8\n00FF80\n8000FF"), 8,
       {0, w, 0x808080, 0x808080, 0, w}},
      {"bilevel", DisplayImageFile("0 0", "3 2", "1\n0\n1\n1\nA0\n40"), 1, {w, 0, w, 0, w, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = LoadText(c.text);
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetPlanes(), c.depth);
    ASSERT_EQ(image.Raster->GetSize1D(), 3u);
    ASSERT_EQ(image.Raster->GetSize2D(), 2u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(image.GetPixelRGB(i % 3, i / 3), c.pixels[i]) << i;
  }
}

// Blocks this reader cannot read correctly give no picture at all.
TEST(EpsLoad, UnreadableDisplayImageBlocks) {
  const std::string cases[] = {
      DisplayImageFile("0 0", "3 2", "2\n0\nFF0000"),                            // no such class
      DisplayImageFile("0 0", "3 2", "0\n2\nFF0000"),                            // no such compression
      DisplayImageFile("0 0", "3 2", "0\n1\nFF000006"),                          // a run past the end
      DisplayImageFile("0 0", "3 2", "1\n0\n0\n2\nFF0000\nFFFFFF\n000102000000"),  // index 2 of 2 colours
      DisplayImageFile("0 0", "3 2", "1\n0\n0\n0\n000000"),                    // an empty colour map
      DisplayImageFile("0 0", "3 2", "1\n0\n0\n257\n000000"),                  // too many colours
      DisplayImageFile("0 0", "3 2", "1\n0\n3\n8\n000000"),                    // no such layout
      DisplayImageFile("0 0", "3 2", "1\n0\n1\n3\n000000"),                    // no such gray depth
      DisplayImageFile("0 0", "-3 2", "0\n0\nFF0000"),                           // a negative size
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(LoadText(text).IsEmpty());
  }
  // A zero size is no image header: the scan goes on.
  EXPECT_NE(LoadText(DisplayImageFile("0 0", "0 2", "0\n0\n") + "DisplayImage\n0 0\n1 1\n12\n1 1\n0\n0\n00FF00\n")
                .Raster,
            nullptr);
}

// ImageMagick's own EPS files of colour, colour-map, gray and bilevel
// pictures, plain, run-length coded and placed on the page, read to the
// pixels ImageMagick reads from the source.
TEST(EpsLoad, ImageMagickFiles) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
  const unsigned w = 37, h = 23;
  const std::vector<uint8_t> pattern = test_tools::PatternRgb(w, h);
  std::vector<uint8_t> few(pattern.size()), gray(pattern.size()), bilevel(pattern.size());
  const uint8_t colours[6][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 10}, {0, 0, 0}, {200, 100, 50}};
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const size_t p = (size_t(y) * w + x) * 3;
      for (int c = 0; c < 3; ++c) {
        few[p + c] = colours[(x / 5 + y / 4) % 6][c];
        gray[p + c] = static_cast<uint8_t>(x * 7 + y * 3);
        bilevel[p + c] = (x / 3 + y / 2) % 2 ? 255 : 0;
      }
    }
  struct Source {
    const char* name;
    const std::vector<uint8_t>& rgb;
    const char* options;
  };
  const Source sources[] = {{"pattern", pattern, ""},
                            {"few", few, ""},
                            {"map", few, "-type Palette"},
                            {"gray", gray, "-type Grayscale"},
                            {"bilevel", bilevel, "-type Bilevel"}};
  for (const Source& source : sources) {
    const std::string ppm = ScratchPath(std::string(source.name) + ".ppm");
    test_tools::WritePpm(ppm, w, h, source.rgb);
    RgbPicture want;
    ASSERT_TRUE(test_tools::MagickPixels(ppm, want));
    for (const char* variant : {"", "-compress RLE", "-page +10+20"}) {
      SCOPED_TRACE(std::string(source.name) + " " + variant);
      const std::string eps = ScratchPath(std::string(source.name) + ".eps");
      ASSERT_TRUE(test_tools::Run(std::string(test_tools::kConvert) + " '" + ppm + "' " + source.options + " " +
                                  variant + " epsf:'" + eps + "'"));
      const Image image = LoadEPS(eps.c_str());
      ASSERT_NE(image.Raster, nullptr);
      test_tools::ExpectSamePixels(test_tools::ImagePixels(image), want);
    }
  }
}

TEST(EpsLoad, ShortDataKeepTheRowsRead) {
  Image image = LoadText(ImageFile("", 2, 3, 8, "{currentfile pix readhexstring pop}\nimage", "0102 03", ""));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 2u);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 3u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 1), 0u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 2), 0u);
}

TEST(EpsLoad, HostileHeaders) {
  // Sizes no raster may take, depths no raster has, unbalanced procedures
  // and definitions that never end: no image, no hang.
  const std::string cases[] = {
      ImageFile("", 65535, 65535, 64, "{currentfile pix readhexstring pop}\nimage", "00"),
      ImageFile("", 65535, 65535, 8, "rlecmapimage", ""),
      ImageFile("", 4, 4, 7, "{currentfile pix readhexstring pop}\nimage", "00"),
      ImageFile("", 4, 4, 2000000000, "{currentfile pix readhexstring pop}\nfalse 3 colorimage", "00"),
      "%!PS\n/x { { { 1 2 3\n",
      "%!PS\n/x } 1 2 3 4 [ image\n",
      "%!PS\n/cmap -3 string def\ncmap readhexstring\n",
      "%!PS\nDisplayImage\n-5 -5 a b -5 -5 -5 1 1 8\n",
      "%!PS\n4 4 -8\n[ 1 ]\n{\nimage\n00\n",
      std::string("%!PS\n") + std::string(1000, '{') + "\n",
      std::string("%!PS\n") + std::string(5000, 'A') + " 2 2 8\n[\n{\nimage\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const Image image = LoadText(text);
    if (image.Raster != nullptr) {
      EXPECT_LE(image.Raster->GetSize1D(), 4u);
    }
  }
}

TEST(EpsLoad, TruncatedFilesNeverCrash) {
  Image image;
  image.SetRaster(MakeRaster(20, 6, 8, [](uint32_t x, uint32_t y) { return x + 20 * y; }));
  APalette* pal = BuildPalette(120, 8);
  image.SetPalette(pal);
  const std::string full = ScratchPath("full.eps");
  ASSERT_EQ(SaveEPS(full.c_str(), image), 0);
  const std::string text = ReadText(full);
  for (size_t cut = 0; cut < text.size(); cut += 7) {
    const Image part = LoadText(text.substr(0, cut));
    if (part.Raster != nullptr) {
      EXPECT_EQ(part.Raster->GetSize1D(), 20u);
      EXPECT_EQ(part.Raster->GetSize2D(), 6u);
    }
  }
}

TEST(EpsLoad, RandomBytesAfterTheSignature) {
  std::mt19937 random(12345);
  const char alphabet[] = "0123456789ABCDEF {}[]%/\n\r-cmapimagerlecolorreadhexstringDisplayImage";
  for (int round = 0; round < 200; ++round) {
    std::string text = "%!PS\n";
    const int n = static_cast<int>(random() % 600);
    for (int i = 0; i < n; ++i) {
      if (random() % 8 == 0) {
        static const char* const words[] = {"/cmap 768 ", "cmap readhexstring ", "rlecmapimage\n", "[ 1 0 ]\n",
                                            "{currentfile\n", "false 3 colorimage\n", "DisplayImage ", "8 8 8\n"};
        text += words[random() % 8];
      } else {
        text += alphabet[random() % (sizeof alphabet - 1)];
      }
    }
    const Image image = LoadText(text);
    (void)image;
  }
}

}  // namespace
