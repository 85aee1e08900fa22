// What the PostScript export writes, rendered by Ghostscript and checked
// pixel by pixel: shapes cover their areas, hatches and patterns stay inside
// them, text lands where it was placed, and raster images come back with
// their pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/memory.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"
#include "vecimage/geometry.h"
#include "vecimage/ps_prolog.h"
#include "vecimage/raster_ps.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_image.h"
#include "vecimage/vector_raster.h"
#include "vecimage/vector_text.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPage = 100;  // pages of 100 x 100 points, one pixel per point

bool HaveGhostscript() { return std::system("gs --version > /dev/null 2>&1") == 0; }

#define REQUIRE_GHOSTSCRIPT()                                                    \
  do {                                                                           \
    if (!HaveGhostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed"; \
  } while (0)

// A rendered page: rows from the top, channels 1 (gray) or 3 (RGB).
struct Page {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<unsigned char> pixels;

  // Sample c of the device pixel that holds the PostScript point (x, y).
  int At(double x, double y, int c = 0) const {
    const int col = static_cast<int>(std::floor(x));
    const int row = height - 1 - static_cast<int>(std::floor(y));
    if (col < 0 || col >= width || row < 0 || row >= height) return -1;
    return pixels[(static_cast<std::size_t>(row) * width + col) * channels + c];
  }
  // Share of dark pixels (below 128) among the pixels whose centres lie in
  // the PostScript box.
  double DarkShare(double x0, double y0, double x1, double y1) const {
    int dark = 0;
    int all = 0;
    for (int px = static_cast<int>(std::ceil(x0)); px + 1 <= x1; ++px) {
      for (int py = static_cast<int>(std::ceil(y0)); py + 1 <= y1; ++py) {
        ++all;
        dark += At(px + 0.5, py + 0.5) < 128;
      }
    }
    return all == 0 ? 0.0 : static_cast<double>(dark) / all;
  }
};

bool ReadPnm(const std::string& path, Page& page) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P5" && magic != "P6") return false;
  page.channels = magic == "P5" ? 1 : 3;
  int values[3];
  for (int& v : values) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> v;
  }
  in.get();
  page.width = values[0];
  page.height = values[1];
  page.pixels.resize(static_cast<std::size_t>(page.width) * page.height * page.channels);
  in.read(reinterpret_cast<char*>(page.pixels.data()),
          static_cast<std::streamsize>(page.pixels.size()));
  return static_cast<std::size_t>(in.gcount()) == page.pixels.size();
}

fs::path ScratchDir() {
  fs::path dir = fs::path(PT_BINARY_DIR) / "vecimage_gs_scratch";
  fs::create_directories(dir);
  return dir;
}

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "_" + info->name();
}

// Wraps body (PostScript text, and whatever `extra` writes to the file after
// it) in a page with the prolog of `features` and the `mtrx` matrix that
// DrawEllipse keeps the current matrix in, and renders it. Fails the test
// when Ghostscript reports an error.
Page Render(const std::string& body, PsFeature features, bool colour = false,
            const std::function<void(std::FILE*)>& extra = nullptr,
            const std::string& prolog = std::string()) {
  const fs::path dir = ScratchDir();
  const std::string name = TestName();
  const fs::path ps = dir / (name + ".ps");
  const fs::path out = dir / (name + (colour ? ".ppm" : ".pgm"));
  const fs::path log = dir / (name + ".log");
  std::FILE* f = std::fopen(ps.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  Page page;
  if (f == nullptr) return page;
  std::string head = "%!PS\n/mtrx matrix def\n";
  head += prolog.empty() ? std::string(PsPrologFor(features).CStr()) : prolog;
  std::fputs(head.c_str(), f);
  std::fputs(body.c_str(), f);
  if (extra) extra(f);
  std::fputs("\nshowpage\n", f);
  std::fclose(f);
  fs::remove(out);
  const std::string command = std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=") +
                              (colour ? "ppmraw" : "pgmraw") + " -r72 -g" + std::to_string(kPage) +
                              "x" + std::to_string(kPage) + " -sOutputFile=" + out.string() + " " +
                              ps.string() + " > " + log.string() + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream logIn(log);
  std::stringstream messages;
  messages << logIn.rdbuf();
  EXPECT_EQ(status, 0) << messages.str();
  EXPECT_EQ(messages.str().find("Error"), std::string::npos) << messages.str();
  EXPECT_TRUE(ReadPnm(out.string(), page)) << out;
  return page;
}

// Exports a drawing as the EPS writer does: prolog of its features, then
// every object written with the drawing's own state.
Page RenderDrawing(VectorImage& image, bool colour = false) {
  PsFeature features = 0;
  image.Features(features);
  return Render("", features, colour, [&](std::FILE* f) { image.WriteTo(f, &image.ExportState); });
}

VectorRectangle* Rect(float bottom, float top, float left, float right, std::uint8_t pattern,
                      std::uint8_t dash) {
  auto* rect = new VectorRectangle(bottom, top, left, right);
  rect->FillPattern = pattern;
  rect->DashStyle = dash;
  rect->BackColor = {255, 255, 255};
  return rect;
}

float* Points(std::initializer_list<float> xy) {
  auto* p = static_cast<float*>(MemAlloc(xy.size() * sizeof(float)));
  std::copy(xy.begin(), xy.end(), p);
  return p;
}

template <class T>
struct Held {
  explicit Held(T* p) : ptr(shared_ref::Take(p)) {}
  ~Held() { shared_ref::Release(ptr); }
  T* operator->() const { return ptr; }
  T* ptr;
};

// ------------------------------------------------------------ shapes

TEST(GhostscriptShapeTest, SolidRectangleCoversItsBox) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  image.Append(Rect(20, 60, 30, 80, 1, 0));
  const Page page = RenderDrawing(image);
  EXPECT_EQ(page.DarkShare(30, 20, 80, 60), 1.0);
  EXPECT_EQ(page.DarkShare(0, 0, 100, 19), 0.0);
  EXPECT_EQ(page.DarkShare(0, 61, 100, 100), 0.0);
  EXPECT_EQ(page.DarkShare(0, 0, 29, 100), 0.0);
  EXPECT_EQ(page.DarkShare(81, 0, 100, 100), 0.0);
}

