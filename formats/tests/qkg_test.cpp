// The library's QKG reader and writer: the bytes of tiny files, round trips
// of every depth and kind, the chunk walk, the writer's codes, and damaged or
// hostile files.
#include "formats/qkg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/qkg_bits.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::PutLE16;
using test_tools::PutLE32;
using test_tools::ReadFileBytes;
using test_tools::ScratchPath;
using test_tools::WriteFileBytes;
using Bytes = std::vector<std::uint8_t>;

// Gives the six bytes that start each built file: four signature bytes, then the version as a
// 16-bit little-endian number. The default of 2 lies below 512, the first version that the chunk
// walk test expects to be refused.
Bytes FileHeader(std::uint16_t version = 2) {
  Bytes b = {'Q', '&', 'K', 'g'};
  PutLE16(b, version);
  return b;
}

// Appends one chunk: a type byte, a 32-bit little-endian length, then the data. The length counts
// the data alone, not the five header bytes, so a chunk with 11 bytes of data takes 16 bytes in
// the file. Tests that need a false length push the type and length by hand instead.
void PutChunk(Bytes& b, std::uint8_t type, const Bytes& data) {
  b.push_back(type);
  PutLE32(b, static_cast<std::uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// Builds the seven bytes that open a raster chunk's data. The parameters take the method before
// the kind because more callers set it, but the bytes go out as width, height, planes, kind,
// method; swapping two arguments here would still compile.
Bytes RasterHeader(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t method = 0,
                   std::uint8_t kind = 0) {
  Bytes b;
  PutLE16(b, w);
  PutLE16(b, h);
  b.insert(b.end(), {planes, kind, method});
  return b;
}

// A raw 2 x 2 8-bit raster with the given pixels.
Bytes RawRaster(const Bytes& pixels, std::uint8_t kind = 0) {
  // Method 0 marks the pixels as stored raw. At 8 bits a row of two pixels is exactly two bytes,
  // so the four pixels follow the header with no padding, top row first.
  Bytes data = RasterHeader(2, 2, 8, 0, kind);
  data.insert(data.end(), pixels.begin(), pixels.end());
  return data;
}

// Builds a palette chunk's data: an eight-byte header that begins with the 16-bit entry count,
// then three bytes for each entry. The six bytes {10, 20, 30, 40, 50, 60} give a count of 2 and 14
// bytes in all; an empty list gives a count of 0.
Bytes LibraryPalette(const Bytes& rgb) {
  Bytes data;
  PutLE16(data, static_cast<std::uint32_t>(rgb.size() / 3));
  data.insert(data.end(), {3, 0, 0, 0, 8, 0});
  data.insert(data.end(), rgb.begin(), rgb.end());
  return data;
}

// Goes through a scratch file because the reader takes a path. A test that uses the same name
// again overwrites its earlier file, which does no harm as the picture has been loaded by then.
Image LoadBytes(const std::string& name, const Bytes& bytes) {
  const std::string path = ScratchPath(name);
  WriteFileBytes(path, bytes);
  return LoadPictureQKG(path.c_str());
}

// Pixel values with some structure and some noise, so that planes are both
// predicted and plain.
void FillPattern(Raster2DAbstract& raster, int depth, std::uint32_t seed) {
  // The generator starts from the caller's seed, so a failing size and depth can be repeated with
  // the same pixels.
  std::mt19937_64 rng(seed);
  // Depth 64 has its own branch because shifting a 64-bit value by 64 is undefined in C++.
  const std::uint64_t mask = depth >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << depth) - 1;
  const std::uint32_t w = raster.GetSize1D(), h = raster.Size2D;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // A slow ramp plus blocks of 6 x 5 pixels, every other one raised by half the range. At
      // depth 8 the pixel x = 6, y = 0 is 42 / 4 = 10 plus 127, so 137, unless the next line
      // disturbs it, which happens to about one pixel in 13.
      std::uint64_t v = (x * 7 + y * 3) / 4 + ((x / 6 + y / 5) % 2 ? mask / 2 : 0);
      if (rng() % 13 == 0) v ^= rng();
      // The value interface takes 32 bits, so at depth 64 only the low half of v is passed on. The
      // test that fills whole 64-bit pixels writes the row bytes directly instead.
      raster.GetRowRaster(y)->SetValue1D(x, static_cast<uint32_t>(v & mask & 0xFFFFFFFFu));
    }
  }
}

