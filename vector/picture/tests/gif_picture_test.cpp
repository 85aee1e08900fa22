// vector's GIF reader: the first image of files the library writes and of
// ImageMagick's, its palette and depth rules, its result codes, and damaged
// files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/gif.h"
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

// Calling the reader through this constant yields its bare result code and leaves partly read rows
// in the picture, whereas LoadByName logs the error and frees the picture.
const PictureReader LoadGifPicture = ReadInFrame<ReadGifInFrame>;

// A header with a global table of 2 << sizeBits entries (i, 255 - i, 7), or
// none when sizeBits is negative.
Bytes Header(unsigned width, unsigned height, int sizeBits) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  test_files::PutLE16(b, width);
  test_files::PutLE16(b, height);
  // Bit 7 announces the global table and the low three bits carry its size: sizeBits 0 gives 0x80
  // and 2 entries, 7 gives 0x87 and 256 entries. The readers take the picture's depth from these
  // bits too.
  b.push_back(sizeBits < 0 ? 0 : static_cast<std::uint8_t>(0x80 | sizeBits));
  b.push_back(0);
  b.push_back(0);
  if (sizeBits >= 0)
    for (unsigned i = 0; i < (2u << sizeBits); ++i)
      b.insert(b.end(), {std::uint8_t(i), std::uint8_t(255 - i), 7});
  return b;
}

// Codes of the given widths, least significant bit first, as sub-blocks.
Bytes Codes(const std::vector<std::pair<unsigned, int>>& codes) {
  Bytes data;
  std::uint32_t bits = 0;
  int count = 0;
  for (auto [code, width] : codes) {
    // Fewer than 8 bits are pending here, so a code of up to 12 bits fits easily. The codes 4, 1,
    // 7, 5 of 3 bits each pile up to 0x1CC after the third, which sends out 0xCC and keeps 1; the
    // fourth makes that 0x0B, left for the final partial byte.
    bits |= code << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8) data.push_back(static_cast<std::uint8_t>(bits));
  }
  if (count > 0) data.push_back(static_cast<std::uint8_t>(bits));
  // One length byte covers all the data, so the codes must pack into at most 255 bytes. The zero
  // pushed afterwards is the empty sub-block that ends the image data.
  data.insert(data.begin(), static_cast<std::uint8_t>(data.size()));
  data.push_back(0);
  return data;
}

// Every pixel behind a clear code, so that codes stay c + 1 bits wide.
Bytes ClearedCodes(int c, const std::vector<unsigned>& pixels) {
  std::vector<std::pair<unsigned, int>> codes;
  // The first code after a clear adds no table entry, so the width cannot grow however many pixels
  // follow. With c = 2 the clear code is 4 and the end code 5, and pixels 1, 0, 1 become 4 1 4 0 4
  // 1 5, 21 bits in 3 bytes.
  for (unsigned v : pixels) codes.insert(codes.end(), {{1u << c, c + 1}, {v, c + 1}});
  codes.push_back({(1u << c) + 1, c + 1});
  return Codes(codes);
}