TEST(GhostscriptShapeTest, OutlineOnlyDrawsTheBorder) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  VectorRectangle* rect = Rect(20, 60, 30, 80, 0, 1);
  rect->LineWidth = 2;
  image.Append(rect);
  const Page page = RenderDrawing(image);
  EXPECT_LT(page.At(30, 40), 128);
  EXPECT_LT(page.At(55, 60), 128);
  EXPECT_EQ(page.DarkShare(33, 23, 77, 57), 0.0);
}

// Every hatch stays inside its shape, and (without an outline as well as
// with one) leaves no clip behind: a later shape elsewhere is drawn whole.
TEST(GhostscriptShapeTest, HatchesStayInsideAndLeaveNoClip) {
  REQUIRE_GHOSTSCRIPT();
  for (int code : {2, 26, 5, 8, 20, 23, 12, 13, 110, 97}) {
    for (int dash : {0, 1}) {
      VectorImage image;
      image.ExportState.HatchStep = 3;
      image.Append(
          Rect(10, 50, 10, 50, static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(dash)));
      image.Append(Rect(60, 90, 60, 90, 1, 0));
      const Page page = RenderDrawing(image);
      const double inside = page.DarkShare(12, 12, 48, 48);
      EXPECT_GT(inside, 0.01) << code << " " << dash;
      EXPECT_LT(inside, 0.95) << code << " " << dash;
      EXPECT_EQ(page.DarkShare(0, 52, 58, 100), 0.0) << code << " " << dash;
      EXPECT_EQ(page.DarkShare(52, 0, 100, 58), 0.0) << code << " " << dash;
      EXPECT_EQ(page.DarkShare(60, 60, 90, 90), 1.0) << code << " " << dash;
    }
  }
}

TEST(GhostscriptShapeTest, NamedPatternsTileInsideTheShape) {
  REQUIRE_GHOSTSCRIPT();
  for (int code : {37, 107, 108, 109, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121}) {
    VectorImage image;
    image.Append(Rect(10, 70, 10, 70, static_cast<std::uint8_t>(code), 0));
    image.Append(Rect(80, 95, 80, 95, 1, 0));
    const Page page = RenderDrawing(image);
    const double inside = page.DarkShare(12, 12, 68, 68);
    EXPECT_GT(inside, 0.02) << code;
    EXPECT_LT(inside, 0.98) << code;
    EXPECT_EQ(page.DarkShare(0, 72, 78, 100), 0.0) << code;
    EXPECT_EQ(page.DarkShare(72, 0, 100, 78), 0.0) << code;
    EXPECT_EQ(page.DarkShare(80, 80, 95, 95), 1.0) << code;
  }
}

