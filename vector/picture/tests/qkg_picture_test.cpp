// vector's QKG reader and writer: round trips of every depth and kind, the
// bytes it writes, files crossing to and from the library (palettes do
// not), the extensions only vector decodes, result codes and damaged files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/qkg.h"
#include "formats/qkg_bits.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/raster_picture_frame.h"
#include "vector/picture/tests/recording_progress.h"
#include "vector/picture/tests/picture_file_test.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// Called directly where a test needs the result code; tests that go through LoadByName judge by
// the picture and the error log instead. The picture must be given its file name with SetName
// first.
const PictureReader LoadQkgPicture = ReadInFrame<ReadQkgInFrame>;

// The option byte is a template parameter because WriteFromFrame takes the writer itself as a
// template argument, which has no room for a run-time value. Each byte therefore makes a function
// of its own.
template <std::uint8_t Options>
bool WriteWithOptions(PictureFrame& frame) {
  return WriteQkgFromFrameWithOptions(frame, Options);
}

// Pixel bytes with structure and some noise; pixels past the width stay 0.
void FillPicture(RasterPicture& p, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // Shifting a 32-bit 1 by 32 is undefined, so the full depth gets its mask directly.
  const std::uint32_t mask = p.Bpp >= 32 ? 0xFFFFFFFFu : (1u << p.Bpp) - 1;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x) {
      // A slope with a checkerboard of 6 x 4 blocks laid over it. At 4 bits the mask is 15, so
      // pixel (6, 0) is 30 / 4 = 7 plus 15 / 3 = 5, which makes 12 before the noise.
      std::uint32_t v = static_cast<std::uint32_t>((x * 5 + y * 3) / 4 + ((x / 6 + y / 4) % 2 ? mask / 3 : 0));
      if (rng() % 11 == 0) v ^= rng();
      p.SetValue2D(x, y, v & mask);
    }
}

// Pixel bits of row y of a picture and of a library raster agree.
void ExpectSameRow(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width, int depth, int y) {
  const std::uint64_t bits = std::uint64_t{width} * static_cast<unsigned>(depth);
  ASSERT_EQ(std::memcmp(a, b, bits / 8), 0) << "row " << y;
  // Only the pixel bits of a partly used last byte are compared, since the padding may differ.
  // With 27 pixels of 1 bit there are 3 whole bytes and 3 bits left, and 0xFF00 >> 3 cut to a byte
  // keeps 0xE0, the top three.
  if (bits % 8 != 0) {
    const auto keep = static_cast<std::uint8_t>(0xFF00 >> (bits % 8));
    ASSERT_EQ(a[bits / 8] & keep, b[bits / 8] & keep) << "row " << y;
  }
}

// Kind and palette are not compared, so a test that cares about them checks them itself. A failed
// ASSERT in here ends this helper and not the calling test.
void ExpectSamePictures(const RasterPicture& a, const RasterPicture& b) {
  ASSERT_TRUE(b.HasData());
  ASSERT_EQ(a.Width, b.Width);
  ASSERT_EQ(a.Height, b.Height);
  ASSERT_EQ(a.Bpp, b.Bpp);
  for (int y = 0; y < a.Height; ++y) ExpectSameRow(a.Rows[y], b.Rows[y], a.Width, a.Bpp, y);
}

class QkgPictureTest : public PictureFileTest {};

