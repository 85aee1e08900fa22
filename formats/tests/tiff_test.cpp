// The TIFF reader and writer of the library: the writer's layout, hand-made
// directories in both byte orders, damaged files, and round trips against
// ImageMagick, netpbm and Pillow.
#include "formats/tiff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ReadFileBytes;
using test_tools::ScratchPath;
using test_tools::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// ---- files built by the tests -----------------------------------------------------

// A TIFF file of one directory: data blobs after the header, then the
// directory. Big-endian SHORT values stand in the first two bytes.
class TiffBuilder {
 public:
  // The eight header bytes go in first, so each offset Blob returns is already an absolute file
  // offset; the first blob lands at 8. The zero written here holds bytes 4 to 7 open until Build
  // knows where the directory starts.
  explicit TiffBuilder(bool big) : big_(big) {
    bytes_ = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    Put32(bytes_, 0);  // the directory's offset, set by Build
  }
  // Appends bytes and returns their offset.
  uint32_t Blob(const Bytes& data) {
    // The bytes are stored exactly as given, so samples wider than eight bits must already be in
    // the file's byte order. Shorts and Longs do that ordering first and then come through here.
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  uint32_t Shorts(const std::vector<uint16_t>& values) {
    Bytes b;
    for (uint16_t v : values) Put16(b, v);
    return Blob(b);
  }
  uint32_t Longs(const std::vector<uint32_t>& values) {
    Bytes b;
    for (uint32_t v : values) Put32(b, v);
    return Blob(b);
  }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    // Build writes the value field as one 32-bit number, so a lone big-endian SHORT must sit in
    // the upper half to land in the first two bytes: 320 becomes 0x01400000, written as 01 40 00
    // 00. In little-endian order the low bytes come first anyway and no shift is needed.
    entries_.push_back({tag, type, count, type == 3 && big_ && count == 1 ? value << 16 : value});
  }
  // Works on a copy, so the builder stays as it was. Entries are written in the order they were
  // added, without sorting, so a test that wants ascending tags has to add them that way.
  Bytes Build() const {
    Bytes out = bytes_;
    const auto ifd = static_cast<uint32_t>(out.size());
    Bytes at;
    // Put32 can only append, so the offset is encoded into a small buffer first and then copied
    // over the four placeholder bytes.
    Put32(at, ifd);
    std::copy(at.begin(), at.end(), out.begin() + 4);
    Put16(out, static_cast<uint16_t>(entries_.size()));
    for (const auto& e : entries_) {
      Put16(out, e[0]);
      Put16(out, static_cast<uint16_t>(e[1]));
      Put32(out, e[2]);
      Put32(out, e[3]);
    }
    // Zero as the next directory's offset ends the chain after this one.
    Put32(out, 0);
    return out;
  }

 private:
  // The byte order comes from big_ and not from the machine running the test, so the same calls
  // give the same file on any host.
  void Put16(Bytes& b, uint16_t v) const {
    if (big_)
      b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void Put32(Bytes& b, uint32_t v) const {
    if (big_)
      b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  bool big_;
  Bytes bytes_;
  // Tag, type, count and value field of each directory entry, the last already shifted by Entry
  // where that is needed.
  std::vector<std::array<uint32_t, 4>> entries_;
};

// A gray file of `bits` bits: width, length, bits, photometric 1, one strip.
Bytes GrayFile(bool big, uint32_t width, uint32_t length, uint32_t bits, const Bytes& pixels, int photometric = 1) {
  // Neither RowsPerStrip (278) nor StripByteCounts (279) is written, so the reader has to take the
  // whole picture as one strip and work out its length from the sides and the bits. Nothing checks
  // that the pixels given match those sides, which lets the refusal tests ask for far more than
  // the file holds.
  TiffBuilder t(big);
  const uint32_t strip = t.Blob(pixels);
  t.Entry(256, 3, 1, width);
  t.Entry(257, 3, 1, length);
  t.Entry(258, 3, 1, bits);
  t.Entry(262, 3, 1, static_cast<uint32_t>(photometric));
  t.Entry(273, 4, 1, strip);
  return t.Build();
}

Image LoadBytes(const Bytes& bytes, const std::string& name = "file.tif") {
  const std::string path = ScratchPath(name);
  WriteFileBytes(path, bytes);
  return LoadTIFF(path.c_str());
}

std::vector<uint32_t> Pixels(const Image& image) {
  // Values are listed row by row as the raster stores them, so a palette picture gives indices and
  // not colours. The sides are not part of the list: a 2 x 3 and a 3 x 2 picture can compare
  // equal. The image must have a raster.
  std::vector<uint32_t> out;
  Raster2DAbstract* raster = image.Raster;
  for (uint32_t y = 0; y < raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < raster->GetSize1D(); ++x) out.push_back(raster->GetValue2D(x, y));
  return out;
}

uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The upper half is widened before the shift because a uint16_t would be promoted to int, and a
// value of 0x8000 or more shifted by 16 does not fit there.
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | uint32_t{Le16(b, at + 2)} << 16; }

// The directory of a file we wrote: tag -> (type, count, value).
struct Written {
  uint16_t type;
  uint32_t count;
  // The value field read as a full 32-bit number, whatever the type. For data that does not fit
  // into four bytes it is an offset into the file.
  uint32_t value;
};
// Reads little-endian only, which is the order the writer uses. An entry takes 12 bytes after the
// two-byte count: tag at 0, type at 2, count at 4, value at 8. With the directory at 8, entry 5
// starts at 8 + 2 + 60 = 70.
std::vector<std::pair<uint16_t, Written>> Directory(const Bytes& file) {
  std::vector<std::pair<uint16_t, Written>> out;
  const uint32_t ifd = Le32(file, 4);
  for (uint16_t i = 0; i < Le16(file, ifd); ++i) {
    const size_t e = ifd + 2 + 12 * size_t(i);
    out.push_back({Le16(file, e), {Le16(file, e + 2), Le32(file, e + 4), Le32(file, e + 8)}});
  }
  return out;
}

template <class F>
Raster2DAbstract* MakeRaster(uint32_t width, uint32_t height, int depth, F f) {
  // Callers choose f so that its values fit the depth; nothing is masked here. The raster is not
  // freed here either: the tests pass it on to Image::SetRaster.
  Raster2DAbstract* raster = CreateRaster2D(width, height, depth);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, f(x, y));
  return raster;
}

