// vector's TIFF reader: files of ImageMagick and of the library against the
// library's reader, the library's rules (compression refused, white-is-zero
// inverted, wide "MM" samples in machine order), its own (three samples as
// 24 bits, the colour map's byte, unsigned strip count), its result codes,
// and damaged files.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "formats/tiff.h"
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

// Wraps the in-frame reader as a plain call on a picture and a progress object. The picture must
// have been named with SetName first. Tests use it where they compare the result code itself;
// after LoadByName they look at HasData and the error log instead.
const PictureReader LoadTiffPicture = ReadInFrame<ReadTiffInFrame>;

// A one-directory TIFF file: blobs after the header, then the directory.
class TiffBuilder {
 public:
  // Starts with the eight header bytes of the chosen byte order; the last four, the directory's
  // offset, stay zero until Build fills them in.
  explicit TiffBuilder(bool big) : big_(big) {
    bytes_ = big ? Bytes{'M', 'M', 0, 42, 0, 0, 0, 0} : Bytes{'I', 'I', 42, 0, 0, 0, 0, 0};
  }
  // Returns the data's offset from the start of the file, ready to be an entry's value, because
  // bytes_ already holds the header: the first blob lands at 8.
  std::uint32_t Blob(const Bytes& data) {
    const auto at = static_cast<std::uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  // Stores the values in the file's own byte order, so one list serves both "II" and "MM" files.
  std::uint32_t Shorts(const std::vector<std::uint16_t>& values) {
    Bytes b;
    for (std::uint16_t v : values) Put16(b, v);
    return Blob(b);
  }
  // Entries are written in the order of these calls and nothing sorts them, so callers add tags in
  // ascending order, as TIFF requires.
  void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    // A single SHORT sits in the first two bytes of the four-byte value field. Put32 writes an
    // "MM" value high byte first, so 3 has to become 0x00030000 to be stored as 00 03 00 00. In
    // "II" the low bytes come first anyway, and a longer list holds an offset, which must not be
    // shifted.
    entries_.push_back({tag, type, count, type == 3 && big_ && count == 1 ? value << 16 : value});
  }
  // Works on a copy of the bytes, so the builder itself stays unchanged. The directory goes behind
  // the blobs: with one blob of 3 bytes it starts at 8 + 3 = 11, and that number is patched into
  // bytes 4 to 7.
  Bytes Build() const {
    Bytes out = bytes_;
    Bytes at;
    Put32(at, static_cast<std::uint32_t>(out.size()));
    std::copy(at.begin(), at.end(), out.begin() + 4);
    Put16(out, static_cast<std::uint16_t>(entries_.size()));
    for (const auto& e : entries_) {
      Put16(out, static_cast<std::uint16_t>(e[0]));
      Put16(out, static_cast<std::uint16_t>(e[1]));
      Put32(out, e[2]);
      Put32(out, e[3]);
    }
    // A next-directory offset of 0 ends the chain, so the file has one directory.
    Put32(out, 0);
    return out;
  }

 private:
  void Put16(Bytes& b, std::uint16_t v) const {
    if (big_)
      b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else
      b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  }
  void Put32(Bytes& b, std::uint32_t v) const {
    // Built by shifts, so the result does not depend on the machine's own byte order.
    Bytes le = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    if (big_) std::reverse(le.begin(), le.end());
    b.insert(b.end(), le.begin(), le.end());
  }
  bool big_;
  Bytes bytes_;
  // Tag, type, count and value field of each entry, already shifted where the "MM" layout needs
  // it.
  std::vector<std::array<std::uint32_t, 4>> entries_;
};

class TiffPictureTest : public PictureFileTest {};