TEST(GhostscriptShapeTest, BackgroundFillUnderAHatch) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  VectorRectangle* rect = Rect(10, 50, 10, 50, 0x80 | 8, 0);
  rect->BackColor = {0, 0, 0};
  rect->FillColor = {255, 255, 255};
  image.Append(rect);
  const Page page = RenderDrawing(image);
  const double inside = page.DarkShare(12, 12, 48, 48);
  EXPECT_GT(inside, 0.3);
  EXPECT_LT(inside, 0.99);
  EXPECT_EQ(page.DarkShare(52, 52, 100, 100), 0.0);
}

TEST(GhostscriptShapeTest, EllipseAndPie) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  auto* ellipse = new VectorEllipse(10, 50, 90, 10);  // bottom, top, right, left
  ellipse->DashStyle = 0;
  image.Append(ellipse);
  auto* pie = new VectorPie(60, 100, 70, 30);
  pie->DashStyle = 0;
  pie->StartAngle = 0;
  pie->EndAngle = 90;
  image.Append(pie);
  const Page page = RenderDrawing(image);
  EXPECT_LT(page.At(50, 30), 128);
  EXPECT_LT(page.At(12, 30), 128);
  EXPECT_GT(page.At(13, 13), 128);  // the box corner is outside the ellipse
  EXPECT_GT(page.At(87, 47), 128);
  EXPECT_LT(page.At(55, 85), 128);  // the quarter above and right of the centre
  EXPECT_GT(page.At(45, 85), 128);
  EXPECT_GT(page.At(55, 75), 128);
}

TEST(GhostscriptShapeTest, TurnedEllipse) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  auto* ellipse = new VectorEllipse(45, 55, 90, 10);
  ellipse->DashStyle = 0;
  ellipse->Placement = new ShapeTransform;
  ellipse->Placement->PivotX = 50;
  ellipse->Placement->PivotY = 50;
  ellipse->Placement->Rotation = 90;
  image.Append(ellipse);
  const Page page = RenderDrawing(image);
  EXPECT_LT(page.At(50, 85), 128);
  EXPECT_GT(page.At(85, 50), 128);
}

// Turns points by `degrees` about (cx, cy).
class TurnAbout final : public PointTransformer {
 public:
  TurnAbout(float cx, float cy, float degrees) : cx_(cx), cy_(cy), t_(degrees * 3.1415927f / 180) {}
  void MapPoint(float* x, float* y) override {
    const float dx = *x - cx_, dy = *y - cy_;
    *x = cx_ + dx * std::cos(t_) - dy * std::sin(t_);
    *y = cy_ + dx * std::sin(t_) + dy * std::cos(t_);
  }

 private:
  float cx_, cy_, t_;
};

// A rectangle whose corners are mapped is filled over its mapped outline:
// the corners of a square turned into a diamond get their hatch, and nothing
// lands outside the diamond.
TEST(GhostscriptShapeTest, MappedRectangleFillsItsWholeOutline) {
  REQUIRE_GHOSTSCRIPT();
  for (int code : {8, 20, 2, 26, 23, 12, 110, 1}) {
    VectorImage image;
    VectorRectangle* rect = Rect(30, 70, 30, 70, static_cast<std::uint8_t>(code), 0);
    rect->CornerMap = new TurnAbout(50, 50, 45);
    image.Append(rect);
    const Page page = RenderDrawing(image);
    // The diamond's corners lie 28.3 points from the centre; the square's
    // sides at 20.
    EXPECT_GT(page.DarkShare(46, 72, 54, 76), 0.05) << code;  // top corner
    EXPECT_GT(page.DarkShare(24, 46, 28, 54), 0.05) << code;  // left corner
    EXPECT_GT(page.DarkShare(46, 24, 54, 28), 0.05) << code;  // bottom corner
    EXPECT_GT(page.DarkShare(72, 46, 76, 54), 0.05) << code;  // right corner
    EXPECT_EQ(page.DarkShare(0, 0, 20, 20), 0.0) << code;
    EXPECT_EQ(page.DarkShare(80, 80, 100, 100), 0.0) << code;
  }
}

// Corners RadiusY high and RadiusX wide.
TEST(GhostscriptShapeTest, RoundedCornersOfDifferentRadii) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  auto* round = new VectorRoundRect(10, 90, 10, 90, 10, 30);
  round->DashStyle = 0;
  image.Append(round);
  const Page page = RenderDrawing(image);
  EXPECT_LT(page.At(50, 50), 128);
  EXPECT_LT(page.At(11, 50), 128);
  EXPECT_LT(page.At(50, 89), 128);
  EXPECT_LT(page.At(14, 70), 128);
  EXPECT_GT(page.At(11, 80), 128);  // inside the corner ellipse's cut
  EXPECT_GT(page.At(89, 20), 128);
  EXPECT_EQ(page.DarkShare(0, 91, 100, 100), 0.0);
}

