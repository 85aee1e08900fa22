// LoadSunRas and SaveSunRas against netpbm and ImageMagick, crafted headers
// and colour maps, truncation and failures.
#include "formats/sun_raster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ExpectSamePixels;
using test_tools::kConvert;
using test_tools::RgbPicture;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

void PutBE32(Bytes& b, uint32_t v) {
  // The most significant byte goes first, the order of the whole Sun header.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

Bytes SunBytes(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, const Bytes& map, const Bytes& rows,
               uint32_t mapType = 1) {
  Bytes b;
  // The eight 32-bit words are magic, width, height, depth, length of the rows, type, map type and
  // map length, 32 bytes in all; the map and then the rows follow. An empty map sets its type to
  // 0, whatever mapType says.
  for (uint32_t v : {0x59A66A95u, width, height, depth, static_cast<uint32_t>(rows.size()), type,
                     map.empty() ? 0u : mapType, static_cast<uint32_t>(map.size())})
    PutBE32(b, v);
  b.insert(b.end(), map.begin(), map.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

Image LoadBytes(const Bytes& bytes) {
  const std::string path = ScratchPath("file.ras");
  test_tools::WriteFileBytes(path, bytes);
  return LoadSunRas(path.c_str());
}

// For paths in shell commands; the path must not hold a single quote itself.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// A source picture of an odd width (so rows are padded), few colours when
// `colours` is set.
std::string SourcePpm(unsigned colours) {
  const std::string path = ScratchPath("source.ppm");
  std::vector<uint8_t> rgb = test_tools::PatternRgb(29, 7);
  // With 4 colours each channel is cut to multiples of 64, 200 becoming 192. That leaves at most 4
  // * 4 * 4 = 64 colours, which fit a map of 256 entries.
  if (colours != 0)
    for (uint8_t& v : rgb) v = static_cast<uint8_t>(v / (256 / colours) * (256 / colours));
  test_tools::WritePpm(path, 29, 7, rgb);
  return path;
}

struct ToolCase {
  const char* name;
  const char* tool;
  const char* command;  // %s the source, %o the Sun file
  unsigned colours;
};

class SunFromTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(SunFromTools, PixelsEqualTheToolsOwnDecoding) {
  const ToolCase& c = GetParam();
  if (!test_tools::HaveTool(c.tool) || !test_tools::HaveTool("rasttopnm")) GTEST_SKIP() << c.tool << " missing";
  const std::string source = SourcePpm(c.colours), out = ScratchPath("out.ras"), back = ScratchPath("back.ppm");
  std::string command = c.command;
  command.replace(command.find("%s"), 2, Quoted(source));
  command.replace(command.find("%o"), 2, Quoted(out));
  ASSERT_TRUE(test_tools::Run(command)) << command;
  ASSERT_TRUE(test_tools::Run("rasttopnm " + Quoted(out) + " | pnmtopnm | ppmtoppm > " + Quoted(back)));
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::ReadPnm(back, theirs));
  Image image = LoadSunRas(out.c_str());
  ASSERT_FALSE(image.IsEmpty());
  ExpectSamePixels(test_tools::ImagePixels(image), theirs);
}

// The mapped cases cut the source to 4 levels a channel; ImageMagick is also told to write a
// palette.
INSTANTIATE_TEST_SUITE_P(
    Producers, SunFromTools,
    ::testing::Values(ToolCase{"NetpbmColour", "pnmtorast", "pnmtorast -standard %s > %o", 0},
                      ToolCase{"NetpbmMapped", "pnmtorast", "pnmtorast -standard %s > %o", 4},
                      ToolCase{"NetpbmGray", "pnmtorast", "ppmtopgm %s | pnmtorast -standard > %o", 0},
                      ToolCase{"MagickColour", "convert-im6.q16", "convert-im6.q16 %s SUN:%o", 0},
                      ToolCase{"MagickMapped", "convert-im6.q16", "convert-im6.q16 %s -type palette SUN:%o", 4}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// A raster of the given kind with the pattern of the source picture.
Image MakePicture(const std::string& kind) {
  const std::vector<uint8_t> rgb = test_tools::PatternRgb(29, 7);
  Image image;
  if (kind == "rgb") {
    Raster2DAbstract* raster = CreateRaster2DRGB(29, 7, 8);
    for (uint32_t y = 0; y < 7; ++y) std::copy_n(&rgb[y * 29 * 3], 29 * 3, raster->GetRowData(y));
    image.SetRaster(raster);
    return image;
  }
  Raster2DAbstract* raster = CreateRaster2D(29, 7, 8);
  // The red of the pattern gives the top three bits and the row number is added, so values stay at
  // or below 224 + 6 = 230 and no two rows share a value.
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 29; ++x) raster->SetValue2D(x, y, rgb[(y * 29 + x) * 3] / 32 * 32 + y);
  image.SetRaster(raster);
  if (kind == "palette") {
    APalette* palette = BuildPalette(256, 8);
    for (uint32_t i = 0; i < 256; ++i) palette->SetValue1D(i, (i * 3) | ((255 - i) << 8) | ((i * 7 & 255) << 16));
    image.SetPalette(palette);
  }
  return image;
}

TEST(SunWriter, ToolsReadWhatWeWrite) {
  if (!test_tools::HaveTool("rasttopnm") || !test_tools::HaveTool(kConvert)) GTEST_SKIP() << "netpbm or ImageMagick missing";
  for (const char* kind : {"rgb", "gray", "palette"}) {
    SCOPED_TRACE(kind);
    const Image image = MakePicture(kind);
    const std::string path = ScratchPath(std::string(kind) + ".ras");
    ASSERT_EQ(SaveSunRas(path.c_str(), image), 0);
    for (const std::string& reader : {"rasttopnm " + Quoted(path) + " | ppmtoppm",
                                      std::string(kConvert) + " SUN:" + Quoted(path) + " -depth 8 PPM:-"}) {
      const std::string back = ScratchPath(std::string(kind) + ".ppm");
      ASSERT_TRUE(test_tools::Run(reader + " > " + Quoted(back))) << reader;
      RgbPicture theirs;
      ASSERT_TRUE(test_tools::ReadPnm(back, theirs));
      ExpectSamePixels(test_tools::ImagePixels(image), theirs);
    }
    // And we read it back unchanged, the Image untouched by the write.
    ExpectSamePixels(test_tools::ImagePixels(LoadSunRas(path.c_str())), test_tools::ImagePixels(MakePicture(kind)));
  }
}

TEST(SunWriter, HeaderMapAndPadding) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(3, 2, 8);
  for (uint32_t i = 0; i < 6; ++i) raster->SetValue2D(i % 3, i / 3, i + 1);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(2, 16);
  palette->SetValue1D(0, 0x030201);
  // 0xAB00, 0xAB01 and 0xAB02 differ only in their low bytes, which do not reach the file.
  for (uint32_t c = 0; c < 3; ++c) palette->SetSample(3 + c, 0xAB00 + c);
  image.SetPalette(palette);
  const std::string path = ScratchPath("small.ras");
  ASSERT_EQ(SaveSunRas(path.c_str(), image), 0);
  Bytes want;
  // After the magic come 3 by 2 pixels of 8 bits, 8 row bytes, type 1, map type 1 and a map of 2 *
  // 3 = 6 bytes. The 8 counts the pad that brings each row of 3 to an even length; the writer
  // gives it the value 1.
  for (uint32_t v : {0x59A66A95u, 3u, 2u, 8u, 8u, 1u, 1u, 6u}) PutBE32(want, v);
  // 16-bit components by their high bytes: reds, greens, blues.
  want.insert(want.end(), {0x01, 0xAB, 0x02, 0xAB, 0x03, 0xAB});
  want.insert(want.end(), {1, 2, 3, 1, 4, 5, 6, 1});
  EXPECT_EQ(test_tools::ReadFileBytes(path), want);
}

TEST(SunWriter, FailuresAreReported) {
  EXPECT_EQ(SaveSunRas(ScratchPath("none.ras").c_str(), Image()), -10);
  const Image image = MakePicture("gray");
  EXPECT_EQ(SaveSunRas((ScratchPath("missing") + "/dir/x.ras").c_str(), image), -1);
  // /dev/full can be opened but fails each write for lack of space. The file is small, so a
  // buffered writer meets the error only on flushing or closing and must report it from there too.
  // Where the device is not writable, the check is left out.
  if (test_tools::Run("test -w /dev/full")) {
    EXPECT_NE(SaveSunRas("/dev/full", image), 0);
  }
}

TEST(SunReader, ColourMaps) {
  Bytes map(768);
  // The map is stored by planes: 256 reds, then 256 greens, then 256 blues. Index 200 thus has red
  // 200, green 7 and blue 9.
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i), map[256 + i] = 7, map[512 + i] = 9;
  Image image = LoadBytes(SunBytes(2, 1, 8, 1, map, {5, 200}));
  ASSERT_FALSE(image.IsEmpty());
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetSize1D(), 256u);
  EXPECT_EQ(image.GetPixelRGB(1, 0), 200u | 7u << 8 | 9u << 16);

  // 771 bytes: the last index 256 is not below 256, so no entry is read and
  // the palette keeps its zeros.
  map.resize(771, 0);
  Image unread = LoadBytes(SunBytes(2, 1, 8, 1, map, {5, 200}));
  ASSERT_NE(unread.Palette, nullptr);
  EXPECT_EQ(unread.GetPixelRGB(1, 0), 0u);

  // The gray ramp is no palette; a map type of 0 reads none.
  Bytes ramp(768);
  // All three planes hold 0 to 255 in order, so the map changes no gray value.
  for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint8_t>(i % 256);
  EXPECT_EQ(LoadBytes(SunBytes(2, 1, 8, 1, ramp, {5, 200})).Palette, nullptr);
  Image noType = LoadBytes(SunBytes(2, 1, 8, 1, Bytes(768, 4), {5, 200}, 0));
  EXPECT_EQ(noType.Palette, nullptr);
  // The map's 768 bytes still lie before the rows, so reading 200 shows that they were skipped.
  EXPECT_EQ(noType.Raster->GetValue2D(1, 0), 200u);

  // Deeper than 16 bits: no palette is built, the map is skipped.
  Image deep = LoadBytes(SunBytes(1, 1, 24, 3, Bytes(6, 1), {10, 20, 30}));
  ASSERT_FALSE(deep.IsEmpty());
  EXPECT_EQ(deep.Palette, nullptr);
  EXPECT_EQ(deep.Raster->GetValue2D(0, 0), 10u | 20u << 8 | 30u << 16);
}

