// The nullpix front end byte for byte: help, run texts, the shares at the
// thresholds, the option table, palette pictures, exit codes; and the zero
// count against GetValue2D for every raster class.
#include "nullpix/front_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/jpeg.h"
#include "formats/format_registry.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

const std::string kBanner =
    "\n\r <<< Nullpix >>> Convert picture format 1.0 - reports and removes mostly empty pictures\n";
const std::string kSummary =
    "\n/Gray         - discards all color informations\n/Format \"str\" - specify output format\n"
    "/PeelPlane n  - cut only plane with number n\n/s            - decrease verbosity level\n"
    "/v            - increase verbosity level\n";

// The listing of the built-in table: extension, variant, and whether the
// format has a reader and a writer at all.
struct Listed {
  const char* extension;
  const char* variant;
  bool reader, writer;
};
const Listed kTable[] = {
    {".QKG", "", 1, 1},    {".JPEG", "", 1, 1},   {".JPG", "", 1, 1},     {".XPM", "2", 1, 0},  {".XPM", "3", 1, 1},
    {".WPG", "", 1, 1},    {".WMF", "", 1, 0},    {".TXT", "gm", 1, 1},   {".TXT", "plain", 1, 1},
    {".TIFF", "", 1, 1},   {".TIF", "", 1, 1},    {".VST", "", 1, 0},     {".VDA", "", 1, 0},   {".ICB", "", 1, 0},
    {".TGA", "", 1, 1},    {".RAW", "", 0, 1},    {".RAS", "topoL", 1, 1}, {".RAS", "SUN", 1, 1},
    {".PCX", "", 1, 1},    {".PPM", "", 1, 0},    {".PBM", "", 1, 0},     {".OKO", "", 1, 1},   {".MAT", "r4", 1, 0},
    {".MAT", "", 1, 1},    {".MAC", "", 1, 0},    {".ICO", "", 1, 1},     {".HRZ", "", 1, 0},   {".GIF", "", 1, 1},
    {".FTS", "", 1, 1},    {".FITS", "", 1, 1},   {".PS", "", 1, 1},      {".EPS", "", 1, 1},   {".DIB", "", 1, 0},
    {".CUT", "", 1, 0},    {".CSV", "", 1, 1},    {".RLE", "", 1, 0},     {".BMP", "", 1, 1},   {".ART", "", 1, 1}};

// Formats whose code is in the library so far; the others are listed
// without abilities until their readers and writers are added.
const std::set<std::string> kBuilt = {".JPEG", ".JPG", ".DIB", ".RLE", ".BMP", ".GIF", ".PCX", ".OKO", ".PBM", ".PPM", ".TIF", ".TIFF", ".ICO", ".WMF", ".EPS", ".PS", ".CSV", ".TXT", ".XPM", ".ART", ".CUT", ".HRZ", ".MAC", ".RAW", ".TGA", ".ICB", ".VDA", ".VST", ".QKG", ".RAS", ".WPG", ".MAT", ".FITS", ".FTS"};

std::string ExpectedListing() {
  std::string text;
  for (const Listed& f : kTable) {
    bool built = kBuilt.count(f.extension) > 0;
    text += std::string(f.extension) + (f.variant[0] ? "#" : "") + f.variant + " " +
            (built && f.reader ? "R" : "") + (built && f.writer ? "W" : "") + "; ";
  }
  return text;
}

// The help after the banner: a line end, the listing, the option summary.
std::string HelpAfterBanner() {
  std::string text = "\n";
  text += ExpectedListing();
  text += kSummary;
  return text;
}

std::string ScratchPath(const std::string& name) {
  std::filesystem::path dir = std::filesystem::path(PT_BINARY_DIR) / "nullpix_scratch";
  std::filesystem::create_directories(dir);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return (dir / (std::string(info->test_suite_name()) + "." + info->name() + "." + name)).string();
}

struct Result {
  int code;
  std::string out;
  std::string err;  // what the front end wrote to standard error
};

std::string ReadAndClose(FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(file);
  return text;
}