// The bytes of every row up to the last whole pixel bits (trailing bits of a
// row's last byte are not pixels).
void ExpectSameRows(Raster2DAbstract& a, Raster2DAbstract& b, int depth) {
  // Sizes are compared first, since the loop below uses the size of a to index the rows of both. A
  // failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(a.GetSize1D(), b.GetSize1D());
  ASSERT_EQ(a.Size2D, b.Size2D);
  const std::uint64_t bits = std::uint64_t{a.GetSize1D()} * static_cast<unsigned>(depth);
  for (std::uint32_t y = 0; y < a.Size2D; ++y) {
    ASSERT_EQ(std::memcmp(a.Data2D[y], b.Data2D[y], bits / 8), 0) << "row " << y;
    if (bits % 8 != 0) {
      // Pixels fill a byte from its high bit down, so the mask keeps the top bits % 8 bits. Five
      // 1-bit pixels give 0xFF00 >> 5 = 0x07F8, cut to 0xF8: the upper five bits are compared and
      // the lower three are ignored.
      const auto keep = static_cast<std::uint8_t>(0xFF00 >> (bits % 8));
      ASSERT_EQ(a.Data2D[y][bits / 8] & keep, b.Data2D[y][bits / 8] & keep) << "row " << y;
    }
  }
}

TEST(QkgFile, TinyRasterIsRawWithItsPalette) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(2, 2, 8);
  const Bytes pixels = {1, 2, 3, 250};
  // Index i runs along the rows: i % 2 is the column and i / 2 the row, so pixels[3] = 250 lands
  // at (1, 1), the same order as the raw bytes in the file.
  for (unsigned i = 0; i < 4; ++i) raster->SetValue2D(i % 2, i / 2, pixels[i]);
  image.AttachRaster(raster);
  APalette* palette = BuildPalette(2, 8);
  const Bytes rgb = {10, 20, 30, 40, 50, 60};
  for (unsigned i = 0; i < 6; ++i) palette->SetSample(i, rgb[i]);
  image.SetPalette(palette);
  const std::string path = ScratchPath("tiny.qkg");
  ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);

  // The whole file is compared, which settles the order too: header, raster chunk, then palette
  // chunk. The sizes are 6 + (5 + 7 + 4) + (5 + 8 + 6) = 41 bytes. Kind 20 and method 0 in the
  // raster header are part of what is checked.
  Bytes expected = FileHeader();
  PutChunk(expected, 4, RawRaster(pixels, 20));
  PutChunk(expected, 20, LibraryPalette(rgb));
  EXPECT_EQ(ReadFileBytes(path), expected);

  Image back = LoadPictureQKG(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  ASSERT_NE(back.Palette, nullptr);
  EXPECT_EQ(back.Raster->GetPlanes(), 8);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(back.Raster->GetValue2D(i % 2, i / 2), pixels[i]);
  ASSERT_EQ(back.Palette->GetSize1D(), 2u);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(back.Palette->GetSample(i), rgb[i]);
}

TEST(QkgFile, EightByOneIsCodedWithPlainPlanes) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(8, 1, 1);
  const int pixels[8] = {1, 0, 1, 1, 0, 0, 1, 0};
  for (unsigned x = 0; x < 8; ++x) raster->SetValue2D(x, 0, pixels[x]);
  image.AttachRaster(raster);
  const std::string path = ScratchPath("8x1.qkg");
  ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);

  // Flag 0, then the 8 pixels left to right (the row's only byte is its
  // last), padded to a 16-bit word.
  Bytes data = RasterHeader(8, 1, 1, QkgOptions);
  // Bits fill each byte from the lowest up. Flag 0 and the pixels 1 0 1 1 0 0 1 make the first
  // byte, 10011010 in binary or 0x9A; the last pixel, 0, is the lowest bit of the second byte, and
  // the rest of the 16-bit word is padding.
  data.insert(data.end(), {0x9A, 0x00});
  Bytes expected = FileHeader();
  PutChunk(expected, 4, data);
  EXPECT_EQ(ReadFileBytes(path), expected);
  Image back = LoadPictureQKG(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(back.Raster->GetValue2D(x, 0), static_cast<uint32_t>(pixels[x]));
}

