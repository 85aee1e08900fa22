// The GIF reader and writer of the library: golden bytes of tiny files,
// hand-made code streams, the edge cases of the format, damaged files, and
// round trips against ImageMagick, netpbm and Pillow.
#include "formats/gif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::PutLE16;
using test_tools::ReadFileBytes;
using test_tools::ScratchPath;
using test_tools::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// ---- files built by the tests ---------------------------------------------------

// Codes of given widths packed least significant bit first into sub-blocks
// of at most `blockSize` bytes, with the terminator.
struct CodePacker {
  Bytes bytes;
  uint32_t bits = 0;
  int count = 0;
  // count is below 8 on entry, so a code of up to 12 bits stays well inside the 32. Example: 4, 0,
  // 1, 5 in 3 bits each make 4 + (1 << 6) + (5 << 9) = 0xA44, stored as 0x44, 0x0A.
  void Put(uint32_t code, int width) {
    bits |= code << count;
    count += width;
    while (count >= 8) {
      bytes.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  // Call it once, after the last Put: leftover bits go out as a byte padded with zero bits at the
  // top. blockSize must be from 1 to 255, because the length takes one byte and 0 would keep the
  // loop from advancing. Without any codes the result is the terminator alone.
  Bytes SubBlocks(size_t blockSize = 255) {
    if (count > 0) bytes.push_back(static_cast<uint8_t>(bits));
    count = 0;
    Bytes out;
    for (size_t at = 0; at < bytes.size(); at += blockSize) {
      const size_t n = std::min(blockSize, bytes.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
    return out;
  }
};

// A header with a global table of 2 << sizeBits entries: entry i = (i, 2i, 3i).
Bytes Header(unsigned width, unsigned height, int sizeBits, const char* version = "GIF89a") {
  Bytes b(version, version + 6);
  PutLE16(b, width);
  PutLE16(b, height);
  // 0x80 says that a global table follows, and the low three bits give its size: 2 means 2 << 2 =
  // 8 entries. Signature and screen fields take 13 bytes, which is why the tests look for the
  // table at offset 13.
  b.push_back(static_cast<uint8_t>(0x80 | sizeBits));
  b.push_back(0);
  b.push_back(0);
  for (unsigned i = 0; i < (2u << sizeBits); ++i)
    b.insert(b.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i)});
  return b;
}

// An image block with minimum code size c and the given code stream.
Bytes ImageBlock(unsigned left, unsigned top, unsigned width, unsigned height, uint8_t flags, int c,
                 const Bytes& subBlocks, const Bytes& localTable = {}) {
  Bytes b = {0x2C};
  PutLE16(b, left);
  PutLE16(b, top);
  PutLE16(b, width);
  PutLE16(b, height);
  // The flags are written as given, so a caller that sets 0x80 must pass a localTable of 2 <<
  // (flags & 7) entries; 0x40 marks interlaced rows.
  b.push_back(flags);
  b.insert(b.end(), localTable.begin(), localTable.end());
  b.push_back(static_cast<uint8_t>(c));
  b.insert(b.end(), subBlocks.begin(), subBlocks.end());
  return b;
}

// The pixels as a code stream that never grows the table: a clear code
// before every pixel keeps every code c + 1 bits wide.
Bytes ClearedCodes(int c, const std::vector<unsigned>& pixels) {
  CodePacker p;
  const unsigned clear = 1u << c;
  for (unsigned v : pixels) {
    // The first code after a clear adds no table entry, so the next free code stays at clear + 2
    // and the width has no cause to grow. For c = 2, pixel 1 becomes the codes 4, 1, and a 5 ends
    // the stream.
    p.Put(clear, c + 1);
    p.Put(v, c + 1);
  }
  p.Put(clear + 1, c + 1);
  return p.SubBlocks();
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Image LoadBytes(const Bytes& bytes, const std::string& name = "file.gif") {
  const std::string path = ScratchPath(name);
  WriteFileBytes(path, bytes);
  return LoadPictureGIF(path.c_str());
}

std::vector<uint32_t> Pixels(const Image& page) {
  std::vector<uint32_t> out;
  Raster2DAbstract* raster = page.Raster;
  for (uint32_t y = 0; y < raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < raster->GetSize1D(); ++x) out.push_back(raster->GetValue2D(x, y));
  return out;
}

// An empty image still counts as 1, because the head is part of the chain; a result of 1 does not
// prove that a page was loaded.
int PageCount(const Image& image) {
  int n = 0;
  for (const Image* page = &image; page != nullptr; page = page->Next) ++n;
  return n;
}

// A raster of `depth` bits whose pixel (x, y) is f(x, y).
template <class F>
Raster2DAbstract* MakeRaster(uint32_t width, uint32_t height, int depth, F f) {
  // f is called row by row from left to right, which the noise test relies on, as its f advances a
  // state at each call. The tests pass the result to SetRaster and do not delete it themselves.
  Raster2DAbstract* raster = CreateRaster2D(width, height, depth);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, f(x, y));
  return raster;
}

APalette* MakePalette(unsigned entries, int bits, uint32_t seed) {
  APalette* palette = BuildPalette(entries, bits);
  const uint32_t top = bits > 8 ? 0xFFFF : 0xFF;
  // Three samples make one entry. The step of 37 makes neighbouring samples differ, and seed
  // shifts the sequence so that pages can get different colours.
  for (unsigned i = 0; i < 3 * entries; ++i) palette->SetSample(i, (i * 37 + seed * 11 + 5) & top);
  return palette;
}

// ---- golden bytes and the writer's tables --------------------------------------------

TEST(GifWriter, OneBitPictureGoldenBytes) {
  Image image;
  image.SetRaster(MakeRaster(2, 1, 1, [](uint32_t x, uint32_t) { return x; }));
  const std::string path = ScratchPath("two.gif");
  ASSERT_EQ(SavePictureGIF(path.c_str(), image), 0);
  // A 2-entry gray table (s = 0), minimum code size 2, codes clear, 0, 1, end
  // in 3 bits each.
  const Bytes expected = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0x80, 0, 0,       //
                          0, 0, 0, 0xFF, 0xFF, 0xFF,                                  //
                          0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                            //
                          2, 2, 0x44, 0x0A, 0, 0x3B};
  // From 0x2C on come position 0, 0, size 2 by 1, no flags, the code size, one sub-block of 2
  // bytes, the terminator and the trailer. The format asks for a code size of at least 2 even for
  // one-bit pixels.
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(GifWriter, TablesByDepthAndPalette) {
  struct Case {
    const char* what;
    int depth;
    unsigned paletteEntries;  // 0: none
    int paletteBits;
    uint8_t flags;            // of the screen
    unsigned tableEntries;
  };
  // In the screen flags the top bit announces the table, the next three hold the depth minus one
  // and the low three the table size. The palette of 5 on 8-bit pixels gives 0x80 + (7 << 4) + 2 =
  // 0xF2 and a table of 8, the next power of two.
  const Case cases[] = {
      {"8-bit gray, no palette", 8, 0, 8, 0xF7, 256},
      {"4-bit gray, no palette", 4, 0, 8, 0xB3, 16},
      {"palette of 5 entries", 8, 5, 8, 0xF2, 8},
      {"16-bit palette of 4 entries", 2, 4, 16, 0x91, 4},
      {"palette of 300 entries", 8, 300, 8, 0xF7, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image image;
    image.SetRaster(MakeRaster(3, 2, c.depth, [](uint32_t x, uint32_t y) { return x + y; }));
    APalette* palette = c.paletteEntries ? MakePalette(c.paletteEntries, c.paletteBits, 1) : nullptr;
    image.SetPalette(palette);
    const std::string path = ScratchPath("table.gif");
    ASSERT_EQ(SavePictureGIF(path.c_str(), image), 0);
    const Bytes file = ReadFileBytes(path);
    ASSERT_GT(file.size(), 13 + 3 * c.tableEntries);
    EXPECT_EQ(file[10], c.flags);
    EXPECT_EQ(file[13 + 3 * c.tableEntries], 0x2C);  // the descriptor follows the table
    for (unsigned i = 0; i < c.tableEntries; ++i) {
      uint8_t want[3];
      if (palette == nullptr) {
        // Gray entries spread evenly from 0 to 255: with 16 entries, entry 1 is 1 * 255 / 15 = 17.
        want[0] = want[1] = want[2] = static_cast<uint8_t>(i * 255 / (c.tableEntries - 1));
      } else {
        for (int k = 0; k < 3; ++k) {
          // Entries that pad the table up to a power of two are black. Of 300 palette entries only
          // the 256 that a table can hold are compared, and 16-bit samples keep their high byte.
          const uint32_t sample = i < c.paletteEntries ? palette->GetSample(3 * i + k) : 0;
          want[k] = static_cast<uint8_t>(c.paletteBits > 8 ? sample >> 8 : sample);
        }
      }
      ASSERT_EQ(0, std::memcmp(&file[13 + 3 * i], want, 3)) << "entry " << i;
    }
    Image back = LoadPictureGIF(path.c_str());
    ASSERT_NE(back.Raster, nullptr);
    EXPECT_EQ(Pixels(back), Pixels(image));
  }
}

TEST(GifWriter, RefusesWhatTheFormatCannotHold) {
  const std::string path = ScratchPath("refused.gif");
  Image none;
  // The results tell the causes apart: -10 for no raster, -11 for a depth, a colour raster or a
  // size the format cannot store (70000 is over the 16-bit limit of 65535), and -1 for a path that
  // cannot be opened.
  EXPECT_EQ(SavePictureGIF(path.c_str(), none), -10);
  Image sixteen;
  sixteen.SetRaster(CreateRaster2D(2, 2, 16));
  EXPECT_EQ(SavePictureGIF(path.c_str(), sixteen), -11);
  Image colour;
  colour.SetRaster(CreateRaster2DRGB(2, 2, 8));
  EXPECT_EQ(SavePictureGIF(path.c_str(), colour), -11);
  Image wide;
  wide.SetRaster(CreateRaster2D(70000, 1, 1));
  EXPECT_EQ(SavePictureGIF(path.c_str(), wide), -11);
  // A later page the format cannot hold refuses the file before it is made.
  Image pages;
  pages.SetRaster(CreateRaster2D(2, 2, 8));
  pages.Next = new Image;
  pages.Next->SetRaster(CreateRaster2D(2, 2, 16));
  std::remove(path.c_str());
  EXPECT_EQ(SavePictureGIF(path.c_str(), pages), -11);
  EXPECT_TRUE(ReadFileBytes(path).empty());

  Image gray;
  gray.SetRaster(CreateRaster2D(2, 2, 8));
  EXPECT_EQ(SavePictureGIF((test_tools::ScratchDir() + "/no/such/dir.gif").c_str(), gray), -1);
  // On Linux this device can be opened but refuses data for lack of space. The error may surface
  // only when buffered bytes are flushed, and it must still reach the result. Where the device is
  // missing the check is skipped.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_NE(SavePictureGIF("/dev/full", gray), 0);
  }
  // The coder's tables cannot be had: the file is not reported written.
  long allocations = 0;
  {
    // One save with no failure asked for counts the allocations; the loop below then repeats it
    // with the nth one failing, and each of these must give a non-zero result.
    alloc_hook::Reset();
    alloc_hook::Scope count(0);
    ASSERT_EQ(SavePictureGIF(path.c_str(), gray), 0);
    allocations = alloc_hook::Count();
  }
  for (long n = 1; n <= allocations; ++n) {
    alloc_hook::Scope fail(n);
    EXPECT_NE(SavePictureGIF(path.c_str(), gray), 0) << "allocation " << n;
  }
}

// The codes of an image's data as a decoder that follows the format sees
// them: each with the width it was read in.
struct ListedCode {
  uint32_t code;
  int width;
};
// dataStart is the offset of the first sub-block, just past the minimum code size c. The
// sub-blocks are joined before decoding, because a code may straddle two of them.
std::vector<ListedCode> ListCodes(const Bytes& file, size_t dataStart, int c) {
  Bytes data;
  for (size_t at = dataStart; at < file.size() && file[at] != 0; at += 1 + file[at])
    data.insert(data.end(), file.begin() + static_cast<long>(at + 1),
                file.begin() + static_cast<long>(at + 1 + file[at]));
  std::vector<ListedCode> codes;
  const uint32_t clear = 1u << c, firstFree = clear + 2;
  int width = c + 1;
  uint32_t next = firstFree;
  bool first = true;
  size_t bit = 0;
  while (bit + static_cast<size_t>(width) <= data.size() * 8) {
    uint32_t code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= uint32_t((data[bit / 8] >> (bit % 8)) & 1) << i;
    codes.push_back({code, width});
    if (code == clear) {
      width = c + 1, next = firstFree, first = true;
      continue;
    }
    if (code == clear + 1) break;
    // The order of the conditions matters: next moves only on a code that is not the first since a
    // clear, and only while the table has room. For c = 2 next starts at 6; the second code makes
    // it 7, the third makes it 8 = 1 << 3, and the width grows to 4. Growth stops at 12 bits.
    if (!first && next < 4096 && ++next == (1u << width) && width < 12) ++width;
    first = false;
  }
  return codes;
}

TEST(GifWriter, FullTableIsClearedInTwelveBits) {
  // Noise fills the 4096 entries many times over.
  uint32_t state = 12345;
  Image image;
  image.SetRaster(MakeRaster(200, 100, 8, [&](uint32_t, uint32_t) {
    state = state * 1103515245 + 12345;
    // The low bits of such a generator repeat after short cycles, so the value is taken from
    // higher ones.
    return (state >> 16) & 0xFF;
  }));
  const std::string path = ScratchPath("noise.gif");
  ASSERT_EQ(SavePictureGIF(path.c_str(), image), 0);
  const Bytes file = ReadFileBytes(path);
  // The descriptor takes 10 bytes from here, so the minimum code size lies at +10 and the first
  // sub-block at +11.
  const size_t descriptor = 13 + 3 * 256;
  ASSERT_EQ(file[descriptor + 10], 8);  // minimum code size
  const std::vector<ListedCode> codes = ListCodes(file, descriptor + 11, 8);
  ASSERT_GT(codes.size(), 5000u);
  EXPECT_EQ(codes.front().code, 256u);
  EXPECT_EQ(codes.back().code, 257u);
  // Every clear code after the first comes in 12 bits, after exactly
  // 4096 - 258 new strings (the first code after a clear adds none).
  int clears = 0;
  size_t last = 0;
  for (size_t i = 1; i < codes.size(); ++i) {
    if (codes[i].code != 256) continue;
    ++clears;
    EXPECT_EQ(codes[i].width, 12);
    // Codes 258 to 4095 are 3838 new strings; with the first code after the clear that makes 3839
    // codes between two clears. last starts at 0, the index of the opening clear.
    EXPECT_EQ(i - last - 1, 4096u - 258 + 1) << "clear " << clears;
    last = i;
  }
  EXPECT_GE(clears, 3);
  EXPECT_EQ(Pixels(LoadPictureGIF(path.c_str())), Pixels(image));
}

// ---- the reader on hand-made files ---------------------------------------------------

TEST(GifReader, CodeEqualToTheNextFreeCodeDecodes) {
  // clear, 1, 6 (= next: "1" + its first byte), 1 (grows the width), end.
  CodePacker p;
  // Code 6 yields two pixels and the single codes one each, four in total. The last 1 fills entry
  // 7, the highest that 3 bits can name, so the end code is already 4 bits wide.
  p.Put(4, 3), p.Put(1, 3), p.Put(6, 3), p.Put(1, 3), p.Put(5, 4);
  const Image image = LoadBytes(Join({Header(4, 1, 0), ImageBlock(0, 0, 4, 1, 0, 2, p.SubBlocks()), {0x3B}}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 1);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{1, 1, 1, 1}));
}

TEST(GifReader, CodeAboveTheNextFreeCodeEndsTheImage) {
  CodePacker p;
  // After the clear and the 1 the next free code is 6, so 7 names no string. The pixel already
  // decoded stays, the others are 0, and reading goes on at the next block.
  p.Put(4, 3), p.Put(1, 3), p.Put(7, 3), p.Put(1, 3), p.Put(5, 3);
  // A second image after the damaged one is still read.
  const Image image = LoadBytes(Join({Header(3, 1, 0), ImageBlock(0, 0, 3, 1, 0, 2, p.SubBlocks()),
                                      ImageBlock(0, 0, 3, 1, 0, 2, ClearedCodes(2, {1, 0, 1})), {0x3B}}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{1, 0, 0}));
  ASSERT_EQ(PageCount(image), 2);
  EXPECT_EQ(Pixels(*image.Next), (std::vector<uint32_t>{1, 0, 1}));
}

TEST(GifReader, ClearOrEndRightAfterAClearIsNoPixel) {
  CodePacker p;
  // The second 4 directly follows a clear and acts as another clear; the 5 follows the third one
  // and ends the image. Only the 2 yields a pixel.
  p.Put(4, 3), p.Put(4, 3), p.Put(2, 3), p.Put(4, 3), p.Put(5, 3);
  const Image image = LoadBytes(Join({Header(3, 1, 1), ImageBlock(0, 0, 3, 1, 0, 2, p.SubBlocks()), {0x3B}}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{2, 0, 0}));
}

TEST(GifReader, StreamWithoutLeadingClearCode) {
  // 1, 0, 6 ("1 0"), end: the first code adds no entry.
  CodePacker p;
  // The 0 adds entry 6, and using 6 adds entry 7, which widens the end code to 4 bits.
  p.Put(1, 3), p.Put(0, 3), p.Put(6, 3), p.Put(5, 4);
  const Image image = LoadBytes(Join({Header(4, 1, 0), ImageBlock(0, 0, 4, 1, 0, 2, p.SubBlocks()), {0x3B}}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{1, 0, 1, 0}));
}

TEST(GifReader, InterlacedRowsComeByThePasses) {
  std::vector<unsigned> rows;
  // The stored order is every 8th row from 0, every 8th from 4, every 4th from 2, then the odd
  // rows. Each pixel holds its own row number, so a correct picture counts from 0 to 9.
  for (unsigned stored : {0u, 8u, 4u, 2u, 6u, 1u, 3u, 5u, 7u, 9u}) rows.push_back(stored);
  const Image image =
      LoadBytes(Join({Header(1, 10, 3), ImageBlock(0, 0, 1, 10, 0x40, 4, ClearedCodes(4, rows)), {0x3B}}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(GifReader, PagesPlacementsPalettesAndExtensions) {
  const Bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
  const Bytes control = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
  Bytes local;
  for (int i = 0; i < 4; ++i) local.insert(local.end(), {uint8_t(200 + i), 7, 9});
  const Image image = LoadBytes(Join({Header(8, 8, 2), comment, control,
                                      ImageBlock(10, 20, 2, 1, 0, 3, ClearedCodes(3, {5, 7})), control,
                                      ImageBlock(0, 5, 1, 2, 0x81, 2, ClearedCodes(2, {3, 1}), local),
                                      ImageBlock(15, 0, 1, 1, 0, 3, ClearedCodes(3, {6})), {0x3B}}));
  ASSERT_EQ(PageCount(image), 3);
  // Placement is the pixel value divided by 5: left 10 gives 2.0 and width 2 gives 0.4. This image
  // lies outside the 8 by 8 screen and is still kept whole.
  EXPECT_FLOAT_EQ(image.PlaceX, 2.0f);
  EXPECT_FLOAT_EQ(image.PlaceY, 4.0f);
  EXPECT_FLOAT_EQ(image.PlaceWidth, 0.4f);
  EXPECT_FLOAT_EQ(image.PlaceHeight, 0.2f);
  EXPECT_EQ(image.Raster->GetPlanes(), 4);  // 8 global entries
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{5, 7}));
  EXPECT_EQ(image.GetPixelRGB(0, 0), 5u | 10u << 8 | 15u << 16);
  const Image& second = *image.Next;
  EXPECT_EQ(second.Raster->GetPlanes(), 2);  // 4 local entries
  EXPECT_EQ(Pixels(second), (std::vector<uint32_t>{3, 1}));
  // Red is in the low byte. Local entry 3 is (203, 7, 9), while global entry 3 is (3, 6, 9), so
  // the value shows which table was used.
  EXPECT_EQ(second.GetPixelRGB(0, 0), 203u | 7u << 8 | 9u << 16);
  EXPECT_FLOAT_EQ(second.PlaceY, 1.0f);
  const Image& third = *second.Next;
  EXPECT_EQ(third.Palette, image.Palette);  // the global table, shared
  EXPECT_FLOAT_EQ(third.PlaceX, 3.0f);
  EXPECT_EQ(Pixels(third), (std::vector<uint32_t>{6}));
}

TEST(GifReader, FilesThatAreNoGifOrCannotBeRead) {
  EXPECT_TRUE(LoadPictureGIF(ScratchPath("missing.gif").c_str()).IsEmpty());
  EXPECT_TRUE(LoadPictureGIF(nullptr).IsEmpty());
  Bytes bmp = Header(2, 2, 0);
  bmp[0] = 'B', bmp[1] = 'M';
  Bytes zeroWidth = Header(0, 2, 0);
  // One byte short of the 13 that precede the table; noTable below announces 256 entries and holds
  // 200.
  Bytes twelve = Header(2, 2, 0);
  twelve.resize(12);
  Bytes noTable = Header(2, 2, 7);
  noTable.resize(13 + 3 * 200);
  for (const Bytes& bytes : {bmp, zeroWidth, twelve, noTable}) EXPECT_TRUE(LoadBytes(bytes).IsEmpty());

  // Minimum code sizes 0 and above 11 give no page.
  for (int c : {0, 12, 200}) {
    const Image image = LoadBytes(Join({Header(2, 1, 0), ImageBlock(0, 0, 2, 1, 0, c, ClearedCodes(2, {1, 1}))}));
    EXPECT_TRUE(image.IsEmpty()) << c;
  }
  // A header claiming more than the reader takes gives no page.
  const Image huge = LoadBytes(Join({Header(65535, 65535, 7), ImageBlock(0, 0, 65535, 65535, 0, 8, {0})}));
  EXPECT_TRUE(huge.IsEmpty());
}

TEST(GifReader, DataEndingBeforeTheEndCodeKeepsThePixels) {
  CodePacker p;
  // Three codes fill 9 bits, so 7 zero bits of padding follow. Whether a reader takes them as
  // codes for pixel 0 or stops before them, the rest of the row is 0.
  p.Put(4, 3), p.Put(1, 3), p.Put(0, 3);
  Bytes blocks = p.SubBlocks();
  const Image image = LoadBytes(Join({Header(4, 1, 0), ImageBlock(0, 0, 4, 1, 0, 2, blocks), {0x3B}}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{1, 0, 0, 0}));
}

TEST(GifReader, TruncatedAndDamagedFilesNeverFail) {
  Image source;
  source.SetRaster(MakeRaster(37, 23, 8, [](uint32_t x, uint32_t y) { return (x * y + x / 3) & 0xFF; }));
  source.SetPalette(MakePalette(256, 8, 3));
  source.Next = new Image;
  source.Next->SetRaster(MakeRaster(5, 9, 4, [](uint32_t x, uint32_t y) { return (x + 2 * y) & 15; }));
  const std::string path = ScratchPath("whole.gif");
  ASSERT_EQ(SavePictureGIF(path.c_str(), source), 0);
  const Bytes whole = ReadFileBytes(path);
  const Image complete = LoadPictureGIF(path.c_str());
  ASSERT_EQ(PageCount(complete), 2);
  EXPECT_EQ(Pixels(complete), Pixels(source));
  EXPECT_EQ(Pixels(*complete.Next), Pixels(*source.Next));

  for (size_t size = 0; size < whole.size(); size += 3) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(size));
    const Image image = LoadBytes(cut, "cut.gif");
    EXPECT_LE(PageCount(image), 2);
  }
  // Every byte of the file changed in turn.
  uint32_t state = 7;
  for (size_t at = 0; at < whole.size(); at += 5) {
    Bytes damaged = whole;
    state = state * 1103515245 + 12345;
    // The XOR value is 1 plus a number from 0 to 254, so it is not 0 and the chosen byte does
    // change. The loaded image is dropped: the step asks only that the load returns.
    damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1 + (state >> 24) % 255));
    LoadBytes(damaged, "damaged.gif");
  }
}