Result RunProgram(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"nullpix"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  const int code = RunNullpix(all, out, err);
  std::string text = ReadAndClose(out);
  return {code, text, ReadAndClose(err)};
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// A gray 8-bit BMP of `pixels` pixels of which `zeros` are 0.
std::string GrayFile(const std::string& name, uint32_t pixels, uint32_t zeros) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(pixels, 1, 8);
  for (uint32_t x = 0; x < pixels; ++x) raster->SetValue2D(x, 0, x < zeros ? 0 : 100 + x % 100);
  image.SetRaster(raster);
  std::string path = ScratchPath(name);
  EXPECT_EQ(SaveBMP(path.c_str(), image), 0);
  return path;
}

std::string Loading() { return kBanner + "\rLoading"; }

TEST(NullpixHelp, ListsEveryRegisteredFormatInListOrder) {
  for (const char* option : {"/help", "-help", "/-help", "--help", "-?", "/?"}) {
    SCOPED_TRACE(option);
    Result r = RunProgram({option});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, kBanner + HelpAfterBanner());
  }
}

TEST(NullpixHelp, SeesOnlyTheOptionsBeforeIt) {
  EXPECT_EQ(RunProgram({"/s", "/help"}).out, HelpAfterBanner());
  // The last verbosity option before the help holds.
  EXPECT_EQ(RunProgram({"/s", "/v", "/help"}).out, kBanner + HelpAfterBanner());
  EXPECT_EQ(RunProgram({"/v", "/s", "-?"}).out, HelpAfterBanner());
  // Arguments after the help are not examined.
  std::string file = GrayFile("a.bmp", 10, 5);
  Result r = RunProgram({"/help", "/unlink", file});
  EXPECT_EQ(r.out, kBanner + HelpAfterBanner());
  EXPECT_TRUE(Exists(file));
}

TEST(NullpixHelp, ListingMatchesTheRegistry) {
  size_t i = 0;
  for (const ImageFormat* node = FormatList; node; node = node->next, ++i) {
    ASSERT_LT(i, std::size(kTable));
    EXPECT_STREQ(node->extension, kTable[i].extension);
    // A format never claims an ability it does not have.
    EXPECT_TRUE(node->loader == nullptr || kTable[i].reader) << i;
    EXPECT_TRUE(node->saver == nullptr || kTable[i].writer) << i;
  }
  EXPECT_EQ(i, std::size(kTable));
}

TEST(NullpixRun, SharesAtTheThresholds) {
  struct Case {
    const char* name;
    uint32_t pixels, zeros;
    const char* printed;  // the %g share, or none
    bool unlinkDeletes;
  };
  for (const Case& c : {Case{"none", 20, 0, nullptr, false}, Case{"at005", 20, 1, nullptr, false},
                        Case{"above005", 100, 6, "0.06", false}, Case{"at03", 10, 3, "0.3", false},
                        Case{"above03", 1000, 301, "0.301", true}, Case{"all", 7, 7, "1", true}}) {
    SCOPED_TRACE(c.name);
    for (bool unlink : {false, true}) {
      std::string file = GrayFile(std::string(c.name) + ".bmp", c.pixels, c.zeros);
      std::vector<std::string> arguments;
      if (unlink) arguments.push_back("/unlink");
      arguments.push_back(file);
      Result r = RunProgram(arguments);
      EXPECT_EQ(r.code, 0);
      std::string expected = Loading();
      if (c.printed) expected += "\nZero pixel ratio " + file + ": " + c.printed + ".";
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(Exists(file), !(unlink && c.unlinkDeletes));
    }
  }
}