TEST(SunReader, RowsPaddingAndByteOrder) {
  // Width 3, depth 8: a padding byte after every row but the last.
  Image image = LoadBytes(SunBytes(3, 2, 8, 1, {}, {1, 2, 3, 0xEE, 4, 5, 6}));
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 4u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 1), 6u);

  const Bytes bgr = {30, 20, 10, 0};
  // Type 1 stores blue first and type 3 red first, so the same bytes 30, 20, 10 give red 10 in one
  // and red 30 in the other. The fourth byte pads 3 to an even length.
  Image standard = LoadBytes(SunBytes(1, 1, 24, 1, {}, bgr));
  EXPECT_EQ(standard.Raster->GetValue2D(0, 0), 10u | 20u << 8 | 30u << 16);
  Image rgb = LoadBytes(SunBytes(1, 1, 24, 3, {}, bgr));
  EXPECT_EQ(rgb.Raster->GetValue2D(0, 0), 30u | 20u << 8 | 10u << 16);

  // A short file keeps the rows read so far.
  Image cut = LoadBytes(SunBytes(2, 3, 8, 1, {}, {1, 2, 3}));
  ASSERT_FALSE(cut.IsEmpty());
  EXPECT_EQ(cut.Raster->GetValue2D(1, 0), 2u);
  EXPECT_EQ(cut.Raster->GetValue2D(0, 1), 3u);
  EXPECT_EQ(cut.Raster->GetValue2D(1, 1), 0u);
}