TEST(GhostscriptShapeTest, PolygonCurveAndPolyline) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  auto* triangle = new VectorPolygon(Points({10, 10, 50, 10, 10, 50}), 3);
  triangle->Closed = 1;
  triangle->DashStyle = 0;
  image.Append(triangle);
  auto* curve = new VectorCurve(Points({60, 60, 60, 100, 100, 100, 100, 60}), 4);
  curve->Filled = 1;
  curve->DashStyle = 0;
  image.Append(curve);
  auto* line = new VectorPolyLine(Points({60, 10, 95, 10}), 2);
  line->LineWidth = 3;
  image.Append(line);
  const Page page = RenderDrawing(image);
  EXPECT_LT(page.At(20, 20), 128);
  EXPECT_GT(page.At(40, 40), 128);
  EXPECT_LT(page.At(80, 80), 128);
  EXPECT_GT(page.At(62, 98), 128);
  EXPECT_LT(page.At(80, 10), 128);
  EXPECT_GT(page.At(80, 14), 128);
}

// ------------------------------------------------------------ text

VectorText* Text(const char* s, float x, float y, float size) {
  auto* text = new VectorText;
  text->TextX = x;
  text->TextY = y;
  PsState state;
  state.FontSize = size;
  AddText(*text, s, state);
  return text;
}

TEST(GhostscriptTextTest, TextLandsAtItsPlaceInEveryAlignment) {
  REQUIRE_GHOSTSCRIPT();
  const struct {
    std::uint8_t align;
    double left, right;  // where the ink must lie
  } kCases[] = {{0, 50, 100}, {2, 0, 50}, {6, 30, 70}};
  for (const auto& c : kCases) {
    VectorImage image;
    VectorText* text = Text("HHH", 50, 40, 8);
    text->TextAlign = c.align;
    image.Append(text);
    const Page page = RenderDrawing(image);
    EXPECT_GT(page.DarkShare(c.left, 40, c.right, 60), 0.05) << int(c.align);
    const double beyond = c.align == 0 ? page.DarkShare(0, 0, 49, 100)
                                       : page.DarkShare(c.align == 2 ? 51 : 76, 0, 100, 100);
    EXPECT_EQ(beyond, 0.0) << int(c.align);
    EXPECT_EQ(page.DarkShare(0, 0, 100, 38), 0.0) << int(c.align);
  }
}

TEST(GhostscriptTextTest, AccentsBackgroundAndLines) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  VectorText* text = Text("caf\\'{e} \\'{E}\\accent39s\nx", 5, 60, 8);
  text->TextBackground = 2;
  image.Append(text);
  image.ExportState.BackColor = {0, 0, 0};
  PsFeature features = 0;
  image.Features(features);
  EXPECT_EQ(features & 0x18u, 0x18u);
  const Page page = RenderDrawing(image);
  // The first line ends in an accent, whose seam has shown it whole.
  EXPECT_GT(page.DarkShare(5, 60, 70, 76), 0.05);
  // The black box lies behind the string of the second line, a line lower.
  EXPECT_GT(page.DarkShare(6, 39.5, 14, 46.5), 0.9);
  EXPECT_EQ(page.DarkShare(0, 0, 100, 37), 0.0);
}

// The accent stands above its letter: ink where the plain letter has none.
TEST(GhostscriptTextTest, AccentsStandAboveTheirLetters) {
  REQUIRE_GHOSTSCRIPT();
  const struct {
    const char* plain;
    const char* accented;
    double bottom, top;  // above the letter's own height
  } kCases[] = {{"e", "\\'{e}", 51, 62}, {"E", "\\'{E}", 55, 64}, {"s", "\\accent39s", 51, 62}};
  for (const auto& c : kCases) {
    VectorImage plain;
    plain.Append(Text(c.plain, 40, 40, 8));
    const Page without = RenderDrawing(plain);
    VectorImage accented;
    accented.Append(Text(c.accented, 40, 40, 8));
    const Page with = RenderDrawing(accented);
    EXPECT_EQ(without.DarkShare(35, c.bottom, 60, c.top), 0.0) << c.plain;
    EXPECT_GT(with.DarkShare(35, c.bottom, 60, c.top), 0.01) << c.accented;
    EXPECT_GT(with.DarkShare(40, 40, 50, 48), 0.1) << c.accented;  // the letter itself
  }
}

