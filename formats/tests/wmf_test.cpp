// LoadWMF on metafiles built here record by record, around bitmaps of
// ImageMagick and of our own BMP writer.
#include "formats/wmf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bmp.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::kConvert;
using test_tools::PutLE16;
using test_tools::PutLE32;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kDibBitBlt = 0x0940;
constexpr uint16_t kDibStretchBlt = 0x0B41;
constexpr uint16_t kStretchDib = 0x0F43;
constexpr uint16_t kSetWindowOrg = 0x020B;
constexpr uint16_t kEof = 0x0000;

// Where a record draws: x, y, width, height in logical units.
struct Place {
  // Signed, since a record may place a bitmap left of the origin or give a negative height. The
  // words are written in two's complement, -100 as 9C FF.
  int16_t x, y, width, height;
};

// A metafile being put together record by record.
class Metafile {
 public:
  // A record of `function` with `parameters` (an even number of bytes).
  Metafile& Record(uint16_t function, const Bytes& parameters) {
    // The size counts 16-bit words and includes the record's own head, two words of size and one
    // of function. Four parameter bytes give 3 + 2 = 5. An odd byte would be lost in the division,
    // which is why Bitmap pads its data.
    PutLE32(records_, static_cast<uint32_t>(3 + parameters.size() / 2));
    PutLE16(records_, function);
    records_.insert(records_.end(), parameters.begin(), parameters.end());
    return *this;
  }
  // A bitmap record of one of the three functions carrying `dib`.
  Metafile& Bitmap(uint16_t function, Place to, const Bytes& dib) {
    // The three records put the same things in different places: the bitmap starts after 16
    // parameter bytes for kDibBitBlt, 20 for kDibStretchBlt and 22 for kStretchDib. Heights come
    // before widths and y before x.
    Bytes p;
    PutLE32(p, 0x00CC0020);  // SRCCOPY
    const uint32_t w = static_cast<uint16_t>(to.width), h = static_cast<uint16_t>(to.height);
    if (function == kStretchDib) PutLE16(p, 0);  // usage: RGB colours
    if (function == kDibBitBlt) {
      PutLE16(p, 0), PutLE16(p, 0), PutLE16(p, h), PutLE16(p, w);  // source y, x, then the transfer's size
    } else {
      // A source size of 8 by 9 matches none of the test bitmaps, and the tests still expect the
      // whole bitmap back, so the reader must not crop to it.
      PutLE16(p, 9), PutLE16(p, 8), PutLE16(p, 0), PutLE16(p, 0), PutLE16(p, h), PutLE16(p, w);  // source size, y, x
    }
    PutLE16(p, static_cast<uint16_t>(to.y)), PutLE16(p, static_cast<uint16_t>(to.x));
    p.insert(p.end(), dib.begin(), dib.end());
    if (p.size() % 2) p.push_back(0);
    return Record(function, p);
  }
  // Adds bytes with no record head, for streams whose size fields are malformed.
  Metafile& Raw(const Bytes& bytes) {
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // The 18-byte header of 9 words, the records and the end-of-file record.
  Bytes Build(uint16_t headerWords = 9) const {
    Bytes b;
    PutLE16(b, 1), PutLE16(b, headerWords), PutLE16(b, 0x0300);
    // The file size in words: 18 header bytes, the records and the 6 bytes of the closing record.
    // It does not depend on headerWords, which a test may set wrongly on purpose.
    PutLE32(b, static_cast<uint32_t>((18 + records_.size() + 6) / 2));
    PutLE16(b, 0), PutLE32(b, 0), PutLE16(b, 0);
    b.insert(b.end(), records_.begin(), records_.end());
    PutLE32(b, 3), PutLE16(b, kEof);
    return b;
  }

 private:
  Bytes records_;
};

// A picture of `depth` bits (24: colour) with a pattern and, up to 8 bits,
// a palette.
Image MakePicture(uint32_t width, uint32_t rows, int depth) {
  Image image;
  Raster2DAbstract* raster = depth == 24 ? CreateRaster2DRGB(width, rows, 8) : CreateRaster2D(width, rows, depth);
  // Up to 8 bits this is also the last palette index, so the palette gets top + 1 entries: 16 for
  // 4 bits.
  const uint32_t top = depth == 24 ? 0xFFFFFF : (1u << depth) - 1;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, (x * 0x10305 + y * 0x70B01) & top);
  image.SetRaster(raster);
  if (depth <= 8) {
    APalette* palette = BuildPalette(top + 1, 8);
    for (uint32_t i = 0; i < 3 * (top + 1); ++i) palette->SetSample(i, (i * 29 + 3) & 0xFF);
    image.SetPalette(palette);
  }
  return image;
}