TEST(QkgFile, EmptyPlaneBitsWorkedByHand) {
  // 8 x 8, one plane, all zero. Mode 3 chooses the mask: every gain is 0, so
  // the lowest bit goes each time until all 11 are gone (mask 0x07FF, k = 0,
  // one table bit 0, cost 0). Both edge predictors are 0. The only gap is
  // 65; no limit index gains on run values, so the flag is 0 and 65 goes as
  // the run value 1111110 000000.
  //   bit 0 flag 1 | 1-16 mask | 17 table | 18-21 edges | 22 flag 0 | 23-35 run
  Image image;
  image.AttachRaster(CreateRaster2D(8, 8, 1));
  const std::string path = ScratchPath("8x8zero.qkg");
  ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
  Bytes data = RasterHeader(8, 8, 1, QkgOptions);
  // With bit 0 lowest, the flag and the mask's eleven ones fill bits 0-11, giving 0xFF 0x0F. Bits
  // 12-22 are zero. The six ones of the run value take bits 23-28, giving 0x80 0x1F, and its zeros
  // end at bit 35. Those 36 bits are padded to 48, hence the two closing zero bytes.
  data.insert(data.end(), {0xFF, 0x0F, 0x80, 0x1F, 0x00, 0x00});
  Bytes expected = FileHeader();
  PutChunk(expected, 4, data);
  EXPECT_EQ(ReadFileBytes(path), expected);
  Image back = LoadPictureQKG(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(back.Raster->GetValue2D(x, y), 0u);
}

// Saves and loads every listed depth at four sizes. The widths 5 and 37 leave part of a byte at
// the end of a row at low depths: 37 pixels of 1 bit are four bytes and five bits. The sizes also
// cover a single row and a width that is a multiple of 8.
TEST(QkgFile, EveryGrayDepthRoundTrips) {
  struct Size {
    std::uint32_t w, h;
  };
  for (int depth : {1, 2, 4, 8, 16, 24, 32, 64}) {
    for (Size s : {Size{5, 7}, Size{8, 1}, Size{37, 23}, Size{64, 9}}) {
      SCOPED_TRACE(testing::Message() << depth << " bits " << s.w << "x" << s.h);
      Image image;
      Raster2DAbstract* raster = CreateRaster2D(s.w, s.h, depth);
      FillPattern(*raster, depth, depth * 100 + s.w);
      image.AttachRaster(raster);
      const std::string path = ScratchPath("gray.qkg");
      ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
      Image back = LoadPictureQKG(path.c_str());
      ASSERT_NE(back.Raster, nullptr);
      EXPECT_EQ(back.Raster->GetPlanes(), depth);
      // No palette was set, so the writer must not add one and the reader must not make one up.
      EXPECT_EQ(back.Palette, nullptr);
      // The original raster is read through its pointer after being attached, so image has to stay
      // alive up to this comparison.
      ExpectSameRows(*raster, *back.Raster, depth);
    }
  }
}

TEST(QkgFile, ColourAndPaletteRastersRoundTrip) {
  {
    SCOPED_TRACE("RGB 24");
    Image image;
    // The 8 is the bits of one channel, which makes 24 planes. The pattern and the row comparison
    // therefore work with depth 24, not 8.
    Raster2DAbstract* raster = CreateRaster2DRGB(31, 19, 8);
    FillPattern(*raster, 24, 7);
    image.AttachRaster(raster);
    const std::string path = ScratchPath("rgb.qkg");
    ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
    Image back = LoadPictureQKG(path.c_str());
    ASSERT_NE(back.Raster, nullptr);
    EXPECT_EQ(back.Raster->GetPlanes(), 24);
    ExpectSameRows(*raster, *back.Raster, 24);
  }
  for (int depth : {4, 8}) {
    SCOPED_TRACE(testing::Message() << depth << "-bit palette");
    Image image;
    Raster2DAbstract* raster = CreateRaster2D(40, 30, depth);
    FillPattern(*raster, depth, 3);
    image.AttachRaster(raster);
    const unsigned entries = 1u << depth;
    APalette* palette = BuildPalette(entries, 8);
    // Three samples per entry, 48 or 768 in all. Multiplying by 37 and keeping the low byte makes
    // neighbouring samples differ, so a shifted or swapped channel shows: sample 6 is 222 and
    // sample 7 is 259 - 256 = 3.
    for (unsigned i = 0; i < 3 * entries; ++i) palette->SetSample(i, (i * 37) & 0xFF);
    image.SetPalette(palette);
    const std::string path = ScratchPath("pal.qkg");
    ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
    Image back = LoadPictureQKG(path.c_str());
    ASSERT_NE(back.Raster, nullptr);
    ASSERT_NE(back.Palette, nullptr);
    ExpectSameRows(*raster, *back.Raster, depth);
    ASSERT_EQ(back.Palette->GetSize1D(), entries);
    for (unsigned i = 0; i < 3 * entries; ++i) EXPECT_EQ(back.Palette->GetSample(i), (i * 37) & 0xFFu);
  }
}

TEST(QkgFile, RastersWhoseValuesHideBitsKeepEveryStoredBit) {
  // A 64-bit row's value interface answers its high half, a 5-6-5 row its
  // colour as 8-bit channels: the planes are the stored bits all the same.
  struct Case {
    const char* what;
    Raster2DAbstract* raster;
    int depth;
  };
  for (const Case& c : {Case{"64-bit gray", CreateRaster2D(37, 23, 64), 64},
                        Case{"5-6-5 colour", CreateRaster2DRGB(37, 23, 5), 16}}) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(64);
    // The bytes of a row are filled directly, past the value interface. A row of 37 pixels is 296
    // bytes at 64 bits and 74 at 16, with no partial byte in either case. Three bytes in every
    // seven are random and the others follow a slow ramp.
    const std::size_t rowBytes = 37 * static_cast<std::size_t>(c.depth) / 8;
    for (std::uint32_t y = 0; y < 23; ++y)
      for (std::size_t i = 0; i < rowBytes; ++i)
        c.raster->Data2D[y][i] = static_cast<std::uint8_t>(i % 7 < 3 ? rng() : y * 11 + i / 5);
    Image image;
    image.AttachRaster(c.raster);
    const std::string path = ScratchPath("stored_bits.qkg");
    ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
    Image back = LoadPictureQKG(path.c_str());
    ASSERT_NE(back.Raster, nullptr);
    EXPECT_EQ(back.Raster->GetPlanes(), c.depth);
    ExpectSameRows(*c.raster, *back.Raster, c.depth);
  }
}

// Checks the kind byte that the writer picks: 0 for gray, 10 for colour, 20 once a palette is
// attached. The palettes keep whatever samples BuildPalette gives them, so having one is enough
// for 20, even on an 8-bit raster.
TEST(QkgFile, KindByteTellsColourAndPalettePictures) {
  struct Case {
    const char* what;
    Raster2DAbstract* raster;
    bool palette;
    std::uint8_t kind;
  };
  for (const Case& c : {Case{"gray", CreateRaster2D(9, 9, 8), false, 0},
                        Case{"colour", CreateRaster2DRGB(9, 9, 8), false, 10},
                        Case{"palette", CreateRaster2D(9, 9, 4), true, 20},
                        Case{"gray with a gray ramp", CreateRaster2D(9, 9, 8), true, 20}}) {
    SCOPED_TRACE(c.what);
    Image image;
    image.AttachRaster(c.raster);
    if (c.palette) image.SetPalette(BuildPalette(1u << c.raster->GetPlanes(), 8));
    const std::string path = ScratchPath("kind.qkg");
    ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
    const Bytes file = ReadFileBytes(path);
    // The size is asserted before the byte at offset 16 is read, since indexing a shorter vector
    // would be undefined.
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(file[16], c.kind);  // header 6, chunk header 5, width, height, planes
  }
}

// Palette chunks hold one byte per channel, so a 16-bit sample loses its low byte. The last sample
// is 0x1234 * 6 = 0x6D38 and must come back as 0x6D.
TEST(QkgFile, SixteenBitPaletteChannelsAreWrittenByTheirHighBytes) {
  Image image;
  image.AttachRaster(CreateRaster2D(2, 2, 1));
  APalette* palette = BuildPalette(2, 16);
  for (unsigned i = 0; i < 6; ++i) palette->SetSample(i, 0x1234 * (i + 1));
  image.SetPalette(palette);
  const std::string path = ScratchPath("pal16.qkg");
  ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
  Image back = LoadPictureQKG(path.c_str());
  ASSERT_NE(back.Palette, nullptr);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(back.Palette->GetSample(i), (0x1234u * (i + 1)) >> 8);
}

