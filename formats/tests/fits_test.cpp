// LoadFITS and SaveFITS: cards and units the reader is given byte for byte,
// the header and rows the writer produces, every depth there and back,
// untrusted headers and truncation, and files exchanged with astropy and
// ImageMagick.
#include "formats/fits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

using test_tools::ReadFileBytes;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// FITS files are laid out in units of this size. One block holds 36 cards of 80 columns (36 * 80 =
// 2880), and headers and data units both start on a multiple of it.
constexpr size_t kBlock = 2880;

// Header blocks holding the given cards (each padded to 80 columns), padded
// with blanks to whole blocks.
Bytes Header(const std::vector<std::string>& cards) {
  // The END card is up to the caller, which lets tests build headers that run into a second block
  // or never end. An empty list gives no block at all, since there is nothing to round up.
  Bytes b;
  for (const std::string& card : cards) {
    std::string text = card;
    // resize also cuts, so a card longer than 80 characters loses its tail instead of shifting the
    // cards after it.
    text.resize(80, ' ');
    b.insert(b.end(), text.begin(), text.end());
  }
  // Rounds up to whole blocks: 6 cards are 480 bytes and become 2880, 36 cards stay at 2880, and
  // 37 cards (2960 bytes) become 5760.
  b.resize((b.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return b;
}

// A data unit padded with zeros to whole blocks.
Bytes Data(Bytes data) {
  // Same rounding as in Header, but with zero bytes, the fill of a data unit. Tests that need a
  // data unit cut short append plain Bytes instead of calling this.
  data.resize((data.size() + kBlock - 1) / kBlock * kBlock, 0);
  return data;
}

// Takes the left side by value, so a chain such as Header + Data + Header builds the file from
// left to right and leaves the named parts usable again.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Cards of a plain image unit with one NAXISn card per entry of axes. The extra cards go in before
// END. Nothing is checked, so negative or huge axes reach the reader as given.
std::vector<std::string> ImageCards(int bitpix, std::vector<int> axes, std::vector<std::string> extra = {}) {
  std::vector<std::string> cards = {"SIMPLE  =                    T", "BITPIX  = " + std::to_string(bitpix),
                                    "NAXIS   = " + std::to_string(axes.size())};
  for (size_t i = 0; i < axes.size(); ++i)
    cards.push_back("NAXIS" + std::to_string(i + 1) + "  = " + std::to_string(axes[i]));
  cards.insert(cards.end(), extra.begin(), extra.end());
  cards.push_back("END");
  return cards;
}

// The length must not exceed bytes.size(), because the end iterator is formed without a check.
Bytes Prefix(const Bytes& bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// LoadFITS takes a path, so the bytes go through a scratch file first. Every call uses the same
// name and overwrites the file of the call before.
Image LoadBytes(const Bytes& bytes) {
  const std::string path = ScratchPath("file.fits");
  test_tools::WriteFileBytes(path, bytes);
  return LoadFITS(path.c_str());
}

// The 80-column cards of a written header up to END.
std::vector<std::string> WrittenCards(const Bytes& file) {
  std::vector<std::string> cards;
  // Looks at the first block alone, so at most 36 cards come back. The std::min keeps a file
  // shorter than one block from being read past its end.
  for (size_t at = 0; at + 80 <= std::min(file.size(), kBlock); at += 80) {
    std::string card(file.begin() + at, file.begin() + at + 80);
    // Trailing blanks are dropped so expected cards can be written without padding. For an
    // all-blank card find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an empty
    // string.
    cards.push_back(card.substr(0, card.find_last_not_of(' ') + 1));
    if (cards.back() == "END") break;
  }
  return cards;
}

// A raster of `depth` bits (24: RGB 8, 48: RGB 16) with a pattern in every
// row byte.
Image MakePicture(int depth, uint32_t width, uint32_t height) {
  // The pattern is a function of byte index i and row y, modulo 256, and the writer tests work out
  // expected bytes from it. Changing the factors 29, 7 and 3 means changing those expectations
  // too. Float depths filled this way may hold NaNs, so tests that compare floats overwrite the
  // samples.
  Image image;
  Raster2DAbstract* raster = depth == 24   ? CreateRaster2DRGB(width, height, 8)
                             : depth == 48 ? CreateRaster2DRGB(width, height, 16)
                                           : CreateRaster2D(width, height, depth);
  // The length follows the raster's own plane count, so packed depths below 8 bits get their bytes
  // filled as well, several pixels to a byte.
  const uint64_t length = RowBytes(raster->GetPlanes(), width);
  for (uint32_t y = 0; y < height; ++y)
    for (uint64_t i = 0; i < length; ++i) raster->GetRowData(y)[i] = static_cast<uint8_t>(i * 29 + y * 7 + 3);
  image.SetRaster(raster);
  return image;
}

// Copies the row into a vector so that gtest compares and prints contents rather than pointers.
Bytes RowBytesOf(const Image& image, uint32_t y) {
  const uint8_t* row = image.Raster->GetRowData(y);
  return Bytes(row, row + RowBytes(image.Raster->GetPlanes(), image.Raster->GetSize1D()));
}

// The ASSERT lines return from this helper, not from the test that calls it. They stand before the
// loop because rows of b are read by a's height, which is valid once the sizes agree. Rows are
// compared as bytes, so floats must match bit for bit.
void ExpectSameRaster(const Image& a, const Image& b) {
  ASSERT_FALSE(a.IsEmpty());
  ASSERT_FALSE(b.IsEmpty());
  ASSERT_EQ(a.Raster->GetPlanes(), b.Raster->GetPlanes());
  ASSERT_EQ(a.Raster->GetSize1D(), b.Raster->GetSize1D());
  ASSERT_EQ(a.Raster->GetSize2D(), b.Raster->GetSize2D());
  for (uint32_t y = 0; y < a.Raster->GetSize2D(); ++y) EXPECT_EQ(RowBytesOf(a, y), RowBytesOf(b, y)) << "row " << y;
}

// ---- reader ----------------------------------------------------------------

TEST(FitsReader, StoredRowsGoBottomUp) {
  // The first stored row, 1 2 3, has to land in raster row 1 and the second, 4 5 6, in row 0.
  Image image = LoadBytes(Header(ImageCards(8, {3, 2})) + Data({1, 2, 3, 4, 5, 6}));
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetPlanes(), 8);
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{4, 5, 6}));
  EXPECT_EQ(RowBytesOf(image, 1), (Bytes{1, 2, 3}));
}