TEST(SunReader, RefusedFiles) {
  Bytes wrong = SunBytes(1, 1, 8, 1, {}, {1, 0});
  wrong[0] = 0x58;
  EXPECT_TRUE(LoadBytes(wrong).IsEmpty());
  EXPECT_TRUE(LoadBytes(Bytes(wrong.begin() + 1, wrong.begin() + 20)).IsEmpty());
  // A depth of 3 is refused, and so is 0x80000000, which would be negative as a signed 32-bit
  // number. The sides of 0xFFFFFFFF after it have a product that overflows 32 bits.
  EXPECT_TRUE(LoadBytes(SunBytes(1, 1, 3, 1, {}, {1, 0})).IsEmpty());
  EXPECT_TRUE(LoadBytes(SunBytes(1, 1, 0x80000000u, 1, {}, {1, 0})).IsEmpty());
  EXPECT_TRUE(LoadBytes(SunBytes(0xFFFFFFFFu, 0xFFFFFFFFu, 8, 1, {}, {})).IsEmpty());
  // A colour map longer than the file.
  Bytes longMap = SunBytes(1, 1, 8, 1, Bytes(3, 1), {7, 0});
  // Bytes 28 to 31 are the map length, so 3 becomes 0x7F03 = 32515 while only 5 bytes follow the
  // header. The file must still give an Image that is not empty.
  longMap[30] = 0x7F;
  Image image = LoadBytes(longMap);
  ASSERT_FALSE(image.IsEmpty());
}