// Covers how the reader goes from chunk to chunk: their order, unknown types, repeated rasters,
// the version limit, and files that yield no picture.
TEST(QkgFile, ChunkWalk) {
  const Bytes rgb = {1, 2, 3};
  {
    SCOPED_TRACE("unknown chunk between raster and palette, palette before raster");
    Bytes file = FileHeader();
    PutChunk(file, 20, LibraryPalette(rgb));
    PutChunk(file, 4, RawRaster({9, 8, 7, 6}));
    // The file holds the palette, then the raster, then a chunk of type 99, which the reader has
    // to pass over without losing what it has already loaded.
    PutChunk(file, 99, {1, 2, 3, 4, 5});
    Image image = LoadBytes("walk.qkg", file);
    ASSERT_NE(image.Raster, nullptr);
    ASSERT_NE(image.Palette, nullptr);
    EXPECT_EQ(image.Raster->GetValue2D(1, 1), 6u);
    EXPECT_EQ(image.Palette->GetSample(2), 3u);
  }
  {
    SCOPED_TRACE("a later raster replaces an earlier one; a raster chunk read in part is left at its end");
    Bytes file = FileHeader();
    Bytes first = RawRaster({1, 1, 1, 1});
    // The first chunk is 13 bytes long though its pixels need only 11. The second raster is found
    // only if the reader moves on by the stated length; continuing from where the pixels stopped
    // would take 0xEE for a chunk type.
    first.insert(first.end(), {0xEE, 0xEE});  // bytes the reader does not need
    PutChunk(file, 4, first);
    PutChunk(file, 4, RawRaster({2, 3, 4, 5}));
    Image image = LoadBytes("replace.qkg", file);
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetValue2D(0, 0), 2u);
  }
  // The values stand on both sides of the limit: 0 and 511 must load, 512 and 65535 must give an
  // empty image.
  for (std::uint16_t version : {std::uint16_t{0}, std::uint16_t{511}, std::uint16_t{512}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(version);
    Bytes file = FileHeader(version);
    PutChunk(file, 4, RawRaster({1, 2, 3, 4}));
    EXPECT_EQ(LoadBytes("version.qkg", file).IsEmpty(), version >= 512);
  }
  {
    SCOPED_TRACE("no raster, a raster of a depth the library does not make, count 0");
    Bytes file = FileHeader();
    PutChunk(file, 4, RasterHeader(2, 2, 3));
    PutChunk(file, 20, LibraryPalette({}));
    Image image = LoadBytes("nothing.qkg", file);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.Palette, nullptr);
    // The signature is matched by case: this one differs from the accepted bytes only in its
    // capital G.
    EXPECT_TRUE(LoadBytes("notqkg.qkg", {'Q', '&', 'K', 'G', 2, 0}).IsEmpty());
    EXPECT_TRUE(LoadPictureQKG(ScratchPath("missing.qkg").c_str()).IsEmpty());
  }
}

TEST(QkgFile, ShortRawRowsKeepTheRaster) {
  Bytes file = FileHeader();
  Bytes data = RasterHeader(4, 3, 8);
  // The raster needs 12 bytes and gets 6. Row 0 is complete, so its last pixel is 4. Row 1 has
  // only 5 and 6, and a row that does not arrive whole is not kept, so its first pixel reads 0 and
  // not 5.
  data.insert(data.end(), {1, 2, 3, 4, 5, 6});  // a row and a half
  PutChunk(file, 4, data);
  Image image = LoadBytes("short.qkg", file);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(3, 0), 4u);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 0u);
}

// A predicted 8 x 8 plane without context (mask 0x07FF), sent with run
// values: the gaps given.
Bytes PredictedPlane(const std::vector<std::int64_t>& gaps) {
  QkgMemorySink sink;
  std::uint8_t buffer[64];
  QkgBitWriter w;
  // The writer is given both the buffer and the sink, so the two must outlive it. The fields that
  // follow have to be written in the order of the coded plane: 1 + 16 + 1 + 2 + 2 + 1 = 23 bits
  // before the first run value.
  OpenBitWriter(w, buffer, sizeof buffer, UINT64_MAX, &sink);
  w.PutBit(1);
  w.Put(16, 0x07FF);
  w.PutBit(0);  // the table's one bit
  w.Put(2, 0);
  w.Put(2, 0);
  w.PutBit(0);  // run values
  for (std::int64_t g : gaps) WriteRunValue(w, g);
  // The flush has to come before sink.Bytes is read, or the last bits of the stream would be
  // absent from the chunk.
  FlushBits(w);
  Bytes data = RasterHeader(8, 8, 1, 0x13);
  data.insert(data.end(), sink.Bytes.begin(), sink.Bytes.end());
  return data;
}