// Each case is a one-pixel file. The bytes 01 02 are 0x0102 in the default big-endian order and
// 0x0201 as little-endian; flipping the top bit gives 0x8102 and 0x8201. None of the files has a
// BZERO card, so the flip must not depend on one. Floats are swapped but not flipped: 3F C0 00 00
// is 1.5.
TEST(FitsReader, SampleTypesAndByteOrder) {
  struct Case {
    int bitpix;
    const char* xendian;  // null: no card
    Bytes stored;
    // A double holds every 32-bit integer exactly. The 64-bit cases expect the small value 7, so
    // they lose nothing either.
    double value;
  };
  const Case cases[] = {
      // Signed 16-bit samples become unsigned by their top bit, as the
      // BZERO 32768 of unsigned data declares.
      {16, nullptr, {0x01, 0x02}, 0x8102},
      {16, nullptr, {0x80, 0x00}, 0},
      {16, "'LITTLE'", {0x01, 0x02}, 0x8201},
      {32, nullptr, {0x80, 0, 0, 5}, 5},
      {32, nullptr, {0, 0, 0, 0}, 2147483648.0},
      {32, "'LITTLE'", {5, 0, 0, 0x80}, 5},
      {32, "'BIG'", {0x80, 0, 0, 5}, 5},
      {32, "BIG", {0x80, 0, 0, 5}, 5},
      {32, "' BIG '", {5, 0, 0, 0x80}, 5},  // only BIG exactly is big-endian
      {64, nullptr, {0x80, 0, 0, 0, 0, 0, 0, 7}, 7},
      {64, "'LITTLE'", {7, 0, 0, 0, 0, 0, 0, 0x80}, 7},
      {-32, nullptr, {0x3F, 0xC0, 0, 0}, 1.5},
      {-64, nullptr, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}, -2.5},
      {-64, "'LITTLE'", {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, -2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitpix) + " " + (c.xendian ? c.xendian : "-"));
    std::vector<std::string> extra;
    // The comment after the slash checks that it does not become part of the value, which would
    // keep 'BIG' from matching.
    if (c.xendian) extra.push_back(std::string("XENDIAN = ") + c.xendian + " / byte order");
    Image image = LoadBytes(Header(ImageCards(c.bitpix, {1, 1}, extra)) + Data(c.stored));
    ASSERT_FALSE(image.IsEmpty());
    // Float rasters report a negative plane count, so BITPIX and GetPlanes agree for these types
    // without any mapping.
    EXPECT_EQ(image.Raster->GetPlanes(), c.bitpix);
    EXPECT_EQ(image.Raster->GetValue2Dd(0, 0), c.value);
  }
}

TEST(FitsReader, CardsAreSplitAtTheirMarks) {
  // Blanks inside the keyword are dropped, the value ends at a slash, and a
  // card without '=' or '/' is all keyword.
  Image image = LoadBytes(Header({"SIMPLE = T", "BIT PIX= 8 / bits", "N A X I S = 2", "NAXIS1=2/columns",
                                  "NAXIS2 =    1    / rows", "NAXIS0003 = 9", "HISTORY NAXIS1 takes none", "END"}) +
                          Data({7, 9}));
  ASSERT_FALSE(image.IsEmpty());
  // A width of 2 shows that "NAXIS1=2/columns" was read without blanks around its marks, and that
  // the HISTORY card, which mentions NAXIS1 but has no '=', did not change it.
  EXPECT_EQ(image.Raster->GetSize1D(), 2u);
  EXPECT_EQ(image.Raster->GetSize2D(), 1u);
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{7, 9}));
}

TEST(FitsReader, ExtensionsFollowTheFlag) {
  // With NAXIS 0 there is no data unit, so the extension's header starts in the very next block.
  const Bytes primary0 = Header({"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 0", "EXTEND  = T", "END"});
  const Bytes extension = Header({"XTENSION= 'IMAGE   '", "BITPIX  = 8", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 1",
                                  "PCOUNT  = 0", "GCOUNT  = 1", "END"}) +
                          Data({8, 9});
  Image image = LoadBytes(primary0 + extension);
  ASSERT_FALSE(image.IsEmpty());
  // The extension has no SIMPLE card; the EXTEND flag of the primary unit is what makes the reader
  // go on to it.
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{8, 9}));

  // A later unit replaces an earlier picture.
  const Bytes primaryImage = Header(ImageCards(8, {3, 1}, {"EXTEND  = T"})) + Data({1, 2, 3});
  // The primary row has three samples and the extension's two, so the result shows which unit the
  // picture came from.
  image = LoadBytes(primaryImage + extension);
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{8, 9}));

  // An extension that does not fit keeps the picture before it.
  image = LoadBytes(primaryImage + Header({"XTENSION= 'IMAGE'", "NAXIS = 2", "NAXIS1 = 5000", "NAXIS2 = 5000", "END"}) +
                    Data({1}));
  // The failed extension declares 5000 * 5000 samples but has one block of data. The reader must
  // give up that unit without dropping the picture it already holds.
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{1, 2, 3}));

  // A unit of more than four axes ends the load: the next header cannot be
  // found.
  image = LoadBytes(Header(ImageCards(8, {1, 1, 1, 1, 1}, {"EXTEND  = T"})) + Data({1}) + extension);
  // The extension behind the five-axis unit is a valid picture, so an empty result means the
  // reader stopped instead of going on to it.
  EXPECT_TRUE(image.IsEmpty());
}

