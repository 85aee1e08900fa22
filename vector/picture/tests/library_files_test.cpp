// The library's files in vector: one table over the formats both programs
// offer. A picture the library writes (its writer by name) at an odd size,
// at each depth the writer and vector's reader both take, is read through
// vector's load dispatcher and must show the pixels the library's own reader
// gives for the same file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/art.h"
#include "formats/bmp.h"
#include "formats/eps.h"
#include "formats/gif.h"
#include "formats/ico.h"
#include "formats/jpeg.h"
#include "formats/mat.h"
#include "formats/oko.h"
#include "formats/pcx.h"
#include "formats/qkg.h"
#include "formats/sun_raster.h"
#include "formats/text_raster.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "formats/topol.h"
#include "formats/wpg.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "vector/picture/tests/picture_file_test.h"

namespace {

// An odd width leaves unused bits or half bytes at the end of packed rows: 37 pixels take 5 bytes
// at 1 bit (3 bits unused) and 19 bytes at 4 bits (half a byte unused). Readers that get the row
// length wrong show up as shifted rows.
constexpr std::uint32_t kWidth = 37;
constexpr std::uint32_t kHeight = 23;

// What the library writes: gray of `depth` bits, the same indices with a
// palette of their own, or 8-bit R, G, B (depth 24).
enum class Content { Gray, Palette, Colour };

// One test case. The save and load functions are the library's pair for the format; vector's
// reader is not named here but found from the file. SUN and TOPOL both use T.RAS, so for them the
// extension alone cannot decide.
struct Row {
  const char* format;
  const char* name;  // the file's name, which picks vector's reader
  int (*save)(const char*, const Image&);
  Image (*load)(const char*);
  // Bits per pixel. For Colour it is 24 in all, and LibraryPicture then ignores it and builds 8
  // bits for each component.
  int depth;
  Content content;
};

// The text serves both as the printed parameter and, with other characters replaced, as the test's
// name. Format, depth and content together must therefore be unique in kRows, since gtest refuses
// duplicate names.
std::string RowName(const Row& r) {
  const char* content = r.content == Content::Gray ? "gray" : r.content == Content::Palette ? "palette" : "colour";
  return std::string(r.format) + " " + std::to_string(r.depth) + "-bit " + content;
}

// Values that use every bit of the depth and change along both sides.
Image LibraryPicture(int depth, Content content) {
  Image image;
  if (content == Content::Colour) {
    Raster2DAbstract* raster = CreateRaster2DRGB(kWidth, kHeight, 8);
    // Red is in the low byte, then green, then blue, each wrapped to 8 bits. At x = 36, y = 22
    // they are 274 & 255 = 18, 242 and 832 & 255 = 64, stored as 0x40F212.
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x)
        raster->SetValue2D(x, y, ((x * 7 + y) & 0xFF) | ((y * 11) & 0xFF) << 8 | ((x * y + 40) & 0xFF) << 16);
    image.SetRaster(raster);
    return image;
  }
  Raster2DAbstract* raster = CreateRaster2D(kWidth, kHeight, depth);
  // The largest value of the depth, 255 for 8 bits. It is 64 bits wide so that top + 1 is 2 to the
  // 32nd at depth 32 and does not wrap to zero, which would make the remainder below a division by
  // zero.
  const std::uint64_t top = depth >= 32 ? 0xFFFFFFFFu : (std::uint64_t{1} << depth) - 1;
  // The product wraps at 32 bits and the remainder keeps the low bits. At depth 8, x = 1, y = 1
  // gives 232. Both factors are odd, so at depth 1 the picture is a checkerboard.
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x)
      raster->SetValue2D(x, y, static_cast<std::uint32_t>((x * 2654435761u + y * 40503u) % (top + 1)));
  image.SetRaster(raster);
  if (content == Content::Palette) {
    // The depth must stay small enough for this shift and for a sensible palette; the palette rows
    // of the table go up to 8 bits, or 256 entries.
    const std::uint32_t entries = 1u << depth;
    APalette* palette = BuildPalette(entries, 8);
    // Three samples make an entry: entry 0 is (17, 106, 195) and entry 1 is (28, 117, 206). The
    // components of an entry differ, so a palette that is ignored or has its components swapped
    // changes the colours.
    for (std::uint32_t i = 0; i < 3 * entries; ++i) palette->SetSample(i, (i * 89 + 17) & 0xFF);
    image.SetPalette(palette);
  }
  return image;
}