// The DIB of a BMP file: the file without its 14-byte header.
Bytes DibOf(const Image& image) {
  const std::string path = ScratchPath("dib.bmp");
  // EXPECT, because the fatal ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_EQ(SaveBMP(path.c_str(), image), 0);
  Bytes file = test_tools::ReadFileBytes(path);
  return Bytes(file.begin() + 14, file.end());
}

Image LoadBytes(const Bytes& bytes) {
  const std::string path = ScratchPath("in.wmf");
  test_tools::WriteFileBytes(path, bytes);
  return LoadWMF(path.c_str());
}

void ExpectSamePixels(const Image& ours, const Image& expected) {
  // A failed ASSERT leaves only this function and the calling test goes on, so a caller that uses
  // the raster itself needs its own check.
  ASSERT_NE(ours.Raster, nullptr);
  ASSERT_NE(expected.Raster, nullptr);
  ASSERT_EQ(ours.Raster->GetSize1D(), expected.Raster->GetSize1D());
  ASSERT_EQ(ours.Raster->GetSize2D(), expected.Raster->GetSize2D());
  // Counts the differing pixels but prints only the first four, as the counter is raised only when
  // a pixel differs.
  int wrong = 0;
  for (uint32_t y = 0; y < ours.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < ours.Raster->GetSize1D(); ++x)
      if (ours.GetPixelRGB(x, y) != expected.GetPixelRGB(x, y) && wrong++ < 4)
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << ours.GetPixelRGB(x, y)
                      << " != " << expected.GetPixelRGB(x, y);
  EXPECT_EQ(wrong, 0);
}

void ExpectPlace(const Image& image, Place to) {
  EXPECT_EQ(image.PlaceX, to.x);
  EXPECT_EQ(image.PlaceY, to.y);
  EXPECT_EQ(image.PlaceWidth, to.width);
  EXPECT_EQ(image.PlaceHeight, to.height);
}

TEST(WmfReader, StretchDibOfATwentyFourBitBitmapIsPlacedByItsDestination) {
  const Image source = MakePicture(7, 5, 24);
  const Place to{-30, 12, 140, -100};
  Bytes file = Metafile().Record(kSetWindowOrg, {0, 0, 0, 0}).Bitmap(kStretchDib, to, DibOf(source)).Build();
  Image image = LoadBytes(file);
  ExpectSamePixels(image, source);
  ExpectPlace(image, to);
  EXPECT_EQ(image.Palette, nullptr);
}

TEST(WmfReader, EveryBitmapRecordAndTheLastOneWins) {
  const Image first = MakePicture(5, 3, 8), second = MakePicture(6, 4, 4), third = MakePicture(3, 2, 24);
  const struct {
    uint16_t function;
    Place to;
    const Image* bitmap;
  } records[] = {{kDibBitBlt, {1, 2, 5, 3}, &first},
                 {kDibStretchBlt, {-4, -8, 60, 40}, &second},
                 {kStretchDib, {300, -300, 30, 20}, &third}};
  for (const auto& r : records) {
    SCOPED_TRACE(r.function);
    Image image = LoadBytes(Metafile().Bitmap(r.function, r.to, DibOf(*r.bitmap)).Build());
    ExpectSamePixels(image, *r.bitmap);
    ExpectPlace(image, r.to);
  }
  // Both bitmaps are readable, and raster, placement and palette must come from the second: 16
  // entries belong to the 4-bit picture, where the first has 256.
  Image both = LoadBytes(Metafile()
                             .Bitmap(kDibBitBlt, {1, 2, 5, 3}, DibOf(first))
                             .Record(kSetWindowOrg, {1, 0, 2, 0})
                             .Bitmap(kDibStretchBlt, {-4, -8, 60, 40}, DibOf(second))
                             .Build());
  ExpectSamePixels(both, second);
  ExpectPlace(both, {-4, -8, 60, 40});
  ASSERT_NE(both.Palette, nullptr);
  EXPECT_EQ(both.Palette->GetSize1D(), 16u);
}

