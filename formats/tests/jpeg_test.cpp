// LoadPictureJPG and SavePictureJPG: rasters against djpeg, Exif properties
// through a load and a save, palette and gray pictures, failures.
#include "formats/jpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/tests/image_pixels.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// Copies 3 * width bytes from each row, so the raster must have 24 planes. Going row by row leaves
// out padding that may follow the pixels, and the result can be compared with a tightly packed
// picture.
Bytes RasterBytes(const Image& image) {
  Bytes rgb;
  for (uint32_t y = 0; y < image.Raster->GetSize2D(); ++y) {
    const uint8_t* row = image.Raster->GetRowData(y);
    rgb.insert(rgb.end(), row, row + 3 * size_t(image.Raster->GetSize1D()));
  }
  return rgb;
}

TEST(JpegReader, RasterEqualsDjpegOutput) {
  if (!test_tools::HaveTool("cjpeg") || !test_tools::HaveTool("djpeg"))
    GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed";
  // 29 x 19 is no multiple of 8 or 16, so the blocks at the right and bottom edges are partly
  // filled in all three variants.
  for (const char* options : {"-quality 85", "-grayscale", "-progressive -sample 2x2"}) {
    SCOPED_TRACE(options);
    const std::string ppm = ScratchPath("source.ppm"), jpg = ScratchPath("file.jpg"), ref = ScratchPath("ref.pnm");
    test_tools::WritePpm(ppm, 29, 19, test_tools::PatternRgb(29, 19));
    ASSERT_TRUE(test_tools::Run(std::string("cjpeg ") + options + " -outfile " + jpg + " " + ppm));
    ASSERT_TRUE(test_tools::Run("djpeg -ppm -outfile " + ref + " " + jpg));
    test_tools::RgbPicture expected;
    ASSERT_TRUE(test_tools::ReadPnm(ref, expected));
    Image image = LoadPictureJPG(jpg.c_str());
    // The raster is dereferenced from here on, so a failed load has to end the test at this point.
    ASSERT_NE(image.Raster, nullptr);
    // This holds for the -grayscale file as well: a one-component JPEG is loaded as a 24 plane
    // true colour picture, with no palette.
    EXPECT_EQ(image.Raster->GetPlanes(), 24);
    EXPECT_EQ(image.GetKind(), ImageKindTrueColor);
    ASSERT_EQ(image.Raster->GetSize1D(), 29u);
    ASSERT_EQ(image.Raster->GetSize2D(), 19u);
    EXPECT_EQ(RasterBytes(image), expected.rgb);
  }
}

// Four-component files as ImageMagick (YCCK, Adobe transform 2) and Pillow
// (CMYK) write them, with inverted inks: the colours ImageMagick decodes.
TEST(JpegReader, FourComponentFilesAreColoursAsImageMagickDecodesThem) {
  if (!test_tools::HaveTool(test_tools::kConvert)) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string ppm = ScratchPath("source.ppm");
  test_tools::WritePpm(ppm, 37, 23, test_tools::PatternRgb(37, 23));
  struct Case {
    const char* what;
    std::string command;
  };
  // ImageMagick has to stay the first entry, because the loop below picks the file name by index:
  // 0 is magick.jpg, anything else pillow.jpg.
  std::vector<Case> cases = {
      {"ImageMagick YCCK", std::string(test_tools::kConvert) + " '" + ppm + "' -colorspace CMYK -quality 95 '" +
                               ScratchPath("magick.jpg") + "'"}};
  // Pillow is optional. Without it the test still runs with the ImageMagick file.
  if (test_tools::HavePillow())
    // Inks of every level, black included.
    cases.push_back({"Pillow CMYK", std::string(test_tools::kPython) +
                                        " -c \"from PIL import Image; r, g, b = Image.open('" + ppm +
                                        "').split(); k = Image.linear_gradient('L').resize((37, 23)); "
                                        "Image.merge('CMYK', (r, g, b, k)).save('" +
                                        ScratchPath("pillow.jpg") + "', quality=95)\""});
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string jpg = ScratchPath(i == 0 ? "magick.jpg" : "pillow.jpg");
    ASSERT_TRUE(test_tools::Run(c.command));
    const std::string ref = jpg + ".ppm";
    // ImageMagick also decodes the file to give the reference, so the loss of the JPEG coding is
    // in both pictures. The ppm: prefix fixes the output format.
    ASSERT_TRUE(test_tools::Run(std::string(test_tools::kConvert) + " '" + jpg + "' -colorspace sRGB -depth 8 'ppm:" +
                                ref + "'"));
    test_tools::RgbPicture expected;
    ASSERT_TRUE(test_tools::ReadPnm(ref, expected));
    Image image = LoadPictureJPG(jpg.c_str());
    ASSERT_NE(image.Raster, nullptr);
    ASSERT_EQ(image.Raster->GetSize1D(), 37u);
    ASSERT_EQ(image.Raster->GetSize2D(), 23u);
    test_tools::ExpectSamePixels(test_tools::ImagePixels(image), expected, c.what);
  }
}

