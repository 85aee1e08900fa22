// LoadBMP, LoadDIB and SaveBMP against independent producers and readers
// (ImageMagick, netpbm, Pillow), pages, crafted files and truncation.
#include "formats/bmp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/jpeg.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ExpectSamePixels;
using test_tools::ImagePixels;
using test_tools::kConvert;
using test_tools::kPython;
using test_tools::PutLE16;
using test_tools::PutLE32;
using test_tools::RgbPicture;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// A source picture with black areas, gradients and at most `colours` colours
// (0 = any).
std::string SourcePpm(const std::string& name, unsigned width, unsigned height, unsigned colours) {
  // The two reductions below work on the pattern's samples in place. With 0 colours the pattern
  // goes out unchanged; a count of 1 must not be passed, because the general case divides by
  // colours - 1.
  std::vector<uint8_t> rgb = test_tools::PatternRgb(width, height);
  if (colours == 2) {
    // Two colours means pure black and pure white, chosen from the red and green samples, so that
    // a one-bit producer has nothing to quantise.
    for (size_t i = 0; i < rgb.size(); i += 3) {
      uint8_t v = (rgb[i] | rgb[i + 1]) > 100 ? 255 : 0;
      rgb[i] = rgb[i + 1] = rgb[i + 2] = v;
    }
  } else if (colours > 0) {
    for (size_t i = 0; i < rgb.size(); i += 3) {
      // All three samples are computed from level alone, so no more than `colours` distinct
      // triples can come out, and level 0 has red and green 0. Green and blue wrap modulo 256:
      // with 12 colours, level 11 gives red 255, green 407 - 256 = 151 and blue 255 - 209 = 46.
      unsigned level = (rgb[i] * 3 + rgb[i + 1]) % colours;
      rgb[i] = static_cast<uint8_t>(level * 255 / (colours - 1));
      rgb[i + 1] = static_cast<uint8_t>(level * 37);
      rgb[i + 2] = static_cast<uint8_t>(255 - level * 19);
    }
  }
  std::string path = ScratchPath(name);
  test_tools::WritePpm(path, width, height, rgb);
  return path;
}

// ---- files from the independent producers ---------------------------------

struct ProducerCase {
  const char* name;
  const char* tool;      // "im", "netpbm" or "pil"
  // How this text is spliced in depends on the tool. For "im" it is put directly before the output
  // path, so it must end in a format prefix such as "bmp3:"; for "netpbm" it is a list of
  // switches; for "pil" it is a Python method call appended to the opened image, or empty.
  const char* command;   // options of the producer
  // The netpbm cases with a palette pair -bpp 8, 4 and 1 with 200, 12 and 2 colours, so the source
  // already fits the palette asked for. The other producers reduce the colours themselves through
  // their options.
  unsigned colours;      // of the source
};

class BmpFromProducers : public ::testing::TestWithParam<ProducerCase> {};

// The expected pixels come from the producer's own reader and not from the source picture, because
// many of the options quantise colours or cut bits. What is tested is that both decoders agree on
// the same file.
TEST_P(BmpFromProducers, PixelsEqualTheProducersOwnDecoding) {
  const ProducerCase& c = GetParam();
  // Held as a std::string so that the comparisons with "im", "netpbm" and "pil" compare text; on
  // the raw const char* they would compare addresses.
  const std::string tool = c.tool;
  if (tool == "im" && !test_tools::HaveTool(kConvert)) GTEST_SKIP() << "ImageMagick (convert-im6.q16) missing";
  if (tool == "netpbm" && (!test_tools::HaveTool("ppmtobmp") || !test_tools::HaveTool("bmptopnm")))
    GTEST_SKIP() << "netpbm missing";
  if (tool == "pil" && !test_tools::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) missing";

  // A width of 45 leaves row padding at the usual bit counts: 135 bytes are padded to 136 at 24
  // bits, 45 to 48 at 8 bits, 23 to 24 at 4 bits and 6 to 8 at 1 bit. A reader that forgets the
  // padding shears the picture.
  const std::string source = SourcePpm("source.ppm", 45, 31, c.colours);
  const std::string bmpFile = ScratchPath("produced.bmp");
  const std::string reference = ScratchPath("reference.pnm");
  std::string produce, decode;
  if (tool == "im") {
    // No space separates the command from bmpFile: "bmp3:" and the path have to form one argument,
    // or ImageMagick would not take the prefix as the output format.
    produce = std::string(kConvert) + " " + source + " " + c.command + bmpFile;
    decode = std::string(kConvert) + " " + bmpFile + " -depth 8 ppm:" + reference;
  } else if (tool == "netpbm") {
    produce = std::string("ppmtobmp ") + c.command + " " + source + " > " + bmpFile;
    decode = "bmptopnm " + bmpFile + " > " + reference;
  } else {
    produce = std::string(kPython) + " -c \"from PIL import Image; Image.open('" + source + "')" + c.command +
              ".save('" + bmpFile + "')\"";
    // convert('RGB') turns palette, gray, bilevel and RGBA images into plain RGB, since the PPM
    // reference holds only three samples a pixel.
    decode = std::string(kPython) + " -c \"from PIL import Image; Image.open('" + bmpFile +
             "').convert('RGB').save('" + reference + "', 'PPM')\"";
  }
  // Both commands are fatal on failure, as everything after them reads the files they write.
  ASSERT_TRUE(test_tools::Run(produce)) << produce;
  ASSERT_TRUE(test_tools::Run(decode)) << decode;
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::ReadPnm(reference, theirs));
  Image image = LoadBMP(bmpFile.c_str());
  ASSERT_NE(image.Raster, nullptr);
  // A producer writes a single picture, so a second page here would mean that bytes after the rows
  // were taken for another file.
  EXPECT_EQ(image.Next, nullptr);
  ExpectSamePixels(ImagePixels(image), theirs);
}