Raster2DAbstract* MakeRgb(uint32_t width, uint32_t height, int bitsPerChannel, bool alpha = false) {
  Raster2DRGBAbstract* raster =
      alpha ? CreateRaster2DRGBA(width, height, bitsPerChannel) : CreateRaster2DRGB(width, height, bitsPerChannel);
  // The loop below counts samples and not pixels, so the channels of a pixel get different values
  // and a swapped channel or row shows up. At 8 bits, sample 1 of row 0 is (2719 + 13) & 0xFF =
  // 172; at 16 bits it stays 2732.
  const uint32_t top = bitsPerChannel > 8 ? 0xFFFF : 0xFF;
  const uint32_t channels = alpha ? 4 : 3;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t i = 0; i < channels * width; ++i) raster->SetSample2D(i, y, (i * 2719 + y * 977 + 13) & top);
  return raster;
}

// ---- the writer ----------------------------------------------------------------

TEST(TiffWriter, RgbLayout) {
  Image image;
  image.SetRaster(MakeRgb(10, 5, 8));
  const std::string path = ScratchPath("rgb.tif");
  ASSERT_EQ(SaveTIFF(path.c_str(), image), 0);
  const Bytes file = ReadFileBytes(path);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
  const auto dir = Directory(file);
  // The offsets follow from the layout: 8 header bytes, 2 for the count, 8 entries of 12 and 4 for
  // the next offset put the pixels at 110. They take 10 * 5 * 3 = 150 bytes, so the three bit
  // depths, too long for the value field, follow at 260.
  const std::vector<std::pair<uint16_t, Written>> want = {
      {256, {3, 1, 10}}, {257, {3, 1, 5}},   {258, {3, 3, 260}}, {259, {3, 1, 1}},
      {262, {3, 1, 2}},  {273, {4, 1, 110}}, {277, {3, 1, 3}},   {279, {4, 1, 150}},
  };
  ASSERT_EQ(dir.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(dir[i].first, want[i].first);
    EXPECT_EQ(dir[i].second.type, want[i].second.type) << dir[i].first;
    EXPECT_EQ(dir[i].second.count, want[i].second.count) << dir[i].first;
    // All four value bytes are compared, so for a SHORT this also requires the two unused bytes to
    // be zero.
    EXPECT_EQ(dir[i].second.value, want[i].second.value) << dir[i].first;
  }
  EXPECT_EQ(Le32(file, 8 + 2 + 12 * 8), 0u);  // no further directory
  ASSERT_EQ(file.size(), 260u + 6);
  EXPECT_EQ(Bytes(file.begin() + 260, file.end()), (Bytes{8, 0, 8, 0, 8, 0}));
  // The first row, 30 bytes, has to equal the raster's own row bytes: 8-bit colour samples lie in
  // the same order in memory and in the file.
  EXPECT_EQ(Bytes(file.begin() + 110, file.begin() + 140),
            Bytes(image.Raster->GetRowData(0), image.Raster->GetRowData(0) + 30));
  EXPECT_EQ(Pixels(LoadTIFF(path.c_str())), Pixels(image));
}

