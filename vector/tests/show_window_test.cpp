// "/g" on a real display: Xvfb gives the program's window a screen, a
// screenshot of the window shows the picture and the edges drawn over it,
// and Enter on standard input ends the wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/tests/tool_helpers.h"
#include "hpgl_plot.h"
#include "program_runner.h"

namespace {

using namespace program_test;
namespace fs = std::filesystem;

// Gray levels on screen: the display loads a gray ramp into the DAC (six
// bits per entry), so edge pixels of 255 show as 255 and drawing colour 14
// (the finished polylines) as 12.
constexpr int kPictureWhite = 255;
constexpr int kPolylineGray = 12;
constexpr int kSampleWidth = 320, kSampleHeight = 240;

std::vector<int> ReadPgm(const fs::path& path, int& width, int& height) {
  const std::string bytes = ReadFile(path);
  int maxval = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &used) != 3 || maxval != 255)
    return {};
  const std::size_t start = static_cast<std::size_t>(used) + 1;
  if (bytes.size() < start + static_cast<std::size_t>(width) * height) return {};
  std::vector<int> values(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<unsigned char>(bytes[start + i]);
  return values;
}

TEST(ShowWindowTest, ScreenshotShowsPictureAndEdgesAndEnterEndsTheWait) {
  for (const char* tool : {"xvfb-run", "Xvfb", "xauth", "import-im6.q16", "convert-im6.q16"})
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
  const fs::path folder = FreshFolder("show_window");
  fs::copy_file(std::string(PT_VECTOR_SAMPLES_DIR) + "/shapes_edges.bmp", folder / "edges.bmp");
  // The program waits for Enter on a pipe; the screenshot is taken once the
  // output file exists (the drawing is done by then) and the window had a
  // moment to refresh. Leaks of the display libraries are not ours to check.
  WriteFile(folder / "run.sh",
            "mkfifo enter\n"
            "( ASAN_OPTIONS=detect_leaks=0 " + ShellQuote(PT_VECTOR_PROGRAM) +
                " edges.bmp edges.hpg /g < enter > out.txt 2> err.txt; echo $? > rc.txt ) &\n"
            "exec 3> enter\n"
            "i=0; while [ ! -s edges.hpg ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
            "sleep 1\n"
            "import-im6.q16 -window vector shot.png\n"
            "echo >&3\n"
            "wait\n");
  const std::string command = "cd " + ShellQuote(folder.string()) +
                              " && timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh run.sh";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(folder / "rc.txt"), "0\n");
  const std::string out = ReadFile(folder / "out.txt");
  EXPECT_EQ(out.substr(out.size() - 11), "\r saving \r\n");  // Enter echoed, no "processed"

  ASSERT_TRUE(test_tools::Run("cd " + ShellQuote(folder.string()) +
                              " && convert-im6.q16 shot.png -colorspace Gray -depth 8 shot.pgm"));
  int sw = 0, sh = 0, pw = 0, ph = 0;
  const std::vector<int> shot = ReadPgm(folder / "shot.pgm", sw, sh);
  ASSERT_GE(sw, kSampleWidth);
  ASSERT_GE(sh, kSampleHeight);
  ASSERT_TRUE(test_tools::Run("cd " + ShellQuote(folder.string()) + " && convert-im6.q16 edges.bmp -depth 8 edges.pgm"));
  const std::vector<int> picture = ReadPgm(folder / "edges.pgm", pw, ph);
  ASSERT_EQ(pw, kSampleWidth);

  // The picture: white shows only where the picture has its strong edges,
  // and some of it is still there beside the drawn lines.
  int white = 0, whiteOffPicture = 0;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      if (shot[static_cast<std::size_t>(y) * sw + x] != kPictureWhite) continue;
      ++white;
      const bool inPicture = x < pw && y < ph && picture[static_cast<std::size_t>(y) * pw + x] == 255;
      whiteOffPicture += !inPicture;
    }
  EXPECT_GT(white, 50);
  EXPECT_EQ(whiteOffPicture, 0);

  // The edges: the polylines of the file lie on screen in their colour.
  const auto lines = hpgl_plot::PlotterLines(ReadFile(folder / "edges.hpg"));
  const std::vector<bool> drawn = hpgl_plot::Rasterise(lines, pw, ph);
  int onLines = 0, inColour = 0;
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      if (!drawn[static_cast<std::size_t>(y) * pw + x]) continue;
      ++onLines;
      inColour += shot[static_cast<std::size_t>(y) * sw + x] == kPolylineGray;
    }
  ASSERT_GT(onLines, 500);
  EXPECT_GT(static_cast<double>(inColour) / onLines, 0.9);
}

}  // namespace
