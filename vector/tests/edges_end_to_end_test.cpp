// vector on edge images that independent tools made: ImageMagick's Canny
// edges and netpbm's pamedge gradient, from pictures drawn by ImageMagick.
// The HP-GL it writes, drawn back, must lie on the edges and cover them.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "formats/tests/tool_helpers.h"
#include "hpgl_plot.h"
#include "program_runner.h"

namespace {

using namespace program_test;
namespace fs = std::filesystem;

constexpr int kWidth = 320, kHeight = 240;
// Shapes with level, sloping and curved borders, at three brightness levels on black. The single
// quotes keep each draw primitive one shell argument. The size must agree with kWidth and kHeight.
const char* const kDraw =
    "-size 320x240 xc:black -fill white -draw 'rectangle 40,40 140,120' "
    "-draw 'circle 230,120 230,60' -fill gray50 -draw 'polygon 60,200 150,150 170,225' "
    "-fill gray75 -draw 'rectangle 200,195 300,225'";

::testing::AssertionResult RunIn(const fs::path& folder, const std::string& command) {
  // The command goes in unquoted so that its own quotes, pipes and redirections work; relative
  // file names then resolve inside the folder.
  return test_tools::Run("cd " + ShellQuote(folder.string()) + " && " + command);
}

// An 8-bit binary PGM (P5, maxval 255) as values; empty when it is not one.
std::vector<int> ReadPgm(const fs::path& path, int& width, int& height) {
  const std::string bytes = ReadFile(path);
  int maxval = 0, used = 0;
  // %n stores the offset just after maxval and does not add to the result, hence 3. A header
  // holding a # comment does not match and gives an empty result.
  if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255)
    return {};
  // One whitespace byte separates maxval from the pixels. For "P5 320 240 255" used is 14, so the
  // pixels start at 15 and the file needs at least 15 + 76800 bytes.
  const std::size_t start = static_cast<std::size_t>(used) + 1;
  if (bytes.size() < start + static_cast<std::size_t>(width) * height) return {};
  std::vector<int> values(static_cast<std::size_t>(width) * height);
  // Without the cast a signed char would turn 255 into -1, below both thresholds in Compare.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(bytes[start + i]);
  return values;
}

// Both are shares from 0 to 1, and neither is enough alone: one short line on an edge gives
// onEdges 1, and a fully covered picture gives edgesHit 1.
struct Coverage {
  double onEdges = 0;    // drawn pixels within 2 pixels of an edge pixel
  double edgesHit = 0;   // strong edge pixels within 2 pixels of a drawn line
};

// Runs vector on the input (edges.bmp) and compares its drawing with
// edges.pgm.
Coverage Compare(const fs::path& folder, const std::string& input = "edges.bmp") {
  const RunResult run = RunVector(folder, {input, "edges.hpg"});
  // EXPECT rather than ASSERT, because the fatal macros need a function that returns void.
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  int w = 0, h = 0;
  const std::vector<int> edges = ReadPgm(folder / "edges.pgm", w, h);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  std::vector<bool> strong(edges.size()), any(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // A pixel of 120 is set in any but not in strong: a line may follow it, yet leaving it undrawn
    // costs nothing.
    strong[i] = edges[i] >= 251;
    any[i] = edges[i] >= 10;
  }
  const auto lines = hpgl_plot::PlotterLines(ReadFile(folder / "edges.hpg"));
  // ShareNear gives 1 for an empty mask, so a file without lines would otherwise score a perfect
  // onEdges.
  EXPECT_GT(lines.size(), 2u);
  const std::vector<bool> drawn = hpgl_plot::Rasterise(lines, w, h);
  Coverage c;
  c.onEdges = hpgl_plot::ShareNear(drawn, any, w, h, 2);
  c.edgesHit = hpgl_plot::ShareNear(strong, drawn, w, h, 2);
  return c;
}