TEST(NullpixRun, VerbosityOptions) {
  std::string quiet = GrayFile("quiet.bmp", 20, 1);
  EXPECT_EQ(RunProgram({"/s", quiet}).out, "");
  std::string loud = GrayFile("loud.bmp", 10, 5);
  // The share is printed whatever the verbosity; /v prints as no option does.
  EXPECT_EQ(RunProgram({"/s", loud}).out, "\nZero pixel ratio " + loud + ": 0.5.");
  EXPECT_EQ(RunProgram({"/v", loud}).out, RunProgram({loud}).out);
  EXPECT_EQ(RunProgram({"/s", "/v", loud}).out, RunProgram({loud}).out);
  EXPECT_EQ(RunProgram({"/v", "/s", loud}).out, "\nZero pixel ratio " + loud + ": 0.5.");
  EXPECT_EQ(RunProgram({"-s", "-Gray", loud}).out, "\nZero pixel ratio " + loud + ": 0.5.");
  EXPECT_EQ(RunProgram({"/Gray", loud}).out, Loading() + "\rConverting to gray " + "\nZero pixel ratio " + loud + ": 0.5.");
}

TEST(NullpixRun, OptionTable) {
  std::string a = GrayFile("a.bmp", 10, 5), b = GrayFile("b.bmp", 10, 1), c = GrayFile("c.bmp", 10, 9);
  const std::string shareOfA = "\nZero pixel ratio " + a + ": 0.5.";
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
    int code;
  };
  const Case cases[] = {
      {{"/Format", "xyz", a}, Loading() + shareOfA, 0},
      {{"/format", "xyz", a}, Loading() + shareOfA, 0},
      {{"/PeelPlane", "3", a}, Loading() + shareOfA, 0},
      {{a, b, c}, Loading() + shareOfA, 0},
      {{"", a}, Loading() + shareOfA, 0},
      // The value of /Format and /PeelPlane is taken whatever it looks like:
      // here /s is a value, not an option, and the texts still print.
      {{"/Format", "/s", a}, Loading() + shareOfA, 0},
      {{"/PeelPlane", "/s", a}, Loading() + shareOfA, 0},
      // An empty value is taken as the value too, so /s here is an option.
      {{"/Format", "", "/s", a}, shareOfA, 0},
      // Option words compare case-sensitively: these are names.
      {{"/gray", a}, Loading() + "\n\rCannot load input picture:\"/gray\" Error 0", 1},
      {{"/S", a}, Loading() + "\n\rCannot load input picture:\"/S\" Error 0", 1},
      {{"/FORMAT", "xyz", a}, Loading() + "\n\rCannot load input picture:\"/FORMAT\" Error 0", 1},
      {{"-", a}, Loading() + "\n\rCannot load input picture:\"-\" Error 0", 1},
      {{"/Help"}, Loading() + "\n\rCannot load input picture:\"/Help\" Error 0", 1},
      {{"/HELP", a}, Loading() + "\n\rCannot load input picture:\"/HELP\" Error 0", 1},
      {{}, Loading() + "\n\rCannot load input picture:\"(null)\" Error 0", 1},
      {{"/PeelPlane"}, Loading() + "\n\rCannot load input picture:\"(null)\" Error 0", 1},
      {{"/Format"}, Loading() + "\n\rCannot load input picture:\"(null)\" Error 0", 1},
      {{"/s", "/unlink"}, "\n\rCannot load input picture:\"(null)\" Error 0", 1},
      {{ScratchPath("missing.bmp")}, Loading() + "\n\rCannot load input picture:\"" + ScratchPath("missing.bmp") +
                                         "\" Error 0", 1},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& argument : c.arguments) joined += "[" + argument + "]";
    SCOPED_TRACE(joined);
    Result r = RunProgram(c.arguments);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.code, c.code);
  }
  EXPECT_TRUE(Exists(a) && Exists(b) && Exists(c));
}

TEST(NullpixRun, PalettePictureWithAndWithoutGray) {
  // Index 0 is white and index 1 black: without /Gray the index-0 pixels
  // count, with /Gray the black ones.
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(10, 1, 8);
  for (uint32_t x = 0; x < 10; ++x) raster->SetValue2D(x, 0, x < 4 ? 0 : 1);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  for (uint32_t i = 0; i < 256; ++i) palette->SetValue1D(i, 0x102030);
  palette->SetValue1D(0, 0xFFFFFF);
  palette->SetValue1D(1, 0x000000);
  image.SetPalette(palette);
  std::string file = ScratchPath("palette.bmp");
  ASSERT_EQ(SaveBMP(file.c_str(), image), 0);
  EXPECT_EQ(RunProgram({"/s", file}).out, "\nZero pixel ratio " + file + ": 0.4.");
  EXPECT_EQ(RunProgram({"/s", "/Gray", file}).out, "\nZero pixel ratio " + file + ": 0.6.");
}