// Builds a 24 plane picture of one colour. A flat picture loses little in JPEG coding, which keeps
// the colour tests simple. With a height of 0 nothing is filled.
Image Flat(uint32_t width, uint32_t height, uint32_t packedRgb) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, height, 24);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) raster->SetValue2D(x, y, packedRgb);
  image.SetRaster(raster);
  return image;
}

// Adds a property under the name the JPEG writer looks for. The ASSERT inside leaves just this
// helper, so the calling test goes on without the property if the assignment fails.
void AddExif(Image& image, size_t size, uint8_t seed) {
  auto* property = new Property;
  Bytes data(size);
  // i * 7 repeats after 256 bytes; the i >> 9 term moves the pattern by one every 512. With seed
  // 1, byte 0 is 1 and byte 512 is 2, so exchanged pieces of a long property are noticed.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
  ASSERT_TRUE(property->AssignData(data.data(), static_cast<uint32_t>(size)));
  property->Name = "Exif";
  image.AddProperty(property);
}

// Data lengths of the APP1 markers in file order.
std::vector<size_t> App1DataLengths(const Bytes& file) {
  std::vector<size_t> lengths;
  for (size_t at = 2; at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA;) {
    size_t length = (size_t(file[at + 2]) << 8) | file[at + 3];
    // Stores the data length without the two bytes of the length field itself, so a full marker
    // counts as 65533 here and not as 65535.
    if (file[at + 1] == 0xE1) lengths.push_back(length - 2);
    at += 2 + length;
  }
  return lengths;
}

// Offset just after the APPn markers that follow SOI.
size_t AppMarkersEnd(const Bytes& file) {
  size_t at = 2;
  // The mask covers APP0 to APP15 (0xE0 to 0xEF). The first marker with another code, such as a
  // quantisation table (0xDB), ends the walk, and its offset is returned.
  while (at + 4 <= file.size() && file[at] == 0xFF && (file[at + 1] & 0xF0) == 0xE0)
    at += 2 + ((size_t(file[at + 2]) << 8) | file[at + 3]);
  return at;
}

// Returns the non-null properties whatever their name is, so the counts in the tests also catch a
// property the loader should not have made. The pointers belong to the image and are valid as long
// as it is.
std::vector<const Property*> ExifProperties(const Image& image) {
  std::vector<const Property*> found;
  for (int32_t i = 0; i < image.Properties.Count; ++i)
    if (image.Properties.Items[i] != nullptr) found.push_back(image.Properties.Items[i]);
  return found;
}