// Awkward texts still make PostScript that the interpreter reads to the end:
// the square drawn after them appears.
TEST(GhostscriptTextTest, AwkwardTextsKeepTheFileReadable) {
  REQUIRE_GHOSTSCRIPT();
  const char* const kTexts[] = {
      "a\\",          "(", ")", "a)(b", "\\'{",       "\\'{}",  "\\'{e",  "\\accent39",
      "x\\accent39",  "\\'{e}\\'{a}", "\\'{\\'{e}}", "\\\"{o}\\`{a}\\v{c}\\r{u}",
      "\n\n",         "a\\\nb",       "\\(\\'{e}", "}{",       "\\",     "\\\\",
      "\\accent39(",   "\\accent39)x",  "\\accent39\\\\(",
  };
  for (int align : {0, 2, 6}) {
    VectorImage image;
    image.ExportState.BackColor = {200, 200, 200};
    float y = 95;
    for (const char* s : kTexts) {
      VectorText* text = Text(s, 40, y, 1);
      text->TextAlign = static_cast<std::uint8_t>(align);
      text->TextBackground = 2;
      image.Append(text);
      y -= 4;
    }
    image.Append(Rect(2, 12, 2, 12, 1, 0));
    const Page page = RenderDrawing(image);
    EXPECT_EQ(page.DarkShare(2, 2, 12, 12), 1.0) << align;
  }
}

// Extent of the pixels that pass `ink`, in points: left, right, bottom, top
// (left > right when none does).
struct Extent {
  int left = kPage, right = -1, bottom = kPage, top = -1;
};
template <class F>
Extent InkExtent(F ink) {
  Extent e;
  for (int y = 0; y < kPage; ++y)
    for (int x = 0; x < kPage; ++x)
      if (ink(x + 0.5, y + 0.5)) {
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.bottom = std::min(e.bottom, y), e.top = std::max(e.top, y);
      }
  return e;
}

// Right and centred alignment move the whole line: a black and a red run on
// one line stand side by side, in their order, ending at (or centred on)
// the text's x.
TEST(GhostscriptTextTest, AlignmentMovesTheWholeLine) {
  REQUIRE_GHOSTSCRIPT();
  for (std::uint8_t align : {2, 6}) {
    VectorImage image;
    VectorText* text = Text("HH", align == 2 ? 90 : 50, 40, 6);
    PsState red;
    red.FontSize = 6;
    red.TextColor = {255, 0, 0};
    AddText(*text, "HH", red);
    ASSERT_EQ(text->RunCount, 2);
    text->TextAlign = align;
    image.Append(text);
    const Page page = RenderDrawing(image, true);
    const Extent black = InkExtent([&](double x, double y) { return page.At(x, y, 0) < 128; });
    const Extent redInk = InkExtent([&](double x, double y) { return page.At(x, y, 0) > 128 && page.At(x, y, 1) < 128; });
    ASSERT_LE(black.left, black.right) << int(align);
    ASSERT_LE(redInk.left, redInk.right) << int(align);
    EXPECT_LT(black.right, redInk.left) << int(align);
    const int width = redInk.right - black.left;
    EXPECT_GT(width, 35) << int(align);  // four capitals of 16 points
    if (align == 2) {
      EXPECT_LE(redInk.right, 90);
      EXPECT_GE(redInk.right, 87);
    } else {
      EXPECT_NEAR((black.left + redInk.right) / 2.0, 50, 2);
    }
  }
}

// A line that ends in an accent is aligned and gets its box like any other.
TEST(GhostscriptTextTest, LineEndingInAnAccentIsAlignedAndBoxed) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  image.ExportState.BackColor = {0, 0, 255};
  VectorText* text = Text("r\\'{e}sum\\'{e}", 90, 40, 6);
  text->TextAlign = 2;
  text->TextBackground = 2;
  image.Append(text);
  const Page page = RenderDrawing(image, true);
  const Extent blue = InkExtent([&](double x, double y) { return page.At(x, y, 2) > 128 && page.At(x, y, 0) < 128; });
  const Extent black = InkExtent([&](double x, double y) {
    return page.At(x, y, 0) < 128 && page.At(x, y, 1) < 128 && page.At(x, y, 2) < 128;
  });
  ASSERT_LE(blue.left, blue.right);
  ASSERT_LE(black.left, black.right);
  EXPECT_LE(blue.right, 91);
  EXPECT_LE(black.right, 90);
  EXPECT_LT(blue.left, 60);  // six letters of a 16-point face
  EXPECT_LE(blue.left, black.left);
  EXPECT_GE(blue.top, black.top);  // the accents stand inside the box
  EXPECT_GE(blue.bottom, 39);
}