// A gray level of `bits` bits at 8 bits: the top bits, repeated when there
// are fewer than 8.
std::uint32_t GrayTo8(std::uint32_t v, int bits) {
  // Deeper values keep their top byte only: 0x1234 at 16 bits becomes 0x12. Differences in the
  // lower bits vanish here, which is why the test compares such pictures by raw value where it
  // can.
  if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
  std::uint32_t out = 0;
  // The value is appended until at least 8 bits are filled: 0xA at 4 bits gives 0xAA, and 1 at 1
  // bit gives 0xFF. It must be below 2 to the power of bits, and bits must be above zero or the
  // loop would not end.
  for (int filled = 0; filled < 8; filled += bits) out = out << bits | v;
  // Drops what was filled beyond 8 bits. At 1, 2 and 4 bits the shift is 0. At 3 bits nine bits
  // are filled, so 5 gives 101101101 in binary, shifted by one to 0xB6.
  return (out >> ((8 + bits - 1) / bits * bits - 8)) & 0xFF;
}

// Brings a pixel of the library's image to the form VectorColour uses, red in the low byte and the
// top byte clear, so that the two can be compared as numbers.
std::uint32_t LibraryColour(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t v = image.Raster->GetValue2D(x, y);
  switch (image.GetKind()) {
    case ImageKindPalette:
      return image.Palette->GetValue1D(v) & 0xFFFFFF;
    case ImageKindTrueColor:
      return v & 0xFFFFFF;
    default:
      // Multiplying by 0x010101 copies the gray level into all three components: 0xAA becomes
      // 0xAAAAAA.
      return GrayTo8(v, image.Raster->GetPlanes()) * 0x010101u;
  }
}

std::uint32_t VectorColour(const RasterPicture& p, int x, int y) {
  const std::uint32_t v = p.GetValue2D(x, y);
  // The palette is looked at before the kind, so a picture with a palette is shown through it
  // whatever its Kind. An index past the last entry is not looked up; it falls through to the
  // colour or gray rule below.
  if (p.Palette != nullptr && v < p.Palette->Count) {
    // Entry bytes are in the order red, green, blue, so (200, 0, 0) becomes 0x0000C8, the packing
    // LibraryColour gives.
    const std::uint8_t* e = p.Palette->Entry(v);
    return e[0] | e[1] << 8 | std::uint32_t{e[2]} << 16;
  }
  if (p.Kind == 'C') return v & 0xFFFFFF;
  return GrayTo8(v, p.Bpp) * 0x010101u;
}

// Each row becomes a test of its own. A new format or depth needs only a row here, given that the
// library writes and reads it and vector reads it too. A combination without a row is not tested.
const Row kRows[] = {
    {"ART", "T.ART", SaveART, LoadART, 1, Content::Gray},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 1, Content::Gray},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 4, Content::Gray},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 8, Content::Gray},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 2, Content::Gray},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 4, Content::Palette},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 8, Content::Palette},
    {"BMP", "T.BMP", SaveBMP, LoadBMP, 24, Content::Colour},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 1, Content::Gray},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 2, Content::Gray},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 4, Content::Gray},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 8, Content::Gray},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 1, Content::Palette},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 2, Content::Palette},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 4, Content::Palette},
    {"GIF", "T.GIF", SavePictureGIF, LoadPictureGIF, 8, Content::Palette},
    {"ICO", "T.ICO", SaveICO, LoadICO, 1, Content::Palette},
    {"ICO", "T.ICO", SaveICO, LoadICO, 4, Content::Palette},
    {"ICO", "T.ICO", SaveICO, LoadICO, 8, Content::Palette},
    {"ICO", "T.ICO", SaveICO, LoadICO, 1, Content::Gray},
    {"ICO", "T.ICO", SaveICO, LoadICO, 8, Content::Gray},
    {"JPEG", "T.JPG", SavePictureJPG, LoadPictureJPG, 8, Content::Gray},
    {"JPEG", "T.JPG", SavePictureJPG, LoadPictureJPG, 1, Content::Gray},
    {"JPEG", "T.JPG", SavePictureJPG, LoadPictureJPG, 8, Content::Palette},
    {"JPEG", "T.JPG", SavePictureJPG, LoadPictureJPG, 24, Content::Colour},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 1, Content::Gray},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 2, Content::Gray},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 4, Content::Gray},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 8, Content::Gray},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 16, Content::Gray},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 32, Content::Gray},
    {"MAT", "T.MAT", SaveMAT, LoadMAT, 24, Content::Colour},
    {"OKO", "T.OKO", SaveOKO, LoadOKO, 1, Content::Gray},
    {"OKO", "T.OKO", SaveOKO, LoadOKO, 2, Content::Gray},
    {"OKO", "T.OKO", SaveOKO, LoadOKO, 4, Content::Gray},
    {"OKO", "T.OKO", SaveOKO, LoadOKO, 8, Content::Gray},
    {"OKO", "T.OKO", SaveOKO, LoadOKO, 16, Content::Gray},
    {"OKO", "T.OKO", SaveOKO, LoadOKO, 24, Content::Colour},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 1, Content::Gray},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 4, Content::Gray},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 8, Content::Gray},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 2, Content::Gray},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 1, Content::Palette},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 4, Content::Palette},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 8, Content::Palette},
    {"PCX", "T.PCX", SavePCX, LoadPCX, 24, Content::Colour},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 1, Content::Gray},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 2, Content::Gray},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 4, Content::Gray},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 8, Content::Gray},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 16, Content::Gray},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 32, Content::Gray},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 1, Content::Palette},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 2, Content::Palette},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 4, Content::Palette},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 8, Content::Palette},
    {"TIFF", "T.TIF", SaveTIFF, LoadTIFF, 24, Content::Colour},
    {"TXT", "T.TXT", SaveTXT, LoadTXT, 8, Content::Gray},
    {"TXT", "T.TXT", SaveTXT, LoadTXT, 16, Content::Gray},
    {"EPS", "T.EPS", SaveEPS, LoadEPS, 1, Content::Gray},
    {"EPS", "T.EPS", SaveEPS, LoadEPS, 8, Content::Gray},
    {"EPS", "T.EPS", SaveEPS, LoadEPS, 4, Content::Palette},
    {"EPS", "T.EPS", SaveEPS, LoadEPS, 8, Content::Palette},
    {"EPS", "T.EPS", SaveEPS, LoadEPS, 24, Content::Colour},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 1, Content::Gray},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 4, Content::Gray},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 8, Content::Gray},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 2, Content::Gray},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 16, Content::Gray},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 32, Content::Gray},
    {"QKG", "T.QKG", SavePictureQKG, LoadPictureQKG, 24, Content::Colour},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 1, Content::Gray},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 8, Content::Gray},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 1, Content::Palette},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 8, Content::Palette},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 24, Content::Colour},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 2, Content::Gray},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 4, Content::Gray},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 16, Content::Gray},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 32, Content::Gray},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 2, Content::Palette},
    {"SUN", "T.RAS", SaveSunRas, LoadSunRas, 4, Content::Palette},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 1, Content::Palette},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 2, Content::Palette},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 4, Content::Palette},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 8, Content::Palette},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 1, Content::Gray},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 2, Content::Gray},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 4, Content::Gray},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 8, Content::Gray},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 16, Content::Gray},
    {"TGA", "T.TGA", SaveTGA, LoadTGA, 24, Content::Colour},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 1, Content::Gray},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 4, Content::Gray},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 8, Content::Gray},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 16, Content::Gray},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 24, Content::Colour},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 4, Content::Palette},
    {"TOPOL", "T.RAS", SaveTopoL, LoadTopoL, 8, Content::Palette},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 1, Content::Gray},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 2, Content::Gray},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 4, Content::Gray},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 8, Content::Gray},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 16, Content::Gray},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 1, Content::Palette},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 2, Content::Palette},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 4, Content::Palette},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 8, Content::Palette},
    {"WPG", "T.WPG", SaveWPG, LoadWPG, 24, Content::Colour},
};