TEST_F(TiffPictureTest, LibraryFilesReadAsTheLibraryReadsThem) {
  Image gray;
  // The sample formula reaches 20 * 13 + 8 * 7 = 316 before the mask, so values wrap and
  // neighbouring rows differ; a swapped or shifted row would show.
  Raster2DAbstract* raster = CreateRaster2D(21, 9, 8);
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 21; ++x) raster->SetValue2D(x, y, (x * 13 + y * 7) & 0xFF);
  gray.SetRaster(raster);
  const std::string path = Path("GRAY.TIF");
  ASSERT_EQ(SaveTIFF(path.c_str(), gray), 0);
  RecordingProgress progress;
  RasterPicture p;
  p.LoadByName(path, &progress);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(ErrorLogCount(), 0);
  // The number after the colon is the picture's height, and one step is expected per row.
  EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading TIF:9"}));
  EXPECT_EQ(progress.steps, 9);
  EXPECT_EQ(p.Bpp, 8);
  EXPECT_EQ(p.Kind, 'G');
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(p.GetValue2D(x, y), raster->GetValue2D(x, y));

  // A palette picture: the colour map's high bytes ("II").
  Image indexed;
  indexed.SetRaster(CreateRaster2D(4, 2, 4));
  indexed.Raster->SetValue2D(3, 1, 9);
  APalette* palette = BuildPalette(16, 8);
  // 48 samples are 16 entries of three channels, and the largest, 47 * 5 = 235, still fits a byte.
  for (std::uint32_t i = 0; i < 48; ++i) palette->SetSample(i, i * 5);
  indexed.SetPalette(palette);
  ASSERT_EQ(SaveTIFF(Path("PAL.TIF").c_str(), indexed), 0);
  p.LoadByName(Path("PAL.TIF"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'P');
  ASSERT_EQ(p.Palette->Count, 16);
  // Entry 9, channel 2 is sample 9 * 3 + 2 = 29, which was set to 29 * 5 = 145, the same as 9 * 15
  // + 10.
  EXPECT_EQ(p.Palette->Entry(9)[2], 9 * 15 + 10);
  EXPECT_EQ(p.GetValue2D(3, 1), 9u);

  // Colour: 24 bits, R, G, B.
  Image colour;
  Raster2DRGBAbstract* rgb = CreateRaster2DRGB(3, 2, 8);
  // Sample 4 of a row is the second pixel's green (4 = 1 * 3 + 1), so it must turn up as byte 4 of
  // the row.
  rgb->SetSample2D(4, 1, 77);
  colour.SetRaster(rgb);
  ASSERT_EQ(SaveTIFF(Path("RGB.TIF").c_str(), colour), 0);
  p.LoadByName(Path("RGB.TIF"), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Bpp, 24);
  EXPECT_EQ(p.Rows[1][4], 77);
}

TEST_F(TiffPictureTest, RulesOfTheLibrary) {
  // Every compression but 1 is refused: its strips are no pixels.
  for (std::uint32_t compression : {2u, 3u, 4u, 5u, 7u, 32773u}) {
    TiffBuilder t(true);
    // Three pixels of 8 bits need exactly these three bytes. The strip would be complete if it
    // were uncompressed, which leaves the compression tag as the reason for the refusal.
    const std::uint32_t strip = t.Blob({1, 2, 3});
    t.Entry(256, 3, 1, 3);
    t.Entry(257, 3, 1, 1);
    t.Entry(258, 3, 1, 8);
    t.Entry(259, 3, 1, compression);
    t.Entry(273, 4, 1, strip);
    RasterPicture p;
    p.SetName(Write("PACKED.TIF", t.Build()));
    EXPECT_EQ(LoadTiffPicture(p, nullptr), pr::BadData) << compression;
    EXPECT_FALSE(p.HasData()) << compression;
  }

  // White is zero: every byte inverted, as the library reads it.
  TiffBuilder w(false);
  // Inverted, 0x0F 0xA0 becomes 0xF0 0x5F, so pixel 0 reads 1 and pixel 4 reads 0. Twelve pixels
  // fill only half of the second byte. No BitsPerSample entry is written, so TIFF's default of 1
  // applies.
  const std::uint32_t bits = w.Blob({0x0F, 0xA0});
  w.Entry(256, 3, 1, 12);
  w.Entry(257, 3, 1, 1);
  w.Entry(259, 3, 1, 1);
  w.Entry(262, 3, 1, 0);
  w.Entry(273, 4, 1, bits);
  const std::string white = Write("WHITE.TIF", w.Build());
  RasterPicture p;
  p.LoadByName(white, nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 1);
  const Image library = LoadTIFF(white.c_str());
  ASSERT_NE(library.Raster, nullptr);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(p.GetValue2D(x, 0), library.Raster->GetValue2D(x, 0)) << x;
  EXPECT_EQ(p.GetValue2D(0, 0), 1u);
  EXPECT_EQ(p.GetValue2D(4, 0), 0u);

  // 16-bit samples of an "MM" file come in the machine's order.
  TiffBuilder b(true);
  // Two samples, high byte first; taken over unswapped on a little-endian machine, the first would
  // read 0x3412.
  const std::uint32_t deep = b.Blob({0x12, 0x34, 0xAB, 0xCD});
  b.Entry(256, 3, 1, 2);
  b.Entry(257, 3, 1, 1);
  b.Entry(258, 3, 1, 16);
  b.Entry(262, 3, 1, 1);
  b.Entry(273, 4, 1, deep);
  p.LoadByName(Write("DEEP.TIF", b.Build()), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 16);
  EXPECT_EQ(p.GetValue2D(0, 0), 0x1234u);
  EXPECT_EQ(p.GetValue2D(1, 0), 0xABCDu);
}