// The boxes of a turned text's lines cover their own lines only: every
// glyph stays visible over the box of the line after it.
TEST(GhostscriptTextTest, BoxesOfTurnedLinesLeaveTheLinesVisible) {
  REQUIRE_GHOSTSCRIPT();
  auto darkCount = [](const Page& page) {
    int n = 0;
    for (int y = 0; y < kPage; ++y)
      for (int x = 0; x < kPage; ++x) n += page.At(x + 0.5, y + 0.5) < 100;
    return n;
  };
  for (float angle : {30.0f, 45.0f, -60.0f}) {
    int counts[2] = {};
    int boxed = 0;
    for (int background : {0, 2}) {
      VectorImage image;
      image.ExportState.BackColor = {200, 200, 200};
      VectorText* text = Text("HHHHH\nHHHHH\nHHHHH", 35, 60, 4);
      text->TextAngle = angle;
      text->PivotDX = 15;
      text->PivotDY = -10;
      text->TextBackground = static_cast<std::uint8_t>(background);
      image.Append(text);
      const Page page = RenderDrawing(image);
      counts[background / 2] = darkCount(page);
      if (background == 2)
        for (int y = 0; y < kPage; ++y)
          for (int x = 0; x < kPage; ++x) boxed += std::abs(page.At(x + 0.5, y + 0.5) - 200) < 20;
    }
    EXPECT_GT(counts[0], 100) << angle;
    EXPECT_GE(counts[1], counts[0] * 95 / 100) << angle;
    EXPECT_GT(boxed, 100) << angle;
  }
}

TEST(GhostscriptTextTest, TurnedText) {
  REQUIRE_GHOSTSCRIPT();
  VectorImage image;
  VectorText* text = Text("HHHH", 50, 50, 8);
  text->TextAngle = 90;
  image.Append(text);
  const Page page = RenderDrawing(image);
  EXPECT_GT(page.DarkShare(25, 50, 50, 100), 0.05);
  EXPECT_EQ(page.DarkShare(55, 0, 100, 100), 0.0);
  EXPECT_EQ(page.DarkShare(0, 0, 100, 48), 0.0);
}

// ------------------------------------------------------------ raster images

// Places a raster of w x h pixels on the page so that each pixel becomes a
// cell of `cell` points, lower left corner at (10, 10).
std::string RasterOnPage(Raster2DAbstract* r, APalette* pal, float cell, int kind,
                         bool flip = false) {
  std::FILE* f = std::tmpfile();
  const float w = r->GetSize1D() * cell / 2;
  const float h = r->GetSize2D() * cell / 2;
  EXPECT_TRUE(WriteRasterPS(f, r, pal, 10 + w, 10 + h, w, flip ? -h : h, 0, kind));
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// Centre of the cell of pixel (x, y), row 0 at the top.
double CellX(int x, float cell) { return 10 + (x + 0.5) * cell; }
double CellY(int y, int rows, float cell) { return 10 + (rows - y - 0.5) * cell; }

TEST(GhostscriptRasterTest, GrayPixelsComeBack) {
  REQUIRE_GHOSTSCRIPT();
  for (int depth : {1, 2, 4, 8, 16}) {
    Held<Raster2DAbstract> r(CreateRaster2D(4, 3, depth));
    const unsigned top = depth == 16 ? 0xFFFF : (1u << depth) - 1;
    for (unsigned y = 0; y < 3; ++y) {
      for (unsigned x = 0; x < 4; ++x) {
        r->SetValue2D(x, y, depth == 16 ? (x + 4 * y) * 5000 : ((x + 4 * y) * 5) % (top + 1));
      }
    }
    const Page page = Render(RasterOnPage(r.ptr, nullptr, 20, 256), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const unsigned v = r->GetValue2D(x, y);
        const int expected =
            depth == 16 ? static_cast<int>(v >> 8) : static_cast<int>(v * 255 / top);
        EXPECT_NEAR(page.At(CellX(x, 20), CellY(y, 3, 20)), expected, 2)
            << depth << " (" << x << ", " << y << ")";
      }
    }
  }
}

