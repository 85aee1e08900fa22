// The PNG structure reader and the headerless raster reader.

#include <gtest/gtest.h>

#include <cstring>

#include "test_files.h"
#include "vector/picture/dispatch.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

Bytes PngSignature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

// The length field is given apart from the data so that a chunk can claim a size it does not have.
// Exactly four characters of type are copied.
void PutChunk(Bytes& b, const char* type, const Bytes& data, std::uint32_t length_field) {
  test_files::PutBE32(b, length_field);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), data.begin(), data.end());
  test_files::PutBE32(b, 0);  // CRC, never checked
}

void PutChunk(Bytes& b, const char* type, const Bytes& data) {
  PutChunk(b, type, data, static_cast<std::uint32_t>(data.size()));
}

// Makes the 13 data bytes of the header with colour type 3, PNG's palette type, so depth and
// compression are what the tests vary.
Bytes Ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
           std::uint8_t compression = 0) {
  Bytes d;
  test_files::PutBE32(d, width);
  test_files::PutBE32(d, height);
  d.insert(d.end(), {depth, 3, compression, 0, 0});
  return d;
}

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  // Calls the PNG reader without LoadByName, so a test sees the result code itself. The picture is
  // a member: later loads in one test reuse it, and an earlier load's rows must not survive a
  // failed one.
  PictureResult LoadDirect(const Bytes& bytes) {
    const auto path = dir / "x.png";
    test_files::WriteFile(path, bytes);
    picture.SetName(path.string());
    return picture.LoadPNG(nullptr);
  }
  std::filesystem::path dir;
  RasterPicture picture;
};

TEST_F(PngTest, GrayPaletteIsDroppedAndImageDataGivesMinusOne) {
  Bytes b = PngSignature();
  PutChunk(b, "IHDR", Ihdr(640, 480, 8));
  Bytes plte;
  for (int i = 0; i < 256; ++i) plte.insert(plte.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  PutChunk(b, "PLTE", plte);
  // The image data chunk is what turns the result into Unsupported; the next test's file has none
  // and loads as Done. Size and depth read before it stay in the picture.
  PutChunk(b, "IDAT", Bytes(10, 0));
  PutChunk(b, "IEND", {});
  EXPECT_EQ(LoadDirect(b), pr::Unsupported);
  EXPECT_EQ(picture.Width, 640);
  EXPECT_EQ(picture.Height, 480);
  EXPECT_EQ(picture.Bpp, 8);
  EXPECT_EQ(picture.Palette, nullptr);

  // Through the dispatcher the failed load leaves nothing to vectorise.
  picture.LoadByName("", nullptr);
  EXPECT_FALSE(picture.HasData());
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::Unsupported);
}

TEST_F(PngTest, ColourPaletteIsKeptAndCutToTheDepth) {
  Bytes b = PngSignature();
  PutChunk(b, "IHDR", Ihdr(3, 2, 8));
  Bytes plte;
  // 300 entries are more than 8 bits can index, so 256 must remain. Entry 255 is (255, 0, 0),
  // while entry 256 would start over at (0, 0, 255).
  for (int i = 0; i < 300; ++i) plte.insert(plte.end(), {std::uint8_t(i), 0, std::uint8_t(255 - i % 256)});
  PutChunk(b, "PLTE", plte);
  PutChunk(b, "IEND", {});
  EXPECT_EQ(LoadDirect(b), pr::Done);
  ASSERT_TRUE(picture.HasData());
  EXPECT_EQ(picture.Kind, 'P');
  ASSERT_NE(picture.Palette, nullptr);
  EXPECT_EQ(picture.Palette->Count, 256);
  EXPECT_EQ(picture.Palette->Entry(255)[0], 255);
  EXPECT_EQ(picture.Palette->Entry(255)[2], 0);
}