TEST(NullpixRun, FileOfAnotherFormatThanItsNameLoads) {
  // A black JPEG named .bmp: the BMP reader refuses it, the probe of every
  // reader finds the JPEG reader.
  Image image;
  Raster2DAbstract* raster = CreateRaster2DRGB(16, 8, 8);
  image.SetRaster(raster);
  const std::string file = ScratchPath("black.bmp");
  ASSERT_EQ(SavePictureJPG(file.c_str(), image), 0);
  EXPECT_EQ(RunProgram({"/s", file}).out, "\nZero pixel ratio " + file + ": 1.");
}

// /unlink deletes only what a reader recognised: a file that no reader of
// its extension took, read by one that has no signature to check, keeps its
// bytes and one line on standard error says why.
TEST(NullpixRun, UnlinkKeepsFilesReadWithoutASignature) {
  std::vector<uint8_t> targa = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 8, 0};  // gray, 4 x 1
  targa.resize(targa.size() + 4, 0);
  // Short polylines read as rows padded with zeros.
  const std::string polylines =
      "20,20  130,20 130,100 \r\n169,73  176,110 205,137 242,141 275,123 291,88 \r\n140,130  140,130 \r\n";
  const struct {
    const char* name;
    std::string bytes;
    const char* share;
    const char* keptBy;  // the reader the note names; none: the file is deleted
  } cases[] = {
      {"zeros.dat", "0, 0, 0, 1\n", "0.75", ".TXT#plain"},
      {"edges.VEC", polylines, "0.388889", ".TXT#plain"},  // vector's default output
      {"dark.img", std::string(targa.begin(), targa.end()), "1", ".VST"},
      {"zeros.csv", "0, 0, 0, 1\n", "0.75", nullptr},  // its own extension's reader
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = ScratchPath(c.name);
    std::ofstream(file, std::ios::binary) << c.bytes;
    const Result r = RunProgram({"/s", "/unlink", file});
    EXPECT_EQ(r.out, "\nZero pixel ratio " + file + ": " + c.share + ".");
    if (c.keptBy) {
      EXPECT_TRUE(Exists(file));
      EXPECT_EQ(r.err, "Kept \"" + file + "\": read by the " + c.keptBy +
                           " reader after no reader of its extension took it, and that reader has no signature to "
                           "recognise the file by\n");
    } else {
      EXPECT_FALSE(Exists(file));
      EXPECT_EQ(r.err, "");
    }
  }
  // A reader that checks a signature is trusted in the probe of every reader.
  const std::string black = GrayFile("black.dat", 7, 7);
  const Result r = RunProgram({"/s", "/unlink", black});
  EXPECT_EQ(r.out, "\nZero pixel ratio " + black + ": 1.");
  EXPECT_FALSE(Exists(black));
  EXPECT_EQ(r.err, "");
}

// Files that readers of other formats once misread as mostly zeros, and
// /unlink deleted: an icon 256 pixels wide, all white (the Targa reader took
// it for a colour-mapped image), and a run-length Sun raster (read as raw
// rows). The icon reader reads the icon as white; no reader takes the Sun
// file. Both stay.
TEST(NullpixRun, UnlinkKeepsFilesOnceMisread) {
  std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 0, 16, 2, 0, 1, 0, 1, 0, 48, 4, 0, 0, 22, 0, 0, 0,
                               40, 0, 0, 0, 0, 1, 0, 0, 32, 0, 0, 0, 1, 0, 1, 0};
  icon.resize(icon.size() + 24, 0);
  icon.insert(icon.end(), {0, 0, 0, 0, 255, 255, 255, 0});
  icon.resize(icon.size() + 16 * 32, 0xFF);
  icon.resize(icon.size() + 16 * 32, 0);
  std::vector<uint8_t> sun;
  for (uint32_t v : {0x59A66A95u, 16u, 2u, 8u, 3u, 2u, 0u, 0u})
    for (int s = 24; s >= 0; s -= 8) sun.push_back(static_cast<uint8_t>(v >> s));
  sun.insert(sun.end(), {0x80, 31, 200});  // 32 pixels of 200
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string out;
  } cases[] = {{"white.ico", icon, Loading()}, {"runs.ras", sun, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = ScratchPath(c.name);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                static_cast<std::streamsize>(c.bytes.size()));
    const Result r = RunProgram({"/unlink", file});
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_TRUE(Exists(file));
  }
}