TEST(GifReader, RandomCodeStreamsEndCleanly) {
  uint32_t state = 99;
  auto next = [&] {
    state = state * 1103515245 + 12345;
    return state >> 16;
  };
  for (int round = 0; round < 300; ++round) {
    // c runs from 1 to 9, each image gets one to four sub-blocks, and the terminator is left out
    // in some rounds. The fixed seed makes the rounds the same in each run.
    const int c = 1 + static_cast<int>(next() % 9);
    Bytes blocks;
    for (int b = static_cast<int>(next() % 4); b >= 0; --b) {
      const size_t n = 1 + next() % 255;
      blocks.push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) blocks.push_back(static_cast<uint8_t>(next()));
    }
    if (next() % 2) blocks.push_back(0);
    // The mask keeps the interlace bit and the size bits but drops 0x80: no local table is
    // written, so a reader told of one would take code bytes for colours.
    const uint8_t flags = static_cast<uint8_t>(next() & 0x47);
    const Image image =
        LoadBytes(Join({Header(40, 30, static_cast<int>(next() % 8)), ImageBlock(0, 0, 40, 30, flags, c, blocks)}),
                  "random.gif");
    // The header and the size are valid, so the page must exist however the codes turn out.
    ASSERT_NE(image.Raster, nullptr) << round;
  }
}