TEST_F(PngTest, BadHeadersGiveMinusOneWithoutRows) {
  const struct {
    const char* what;
    Bytes ihdr;
  } cases[] = {
      {"compression 1", Ihdr(4, 4, 8, 1)},
      {"depth 3", Ihdr(4, 4, 3)},
      {"depth 32", Ihdr(4, 4, 32)},
      {"zero width", Ihdr(0, 4, 8)},
  };
  for (const auto& c : cases) {
    Bytes b = PngSignature();
    PutChunk(b, "IHDR", c.ihdr);
    PutChunk(b, "IEND", {});
    EXPECT_EQ(LoadDirect(b), pr::Unsupported) << c.what;
    EXPECT_FALSE(picture.HasData()) << c.what;
  }
  EXPECT_EQ(LoadDirect({'G', 'I', 'F', '8', '9', 'a', 0, 0}), pr::Unsupported);
  EXPECT_EQ(LoadDirect({0x89, 'P'}), pr::Unsupported);
}

TEST_F(PngTest, HostileChunkLengthEndsTheLoad) {
  // The chunk really holds 4 bytes. As a signed number 0xFFFFFFF4 is -12; with the 4 CRC bytes a
  // skip would come to -8, back to the head of the same chunk, and the load would never end. The
  // last two lengths simply reach past the end of the file.
  for (std::uint32_t length : {0xFFFFFFFFu, 0xFFFFFFF4u, 0x7FFFFFFFu, 1000u}) {
    Bytes b = PngSignature();
    PutChunk(b, "IHDR", Ihdr(4, 4, 8));
    PutChunk(b, "tEXt", Bytes(4, 'a'), length);
    PutChunk(b, "IEND", {});
    EXPECT_EQ(LoadDirect(b), pr::Unsupported) << length;
  }
}

TEST_F(PngTest, EndOfFileBeforeTheEndChunks) {
  Bytes b = PngSignature();
  PutChunk(b, "IHDR", Ihdr(4, 4, 1));
  EXPECT_EQ(LoadDirect(b), pr::Done);
  EXPECT_TRUE(picture.HasData());

  // Files cut inside a chunk head, the header or the palette cannot be read
  // to their end: -1, as for every PNG this reader does not load.
  Bytes cut_head = b;
  // Five of the eight bytes of a chunk head; a file that stops exactly between chunks, as above,
  // is Done.
  cut_head.resize(b.size() + 5, 0);
  EXPECT_EQ(LoadDirect(cut_head), pr::Unsupported);

  Bytes cut_header = PngSignature();
  PutChunk(cut_header, "IHDR", Ihdr(4, 4, 1));
  // Signature, chunk head and 6 of the 13 header bytes: the width is whole, the height is cut.
  cut_header.resize(8 + 8 + 6);
  EXPECT_EQ(LoadDirect(cut_header), pr::Unsupported);
  EXPECT_FALSE(picture.HasData());

  // The length field still promises 6 bytes while 3 are left, so the palette read comes up short.
  Bytes cut_palette = b;
  PutChunk(cut_palette, "PLTE", Bytes(6, 0x40));
  cut_palette.erase(cut_palette.end() - 4 - 3, cut_palette.end());  // CRC and the last entry
  EXPECT_EQ(LoadDirect(cut_palette), pr::Unsupported);
}

TEST_F(PngTest, FilesOfIndependentToolsGiveNoRows) {
  std::vector<std::filesystem::path> files;
  if (test_files::HavePillow()) {
    const auto gray = dir / "pillow_gray.png", pal = dir / "pillow_pal.png";
    ASSERT_TRUE(test_files::Run(
        "/usr/bin/python3 -c \"from PIL import Image; "
        "Image.new('L', (640, 480), 7).save('" + gray.string() + "'); "
        "im = Image.new('P', (31, 17), 3); im.putpalette([(i * 7) % 256 for i in range(768)]); "
        "im.save('" + pal.string() + "')\""));
    files.push_back(gray);
    files.push_back(pal);
  }
  if (test_files::HaveTool("convert-im6.q16")) {
    const auto rgb = dir / "magick.png";
    ASSERT_TRUE(test_files::Run("convert-im6.q16 -size 33x9 xc:red '" + rgb.string() + "'"));
    files.push_back(rgb);
  }
  if (files.empty()) GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
  for (const auto& file : files) {
    ClearErrorLog();
    RasterPicture p;
    p.LoadByName(file.string(), nullptr);
    EXPECT_FALSE(p.HasData()) << file;
    // The paletted file has coloured entries, so its palette is not dropped for being gray; the
    // failed load must leave none behind.
    EXPECT_EQ(p.Palette, nullptr) << file;
    ASSERT_EQ(ErrorLogCount(), 1) << file;
    EXPECT_EQ(ErrorLogEntry(1), pr::Unsupported) << file;
  }
}

class PlainRasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::filesystem::path Write(const char* name, std::size_t size) {
    Bytes b(size);
    // i * 7 alone repeats every 256 bytes and would make all rows equal; i / 512 shifts the
    // pattern by one for each 512 bytes, so a wrong row offset shows.
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
    b[0] = 'x';  // no format's magic
    test_files::WriteFile(dir / name, b);
    return dir / name;
  }
  std::filesystem::path dir;
};

TEST_F(PlainRasTest, BigFileWithColourTableThroughTheProbes) {
  const auto path = Write("X.RAS", 262144);
  Bytes lut(768);
  // Three neighbouring bytes share a value, so entry 10 is 245 in each channel. Its green is byte
  // 31, 255 - 31 / 3 = 245; a table read as three separate planes would give another value.
  for (int i = 0; i < 768; ++i) lut[i] = static_cast<std::uint8_t>(255 - i / 3);
  test_files::WriteFile(dir / "X.LUT", lut);
  RasterPicture p;
  p.LoadByName(path.string(), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 512);
  EXPECT_EQ(p.Height, 512);
  EXPECT_EQ(p.Bpp, 8);
  EXPECT_EQ(p.Kind, 'G');
  // Pixel (3, 1) is byte 515 of the file: 515 * 7 + 1 = 3606, which is 22 in a byte. The rows
  // therefore start at offset 0, with no header skipped.
  EXPECT_EQ(p.GetValue2D(3, 1), static_cast<std::uint8_t>((512 + 3) * 7 + 1));
  ASSERT_NE(p.Palette, nullptr);
  EXPECT_EQ(p.Palette->Entry(10)[1], 245);
  EXPECT_EQ(ErrorLogCount(), 0);
}

TEST_F(PlainRasTest, SmallFileWithoutOrWithShortColourTable) {
  const auto path = Write("S.RAW", 65536);
  RasterPicture p;
  p.LoadByName(path.string(), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Width, 256);
  EXPECT_EQ(p.Palette, nullptr);

  // A colour table of 100 bytes instead of 768 is ignored as a whole, and the picture still loads.
  test_files::WriteFile(dir / "S.LUT", Bytes(100, 9));
  p.LoadByName("", nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Palette, nullptr);
  EXPECT_EQ(p.GetValue2D(255, 255), static_cast<std::uint8_t>(65535 * 7 + 65535 / 512));
}

TEST_F(PlainRasTest, OtherSizesAndOtherKeysLoadNothing) {
  RasterPicture p;
  // 100000 bytes is neither 256 x 256 nor 512 x 512, the two sizes the tests above load. The next
  // file has a good size but the wrong extension.
  p.LoadByName(Write("M.RAS", 100000).string(), nullptr);
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::NothingLoaded);

  ClearErrorLog();
  p.LoadByName(Write("X.DAT", 262144).string(), nullptr);  // only RAW and RAS probe it
  EXPECT_FALSE(p.HasData());
  EXPECT_EQ(ErrorLogEntry(1), pr::NothingLoaded);

  p.SetName((dir / "none.raw").string());
  EXPECT_EQ(p.LoadPlainRAS(nullptr), 1);
}

}  // namespace