TEST(JpegExif, TwentyThousandBytesSurviveALoadAndASave) {
  Image image = Flat(16, 8, 0x405060);
  AddExif(image, 19992, 1);
  const std::string first = ScratchPath("first.jpg"), second = ScratchPath("second.jpg");
  ASSERT_EQ(SavePictureJPG(first.c_str(), image), 0);
  // 19992 bytes of property plus the 6 byte Exif header make 19998, which fits one marker.
  EXPECT_EQ(App1DataLengths(test_tools::ReadFileBytes(first)), std::vector<size_t>{19998});

  Image loaded = LoadPictureJPG(first.c_str());
  ASSERT_NE(loaded.Raster, nullptr);
  auto exif = ExifProperties(loaded);
  ASSERT_EQ(exif.size(), 1u);
  EXPECT_STREQ(exif[0]->Name.CStr(), "Exif");
  ASSERT_EQ(exif[0]->Size, 19992u);
  EXPECT_EQ(Bytes(exif[0]->Data, exif[0]->Data + 19992),
            Bytes(image.Properties.Items[0]->Data, image.Properties.Items[0]->Data + 19992));

  // The second file is written from the loaded picture, not from the first one in memory, so an
  // error in the loader would also show in its marker.
  ASSERT_EQ(SavePictureJPG(second.c_str(), loaded), 0);
  Bytes a = test_tools::ReadFileBytes(first), b = test_tools::ReadFileBytes(second);
  EXPECT_EQ(App1DataLengths(b), std::vector<size_t>{19998});
  // The marker itself is written back byte for byte.
  EXPECT_EQ(Bytes(a.begin() + 2, a.begin() + 2 + 4 + 19998), Bytes(b.begin() + 2, b.begin() + 2 + 4 + 19998));
}

TEST(JpegExif, LongPropertiesContinueInPlainMarkers) {
  struct Case {
    size_t size;
    std::vector<size_t> markers;
  };
  // The first marker holds the 6 byte header and 65527 bytes of the property. 70000 - 65527 leaves
  // 4473, and 200000 - 65527 - 2 * 65533 leaves 3407 for the last one.
  for (const Case& c : {Case{70000, {65533, 4473}}, Case{200000, {65533, 65533, 65533, 3407}}}) {
    SCOPED_TRACE(c.size);
    Image image = Flat(8, 8, 0x112233);
    AddExif(image, c.size, 3);
    const std::string path = ScratchPath("long.jpg");
    ASSERT_EQ(SavePictureJPG(path.c_str(), image), 0);
    EXPECT_EQ(App1DataLengths(test_tools::ReadFileBytes(path)), c.markers);
    // Load, save, load again: the property and the markers come back whole.
    const Bytes original(image.Properties.Items[0]->Data, image.Properties.Items[0]->Data + c.size);
    Image loaded = LoadPictureJPG(path.c_str());
    ASSERT_NE(loaded.Raster, nullptr);
    auto exif = ExifProperties(loaded);
    ASSERT_EQ(exif.size(), 1u);
    ASSERT_EQ(exif[0]->Size, c.size);
    EXPECT_EQ(Bytes(exif[0]->Data, exif[0]->Data + c.size), original);
    const std::string again = ScratchPath("long_again.jpg");
    ASSERT_EQ(SavePictureJPG(again.c_str(), loaded), 0);
    const Bytes a = test_tools::ReadFileBytes(path), b = test_tools::ReadFileBytes(again);
    EXPECT_EQ(App1DataLengths(b), c.markers);
    // SOI and every APPn marker, byte for byte.
    const size_t head = AppMarkersEnd(a);
    // The heads must be equally long before they are compared; otherwise the slice of b could run
    // past its end or stop inside a marker.
    ASSERT_EQ(AppMarkersEnd(b), head);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + head), Bytes(b.begin(), b.begin() + head));
    Image reloaded = LoadPictureJPG(again.c_str());
    // The list has to be fetched again: the old pointers refer to properties of the loaded
    // picture, not of this one.
    exif = ExifProperties(reloaded);
    ASSERT_EQ(exif.size(), 1u);
    ASSERT_EQ(exif[0]->Size, c.size);
    EXPECT_EQ(Bytes(exif[0]->Data, exif[0]->Data + c.size), original);
  }
}