// The pix string matches the data of one row, so that an image of an odd
// number of 16-bit rows does not read into the PostScript after it.
TEST(GhostscriptRasterTest, DrawingGoesOnAfterTheImage) {
  REQUIRE_GHOSTSCRIPT();
  Held<Raster2DAbstract> r(CreateRaster2D(3, 3, 16));
  Held<Raster2DAbstract> rgba(CreateRaster2DRGBA(3, 3, 8));
  for (Raster2DAbstract* raster : {r.ptr, rgba.ptr}) {
    const std::string body =
        RasterOnPage(raster, nullptr, 10, RasterPsKind(raster, nullptr)) +
        "\nnewpath 70 70 moveto 90 70 lineto 90 90 lineto 70 90 lineto closepath fill\n";
    const Page page = Render(body, 0);
    EXPECT_EQ(page.DarkShare(72, 72, 88, 76), 1.0);
    EXPECT_LT(page.At(15, 15), 128);
  }
}

TEST(GhostscriptRasterTest, ColourMapImageReproducesThePalette) {
  REQUIRE_GHOSTSCRIPT();
  for (int depth : {4, 8}) {
    Held<Raster2DAbstract> r(CreateRaster2D(4, 3, depth));
    Held<APalette> pal(BuildPalette(16, 8));
    for (unsigned i = 0; i < 16; ++i)
      pal->SetValue1D(i, (i * 16) | ((255 - i * 16) << 8) | (((i * 53) & 0xFF) << 16));
    for (unsigned y = 0; y < 3; ++y) {
      for (unsigned x = 0; x < 4; ++x) r->SetValue2D(x, y, (x * 3 + y * 5) % 16);
    }
    ASSERT_EQ(RasterPsKind(r.ptr, pal.ptr), 512);
    VectorRaster placed(r.ptr, 50, 40, 80, 60, 0);
    placed.SetPalette(pal.ptr);
    VectorImage image;
    image.Append(placed.Duplicate());
    const Page page = RenderDrawing(image, true);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        ColorQuad c;
        pal->GetColor1D(r->GetValue2D(x, y), &c);
        const double px = CellX(x, 20);
        const double py = CellY(y, 3, 20);
        EXPECT_NEAR(page.At(px, py, 0), static_cast<int>(c.R), 2) << depth << " " << x << "," << y;
        EXPECT_NEAR(page.At(px, py, 1), static_cast<int>(c.G), 2) << depth << " " << x << "," << y;
        EXPECT_NEAR(page.At(px, py, 2), static_cast<int>(c.B), 2) << depth << " " << x << "," << y;
      }
    }
  }
}

// The procedure also reads the run form that this writer never produces.
TEST(GhostscriptRasterTest, ColourMapProcedureReadsRunsAndLiterals) {
  REQUIRE_GHOSTSCRIPT();
  const std::string body =
      "/cmap 6 string def\ncurrentfile cmap readhexstring\nFF0000 00FF00\npop pop\n"
      "gsave 10 10 translate 80 20 scale\n4 1 8 [ 4 0 0 -1 0 1]\nrlecmapimage\n0201 8000\n"
      "grestore\n";
  const Page page = Render(body, ps_feature::RleCmapImage, true);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(page.At(20 + 20 * x, 20, 0), 0) << x;
    EXPECT_EQ(page.At(20 + 20 * x, 20, 1), 255) << x;
  }
  EXPECT_EQ(page.At(80, 20, 0), 255);
  EXPECT_EQ(page.At(80, 20, 1), 0);
}

TEST(GhostscriptRasterTest, IndexBeyondAShortPaletteShowsBlack) {
  REQUIRE_GHOSTSCRIPT();
  Held<Raster2DAbstract> r(CreateRaster2D(2, 1, 8));
  r->SetValue2D(0, 0, 1);
  r->SetValue2D(1, 0, 250);
  Held<APalette> pal(BuildPalette(2, 8));
  pal->SetValue1D(1, 0xFFFFFF);
  pal->SetValue1D(0, 0x00FF00);
  const Page page = Render(RasterOnPage(r.ptr, pal.ptr, 20, 512), ps_feature::RleCmapImage, true);
  EXPECT_EQ(page.At(20, 20, 1), 255);
  EXPECT_EQ(page.At(40, 20, 0), 0);
  EXPECT_EQ(page.At(40, 20, 1), 0);
}