TEST(GifReader, MissingMemoryEndsTheLoadQuietly) {
  Image source;
  source.SetRaster(MakeRaster(9, 4, 8, [](uint32_t x, uint32_t y) { return x * 9 + y; }));
  source.Next = new Image;
  source.Next->SetRaster(MakeRaster(3, 3, 2, [](uint32_t x, uint32_t) { return x; }));
  const std::string path = ScratchPath("memory.gif");
  ASSERT_EQ(SavePictureGIF(path.c_str(), source), 0);
  long allocations = 0;
  {
    alloc_hook::Reset();
    alloc_hook::Scope count(0);
    LoadPictureGIF(path.c_str());
    allocations = alloc_hook::Count();
  }
  // A load has no error code to check; depending on which allocation fails, pages may be missing,
  // but there must not be more than were saved.
  for (long n = 1; n <= allocations; ++n) {
    alloc_hook::Scope fail(n);
    const Image image = LoadPictureGIF(path.c_str());
    EXPECT_LE(PageCount(image), 2);
  }
}

TEST(GifRegistry, GifFilesLoadAndSaveByName) {
  Image image;
  image.SetRaster(MakeRaster(4, 3, 2, [](uint32_t x, uint32_t y) { return (x + y) & 3; }));
  const std::string path = ScratchPath("by_name.GIF");
  ASSERT_EQ(SavePicture(path.c_str(), image), 0);
  // GIF content under a .bmp name shows that loading does not depend on the name, while the save
  // above had only the name to go by, here in capitals.
  const std::string misnamed = ScratchPath("gif.bmp");
  WriteFileBytes(misnamed, ReadFileBytes(path));
  for (const std::string& name : {path, misnamed}) {
    const Image back = LoadPicture(name.c_str());
    ASSERT_NE(back.Raster, nullptr) << name;
    EXPECT_EQ(Pixels(back), Pixels(image)) << name;
  }
}