TEST(JpegExif, EveryExifPropertyWritesItsOwnGroupAndOthersAreIgnored) {
  Image image = Flat(8, 8, 0);
  // 10 and 20 bytes become markers of 16 and 26 with the header added. As the first is far from
  // full, the second is a block of its own when the file is read back.
  AddExif(image, 10, 1);
  // Placed between the two Exif properties, so a writer that stopped at the first foreign name
  // would miss the last one.
  auto* other = new Property;
  other->AssignData("xyz", 3);
  other->Name = "Comment";
  image.AddProperty(other);
  AddExif(image, 20, 2);
  const std::string path = ScratchPath("several.jpg");
  ASSERT_EQ(SavePictureJPG(path.c_str(), image), 0);
  EXPECT_EQ(App1DataLengths(test_tools::ReadFileBytes(path)), (std::vector<size_t>{16, 26}));
  Image loaded = LoadPictureJPG(path.c_str());
  EXPECT_EQ(ExifProperties(loaded).size(), 2u);
}

// Largest channel difference between the decoded picture and a colour.
int Distance(const Image& image, uint32_t x, uint32_t y, uint32_t rgb) {
  uint32_t v = image.Raster->GetValue2D(x, y);
  int worst = 0;
  // Compares the three bytes one by one and keeps the largest difference, not the sum. The casts
  // to int allow negative differences. For 0x2182DF against 0x2080E0 they are 1, 2 and 1, so the
  // result is 2.
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int((v >> (8 * c)) & 0xFF) - int((rgb >> (8 * c)) & 0xFF)));
  return worst;
}

TEST(JpegWriter, PaletteAndBilevelPicturesInTheirColours) {
  Image indexed;
  Raster2DAbstract* raster = CreateRaster2D(32, 16, 8);
  // The colours meet at x = 16, which is an edge of both 8 and 16 pixel blocks, so a block does
  // not mix them. The pixels checked below, x = 4 and x = 27, lie well away from it.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) raster->SetValue2D(x, y, x < 16 ? 1 : 2);
  indexed.SetRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  // With the other entries black, an index that is off shows up as a large colour distance.
  for (uint32_t i = 0; i < 256; ++i) palette->SetValue1D(i, 0);
  palette->SetValue1D(1, 0x2080E0);
  palette->SetValue1D(2, 0xC04010);
  indexed.SetPalette(palette);
  ASSERT_EQ(indexed.GetKind(), ImageKindPalette);
  const std::string path = ScratchPath("palette.jpg");
  ASSERT_EQ(SavePictureJPG(path.c_str(), indexed), 0);
  Image loaded = LoadPictureJPG(path.c_str());
  ASSERT_NE(loaded.Raster, nullptr);
  // JPEG is lossy, so the colours may differ by a few levels, but a wrong palette entry is far
  // outside this limit.
  EXPECT_LE(Distance(loaded, 4, 8, 0x2080E0), 4);
  EXPECT_LE(Distance(loaded, 27, 8, 0xC04010), 4);

  // This picture gets no palette: bit 0 has to come out black and bit 1 white.
  Image bilevel;
  Raster2DAbstract* bits = CreateRaster2D(32, 16, 1);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) bits->SetValue2D(x, y, x >= 16);
  bilevel.SetRaster(bits);
  ASSERT_EQ(SavePictureJPG(path.c_str(), bilevel), 0);
  loaded = LoadPictureJPG(path.c_str());
  ASSERT_NE(loaded.Raster, nullptr);
  EXPECT_LE(Distance(loaded, 4, 8, 0x000000), 3);
  EXPECT_LE(Distance(loaded, 27, 8, 0xFFFFFF), 3);
}

TEST(JpegWriter, FailuresReturnNegativeCodes) {
  Image none;
  // A picture without a raster has a code of its own; the other failures in this test give -1.
  EXPECT_EQ(SavePictureJPG(ScratchPath("none.jpg").c_str(), none), -10);
  Image empty;
  empty.SetRaster(CreateRaster2D(16, 0, 24));
  const std::string path = ScratchPath("empty.jpg");
  // A file left by an earlier run would spoil the check that saving an empty raster creates none.
  std::remove(path.c_str());
  EXPECT_EQ(SavePictureJPG(path.c_str(), empty), -1);
  EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  Image image = Flat(64, 64, 0x808080);
  EXPECT_EQ(SavePictureJPG("/nonexistent/dir/x.jpg", image), -1);
  // Where /dev/full does not exist this part is left out, and the rest of the test still counts.
  if (FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(SavePictureJPG("/dev/full", image), -1);
  }
  // JPEG stores the width in 16 bits, so 65535 is the limit of the format and 70000 columns cannot
  // be written.
  Image wide = Flat(70000, 1, 0);
  EXPECT_EQ(SavePictureJPG(ScratchPath("wide.jpg").c_str(), wide), -1);
}