// The tools' decodings of a Sun file, each as 8-bit R, G, B; a tool that is
// missing is left out, with its name in `missing`. `netpbmOnly` leaves out
// ImageMagick and Pillow.
std::vector<std::pair<std::string, RgbPicture>> ToolDecodings(const std::string& path, std::string& missing,
                                                              bool netpbmOnly = false) {
  std::vector<std::pair<std::string, RgbPicture>> out;
  RgbPicture netpbm, magick, pillow;
  if (!test_tools::HaveTool("rasttopnm"))
    missing += " netpbm";
  else if (test_tools::Run("rasttopnm " + Quoted(path) + " | pnmtopnm | ppmtoppm > " + Quoted(path + ".n.ppm")) &&
           test_tools::ReadPnm(path + ".n.ppm", netpbm))
    out.emplace_back("netpbm", netpbm);
  else
    ADD_FAILURE() << "netpbm cannot read " << path;
  if (netpbmOnly) return out;
  if (!test_tools::HaveTool(kConvert))
    missing += " ImageMagick";
  else if (test_tools::MagickPixels(path, magick))
    out.emplace_back("ImageMagick", magick);
  else
    ADD_FAILURE() << "ImageMagick cannot read " << path;
  if (!test_tools::HavePillow())
    missing += " Pillow";
  else if (test_tools::PillowPixels(path, pillow))
    out.emplace_back("Pillow", pillow);
  else
    ADD_FAILURE() << "Pillow cannot read " << path;
  return out;
}

// Rows of 37 pixels a bit each, 5 bytes and a padding byte a row.
Bytes OneBitRows() {
  Bytes rows;
  for (uint32_t y = 0; y < 23; ++y) {
    for (uint32_t i = 0; i < 5; ++i) rows.push_back(static_cast<uint8_t>((y * 29 + i * 83 + 17) & 0xFF));
    rows.back() &= 0xF8;
    rows.push_back(0);
  }
  return rows;
}

