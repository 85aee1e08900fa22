// The vector program as a user runs it: exact console bytes, exit codes,
// output names and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_runner.h"
#include "vector/polyline_list.h"
#include "vector/vector_files.h"

namespace {

using namespace program_test;
namespace fs = std::filesystem;

const std::string kBanner = "\n\r<<< Vector >>> vectoriser of edge-detected gray images\r\n";
const std::string kUsage =
    "\rVECTOR bitmap_file [vector_file] [/g] [number]\n\r"
    "    /g - show vectorization in progress\n\r"
    "    /? - this help\n\r"
    "    number - squrare quadratic error (range [0.01 - 5])";

// The sample is 320 x 240: the BMP loader steps once per row, the
// vectoriser once per inner column, continuing the loader's count.
constexpr unsigned kSampleWidth = 320, kSampleHeight = 240;
const std::string kSample = std::string(PT_VECTOR_SAMPLES_DIR) + "/shapes_edges.bmp";

std::string ProcessedRun(const std::string& input) {
  return "\r Loading " + ProgressText(kSampleHeight, 1, kSampleHeight + kSampleWidth - 2) +
         "\r saving \rImage '" + input + "' processed.\r\n";
}

fs::path FolderWithSample(const std::string& name) {
  const fs::path folder = FreshFolder(name);
  fs::copy_file(kSample, folder / "edges.bmp");
  return folder;
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int exitCode;
  std::vector<std::string> files;  // files the run must leave besides edges.bmp
};

TEST(VectorProgramTest, CommandLineTable) {
  const CommandLineCase cases[] = {
      {"help", {"/?"}, kBanner + kUsage, 0, {}},
      {"help after names", {"edges.bmp", "o.hpg", "/?"}, kBanner + kUsage, 0, {}},
      {"bad number", {"edges.bmp", "1x"}, kBanner + "Error: Incorrect number 1x\r\n", 1, {}},
      {"number not above zero", {"edges.bmp", "0"}, kBanner + "Error: Incorrect number 0\r\n", 1, {}},
      {"third name", {"edges.bmp", "o.hpg", "extra.txt"},
       kBanner + "\rWarning: unknown command extra.txt\r\n" + ProcessedRun("edges.bmp"), 0, {"o.hpg"}},
      {"missing file with /g and a number", {"missing.bmp", "/g", "2"},
       kBanner + "\r Loading \rCannot load input picture:'missing.bmp'\r\n", 1, {}},
      {"default output name", {"edges.bmp"}, kBanner + ProcessedRun("edges.bmp"), 0, {"edges.VEC"}},
      {"limit and text output", {"+0.5", "edges.bmp", "o.txt"}, kBanner + ProcessedRun("edges.bmp"), 0,
       {"o.txt"}},
      {"output without a writer", {"edges.bmp", "-1"},
       kBanner + "\r Loading " + ProgressText(kSampleHeight, 1, kSampleHeight + kSampleWidth - 2) +
           "\r saving \rCannot save vector picture:'-1'\r\n",
       1, {}},
      {"prompt at end of input", {}, kBanner + "Enter name of input picture:\r\n", 1, {}},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = FolderWithSample("cli");
    const RunResult run = RunVector(folder, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitCode, c.exitCode);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename() != "edges.bmp") left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.files);
  }
}

TEST(VectorProgramTest, DefaultNameWritesTheTextLayout) {
  const fs::path folder = FolderWithSample("default_name");
  ASSERT_EQ(RunVector(folder, {"edges.bmp"}).exitCode, 0);
  ASSERT_EQ(RunVector(folder, {"edges.bmp", "same.txt"}).exitCode, 0);
  ASSERT_EQ(RunVector(folder, {"edges.bmp", "same.hpg"}).exitCode, 0);
  const std::string vec = ReadFile(folder / "edges.VEC");
  EXPECT_FALSE(vec.empty());
  EXPECT_EQ(vec, ReadFile(folder / "same.txt"));
  PolylineList fromText, fromHpgl;
  ReadTextPolylines(vec, fromText);
  ReadHpgl(ReadFile(folder / "same.hpg"), fromHpgl);
  ASSERT_EQ(fromText.Count(), fromHpgl.Count());
  ASSERT_GT(fromText.Count(), 3u);
  for (std::size_t i = 0; i < fromText.Count(); ++i) {
    ASSERT_EQ(fromText.Points(i).size(), fromHpgl.Points(i).size());
    for (std::size_t k = 0; k < fromText.Points(i).size(); ++k) {
      EXPECT_EQ(fromText.Points(i)[k].x / 10, fromHpgl.Points(i)[k].x);
      EXPECT_EQ(fromText.Points(i)[k].y / 10, fromHpgl.Points(i)[k].y);
    }
  }
}