// Marker lengths and headers changed at random (a fixed seed) in the first
// bytes of a file with an Exif marker.
TEST(JpegReader, MutatedMarkersNeverCrash) {
  Image image = Flat(16, 16, 0x204060);
  AddExif(image, 40, 5);
  const std::string whole = ScratchPath("whole.jpg"), mutated = ScratchPath("mutated.jpg");
  ASSERT_EQ(SavePictureJPG(whole.c_str(), image), 0);
  const Bytes seed = test_tools::ReadFileBytes(whole);
  uint32_t state = 77;
  // A linear congruential generator with 32 bit wraparound. It depends on nothing but the starting
  // state, so the 150 files are the same in each run and a failure can be repeated.
  auto next = [&]() { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 150; ++round) {
    Bytes file = seed;
    // Changes up to two bytes at offsets 2 to 61. SOI stays as it is, so the damage reaches the
    // marker parser and is not turned away at the signature. The shifts drop the low bits, which
    // have short periods in such a generator.
    for (int i = 0; i < 2; ++i) file[2 + (next() >> 8) % 60] = static_cast<uint8_t>(next() >> 24);
    test_tools::WriteFileBytes(mutated, file);
    // The result is not looked at, since a damaged file may load or not. Destroying the image is
    // part of what is tried here.
    Image loaded = LoadPictureJPG(mutated.c_str());
  }
}

TEST(JpegReader, FailedAllocationsLeaveNothingBehind) {
  Image image = Flat(24, 16, 0x336699);
  AddExif(image, 300, 2);
  const std::string path = ScratchPath("source.jpg");
  ASSERT_EQ(SavePictureJPG(path.c_str(), image), 0);
  for (long n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    // One scope covers the load and the save. Once n is past the allocations of the load, the
    // failure moves on into the save.
    alloc_hook::Scope failing(n);
    Image loaded = LoadPictureJPG(path.c_str());
    int saved = SavePictureJPG(ScratchPath("copy.jpg").c_str(), image);
    // A save that fails for lack of memory has to give -1 and no other code.
    EXPECT_TRUE(saved == 0 || saved == -1);
  }
}

TEST(JpegReader, NotAJpegAndTruncatedFiles) {
  const std::string path = ScratchPath("not.jpg");
  test_tools::WriteFileBytes(path, {'G', 'I', 'F', '8', '9', 'a', 0, 0});
  EXPECT_TRUE(LoadPictureJPG(path.c_str()).IsEmpty());
  EXPECT_TRUE(LoadPictureJPG("/nonexistent/x.jpg").IsEmpty());
  // A null stream is a defined input that gives no raster.
  EXPECT_EQ(DecodeJpegStream(nullptr), nullptr);

  Image image = Flat(40, 24, 0x336699);
  AddExif(image, 500, 9);
  const std::string whole = ScratchPath("whole.jpg");
  ASSERT_EQ(SavePictureJPG(whole.c_str(), image), 0);
  Bytes bytes = test_tools::ReadFileBytes(whole);
  const std::string cut = ScratchPath("cut.jpg");
  // Starts with an empty file and moves through the 500 byte Exif property into the tables and the
  // pixel data.
  for (size_t size = 0; size < bytes.size(); size += 5) {
    test_tools::WriteFileBytes(cut, Bytes(bytes.begin(), bytes.begin() + size));
    Image loaded = LoadPictureJPG(cut.c_str());
    // Past the header a truncated file decodes as far as it goes.
    if (loaded.Raster != nullptr) {
      // The width comes from the frame header, so if there is a raster at all it must have the
      // full width, however few rows were read.
      EXPECT_EQ(loaded.Raster->GetSize1D(), 40u);
    }
  }
}

}  // namespace