TEST_F(QkgPictureTest, EveryDepthAndKindRoundTrips) {
  struct Case {
    std::uint16_t w, h;
    int bpp;
    char kind;
  };
  // 4 x 3 is stored raw and 5 x 3 is coded, so the first two cases take different paths through
  // the writer and the reader. The odd widths leave a partly filled last byte at shallow depths:
  // 37 pixels of 1 bit end 5 bits into the fifth byte.
  const Case cases[] = {{4, 3, 8, 'G'},  {5, 3, 8, 'G'},  {37, 23, 1, 'G'}, {37, 23, 2, 'G'}, {37, 23, 4, 'G'},
                        {37, 23, 8, 'G'}, {21, 13, 16, 'G'}, {21, 13, 24, 'G'}, {21, 13, 32, 'G'}, {29, 17, 24, 'C'},
                        {29, 17, 8, 'C'}, {33, 19, 4, 'P'}, {33, 19, 8, 'P'}, {3, 2, 1, 'P'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bpp << c.kind);
    RasterPicture p;
    p.Allocate(c.w, c.h, static_cast<std::uint16_t>(c.bpp));
    FillPicture(p, c.w * 7u + static_cast<unsigned>(c.bpp));
    p.Kind = c.kind;
    if (c.kind == 'P') {
      // The palette is full, 2^bpp entries, because the reader sizes its palette by the bit count
      // in the file. A shorter one could come back with a larger Count and fail the comparison
      // below.
      p.Palette = NewPalette(static_cast<std::uint16_t>(1u << c.bpp));
      for (unsigned i = 0; i < 3u * p.Palette->Count; ++i) p.Palette->Rgb[i] = static_cast<std::uint8_t>(i * 13);
    }
    ASSERT_TRUE(p.SaveByName(Path("RT.QKG"), nullptr));
    RasterPicture back;
    back.LoadByName(Path("RT.QKG"), nullptr);
    EXPECT_EQ(ErrorLogCount(), 0);
    ExpectSamePictures(p, back);
    EXPECT_EQ(back.Kind, c.kind);
    if (c.kind == 'P') {
      ASSERT_NE(back.Palette, nullptr);
      ASSERT_EQ(back.Palette->Count, p.Palette->Count);
      EXPECT_EQ(std::memcmp(back.Palette->Rgb, p.Palette->Rgb, 3u * p.Palette->Count), 0);
    } else {
      EXPECT_EQ(back.Palette, nullptr);
    }
  }
}