TEST(NullpixRun, RasterWithoutPixelsPrintsAndDeletesNothing) {
  // An ART file of width 0 loads as a raster of no columns: its share is not
  // a number. (ART's reader is the last in the probe order, so its result is
  // what the load returns when no reader gives pixels.)
  std::vector<uint8_t> bytes{0, 0, 0, 0, 0, 0, 5, 0};
  std::string file = ScratchPath("empty.art");
  FILE* out = std::fopen(file.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  Result r = RunProgram({"/unlink", file});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, Loading());
  EXPECT_TRUE(Exists(file));
}

// Any name ending in .zero loads as a 2 x 2 picture of zeros, so that the
// deletion can be tried on names that no real reader would accept.
Image AllZeroPicture(const char*) {
  Image image;
  image.SetRaster(CreateRaster2D(2, 2, 8));
  return image;
}

TEST(NullpixRun, DeletesFilesButNeverDirectories) {
  ImageFormat zero(".ZERO", AllZeroPicture, nullptr);
  const std::string directory = ScratchPath("pictures.zero");
  const std::string file = ScratchPath("picture.zero");
  std::filesystem::create_directories(directory);
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fclose(out);
  for (const std::string& name : {directory, file}) {
    Result r = RunProgram({"/s", "/unlink", name});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "\nZero pixel ratio " + name + ": 1.");
  }
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  EXPECT_FALSE(Exists(file));
  std::filesystem::remove(directory);
}

// The program itself writes the same bytes to its standard output.
TEST(NullpixProgram, StandardOutputByteForByte) {
  const std::string file = GrayFile("stdout.bmp", 10, 5);
  const std::string out = ScratchPath("stdout.txt");
  auto output = [&](const std::string& arguments) {
    std::system((std::string(NULLPIX_PROGRAM) + " " + arguments + " > " + out).c_str());
    std::string text;
    FILE* in = std::fopen(out.c_str(), "rb");
    for (int c; in && (c = std::fgetc(in)) != EOF;) text.push_back(static_cast<char>(c));
    if (in) std::fclose(in);
    return text;
  };
  EXPECT_EQ(output("/help"), kBanner + HelpAfterBanner());
  EXPECT_EQ(output("/s /help"), HelpAfterBanner());
  EXPECT_EQ(output("/Gray " + file), Loading() + "\rConverting to gray \nZero pixel ratio " + file + ": 0.5.");
  EXPECT_EQ(output(ScratchPath("missing.bmp")),
            Loading() + "\n\rCannot load input picture:\"" + ScratchPath("missing.bmp") + "\" Error 0");
}

TEST(NullpixProgram, ExitCodesOfTheInstalledProgram) {
  std::string file = GrayFile("program.bmp", 10, 5);
  std::string out = ScratchPath("stdout.txt");
  auto status = [&](const std::string& arguments) {
    int raw = std::system((std::string(NULLPIX_PROGRAM) + " " + arguments + " > " + out).c_str());
    return raw == -1 ? -1 : (raw >> 8) & 0xFF;
  };
  EXPECT_EQ(status("/help"), 0);
  EXPECT_EQ(status(file), 0);
  EXPECT_EQ(status("/s " + ScratchPath("missing.bmp")), 1);
  EXPECT_EQ(status(""), 1);
}