std::string RefusedSaveRun(const std::string& output) {
  return "\r Loading " + ProgressText(kSampleHeight, 1, kSampleHeight + kSampleWidth - 2) +
         "\r saving \rCannot save vector picture:'" + output + "'\r\n";
}

// An output that names the input is a failed save: nothing is written and
// the input keeps its bytes.
TEST(VectorProgramTest, NeverWritesOverItsInput) {
  const std::string sample = ReadFile(kSample);
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    std::string out;
    int exitCode;
  } cases[] = {
      {"default name of a .VEC input", "pic.VEC", {"pic.VEC"}, kBanner + RefusedSaveRun("pic.VEC"), 1},
      // Another case of the extension names another host file, which is
      // written; the input is untouched.
      {"lower-case .vec input", "pic.vec", {"pic.vec"}, kBanner + ProcessedRun("pic.vec"), 0},
      {"explicit output equal to the input", "edges.bmp", {"edges.bmp", "edges.bmp"},
       kBanner + RefusedSaveRun("edges.bmp"), 1},
      {"explicit output naming the input's file", "in.bmp", {"in.bmp", "./in.bmp"},
       kBanner + RefusedSaveRun("./in.bmp"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = FreshFolder("own_input");
    fs::copy_file(kSample, folder / c.input);
    const RunResult run = RunVector(folder, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(ReadFile(folder / c.input), sample);
  }
}

// A second wildcard run meets the .VEC files of the first among its
// matches: they, and the pictures, keep their bytes.
TEST(VectorProgramTest, WildcardRunKeepsEarlierOutputs) {
  const fs::path folder = FreshFolder("wildcard_outputs");
  fs::copy_file(kSample, folder / "e1.bmp");
  fs::copy_file(kSample, folder / "e2.bmp");
  ASSERT_EQ(RunVector(folder, {"e*"}).exitCode, 0);
  ASSERT_TRUE(fs::exists(folder / "e1.VEC"));
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(folder))
    before[entry.path().filename().string()] = ReadFile(entry.path());
  ASSERT_EQ(before.size(), 4u);

  const RunResult again = RunVector(folder, {"e*"});
  EXPECT_EQ(again.exitCode, 1) << again.out;
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(folder))
    after[entry.path().filename().string()] = ReadFile(entry.path());
  EXPECT_EQ(after, before);
  // The pictures were processed again; each .VEC file was either not loaded
  // or not saved over.
  EXPECT_NE(again.out.find("Image 'e1.bmp' processed."), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("Image 'e2.bmp' processed."), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("Image 'e1.VEC' processed."), std::string::npos) << again.out;
}