TEST(QkgFile, ResidualEndingAtAWrongPlaceIsReported) {
  {
    Bytes file = FileHeader();
    PutChunk(file, 4, PredictedPlane({65}));
    Image image = LoadBytes("good.qkg", file);
    ASSERT_NE(image.Raster, nullptr);
  }
  Bytes file = FileHeader();
  // Two more than the gap of 65 that was accepted above for the same 64 pixels, so the residual
  // ends in the wrong place.
  PutChunk(file, 4, PredictedPlane({67}));
  PutChunk(file, 20, LibraryPalette({1, 2, 3}));
  // The reader prints its message to standard output, so the capture must start before the load.
  // The exact text is compared, line end included.
  testing::internal::CaptureStdout();
  Image image = LoadBytes("wrong.qkg", file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error NewX:2!=7\n");
  // The raster stays, with the planes above the failing one; the reading
  // stops there, so the palette after it is not read.
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Palette, nullptr);
}

TEST(QkgFile, CodedDataIsReadOnlyAsFarAsItGoes) {
  // The stream of one all-zero 8 x 8 plane: flag, mask, table, edges, run
  // values, the gap 65 (36 bits, padded to 48).
  const Bytes chunk = PredictedPlane({65});
  // Drops the seven-byte raster header and keeps the coded stream alone, so that it can be placed
  // behind headers with other sizes and plane counts.
  const Bytes plane(chunk.begin() + 7, chunk.end());
  {
    SCOPED_TRACE("the data ends inside the first plane: that chunk gives no raster, an earlier one stays");
    Bytes file = FileHeader();
    PutChunk(file, 4, RawRaster({1, 2, 3, 4}));
    Bytes data = RasterHeader(4000, 3000, 8, 0x13);
    // Three of the six bytes are 24 bits, which ends the data just after the first bit of the run
    // value, before the plane can be decoded.
    data.insert(data.end(), plane.begin(), plane.begin() + 3);
    PutChunk(file, 4, data);
    const Image image = LoadBytes("cut_first.qkg", file);
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetSize1D(), 2u);
    EXPECT_EQ(image.Raster->GetValue2D(1, 1), 4u);
  }
  {
    SCOPED_TRACE("a header claiming a chunk longer than the file, with no coded byte");
    Bytes file = FileHeader();
    file.push_back(4);
    // The length claims 1837 bytes, but only the seven header bytes follow, so the coded data is
    // empty.
    PutLE32(file, 1837);
    const Bytes header = RasterHeader(16651, 2048, 8, 0xEB);
    file.insert(file.end(), header.begin(), header.end());
    EXPECT_TRUE(LoadBytes("no_data.qkg", file).IsEmpty());
  }
  {
    SCOPED_TRACE("raw rows of 24 MB claimed over ten bytes; a small raster is kept as far as it is read");
    Bytes file = FileHeader();
    Bytes data = RasterHeader(8000, 3000, 8);
    // This is the count and value form of insert: ten bytes, each 7. The claimed raster needs 8000
    // * 3000 = 24,000,000 bytes and is refused. The small one below needs 20,000 and is kept,
    // although even its first row of 200 bytes is incomplete.
    data.insert(data.end(), 10, 7);
    PutChunk(file, 4, data);
    EXPECT_TRUE(LoadBytes("raw_claim.qkg", file).IsEmpty());
    Bytes small = FileHeader();
    Bytes rows = RasterHeader(200, 100, 8);
    rows.insert(rows.end(), 10, 7);
    PutChunk(small, 4, rows);
    const Image image = LoadBytes("raw_short.qkg", small);
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetValue2D(0, 0), 0u);  // the first row did not come whole
  }
  {
    SCOPED_TRACE("the data ends after the first of two planes: the raster keeps that plane");
    Bytes file = FileHeader();
    Bytes data = RasterHeader(8, 8, 2, 0x13);
    data.insert(data.end(), plane.begin(), plane.end());
    PutChunk(file, 4, data);
    const Image image = LoadBytes("cut_second.qkg", file);
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetPlanes(), 2);
    // The plane that arrived is all zero and the absent one counts as zero, so every pixel is 0
    // while the raster keeps its depth of 2.
    for (unsigned y = 0; y < 8; ++y)
      for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(image.Raster->GetValue2D(x, y), 0u);
  }
}