TEST_F(TiffPictureTest, RulesOfVector) {
  // PlanarConfiguration is read and not used.
  TiffBuilder t(true);
  const std::uint32_t strip = t.Blob({1, 2, 3});
  t.Entry(256, 3, 1, 3);
  t.Entry(257, 3, 1, 1);
  t.Entry(258, 3, 1, 8);
  t.Entry(262, 3, 1, 1);
  t.Entry(273, 4, 1, strip);
  t.Entry(284, 3, 1, 2);
  RasterPicture p;
  p.LoadByName(Write("ODD.TIF", t.Build()), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.GetValue2D(2, 0), 3u);

  // Three samples are 24 bits whatever BitsPerSample says; the colour map's
  // low bytes in an "MM" file.
  TiffBuilder c(true);
  const std::uint32_t pixels = c.Blob({10, 20, 30});
  c.Entry(256, 3, 1, 1);
  c.Entry(257, 3, 1, 1);
  // If this value were believed, one pixel would need far more than the three bytes stored.
  c.Entry(258, 3, 1, 1000);
  c.Entry(262, 3, 1, 2);
  c.Entry(273, 4, 1, pixels);
  c.Entry(277, 3, 1, 3);
  p.LoadByName(Write("THREE.TIF", c.Build()), nullptr);
  ASSERT_TRUE(p.HasData());
  EXPECT_EQ(p.Bpp, 24);
  EXPECT_EQ(p.Kind, 'C');
  EXPECT_EQ(p.Rows[0][2], 30);

  for (bool big : {false, true}) {
    TiffBuilder m(big);
    // 0x1B is 00 01 10 11 in binary: the four pixels have the values 0, 1, 2 and 3.
    const std::uint32_t s = m.Blob({0x1B});
    // TIFF stores all reds, then all greens, then all blues. Every value has different high and
    // low bytes, so the check can tell which one was taken: green of entry 1 is 0x2200 + 0x10 + 1
    // = 0x2211, stored as 11 22 in "II" and as 22 11 in "MM".
    std::vector<std::uint16_t> map;
    for (int channel = 0; channel < 3; ++channel)
      for (std::uint16_t i = 0; i < 4; ++i) map.push_back(static_cast<std::uint16_t>(0x1100 * (i + 1) + 0x10 * channel + i));
    const std::uint32_t at = m.Shorts(map);
    m.Entry(256, 3, 1, 4);
    m.Entry(257, 3, 1, 1);
    m.Entry(258, 3, 1, 2);
    m.Entry(262, 3, 1, 3);
    m.Entry(273, 4, 1, s);
    m.Entry(320, 3, 12, at);
    p.LoadByName(Write("MAP.TIF", m.Build()), nullptr);
    ASSERT_TRUE(p.HasData()) << big;
    EXPECT_EQ(p.Bpp, 2);
    EXPECT_EQ(p.Kind, 'P');
    ASSERT_EQ(p.Palette->Count, 4);
    // The second stored byte: the high byte in "II", the low byte in "MM".
    EXPECT_EQ(p.Palette->Entry(1)[1], big ? 0x11 : 0x22) << big;
    EXPECT_EQ(p.GetValue2D(3, 0), 3u);
  }

  // A length of 0: in unsigned 16 bits (65535 / RowsPerStrip + 1) strips.
  TiffBuilder z(false);
  // With 32768 rows per strip the formula gives 65535 / 32768 + 1 = 2, so the file has to carry
  // two strip offsets of four bytes each. One offset would not match the expected count.
  const std::uint32_t offsets = z.Blob(Bytes(4 * 2, 0));
  z.Entry(256, 3, 1, 1);
  z.Entry(257, 3, 1, 0);
  z.Entry(273, 4, 2, offsets);
  z.Entry(278, 3, 1, 32768);
  p.SetName(Write("zero.tif", z.Build()));
  EXPECT_EQ(LoadTiffPicture(p, nullptr), pr::Done);
  // The result is Done although there are no rows. The picture object held the colour-map picture
  // before, so that one must be gone as well.
  EXPECT_FALSE(p.HasData());
}

TEST_F(TiffPictureTest, ResultCodes) {
  TiffBuilder good(false);
  // 8 x 5 pixels of 8 bits are exactly 40 bytes.
  const std::uint32_t strip = good.Blob(Bytes(40, 9));
  good.Entry(256, 3, 1, 8);
  good.Entry(257, 3, 1, 5);
  good.Entry(258, 3, 1, 8);
  good.Entry(273, 4, 1, strip);
  const Bytes file = good.Build();
  Bytes cut;
  {
    TiffBuilder t(false);
    t.Blob(Bytes(20, 9));
    t.Entry(256, 3, 1, 8);
    t.Entry(257, 3, 1, 5);
    t.Entry(258, 3, 1, 8);
    t.Entry(273, 4, 1, 100000);  // beyond the end of the file
    cut = t.Build();
  }
  Bytes twoStrips;
  {
    TiffBuilder t(false);
    t.Entry(256, 3, 1, 8);
    t.Entry(257, 3, 1, 5);
    // Without a RowsPerStrip entry the whole picture is one strip, so a count of 2 contradicts the
    // five rows.
    t.Entry(273, 4, 2, 8);
    twoStrips = t.Build();
  }
  Bytes notTiff(file);
  notTiff[0] = 'X';
  const struct {
    const char* what;
    Bytes bytes;
    PictureResult result;
  } cases[] = {
      {"whole", file, pr::Done},
      {"rows cut", cut, pr::IoError},
      {"two strips expected one", twoStrips, pr::BadData},
      {"not TIFF", notTiff, pr::NotThisFormat},
      {"header only", Bytes(file.begin(), file.begin() + 8), pr::IoError},
  };
  for (const auto& c : cases) {
    RasterPicture p;
    p.SetName(Write("r.tif", c.bytes));
    EXPECT_EQ(LoadTiffPicture(p, nullptr), c.result) << c.what;
  }
  RasterPicture p;
  p.LoadByName(Write("CUT.TIF", cut), nullptr);
  EXPECT_FALSE(p.HasData());
  // One entry is expected although direct calls above failed too: those are judged by their return
  // value, this load by the log.
  ASSERT_EQ(ErrorLogCount(), 1);
  EXPECT_EQ(ErrorLogEntry(1), pr::IoError);
}

TEST_F(TiffPictureTest, ImageMagickFilesReadAsTheLibraryReadsThem) {
  if (!test_files::HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string options[] = {"-type truecolor", "-colorspace gray -type grayscale", "-endian MSB -type truecolor",
                                 "-colors 40 -type palette"};
  int n = 0;
  for (const std::string& o : options) {
    const std::string path = Path("IM" + std::to_string(n++) + ".TIF");
    // Compression is switched off because the reader refuses every other kind.
    ASSERT_TRUE(test_files::Run("convert-im6.q16 -size 37x300 gradient:red-blue -swirl 90 -depth 8 -compress None " + o +
                                " 'tiff:" + path + "' >/dev/null 2>&1"));
    const Image image = LoadTIFF(path.c_str());
    ASSERT_NE(image.Raster, nullptr) << o;
    RasterPicture p;
    p.LoadByName(path, nullptr);
    ASSERT_TRUE(p.HasData()) << o;
    EXPECT_EQ(ErrorLogCount(), 0) << o;
    ASSERT_EQ(p.Width, 37);
    ASSERT_EQ(p.Height, 300);
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        // The library's pixel has red in its lowest byte, so each kind is brought to that form
        // before comparing: grey 0x7F becomes 0x7F7F7F, and a palette index becomes its entry's
        // three bytes.
        std::uint32_t shown = p.GetValue2D(x, y);
        if (p.Kind == 'C') shown &= 0xFFFFFF;
        if (p.Kind == 'G') shown *= 0x010101;
        if (p.Kind == 'P') {
          const std::uint8_t* e = p.Palette->Entry(shown);
          shown = e[0] | (e[1] << 8) | (std::uint32_t{e[2]} << 16);
        }
        ASSERT_EQ(shown, image.GetPixelRGB(x, y)) << o << " " << x << "," << y;
      }
  }
}

// Nothing is asserted about the results, since a damaged file may still load or be refused with
// some code; the test passes when every call returns.
TEST_F(TiffPictureTest, TruncatedAndDamagedFilesNeverFail) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(9, 6, 4);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(16, 8);
  for (std::uint32_t i = 0; i < 48; ++i) palette->SetSample(i, 200 - i);
  image.SetPalette(palette);
  const std::string path = Path("whole.tif");
  ASSERT_EQ(SaveTIFF(path.c_str(), image), 0);
  const Bytes whole = test_files::ReadFile(path);
  for (std::size_t size = 0; size < whole.size(); size += 3) {
    RasterPicture p;
    p.SetName(Write("cut.tif", Bytes(whole.begin(), whole.begin() + static_cast<long>(size))));
    LoadTiffPicture(p, nullptr);
  }
  // Changes one byte at a time in the first 110 bytes. The mask depends on the position (0xA5 at
  // 0, 0xA6 at 1), so fields are not all damaged in the same way.
  for (std::size_t at = 0; at < 14 + 12 * 8; ++at) {
    Bytes damaged = whole;
    damaged[at] ^= static_cast<std::uint8_t>(0xA5 + at);
    RasterPicture p;
    p.SetName(Write("damaged.tif", damaged));
    LoadTiffPicture(p, nullptr);
  }
}

}  // namespace