TEST(EdgesEndToEndTest, ImageMagickCannyEdges) {
  if (!HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
  const fs::path folder = FreshFolder("canny");
  // The depth of 8 bits gives the maxval of 255 that ReadPgm insists on.
  ASSERT_TRUE(RunIn(folder, std::string("convert-im6.q16 ") + kDraw +
                              " -canny 0x1+10%+30% -depth 8 edges.pgm"));
  ASSERT_TRUE(RunIn(folder, "convert-im6.q16 edges.pgm -type TrueColor BMP3:edges.bmp"));
  const Coverage c = Compare(folder);
  std::cout << "canny: drawn on edges " << c.onEdges << ", edges covered " << c.edgesHit << "\n";
  RecordProperty("drawn_on_edges", std::to_string(c.onEdges));
  RecordProperty("edges_covered", std::to_string(c.edgesHit));
  EXPECT_GE(c.onEdges, 0.95);
  EXPECT_GE(c.edgesHit, 0.95);
}

// A fixed-seed fractal: many curved, branching and touching edges.
TEST(EdgesEndToEndTest, ImageMagickCannyEdgesOfAFractal) {
  if (!HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
  const fs::path folder = FreshFolder("canny_fractal");
  ASSERT_TRUE(RunIn(folder, "convert-im6.q16 -seed 7 -size 320x240 plasma:fractal -colorspace Gray "
                            "-blur 0x2 -canny 0x2+10%+30% -depth 8 edges.pgm"));
  ASSERT_TRUE(RunIn(folder, "convert-im6.q16 edges.pgm -type TrueColor BMP3:edges.bmp"));
  const Coverage c = Compare(folder);
  std::cout << "canny fractal: drawn on edges " << c.onEdges << ", edges covered " << c.edgesHit << "\n";
  RecordProperty("drawn_on_edges", std::to_string(c.onEdges));
  RecordProperty("edges_covered", std::to_string(c.edgesHit));
  EXPECT_GE(c.onEdges, 0.93);
  // With 2000 strong edge pixels, 0.93 lets at most 140 lie farther than 2 pixels from a drawn
  // line.
  EXPECT_GE(c.edgesHit, 0.93);
}

// A 1-bit BMP: thresholds 1 and 1, polylines of colour 1.
TEST(EdgesEndToEndTest, CannyEdgesAsOneBitBmp) {
  if (!HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
  const fs::path folder = FreshFolder("canny_1bit");
  ASSERT_TRUE(RunIn(folder, "convert-im6.q16 -seed 7 -size 320x240 plasma:fractal -colorspace Gray "
                            "-blur 0x2 -canny 0x2+10%+30% -depth 8 edges.pgm"));
  ASSERT_TRUE(RunIn(folder, "convert-im6.q16 edges.pgm -type Bilevel BMP3:edges.bmp"));
  const Coverage c = Compare(folder);
  std::cout << "canny 1-bit: drawn on edges " << c.onEdges << ", edges covered " << c.edgesHit << "\n";
  EXPECT_GE(c.onEdges, 0.93);
  EXPECT_GE(c.edgesHit, 0.93);
  // PlotterLines reads only the PU and PD coordinates, so the pen number has to be looked for in
  // the text itself.
  EXPECT_NE(ReadFile(folder / "edges.hpg").find("SP1;"), std::string::npos);
}

// The same edges through libjpeg-turbo's cjpeg: vector reads JPEG files.
TEST(EdgesEndToEndTest, CannyEdgesAsJpeg) {
  for (const char* tool : {"convert-im6.q16", "cjpeg"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const fs::path folder = FreshFolder("canny_jpeg");
  ASSERT_TRUE(RunIn(folder, "convert-im6.q16 -seed 7 -size 320x240 plasma:fractal -colorspace Gray "
                            "-blur 0x2 -canny 0x2+10%+30% -depth 8 edges.pgm"));
  // JPEG is lossy, so vector sees slightly changed values while edges.pgm stays the uncompressed
  // reference.
  ASSERT_TRUE(RunIn(folder, "cjpeg -quality 95 -grayscale edges.pgm > edges.jpg"));
  const Coverage c = Compare(folder, "edges.jpg");
  std::cout << "canny as JPEG: drawn on edges " << c.onEdges << ", edges covered " << c.edgesHit << "\n";
  RecordProperty("drawn_on_edges", std::to_string(c.onEdges));
  RecordProperty("edges_covered", std::to_string(c.edgesHit));
  EXPECT_GE(c.onEdges, 0.90);
  EXPECT_GE(c.edgesHit, 0.90);
}

TEST(EdgesEndToEndTest, NetpbmPamedgeGradient) {
  for (const char* tool : {"convert-im6.q16", "pamedge", "pgmtoppm", "ppmtobmp"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const fs::path folder = FreshFolder("pamedge");
  ASSERT_TRUE(RunIn(folder, std::string("convert-im6.q16 ") + kDraw + " -depth 8 source.pgm"));
  ASSERT_TRUE(RunIn(folder, "pamedge source.pgm > edges.pgm 2> /dev/null"));
  // pgmtoppm with white keeps the gray levels but stores them as RGB, which ppmtobmp writes as 24
  // bits per pixel.
  ASSERT_TRUE(RunIn(folder, "pgmtoppm white edges.pgm 2> /dev/null | ppmtobmp -bpp=24 > edges.bmp 2> /dev/null"));
  const Coverage c = Compare(folder);
  std::cout << "pamedge: drawn on edges " << c.onEdges << ", edges covered " << c.edgesHit << "\n";
  RecordProperty("drawn_on_edges", std::to_string(c.onEdges));
  RecordProperty("edges_covered", std::to_string(c.edgesHit));
  EXPECT_GE(c.onEdges, 0.95);
  EXPECT_GE(c.edgesHit, 0.90);
}

}  // namespace