TEST(NullpixProgram, ResponseFilesAndWildcardsReachTheProgramExpanded) {
  std::string file = GrayFile("expanded.bmp", 10, 5);
  std::string response = ScratchPath("arguments.txt");
  std::string out = ScratchPath("stdout.txt");
  FILE* list = std::fopen(response.c_str(), "w");
  std::fprintf(list, "/s %s\n", file.c_str());
  std::fclose(list);
  auto output = [&](const std::string& arguments) {
    std::system((std::string(NULLPIX_PROGRAM) + " " + arguments + " > " + out).c_str());
    std::string text;
    FILE* in = std::fopen(out.c_str(), "rb");
    for (int c; in && (c = std::fgetc(in)) != EOF;) text.push_back(static_cast<char>(c));
    if (in) std::fclose(in);
    return text;
  };
  const std::string share = "\nZero pixel ratio " + file + ": 0.5.";
  EXPECT_EQ(output("@" + response), share);
  std::string pattern = file.substr(0, file.size() - 12) + "e?panded.bmp";
  EXPECT_EQ(output("/s '" + pattern + "'"), share);
}

// ---- the zero count ------------------------------------------------------------

uint64_t GenericZeros(Raster2DAbstract* raster) {
  uint64_t zeros = 0;
  for (uint32_t y = 0; y < raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < raster->GetSize1D(); ++x) zeros += raster->GetValue2D(x, y) == 0;
  return zeros;
}

TEST(ZeroCount, EqualsGetValue2DForEveryRasterClass) {
  struct Make {
    const char* name;
    Raster2DAbstract* (*create)(uint32_t, uint32_t);
  };
  const Make makers[] = {
      {"1", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 1); }},
      {"2", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 2); }},
      {"4", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 4); }},
      {"8", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 8); }},
      {"16", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 16); }},
      {"24", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 24); }},
      {"32", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 32); }},
      {"64", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 64); }},
      {"rgb565", [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGB(w, h, 5); }},
      {"rgb24", [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGB(w, h, 8); }},
      {"rgb48", [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGB(w, h, 16); }},
      {"rgba32", [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGBA(w, h, 8); }},
      {"rgba64", [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGBA(w, h, 16); }},
  };
  for (const Make& make : makers) {
    SCOPED_TRACE(make.name);
    Raster2DAbstract* raster = make.create(13, 5);
    ASSERT_NE(raster, nullptr);
    // Bytes with sparse bits, so that single channels or fields are zero
    // while others are not.
    uint32_t state = 12345;
    for (uint32_t y = 0; y < 5; ++y) {
      uint8_t* row = raster->GetRowData(y);
      for (uint64_t i = 0; i < RowBytes(raster->GetPlanes(), 13); ++i) {
        state = state * 1103515245u + 12345u;
        row[i] = (state >> 16) % 3 == 0 ? static_cast<uint8_t>(state >> 24) : 0;
      }
    }
    EXPECT_EQ(CountZeroPixels(raster), GenericZeros(raster));
    // A row without storage reads as zeros.
    uint8_t* kept = raster->Data2D[2];
    raster->Data2D[2] = nullptr;
    EXPECT_EQ(CountZeroPixels(raster), GenericZeros(raster));
    raster->Data2D[2] = kept;
    delete raster;
  }
  EXPECT_EQ(CountZeroPixels(nullptr), 0u);
}

TEST(ZeroCount, FloatPixelsCountByTheirStoredValue) {
  for (int depth : {-32, -64}) {
    SCOPED_TRACE(depth);
    Raster2DAbstract* raster = CreateRaster2D(4, 1, depth);
    ASSERT_NE(raster, nullptr);
    // Values in [0, 1) map to the integer 0; only the stored 0.0 counts.
    const double values[] = {0.0, 0.25, 0.999, -0.0};
    for (uint32_t x = 0; x < 4; ++x) raster->SetValue2Dd(x, 0, values[x]);
    EXPECT_EQ(CountZeroPixels(raster), 2u);
    delete raster;
  }
}

}  // namespace