// A 1-bit bitmap's rows start after the header and two entries, whatever
// its colours-used field says.
TEST(WmfReader, OneBitBitmapRowsFollowTwoEntries) {
  // Were a count of 1 taken at its word, the rows would start four bytes early, at the green
  // entry.
  for (uint32_t coloursUsed : {0u, 1u}) {
    SCOPED_TRACE(coloursUsed);
    Bytes dib;
    // Header size 40, width 9, height 2, one plane, 1 bit per pixel; then no compression and 8
    // bytes of rows.
    PutLE32(dib, 40), PutLE32(dib, 9), PutLE32(dib, 2), PutLE16(dib, 1), PutLE16(dib, 1);
    PutLE32(dib, 0), PutLE32(dib, 8), PutLE32(dib, 0), PutLE32(dib, 0), PutLE32(dib, coloursUsed), PutLE32(dib, 0);
    dib.insert(dib.end(), {0, 0, 255, 0, 0, 255, 0, 0});  // red, green
    // Nine pixels need 2 bytes, padded to 4. The bottom row is 10101010 1 and the top row 00001111
    // 0, which gives 1 at (4, 0) and 0 at (3, 0).
    dib.insert(dib.end(), {0xAA, 0x80, 0, 0, 0x0F, 0x00, 0, 0});
    Image image = LoadBytes(Metafile().Bitmap(kStretchDib, {0, 0, 9, 2}, dib).Build());
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetPlanes(), 1);
    EXPECT_EQ(image.Raster->GetValue2D(4, 0), 1u);  // the top row is stored last
    EXPECT_EQ(image.Raster->GetValue2D(3, 0), 0u);
    EXPECT_EQ(image.Raster->GetValue2D(8, 1), 1u);
    ASSERT_NE(image.Palette, nullptr);
    EXPECT_EQ(image.GetPixelRGB(1, 1), 0x0000FFu);  // entry 0 read: red
  }
}

TEST(WmfReader, BitmapsOfImageMagickReadAsTheirBmpFiles) {
  if (!test_tools::HaveTool(kConvert)) GTEST_SKIP() << kConvert << " is not installed";
  const struct {
    const char* what;
    const char* options;
  } cases[] = {{"rgb24", "-type TrueColor"}, {"palette8", "-colors 60 -type Palette"}, {"gray8", "-colorspace Gray -type Grayscale"},
               {"bilevel", "-threshold 50% -type Bilevel"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bmpFile = ScratchPath(std::string(c.what) + ".bmp");
    // The fixed seed makes the random plasma repeatable, and bmp3: asks for the version 3 form of
    // the format.
    ASSERT_TRUE(test_tools::Run(std::string(kConvert) + " -seed 5 -size 23x11 plasma:fractal " + c.options +
                                " bmp3:" + bmpFile));
    // Our own BMP reader supplies the expected picture, so this holds WMF and BMP loading to the
    // same result and does not check the colours independently.
    Image expected = LoadBMP(bmpFile.c_str());
    ASSERT_NE(expected.Raster, nullptr);
    Bytes bmp = test_tools::ReadFileBytes(bmpFile);
    Bytes dib(bmp.begin() + 14, bmp.end());
    Image image = LoadBytes(Metafile().Bitmap(kDibStretchBlt, {0, 0, 23, 11}, dib).Build());
    ExpectSamePixels(image, expected);
  }
}

TEST(WmfReader, FilesWithoutBitmapsOrOfAnotherKindGiveNothing) {
  const Bytes dib = DibOf(MakePicture(4, 3, 8));
  Bytes good = Metafile().Bitmap(kStretchDib, {0, 0, 4, 3}, dib).Build();
  ASSERT_FALSE(LoadBytes(good).IsEmpty());

  EXPECT_TRUE(LoadBytes(Metafile().Record(kSetWindowOrg, {0, 0, 0, 0}).Build()).IsEmpty());
  EXPECT_TRUE(LoadBytes(Metafile().Bitmap(kStretchDib, {0, 0, 4, 3}, dib).Build(8)).IsEmpty());
  // A placeable metafile: its 22-byte header comes first.
  Bytes placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 4, 0, 3, 0, 0x60, 0, 0, 0, 0, 0, 0, 0};
  placeable.insert(placeable.end(), good.begin(), good.end());
  EXPECT_TRUE(LoadBytes(placeable).IsEmpty());
  EXPECT_TRUE(LoadBytes(Bytes(good.begin(), good.begin() + 17)).IsEmpty());
  EXPECT_TRUE(LoadWMF(ScratchPath("absent.wmf").c_str()).IsEmpty());
}