TEST(TiffWriter, PaletteLayoutAndGrayRampPalettes) {
  Image image;
  image.SetRaster(MakeRaster(4, 2, 8, [](uint32_t x, uint32_t y) { return x + 4 * y; }));
  APalette* palette = BuildPalette(256, 8);
  // Entry 0 becomes 1, 6, 11, which is no gray, so the writer has to keep this palette. The second
  // half of the test shows the other case.
  for (uint32_t i = 0; i < 3 * 256; ++i) palette->SetSample(i, (i * 5 + 1) & 0xFF);
  image.SetPalette(palette);
  const std::string path = ScratchPath("palette.tif");
  ASSERT_EQ(SaveTIFF(path.c_str(), image), 0);
  const Bytes file = ReadFileBytes(path);
  const auto dir = Directory(file);
  ASSERT_EQ(dir.size(), 9u);
  EXPECT_EQ(dir[4].second.value, 3u);     // palette colours
  // A ninth entry, the colour map, moves the pixels from 110 to 8 + 2 + 9 * 12 + 4 = 122; their 8
  // bytes put the map at 130.
  EXPECT_EQ(dir[5].second.value, 122u);   // the pixels right after the directory
  EXPECT_EQ(dir[7].first, 279);
  EXPECT_EQ(dir[7].second.value, 8u);     // the strip's bytes
  EXPECT_EQ(dir[8].first, 320);
  EXPECT_EQ(dir[8].second.count, 768u);
  EXPECT_EQ(dir[8].second.value, 130u);
  ASSERT_EQ(file.size(), 130u + 2 * 768);
  // The file holds all reds, then all greens, then all blues, while the palette in memory goes R,
  // G, B per entry. Multiplying by 257 stretches 0..255 to 0..65535. Green of entry 1 is sample 4,
  // (4 * 5 + 1) = 21, stored as 5397 at 130 + 2 * 257 = 644.
  for (uint32_t channel = 0; channel < 3; ++channel)
    for (uint32_t i = 0; i < 256; ++i)
      ASSERT_EQ(Le16(file, 130 + 2 * (256 * channel + i)), palette->GetSample(3 * i + channel) * 257);
  const Image back = LoadTIFF(path.c_str());
  EXPECT_EQ(Pixels(back), Pixels(image));
  ASSERT_NE(back.Palette, nullptr);
  // Pixel (3, 1) has index 7. Its colour has to survive the way through the 16-bit entries of the
  // file's map.
  EXPECT_EQ(back.GetPixelRGB(3, 1), image.GetPixelRGB(3, 1));

  // A gray-ramp palette: a gray picture, written as one.
  Image ramp;
  ramp.SetRaster(MakeRaster(3, 3, 4, [](uint32_t x, uint32_t y) { return x * y; }));
  APalette* gray = BuildPalette(16, 8);
  FillGrayRamp(gray, 8);
  ramp.SetPalette(gray);
  ASSERT_EQ(SaveTIFF(path.c_str(), ramp), 0);
  const auto rampDir = Directory(ReadFileBytes(path));
  // Eight entries and photometric 1 mean that no colour map was written. The pixel values can stay
  // as they are, since in a gray ramp the index already is the gray level.
  ASSERT_EQ(rampDir.size(), 8u);
  EXPECT_EQ(rampDir[4].second.value, 1u);
  const Image rampBack = LoadTIFF(path.c_str());
  EXPECT_EQ(rampBack.Palette, nullptr);
  EXPECT_EQ(Pixels(rampBack), Pixels(ramp));
}

TEST(TiffWriter, SidesBeyondSixteenBitsAreLongs) {
  // A SHORT would lose the high bits of the width.
  const std::string path = ScratchPath("wide.tif");
  Image wide;
  // The type is chosen for each side on its own: 70000 exceeds 65535 and needs a LONG, while the
  // height of 2 stays a SHORT. One bit per pixel makes a row 70000 / 8 = 8750 bytes.
  wide.SetRaster(CreateRaster2D(70000, 2, 1));
  ASSERT_EQ(SaveTIFF(path.c_str(), wide), 0);
  const auto dir = Directory(ReadFileBytes(path));
  ASSERT_EQ(dir.size(), 8u);
  EXPECT_EQ(dir[0].first, 256);
  EXPECT_EQ(dir[0].second.type, 4);
  EXPECT_EQ(dir[0].second.value, 70000u);
  EXPECT_EQ(dir[1].second.type, 3);
  EXPECT_EQ(dir[1].second.value, 2u);
  EXPECT_EQ(ReadFileBytes(path).size(), 110u + 2 * 8750);
}

TEST(TiffWriter, ResultCodes) {
  const std::string path = ScratchPath("codes.tif");
  Image none;
  EXPECT_EQ(SaveTIFF(path.c_str(), none), -10);
  Image gray;
  gray.SetRaster(MakeRaster(3, 2, 8, [](uint32_t x, uint32_t) { return x; }));
  EXPECT_EQ(SaveTIFF((test_tools::ScratchDir() + "/no/such/dir.tif").c_str(), gray), -1);
  // On Linux this device opens normally but every write to it fails for lack of space. The file is
  // only 116 bytes, so with buffered output the error may not show before the flush or close, and
  // SaveTIFF has to report it even then. Systems without the device leave this check out.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_LT(SaveTIFF("/dev/full", gray), 0);
  }
  // A raster whose offsets would pass 32 bits is refused before the file is
  // made (rows that are never touched: sizes without memory).
  {
    // The sides are set directly and no rows are allocated. At one byte per pixel they make
    // 4,900,000,000 bytes, above the 4,294,967,295 a 32-bit offset can reach, so the writer must
    // decide from the sizes alone, before it touches a row.
    auto* huge = new Raster2DInt8;
    huge->Size1D = 70000;
    huge->Size2D = 70000;
    Image big;
    big.SetRaster(huge);
    const std::string hugePath = ScratchPath("huge.tif");
    // A file left by an earlier run would make the check below fail, since that check takes a
    // missing file as proof that SaveTIFF never created one.
    std::remove(hugePath.c_str());
    EXPECT_EQ(SaveTIFF(hugePath.c_str(), big), -1);
    EXPECT_EQ(std::fopen(hugePath.c_str(), "rb"), nullptr);
  }
  // Float samples carry their sample format.
  Image floats;
  // The negative depth asks for float samples. The file then gives 32 bits and adds a ninth entry,
  // SampleFormat (339), with 3 for IEEE floating point; without it a reader would take the samples
  // for integers.
  floats.SetRaster(CreateRaster2D(2, 2, -32));
  ASSERT_EQ(SaveTIFF(path.c_str(), floats), 0);
  const auto dir = Directory(ReadFileBytes(path));
  ASSERT_EQ(dir.size(), 9u);
  EXPECT_EQ(dir[2].second.value, 32u);
  EXPECT_EQ(dir[8].first, 339);
  EXPECT_EQ(dir[8].second.value, 3u);
}

// ---- the reader on hand-made files ----------------------------------------------------

TEST(TiffReader, BigEndianShortsStandInTheFirstBytes) {
  // 320 x 1 at 8 bits; the width's value bytes are 01 40 00 00.
  const Bytes file = GrayFile(true, 320, 1, 8, Bytes(320, 7));
  const Image image = LoadBytes(file);
  ASSERT_NE(image.Raster, nullptr);
  // A reader that took all four value bytes as one number would see a width of 320 * 65536 =
  // 20971520.
  EXPECT_EQ(image.Raster->GetSize1D(), 320u);
  EXPECT_EQ(image.Raster->GetValue2D(319, 0), 7u);
}

TEST(TiffReader, StripsAreCountedAndSought) {
  // Four strips of two rows in reverse order of the file.
  TiffBuilder t(false);
  std::vector<uint32_t> offsets(4);
  // Strip 3 is written first, at offset 8, and strip 0 last, at 20, so reading the file straight
  // through would give the rows in the wrong order.
  for (int strip = 3; strip >= 0; --strip)
    offsets[static_cast<size_t>(strip)] =
        t.Blob({uint8_t(10 * strip), uint8_t(10 * strip + 1), uint8_t(10 * strip + 2), uint8_t(10 * strip + 3)});
  const uint32_t array = t.Longs(offsets);
  t.Entry(256, 3, 1, 2);
  t.Entry(257, 3, 1, 7);
  t.Entry(258, 3, 1, 8);
  t.Entry(262, 3, 1, 1);
  t.Entry(273, 4, 4, array);
  // Seven rows at two per strip need four strips, the last with a single row. Only the first two
  // of its four bytes are used, which is why the expected pixels end at 30, 31.
  t.Entry(278, 3, 1, 2);
  const Image image = LoadBytes(t.Build());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31}));

  // Without RowsPerStrip one strip is expected.
  TiffBuilder two(false);
  const uint32_t twoArray = two.Longs({100, 200});
  two.Entry(256, 3, 1, 2);
  two.Entry(257, 3, 1, 7);
  two.Entry(273, 4, 2, twoArray);
  EXPECT_TRUE(LoadBytes(two.Build()).IsEmpty());

  // A SHORT offset array holds 16-bit offsets.
  TiffBuilder shorts(true);
  const uint32_t first = shorts.Blob({1, 2});
  const uint32_t second = shorts.Blob({3, 4});
  const uint32_t shortArray = shorts.Shorts({static_cast<uint16_t>(first), static_cast<uint16_t>(second)});
  shorts.Entry(256, 3, 1, 2);
  shorts.Entry(257, 3, 1, 2);
  shorts.Entry(258, 3, 1, 8);
  shorts.Entry(262, 3, 1, 1);
  shorts.Entry(273, 3, 2, shortArray);
  shorts.Entry(278, 3, 1, 1);
  const Image fromShorts = LoadBytes(shorts.Build());
  ASSERT_NE(fromShorts.Raster, nullptr);
  EXPECT_EQ(Pixels(fromShorts), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST(TiffReader, SamplesColourMapsAndInversion) {
  // Three 8-bit samples from the per-sample array.
  TiffBuilder rgb(true);
  const uint32_t pixels = rgb.Blob({10, 20, 30, 40, 50, 60});
  const uint32_t bits = rgb.Shorts({8, 8, 8});
  rgb.Entry(256, 3, 1, 2);
  rgb.Entry(257, 3, 1, 1);
  rgb.Entry(258, 3, 3, bits);
  rgb.Entry(262, 3, 1, 2);
  rgb.Entry(273, 4, 1, pixels);
  rgb.Entry(277, 3, 1, 3);
  const Image colour = LoadBytes(rgb.Build());
  ASSERT_NE(colour.Raster, nullptr);
  EXPECT_EQ(colour.Raster->GetPlanes(), 24);
  EXPECT_EQ(colour.Raster->Channels(), 3);
  // GetPixelRGB packs red into the lowest byte, then green, then blue. The second pixel's bytes
  // 40, 50, 60 appear in that order.
  EXPECT_EQ(colour.GetPixelRGB(1, 0), 40u | 50u << 8 | 60u << 16);

  // White is zero: every byte inverted.
  const Image white = LoadBytes(GrayFile(false, 8, 1, 1, {0x0F}, 0));
  ASSERT_NE(white.Raster, nullptr);
  EXPECT_EQ(Pixels(white), (std::vector<uint32_t>{1, 1, 1, 1, 0, 0, 0, 0}));

  // Colour maps of 8 bits: the gray ramp gives no palette, another one 16-bit entries.
  for (bool ramp : {true, false}) {
    TiffBuilder t(false);
    const uint32_t strip = t.Blob({0, 1, 200, 255});
    std::vector<uint16_t> map;
    for (int channel = 0; channel < 3; ++channel)
      for (uint32_t i = 0; i < 256; ++i)
        map.push_back(static_cast<uint16_t>(ramp ? i * 65535 / 255 : (i * 100 + channel * 7) & 0xFFFF));
    const uint32_t mapAt = t.Shorts(map);
    t.Entry(256, 3, 1, 4);
    t.Entry(257, 3, 1, 1);
    t.Entry(258, 3, 1, 8);
    t.Entry(262, 3, 1, 3);
    t.Entry(273, 4, 1, strip);
    t.Entry(320, 3, 768, mapAt);
    const Image image = LoadBytes(t.Build());
    ASSERT_NE(image.Raster, nullptr);
    if (ramp) {
      // The 16-bit entries of an 8-bit map never pass for the 8-bit ramp,
      // whose entries are 0 to 255: the palette stays, showing the ramp.
      ASSERT_NE(image.Palette, nullptr);
      EXPECT_EQ(image.GetPixelRGB(2, 0), 200u * 0x010101);
    } else {
      ASSERT_NE(image.Palette, nullptr);
      EXPECT_EQ(image.Palette->GetPlanes(), 48);
      // Green of entry 200 stands at position 256 + 200 = 456 in the file's map, where the
      // channels follow one another, but at sample 3 * 200 + 1 = 601 in the palette. The reader
      // has to reorder it; the value is 20007.
      EXPECT_EQ(image.Palette->GetSample(3 * 200 + 1), (200u * 100 + 7) & 0xFFFF);
    }
  }

  // 16-bit samples of a big-endian file come in the machine's order.
  const Image deep = LoadBytes(GrayFile(true, 2, 1, 16, {0x12, 0x34, 0xAB, 0xCD}));
  ASSERT_NE(deep.Raster, nullptr);
  EXPECT_EQ(Pixels(deep), (std::vector<uint32_t>{0x1234, 0xABCD}));
  const Image little = LoadBytes(GrayFile(false, 2, 1, 16, {0x12, 0x34, 0xAB, 0xCD}));
  ASSERT_NE(little.Raster, nullptr);
  EXPECT_EQ(Pixels(little), (std::vector<uint32_t>{0x3412, 0xCDAB}));
}

TEST(TiffReader, RefusedFiles) {
  Bytes compressed = GrayFile(false, 2, 1, 8, {1, 2});
  {
    TiffBuilder t(false);
    const uint32_t strip = t.Blob({1, 2});
    t.Entry(256, 3, 1, 2);
    t.Entry(257, 3, 1, 1);
    t.Entry(258, 3, 1, 8);
    // Compression 5 is LZW. The directory is otherwise readable, so this entry is the reason for
    // the empty image.
    t.Entry(259, 3, 1, 5);
    t.Entry(273, 4, 1, strip);
    compressed = t.Build();
  }
  Bytes notTiff = GrayFile(false, 2, 1, 8, {1, 2});
  notTiff[0] = 'X';
  Bytes badMagic = GrayFile(false, 2, 1, 8, {1, 2});
  // 43 is the number that marks BigTIFF, whose header and directory are laid out differently.
  badMagic[2] = 43;
  const Bytes noStrip = [] {
    TiffBuilder t(false);
    t.Entry(256, 3, 1, 2);
    t.Entry(257, 3, 1, 1);
    return t.Build();
  }();
  const Bytes tooDeep = GrayFile(false, 2, 1, 65, {1, 2});
  const Bytes twoSamples = [] {
    TiffBuilder t(false);
    const uint32_t strip = t.Blob({1, 2, 3, 4});
    const uint32_t bits = t.Shorts({8, 8});
    t.Entry(256, 3, 1, 2);
    t.Entry(257, 3, 1, 1);
    t.Entry(258, 3, 2, bits);
    t.Entry(273, 4, 1, strip);
    t.Entry(277, 3, 1, 2);
    return t.Build();
  }();
  // The sides and depth ask for 65535 * 65535 * 8 = 34,358,689,800 bytes, while the file holds two
  // pixel bytes. Unlike a file cut short at a modest size, this has to end in an empty image and
  // not in a partly filled one.
  const Bytes huge = GrayFile(false, 65535, 65535, 64, {1, 2});
  for (const Bytes& file : {compressed, notTiff, badMagic, noStrip, tooDeep, twoSamples, huge})
    EXPECT_TRUE(LoadBytes(file).IsEmpty());
  EXPECT_TRUE(LoadTIFF(ScratchPath("missing.tif").c_str()).IsEmpty());
  EXPECT_TRUE(LoadTIFF(nullptr).IsEmpty());
}

TEST(TiffReader, ShortRowsKeepWhatWasReadWithoutPalette) {
  Image image;
  // The values run from 1 to 20 and never reach 0, so a zero after loading marks a pixel that was
  // not read.
  image.SetRaster(MakeRaster(5, 4, 8, [](uint32_t x, uint32_t y) { return 1 + x + 5 * y; }));
  APalette* palette = BuildPalette(256, 8);
  for (uint32_t i = 0; i < 3 * 256; ++i) palette->SetSample(i, (i * 3) & 0xFF);
  image.SetPalette(palette);
  const std::string path = ScratchPath("whole.tif");
  ASSERT_EQ(SaveTIFF(path.c_str(), image), 0);
  const Bytes whole = ReadFileBytes(path);
  // Header, entry count and next offset take 8 + 2 + 4 = 14 bytes, and the palette makes nine
  // entries, so the pixels start at 122. Keeping 12 bytes of them leaves two full rows of 5 and
  // two pixels of the third. The colour map, which starts at 142, is cut off entirely, so no
  // palette can be loaded.
  const size_t pixelStart = 14 + 12 * 9;
  // Cut inside the third row.
  const Image cut = LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(pixelStart + 12)), "cut.tif");
  ASSERT_NE(cut.Raster, nullptr);
  EXPECT_EQ(cut.Palette, nullptr);
  EXPECT_EQ(cut.Raster->GetValue2D(4, 1), 10u);
  EXPECT_EQ(cut.Raster->GetValue2D(1, 2), 12u);
  EXPECT_EQ(cut.Raster->GetValue2D(0, 3), 0u);

  // Nothing is asserted for these loads or the ones below: whatever image comes back is accepted,
  // and the test fails only if a load crashes or a checking tool objects.
  for (size_t size = 0; size < whole.size(); size += 7) LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)), "cut.tif");
  uint32_t state = 1;
  for (size_t at = 0; at < pixelStart + 4; ++at) {
    Bytes damaged = whole;
    // A linear congruential step with a fixed seed, wrapping at 32 bits, so each run damages the
    // same bytes in the same way. The byte is taken from the upper bits because the lowest bits of
    // such a generator repeat after few steps. One byte is changed per file, through the directory
    // and the first four pixels.
    state = state * 1103515245 + 12345;
    damaged[at] = static_cast<uint8_t>(state >> 20);
    LoadBytes(damaged, "damaged.tif");
  }
  long allocations = 0;
  {
    alloc_hook::Reset();
    // The first load only finds out how many allocations a full read makes. The loop below then
    // loads the same file once for each number from 1 to that count, so every allocation takes its
    // turn at failing. The scopes need names: an unnamed one would end before LoadTIFF runs.
    alloc_hook::Scope count(0);
    LoadTIFF(path.c_str());
    allocations = alloc_hook::Count();
  }
  for (long n = 1; n <= allocations; ++n) {
    alloc_hook::Scope fail(n);
    LoadTIFF(path.c_str());
  }
}

TEST(TiffReader, RandomDirectoriesEndCleanly) {
  uint32_t state = 5;
  auto next = [&] {
    state = state * 1103515245 + 12345;
    return state >> 8;
  };
  const uint16_t tags[] = {256, 257, 258, 259, 262, 273, 277, 278, 320};
  for (int round = 0; round < 400; ++round) {
    TiffBuilder t(next() % 2 == 0);
    Bytes blob(next() % 600);
    for (uint8_t& b : blob) b = static_cast<uint8_t>(next());
    // The blob follows the 8 header bytes, so this is also where the directory will start. Taking
    // values below size + 8 lets offsets point into the blob and a little way into the directory
    // itself.
    const uint32_t size = static_cast<uint32_t>(8 + blob.size());
    t.Blob(blob);
    for (int e = static_cast<int>(next() % 12); e > 0; --e) {
      // The 9 must match the length of the tags array. Tags are drawn independently, so a
      // directory can hold the same tag twice, lack a needed one, or be out of order.
      const uint16_t tag = tags[next() % 9];
      // Sides stay small so that the rasters made stay small; offsets and
      // counts point anywhere, inside the file and beyond it.
      const uint32_t value = tag == 256 || tag == 257 ? next() % 300 : next() % 3 == 0 ? next() : next() % (size + 8);
      t.Entry(tag, static_cast<uint16_t>(3 + next() % 2), next() % 5, value);
    }
    LoadBytes(t.Build(), "random.tif");
  }
}