// Each refusal has its own code: -10 for an image without a raster, -11 for a raster without rows,
// -14 for a raster the format cannot hold, -1 for a path that cannot be opened.
TEST(QkgFile, WriterCodes) {
  const std::string path = ScratchPath("codes.qkg");
  Image none;
  EXPECT_EQ(SavePictureQKG(path.c_str(), none), -10);
  Image noRows;
  noRows.AttachRaster(CreateRaster2D(4, 0, 8));
  EXPECT_EQ(SavePictureQKG(path.c_str(), noRows), -11);
  Image floats;
  floats.AttachRaster(CreateRaster2D(4, 4, -32));
  EXPECT_EQ(SavePictureQKG(path.c_str(), floats), -14);
  Image wide;
  // The width field has 16 bits, so 65535 is the widest raster that a header can describe.
  wide.AttachRaster(CreateRaster2D(70000, 1, 1));
  EXPECT_EQ(SavePictureQKG(path.c_str(), wide), -14);
  Image fine;
  fine.AttachRaster(CreateRaster2D(4, 4, 8));
  EXPECT_EQ(SavePictureQKG((test_tools::ScratchDir() + "/no/such/dir/x.qkg").c_str(), fine), -1);
  // On Linux /dev/full can be opened but every write to it fails for lack of space. The trial open
  // skips this part where the device does not exist. Only the sign of the result is checked, not a
  // particular code.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    Image big;
    Raster2DAbstract* raster = CreateRaster2D(200, 200, 8);
    FillPattern(*raster, 8, 1);
    big.AttachRaster(raster);
    EXPECT_LT(SavePictureQKG("/dev/full", big), 0);
  }
}

// A file of every part: coded planes of 8 bits and a palette.
Bytes SampleFile() {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(41, 29, 8);
  FillPattern(*raster, 8, 5);
  image.AttachRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  image.SetPalette(palette);
  const std::string path = ScratchPath("sample.qkg");
  // EXPECT is used because this function returns a value; the ASSERT macros work only in functions
  // that return void.
  EXPECT_EQ(SavePictureQKG(path.c_str(), image), 0);
  return ReadFileBytes(path);
}

TEST(QkgFile, TruncatedFilesFailCleanly) {
  const Bytes whole = SampleFile();
  ASSERT_GT(whole.size(), 100u);
  const std::string path = ScratchPath("cut.qkg");
  // Cuts the file at every third length, through the raster chunk and then the palette chunk.
  for (std::size_t size = 0; size < whole.size(); size += 3) {
    WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    testing::internal::CaptureStdout();
    Image image = LoadPictureQKG(path.c_str());
    testing::internal::GetCapturedStdout();
    // Below 18 bytes the file header, chunk header and raster header are not all there, so no
    // raster can exist. For longer cuts the result is left open: the load only has to return, and
    // the capture keeps its messages out of the test log.
    if (size < 6 + 5 + 7) {
      EXPECT_TRUE(image.IsEmpty()) << size;
    }
  }
}

TEST(QkgFile, HostileLengthsAndSizes) {
  {
    SCOPED_TRACE("a raster chunk that claims 4 GB");
    Bytes file = FileHeader();
    file.push_back(4);
    // The length claims nearly 4 GB while 47 bytes follow: the raster header and 40 bytes of
    // filler. Nothing is asserted about the picture; the load has to come to an end.
    PutLE32(file, 0xFFFFFFF0u);
    Bytes data = RasterHeader(300, 200, 8, 0x13);
    data.insert(data.end(), 40, 0xA5);
    file.insert(file.end(), data.begin(), data.end());
    testing::internal::CaptureStdout();
    LoadBytes("huge_chunk.qkg", file);
    testing::internal::GetCapturedStdout();
  }
  {
    SCOPED_TRACE("a raster beyond what a reader takes");
    Bytes file = FileHeader();
    // The sizes are the largest the header can hold. At 64 bits a pixel this raster would take
    // about 34 GB, so it has to be refused and not allocated.
    PutChunk(file, 4, RasterHeader(65535, 65535, 64, 0x13));
    EXPECT_TRUE(LoadBytes("huge_raster.qkg", file).IsEmpty());
  }
  {
    SCOPED_TRACE("a palette of 65535 entries with three present");
    Bytes file = FileHeader();
    Bytes data;
    PutLE16(data, 0xFFFF);
    // The count promises 65535 entries, or 196,605 bytes, and one entry of three bytes is present.
    // The palette is still made and holds the sample that was read.
    data.insert(data.end(), {3, 0, 0, 0, 8, 0, 1, 2, 3});
    PutChunk(file, 20, data);
    Image image = LoadBytes("huge_palette.qkg", file);
    ASSERT_NE(image.Palette, nullptr);
    EXPECT_EQ(image.Palette->GetSample(0), 1u);
  }
  {
    SCOPED_TRACE("random bytes after a valid coded header");
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
      Bytes file = FileHeader();
      // Widths and heights run from 1 to 300, and the shift by 0 to 5 gives 1, 2, 4, 8, 16 or 32
      // planes. The header is thus one the reader accepts, and the random bytes reach the plane
      // decoder.
      Bytes data = RasterHeader(static_cast<std::uint16_t>(1 + rng() % 300), static_cast<std::uint16_t>(1 + rng() % 300),
                                static_cast<std::uint8_t>(1u << (rng() % 6)), 0x13);
      for (int i = 0; i < 200; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
      PutChunk(file, 4, data);
      testing::internal::CaptureStdout();
      LoadBytes("noise.qkg", file);
      testing::internal::GetCapturedStdout();
    }
  }
}