TEST_F(QkgPictureTest, BytesOfARawPaletteFileAndOfACodedOne) {
  RasterPicture p;
  p.Allocate(4, 3, 8);
  for (int i = 0; i < 12; ++i) p.SetValue2D(i % 4, i / 4, static_cast<std::uint32_t>(i));
  p.Palette = NewPalette(2);
  const std::uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(p.Palette->Rgb, rgb, 6);
  p.Kind = 'P';
  ASSERT_TRUE(p.SaveByName(Path("RAW.QKG"), nullptr));
  // The raster chunk is type 4 with length 19: a 7-byte raster header (4 x 3, 8 bits, kind 20,
  // method 0) and 12 pixel bytes. Lengths and sizes are little-endian.
  Bytes expected = {'Q', '&', 'K', 'g', 2, 0, 4, 19, 0, 0, 0, 4, 0, 3, 0, 8, 20, 0};
  for (int i = 0; i < 12; ++i) expected.push_back(static_cast<std::uint8_t>(i));
  // The palette follows the raster as a chunk of type 20. Its length 12 is a 6-byte header and two
  // entries of 3 bytes.
  expected.insert(expected.end(), {20, 12, 0, 0, 0, 2, 0, 3, 0, 0, 8, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(test_files::ReadFile(Path("RAW.QKG")), expected);

  // 5 x 3 is coded; a colour picture gets kind 10. The stream is padded to
  // a byte, and the patched length covers it.
  RasterPicture c;
  c.Allocate(5, 3, 8);
  c.Kind = 'C';
  ASSERT_TRUE(c.SaveByName(Path("CODED.QKG"), nullptr));
  const Bytes coded = test_files::ReadFile(Path("CODED.QKG"));
  // The slice of 18 bytes below would run past the end of a shorter file.
  ASSERT_GT(coded.size(), 18u);
  const Bytes head(coded.begin(), coded.begin() + 18);
  // The 11 bytes left out are the 6-byte file header, the chunk type and the 4-byte length itself.
  // The expected head writes just the low byte of this number and three zeros, so the chunk has to
  // stay under 256 bytes.
  const std::uint32_t length = static_cast<std::uint32_t>(coded.size() - 11);
  EXPECT_EQ(head, (Bytes{'Q', '&', 'K', 'g', 2, 0, 4, static_cast<std::uint8_t>(length), 0, 0, 0, 5, 0, 3, 0, 8,
                         10, QkgOptions}));
}

TEST_F(QkgPictureTest, FilesWithoutPaletteCrossBothWays) {
  for (int depth : {1, 2, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    // Library writes, vector reads.
    Image image;
    Raster2DAbstract* raster = depth == 24 ? CreateRaster2DRGB(27, 18, 8) : CreateRaster2D(27, 18, depth);
    std::mt19937 rng(static_cast<unsigned>(depth));
    for (std::uint32_t y = 0; y < 18; ++y)
      for (std::uint32_t x = 0; x < 27; ++x) {
        std::uint32_t v = (x + y) * 3 + ((x / 5 + y / 3) % 2 ? 0x5A5A5A5Au : 0);
        if (rng() % 9 == 0) v ^= rng();
        raster->SetValue2D(x, y, depth == 32 ? v : v & ((1u << depth) - 1));
      }
    image.AttachRaster(raster);
    ASSERT_EQ(SavePictureQKG(Path("LIB.QKG").c_str(), image), 0);
    RasterPicture p;
    p.LoadByName(Path("LIB.QKG"), nullptr);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(p.Bpp, depth);
    // The library's colour raster keeps R, G, B in its bytes as vector does.
    EXPECT_EQ(p.Kind, depth == 24 ? 'C' : 'G');
    for (int y = 0; y < 18; ++y) ExpectSameRow(raster->Data2D[y], p.Rows[y], 27, depth, y);

    // vector writes, the library reads.
    RasterPicture v;
    v.Allocate(31, 11, static_cast<std::uint16_t>(depth));
    FillPicture(v, 9);
    ASSERT_TRUE(v.SaveByName(Path("VEC.QKG"), nullptr));
    Image back = LoadPictureQKG(Path("VEC.QKG").c_str());
    ASSERT_NE(back.Raster, nullptr);
    EXPECT_EQ(back.Raster->GetPlanes(), depth);
    for (int y = 0; y < 11; ++y) ExpectSameRow(v.Rows[y], back.Raster->Data2D[y], 31, depth, y);
  }
}

TEST_F(QkgPictureTest, UnevenGapsOfLargePicturesCrossToTheLibrary) {
  // Noise over a large plane: gap counts fall off geometrically, and codes
  // merged without a limit would reach 17 bits and more, which the library
  // does not read.
  RasterPicture v;
  v.Allocate(1024, 1024, 1);
  std::mt19937 rng(14);
  for (int y = 0; y < v.Height; ++y)
    for (int x = 0; x < v.Width; ++x)
      if (rng() % 4 == 0) v.SetValue2D(x, y, 1);
  ASSERT_TRUE(v.SaveByName(Path("NOISE.QKG"), nullptr));
  Image back = LoadPictureQKG(Path("NOISE.QKG").c_str());
  ASSERT_NE(back.Raster, nullptr);
  for (int y = 0; y < v.Height; ++y) ExpectSameRow(v.Rows[y], back.Raster->Data2D[y], 1024, 1, y);
}

TEST_F(QkgPictureTest, PalettesDoNotCross) {
  // vector skips the library's palette chunk: its byte 5 (0) is read as the
  // bits.
  Image image;
  image.AttachRaster(CreateRaster2D(9, 9, 4));
  APalette* palette = BuildPalette(16, 8);
  // The samples run from 200 down to 153, so they fit 8 bits and none is 0. A palette that did
  // cross over could not be mistaken for an empty one.
  for (unsigned i = 0; i < 48; ++i) palette->SetSample(i, 200 - i);
  image.SetPalette(palette);
  ASSERT_EQ(SavePictureQKG(Path("LIB.QKG").c_str(), image), 0);
  RasterPicture p;
  p.LoadByName(Path("LIB.QKG"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Palette, nullptr);
  EXPECT_EQ(p.Kind, 'G');

  // The library reads vector's 6-byte header as 8 bytes and takes the
  // entries two bytes late (the last one runs past the end of the file).
  RasterPicture v;
  v.Allocate(9, 9, 1);
  v.Palette = NewPalette(2);
  const std::uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
  std::memcpy(v.Palette->Rgb, rgb, 6);
  v.Kind = 'P';
  ASSERT_TRUE(v.SaveByName(Path("VEC.QKG"), nullptr));
  Image back = LoadPictureQKG(Path("VEC.QKG").c_str());
  ASSERT_NE(back.Palette, nullptr);
  ASSERT_EQ(back.Palette->GetSize1D(), 2u);
  // Two bytes late, sample 0 takes the third byte of rgb, 30, and sample 3 the sixth, 60. Sample 4
  // lies beyond the file and reads as 0.
  EXPECT_EQ(back.Palette->GetSample(0), 30u);
  EXPECT_EQ(back.Palette->GetSample(3), 60u);
  EXPECT_EQ(back.Palette->GetSample(4), 0u);
}

TEST_F(QkgPictureTest, ExtensionsOnlyVectorDecodes) {
  struct Case {
    const char* what;
    PictureWriter writer;
    int bpp;
    char kind;
  };
  const Case cases[] = {
      {"Gray-coded gray rows", WriteFromFrame<WriteWithOptions<0x53>>, 8, 'G'},
      {"Gray-coded colour rows", WriteFromFrame<WriteWithOptions<0x53>>, 24, 'C'},
      {"residual chains", WriteFromFrame<WriteWithOptions<0x93>>, 1, 'G'},
      {"all three on a palette", WriteFromFrame<WriteWithOptions<0xF3>>, 4, 'P'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RasterPicture p;
    p.Allocate(60, 40, static_cast<std::uint16_t>(c.bpp));
    p.Kind = c.kind;
    // One line drops a row every 8 columns, from row 5 to row 12, and the other moves a column
    // every 5 rows, from 30 to 37. Neither has a gap, so there is a long connected stroke to
    // follow in each direction.
    if (c.bpp == 1) {
      // Long thin lines, which the chains take.
      for (int x = 2; x < 58; ++x) p.SetValue2D(x, 5 + x / 8, 1);
      for (int y = 1; y < 39; ++y) p.SetValue2D(30 + y / 5, y, 1);
    } else {
      FillPicture(p, 21);
    }
    if (c.kind == 'P') {
      p.Palette = NewPalette(16);
      for (unsigned i = 0; i < 48; ++i) p.Palette->Rgb[i] = static_cast<std::uint8_t>(i * 5);
    }
    RasterPicture original;
    // The copy is made before writing because the writer may renumber p. AllocLike supplies the
    // format and the palette used below, and the pixel rows are copied separately.
    original.AllocLike(&p, 0, 0, 0);
    for (int y = 0; y < p.Height; ++y) std::memcpy(original.Rows[y], p.Rows[y], p.RowBytes());
    p.SetName(Path("EXT.QKG"));
    ASSERT_TRUE(c.writer(p, nullptr));
    // The writer leaves its own picture as it found it (save the palette
    // renumbering, which keeps every pixel's colour).
    RasterPicture back;
    back.SetName(Path("EXT.QKG"));
    ASSERT_EQ(LoadQkgPicture(back, nullptr), pr::Done);
    ASSERT_TRUE(back.HasData());
    // Pictures without a palette must match bit for bit. With one, the renumbering may give a
    // pixel another index, so the colours behind the two indices are compared instead.
    if (c.kind != 'P') {
      ExpectSamePictures(original, back);
      ExpectSamePictures(original, p);
      continue;
    }
    ASSERT_NE(back.Palette, nullptr);
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        const std::uint8_t* was = original.Palette->Entry(original.GetValue2D(x, y));
        const std::uint8_t* now = back.Palette->Entry(back.GetValue2D(x, y));
        ASSERT_EQ(std::memcmp(was, now, 3), 0) << x << "," << y;
      }
  }
}

TEST_F(QkgPictureTest, ColourContextOptionOnTwentyFourBitsIsRefused) {
  // Option 0x20 on coded 24-bit planes would take colour-aware contexts that
  // neither reader uses: no file. Elsewhere the bit only renumbers palettes.
  RasterPicture colour;
  colour.Allocate(37, 23, 24);
  colour.Kind = 'C';
  FillPicture(colour, 5);
  colour.SetName(Path("RGB.QKG"));
  EXPECT_FALSE((WriteFromFrame<WriteWithOptions<0x33>>(colour, nullptr)));
  EXPECT_FALSE(std::filesystem::exists(Path("RGB.QKG")));
  EXPECT_TRUE((WriteFromFrame<WriteWithOptions<0x13>>(colour, nullptr)));

  RasterPicture gray;
  gray.Allocate(37, 23, 8);
  FillPicture(gray, 6);
  gray.SetName(Path("GRAY.QKG"));
  ASSERT_TRUE((WriteFromFrame<WriteWithOptions<0x33>>(gray, nullptr)));
  RasterPicture back;
  back.SetName(Path("GRAY.QKG"));
  ASSERT_EQ(LoadQkgPicture(back, nullptr), pr::Done);
  ExpectSamePictures(gray, back);
}

Bytes Header() { return {'Q', '&', 'K', 'g', 2, 0}; }

// The length counts the data alone, without the type byte and the four length bytes in front of
// it.
void PutChunk(Bytes& b, std::uint8_t type, const Bytes& data) {
  b.push_back(type);
  test_files::PutLE32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// Gives 7 bytes, to which the caller appends pixel data: plain rows after method 0, a coded stream
// otherwise.
Bytes RasterHeader(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t kind, std::uint8_t method) {
  Bytes b;
  test_files::PutLE16(b, w);
  test_files::PutLE16(b, h);
  b.insert(b.end(), {planes, kind, method});
  return b;
}

TEST_F(QkgPictureTest, ReaderRulesAndResults) {
  Bytes twoPalettes = Header();
  Bytes raw = RasterHeader(2, 1, 8, 20, 0);
  raw.insert(raw.end(), {1, 2});
  PutChunk(twoPalettes, 4, raw);
  PutChunk(twoPalettes, 20, {1, 0, 3, 0, 0, 2, 9, 8, 7});  // 2 bits: 4 entries, one read
  PutChunk(twoPalettes, 20, {1, 0, 3, 0, 0, 1, 5, 5, 5});  // ignored
  {
    RasterPicture p;
    p.SetName(Write("PAL.QKG", twoPalettes));
    ASSERT_EQ(LoadQkgPicture(p, nullptr), pr::Done);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(p.Kind, 'P');
    ASSERT_NE(p.Palette, nullptr);
    ASSERT_EQ(p.Palette->Count, 4);
    EXPECT_EQ(p.Palette->Entry(0)[0], 9);
    // Two bits make 4 entries and the file fills entry 0 alone. Entry 2 keeps the ramp value 2 *
    // 255 / 3 = 170.
    EXPECT_EQ(p.Palette->Entry(2)[0], 170);  // the gray ramp under it
  }
  Bytes version = Header();
  version[4] = 0xFF;
  version[5] = 0xFF;
  PutChunk(version, 4, raw);
  Bytes badMagic = version;
  badMagic[3] = 'G';
  Bytes depth3 = Header();
  PutChunk(depth3, 4, RasterHeader(2, 1, 3, 0, 0));
  Bytes cutRows = Header();
  // 20 x 2 pixels of 8 bits need 40 bytes and the chunk has none. The rows are there all the same,
  // as the table expects, so an IoError does not mean that the picture is empty.
  PutChunk(cutRows, 4, RasterHeader(20, 2, 8, 0, 0));
  Bytes cutHeader = Header();
  // A chunk type and one of its four length bytes.
  cutHeader.insert(cutHeader.end(), {4, 1});
  const struct {
    const char* what;
    Bytes file;
    PictureResult result;
    bool rows;
  } cases[] = {
      {"any version", version, pr::Done, true},
      {"magic differs", badMagic, pr::Done, false},
      {"a depth the picture cannot hold", depth3, pr::BadData, false},
      {"raw rows cut short", cutRows, pr::IoError, true},
      {"chunk header cut short", cutHeader, pr::IoError, false},
  };
  // Result and rows are checked separately because neither implies the other: a file with the
  // wrong magic gives Done and no rows. A caller that needs a picture has to ask HasData as well.
  for (const auto& c : cases) {
    RasterPicture p;
    p.SetName(Write("R.QKG", c.file));
    EXPECT_EQ(LoadQkgPicture(p, nullptr), c.result) << c.what;
    EXPECT_EQ(p.HasData(), c.rows) << c.what;
  }
}

// An 8 x 8 1-bit raster of one predicted plane without context, its gaps as
// run values.
Bytes PredictedPlaneFile(const std::vector<std::int64_t>& gaps) {
  QkgMemorySink sink;
  std::uint8_t buffer[64];
  QkgBitWriter w;
  OpenBitWriter(w, buffer, sizeof buffer, UINT64_MAX, &sink, false);
  w.PutBit(1);
  w.Put(16, 0x07FF);
  w.PutBit(0);
  w.Put(4, 0);
  w.PutBit(0);
  // A gap is the distance from one set pixel to the next, counted in reading order from just
  // before pixel (0, 0). A gap of 1 at the start would therefore set the first pixel.
  for (std::int64_t g : gaps) WriteRunValue(w, g);
  // Must come before sink.Bytes is read, since the last bits are still in the writer's buffer
  // until then.
  FlushBits(w);
  Bytes data = RasterHeader(8, 8, 1, 0, QkgOptions);
  data.insert(data.end(), sink.Bytes.begin(), sink.Bytes.end());
  Bytes file = Header();
  PutChunk(file, 4, data);
  return file;
}

TEST_F(QkgPictureTest, ResidualEndingAtAWrongPlaceIsBadData) {
  RasterPicture good;
  // The 8 x 8 plane has 64 pixels, so a first gap of 65 lands one past the last, at x = 0 of row
  // 8. That is the proper end and sets no pixel.
  good.SetName(Write("GOOD.QKG", PredictedPlaneFile({65})));
  EXPECT_EQ(LoadQkgPicture(good, nullptr), pr::Done);
  EXPECT_TRUE(good.HasData());

  // Gaps 3 and 64: pixel (2, 0) is set, then the walk ends at x = 2.
  RasterPicture wrong;
  // 3 + 64 = 67, which is index 66 counted from 0, or x = 2 of row 8, two pixels beyond the proper
  // end.
  wrong.SetName(Write("WRONG.QKG", PredictedPlaneFile({3, 64})));
  // vector reports it by its result alone; the library's message is not
  // printed here.
  testing::internal::CaptureStdout();
  const PictureResult result = LoadQkgPicture(wrong, nullptr);
  // The capture ends before the checks, so that their failure messages reach the console.
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, pr::BadData);
  EXPECT_EQ(said.find("NewX"), std::string::npos) << said;
  // The picture keeps what was decoded.
  ASSERT_TRUE(wrong.HasData());
  EXPECT_EQ(wrong.GetValue2D(2, 0), 1u);
}

TEST_F(QkgPictureTest, HeadersClaimingMoreThanTheirDataLeaveNoPicture) {
  // 22926 x 27753 x 8 coded planes over 33 bytes of a chunk that claims
  // 1.8 GB; 16651 x 2048 x 8 planes and no coded byte.
  const Bytes cases[] = {
      {0x51, 0x26, 0x4b, 0x67, 0x02, 0x00, 0x04, 0x2d, 0x00, 0x00, 0x6d, 0x8e, 0x59, 0x69,
       0x6c, 0x08, 0x08, 0x90, 0x3c, 0x8f, 0xa2, 0x72, 0x34, 0x21, 0xb0, 0x55, 0x19, 0x91,
       0xa2, 0x24, 0x9b, 0xbe, 0x47, 0xbe, 0xd3, 0x1d, 0xda, 0x00, 0x00, 0x00},
      {0x51, 0x26, 0x4b, 0x67, 0x02, 0x00, 0x04, 0x2d, 0x07, 0x00, 0x00, 0x0b, 0x41, 0x00,
       0x08, 0x08, 0x00, 0xeb}};
  for (const Bytes& file : cases) {
    SCOPED_TRACE(file.size());
    RasterPicture p;
    p.SetName(Write("CLAIM.QKG", file));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadQkgPicture(p, nullptr), pr::IoError);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(p.HasData());
  }
  // Raw rows of 24 MB over ten bytes.
  Bytes raw = Header();
  Bytes data = RasterHeader(8000, 3000, 8, 0, 0);
  data.insert(data.end(), 10, 7);
  PutChunk(raw, 4, data);
  RasterPicture p;
  p.SetName(Write("RAW.QKG", raw));
  EXPECT_EQ(LoadQkgPicture(p, nullptr), pr::BadData);
  EXPECT_FALSE(p.HasData());
  // 16128 x 65019 x 2 coded planes: a damaged gap throws the first walk off
  // the plane at x = 1868, long before the 103 bytes end.
  const Bytes thrownOff = {
      0x51, 0x26, 0x4b, 0x67, 0x02, 0x00, 0x04, 0x01, 0xff, 0x00, 0x26, 0x00, 0x3f, 0xfb,
      0xfd, 0x02, 0x00, 0x04, 0x01, 0xff, 0x00, 0x00, 0x13, 0x00, 0x03, 0x05, 0x01, 0x00,
      0x13, 0xff, 0x07, 0x00, 0x00, 0x7f, 0xfc, 0x01, 0x00, 0x00, 0xaf, 0x13, 0xff, 0x07,
      0x2a, 0xbf, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x14, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x8b, 0x0f,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd5, 0x00, 0x00, 0x00, 0x3f, 0xfb, 0xfd,
      0x89, 0xfd, 0x7f, 0x00, 0x00};
  RasterPicture damaged;
  damaged.SetName(Write("DAMAGED.QKG", thrownOff));
  EXPECT_EQ(LoadQkgPicture(damaged, nullptr), pr::BadData);
  EXPECT_FALSE(damaged.HasData());
}

TEST_F(QkgPictureTest, ProgressAndProbe) {
  RasterPicture p;
  p.Allocate(10, 6, 4);
  FillPicture(p, 2);
  RecordingProgress saving;
  ASSERT_TRUE(p.SaveByName(Path("P.QKG"), &saving));
  ASSERT_FALSE(saving.starts.empty());
  // The total is rows times planes, 6 * 4 = 24. Only the last Start is checked here, as saving may
  // announce other work first, while loading below must make exactly one Start.
  EXPECT_EQ(saving.starts.back(), "Saving QKG:24");
  EXPECT_EQ(saving.steps, 24);
  RecordingProgress loading;
  RasterPicture back;
  back.LoadByName(Path("P.QKG"), &loading);
  EXPECT_EQ(loading.starts, (std::vector<std::string>{"Loading QKG:24"}));
  EXPECT_EQ(loading.steps, 24);

  // A QKG file under another name is found by the probes.
  test_files::WriteFile(dir / "Q.BMP", test_files::ReadFile(Path("P.QKG")));
  RasterPicture probed;
  probed.LoadByName(Path("Q.BMP"), nullptr);
  ExpectSamePictures(p, probed);
}

TEST_F(QkgPictureTest, DamagedFilesFailCleanly) {
  RasterPicture p;
  p.Allocate(33, 21, 8);
  FillPicture(p, 4);
  p.Palette = NewPalette(256);
  p.Kind = 'P';
  ASSERT_TRUE(p.SaveByName(Path("WHOLE.QKG"), nullptr));
  const Bytes whole = test_files::ReadFile(Path("WHOLE.QKG"));
  testing::internal::CaptureStdout();  // the wrong ends said on the way
  for (std::size_t size = 0; size < whole.size(); size += 3) {
    RasterPicture cut;
    cut.SetName(Write("CUT.QKG", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))));
    const PictureResult r = LoadQkgPicture(cut, nullptr);
    // Which result comes depends on where the cut falls, so all three are accepted. The sizes
    // start at 0, which includes the empty file.
    EXPECT_TRUE(r == pr::Done || r == pr::IoError || r == pr::BadData) << size << ": " << r;
  }
  std::mt19937 rng(8);
  for (int round = 0; round < 40; ++round) {
    Bytes file = Header();
    // Depths are powers of two from 1 to 32. Setting the lowest bit keeps the method from being 0,
    // so the noise goes to the decoder and is not taken as raw rows.
    Bytes data = RasterHeader(static_cast<std::uint16_t>(1 + rng() % 200), static_cast<std::uint16_t>(1 + rng() % 200),
                              static_cast<std::uint8_t>(1u << (rng() % 6)), 0, static_cast<std::uint8_t>(rng() | 1));
    for (int i = 0; i < 150; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
    PutChunk(file, 4, data);
    // Byte 7 is the low byte of the chunk length, after the 6-byte header and the type. The true
    // value is 7 + 150 = 157, and a random one from 0 to 255 falls on either side of it.
    file[7] = static_cast<std::uint8_t>(rng());  // a length that may reach past the end
    RasterPicture noisy;
    noisy.SetName(Write("NOISE.QKG", file));
    // The result is ignored, since noise may happen to decode; the test needs only that the call
    // returns.
    LoadQkgPicture(noisy, nullptr);
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace
