// vector's ICO reader and writer: icons of Pillow, the depth and palette
// rules of the entry's colour count, and icons written here read back by
// the library and by Pillow.

#include "vector/picture/raster_picture_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "formats/ico.h"
#include "formats/tests/image_pixels.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;
using test_files::PutLE16;
using test_files::PutLE32;

// An icon of one 8 x 2 image: directory with `colourCount`, a 40-byte header
// whose size field says `sizeField`, `entries` palette entries (B = i,
// G = 255 - i, R = 9) and rows of `rowBytes` bytes (value 16 * y + x),
// each padded to 4 bytes.
Bytes Icon(std::uint8_t colourCount, unsigned entries, unsigned rowBytes, std::int32_t headerWidth = 8,
           std::uint32_t sizeField = 40) {
  Bytes b;
  PutLE16(b, 0), PutLE16(b, 1), PutLE16(b, 1);
  // Width, height, colour count and a reserved zero open the 16-byte directory entry. Its last
  // field, the offset 22, is the 6-byte file header plus this entry.
  b.insert(b.end(), {8, 2, colourCount, 0});
  PutLE16(b, 0), PutLE16(b, 0), PutLE32(b, 0), PutLE32(b, 22);
  // The header's height is 4 for a picture of 2 rows, because an icon counts the rows of its mask
  // as well. No mask is stored here, so the file ends with the colour rows.
  PutLE32(b, sizeField), PutLE32(b, static_cast<std::uint32_t>(headerWidth)), PutLE32(b, 4);
  // The header says 8 bits whatever the colour count, so a case that expects 4 or 1 bits passes
  // only if the reader goes by the directory's count.
  PutLE16(b, 1), PutLE16(b, 8);
  // Six zero fields bring the header to 40 bytes, also when its size field claims something else.
  for (int i = 0; i < 6; ++i) PutLE32(b, 0);
  for (unsigned i = 0; i < entries; ++i) b.insert(b.end(), {std::uint8_t(i), std::uint8_t(255 - i), 9, 0});
  // Row 1 is written before row 0, as bitmaps are stored bottom up. The test and the decrement
  // share one expression because y is unsigned and could not go below zero.
  for (unsigned y = 2; y-- > 0;) {
    for (unsigned i = 0; i < rowBytes; ++i) b.push_back(static_cast<std::uint8_t>(16 * y + i));
    // A row of 1 byte gets 3 bytes of padding, rows of 4 or 8 get none. The filler 0xEE occurs in
    // no row, so padding taken for pixels would show.
    b.resize(b.size() + (4 - rowBytes % 4) % 4, 0xEE);
  }
  return b;
}

class IcoPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error log outlives a single test, so it is emptied first and the counts below start from
    // zero.
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

TEST_F(IcoPictureTest, DepthAndPaletteFromTheColourCount) {
  // The number of stored entries decides where the rows begin. Counts 0 and 255 stand for a full
  // table of 256 and 4 for one of 16, while 200, 3 and 20 are taken literally; a wrong choice
  // would read palette bytes as pixels.
  const struct {
    std::uint8_t count;
    unsigned entries;  // stored in the file
    int depth;
  } cases[] = {{0, 256, 8}, {255, 256, 8}, {200, 200, 8}, {16, 16, 4}, {4, 16, 4}, {3, 3, 4}, {2, 2, 1},
                 {20, 20, 4}};  // more entries than a 4-bit palette holds: the rows follow them
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.count});
    // Eight pixels take 8, 4 or 1 bytes at depths 8, 4 and 1.
    const unsigned rowBytes = (8u * static_cast<unsigned>(c.depth) + 7) / 8;
    test_files::WriteFile(dir / "c.ico", Icon(c.count, c.entries, rowBytes));
    RasterPicture p;
    p.SetName(Path("c.ico"));
    ASSERT_EQ(LoadIcoPicture(p, nullptr), pr::Done);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(p.Bpp, c.depth);
    EXPECT_EQ(p.Width, 8);
    EXPECT_EQ(p.Height, 2);
    EXPECT_EQ(p.Kind, 'P');
    ASSERT_NE(p.Palette, nullptr);
    // The palette is as large as the depth allows, not as large as the file's table: 3 stored
    // entries give 16, and of 20 stored entries the last four are passed over.
    const unsigned size = 1u << c.depth;
    ASSERT_EQ(p.Palette->Count, size);
    // Entries read as R, G, B; those the file does not give keep the ramp.
    EXPECT_EQ(p.Palette->Entry(1)[0], 9);
    EXPECT_EQ(p.Palette->Entry(1)[1], 254);
    EXPECT_EQ(p.Palette->Entry(1)[2], 1);
    // With 3 entries at 4 bits, entry 3 keeps the gray 3 * 255 / 15 = 51 and entry 15 keeps 255.
    if (c.entries < size) {
      EXPECT_EQ(p.Palette->Entry(size - 1)[0], 255);
      EXPECT_EQ(p.Palette->Entry(c.entries)[1], c.entries * 255 / (size - 1));
    }
    // The rows are read bottom first, padded to 4 bytes.
    EXPECT_EQ(p.Rows[1][0], 16);
    // At 1 bit the top row follows 3 filler bytes; if these were not skipped, its first byte would
    // be 0xEE instead of 0.
    EXPECT_EQ(p.Rows[0][rowBytes - 1], rowBytes - 1);
  }
}

TEST_F(IcoPictureTest, HeaderRulesOfVector) {
  // The first file has a full 40-byte header behind a size field of 12 and must load. The second
  // differs from a good icon only in a header width of 9 against the directory's 8.
  const struct {
    const char* what;
    Bytes file;
    PictureResult result;
  } cases[] = {
      {"size field not looked at", Icon(0, 256, 8, 8, 12), pr::Done},
      {"other width", Icon(0, 256, 8, 9), pr::NotThisFormat},
      {"not an icon", Bytes(80, 1), pr::NotThisFormat},
  };
  for (const auto& c : cases) {
    test_files::WriteFile(dir / "h.ico", c.file);
    RasterPicture p;
    p.SetName(Path("h.ico"));
    EXPECT_EQ(LoadIcoPicture(p, nullptr), c.result) << c.what;
    EXPECT_EQ(p.HasData(), c.result == pr::Done) << c.what;
  }
  Bytes cut = Icon(0, 256, 8);
  // The last 8 bytes are the top row, so 5 of them remain and the read fails in the middle of the
  // pixels.
  cut.resize(cut.size() - 3);
  test_files::WriteFile(dir / "cut.ico", cut);
  RasterPicture p;
  p.SetName(Path("cut.ico"));
  EXPECT_EQ(LoadIcoPicture(p, nullptr), pr::IoError);
  for (std::size_t size = 0; size < cut.size(); size += 5) {
    test_files::WriteFile(dir / "t.ico", Bytes(cut.begin(), cut.begin() + static_cast<long>(size)));
    RasterPicture q;
    q.SetName(Path("t.ico"));
    const PictureResult r = LoadIcoPicture(q, nullptr);
    // A file that stops early may be refused as another format or reported as a read error,
    // depending on where it ends, but it must never count as loaded.
    EXPECT_TRUE(r == pr::NotThisFormat || r == pr::IoError) << size << ": " << r;
  }
}

// Icons of Pillow read as Pillow reads them: a palette and a bitmap icon 32
// pixels wide, icons 37 pixels wide (rows padded) at every depth Pillow
// writes, colour ones among them, and one 256 pixels wide (width byte 0).
TEST_F(IcoPictureTest, IconsOfPillowReadAsPillowReadsThem) {
  if (!test_files::HavePillow()) GTEST_SKIP() << "Pillow is not installed";
  const std::string d = dir.string() + "/";
  // The script writes each icon and, beside it, the RGB bytes that Pillow itself reads back from
  // the icon. The reference therefore includes whatever Pillow's writer did to the colours, and
  // only the two readers are compared.
  const std::string script =
      "from PIL import Image\n"
      "w, h = 32, 32\n"
      "p = Image.new('P', (w, h))\n"
      "p.putpalette([(i * 37 + c * 91) % 256 for i in range(256) for c in range(3)])\n"
      "p.putdata([(x * 7 + y * 3) % 256 for y in range(h) for x in range(w)])\n"
      "p.save('" + d + "p8.ico', sizes=[(w, h)], bitmap_format='bmp')\n"
      "b = Image.new('1', (w, h))\n"
      "b.putdata([255 * ((x // 3 + y) % 2) for y in range(h) for x in range(w)])\n"
      "b.save('" + d + "b1.ico', sizes=[(w, h)], bitmap_format='bmp')\n"
      "src = Image.new('RGB', (37, 23))\n"
      "src.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256) for y in range(23) for x in range(37)])\n"
      "for m in ('1', 'L', 'P', 'RGB', 'RGBA'):\n"
      "    src.convert(m).save('" + d + "m' + m + '.ico', sizes=[(37, 23)], bitmap_format='bmp')\n"
      "Image.new('L', (256, 256), 255).save('" + d + "m256.ico', sizes=[(256, 256)], bitmap_format='bmp')\n"
      "for n in ('p8', 'b1', 'm1', 'mL', 'mP', 'mRGB', 'mRGBA', 'm256'):\n"
      "    open('" + d + "' + n + '.rgb', 'wb').write(Image.open('" + d + "' + n + '.ico').convert('RGB').tobytes())\n";
  test_files::WriteFile(dir / "make.py", Bytes(script.begin(), script.end()));
  ASSERT_TRUE(test_files::Run("/usr/bin/python3 " + d + "make.py"));
  for (const char* name : {"p8", "b1", "m1", "mL", "mP", "mRGB", "mRGBA", "m256"}) {
    SCOPED_TRACE(name);
    RasterPicture p;
    p.LoadByName(d + name + ".ico", nullptr);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(ErrorLogCount(), 0);
    const bool colour = name == std::string("mRGB") || name == std::string("mRGBA");
    EXPECT_EQ(p.Kind, colour ? 'C' : 'P');
    ASSERT_TRUE(colour || p.Palette != nullptr);
    const Bytes rgb = test_files::ReadFile(d + name + ".rgb");
    // This must hold before the loops index into the reference. It also catches a width byte of 0
    // taken literally, since 256 x 256 pixels need 196608 bytes.
    ASSERT_EQ(rgb.size(), std::size_t{p.Width} * p.Height * 3);
    int wrong = 0;
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        const std::uint32_t v = p.GetValue2D(x, y);
        // Colour pixels carry red in the lowest byte, then green and blue. For the other icons the
        // value is an index, and the next line replaces all three bytes with the palette entry.
        std::uint8_t shown[3] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)};
        if (!colour) std::copy_n(p.Palette->Entry(v), 3, shown);
        const std::size_t i = (std::size_t(y) * p.Width + x) * 3;
        // The counter rises only on a mismatch, so the first three wrong pixels are named and the
        // rest are merely counted for the check after the loops.
        if ((shown[0] != rgb[i] || shown[1] != rgb[i + 1] || shown[2] != rgb[i + 2]) && ++wrong < 4)
          ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Icons of ImageMagick 37 pixels wide at each depth it writes (1, 4, 8 and
// 32 bits), read as ImageMagick reads them.
TEST_F(IcoPictureTest, IconsOfImageMagickAt37PixelsWide) {
  if (!test_files::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string source = Path("source.ppm");
  test_tools::WritePpm(source, 37, 23, test_tools::PatternRgb(37, 23));
  // At 37 pixels a row takes 5, 19, 37 or 148 bytes for 1, 4, 8 and 32 bits. The first three need
  // padding to 8, 20 and 40, so a reader that ignored it would slant the picture.
  for (const char* colours : {"2", "16", "200", ""}) {
    SCOPED_TRACE(std::string("colours ") + colours);
    const std::string icon = Path(std::string("m") + colours + ".ico");
    const std::string reduce = *colours != 0 ? std::string(" -colors ") + colours : "";
    ASSERT_TRUE(test_files::Run(std::string(test_tools::kConvert) + " '" + source + "'" + reduce + " '" + icon + "'"));
    test_tools::RgbPicture theirs;
    ASSERT_TRUE(test_tools::MagickPixels(icon, theirs));
    RasterPicture p;
    p.LoadByName(icon, nullptr);
    ASSERT_TRUE(p.HasData());
    EXPECT_EQ(ErrorLogCount(), 0);
    ASSERT_EQ(p.Width, 37);
    ASSERT_EQ(p.Height, 23);
    EXPECT_EQ(p.Kind, *colours == 0 ? 'C' : 'P');
    int wrong = 0;
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const std::uint32_t v = p.GetValue2D(x, y);
        // A null pointer marks a colour picture, whose channels are then shifted out of the value
        // itself; this avoids touching a palette that such a picture need not have.
        const std::uint8_t* shown = p.Kind == 'C' ? nullptr : p.Palette->Entry(v);
        for (int ch = 0; ch < 3; ++ch) {
          const unsigned ours = shown != nullptr ? shown[ch] : (v >> (8 * ch)) & 0xFF;
          if (ours != theirs.At(static_cast<unsigned>(x), static_cast<unsigned>(y), ch) && ++wrong < 4)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch;
        }
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(IcoPictureTest, WrittenIconsReadBackByTheLibraryAndPillow) {
  const struct {
    int bpp;
    bool palette;
  } cases[] = {{1, false}, {4, true}, {8, false}, {8, true}};
  for (const auto& c : cases) {
    RasterPicture p;
    p.Allocate(37, 23, static_cast<std::uint16_t>(c.bpp));
    // The values are far wider than the depth. Expectations are later taken from GetValue2D, so
    // they follow what the picture really stored and not this formula.
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>(x * 40503 + y * 977));
    if (c.palette) {
      p.Palette = NewPalette(3);  // fewer entries than the depth holds: the rest black
      p.Palette->Entry(1)[0] = 250;
      p.Palette->Entry(2)[1] = 120;
      p.Kind = 'P';
    }
    const std::string name = Path(std::string("w").append(std::to_string(c.bpp)) + (c.palette ? "p" : "g") + ".ico");
    SCOPED_TRACE(name);
    ASSERT_TRUE(p.SaveByName(name, nullptr));
    const unsigned top = (1u << c.bpp) - 1;
    // Gives the colour a reader of the written icon should see. Without a palette the value is
    // spread over the gray range, so 1 becomes 255 at 1 bit and stays 1 at 8 bits; with one,
    // indices from 3 up are black.
    auto shown = [&](int x, int y, int channel) -> unsigned {
      const std::uint32_t v = p.GetValue2D(x, y);
      if (!c.palette) return v * 255 / top;
      return v < 3 ? p.Palette->Entry(v)[channel] : 0;
    };
    Image image = LoadICO(name.c_str());
    ASSERT_NE(image.Raster, nullptr);
    ASSERT_EQ(image.Raster->GetSize1D(), 37u);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        const std::uint32_t rgb = image.GetPixelRGB(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        // Red and green are compared here; all three channels are compared with Pillow's reading
        // below.
        ASSERT_EQ(rgb & 0xFF, shown(x, y, 0)) << x << "," << y;
        ASSERT_EQ((rgb >> 8) & 0xFF, shown(x, y, 1)) << x << "," << y;
      }
    // Without Pillow the round ends here, but the library's check above has already been made, so
    // the test is not skipped as a whole.
    if (!test_files::HavePillow()) continue;
    ASSERT_TRUE(test_files::Run("/usr/bin/python3 -c \"from PIL import Image; open('" + name +
                                ".rgb', 'wb').write(Image.open('" + name + "').convert('RGB').tobytes())\""));
    const Bytes rgb = test_files::ReadFile(name + ".rgb");
    ASSERT_EQ(rgb.size(), 37u * 23 * 3);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x)
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(rgb[(std::size_t(y) * 37 + x) * 3 + ch], shown(x, y, ch)) << x << "," << y;
  }
  // Each case breaks one limit of the writer: 24 bits per pixel, a width of 256 and a height of
  // 256. The save must be refused without leaving a file behind.
  for (const auto& [w, h, bpp] : {std::tuple{2, 2, 24}, std::tuple{256, 2, 8}, std::tuple{2, 256, 8}}) {
    RasterPicture p;
    p.Allocate(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(bpp));
    EXPECT_FALSE(p.SaveByName(Path("limit.ico"), nullptr)) << w << "x" << h << "x" << bpp;
    EXPECT_FALSE(std::filesystem::exists(dir / "limit.ico"));
  }
}

// Records what a load or save tells its progress indicator.
TEST_F(IcoPictureTest, ProgressCaptionsAndOneStepPerRow) {
  test_files::WriteFile(dir / "p.ico", Icon(0, 256, 8));
  // In this mode the step count starts afresh with each caption. The save below announces two
  // rounds of 2 rows, yet the count ends at 2 and not at 4 or more.
  RecordingProgress progress{RecordingProgress::kStepsPerStart};
  RasterPicture p;
  p.LoadByName(Path("p.ico"), &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading ICO:2"}));
  EXPECT_EQ(progress.steps, 2);

  // Only the captions are cleared by hand; the step count from the load is dropped when the save
  // starts its first round.
  progress.starts.clear();
  ASSERT_TRUE(p.SaveByName(Path("q.ico"), &progress));
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Saving:2", "Saving ICO:2"}));
  EXPECT_EQ(progress.steps, 2);
}

}  // namespace