TEST(QkgFile, AllocationFailuresGiveTheFailureResults) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(30, 20, 4);
  FillPattern(*raster, 4, 11);
  image.AttachRaster(raster);
  const std::string path = ScratchPath("alloc.qkg");
  ASSERT_EQ(SavePictureQKG(path.c_str(), image), 0);
  // Reset comes just before the load so that Count gives the allocations of that load alone. The
  // count is then the upper bound of the loop, which makes each of them fail in turn.
  alloc_hook::Reset();
  Image whole = LoadPictureQKG(path.c_str());
  const long loads = alloc_hook::Count();
  ASSERT_GT(loads, 0);
  for (long n = 1; n <= loads; ++n) {
    SCOPED_TRACE(n);
    {
      alloc_hook::Scope failing(n, true);
      Image back = LoadPictureQKG(path.c_str());
      // Without its raster or its work areas nothing is loaded.
      EXPECT_TRUE(back.IsEmpty());
    }
    {
      // Saving gets a hook of its own, as the first one ended with its block. It writes to another
      // file, because every round still loads the good one at path. A result of 0 is accepted
      // beside -13, since n is bounded by the load's count and not by the save's.
      alloc_hook::Scope failing(n, true);
      const int result = SavePictureQKG(ScratchPath("alloc_out.qkg").c_str(), image);
      EXPECT_TRUE(result == 0 || result == -13) << result;
    }
  }
  // With the hook reset, a plain load must give the original pixels again, which shows that the
  // failed rounds damaged neither the file nor the picture in memory.
  alloc_hook::Reset();
  Image again = LoadPictureQKG(path.c_str());
  ASSERT_NE(again.Raster, nullptr);
  ExpectSameRows(*raster, *again.Raster, 4);
}

// Drives the cursor directly over a chunk of two bytes, an empty chunk and two stray bytes.
// QkgNextChunk answers the chunk type or a negative code: -11 before a file is open, -12 for a
// header cut short, -13 at the end. SavePictureQKG uses -11 and -13 with other meanings.
TEST(QkgChunkCursor, WalksChunksAndReportsTheEnd) {
  Bytes file = FileHeader(7);
  PutChunk(file, 4, {1, 2});
  PutChunk(file, 9, {});
  file.insert(file.end(), {20, 1});  // a header cut short
  const std::string path = ScratchPath("cursor.qkg");
  WriteFileBytes(path, file);
  QkgChunkCursor cursor;
  EXPECT_EQ(QkgNextChunk(cursor), -11);
  ASSERT_EQ(QkgOpen(cursor, path.c_str()), 0);
  EXPECT_EQ(cursor.Version, 7);
  EXPECT_EQ(QkgNextChunk(cursor), 4);
  EXPECT_EQ(cursor.Length, 2u);
  EXPECT_EQ(QkgNextChunk(cursor), 9);
  EXPECT_EQ(QkgNextChunk(cursor), -12);
  // Rewinding works even after the walk has failed: the next call gives the first chunk again.
  QkgRewind(cursor);
  EXPECT_EQ(QkgNextChunk(cursor), 4);
  // Position 0 is not taken as the place of a chunk: Next goes to the file size, here 6 + 7 + 5 +
  // 2 = 20, and the following call reports the end.
  QkgStartAt(cursor, 0);
  EXPECT_EQ(cursor.Next, file.size());
  EXPECT_EQ(QkgNextChunk(cursor), -13);
  EXPECT_TRUE(QkgClose(cursor));
  // Closing clears the position of the first chunk, and the same cursor can then be passed to
  // QkgOpen again.
  EXPECT_EQ(cursor.First, 0u);
  EXPECT_EQ(QkgOpen(cursor, ScratchPath("none.qkg").c_str()), -1);
}

}  // namespace