// ---- round trips against independent tools ------------------------------------------

// The colours of a page as R, G, B bytes.
Bytes PageRgb(const Image& page) {
  Bytes rgb;
  for (uint32_t y = 0; y < page.Raster->GetSize2D(); ++y)
    for (uint32_t x = 0; x < page.Raster->GetSize1D(); ++x) {
      const uint32_t c = page.GetPixelRGB(x, y);
      rgb.insert(rgb.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  return rgb;
}

// Image `index` of a GIF file as giftopnm decodes it (no compositing).
::testing::AssertionResult GiftopnmRgb(const std::string& gif, int index, test_tools::RgbPicture& out) {
  const std::string ppm = gif + "." + std::to_string(index) + ".ppm";
  // giftopnm counts images from 1, the tests from 0.
  return test_tools::ToolPixels("giftopnm --image=" + std::to_string(index + 1) + " '" + gif + "' > '" + ppm + "'",
                                ppm, out);
}

void ExpectPageLike(const Image& page, const test_tools::RgbPicture& tool, const std::string& what) {
  // A failed ASSERT leaves only this helper and the calling test goes on. The null check comes
  // first because the sizes are read through the pointer.
  ASSERT_NE(page.Raster, nullptr) << what;
  ASSERT_EQ(page.Raster->GetSize1D(), tool.width) << what;
  ASSERT_EQ(page.Raster->GetSize2D(), tool.height) << what;
  EXPECT_TRUE(PageRgb(page) == tool.rgb) << what;
}

TEST(GifTools, FilesOfImageMagickReadAsGiftopnmDecodesThem) {
  if (!test_tools::HaveTool("convert-im6.q16") || !test_tools::HaveTool("giftopnm"))
    GTEST_SKIP() << "ImageMagick or netpbm is not installed";
  const std::string ppm = ScratchPath("pattern.ppm");
  test_tools::WritePpm(ppm, 61, 43, test_tools::PatternRgb(61, 43));
  struct Made {
    const char* name;
    const char* options;
    int images;
  };
  const Made made[] = {
      {"c256.gif", "-colors 256", 1},
      {"c13.gif", "-colors 13", 1},
      {"c2.gif", "-colors 2", 1},
      {"gray.gif", "-colorspace gray -colors 200", 1},
      {"interlaced.gif", "-colors 100 -interlace Line", 1},
      {"interlaced87.gif", "-colors 7 -interlace GIF", 1},
  };
  for (const Made& m : made) {
    const std::string gif = ScratchPath(m.name);
    ASSERT_TRUE(test_tools::Run("convert-im6.q16 '" + ppm + "' " + m.options + " 'gif:" + gif + "'")) << m.name;
    const Image image = LoadPictureGIF(gif.c_str());
    test_tools::RgbPicture tool;
    ASSERT_TRUE(GiftopnmRgb(gif, 0, tool)) << m.name;
    ExpectPageLike(image, tool, m.name);
  }
  // Three images of different sizes and palettes, with local tables.
  const std::string anim = ScratchPath("anim.gif");
  // The ! makes the resize ignore the aspect ratio and +repage drops the crop offset, so the
  // images are 61x43, 20x30 and 33x7.
  ASSERT_TRUE(test_tools::Run("convert-im6.q16 '" + ppm + "' -colors 50 \\( '" + ppm +
                              "' -resize 20x30! -colors 5 \\) \\( '" + ppm +
                              "' -crop 33x7+4+9 +repage -colors 180 \\) +repage 'gif:" + anim + "'"));
  const Image image = LoadPictureGIF(anim.c_str());
  ASSERT_EQ(PageCount(image), 3);
  int index = 0;
  for (const Image* page = &image; page != nullptr; page = page->Next, ++index) {
    test_tools::RgbPicture tool;
    ASSERT_TRUE(GiftopnmRgb(anim, index, tool)) << index;
    ExpectPageLike(*page, tool, "image " + std::to_string(index));
  }
}

TEST(GifTools, FilesWeWriteReadTheSameInTheTools) {
  if (!test_tools::HaveTool("giftopnm") || !test_tools::HaveTool("convert-im6.q16") || !test_tools::HavePillow())
    GTEST_SKIP() << "netpbm, ImageMagick or Pillow is not installed";
  struct Picture {
    const char* name;
    int depth;
    unsigned paletteEntries;
    uint32_t width, height;
  };
  const Picture pictures[] = {
      {"bits1.gif", 1, 0, 67, 13},   {"bits2.gif", 2, 4, 31, 17},    {"bits4.gif", 4, 16, 40, 40},
      {"gray8.gif", 8, 0, 300, 200}, {"pal8.gif", 8, 256, 123, 77}, {"pal8short.gif", 8, 19, 20, 20},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    Image image;
    const uint32_t values = 1u << p.depth;
    image.SetRaster(MakeRaster(p.width, p.height, p.depth, [&](uint32_t x, uint32_t y) {
      // Indices stay below the number of palette entries: 19 entries give at most 18. Without a
      // palette the limit is the range of the depth.
      return ((x / 3) * 7 + (y / 2) * 3 + (x * y) % 5) % (p.paletteEntries ? std::min(values, p.paletteEntries) : values);
    }));
    if (p.paletteEntries) image.SetPalette(MakePalette(p.paletteEntries, 8, p.depth));
    const std::string gif = ScratchPath(p.name);
    ASSERT_EQ(SavePictureGIF(gif.c_str(), image), 0);
    const Bytes want = PageRgb(image);

    test_tools::RgbPicture netpbm;
    ASSERT_TRUE(GiftopnmRgb(gif, 0, netpbm));
    ExpectPageLike(image, netpbm, "giftopnm");

    const std::string magick = gif + ".im.ppm";
    // -depth 8 keeps the PPM at one byte a sample, the form that PageRgb produces.
    ASSERT_TRUE(test_tools::Run("convert-im6.q16 'gif:" + gif + "' -depth 8 'ppm:" + magick + "'"));
    test_tools::RgbPicture im;
    ASSERT_TRUE(test_tools::ReadPnm(magick, im));
    ExpectPageLike(image, im, "ImageMagick");

    const std::string raw = gif + ".rgb";
    ASSERT_TRUE(test_tools::Run("/usr/bin/python3 -c \"from PIL import Image; open('" + raw +
                                "', 'wb').write(Image.open('" + gif + "').convert('RGB').tobytes())\""));
    EXPECT_TRUE(ReadFileBytes(raw) == want) << "Pillow";
  }

  // Several pages: every image with its own table.
  Image pages;
  pages.SetRaster(MakeRaster(30, 20, 8, [](uint32_t x, uint32_t y) { return (x * 8 + y) & 0xFF; }));
  // The 16-bit samples lose their low byte in the file; the comparisons below use 8-bit colours,
  // so both sides still agree.
  pages.SetPalette(MakePalette(256, 16, 9));
  pages.Next = new Image;
  pages.Next->SetRaster(MakeRaster(11, 45, 1, [](uint32_t x, uint32_t y) { return (x ^ y) & 1; }));
  pages.Next->Next = new Image;
  pages.Next->Next->SetRaster(MakeRaster(64, 3, 4, [](uint32_t x, uint32_t y) { return (x + y) & 15; }));
  pages.Next->Next->SetPalette(MakePalette(16, 8, 4));
  const std::string anim = ScratchPath("pages.gif");
  ASSERT_EQ(SavePictureGIF(anim.c_str(), pages), 0);
  // The screen holds every page; there is no global table.
  const Bytes file = ReadFileBytes(anim);
  // Width 64 comes from the third page and height 45 from the second. 0x77 has its top bit clear,
  // which is how the screen says that it has no table.
  EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 11), (Bytes{64, 0, 45, 0, 0x77}));
  int index = 0;
  for (const Image* page = &pages; page != nullptr; page = page->Next, ++index) {
    test_tools::RgbPicture tool;
    ASSERT_TRUE(GiftopnmRgb(anim, index, tool)) << index;
    ExpectPageLike(*page, tool, "page " + std::to_string(index));
  }
  const Image back = LoadPictureGIF(anim.c_str());
  ASSERT_EQ(PageCount(back), 3);
  // Both chains are walked in step; the count asserted above keeps b from running out, as pages
  // has three images too.
  for (const Image *a = &back, *b = &pages; a != nullptr; a = a->Next, b = b->Next) {
    EXPECT_EQ(Pixels(*a), Pixels(*b));
    EXPECT_TRUE(PageRgb(*a) == PageRgb(*b));
  }
}

}  // namespace