// A set bit is black in every other tool: without a colour map the reader
// turns the bits over, with one the bit is the map's index, as netpbm reads
// it (ImageMagick takes a set bit as entry 0 of any map, and Pillow reads no
// 1-bit file with a map).
TEST(SunReader, OneBitFilesReadAsTheToolsReadThem) {
  const struct {
    const char* what;
    Bytes map;
  } cases[] = {{"no map", {}}, {"map white, red", {255, 255, 255, 0, 255, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ScratchPath("bits.ras");
    test_tools::WriteFileBytes(path, SunBytes(37, 23, 1, 1, c.map, OneBitRows()));
    Image image = LoadSunRas(path.c_str());
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(test_tools::ImagePixels(image).rgb[0], (OneBitRows()[0] & 0x80) ? 0 : 255);
    std::string missing;
    for (const auto& [tool, theirs] : ToolDecodings(path, missing, !c.map.empty()))
      ExpectSamePixels(test_tools::ImagePixels(image), theirs, tool);
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
  }
}

TEST(SunWriter, OneBitFilesReadByTheToolsAsWritten) {
  Image image;
  image.SetRaster(test_tools::MakeRaster(37, 23, 1, [](uint32_t x, uint32_t y) { return (x * 3 + y * 5) % 7 < 3; }));
  const std::string path = ScratchPath("bits_out.ras");
  ASSERT_EQ(SaveSunRas(path.c_str(), image), 0);
  const Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 32u + 23 * 6);
  EXPECT_EQ(file[32] >> 7, 0);  // pixel 0, 0 is white
  ExpectSamePixels(test_tools::ImagePixels(LoadSunRas(path.c_str())), test_tools::ImagePixels(image), "read back");
  std::string missing;
  for (const auto& [tool, theirs] : ToolDecodings(path, missing))
    ExpectSamePixels(test_tools::ImagePixels(image), theirs, tool);
  if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
}

// Type 2 rows are run-length coded, which this reader does not decode: the
// file is not taken, rather than read as rows of wrong pixels.
TEST(SunReader, RunLengthFilesAreRefused) {
  Bytes file = SunBytes(2, 1, 8, 2, {}, {5, 6});
  EXPECT_TRUE(LoadBytes(file).IsEmpty());
  file[23] = 1;
  EXPECT_FALSE(LoadBytes(file).IsEmpty());
  if (!test_tools::HaveTool("pnmtorast")) GTEST_SKIP() << "netpbm missing";
  const std::string pgm = ScratchPath("flat.pgm"), ras = ScratchPath("rle.ras");
  std::string text = "P5\n40 9\n255\n";
  for (int i = 0; i < 40 * 9; ++i) text += static_cast<char>(i < 200 ? 7 : 128);
  test_tools::WriteFileBytes(pgm, Bytes(text.begin(), text.end()));
  ASSERT_TRUE(test_tools::Run("pnmtorast -rle " + Quoted(pgm) + " > " + Quoted(ras)));
  ASSERT_EQ(test_tools::ReadFileBytes(ras)[23], 2);
  EXPECT_TRUE(LoadSunRas(ras.c_str()).IsEmpty());
  EXPECT_TRUE(LoadPicture(ras.c_str()).IsEmpty());
}

// Width 0 and 2^32 - 1 rows: rows of no bytes hold nothing, and the reader
// ends at once with no pixels rather than reading nothing 2^32 times.
TEST(SunReader, WidthZeroEndsAtOnce) {
  const std::string path = (std::filesystem::path(__FILE__).parent_path() / "data" / "sun_width0_hang.ras").string();
  ASSERT_EQ(test_tools::ReadFileBytes(path).size(), 32u);
  const Image image = LoadSunRas(path.c_str());
  EXPECT_TRUE(image.Raster == nullptr || image.Raster->GetSize1D() == 0 || image.Raster->GetSize2D() == 0);
}

TEST(SunReader, RegisteredUnderRasBehindTopol) {
  const std::string path = ScratchPath("pic.ras");
  test_tools::WriteFileBytes(path, SunBytes(2, 1, 8, 1, {}, {5, 6}));
  Image image = LoadPicture(path.c_str());
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 6u);
}

TEST(SunReader, TruncationAndFailedAllocations) {
  Bytes map(48);
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 5);
  // Each row of 5 bytes has 1 pad byte, so 3 rows take 18; with 32 of header and 48 of map the
  // file has 98 bytes.
  Bytes rows(5 * 3 + 3, 0x42);
  const Bytes whole = SunBytes(5, 3, 8, 1, map, rows);
  // The cuts fall in the header, the map and the rows. Nothing is expected of the result beyond
  // the return of the loader.
  for (size_t length = 0; length <= whole.size(); length += 3)
    LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
  const std::string path = ScratchPath("alloc.ras");
  test_tools::WriteFileBytes(path, whole);
  const Image image = MakePicture("palette");
  for (long n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    // The scope lasts until the end of the round, so both the load and the save run under it,
    // while image was built before the loop. Locals are destroyed in reverse order, so back goes
    // before failing does.
    alloc_hook::Scope failing(n);
    Image back = LoadSunRas(path.c_str());
    SaveSunRas(ScratchPath("alloc_out.ras").c_str(), image);
  }
}

}  // namespace