Bytes ImageBlock(unsigned width, unsigned height, std::uint8_t flags, int c, const Bytes& data,
                 const Bytes& local = {}) {
  // The separator is followed by a left and top offset of zero, so the image starts at the
  // screen's corner.
  Bytes b = {0x2C, 0, 0, 0, 0};
  test_files::PutLE16(b, width);
  test_files::PutLE16(b, height);
  // The flags are written as given and not checked against the local table: a caller that sets bit
  // 7 must pass 3 bytes for each of the 2 << (flags & 7) entries, or the code size would be read
  // from the wrong place.
  b.push_back(flags);
  b.insert(b.end(), local.begin(), local.end());
  b.push_back(static_cast<std::uint8_t>(c));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

class GifPictureTest : public PictureFileTest {};

TEST_F(GifPictureTest, FirstImageOfALibraryFileWithItsPalette) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(13, 7, 8);
  // The values run up to 12 * 19 + 6 * 5 = 258 and wrap at 256, so the image uses both low and
  // high palette indices, and neighbouring pixels differ in both directions.
  for (std::uint32_t y = 0; y < 7; ++y)
    for (std::uint32_t x = 0; x < 13; ++x) raster->SetValue2D(x, y, (x * 19 + y * 5) & 0xFF);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  // Green samples of successive entries lie 21 apart modulo 256. As 21 is odd, all 256 greens
  // differ, and checking green alone is enough to notice a shifted or swapped entry.
  for (std::uint32_t i = 0; i < 3 * 256; ++i) palette->SetSample(i, (i * 7 + 3) & 0xFF);
  image.SetPalette(palette);
  // The second page has another size and depth, so reading it in place of the first would show at
  // once in the width, height and depth.
  image.Next = new Image;
  image.Next->SetRaster(CreateRaster2D(40, 40, 1));
  const std::string path = Path("LIB.GIF");
  ASSERT_EQ(SavePictureGIF(path.c_str(), image), 0);

  RecordingProgress progress;
  RasterPicture p;
  p.LoadByName(path, &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(ErrorLogCount(), 0);
  // The caption is recorded together with the announced number of steps, here the 7 rows, and as
  // many steps must follow.
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading GIF:7"}));
  EXPECT_EQ(progress.steps, 7);
  // Several pages are written with local tables only: the depth comes from
  // the screen's flags, the palette from the first image's table.
  EXPECT_EQ(p.Width, 13);
  EXPECT_EQ(p.Height, 7);
  EXPECT_EQ(p.Bpp, 8);
  EXPECT_EQ(p.Kind, 'P');
  ASSERT_NE(p.Palette, nullptr);
  ASSERT_EQ(p.Palette->Count, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(p.Palette->Entry(i)[1], palette->GetSample(3 * i + 1));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(p.GetValue2D(x, y), raster->GetValue2D(x, y)) << x << "," << y;
}

TEST_F(GifPictureTest, DepthFromTheScreenPaletteFromTheLocalTable) {
  // The red values 100 to 115 occur nowhere in the global table, whose two reds are 0 and 1, so a
  // red of 103 in entry 3 proves that the local table was taken. Flags 0xC3 mean local table,
  // interlaced, 2 << 3 = 16 entries.
  Bytes local;
  for (int i = 0; i < 16; ++i) local.insert(local.end(), {std::uint8_t(100 + i), 1, 2});
  // Interlaced 2 x 3 image whose local table has 16 entries; the screen's
  // flags say 2 entries, so the picture has 1 bit and the values are cut.
  const std::string path = Write("LOCAL.GIF", Join({Header(2, 3, 0),
                                                   ImageBlock(2, 3, 0xC3, 4, ClearedCodes(4, {1, 2, 3, 5, 0, 1}), local),
                                                   {0x3B}}));
  RasterPicture p;
  p.LoadByName(path, nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 1);
  EXPECT_EQ(p.Kind, 'P');
  // The palette keeps all 16 entries although a 1-bit picture can only address two of them.
  ASSERT_EQ(p.Palette->Count, 16);
  EXPECT_EQ(p.Palette->Entry(3)[0], 103);
  // Rows come as 0, 2, 1.
  const unsigned want[3][2] = {{1, 0}, {0, 1}, {1, 1}};
  // The stored pairs (1, 2), (3, 5), (0, 1) lose all but their lowest bit and become (1, 0), (1,
  // 1), (0, 1). The second pair belongs to row 2 and the third to row 1.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(p.GetValue2D(x, y), want[y][x]) << x << "," << y;
}

TEST_F(GifPictureTest, WithoutTablesTheGrayPicture) {
  // The second image is all zeros, so a reader that went on and overwrote the first would fail on
  // the ones at both ends of the row.
  const std::string path = Write("GRAY.GIF", Join({Header(3, 1, -1), ImageBlock(3, 1, 0, 2, ClearedCodes(2, {1, 0, 1})),
                                                  ImageBlock(3, 1, 0, 2, ClearedCodes(2, {0, 0, 0})), {0x3B}}));
  RasterPicture p;
  p.LoadByName(path, nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'G');
  EXPECT_EQ(p.Palette, nullptr);
  EXPECT_EQ(p.GetValue2D(0, 0), 1u);  // the first image only
  EXPECT_EQ(p.GetValue2D(2, 0), 1u);
}

TEST_F(GifPictureTest, ResultCodes) {
  // clear, 1, 7 (above the next free code 6).
  const Bytes bad = Join({Header(3, 1, 0), ImageBlock(3, 1, 0, 2, Codes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})), {0x3B}});
  // The 61 codes of 3 bits fill 23 bytes. Cutting 10 bytes takes the terminator and 9 of those, so
  // the sub-block's length byte promises more than the file holds.
  Bytes cut = Join({Header(30, 1, 0), ImageBlock(30, 1, 0, 2, ClearedCodes(2, std::vector<unsigned>(30, 1)))});
  cut.resize(cut.size() - 10);
  Bytes noGif = Header(3, 1, 0);
  noGif[0] = 'X';
  // The full table would need 13 + 768 bytes; the 100 bytes used below stop after 29 entries,
  // before any image block.
  const Bytes bigTable = Header(3, 1, 7);
  const struct {
    const char* what;
    Bytes file;
    PictureResult result;
    // Tells whether the picture must hold rows after the call. Errors met once the image has begun
    // leave the rows in place, while a failure in the global table comes before they exist.
    bool rows;
  } cases[] = {
      {"code above the next", bad, pr::BadData, true},
      {"file ends in the data", cut, pr::IoError, true},
      {"file ends in the table", Bytes(bigTable.begin(), bigTable.begin() + 100), pr::IoError, false},
      {"minimum code size 0", Join({Header(3, 1, 0), ImageBlock(3, 1, 0, 0, {0})}), pr::BadData, true},
      {"not a GIF file", noGif, pr::Done, false},
      {"no image", Join({Header(3, 1, 0), {0x3B}}), pr::Done, false},
  };
  for (const auto& c : cases) {
    RasterPicture p;
    p.SetName(Write("r.gif", c.file));
    // Done by itself does not mean that a picture was loaded: a foreign file and a GIF without an
    // image both give Done with no data, so HasData has to be asked as well.
    EXPECT_EQ(LoadGifPicture(p, nullptr), c.result) << c.what;
    EXPECT_EQ(p.HasData(), c.rows) << c.what;
  }

  // Through the dispatcher: the error is logged and the picture freed; a
  // file that is not GIF goes to the probes.
  RasterPicture p;
  p.LoadByName(Write("BAD.GIF", bad), nullptr);
  EXPECT_FALSE(p.HasData());
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::BadData);
  // Without this the second load would add to the first entry and the count of 1 below would not
  // hold.
  ClearErrorLog();
  p.LoadByName(Write("NOGIF.GIF", noGif), nullptr);
  EXPECT_FALSE(p.HasData());
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::NothingLoaded);
}

// The end code is 4 bits wide because the pixels 0 and 1 add table entries 6 and 7, which use up
// the 3-bit codes. No spare bits follow it, so a reader that insists on looking ahead would
// wrongly report a short file.
TEST_F(GifPictureTest, CodesEndingWithTheDataAreWhole) {
  // clear, 1, 0, 1 in 3 bits and the end code in 4: exactly 16 bits; then the
  // same stream in sub-blocks of one byte.
  const Bytes codes = Codes({{4, 3}, {1, 3}, {0, 3}, {1, 3}, {5, 4}});
  // The data bytes are 0x0C and 0x52. The code for pixel 0 takes bits 6 to 8, so it straddles the
  // two sub-blocks and its bits must be carried across the length byte between them.
  Bytes split = {1, codes[1], 1, codes[2], 0};
  for (const Bytes& data : {codes, split}) {
    RasterPicture p;
    p.SetName(Write("w.gif", Join({Header(3, 1, 0), ImageBlock(3, 1, 0, 2, data), {0x3B}})));
    EXPECT_EQ(LoadGifPicture(p, nullptr), pr::Done);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(p.GetValue2D(0, 0), 1u);
    EXPECT_EQ(p.GetValue2D(1, 0), 0u);
    EXPECT_EQ(p.GetValue2D(2, 0), 1u);
  }
}