TEST(WmfReader, UnreadableBitmapStillSetsThePlacement) {
  Bytes notDib;
  // 99 stands where a bitmap has the size of its header, such as 40. The padding to 60 bytes keeps
  // the data from being merely too short for such a header.
  PutLE32(notDib, 99);
  notDib.resize(60, 0);
  Image image = LoadBytes(Metafile().Bitmap(kStretchDib, {5, 6, 7, 8}, notDib).Build());
  EXPECT_EQ(image.Raster, nullptr);
  ExpectPlace(image, {5, 6, 7, 8});
}

// Sizes below three words are stepped over four bytes at a time; the record
// after them is read where it is.
TEST(WmfReader, SizesBelowThreeWordsAreSkipped) {
  const Image source = MakePicture(4, 3, 24);
  Bytes junk;
  // Three bad sizes of four bytes each. Advancing by the stated size would never get past the 0,
  // and for the 1 it would move only two bytes and lose step with the real record at byte 12.
  PutLE32(junk, 0), PutLE32(junk, 2), PutLE32(junk, 1);
  Image image = LoadBytes(Metafile().Raw(junk).Bitmap(kStretchDib, {1, 1, 4, 3}, DibOf(source)).Build());
  ExpectSamePixels(image, source);
}

TEST(WmfReader, RegisteredUnderWmfWithoutWriter) {
  const Image source = MakePicture(5, 2, 4);
  const std::string path = ScratchPath("reg.wmf");
  test_tools::WriteFileBytes(path, Metafile().Bitmap(kStretchDib, {0, 0, 5, 2}, DibOf(source)).Build());
  Image image = LoadPicture(path.c_str());
  ExpectSamePixels(image, source);
  EXPECT_EQ(SavePicture(ScratchPath("out.wmf").c_str(), source), -1);
}

TEST(WmfReader, TruncatedAndMutatedFilesNeverCrashOrHang) {
  const struct {
    Bytes file;
    // For the first seed: 18 header bytes, 10 for the window record, 6 of record head and 16
    // parameter bytes, so 50.
    size_t dib;  // where the first bitmap starts
  } seeds[] = {
      {Metafile()
           .Record(kSetWindowOrg, {0, 0, 0, 0})
           .Bitmap(kDibBitBlt, {1, 2, 5, 3}, DibOf(MakePicture(5, 3, 8)))
           .Bitmap(kStretchDib, {0, 0, 3, 2}, DibOf(MakePicture(3, 2, 24)))
           .Build(),
       18 + 10 + 6 + 16},
      {Metafile().Bitmap(kDibStretchBlt, {0, 0, 9, 2}, DibOf(MakePicture(9, 2, 1))).Build(), 18 + 6 + 20},
  };
  for (const auto& seed : seeds)
    for (size_t size = 0; size < seed.file.size(); size += 3)
      Image image = LoadBytes(Bytes(seed.file.begin(), seed.file.begin() + size));
  uint32_t state = 4107;
  // Gives the same sequence in each run, so a failure can be repeated. Unsigned arithmetic wraps
  // modulo 2^32, and the uses below shift the low bits away because those repeat after short
  // periods.
  auto next = [&]() { return state = state * 1664525u + 1013904223u; };
  for (const auto& seed : seeds) {
    for (int round = 0; round < 150; ++round) {
      Bytes file = seed.file;
      // The top two bits give 0 to 3, so one to four positions are drawn per round.
      for (int i = 0, n = 1 + static_cast<int>(next() >> 30); i < n; ++i) {
        // The first 90 bytes reach to the end of the first bitmap's 40-byte header. That header
        // holds the width at offset 4 and the height at 8, low byte first, so skipping offsets 5
        // to 7 and 9 to 11 leaves only their lowest bytes to change.
        const size_t at = (next() >> 8) % std::min<size_t>(file.size(), 90);
        // The high bytes of the bitmap's width and height stay, so that
        // rasters stay small and the test fast.
        if ((at >= seed.dib + 5 && at <= seed.dib + 7) || (at >= seed.dib + 9 && at <= seed.dib + 11)) continue;
        file[at] = static_cast<uint8_t>(next() >> 24);
      }
      Image image = LoadBytes(file);
    }
  }
}

}  // namespace