TEST(GhostscriptRasterTest, TrueColourAndTheGrayFallbackOfColorimage) {
  REQUIRE_GHOSTSCRIPT();
  Held<Raster2DAbstract> rgb(CreateRaster2DRGB(3, 1, 8));
  const unsigned kColours[3] = {0x0000FF, 0x00FF00, 0x804020};
  for (unsigned x = 0; x < 3; ++x) rgb->SetValue2D(x, 0, kColours[x]);
  const std::string body = RasterOnPage(rgb.ptr, nullptr, 20, 768);
  const Page page = Render(body, 0, true);
  for (int x = 0; x < 3; ++x) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(page.At(CellX(x, 20), 20, c), static_cast<int>((kColours[x] >> (8 * c)) & 0xFF),
                  2);
    }
  }

  // The colorimage of the prolog, forced on although Ghostscript has its
  // own: gray (20 R + 32 G + 12 B) / 64 through image.
  std::string prolog = PsPrologFor(ps_feature::ColorImage).CStr();
  const std::string test = "/colorimage where { pop }";
  ASSERT_EQ(prolog.compare(0, test.size(), test), 0);
  prolog.replace(0, test.size(), "false { pop }");
  const Page gray = Render(body, 0, false, nullptr, prolog);
  for (int x = 0; x < 3; ++x) {
    const unsigned v = kColours[x];
    const int expected =
        static_cast<int>((20 * (v & 0xFF) + 32 * ((v >> 8) & 0xFF) + 12 * ((v >> 16) & 0xFF)) / 64);
    EXPECT_NEAR(gray.At(CellX(x, 20), 20), expected, 2) << x;
  }
}

// A black 4 x 3 raster turned in an 80 x 60 box about (50, 50): at turns
// where no image fills the box it keeps its aspect, stays inside the box and
// touches it; elsewhere it fills it.
TEST(GhostscriptRasterTest, TurnedRasterStaysInsideItsBox) {
  REQUIRE_GHOSTSCRIPT();
  Held<Raster2DAbstract> r(CreateRaster2D(4, 3, 8));  // all 0: black
  for (float degrees : {0.0f, 20.0f, 36.0f, 40.0f, 44.9f, 45.0f, 45.2f, 50.0f, 60.0f, 90.0f}) {
    SCOPED_TRACE(degrees);
    auto* placed = new VectorRaster(r.ptr, 50, 50, 80, 60, degrees * 3.1415927f / 180);
    const double a = std::hypot(placed->AxisAX - 50, placed->AxisAY - 50);
    const double b = std::hypot(placed->AxisBX - 50, placed->AxisBY - 50);
    VectorImage image;
    image.Append(placed);
    const Page page = RenderDrawing(image);
    int minX = kPage, maxX = -1, minY = kPage, maxY = -1;
    for (int y = 0; y < kPage; ++y) {
      for (int x = 0; x < kPage; ++x) {
        if (page.At(x + 0.5, y + 0.5) >= 128) continue;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
    }
    ASSERT_GE(maxX, 0);
    EXPECT_GE(minX, 9);
    EXPECT_LE(maxX, 90);
    EXPECT_GE(minY, 19);
    EXPECT_LE(maxY, 80);
    EXPECT_TRUE(maxX - minX >= 77 || maxY - minY >= 57) << minX << ".." << maxX << " " << minY << ".." << maxY;
    const bool fillsExactly = degrees < 37 || degrees > 53;
    if (!fillsExactly) {
      EXPECT_NEAR(a / b, 4.0 / 3.0, 1e-3);
    }
  }
}

TEST(GhostscriptRasterTest, TurnedAndNegativeSizes) {
  REQUIRE_GHOSTSCRIPT();
  Held<Raster2DAbstract> r(CreateRaster2D(2, 2, 8));
  r->SetValue2D(0, 0, 255);  // top left white, the rest black
  // Turned by 90 degrees counter-clockwise about the centre (50, 50): the
  // top left pixel goes to the bottom left.
  const std::string turned = [&] {
    std::FILE* f = std::tmpfile();
    WriteRasterPS(f, r.ptr, nullptr, 50, 50, 20, 20, 90, 256);
    std::rewind(f);
    std::string text;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
    std::fclose(f);
    return text;
  }();
  const Page page = Render(turned, 0);
  EXPECT_GT(page.At(40, 40), 128);
  EXPECT_LT(page.At(40, 60), 128);
  EXPECT_LT(page.At(60, 40), 128);

  // A negative height turns the rows over and then the page's scale turns
  // them back: row 0 stays on top.
  const Page flipped = Render(RasterOnPage(r.ptr, nullptr, 20, 256, true), 0);
  EXPECT_GT(flipped.At(CellX(0, 20), CellY(0, 2, 20)), 128);
  EXPECT_LT(flipped.At(CellX(0, 20), CellY(1, 2, 20)), 128);
  EXPECT_EQ(r->GetValue2D(0, 0), 255u);
}

}  // namespace