TEST(TiffRegistry, TiffFilesLoadAndSaveByName) {
  Image image;
  image.SetRaster(MakeRaster(6, 2, 4, [](uint32_t x, uint32_t y) { return x + y; }));
  for (const char* name : {"by_name.TIF", "by_name.tiff"}) {
    const std::string path = ScratchPath(name);
    // The names differ in the case and the length of their extension, and both have to lead to the
    // TIFF writer and reader.
    ASSERT_EQ(SavePicture(path.c_str(), image), 0) << name;
    const Image back = LoadPicture(path.c_str());
    ASSERT_NE(back.Raster, nullptr) << name;
    EXPECT_EQ(Pixels(back), Pixels(image)) << name;
  }
}

// ---- round trips against independent tools -----------------------------------------

Bytes ImageRgb(const Image& image) {
  Bytes rgb;
  for (uint32_t y = 0; y < image.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < image.Raster->GetSize1D(); ++x) {
      // The colour is taken through the palette or the gray scale and split from the lowest byte
      // up, giving R, G, B. That is the layout of a binary PPM's pixel data and of Pillow's RGB
      // bytes, so the lists can be compared directly.
      const uint32_t c = image.GetPixelRGB(x, y);
      rgb.insert(rgb.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  return rgb;
}

// The 8-bit R, G, B bytes of a TIFF file by Pillow.
::testing::AssertionResult PillowRgb(const std::string& tif, Bytes& rgb) {
  // The path stands in single quotes inside a double-quoted shell argument, so it must not contain
  // either kind of quote. When the command fails, rgb is left unchanged and the returned result
  // carries the failure to the caller's assertion.
  const std::string raw = tif + ".rgb";
  ::testing::AssertionResult ran = test_tools::Run("/usr/bin/python3 -c \"from PIL import Image; open('" + raw +
                                                   "', 'wb').write(Image.open('" + tif +
                                                   "').convert('RGB').tobytes())\"");
  if (ran) rgb = ReadFileBytes(raw);
  return ran;
}

TEST(TiffTools, FilesOfTheToolsReadAsTheyDecodeThem) {
  if (!test_tools::HaveTool("convert-im6.q16") || !test_tools::HaveTool("pnmtotiff") || !test_tools::HavePillow())
    GTEST_SKIP() << "ImageMagick, netpbm or Pillow is not installed";
  const std::string ppm = ScratchPath("pattern.ppm");
  // A width of 53 is no multiple of 8, so a bilevel row takes 7 bytes with 3 unused bits, and a
  // reader that ran on into the next row without skipping them would shift the picture.
  test_tools::WritePpm(ppm, 53, 331, test_tools::PatternRgb(53, 331));
  struct Made {
    const char* name;
    std::string command;
  };
  const std::string im = "convert-im6.q16 '" + ppm + "' -compress None ";
  const Made made[] = {
      {"im_rgb.tif", im},
      {"im_rgb_msb.tif", im + "-endian MSB"},
      {"im_gray.tif", im + "-colorspace gray -type grayscale"},
      {"im_palette.tif", im + "-colors 60 -type palette"},
      {"im_bilevel.tif", im + "-monochrome"},
      {"im_bilevel_miniswhite.tif", im + "-monochrome -define quantum:polarity=min-is-white"},
      {"im_rgba.tif", im + "-alpha set -channel A -fx 0.5"},
      {"pnm_rgb.tif", "pnmtotiff -none '" + ppm + "' >"},
      {"pnm_gray.tif", "ppmtopgm '" + ppm + "' | pnmtotiff -none >"},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    const std::string tif = ScratchPath(m.name);
    // rfind with position 0 can match only at the start, so this asks whether the command begins
    // with "convert". The netpbm commands end in ">" and get the path as a redirection;
    // ImageMagick gets it as an argument whose "tiff:" prefix fixes the format.
    const bool isPnm = m.command.rfind("convert", 0) != 0;
    ASSERT_TRUE(test_tools::Run(m.command + (isPnm ? " '" + tif + "'" : " 'tiff:" + tif + "'")));
    const Image image = LoadTIFF(tif.c_str());
    ASSERT_NE(image.Raster, nullptr);
    ASSERT_EQ(image.Raster->GetSize1D(), 53u);
    ASSERT_EQ(image.Raster->GetSize2D(), 331u);
    Bytes want;
    ASSERT_TRUE(PillowRgb(tif, want));
    if (image.Raster->Channels() == 4) {
      // Alpha is left out of the colours.
      Bytes rgb;
      for (uint32_t y = 0; y < 331; ++y)
        for (uint32_t x = 0; x < 53; ++x)
          for (int c = 0; c < 3; ++c)
            rgb.push_back(static_cast<uint8_t>(image.Raster->GetRowData(y)[4 * x + c]));
      EXPECT_TRUE(rgb == want);
    } else {
      EXPECT_TRUE(ImageRgb(image) == want);
    }
  }
  // Compressed files are not read.
  for (const char* compression : {"LZW", "RLE"}) {
    const std::string tif = ScratchPath(std::string(compression) + ".tif");
    ASSERT_TRUE(test_tools::Run("convert-im6.q16 '" + ppm + "' -compress " + compression + " 'tiff:" + tif + "'"));
    EXPECT_TRUE(LoadTIFF(tif.c_str()).IsEmpty()) << compression;
  }
}

TEST(TiffTools, FilesWeWriteReadTheSameInTheTools) {
  if (!test_tools::HaveTool("tifftopnm") || !test_tools::HaveTool("convert-im6.q16") || !test_tools::HavePillow())
    GTEST_SKIP() << "netpbm, ImageMagick or Pillow is not installed";
  struct Picture {
    const char* name;
    Raster2DAbstract* raster;
    bool palette;
  };
  // Most of the widths leave unused bits at the end of a row at the low depths: 37 pixels take 5
  // bytes at 1 bit and 10 bytes at 2 bits, 17 pixels take 9 bytes at 4 bits. The writer has to pad
  // each row to a full byte for the tools to find the next one.
  const Picture pictures[] = {
      {"gray1.tif", MakeRaster(37, 11, 1, [](uint32_t x, uint32_t y) { return (x * y + x) & 1; }), false},
      {"gray4.tif", MakeRaster(33, 9, 4, [](uint32_t x, uint32_t y) { return (x + 3 * y) & 15; }), false},
      {"gray8.tif", MakeRaster(41, 23, 8, [](uint32_t x, uint32_t y) { return (x * 7 + y * 11) & 255; }), false},
      {"palette8.tif", MakeRaster(41, 23, 8, [](uint32_t x, uint32_t y) { return (x * 3 + y) & 255; }), true},
      {"palette4.tif", MakeRaster(17, 5, 4, [](uint32_t x, uint32_t y) { return (x + y) & 15; }), true},
      {"rgb24.tif", MakeRgb(29, 31, 8), false},
      {"gray2.tif", MakeRaster(37, 23, 2, [](uint32_t x, uint32_t y) { return (x + 2 * y) & 3; }), false},
      {"palette1.tif", MakeRaster(37, 23, 1, [](uint32_t x, uint32_t y) { return (x ^ y) & 1; }), true},
      {"palette2.tif", MakeRaster(37, 23, 2, [](uint32_t x, uint32_t y) { return (x * y) & 3; }), true},
      {"rgb37.tif", MakeRgb(37, 23, 8), false},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    Image image;
    image.SetRaster(p.raster);
    if (p.palette) {
      const uint32_t n = 1u << p.raster->GetPlanes();
      APalette* palette = BuildPalette(n, 8);
      // None of these palettes is a gray ramp. The two-entry one holds 7, 48, 89 and 130, 171,
      // 212, so the writer must keep the colour map even at one bit.
      for (uint32_t i = 0; i < 3 * n; ++i) palette->SetSample(i, (i * 41 + 7) & 0xFF);
      image.SetPalette(palette);
    }
    const std::string tif = ScratchPath(p.name);
    ASSERT_EQ(SaveTIFF(tif.c_str(), image), 0);
    // The expected colours come from the picture in memory and not from loading the file again, so
    // an error that the writer and the reader share cannot hide here.
    const Bytes want = ImageRgb(image);

    const std::string netpbm = tif + ".ppm";
    // tifftopnm may keep the file's own sample range, so pamdepth brings it to 0..255 before the
    // comparison: a 4-bit gray of 5 becomes 85.
    ASSERT_TRUE(test_tools::Run("tifftopnm '" + tif + "' | pamdepth 255 > '" + netpbm + "'"));
    test_tools::RgbPicture pnm;
    ASSERT_TRUE(test_tools::ReadPnm(netpbm, pnm));
    EXPECT_TRUE(pnm.rgb == want) << "tifftopnm";

    const std::string magick = tif + ".im.ppm";
    ASSERT_TRUE(test_tools::Run("convert-im6.q16 'tiff:" + tif + "' -depth 8 'ppm:" + magick + "'"));
    test_tools::RgbPicture fromIm;
    ASSERT_TRUE(test_tools::ReadPnm(magick, fromIm));
    EXPECT_TRUE(fromIm.rgb == want) << "ImageMagick";

    Bytes pillow;
    ASSERT_TRUE(PillowRgb(tif, pillow));
    EXPECT_TRUE(pillow == want) << "Pillow";
  }

  // 16-bit gray and 48-bit colour samples, as tifftopnm decodes them at
  // full depth (big-endian samples of maxval 65535).
  Image deep;
  deep.SetRaster(MakeRaster(19, 7, 16, [](uint32_t x, uint32_t y) { return (x * 3001 + y * 977) & 0xFFFF; }));
  Image wide;
  wide.SetRaster(MakeRgb(19, 7, 16));
  for (const Image* image : {&deep, &wide}) {
    const std::string tif = ScratchPath("deep.tif");
    ASSERT_EQ(SaveTIFF(tif.c_str(), *image), 0);
    const std::string pnm = tif + ".pnm";
    ASSERT_TRUE(test_tools::Run("tifftopnm -byrow '" + tif + "' > '" + pnm + "'"));
    const Bytes got = ReadFileBytes(pnm);
    size_t at = 0;
    // Skips the three header lines: format, sides and maximum value. The loop steps past the third
    // newline and stops there, which matters because a sample byte may also be 10.
    for (int lines = 0; lines < 3 && at < got.size(); ++at)
      if (got[at] == '\n') ++lines;
    const uint32_t channels = static_cast<uint32_t>(image->Raster->Channels());
    ASSERT_EQ(got.size() - at, size_t(19) * 7 * 2 * channels);
    for (uint32_t y = 0; y < 7; ++y) {
      const uint8_t* row = image->Raster->GetRowData(y);
      // PNM stores 16-bit samples with the high byte first, while the raster row is read low byte
      // first: 3001 is 0B B9 in the output and B9 0B in the row. PNM rows have no padding, so the
      // position simply runs on from row to row.
      for (uint32_t i = 0; i < 19 * channels; ++i, at += 2)
        ASSERT_EQ(got[at] << 8 | got[at + 1], row[2 * i] | row[2 * i + 1] << 8) << i << "," << y;
    }
    EXPECT_EQ(Pixels(LoadTIFF(tif.c_str())), Pixels(*image));
  }
}

// 16-bit gray files: libtiff finds the strip's length in the file and warns
// of nothing, and ImageMagick and netpbm read the samples at 16 bits.
TEST(TiffTools, SixteenBitGrayStaysSixteenBitsInTheTools) {
  if (!test_tools::HaveTool("tiffinfo") || !test_tools::HaveTool("tifftopnm") ||
      !test_tools::HaveTool("convert-im6.q16"))
    GTEST_SKIP() << "libtiff-tools, netpbm or ImageMagick is not installed";
  const uint32_t width = 37, rows = 23;
  // The low bytes carry information of their own: pixel (0, 0) is 0x0080 and pixel (1, 0) is
  // 0x0C39. A tool that went through 8 bits could not give these back.
  auto value = [](uint32_t x, uint32_t y) { return (x * 3001 + y * 977 + 0x80) & 0xFFFF; };
  Image image;
  image.SetRaster(MakeRaster(width, rows, 16, value));
  const std::string tif = ScratchPath("gray16.tif");
  ASSERT_EQ(SaveTIFF(tif.c_str(), image), 0);

  const std::string info = tif + ".info";
  // The order of the redirections matters: standard error joins standard output after that has
  // been sent to the file, so libtiff's warnings end up in the text searched below.
  ASSERT_TRUE(test_tools::Run("tiffinfo '" + tif + "' > '" + info + "' 2>&1"));
  const std::string text = test_tools::ReadText(info);
  EXPECT_EQ(text.find("Warning"), std::string::npos) << text;
  EXPECT_NE(text.find("Bits/Sample: 16"), std::string::npos) << text;

  const std::string readers[] = {"tifftopnm -byrow '" + tif + "'",
                                 std::string(test_tools::kConvert) + " 'tiff:" + tif + "' -depth 16 pgm:-"};
  for (const std::string& reader : readers) {
    SCOPED_TRACE(reader);
    const std::string pgm = tif + ".pgm";
    ASSERT_TRUE(test_tools::Run(reader + " > '" + pgm + "'"));
    const Bytes got = ReadFileBytes(pgm);
    // Both tools are expected to write exactly this header, without comment lines. Here it is 15
    // bytes, and with 2 * 37 * 23 = 1702 sample bytes the output has to be 1717 bytes long.
    const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(rows) + "\n65535\n";
    ASSERT_EQ(got.size(), header.size() + 2 * width * rows);
    ASSERT_EQ(std::string(got.begin(), got.begin() + header.size()), header);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const size_t at = header.size() + 2 * (size_t(y) * width + x);
        ASSERT_EQ(uint32_t(got[at] << 8 | got[at + 1]), value(x, y)) << x << "," << y;
      }
  }
}

}  // namespace