// The last argument names each instance after the case, which makes a failure readable. Names
// therefore have to be unique within the list and fit for a test name: letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, BmpFromProducers,
    ::testing::Values(
        ProducerCase{"im_bmp2_24", "im", "bmp2:", 0}, ProducerCase{"im_bmp3_24", "im", "bmp3:", 0},
        ProducerCase{"im_bmp4_24", "im", "bmp:", 0},
        ProducerCase{"im_bmp3_8", "im", "-colors 200 -type Palette -compress None bmp3:", 0},
        ProducerCase{"im_bmp3_rle8", "im", "-colors 200 -type Palette -compress RLE bmp3:", 0},
        ProducerCase{"im_bmp3_4", "im", "-colors 12 -type Palette bmp3:", 0},
        ProducerCase{"im_bmp3_gray4", "im", "-colorspace Gray -colors 16 -type Palette -compress None bmp3:", 0},
        ProducerCase{"im_bmp3_1", "im", "-monochrome bmp3:", 0},
        ProducerCase{"im_bmp2_8", "im", "-colors 200 -type Palette bmp2:", 0},
        ProducerCase{"im_bmp2_4", "im", "-colors 12 -type Palette bmp2:", 0},
        ProducerCase{"im_bmp2_1", "im", "-monochrome bmp2:", 0},
        ProducerCase{"im_rgb565", "im", "-define bmp:subtype=RGB565 bmp:", 0},
        ProducerCase{"im_rgb555", "im", "-define bmp:subtype=RGB555 bmp:", 0},
        ProducerCase{"im_argb8888", "im", "-alpha set -define bmp:subtype=ARGB8888 bmp:", 0},
        // (ARGB4444 is left out: ImageMagick widens 4-bit fields by shifting,
        // where bit fields are scaled to the full 0-255 range here.)
        ProducerCase{"im_argb1555", "im", "-alpha set -define bmp:subtype=ARGB1555 bmp:", 0},
        ProducerCase{"netpbm_24", "netpbm", "-windows -bpp 24", 0},
        ProducerCase{"netpbm_8", "netpbm", "-windows -bpp 8", 200},
        ProducerCase{"netpbm_4", "netpbm", "-windows -bpp 4", 12},
        ProducerCase{"netpbm_1", "netpbm", "-windows -bpp 1", 2},
        ProducerCase{"netpbm_os2_24", "netpbm", "-os2 -bpp 24", 0},
        ProducerCase{"netpbm_os2_8", "netpbm", "-os2 -bpp 8", 200},
        ProducerCase{"netpbm_os2_4", "netpbm", "-os2 -bpp 4", 12},
        ProducerCase{"netpbm_os2_1", "netpbm", "-os2 -bpp 1", 2},
        ProducerCase{"pil_rgb", "pil", "", 0}, ProducerCase{"pil_gray", "pil", ".convert('L')", 0},
        ProducerCase{"pil_palette", "pil", ".convert('P')", 0}, ProducerCase{"pil_bilevel", "pil", ".convert('1')", 0},
        ProducerCase{"pil_palette16", "pil", ".convert('P', palette=Image.ADAPTIVE, colors=16)", 0},
        ProducerCase{"pil_rgba", "pil", ".convert('RGBA')", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- our files read back by the independent readers ------------------------

// Pictures of every kind the writer has a row for.
struct WriterCase {
  const char* name;
  int depth;        // raster depth (colour rasters: 24, 32 with alpha, 16 for 5-6-5)
  int colour;       // 0 gray / packed, 3 RGB raster, 4 RGBA raster
  int palette;      // entries of a palette, 0 for none
  bool grayRamp;    // the palette is the gray ramp of the depth
};

// Builds a repeatable picture without any random source: the same case and size give the same
// pixels, so a picture can be built twice and compared. Raster, palette and depth are taken from
// the case, while its name plays no part.
Image MakePicture(const WriterCase& c, uint32_t width, uint32_t height) {
  Image image;
  Raster2DAbstract* raster = nullptr;
  if (c.colour == 3) raster = CreateRaster2DRGB(width, height, c.depth == 16 ? 5 : 8);
  else if (c.colour == 4) raster = CreateRaster2DRGBA(width, height, 8);
  else raster = CreateRaster2D(width, height, c.depth);
  // Shifting a 32-bit value by 32 is undefined, hence the separate branch for depth 32. For
  // smaller depths this is the largest sample: 1 for one bit, 15 for four bits, 255 for eight.
  const uint32_t top = c.depth >= 32 ? 0xFFFFFFFFu : (1u << c.depth) - 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps by definition, which scatters the bits of x and y over the whole
      // word and still gives the same value on every platform.
      uint32_t v = (x * 2654435761u + y * 40503u) ^ (x * y);
      // Blocks of 4 x 4 pixels on every third diagonal are forced to 0, so black areas sit next to
      // noisy ones.
      if ((x / 4 + y / 4) % 3 == 0) v = 0;
      // With alpha 0 in all pixels, a writer or reader that blended colours by alpha would lose
      // the picture, and the comparison of RGB values would show it.
      if (c.colour == 4) v &= 0x00FFFFFF;  // alpha 0
      // Packed samples are reduced to the depth, for instance v % 16 at four bits. Depth 32 must
      // skip the modulo: top + 1 wraps to 0 there, and the division would be undefined. Colour
      // rasters get the whole word.
      raster->SetValue2D(x, y, c.colour == 0 && c.depth < 32 ? v % (top + 1) : v);
    }
  image.SetRaster(raster);
  if (c.palette > 0) {
    APalette* palette = BuildPalette(static_cast<uint32_t>(c.palette), 8);
    for (int i = 0; i < c.palette; ++i) {
      // Spreads the entries evenly from 0 to 255: four entries give 0, 85, 170 and 255, sixteen
      // give multiples of 17. The palette needs at least two entries, since one would divide by
      // zero.
      uint32_t ramp = static_cast<uint32_t>(255 * i / (c.palette - 1));
      // Samples are numbered entry by entry as red, green, blue, so entry i starts at 3 * i. The
      // colours that are not a ramp use a different step per channel, which makes swapped channels
      // visible.
      palette->SetSample(3 * i, c.grayRamp ? ramp : (i * 67 + 13) & 0xFF);
      palette->SetSample(3 * i + 1, c.grayRamp ? ramp : (i * 29 + 101) & 0xFF);
      palette->SetSample(3 * i + 2, c.grayRamp ? ramp : (255 - i * 7) & 0xFF);
    }
    image.SetPalette(palette);
  }
  return image;
}

class BmpReadByOthers : public ::testing::TestWithParam<WriterCase> {};

// Sends one written file through four readers: LoadBMP first and then the three outside tools. All
// results are compared with pixels taken from the picture before it was saved.
TEST_P(BmpReadByOthers, PixelsSurviveEveryReader) {
  const WriterCase& c = GetParam();
  Image image = MakePicture(c, 37, 23);
  // Taken before SaveBMP runs, so that the comparison after it can notice a save that alters the
  // raster or palette it was given.
  RgbPicture expected = ImagePixels(image);
  const std::string bmpFile = ScratchPath("ours.bmp");
  ASSERT_EQ(SaveBMP(bmpFile.c_str(), image), 0);

  // The picture itself is unchanged by the save.
  ExpectSamePixels(ImagePixels(image), expected);
  // Our reader gives the same colours back.
  Image back = LoadBMP(bmpFile.c_str());
  ASSERT_NE(back.Raster, nullptr);
  ExpectSamePixels(ImagePixels(back), expected);

  struct Reader {
    const char* what;
    bool present;
    std::string command;
  };
  const std::string out = ScratchPath("theirs.pnm");
  const Reader readers[] = {
      {"bmptopnm", test_tools::HaveTool("bmptopnm"), "bmptopnm " + bmpFile + " > " + out},
      {"Pillow", test_tools::HavePillow(),
       std::string(kPython) + " -c \"from PIL import Image; Image.open('" + bmpFile + "').convert('RGB').save('" +
           out + "', 'PPM')\""},
      {"ImageMagick", test_tools::HaveTool(kConvert),
       std::string(kConvert) + " " + bmpFile + " -depth 8 ppm:" + out},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.what);
    // A missing tool is a failure here, while the producer tests skip. The loop still goes on, so
    // the tools that are installed get their turn.
    if (!reader.present) {
      ADD_FAILURE() << reader.what << " is not installed";
      continue;
    }
    // The readers share one output path. Ending the test on a failed command keeps the file left
    // by the previous reader from being compared in its place.
    ASSERT_TRUE(test_tools::Run(reader.command)) << reader.command;
    RgbPicture theirs;
    ASSERT_TRUE(test_tools::ReadPnm(out, theirs));
    ExpectSamePixels(theirs, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BmpReadByOthers,
    ::testing::Values(WriterCase{"gray1", 1, 0, 0, false}, WriterCase{"gray2", 2, 0, 0, false},
                      WriterCase{"palette2", 2, 0, 4, false}, WriterCase{"grayramp2", 2, 0, 4, true},
                      WriterCase{"gray4", 4, 0, 0, false}, WriterCase{"palette4", 4, 0, 16, false},
                      WriterCase{"palette4_short", 4, 0, 9, false}, WriterCase{"gray8", 8, 0, 0, false},
                      WriterCase{"palette8", 8, 0, 256, false}, WriterCase{"gray32", 32, 0, 0, false},
                      WriterCase{"rgb24", 24, 3, 0, false}, WriterCase{"packed24", 24, 0, 0, false},
                      WriterCase{"rgba32", 32, 4, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hand-built files --------------------------------------------------------


// A BMP file: file header, a 40-byte (or `headerSize`) info header, palette
// entries (B, G, R, 0 from rgb triples) and the given pixel bytes.
Bytes BmpBytes(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& palette,
               const Bytes& pixels, uint32_t colorsUsed = 0, uint32_t headerSize = 40,
               const std::vector<uint32_t>& masks = {}) {
  Bytes b{'B', 'M'};
  // The pixel offset counts from the start of the file: with a 40-byte header and a palette of two
  // colours it is 14 + 40 + 8 = 62. Palette triples take three bytes in the argument but four in
  // the file.
  const uint32_t offset = 14 + headerSize + static_cast<uint32_t>(palette.size() / 3 * 4);
  PutLE32(b, offset + static_cast<uint32_t>(pixels.size()));
  PutLE32(b, 0);
  PutLE32(b, offset);
  PutLE32(b, headerSize);
  // A negative height passes through the cast as its two's complement pattern, which is how a BMP
  // marks rows stored from the top down.
  PutLE32(b, static_cast<uint32_t>(width)), PutLE32(b, static_cast<uint32_t>(height));
  PutLE16(b, 1), PutLE16(b, bits), PutLE32(b, compression), PutLE32(b, static_cast<uint32_t>(pixels.size()));
  PutLE32(b, 0), PutLE32(b, 0), PutLE32(b, colorsUsed), PutLE32(b, 0);
  // Masks start 40 bytes into the info header. The caller has to pass a headerSize with room for
  // them, 52 for three masks or 56 for four; otherwise the palette and pixels would lie beyond the
  // offset written above.
  for (uint32_t m : masks) PutLE32(b, m);
  while (b.size() < 14 + headerSize) b.push_back(0);
  // Turns each red, green, blue triple round into the stored order blue, green, red and adds the
  // fourth byte as 0. A leftover of one or two bytes at the end of `palette` is dropped.
  for (size_t i = 0; i + 2 < palette.size(); i += 3) b.insert(b.end(), {palette[i + 2], palette[i + 1], palette[i], 0});
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Goes through a real file because the loaders take a path. The scratch name is the same on each
// call, so a call replaces the bytes of the one before; tests of headerless files pass LoadDIB as
// the loader.
Image LoadBytes(const Bytes& bytes, Image (*loader)(const char*) = LoadBMP) {
  const std::string path = ScratchPath("built.bmp");
  test_tools::WriteFileBytes(path, bytes);
  return loader(path.c_str());
}

// Gives the raw raster value: an index for palette pictures, and blue, green, red from the high
// byte down for 24-bit ones. The raster is dereferenced unchecked, so a test has to assert first
// that loading gave one.
uint32_t Pixel(const Image& image, uint32_t x, uint32_t y) { return image.Raster->GetValue2D(x, y); }

TEST(BmpReader, JoinedFilesArePagesAndATrailingPartialHeaderIsIgnored) {
  // Two pixels of three bytes make 6, padded to 8. The second file has two rows of one byte, each
  // padded to 4.
  Bytes one = BmpBytes(2, 1, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  Bytes two = BmpBytes(1, 2, 8, 0, {}, {7, 0, 0, 0, 9, 0, 0, 0});
  Bytes joined = one;
  joined.insert(joined.end(), two.begin(), two.end());
  // Four bytes with a valid signature are less than the 14 of a file header, so they must not
  // produce a third page.
  joined.insert(joined.end(), {'B', 'M', 1, 2});
  Image image = LoadBytes(joined);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  EXPECT_EQ(Pixel(image, 0, 0), 0x010203u);  // stored B, G, R: R = 3
  ASSERT_NE(image.Next, nullptr);
  ASSERT_NE(image.Next->Raster, nullptr);
  EXPECT_EQ(image.Next->Raster->GetPlanes(), 8);
  // Rows are stored from the bottom up: the first stored byte, 7, belongs to y = 1 and the second,
  // 9, to y = 0.
  EXPECT_EQ(Pixel(*image.Next, 0, 1), 7u);
  EXPECT_EQ(Pixel(*image.Next, 0, 0), 9u);
  EXPECT_EQ(image.Next->Next, nullptr);
}

TEST(BmpReader, PageOffsetsThatGoNowhereEndTheLoop) {
  // Second page: pixel offset 0, so its rows would be read from its own start
  // again; a zero-width raster reads nothing, and the position never moves.
  Bytes first = BmpBytes(1, 1, 8, 0, {}, {5, 0, 0, 0});
  Bytes stuck = BmpBytes(0, 1, 8, 0, {}, {});
  // Bytes 10 to 13 of the file header are the pixel offset.
  stuck[10] = stuck[11] = stuck[12] = stuck[13] = 0;
  Bytes file = first;
  file.insert(file.end(), stuck.begin(), stuck.end());
  Image image = LoadBytes(file);
  ASSERT_NE(image.Raster, nullptr);
  int pages = 0;
  for (const Image* p = &image; p; p = p->Next) ++pages;
  // The bound only demands that the page loop ends. How many of the odd pages are kept is left
  // open, so the reader may drop or keep them.
  EXPECT_LE(pages, 3);

  // A pixel offset that points 4 GiB minus 16 bytes on: taken as a wrapping
  // 32-bit sum it would point back into the first page.
  Bytes backward = BmpBytes(0, 1, 8, 0, {}, {});
  PutLE32(backward, 0);
  // Little-endian 0xFFFFFFF0. The first page is 54 + 4 = 58 bytes long, so for the page starting
  // at 58 a 32-bit sum would wrap to 58 - 16 = 42, inside the first page, and the pages would be
  // read over and over.
  backward[10] = 0xF0, backward[11] = backward[12] = backward[13] = 0xFF;
  file = first;
  for (int i = 0; i < 3; ++i) file.insert(file.end(), backward.begin(), backward.end());
  image = LoadBytes(file);
  pages = 0;
  for (const Image* p = &image; p; p = p->Next) ++pages;
  // One ordinary page plus the three appended copies is the most that a loop moving forward can
  // find.
  EXPECT_LE(pages, 4);
}

TEST(BmpReader, EveryInfoHeaderSize) {
  for (uint32_t size : {40u, 52u, 56u, 64u, 78u, 108u, 124u}) {
    SCOPED_TRACE(size);
    // The palette follows the header at its full size, so a reader that assumed 40 bytes would
    // take header padding for colours. The count of 2 in the header matches the two entries
    // stored.
    Image image = LoadBytes(BmpBytes(2, 1, 8, 0, {1, 2, 3, 4, 5, 6}, {1, 0, 0, 0}, 2, size));
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(Pixel(image, 0, 0), 1u);
    ASSERT_NE(image.Palette, nullptr);
    // Palette values carry red in the low byte, then green, then blue, so the triple 4, 5, 6 reads
    // as 0x060504.
    EXPECT_EQ(image.Palette->GetValue1D(1), 4u + 256 * 5 + 65536 * 6);
  }
  // The 12-byte core header: 16-bit sizes and 3-byte palette entries.
  Bytes core{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0,
             0, 0, 0, 9, 8, 7, 0x40, 0, 0, 0};
  // The pixel offset in these bytes is 14 + 12 + 2 * 3 = 32. The row byte 0x40 is 01 in its top
  // two bits, so pixel 0 has index 0 and pixel 1 has index 1.
  Image image = LoadBytes(core);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 1);
  EXPECT_EQ(Pixel(image, 1, 0), 1u);
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetValue1D(1), 7u + 256 * 8 + 65536 * 9);
}

TEST(BmpReader, Os2InfoHeaderOf64BytesReadsThePaletteAfterTheWholeHeader) {
  // A 4-bit OS/2 2.x bitmap: 16 distinct four-byte palette entries right
  // after the 64-byte header. Pillow reads the layout so; ImageMagick 6 takes
  // three-byte entries there and netpbm refuses the header, so neither is a
  // reference.
  if (!test_tools::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) missing";
  Bytes palette;
  // Red alone tells the entries apart, running from 0 to 240 in steps of 16, so a palette read
  // from the wrong place or with the wrong entry size changes the colours.
  for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 5)});
  const Bytes rows = {0x01, 0x23, 0x40, 0, 0x56, 0x78, 0x9F, 0};  // 5 x 2 pixels, padded
  const std::string path = ScratchPath("os2v2.bmp");
  test_tools::WriteFileBytes(path, BmpBytes(5, 2, 4, 0, palette, rows, 16, 64));
  Image image = LoadBMP(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  RgbPicture ours = ImagePixels(image);
  EXPECT_EQ(ours.rgb[0], 5 * 16);  // the top row is stored last: index 5
  const std::string out = ScratchPath("os2v2.pnm");
  ASSERT_TRUE(test_tools::Run(std::string(kPython) + " -c \"from PIL import Image; Image.open('" + path +
                              "').convert('RGB').save('" + out + "', 'PPM')\""));
  RgbPicture theirs;
  ASSERT_TRUE(test_tools::ReadPnm(out, theirs));
  ExpectSamePixels(ours, theirs);
}

TEST(BmpReader, RegisteredForBmpRleAndDibNames) {
  Bytes bmp = BmpBytes(1, 1, 24, 0, {}, {1, 2, 3, 0});
  // The same bytes, file header included, go under each name. The cases of "a.jpg" and "a.dib"
  // show that the extension does not settle the format by itself: BMP content has to load there
  // too.
  for (const char* name : {"a.rle", "a.RLE", "a.dib", "a.bmp", "a.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = ScratchPath(name);
    test_tools::WriteFileBytes(path, bmp);
    Image image = LoadPicture(path.c_str());
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(Pixel(image, 0, 0), 0x010203u);
  }
  // Cutting the 14 bytes of the file header leaves a bare info header with its rows, the other
  // layout that a .dib name must accept.
  Bytes dib(bmp.begin() + 14, bmp.end());
  const std::string path = ScratchPath("b.dib");
  test_tools::WriteFileBytes(path, dib);
  Image image = LoadPicture(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixel(image, 0, 0), 0x010203u);
  // The .rle and .dib names can be read but not written, so saving reports -1. The upper-case .BMP
  // must work, as the extension is matched without regard to case.
  EXPECT_EQ(SavePicture(ScratchPath("c.rle").c_str(), image), -1);
  EXPECT_EQ(SavePicture(ScratchPath("c.dib").c_str(), image), -1);
  EXPECT_EQ(SavePicture(ScratchPath("c.BMP").c_str(), image), 0);
}

TEST(BmpReader, PixelOffsetZeroReadsRightAfterThePalette) {
  Bytes b = BmpBytes(2, 1, 8, 0, {10, 20, 30, 40, 50, 60}, {1, 0, 0, 0}, 2);
  // With the offset cleared, the place of the rows has to be worked out from the header: 14 + 40 +
  // 2 * 4 = 62. The colour count of 2 matters here, since a full 8-bit palette would be 1024 bytes
  // long.
  b[10] = b[11] = b[12] = b[13] = 0;
  Image image = LoadBytes(b);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixel(image, 0, 0), 1u);
  ASSERT_NE(image.Palette, nullptr);
  EXPECT_EQ(image.Palette->GetValue1D(1), 40u + 256 * 50 + 65536 * 60);
}

// A palette that maps each index to its own gray level adds nothing to a gray raster, so the
// reader is expected to leave Palette null. Code that uses an image must take a null palette as
// plain gray.
TEST(BmpReader, PalettesDroppedWhenTheyAreTheGrayRamp) {
  Image bilevel = LoadBytes(BmpBytes(8, 1, 1, 0, {0, 0, 0, 255, 255, 255}, {0xA5, 0, 0, 0}));
  ASSERT_NE(bilevel.Raster, nullptr);
  EXPECT_EQ(bilevel.Palette, nullptr);
  Bytes ramp;
  for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  Image gray = LoadBytes(BmpBytes(1, 1, 8, 0, ramp, {200, 0, 0, 0}));
  EXPECT_EQ(gray.Palette, nullptr);
  // Colours used 3 on a 4-bit file: entries 3 to 15 become (i, i, i).
  Image short4 = LoadBytes(BmpBytes(2, 1, 4, 0, {9, 9, 9, 1, 2, 3, 4, 5, 6}, {0x12, 0, 0, 0}, 3));
  ASSERT_NE(short4.Palette, nullptr);
  EXPECT_EQ(short4.Palette->GetValue1D(2), 4u + 256 * 5 + 65536 * 6);
  EXPECT_EQ(short4.Palette->GetValue1D(7), 7u * 0x010101);
}

TEST(BmpReader, TopDownRowsAtEveryBitCount) {
  struct Case {
    uint16_t bits;
    Bytes rows;  // two rows of one pixel, first row first, padded
    uint32_t top, bottom;
  };
  for (const Case& c : {Case{1, {0x80, 0, 0, 0, 0x00, 0, 0, 0}, 1, 0}, Case{4, {0x70, 0, 0, 0, 0x30, 0, 0, 0}, 7, 3},
                        Case{8, {9, 0, 0, 0, 4, 0, 0, 0}, 9, 4}, Case{24, {1, 2, 3, 0, 4, 5, 6, 0}, 0x010203, 0x040506},
                        Case{32, {1, 2, 3, 0, 4, 5, 6, 0}, 0xFF010203, 0xFF040506}}) {
    SCOPED_TRACE(c.bits);
    // Height -2 marks the rows as top-down, so the first stored row is y = 0. No palette bytes are
    // written, which puts the rows at offset 54, and only raw values are checked. At 32 bits the
    // stored fourth byte is 0, yet the expected value has 0xFF on top: without masks the pixel
    // counts as opaque.
    Image image = LoadBytes(BmpBytes(1, -2, c.bits, 0, {}, c.rows, 2));
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(Pixel(image, 0, 0), c.top);
    EXPECT_EQ(Pixel(image, 0, 1), c.bottom);
  }
}

TEST(BmpReader, SixteenBitRowsByMasks) {
  // Without masks: 5-6-5 words as stored.
  Image plain = LoadBytes(BmpBytes(1, 1, 16, 0, {}, {0x00, 0xF8, 0, 0}));
  ASSERT_NE(plain.Raster, nullptr);
  EXPECT_EQ(plain.Raster->GetPlanes(), 16);
  EXPECT_EQ(plain.Raster->Channels(), 3);
  // The word is 0xF800, all five red bits set. It reads back as 0xF8, that is 31 * 8 in the red
  // byte, whereas the masked fields at the end of this test reach 255.
  EXPECT_EQ(Pixel(plain, 0, 0), 0xF8u);
  // Masks 0xFFFF: 16-bit gray.
  Image gray = LoadBytes(BmpBytes(1, 1, 16, 3, {}, {0x34, 0x12, 0, 0}, 0, 56, {0xFFFF, 0xFFFF, 0xFFFF, 0}));
  ASSERT_NE(gray.Raster, nullptr);
  EXPECT_EQ(gray.Raster->Channels(), 1);
  EXPECT_EQ(Pixel(gray, 0, 0), 0x1234u);
  // Three 5-bit fields: 24-bit colour scaled to 0-255.
  Image fields = LoadBytes(BmpBytes(1, 1, 16, 3, {}, {0x1F, 0x7C, 0, 0}, 0, 56, {0x7C00, 0x3E0, 0x1F, 0}));
  ASSERT_NE(fields.Raster, nullptr);
  EXPECT_EQ(fields.Raster->GetPlanes(), 24);
  // The word is 0x7C1F: red 31, green 0, blue 31. Each full field of 31 must become 255 and not 31
  // * 8 = 248.
  EXPECT_EQ(Pixel(fields, 0, 0), 0xFF00FFu);
}

// Each line spoils one thing in an otherwise plausible file: the compression, the bit count, the
// header size or the signature. A refusal shows as an empty image, which is also what a file that
// cannot be opened gives.
TEST(BmpReader, UnsupportedFilesGiveNoRaster) {
  EXPECT_TRUE(LoadBytes(BmpBytes(1, 1, 24, 5, {}, {0, 0, 0, 0})).IsEmpty());
  EXPECT_TRUE(LoadBytes(BmpBytes(1, 1, 48, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0})).IsEmpty());
  EXPECT_TRUE(LoadBytes(BmpBytes(1, 1, 64, 0, {}, Bytes(8, 0))).IsEmpty());
  EXPECT_TRUE(LoadBytes(BmpBytes(1, 1, 24, 0, {}, {0, 0, 0, 0}, 0, 44)).IsEmpty());
  EXPECT_TRUE(LoadBytes({'B', 'A', 0, 0}).IsEmpty());
  // Sizes beyond what can be allocated are refused before allocating.
  EXPECT_TRUE(LoadBytes(BmpBytes(100000, 100000, 24, 0, {}, {0, 0, 0, 0})).IsEmpty());
  EXPECT_TRUE(LoadBytes(BmpBytes(-5, 3, 8, 0, {}, {0, 0, 0, 0})).IsEmpty());
  // INT32_MIN has no positive counterpart in 32 bits, so a reader cannot simply negate the height
  // to get the number of rows.
  EXPECT_TRUE(LoadBytes(BmpBytes(3, INT32_MIN, 8, 0, {}, {0, 0, 0, 0})).IsEmpty());
  EXPECT_TRUE(LoadBMP("/nonexistent/file.bmp").IsEmpty());
}

TEST(BmpReader, DibFilesHaveNoFileHeader) {
  Bytes bmp = BmpBytes(2, 1, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  Bytes dib(bmp.begin() + 14, bmp.end());
  Image image = LoadBytes(dib, LoadDIB);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixel(image, 1, 0), 0x040506u);
  // Without its own layout check LoadDIB would take 'B', 'M' and the file size as the header size:
  // here 0x003E4D42, which is no known header.
  EXPECT_TRUE(LoadBytes(bmp, LoadDIB).IsEmpty());
}

// A named pipe has no position: its rows must come through the stream that
// holds its bytes. A second open of the pipe would wait for a writer; the
// writer keeps releasing such a reader, so that a fault ends as a failure
// rather than as a test that never ends.
TEST(BmpReader, DibFromANamedPipe) {
  const Bytes bmp = BmpBytes(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
  const Bytes dib(bmp.begin() + 14, bmp.end());
  const std::string path = ScratchPath("pipe");
  ::unlink(path.c_str());
  // mkfifo fails when the name exists, which is why a pipe left by an earlier run is unlinked just
  // before.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::atomic<bool> loaded{false};
  // Opening a pipe for writing blocks until a reader opens it, so the writer needs a thread of its
  // own while LoadDIB runs on this one.
  std::thread writer([&] {
    if (FILE* out = std::fopen(path.c_str(), "wb")) {
      std::fwrite(dib.data(), 1, dib.size(), out);
      std::fclose(out);
    }
    while (!loaded) {
      const int end = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // succeeds only while a reader waits
      if (end >= 0) ::close(end);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  Image image = LoadDIB(path.c_str());
  // Must be set before the join: the writer's loop ends only on this flag, and joining first would
  // wait forever.
  loaded = true;
  writer.join();
  ::unlink(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  // The first stored row is the bottom one, so its second pixel, bytes 4, 5, 6, is at (1, 1), and
  // the second row starts at (0, 0).
  EXPECT_EQ(Pixel(image, 1, 1), 0x040506u);
  EXPECT_EQ(Pixel(image, 0, 0), 0x070809u);
}

TEST(BmpReader, EmbeddedJpegStream) {
  Image source = MakePicture(WriterCase{"rgb24", 24, 3, 0, false}, 16, 8);
  const std::string jpg = ScratchPath("embedded.jpg");
  ASSERT_EQ(SavePictureJPG(jpg.c_str(), source), 0);
  Bytes stream = test_tools::ReadFileBytes(jpg);
  Image direct = LoadPictureJPG(jpg.c_str());
  // Bit count 0 with compression 4 says that the pixel bytes are a whole JPEG stream.
  Image wrapped = LoadBytes(BmpBytes(16, 8, 0, 4, {}, stream));
  ASSERT_NE(wrapped.Raster, nullptr);
  EXPECT_EQ(wrapped.Palette, nullptr);
  // Compared with the same stream loaded directly and not with the source picture, because JPEG is
  // lossy.
  ExpectSamePixels(ImagePixels(wrapped), ImagePixels(direct));
}

TEST(BmpReader, TruncationAtEveryFewBytesNeverCrashes) {
  Image source = MakePicture(WriterCase{"palette8", 8, 0, 256, false}, 21, 9);
  const std::string path = ScratchPath("whole.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), source), 0);
  Bytes whole = test_tools::ReadFileBytes(path);
  // Besides a plain palette file, the list has an RLE8 file, an RLE4 file and one with 32-bit
  // masks. The RLE8 bytes include a run, a literal group with its pad byte, a line end and a
  // position jump, so cuts land inside each kind of code. The run of 3 and the literal 3 also pass
  // the end of the 5-pixel row.
  for (const Bytes& file : {whole, BmpBytes(5, 4, 8, 1, {}, {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 5, 9, 0, 2, 1, 1, 2, 4, 0, 1}),
                            BmpBytes(5, 4, 4, 2, {}, {3, 0x71, 0, 3, 0x12, 0x30, 0, 0, 5, 0x9A, 0, 1}),
                            BmpBytes(3, 3, 32, 3, {}, Bytes(36, 0x5A), 0, 56, {0xFF0000, 0xFF00, 0xFF, 0})}) {
    // Lengths start at 0, so the empty file is covered. Nothing is asserted about the result: a
    // cut file may give a partial picture or none, and only a crash or a hang fails the test.
    for (size_t size = 0; size < file.size(); size += 3) {
      Image image = LoadBytes(Bytes(file.begin(), file.begin() + size));
      (void)image;
    }
  }
}

// LoadBMP reads plain rows through a stream of its own; at every length of
// the file it must keep what ReadDIB keeps on the caller's stream, and go on
// to the page after the rows (a page from its 14-byte file header on).
TEST(BmpReader, PlainRowsByNameMatchTheCallersStreamAtEveryLength) {
  Bytes pixels;
  // Seven rows of 16 bytes, each with 15 bytes of pixels and one 0 of padding.
  for (int i = 0; i < 7 * 16; ++i) pixels.push_back(static_cast<uint8_t>(i % 16 < 15 ? i * 5 + 1 : 0));
  Bytes whole = BmpBytes(5, 7, 24, 0, {}, pixels);
  // 54 + 112 = 166 bytes for the first page, so the second page's file header is complete at 180.
  const size_t secondHeaderEnd = whole.size() + 14;
  const Bytes second = BmpBytes(1, 1, 8, 0, {}, {4, 0, 0, 0});
  whole.insert(whole.end(), second.begin(), second.end());
  const std::string path = ScratchPath("cut.bmp");
  for (size_t size = 0; size <= whole.size(); ++size) {
    test_tools::WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    Image byName = LoadBMP(path.c_str());
    Image byStream;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
      // Seeking past the end of a file succeeds, so the size has to be checked as well to leave
      // out files without a full file header. ReadDIB starts at the info header and is told that
      // the pixels begin at 54.
      if (std::fseek(file, 14, SEEK_SET) == 0 && size >= 14) ReadDIB(byStream, file, 54);
      std::fclose(file);
    }
    // Both paths must agree at each length on whether there is a picture at all, and then on the
    // pixels of the rows that were cut off too.
    ASSERT_EQ(byName.Raster == nullptr, byStream.Raster == nullptr) << size;
    if (byName.Raster != nullptr) ExpectSamePixels(ImagePixels(byName), ImagePixels(byStream));
    // The page exists once its 14 header bytes are there, even though at 180 bytes its info header
    // is still missing.
    EXPECT_EQ(byName.Next != nullptr, size >= secondHeaderEnd) << size;
    if (size == whole.size()) {
      ASSERT_NE(byName.Next, nullptr);
      EXPECT_EQ(Pixel(*byName.Next, 0, 0), 4u);
    }
  }
}

// Files with bytes changed at random (a fixed seed): headers, palettes and
// run codes that lie must never make the reader touch memory it does not own
// or run without end.
TEST(BmpReader, MutatedFilesNeverCrash) {
  const Bytes seeds[] = {
      BmpBytes(5, 4, 8, 1, {}, {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 5, 9, 0, 2, 1, 1, 2, 4, 0, 1}),
      BmpBytes(5, 4, 4, 2, {1, 2, 3, 4, 5, 6}, {3, 0x71, 0, 3, 0x12, 0x30, 0, 0, 5, 0x9A, 0, 1}, 2),
      BmpBytes(3, -3, 32, 3, {}, Bytes(36, 0x5A), 0, 56, {0xFF0000, 0xFF00, 0xFF, 0}),
      BmpBytes(3, 3, 16, 3, {}, Bytes(24, 0xA5), 0, 52, {0x7C00, 0x3E0, 0x1F}),
      BmpBytes(9, 2, 1, 0, {0, 0, 0, 255, 255, 255}, Bytes(8, 0x96)),
  };
  uint32_t state = 2024;
  // A linear congruential step, where unsigned overflow supplies the modulus of 2^32. The low bits
  // of such a sequence repeat after short periods, so the uses below shift them away.
  auto next = [&]() { return state = state * 1664525u + 1013904223u; };
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 80; ++round) {
      Bytes file = seed;
      // The top three bits give 0 to 7, hence one to eight changes a round.
      const int changes = 1 + static_cast<int>(next() >> 29);
      for (int i = 0; i < changes; ++i) {
        size_t at = (next() >> 8) % file.size();
        // The high bytes of width and height stay, so that rasters stay small
        // and the test fast; huge sizes have tests of their own.
        if ((at >= 19 && at <= 21) || (at >= 23 && at <= 25)) continue;
        file[at] = static_cast<uint8_t>(next() >> 24);
      }
      Image image = LoadBytes(file);
      // The same damaged bytes without the file header go through LoadDIB as well, which reaches
      // the header parser by the other entry.
      Image dib = LoadBytes(Bytes(file.begin() + 14, file.end()), LoadDIB);
    }
  }
}

TEST(BmpReader, FailedAllocationsLeaveNothingBehind) {
  Image source = MakePicture(WriterCase{"palette8", 8, 0, 256, false}, 6, 5);
  source.Next = new Image(MakePicture(WriterCase{"rgb24", 24, 3, 0, false}, 4, 3), false);
  const std::string path = ScratchPath("pages.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), source), 0);
  Bytes fields = BmpBytes(3, 2, 16, 3, {}, Bytes(16, 0x3C), 0, 56, {0x7C00, 0x3E0, 0x1F, 0});
  const std::string fieldsPath = ScratchPath("fields.bmp");
  test_tools::WriteFileBytes(fieldsPath, fields);
  // Raising n moves the failure point on through two loads and a save. The sources are built
  // before the loop, outside the scope, so that they are complete.
  for (long n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    {
      alloc_hook::Scope failing(n);
      // Whether these loads succeed depends on n, so the images are not checked. They are
      // destroyed before `failing`, in reverse order of declaration, so their cleanup also runs
      // while the scope is in force.
      Image pages = LoadBMP(path.c_str());
      Image bits = LoadBMP(fieldsPath.c_str());
      int saved = SaveBMP(ScratchPath("copy.bmp").c_str(), source);
      EXPECT_TRUE(saved == 0 || saved == -1);
    }
  }
}

// ---- writer ------------------------------------------------------------------

TEST(BmpWriter, HeadersOfTheWrittenKinds) {
  struct Case {
    WriterCase picture;
    uint16_t bits;
    uint32_t headerSize, compression, colorsUsed;
  };
  for (const Case& c : {Case{{"gray1", 1, 0, 0, false}, 1, 40, 0, 0}, Case{{"palette2", 2, 0, 4, false}, 4, 40, 0, 16},
                        Case{{"gray8", 8, 0, 0, false}, 8, 40, 0, 256}, Case{{"gray16", 16, 0, 0, false}, 16, 56, 3, 0},
                        Case{{"rgb24", 24, 3, 0, false}, 24, 40, 0, 0}, Case{{"rgba32", 32, 4, 0, false}, 24, 40, 0, 0}}) {
    SCOPED_TRACE(c.picture.name);
    Image image = MakePicture(c.picture, 13, 3);
    const std::string path = ScratchPath("header.bmp");
    ASSERT_EQ(SaveBMP(path.c_str(), image), 0);
    Bytes b = test_tools::ReadFileBytes(path);
    // Each byte is widened to uint32_t before its shift. As a plain int, a byte of 128 or more
    // shifted by 24 would overflow.
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    // The size of a row before and after padding to four bytes: 13 pixels at 24 bits take 39 bytes
    // and 40 stored, at 1 bit 2 bytes and 4 stored.
    const uint32_t length = (13u * c.bits + 7) / 8, stored = (length + 3) & ~3u;
    // Up to 8 bits the palette is written in full, with 4 bytes for each of 2^bits entries: 1024
    // bytes at 8 bits, which puts the pixels at 1078. Beyond that there is none.
    const uint32_t offset = 14 + c.headerSize + (c.bits <= 8 ? 4u << c.bits : 0);
    EXPECT_EQ(u32(2), stored * 3 + offset);
    EXPECT_EQ(b.size(), stored * 3 + offset);
    EXPECT_EQ(u32(10), offset);
    EXPECT_EQ(u32(14), c.headerSize);
    // The field is two bytes wide, but the bit counts in this table fit in the low one.
    EXPECT_EQ(b[28], c.bits);
    EXPECT_EQ(u32(30), c.compression);
    EXPECT_EQ(u32(46), c.colorsUsed);
    // The 56-byte header with compression 3 is the form for 16-bit gray: a mask of 0xFFFF tells it
    // from 5-6-5 colour, and the reader relies on that to give a one-channel raster back.
    if (c.headerSize == 56) {
      EXPECT_EQ(u32(54), 0xFFFFu);
    }
  }
}

TEST(BmpWriter, SixteenBitGrayAndTwoBitPalettesComeBackUnchanged) {
  Image gray = MakePicture(WriterCase{"gray16", 16, 0, 0, false}, 9, 4);
  const std::string path = ScratchPath("gray16.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), gray), 0);
  Image back = LoadBMP(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 16);
  // The channel count is what matters here, because a 5-6-5 colour raster also reports 16 planes
  // but has 3 channels.
  EXPECT_EQ(back.Raster->Channels(), 1);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 9; ++x) EXPECT_EQ(Pixel(back, x, y), Pixel(gray, x, y));

  // A 2-bit palette picture becomes a 4-bit one with the same indices and a
  // 16-entry palette whose entries 4 to 15 are 0.
  Image indexed = MakePicture(WriterCase{"palette2", 2, 0, 4, false}, 9, 4);
  ASSERT_EQ(SaveBMP(path.c_str(), indexed), 0);
  back = LoadBMP(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 9; ++x) EXPECT_EQ(Pixel(back, x, y), Pixel(indexed, x, y));
  ASSERT_NE(back.Palette, nullptr);
  EXPECT_EQ(back.Palette->GetValue1D(5), 0u);
}

TEST(BmpWriter, FileSizeCountsRowsLongerThan64KiB) {
  // 30000 pixels of 24 bits: 90000 bytes a row, more than 16 bits can hold.
  Image image = MakePicture(WriterCase{"rgb24", 24, 3, 0, false}, 30000, 2);
  const std::string path = ScratchPath("wide.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), image), 0);
  Bytes b = test_tools::ReadFileBytes(path);
  auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  // 90000 is a multiple of 4, so the rows need no padding. A row length cut to 16 bits would be
  // 90000 - 65536 = 24464 and would make the sizes in the header too small.
  EXPECT_EQ(u32(2), 54u + 2 * 90000);
  EXPECT_EQ(b.size(), 54u + 2 * 90000);
  // Bytes 34 to 37 hold the size of the pixel data alone, without headers.
  EXPECT_EQ(u32(34), 2u * 90000);
  Image back = LoadBMP(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  ExpectSamePixels(ImagePixels(back), ImagePixels(image));
}

TEST(BmpWriter, SixteenBitPalettesAreWrittenByTheirHighBytes) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(2, 1, 8);
  raster->SetValue2D(0, 0, 0);
  raster->SetValue2D(1, 0, 1);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(256, 16);
  // Clears all 768 samples first, so that entry 1, set next, is the only colour in the palette.
  for (uint32_t i = 0; i < 3 * 256; ++i) palette->SetSample(i, 0);
  palette->SetSample(3, 0x1234), palette->SetSample(4, 0x5678), palette->SetSample(5, 0x9ABC);
  image.SetPalette(palette);
  const std::string path = ScratchPath("palette48.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), image), 0);
  Bytes b = test_tools::ReadFileBytes(path);
  // Entry 1 lies at 54 + 4 = 58. Its samples keep their upper eight bits and are stored blue
  // first, so 0x1234, 0x5678, 0x9ABC become 0x9A, 0x56, 0x12 and a 0.
  EXPECT_EQ(Bytes(b.begin() + 54 + 4, b.begin() + 54 + 8), (Bytes{0x9A, 0x56, 0x12, 0}));
}

TEST(BmpWriter, EveryPageIsACompleteFile) {
  Image image = MakePicture(WriterCase{"rgb24", 24, 3, 0, false}, 5, 3);
  image.Next = new Image(MakePicture(WriterCase{"palette8", 8, 0, 256, false}, 7, 2), false);
  image.Next->Next = new Image(MakePicture(WriterCase{"gray1", 1, 0, 0, false}, 9, 4), false);
  const std::string path = ScratchPath("pages.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), image), 0);
  Image back = LoadBMP(path.c_str());
  const Image* ours = &image;
  const Image* theirs = &back;
  int pages = 0;
  // The walk stops at the end of the shorter list. Three pages counted and `theirs` null
  // afterwards together show that both lists have the same length.
  for (; ours && theirs; ours = ours->Next, theirs = theirs->Next, ++pages) {
    ASSERT_NE(theirs->Raster, nullptr);
    ExpectSamePixels(ImagePixels(*theirs), ImagePixels(*ours));
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(theirs, nullptr);
  // Each page's offsets count from its own start.
  Bytes b = test_tools::ReadFileBytes(path);
  // Two bytes of the size field are enough, as the first page is 54 + 3 * 16 = 102 bytes. The
  // second page must begin right there with its own signature.
  uint32_t firstSize = uint32_t(b[2]) | uint32_t(b[3]) << 8;
  ASSERT_LT(firstSize + 2, b.size());
  EXPECT_EQ(b[firstSize], 'B');
  EXPECT_EQ(b[firstSize + 1], 'M');
}

TEST(BmpWriter, FailuresAreReported) {
  Image none;
  // An image without a raster has its own code, -10, which keeps it apart from the -1 for files
  // that cannot be opened or written.
  EXPECT_EQ(SaveBMP(ScratchPath("none.bmp").c_str(), none), -10);
  Image image = MakePicture(WriterCase{"rgb24", 24, 3, 0, false}, 5, 3);
  EXPECT_EQ(SaveBMP("/nonexistent/dir/x.bmp", image), -1);
  // /dev/full can be opened, but writing to it fails as on a full disk, so this covers errors
  // after a successful open. Systems without the device leave the check out.
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(SaveBMP("/dev/full", image), -1);
  }
}

}  // namespace

// What the reader allocates follows the data: a file cut short keeps the
// rows it holds, but rows a few bytes can never reach are refused before
// millions of them are allocated.
TEST(BmpReader, RowsBeyondWhatTheDataCanReachGiveNoRaster) {
  // 4096 x 4096 at 8 bits (16 MiB of rows and more), half of them stored.
  Image half = LoadBytes(BmpBytes(4096, 4096, 8, 0, {}, Bytes(4096u * 2048, 7)));
  // The 2048 stored rows are the lower half, y = 2048 to 4095, as rows go from the bottom up. The
  // rows that are missing read as 0.
  ASSERT_NE(half.Raster, nullptr);
  EXPECT_EQ(Pixel(half, 5, 4095), 7u);
  EXPECT_EQ(Pixel(half, 5, 0), 0u);
  // 6 x 16,777,221 rows at 24 bits (671 MB of heap) in a few bytes; the
  // same through RLE8, and 1 x 16,000,000 rows of 4-bit runs.
  EXPECT_EQ(LoadBytes(BmpBytes(6, 0x1000005, 24, 0, {}, Bytes(40, 9))).Raster, nullptr);
  // The codes hold a single run of two pixels, a line end and the end mark, which reach 2 rows out
  // of 16,777,221. The 4-bit file below jumps 255 rows with one code and still falls far short of
  // 16,000,000.
  EXPECT_EQ(LoadBytes(BmpBytes(6, 0x1000005, 8, 1, {}, {2, 9, 0, 0, 0, 1})).Raster, nullptr);
  EXPECT_EQ(LoadBytes(BmpBytes(1, 16000000, 4, 2, {}, {0, 2, 0, 255, 0, 1})).Raster, nullptr);
  // Short run-length files of ordinary sizes still load.
  Image rle = LoadBytes(BmpBytes(3, 1000, 8, 1, {}, {3, 9, 0, 1}));
  ASSERT_NE(rle.Raster, nullptr);
  // The single run fills the bottom row, y = 999. Here 1000 rows from four bytes of codes are
  // acceptable, so the refusal must depend on the amount of memory and not just on the file being
  // short.
  EXPECT_EQ(Pixel(rle, 2, 999), 9u);
}