// With /g and no display the picture and the work go to the emulated
// adapter; the program beeps, waits for Enter (the end of input here) and
// writes no "processed" message.
TEST(VectorProgramTest, ShowProgressWithoutDisplayWaitsForEnter) {
  const fs::path folder = FolderWithSample("show_no_display");
  const RunResult run = RunVector(folder, {"edges.bmp", "o.hpg", "/g"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner + "\r Loading " + ProgressText(kSampleHeight, 1, kSampleHeight) +
                         "\r saving \r\n");
  EXPECT_TRUE(fs::exists(folder / "o.hpg"));
}

// "/g" and "2" set the display and a limit of 2 and leave the output name
// to the default: the text file equals that of a run with the limit alone.
TEST(VectorProgramTest, ShowProgressAndNumberKeepTheDefaultName) {
  const fs::path folder = FolderWithSample("show_and_number");
  const RunResult run = RunVector(folder, {"edges.bmp", "/g", "2"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner + "\r Loading " + ProgressText(kSampleHeight, 1, kSampleHeight) +
                         "\r saving \r\n");
  ASSERT_EQ(RunVector(folder, {"edges.bmp", "2", "limit2.txt"}).exitCode, 0);
  ASSERT_EQ(RunVector(folder, {"edges.bmp", "default.txt"}).exitCode, 0);
  const std::string shown = ReadFile(folder / "edges.VEC");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown, ReadFile(folder / "limit2.txt"));
  EXPECT_NE(shown, ReadFile(folder / "default.txt"));
}

// A headerless 512 x 512 file of bytes is read by its RAW key: a square
// outline becomes one closed polyline on its corners. A PNG file is never
// loaded (its image data is not read).
TEST(VectorProgramTest, HeaderlessRasterAndPng) {
  const fs::path folder = FreshFolder("headerless");
  std::string raw(512 * 512, '\0');
  for (int i = 100; i <= 300; ++i) {
    raw[100 * 512 + i] = raw[300 * 512 + i] = '\xff';
    raw[i * 512 + 100] = raw[i * 512 + 300] = '\xff';
  }
  WriteFile(folder / "square.raw", raw);
  const RunResult run = RunVector(folder, {"square.raw", "square.txt"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(ReadFile(folder / "square.txt"), "100,100  300,100 300,300 100,300 100,100 \r\n");

  WriteFile(folder / "p.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'));
  const RunResult png = RunVector(folder, {"p.png"});
  EXPECT_EQ(png.exitCode, 1);
  EXPECT_NE(png.out.find("Cannot load input picture:'p.png'"), std::string::npos);
}

// Exit codes that come from outside the main block: a JPEG decoding error
// ends the program with 2, Ctrl-Break (SIGINT) at the prompt with 255 after
// a caret and C.
TEST(VectorProgramTest, JpegErrorAndCtrlBreakExitCodes) {
  const fs::path folder = FreshFolder("exit_codes");
  WriteFile(folder / "bad.jpg", std::string("\xff\xd8\xff\xc0\x00\x03\x08\xff\xd9", 9));
  const RunResult jpeg = RunVector(folder, {"bad.jpg", "o.hpg"});
  EXPECT_EQ(jpeg.exitCode, 2);
  EXPECT_EQ(jpeg.out, kBanner + "\r Loading ");
  EXPECT_FALSE(fs::exists(folder / "o.hpg"));

  // The program waits at the prompt on a pipe that stays open; SIGINT is
  // sent once the prompt is out. A shell starts background commands with
  // SIGINT ignored, and the program keeps an ignored SIGINT ignored, so the
  // default action is restored for it.
  WriteFile(folder / "break.sh",
            "mkfifo keys\nenv --default-signal=INT " + ShellQuote(PT_VECTOR_PROGRAM) +
                " < keys > out.txt 2> err.txt &\n"
            "p=$!\n"
            "exec 3> keys\n"
            "i=0; while ! grep -q 'picture:' out.txt 2> /dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
            "kill -INT $p\n"
            "wait $p; echo $? > rc.txt\n");
  ASSERT_EQ(std::system(("cd " + ShellQuote(folder.string()) + " && timeout 60 sh break.sh").c_str()), 0);
  EXPECT_EQ(ReadFile(folder / "rc.txt"), "255\n");
  EXPECT_EQ(ReadFile(folder / "out.txt"), kBanner + "Enter name of input picture:^C");
}

TEST(VectorProgramTest, WildcardRunNamesEveryFurtherMatchByItself) {
  const fs::path folder = FreshFolder("wildcard");
  const fs::path pictures = folder / "pics";
  fs::create_directories(pictures);
  fs::copy_file(kSample, pictures / "e1.bmp");
  fs::copy_file(kSample, pictures / "e2.bmp");
  fs::create_directories(pictures / "e3.bmp");  // a folder matching the pattern
  WriteFile(pictures / "e4.bmp", std::string(300, '\x05'));  // no reader takes it
  WriteFile(pictures / "other.txt", "1,2 3,4\r\n");

  const RunResult run = RunVector(folder, {"pics/e*.bmp", "first.hpg"});
  const std::string processed1 = ProcessedRun("pics/e1.bmp");
  const std::string processed2 = ProcessedRun("pics/e2.bmp");
  EXPECT_EQ(run.out, kBanner + processed1 + processed2 +
                         "\r Loading \rCannot load input picture:'pics/e3.bmp'\r\n" +
                         "\r Loading \rCannot load input picture:'pics/e4.bmp'\r\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(fs::exists(folder / "first.hpg"));
  EXPECT_TRUE(fs::exists(pictures / "e2.VEC"));
  EXPECT_FALSE(fs::exists(pictures / "e1.VEC"));
  EXPECT_FALSE(fs::exists(pictures / "e3.VEC"));

  // With /g a wildcard run neither beeps nor waits, and says "processed".
  const RunResult shownAll = RunVector(folder, {"pics/e?.bmp", "/g", "shown.hpg"});
  const std::string loadOnly = "\r Loading " + ProgressText(kSampleHeight, 1, kSampleHeight) + "\r saving ";
  EXPECT_EQ(shownAll.out, kBanner + loadOnly + "\rImage 'pics/e1.bmp' processed.\r\n" + loadOnly +
                              "\rImage 'pics/e2.bmp' processed.\r\n" +
                              "\r Loading \rCannot load input picture:'pics/e3.bmp'\r\n" +
                              "\r Loading \rCannot load input picture:'pics/e4.bmp'\r\n");
  EXPECT_TRUE(fs::exists(folder / "shown.hpg"));

  // A pattern that matches nothing runs once with an empty name.
  const RunResult none = RunVector(folder, {"pics/zz*.bmp"});
  EXPECT_EQ(none.out, kBanner + "\r Loading \rCannot load input picture:''\r\n");
  EXPECT_EQ(none.exitCode, 1);
}

}  // namespace