TEST_F(GifPictureTest, DecoderTablesThatCannotBeHadAreOutOfMemory) {
  // The file is written before a failure is armed, so only the picture and its load can be struck.
  const std::string path = Write("m.gif", Join({Header(3, 1, 0), ImageBlock(3, 1, 0, 2, ClearedCodes(2, {1, 0, 1})), {0x3B}}));
  for (long n = 1; n <= 3; ++n) {
    alloc_hook::Reset();
    alloc_hook::Scope fail(n);
    RasterPicture p;
    p.SetName(path);
    EXPECT_EQ(LoadGifPicture(p, nullptr), pr::OutOfMemory) << n;
  }
}

TEST_F(GifPictureTest, GifNamedOtherwiseIsFoundByTheProbe) {
  // The extension names another format, so the picture can only load if the content decides.
  const std::string path = Write("X.PCX", Join({Header(3, 1, 0), ImageBlock(3, 1, 0, 2, ClearedCodes(2, {1, 0, 1})), {0x3B}}));
  RasterPicture p;
  p.LoadByName(path, nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 3);
}

TEST_F(GifPictureTest, ImageMagickFilesReadAsTheLibraryReadsThem) {
  if (!test_files::HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
  // 200, 9 and 2 colours need at least 8, 4 and 1 bits per pixel, and the middle file is
  // interlaced as well.
  const std::string options[] = {"-colors 200", "-colors 9 -interlace Line", "-colors 2"};
  int n = 0;
  for (const std::string& o : options) {
    const std::string path = Path("IM" + std::to_string(n++) + ".GIF");
    ASSERT_TRUE(test_files::Run("convert-im6.q16 -size 47x31 gradient:red-blue -swirl 90 " + o + " 'gif:" + path +
                                "' >/dev/null 2>&1"));
    const Image image = LoadPictureGIF(path.c_str());
    ASSERT_NE(image.Raster, nullptr) << o;
    RasterPicture p;
    p.LoadByName(path, nullptr);
    ASSERT_TRUE(p.HasData()) << o;
    EXPECT_EQ(ErrorLogCount(), 0) << o;
    ASSERT_EQ(p.Width, 47);
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        const std::uint8_t* e = p.Palette->Entry(p.GetValue2D(x, y));
        // GetPixelRGB has red in its lowest byte, so the palette entry is packed in that order.
        // Comparing colours instead of indices leaves each reader free in how it stores pixels.
        ASSERT_EQ(image.GetPixelRGB(x, y), e[0] | (e[1] << 8) | (std::uint32_t{e[2]} << 16)) << o << " " << x << "," << y;
      }
  }
}

TEST_F(GifPictureTest, TruncatedAndDamagedFilesNeverFail) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(29, 17, 4);
  for (std::uint32_t y = 0; y < 17; ++y)
    for (std::uint32_t x = 0; x < 29; ++x) raster->SetValue2D(x, y, (x * y) & 15);
  image.SetRaster(raster);
  const std::string path = Path("whole.gif");
  ASSERT_EQ(SavePictureGIF(path.c_str(), image), 0);
  const Bytes whole = test_files::ReadFile(path);
  for (std::size_t size = 0; size < whole.size(); size += 2) {
    RasterPicture p;
    p.SetName(Write("cut.gif", Bytes(whole.begin(), whole.begin() + static_cast<long>(size))));
    const PictureResult r = LoadGifPicture(p, nullptr);
    // Done is allowed because a file cut within its signature is simply not a GIF. OutOfMemory is
    // not: a short file must not be mistaken for a lack of memory.
    EXPECT_TRUE(r == pr::Done || r == pr::IoError || r == pr::BadData) << size;
  }
  for (std::size_t at = 0; at < whole.size(); ++at) {
    // Each round starts from the whole file, so damage never adds up. The result is not checked,
    // since a changed palette byte still gives a valid picture; the load only has to return.
    Bytes damaged = whole;
    damaged[at] ^= static_cast<std::uint8_t>(0x5A + at);
    RasterPicture p;
    p.SetName(Write("damaged.gif", damaged));
    LoadGifPicture(p, nullptr);
  }
}

}  // namespace