TEST(FitsReader, EveryCardCountsWhateverTheState) {
  // A card after END in the same block still sets its keyword.
  Image image =
      LoadBytes(Header({"SIMPLE = T", "BITPIX = 8", "NAXIS = 2", "NAXIS1 = 3", "NAXIS2 = 1", "END", "NAXIS1 = 2"}) +
                Data({5, 6}));
  ASSERT_FALSE(image.IsEmpty());
  // The header block says NAXIS1 = 3 before END and NAXIS1 = 2 after it; the later card wins.
  EXPECT_EQ(image.Raster->GetSize1D(), 2u);

  // Without the extension flag the next unit's one-block header is read as
  // cards of the same unit, and its data unit replaces the picture.
  image = LoadBytes(Header(ImageCards(8, {3, 1})) + Data({1, 2, 3}) +
                    Header({"XTENSION= 'IMAGE'", "NAXIS1 = 2", "END"}) + Data({8, 9}));
  ASSERT_FALSE(image.IsEmpty());
  // The second header gives just NAXIS1. BITPIX, NAXIS and NAXIS2 keep their values from the first
  // header, which is why two samples in one row come out.
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{8, 9}));
}

// A colour cube has three samples per pixel as its first axis, then width, then height. Axes 3, 4,
// 2 with samples 10 to 33 make two rows of 12 bytes. The first stored row, 10 to 21, becomes
// raster row 1, and row 0 starts with 22, 23, 24.
TEST(FitsReader, ColourCubes) {
  Bytes samples;
  for (int i = 0; i < 24; ++i) samples.push_back(static_cast<uint8_t>(10 + i));
  Image image = LoadBytes(Header(ImageCards(8, {3, 4, 2})) + Data(samples));
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  EXPECT_EQ(image.Raster->GetSize1D(), 4u);
  EXPECT_EQ(image.Raster->GetSize2D(), 2u);
  EXPECT_EQ(RowBytesOf(image, 1), Bytes(samples.begin(), samples.begin() + 12));
  // The first sample of a pixel is the low byte of the packed colour.
  EXPECT_EQ(image.GetPixelRGB(0, 0), 22u | 23u << 8 | 24u << 16);

  // Each 16-bit channel gets the same swap and top bit flip as a gray sample: the stored 01 02
  // becomes 0x8102 and lies in the raster as 02 81, low byte first.
  Image wide = LoadBytes(Header(ImageCards(16, {3, 1, 1})) + Data({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  ASSERT_FALSE(wide.IsEmpty());
  EXPECT_EQ(wide.Raster->GetPlanes(), 48);
  EXPECT_EQ(RowBytesOf(wide, 0), (Bytes{0x02, 0x81, 0x04, 0x83, 0x06, 0x85}));

  // The refused shapes are a first axis other than 3, a cube of 32-bit samples, a single axis, and
  // a fourth axis even of length 1. Each would fit in the one block of data given, so it is the
  // shape that is refused and not the file size.
  for (auto cards :
       {ImageCards(8, {4, 4, 2}), ImageCards(32, {3, 4, 2}), ImageCards(8, {24}), ImageCards(8, {3, 4, 2, 1})})
    EXPECT_TRUE(LoadBytes(Header(cards) + Data(samples)).IsEmpty());
}

TEST(FitsReader, HeadersThatGiveNoPicture) {
  const Bytes data = Data({1, 2, 3, 4});
  struct Case {
    const char* what;
    Bytes file;
  };
  // Without END in its first block a header goes on to a second one only if that first block
  // passes a test. This list fails it by SIMPLE = F, the next by having no BITPIX card, which
  // leaves the depth at 0.
  std::vector<std::string> noEnd = {"SIMPLE  = F", "BITPIX  = 8", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 2"};
  std::vector<std::string> noBitpix = {"SIMPLE  = T", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 2"};
  // Every entry must give an empty image. Axes of 2147483647 multiply to about 4.6e18 samples, and
  // the 16-bit cube to 6e10 bytes, far more than the file has. The short data unit has 3 of 4
  // bytes. The short header is cut at byte 2000: its six cards, END included, take 480 bytes, but
  // the block is incomplete.
  const Case cases[] = {
      {"SIMPLE F without END in the first block", Header(noEnd) + Header({"END"}) + data},
      {"BITPIX 0 without END in the first block", Header(noBitpix) + Header({"END"}) + data},
      {"no such depth", Header(ImageCards(12, {2, 2})) + data},
      {"negative axis", Header(ImageCards(8, {-2, 2})) + data},
      {"axes beyond the file", Header(ImageCards(8, {2147483647, 2147483647})) + data},
      {"cube beyond the file", Header(ImageCards(16, {3, 100000, 100000})) + data},
      {"short data unit", Header(ImageCards(8, {2, 2})) + Bytes{1, 2, 3}},
      {"no data unit", Header(ImageCards(8, {2, 2}))},
      {"short header", Prefix(Header(ImageCards(8, {2, 2})), 2000)},
      {"empty file", Bytes{}},
  };
  for (const Case& c : cases) EXPECT_TRUE(LoadBytes(c.file).IsEmpty()) << c.what;
  // A path that cannot be opened and a null path both give an empty image rather than a crash.
  EXPECT_TRUE(LoadFITS(ScratchPath("missing.fits").c_str()).IsEmpty());
  EXPECT_TRUE(LoadFITS(nullptr).IsEmpty());

  // A first block that passes the test goes on to the header's next block.
  Image image = LoadBytes(Header({"SIMPLE  = T", "BITPIX  = 8", "NAXIS   = 2"}) +
                          Header({"NAXIS1  = 2", "NAXIS2  = 2", "END"}) + data);
  // The counterpart of the refused headers: SIMPLE = T and a nonzero BITPIX in the first block let
  // the axes and END follow in the second.
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(RowBytesOf(image, 0), (Bytes{3, 4}));
}

TEST(FitsReader, RasterThatCannotBeMadeGivesNoPicture) {
  // A complete file, 4 * 3 samples of 2 bytes, so the empty result below can come from the
  // allocation alone.
  const Bytes file = Header(ImageCards(16, {4, 3})) + Data(Bytes(24, 1));
  const std::string path = ScratchPath("noalloc.fits");
  test_tools::WriteFileBytes(path, file);
  // The scope is opened after the path and the file are made, so that their allocations stay
  // outside it.
  alloc_hook::Scope fail(1, true);
  EXPECT_TRUE(LoadFITS(path.c_str()).IsEmpty());
}

TEST(FitsReader, EveryTruncationEndsCleanly) {
  Bytes samples;
  for (int i = 0; i < 3000; ++i) samples.push_back(static_cast<uint8_t>(i * 7));
  // The layout is one header block, 3 * 25 * 20 * 2 = 3000 bytes of colour cube padded to two
  // blocks, the extension's header block, and 10 * 5 * 8 = 400 bytes of doubles padded to one.
  // That makes five blocks, 14400 bytes.
  const Bytes file = Header(ImageCards(16, {3, 25, 20}, {"EXTEND  = T"})) + Data(samples) +
                     Header({"XTENSION= 'IMAGE'", "BITPIX  = -64", "NAXIS = 2", "NAXIS1 = 10", "NAXIS2 = 5", "END"}) +
                     Data(Bytes(400, 0x3F));
  // Steps are finer up to byte 6000, which covers the primary header and its samples (they end at
  // 5880), and coarser after it. 37 shares no factor with 80 or 2880, so cuts fall at changing
  // columns of the cards.
  for (size_t length = 0; length <= file.size(); length += length < 6000 ? 37 : 211) {
    Image image = LoadBytes(Prefix(file, length));
    if (image.IsEmpty()) continue;
    // Only a unit read whole gives a picture.
    const int planes = image.Raster->GetPlanes();
    EXPECT_TRUE(planes == 48 || planes == -64) << length;
    // The cube needs its header and 3000 bytes of samples, so at least 5880 bytes. The double
    // picture starts after four blocks and needs 400 more, so at least 11920. Padding after the
    // samples is not counted.
    EXPECT_GE(length, planes == 48 ? kBlock + 3000 : 4 * kBlock + 400) << length;
  }
}

// ---- writer ----------------------------------------------------------------

TEST(FitsWriter, HeaderAndRowsOf8Bits) {
  Image image = MakePicture(8, 100, 50);
  const std::string path = ScratchPath("eight.fits");
  ASSERT_EQ(SaveFITS(path.c_str(), image), 0);
  const Bytes file = ReadFileBytes(path);
  // The rows take 100 * 50 = 5000 bytes, and 760 more fill the second data block, for three blocks
  // in all.
  ASSERT_EQ(file.size(), kBlock + 5000 + 760);
  const std::vector<std::string> expected = {
      "SIMPLE  =                    T", "BITPIX  =                    8", "NAXIS   =                  2",
      "NAXIS1  =                  100", "NAXIS2  =                   50", "DATAMIN =                    0",
      "DATAMAX =                  255", "HISTORY Created by ravlin.",     "END"};
  EXPECT_EQ(WrittenCards(file), expected);
  // Nine cards take 720 bytes; the rest of the header block must be blanks, whereas the data unit
  // is filled with zeros.
  EXPECT_EQ(Bytes(file.begin() + 80 * 9, file.begin() + kBlock), Bytes(kBlock - 80 * 9, ' '));
  // The bottom row, 49, is stored first and row 0 last, the mirror of what the reader does.
  EXPECT_EQ(Bytes(file.begin() + kBlock, file.begin() + kBlock + 100), RowBytesOf(image, 49));
  EXPECT_EQ(Bytes(file.begin() + kBlock + 4900, file.begin() + kBlock + 5000), RowBytesOf(image, 0));
  EXPECT_EQ(Bytes(file.begin() + kBlock + 5000, file.end()), Bytes(760, 0));

  // 48 * 60 is exactly one block. No padding is due here, and a writer that added a full block of
  // it would give three blocks instead of two.
  ASSERT_EQ(SaveFITS(path.c_str(), MakePicture(8, 48, 60)), 0);
  EXPECT_EQ(ReadFileBytes(path).size(), 2 * kBlock);
}

TEST(FitsWriter, IntegerSamplesAndOffsets) {
  // Integer samples of 16 bits and more are stored big-endian with the top bit flipped. The 16-bit
  // pixel has raster bytes 90, 119, low byte first, so 119 ^ 0x80 is stored and then 90. At 64
  // bits the high byte is 549 % 256 = 37 before the flip; % binds tighter than ^.
  struct Case {
    int depth;
    std::vector<std::string> cards;  // from BITPIX on, before HISTORY
    // For packed depths this follows from the byte 90, which is 0x5A or 01011010. At 4 bits the
    // high nibble 5 widens to 5 * 17 = 0x55. At 1 bit the first two pixels are 0 and 1 and become
    // 0 and 255.
    Bytes first;                     // bytes of the first pixel of the top stored row
  };
  // Pixel (0, 49) of MakePicture starts with the bytes 3 + 7 * 49 = 346 -> 90, 119, 148, ...
  const Case cases[] = {
      {16,
       {"BITPIX  =                    16", "NAXIS   =                  2", "NAXIS1  =                    2",
        "NAXIS2  =                   50", "DATAMIN =                    0", "DATAMAX =                65535",
        "BZERO   =                32768"},
       {119 ^ 0x80, 90}},
      {32,
       {"BITPIX  =                    32", "NAXIS   =                  2", "NAXIS1  =                    2",
        "NAXIS2  =                   50", "DATAMIN =                    0", "DATAMAX =           4294967295",
        "BZERO   =           2147483648"},
       {177 ^ 0x80, 148, 119, 90}},
      {64,
       {"BITPIX  =                    64", "NAXIS   =                  2", "NAXIS1  =                    2",
        "NAXIS2  =                   50", "DATAMIN =                    0", "DATAMAX =  9223372036854775807",
        "BZERO   =  9223372036854775808"},
       {(3 + 7 * 49 + 29 * 7) % 256 ^ 0x80, 8, 235, 206, 177, 148, 119, 90}},
      {24,
       {"BITPIX  =                    8", "NAXIS   =                  3", "NAXIS1  =           3",
        "NAXIS2  =                    2", "NAXIS3  =                   50", "DATAMIN =                    0",
        "DATAMAX =                  255"},
       {90, 119, 148}},
      {4,
       {"BITPIX  =                    8", "NAXIS   =                  2", "NAXIS1  =                    2",
        "NAXIS2  =                   50", "DATAMIN =                    0", "DATAMAX =                  255"},
       {0x55}},
      // Widened rows: the range is that of the written samples.
      {1,
       {"BITPIX  =                    8", "NAXIS   =                  2", "NAXIS1  =                    2",
        "NAXIS2  =                   50", "DATAMIN =                    0", "DATAMAX =                  255"},
       {0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // Fifty rows make y = 49 the first stored row, the one whose bytes the cases are worked out
    // for.
    Image image = MakePicture(c.depth, 2, 50);
    const std::string path = ScratchPath("int.fits");
    ASSERT_EQ(SaveFITS(path.c_str(), image), 0);
    const Bytes file = ReadFileBytes(path);
    // SIMPLE, HISTORY and END are common to all depths. The comparison is on whole cards, so the
    // blanks before each value count as well.
    std::vector<std::string> expected = {"SIMPLE  =                    T"};
    expected.insert(expected.end(), c.cards.begin(), c.cards.end());
    expected.push_back("HISTORY Created by ravlin.");
    expected.push_back("END");
    EXPECT_EQ(WrittenCards(file), expected);
    ASSERT_GE(file.size(), kBlock + c.first.size());
    EXPECT_EQ(Bytes(file.begin() + kBlock, file.begin() + kBlock + c.first.size()), c.first);
    EXPECT_EQ(file.size() % kBlock, 0u);
  }
}

TEST(FitsWriter, FloatRangeCards) {
  Image image;
  // A NaN counts for neither card; six decimals of 1e100 would run past the
  // card.
  Raster2DAbstract* raster = CreateRaster2D(3, 1, -64);
  raster->SetValue2Dd(0, 0, NAN);
  raster->SetValue2Dd(1, 0, -1.25);
  raster->SetValue2Dd(2, 0, 1e100);
  image.SetRaster(raster);
  const std::string path = ScratchPath("float.fits");
  ASSERT_EQ(SaveFITS(path.c_str(), image), 0);
  const std::vector<std::string> cards = WrittenCards(ReadFileBytes(path));
  // SIMPLE, BITPIX, NAXIS, two axes, DATAMIN, DATAMAX, HISTORY and END: float files carry no BZERO
  // card. The indexes below rely on this order.
  ASSERT_EQ(cards.size(), 9u);
  EXPECT_EQ(cards[1], "BITPIX  =                    -64");
  EXPECT_EQ(cards[5], "DATAMIN =            -1.250000");
  // The large value switches to an exponent, while -1.25 keeps six decimals.
  EXPECT_EQ(cards[6], "DATAMAX =  1.000000000000E+100");
}

TEST(FitsWriter, EveryDepthComesBackAndTheRasterIsUnchanged) {
  // These depths are stored without loss. Depths 1, 2, 4 and 48 are converted on writing and have
  // their own test.
  for (int depth : {8, 16, 32, 64, -32, -64, 24}) {
    SCOPED_TRACE(depth);
    Image image = MakePicture(depth, 13, 7);
    if (depth < 0)  // patterned bytes could be NaNs, which compare with nothing
      for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 13; ++x) image.Raster->SetValue2Dd(x, y, x * 1.5 - y * 100.25);
    // Taken before saving, so that the comparison after SaveFITS shows whether swapping and
    // flipping the samples touched the caller's raster. It needs the copy to have a raster of its
    // own.
    Image before(image);
    const std::string path = ScratchPath("back.fits");
    ASSERT_EQ(SaveFITS(path.c_str(), image), 0);
    ExpectSameRaster(image, before);
    ExpectSameRaster(LoadFITS(path.c_str()), image);
  }
}

TEST(FitsWriter, ConvertedDepths) {
  struct Case {
    int depth, bitpix;
  };
  // Depths below 8 bits widen to 8. A 48-bit colour raster is written as 64-bit samples, not as a
  // cube, so it comes back as a raster of 64 planes.
  for (Case c : {Case{1, 8}, Case{2, 8}, Case{4, 8}, Case{48, 64}}) {
    SCOPED_TRACE(c.depth);
    Image image = MakePicture(c.depth, 9, 3);
    const std::string path = ScratchPath("conv.fits");
    ASSERT_EQ(SaveFITS(path.c_str(), image), 0);
    Image back = LoadFITS(path.c_str());
    ASSERT_FALSE(back.IsEmpty());
    ASSERT_EQ(back.Raster->GetPlanes(), c.bitpix);
    std::unique_ptr<Raster1DAbstract> expected(CreateRaster1D(9, c.bitpix));
    for (uint32_t y = 0; y < 3; ++y) {
      // Set converts the source row to the depth of the expected row. The file must hold the same
      // result as the library's own row conversion, so no table of values is needed here. Writer
      // and reader both turn the rows over, so y is the same on both sides.
      expected->Set(*image.Raster->GetRowRaster(y));
      EXPECT_EQ(RowBytesOf(back, y), Bytes(expected->Data1D, expected->Data1D + RowBytes(c.bitpix, 9)));
    }
  }
}

TEST(FitsWriter, Failures) {
  // An image without a raster has its own code, -10; trouble with the file gives -1.
  EXPECT_EQ(SaveFITS(ScratchPath("none.fits").c_str(), Image()), -10);
  Image image = MakePicture(8, 4, 4);
  EXPECT_EQ(SaveFITS((ScratchPath("missing") + "/dir/x.fits").c_str(), image), -1);
  // Opening /dev/full works but writing to it fails for lack of space, which tests the write path
  // as opposed to the open path above. The check passes over systems where the device is absent or
  // not writable.
  if (test_tools::Run("test -w /dev/full")) {
    EXPECT_EQ(SaveFITS("/dev/full", image), -1);
  }

  // A conversion row that cannot be made is no success, and no file is left.
  Image four = MakePicture(4, 4, 4);
  const std::string path = ScratchPath("noalloc.fits");
  {
    // Depth 4 needs a conversion row, so there is an allocation to fail. The scope ends with this
    // block, before the file system is asked about the path.
    alloc_hook::Scope fail(1, true);
    EXPECT_EQ(SaveFITS(path.c_str(), four), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  // Both extensions are registered.
  for (const char* name : {"reg.FITS", "reg.FTS"}) {
    // SavePicture and LoadPicture are given just a name here, so the round trip works if the
    // registry finds the FITS functions by extension, in capitals too.
    ASSERT_EQ(SavePicture(ScratchPath(name).c_str(), image), 0);
    ExpectSameRaster(LoadPicture(ScratchPath(name).c_str()), image);
  }
}

// ---- other programs' files -------------------------------------------------

bool HaveAstropy() {
  // Tries the import instead of looking for a package, so a Python without astropy counts as not
  // having it. The cast is needed because AssertionResult converts to bool explicitly.
  return static_cast<bool>(test_tools::Run(std::string(test_tools::kPython) + " -c 'from astropy.io import fits'"));
}

::testing::AssertionResult Python(const std::string& script) {
  const std::string path = ScratchPath("script.py");
  // The temporary stream is closed at the end of this statement, so the script is completely on
  // disk before Python starts.
  std::ofstream(path) << script;
  return test_tools::Run(std::string(test_tools::kPython) + " '" + path + "'");
}

// Each case: a numpy type and our raster depth for it; the raster holds the
// values astropy holds.
struct NumpyCase {
  // Used in three places: as the numpy type in the script, in the file name and in the trace.
  const char* dtype;
  int depth;
};
const NumpyCase kNumpyCases[] = {{"uint8", 8}, {"uint16", 16}, {"uint32", 32}, {"float32", -32}, {"float64", -64}};

// The expected value of astropy's pixel (column x, stored row k).
double NumpyValue(const NumpyCase& c, uint32_t x, uint32_t k) {
  // This has to match the formula in the Python script of the test below, factor by factor. The
  // pattern stays at or below 250, so 250 * 250 = 62500 fits 16 bits and 250 * 17000000 =
  // 4250000000 fits 32 bits, both with the top bit set. The float values are multiples of 0.5 and
  // exact in both float types.
  const double v = static_cast<double>((x * 37 + k * 101) % 251);
  if (c.depth < 0) return v * 0.5 - 40;
  if (c.depth == 8) return v;
  if (c.depth == 16) return v * 250;
  return v * 17000000;
}

TEST(FitsTools, AstropyFilesReadAsAstropyReadsThem) {
  if (!HaveAstropy()) GTEST_SKIP() << "python3-astropy is not installed";
  const uint32_t width = 11, rows = 6;
  for (const NumpyCase& c : kNumpyCases) {
    SCOPED_TRACE(c.dtype);
    const std::string path = ScratchPath(std::string(c.dtype) + ".fits");
    // The Python text of the scaling in NumpyValue; the two must change together.
    const std::string scale = c.depth < 0     ? "v * 0.5 - 40"
                              : c.depth == 8  ? "v"
                              : c.depth == 16 ? "v * 250"
                                              : "v * 17000000";
    // np.mgrid gives k as the row and x as the column index. The values are computed as float64
    // and then converted to the type under test.
    ASSERT_TRUE(Python("import numpy as np\nfrom astropy.io import fits\nk, x = np.mgrid[0:" + std::to_string(rows) +
                       ", 0:" + std::to_string(width) + "]\nv = (x * 37 + k * 101) % 251\nfits.PrimaryHDU((" + scale +
                       ").astype(np.float64).astype(np." + c.dtype + ")).writeto('" + path + "', overwrite=True)\n"));
    Image image = LoadFITS(path.c_str());
    ASSERT_FALSE(image.IsEmpty());
    ASSERT_EQ(image.Raster->GetPlanes(), c.depth);
    ASSERT_EQ(image.Raster->GetSize1D(), width);
    ASSERT_EQ(image.Raster->GetSize2D(), rows);
    // k counts rows as stored, from the bottom, so it is raster row rows - 1 - k.
    for (uint32_t k = 0; k < rows; ++k)
      for (uint32_t x = 0; x < width; ++x)
        ASSERT_EQ(image.Raster->GetValue2Dd(x, rows - 1 - k), NumpyValue(c, x, k)) << x << "," << k;
  }

  // An RGB cube in an image extension after an empty primary unit.
  const std::string path = ScratchPath("cube.fits");
  // numpy lists the axes slowest first, so the shape (2, 5, 3) becomes NAXIS1 = 3, NAXIS2 = 5,
  // NAXIS3 = 2: two rows of five pixels.
  ASSERT_TRUE(
      Python("import numpy as np\nfrom astropy.io import fits\n"
             "d = (np.arange(2 * 5 * 3) * 7 % 256).astype(np.uint8).reshape(2, 5, 3)\n"
             "fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(d)]).writeto('" +
             path + "', overwrite=True)\n"));
  Image cube = LoadFITS(path.c_str());
  ASSERT_FALSE(cube.IsEmpty());
  ASSERT_EQ(cube.Raster->GetPlanes(), 24);
  // Samples 0 to 14 are the first stored row and so raster row 1; row 0 holds the 15 after them.
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(cube.Raster->GetRowData(1)[i], i * 7 % 256);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(cube.Raster->GetRowData(0)[i], (i + 15) * 7 % 256);
}

TEST(FitsTools, AstropyReadsOurFiles) {
  if (!HaveAstropy()) GTEST_SKIP() << "python3-astropy is not installed";
  // astropy dumps the values it reads, stored row by stored row, as text.
  const uint32_t width = 37, rows = 23;
  for (int depth : {1, 2, 4, 8, 16, 32, 64, -32, -64, 24}) {
    SCOPED_TRACE(depth);
    Image image = MakePicture(depth, width, rows);
    if (depth < 0)
      for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < width; ++x) image.Raster->SetValue2Dd(x, y, x * 0.75 - y * 3);
    const std::string path = ScratchPath("ours.fits");
    const std::string dump = ScratchPath("ours.txt");
    ASSERT_EQ(SaveFITS(path.c_str(), image), 0);
    // fits.getdata applies BZERO, so the dump has the unsigned values and not the stored signed
    // ones. Integers are printed through int to keep all their digits, and flatten walks the
    // stored rows in order, with the three samples of a colour pixel next to each other.
    ASSERT_TRUE(
        Python("import warnings\nwarnings.simplefilter('ignore')\nfrom astropy.io import fits\n"
               "d = fits.getdata('" +
               path + "')\nopen('" + dump +
               "', 'w').write(' '.join("
               "repr(int(v)) if d.dtype.kind in 'iu' else repr(float(v)) for v in d.flatten()))\n"));
    std::ifstream in(dump);
    std::vector<std::string> values;
    for (std::string v; in >> v;) values.push_back(v);
    std::vector<std::string> expected;
    // One 8-bit row reused for every y. Its contents are used for the depths below 8.
    std::unique_ptr<Raster1DAbstract> widened(CreateRaster1D(width, 8));
    for (uint32_t k = 0; k < rows; ++k) {
      // Expected values are listed in stored order, bottom row first, to line up with the dump.
      const uint32_t y = rows - 1 - k;
      widened->Set(*image.Raster->GetRowRaster(y));
      for (uint32_t x = 0; x < width; ++x) {
        Raster2DAbstract& r = *image.Raster;
        if (depth > 0 && depth < 8) {
          // Low depths are written widened to 8 bits.
          expected.push_back(std::to_string(widened->GetValue1D(x)));
        } else if (depth == 24) {
          const uint32_t rgb = image.GetPixelRGB(x, y);
          // Red, green and blue are taken from the low byte up, the order in which the cube stores
          // them.
          for (int ch = 0; ch < 3; ++ch) expected.push_back(std::to_string(rgb >> (8 * ch) & 0xFF));
        } else if (depth < 0) {
          char text[64];
          // Seventeen significant digits bring any double back exactly.
          std::snprintf(text, sizeof text, "%.17g", r.GetValue2Dd(x, y));
          expected.push_back(text);
        } else if (depth == 64) {
          uint64_t v = 0;
          // Read as raw bytes because a double keeps 53 bits and would round the low digits of
          // these patterns.
          std::memcpy(&v, r.GetRowData(y) + 8 * x, 8);
          expected.push_back(std::to_string(v));
        } else {
          expected.push_back(std::to_string(uint32_t(r.GetValue2D(x, y))));
        }
      }
    }
    // Floats are compared as numbers because the texts differ for equal values: Python prints -3.0
    // where %.17g prints -3. The size check comes first since the loop indexes both lists.
    if (depth < 0) {
      ASSERT_EQ(values.size(), expected.size());
      for (size_t i = 0; i < values.size(); ++i) EXPECT_DOUBLE_EQ(std::stod(values[i]), std::stod(expected[i])) << i;
    } else {
      EXPECT_EQ(values, expected);
    }
  }
}

// ImageMagick's FITS file of `source` converted with `options`, at `path`.
// Some Debian builds of ImageMagick 6 (6.9.11-60 deb12u17) exit 1
// after writing a complete FITS file, so the exit status is not the judge:
// the file must exist, be non-empty and read back (checked by the caller).
::testing::AssertionResult MagickFits(const std::string& source, const std::string& options,
                                      const std::string& path) {
  const std::string command =
      std::string(test_tools::kConvert) + " '" + source + "' " + options + " 'fits:" + path + "'";
  // Removes the output of an earlier run; otherwise a stale file would pass the existence check
  // below.
  std::filesystem::remove(path);
  const ::testing::AssertionResult ran = test_tools::Run(command);
  std::error_code error;
  // The error_code overload reports a missing file through error instead of throwing.
  const auto size = std::filesystem::file_size(path, error);
  if (!error && size > 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no FITS file from `" << command << "`"
                                       << (ran ? std::string(", which exited 0") : ": " + std::string(ran.message()));
}

// A 16-bit binary PGM's samples, row by row (empty when it is not one).
std::vector<uint32_t> Pgm16Samples(const std::string& path, uint32_t width, uint32_t rows) {
  const Bytes bytes = ReadFileBytes(path);
  const std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(rows) + "\n65535\n";
  // The size is compared first, so the header bytes are read when there are enough of them. For 37
  // x 23 that is 15 bytes of header and 2 * 851 of samples. The header must match exactly; a
  // comment line or another maxval gives the empty result.
  if (bytes.size() != header.size() + 2 * size_t(width) * rows ||
      std::string(bytes.begin(), bytes.begin() + header.size()) != header)
    return {};
  std::vector<uint32_t> samples;
  for (size_t i = header.size(); i < bytes.size(); i += 2) samples.push_back(bytes[i] << 8 | bytes[i + 1]);
  return samples;
}

TEST(FitsTools, SixteenBitFilesAgreeWithNetpbmAndImageMagick) {
  const uint32_t width = 37, rows = 23;
  // Values across the whole range, the top bit set and clear.
  std::vector<uint32_t> values;
  // The first two samples pin both ends of the range. After them the step of 2731 wraps around: i
  // = 12 gives 32772, with the top bit set, and i = 24 gives 65544 - 65536 = 8.
  for (uint32_t i = 0; i < width * rows; ++i) values.push_back(i == 0 ? 0 : i == 1 ? 0xFFFF : (i * 2731) & 0xFFFF);
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(rows) + "\n65535\n";
  // PGM stores 16-bit samples high byte first.
  for (uint32_t v : values) pgm += {static_cast<char>(v >> 8), static_cast<char>(v)};
  const std::string source = test_tools::WriteText("source.pgm", pgm);
  // netpbm stores the top row first (its documentation calls FITS row order
  // ambiguous); ImageMagick and this library the bottom row first.
  auto expectValues = [&](const Image& image, const std::string& what, bool topFirst = false) {
    // These assertions end the lambda and not the test, so one tool's failure does not keep the
    // other tools from being tried.
    ASSERT_FALSE(image.IsEmpty()) << what;
    ASSERT_EQ(image.Raster->GetPlanes(), 16) << what;
    ASSERT_EQ(image.Raster->GetSize1D(), width) << what;
    ASSERT_EQ(image.Raster->GetSize2D(), rows) << what;
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x)
        ASSERT_EQ(image.Raster->GetValue2D(x, topFirst ? rows - 1 - y : y), values[y * width + x])
            << what << " " << x << "," << y;
  };

  // Set by each tool that is present, so the test is skipped when it compared nothing at all.
  bool any = false;
  if (test_tools::HaveTool("pamtofits")) {
    any = true;
    const std::string theirs = ScratchPath("netpbm.fits");
    ASSERT_TRUE(test_tools::Run("pamtofits '" + source + "' > '" + theirs + "'"));
    expectValues(LoadFITS(theirs.c_str()), "pamtofits", true);
  }
  if (test_tools::HaveTool(test_tools::kConvert)) {
    any = true;
    const std::string theirs = ScratchPath("magick.fits");
    ASSERT_TRUE(MagickFits(source, "-depth 16", theirs));
    expectValues(LoadFITS(theirs.c_str()), "ImageMagick");
  }
  if (test_tools::HaveTool("fitstopnm")) {
    any = true;
    Image ours;
    ours.SetRaster(CreateRaster2D(width, rows, 16));
    // The raster is filled upside down on purpose. SaveFITS stores its bottom row first, which is
    // row 0 of values, and fitstopnm takes the first stored row as the top, so the PGM comes out
    // in the order of values.
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x) ours.Raster->SetValue2D(x, y, values[(rows - 1 - y) * width + x]);
    const std::string path = ScratchPath("ours.fits");
    const std::string back = ScratchPath("ours.pgm");
    ASSERT_EQ(SaveFITS(path.c_str(), ours), 0);
    ASSERT_TRUE(test_tools::Run("fitstopnm '" + path + "' > '" + back + "'"));
    // An output that is not the expected PGM gives an empty list and fails here too.
    EXPECT_EQ(Pgm16Samples(back, width, rows), values) << "fitstopnm of our file";
  }
  if (!any) GTEST_SKIP() << "neither netpbm nor ImageMagick is installed";
}

TEST(FitsTools, ImageMagickWritesFilesWeRead) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  // ImageMagick's 8-bit gray FITS picture reads as its own gray conversion
  // of the same source.
  const std::string ppm = ScratchPath("pattern.ppm");
  const std::string theirs = ScratchPath("theirs.fits");
  const std::string gray = ScratchPath("theirs.pgm");
  test_tools::WritePpm(ppm, 23, 17, test_tools::PatternRgb(23, 17));
  // The reference picture uses the same gray and depth options as the FITS file, so both go
  // through the same colour conversion and differ in the container alone.
  ASSERT_TRUE(test_tools::Run(std::string(test_tools::kConvert) + " '" + ppm + "' -colorspace gray -depth 8 'pgm:" +
                              gray + "'"));
  ASSERT_TRUE(MagickFits(ppm, "-colorspace gray -depth 8", theirs));
  Image image = LoadFITS(theirs.c_str());
  ASSERT_FALSE(image.IsEmpty()) << "ImageMagick's FITS file " << theirs;
  EXPECT_EQ(image.Raster->GetPlanes(), 8);
  test_tools::RgbPicture expected;
  ASSERT_TRUE(test_tools::ReadPnm(gray, expected));
  test_tools::ExpectSamePixels(test_tools::ImagePixels(image), expected, "their file");
}

TEST(FitsTools, ImageMagickReadsOurFiles) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  // The Debian builds that misreport their FITS writes read no FITS file at
  // all, not even their own; there the read half is astropy's alone
  // (FitsTools.AstropyReadsOurFiles).
  const std::string ppm = ScratchPath("pattern.ppm");
  const std::string theirs = ScratchPath("theirs.fits");
  test_tools::WritePpm(ppm, 23, 17, test_tools::PatternRgb(23, 17));
  ASSERT_TRUE(MagickFits(ppm, "-colorspace gray -depth 8", theirs));
  test_tools::RgbPicture own;
  // ImageMagick is first tried on a file it wrote itself. If that fails, a failure on our file
  // would say nothing about SaveFITS, so the test is skipped.
  if (const ::testing::AssertionResult read = test_tools::MagickPixels(theirs, own); !read)
    GTEST_SKIP() << test_tools::kConvert << " reads no FITS file here, not even its own: " << read.message();

  // Our 8-bit gray files read as we hold them (ImageMagick takes a colour
  // cube for a picture three columns wide, so cubes are not compared).
  Image ours = MakePicture(8, 19, 9);
  const std::string path = ScratchPath("ours.fits");
  ASSERT_EQ(SaveFITS(path.c_str(), ours), 0);
  test_tools::RgbPicture read;
  // From here on a failed read counts against our file, since the tool has just read one of its
  // own.
  ASSERT_TRUE(test_tools::MagickPixels(path, read));
  test_tools::ExpectSamePixels(test_tools::ImagePixels(ours), read, "our file");
}

}  // namespace