// gtest prints a row by its name, not its bytes.
void PrintTo(const Row& r, std::ostream* out) { *out << RowName(r); }

// The picture fixture is already a gtest fixture, so the parameter is added through
// WithParamInterface and not through TestWithParam, which would bring in a second test base.
class LibraryFilesTest : public PictureFileTest, public ::testing::WithParamInterface<Row> {};

TEST_P(LibraryFilesTest, VectorShowsWhatTheLibraryReads) {
  const Row& r = GetParam();
  const std::string path = Path(r.name);
  // The library's writers return 0 for success. A failed save ends the test here, before any
  // reader is tried.
  ASSERT_EQ(r.save(path.c_str(), LibraryPicture(r.depth, r.content)), 0);
  // The reference is what the library reads back, not the picture it was given. A format may lose
  // detail, as JPEG does, and this test asks only that the two readers agree on the file.
  const Image library = r.load(path.c_str());
  ASSERT_NE(library.Raster, nullptr) << "the library reads back no picture";
  ASSERT_EQ(library.Raster->GetSize1D(), kWidth);
  ASSERT_EQ(library.Raster->GetSize2D(), kHeight);

  RasterPicture p;
  p.LoadByName(path, nullptr);
  // These checks are fatal because the code below uses the raster and the sizes. The message adds
  // the first logged error, or 0 when the log is empty.
  ASSERT_TRUE(p.HasData()) << "vector reads no picture; error " << (ErrorLogCount() ? ErrorLogEntry(1) : 0);
  EXPECT_EQ(ErrorLogCount(), 0);
  ASSERT_EQ(p.Width, static_cast<int>(kWidth));
  ASSERT_EQ(p.Height, static_cast<int>(kHeight));
  // Raw values can be compared only when both sides are gray, of one depth and without a palette.
  // Otherwise both are turned into RGB. At 16 bits, 0x1234 and 0x1256 both reduce to gray 0x12, so
  // the RGB comparison would miss that difference.
  const bool bothGray = library.GetKind() != ImageKindPalette && library.GetKind() != ImageKindTrueColor &&
                        p.Kind != 'C' && p.Palette == nullptr && p.Bpp == library.Raster->GetPlanes();
  // Every mismatch is counted, but only the first three are printed with their position and
  // values. The increment sits in the condition after the test for inequality, so equal pixels
  // leave the count alone.
  int differences = 0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const int vx = static_cast<int>(x), vy = static_cast<int>(y);
      // Gray pictures of one depth must agree in every bit, not only in
      // the top eight.
      const std::uint32_t ours = bothGray ? p.GetValue2D(vx, vy) : VectorColour(p, vx, vy);
      const std::uint32_t theirs = bothGray ? library.Raster->GetValue2D(x, y) : LibraryColour(library, x, y);
      if (ours != theirs && differences++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": vector " << std::hex << ours << ", library " << theirs;
    }
  EXPECT_EQ(differences, 0) << "of " << kWidth * kHeight << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Formats, LibraryFilesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // gtest allows only letters, digits and underscores in a test name, so
                           // "BMP 4-bit palette" becomes BMP_4_bit_palette. Such a name can be
                           // used in a test filter to run one row.
                           std::string name = RowName(info.param);
                           // The loop variable is a reference, so the name is changed in place.
                           // The cast to unsigned char keeps isalnum within its allowed range
                           // where char is signed.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
