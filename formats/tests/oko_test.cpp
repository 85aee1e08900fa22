// LoadOKO and SaveOKO: the header written, every depth there and back,
// crafted headers, truncation and failures.
#include "formats/oko.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/raster2d.h"
#include "raster/row_factory.h"

namespace {

using test_tools::PutLE16;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// A header of `colours` colours and the given rows.
Bytes OkoBytes(unsigned width, unsigned height, unsigned colours, const Bytes& rows,
               const char* text = "OBR2 Image File v1") {
  // PutLE16 appends, so the buffer must be exactly 80 bytes long when the words start. They land
  // at offsets 80 to 95, with the width at 88, the height at 90 and the colour count at 92. The 7s
  // fill words that a load must not depend on.
  Bytes b(80, 0);
  std::memcpy(b.data(), text, std::strlen(text));
  for (unsigned v : {7u, 7u, 7u, 7u, width, height, colours, 7u}) PutLE16(b, v);
  b.resize(512, 0xEE);  // reserved bytes are not read
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

Image LoadBytes(const Bytes& bytes) {
  const std::string path = ScratchPath("file.oko");
  test_tools::WriteFileBytes(path, bytes);
  return LoadOKO(path.c_str());
}

// A raster of `depth` bits with a pattern in every row byte.
Image MakePicture(int depth, uint32_t width, uint32_t height) {
  // SetRaster hands the raster to the image, so nothing here deletes it. The pattern also fills
  // the spare bits at the end of a row: 5 pixels of 4 bits leave half a byte over, and that half
  // is not zero.
  Image image;
  Raster2DAbstract* raster = depth == 24 ? CreateRaster2DRGB(width, height, 8) : CreateRaster2D(width, height, depth);
  const uint64_t length = RowBytes(raster->GetPlanes(), width);
  for (uint32_t y = 0; y < height; ++y)
    for (uint64_t i = 0; i < length; ++i) raster->GetRowData(y)[i] = static_cast<uint8_t>(i * 29 + y * 7 + 3);
  image.SetRaster(raster);
  return image;
}

TEST(OkoWriter, HeaderAndRowsOfA4BitRaster) {
  Image image = MakePicture(4, 5, 2);
  const std::string path = ScratchPath("four.oko");
  ASSERT_EQ(SaveOKO(path.c_str(), image), 0);
  const Bytes file = test_tools::ReadFileBytes(path);
  // Five pixels of 4 bits are 20 bits, rounded up to 3 bytes a row with no further padding.
  ASSERT_EQ(file.size(), 512u + 2 * 3);
  Bytes header(80, 0);
  std::memcpy(header.data(), "OBR2 Image File v3.05", 21);
  // The width 5 and height 2 are followed by the colour count, 16 for 4 bits. The comparison below
  // covers all 512 bytes, so the reserved part has to be written as zeros.
  for (unsigned v : {3u, 5u, 0u, 0u, 5u, 2u, 16u, 0u}) PutLE16(header, v);
  header.resize(512, 0);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), header);
  EXPECT_EQ(Bytes(file.begin() + 512, file.begin() + 515),
            Bytes(image.Raster->GetRowData(0), image.Raster->GetRowData(0) + 3));

  Image back = LoadOKO(path.c_str());
  ASSERT_FALSE(back.IsEmpty());
  EXPECT_EQ(back.Raster->GetPlanes(), 4);
}

TEST(OkoWriter, EveryDepthUpTo16ComesBackUnchanged) {
  for (int depth : {1, 2, 4, 8, 16}) {
    SCOPED_TRACE(depth);
    Image image = MakePicture(depth, 13, 4);
    const std::string path = ScratchPath("depth.oko");
    ASSERT_EQ(SaveOKO(path.c_str(), image), 0);
    Image back = LoadOKO(path.c_str());
    ASSERT_FALSE(back.IsEmpty());
    ASSERT_EQ(back.Raster->GetPlanes(), depth);
    ASSERT_EQ(back.Raster->GetSize1D(), 13u);
    ASSERT_EQ(back.Raster->GetSize2D(), 4u);
    // Values are compared instead of row bytes because 13 pixels do not fill the last byte at the
    // lower depths, and the spare bits there carry no pixel.
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 13; ++x) EXPECT_EQ(back.Raster->GetValue2D(x, y), image.Raster->GetValue2D(x, y));
  }
}

TEST(OkoWriter, DeeperRastersAre16BitRows) {
  for (int depth : {24, 32, -32}) {
    SCOPED_TRACE(depth);
    Image image = MakePicture(depth, 3, 2);
    const std::string path = ScratchPath("deep.oko");
    ASSERT_EQ(SaveOKO(path.c_str(), image), 0);
    const Bytes file = test_tools::ReadFileBytes(path);
    ASSERT_EQ(file.size(), 512u + 2 * 6);
    // The colour count sits at offset 92, low byte first. 65536 does not fit in its two bytes, so
    // 16-bit rows are marked with 65535.
    EXPECT_EQ(file[92] | (file[93] << 8), 0xFFFF);
    std::unique_ptr<Raster1DAbstract> expected(CreateRaster1D(3, 16));
    for (uint32_t y = 0; y < 2; ++y) {
      // Set converts the row to 16 bits, which is the expected result for 32 and -32. For 24 bits
      // the loop below replaces the values.
      expected->Set(*image.Raster->GetRowRaster(y));
      if (depth == 24)  // colour: the gray level (R + G + B) / 3, widened to 16 bits
        for (uint32_t x = 0; x < 3; ++x) {
          const uint32_t rgb = image.GetPixelRGB(x, y);
          // The division comes before the widening. The first pixel has the bytes 3, 32 and 61: 96
          // / 3 = 32, and 32 * 0x101 = 0x2020. The factor takes 255 to exactly 65535.
          expected->SetValue1D(x, ((rgb & 0xFF) + (rgb >> 8 & 0xFF) + (rgb >> 16 & 0xFF)) / 3 * 0x101);
        }
      EXPECT_EQ(Bytes(file.begin() + 512 + 6 * y, file.begin() + 518 + 6 * y),
                Bytes(expected->Data1D, expected->Data1D + 6));
    }
    Image back = LoadOKO(path.c_str());
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.Raster->GetPlanes(), 16);
  }
}

TEST(OkoWriter, FailuresAreReported) {
  EXPECT_EQ(SaveOKO(ScratchPath("none.oko").c_str(), Image()), -10);
  Image image = MakePicture(8, 4, 4);
  EXPECT_EQ(SaveOKO((ScratchPath("missing") + "/dir/x.oko").c_str(), image), -1);
  // A file that cannot be written whole is no success.
  if (test_tools::Run("test -w /dev/full")) {
    // /dev/full can be opened, but writes to it fail for lack of space, so the error may surface
    // as late as the flush or close.
    EXPECT_EQ(SaveOKO("/dev/full", image), -1);
  }
  EXPECT_EQ(SavePicture(ScratchPath("reg.OKO").c_str(), image), 0);
  EXPECT_FALSE(LoadPicture(ScratchPath("reg.OKO").c_str()).IsEmpty());
}

TEST(OkoReader, DepthFromTheColourCount) {
  struct Case {
    unsigned colours;
    // 255 and 256 both give 8 bits, and 65535 gives 16. A count of 8 would need 3 bits and is
    // refused, as is 0.
    int depth;  // 0: no raster
  };
  for (Case c : {Case{255, 8}, Case{256, 8}, Case{65535, 16}, Case{2, 1}, Case{16, 4}, Case{4, 2}, Case{1, 1},
                 Case{0, 0}, Case{8, 0}}) {
    SCOPED_TRACE(c.colours);
    // Sixteen row bytes are enough for the deepest case, 4 x 2 at 16 bits. Shallower cases leave
    // bytes over, which must not stop the load.
    Image image = LoadBytes(OkoBytes(4, 2, c.colours, Bytes(16, 0x5A)));
    if (c.depth == 0) {
      EXPECT_TRUE(image.IsEmpty());
      continue;
    }
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(image.Raster->GetPlanes(), c.depth);
  }
}

TEST(OkoReader, ForeignAndShortFiles) {
  EXPECT_TRUE(LoadBytes(OkoBytes(4, 2, 256, Bytes(8, 1), "OBR1 Image File")).IsEmpty());
  Bytes shortHeader = OkoBytes(4, 2, 256, {});
  shortHeader.resize(511);
  EXPECT_TRUE(LoadBytes(shortHeader).IsEmpty());
  // Rows that end early keep what was read.
  Image image = LoadBytes(OkoBytes(4, 3, 256, {1, 2, 3, 4, 5, 6}));
  ASSERT_FALSE(image.IsEmpty());
  // The six bytes fill row 0 and half of row 1, so the last one is pixel (1, 1) and row 2 stays 0.
  EXPECT_EQ(image.Raster->GetValue2D(1, 1), 6u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 2), 0u);
  // These sides at 16 bits would need about 8.6 GB, and the file has no row bytes at all. Here the
  // result must be no raster, unlike the short file above.
  EXPECT_TRUE(LoadBytes(OkoBytes(65535, 65535, 65535, {})).IsEmpty());

  const Bytes whole = OkoBytes(7, 3, 16, Bytes(12, 0x96));
  // The lengths run from 0 to 520 of 524 bytes, through the header and into the rows. The results
  // are not compared; the loads just have to return.
  for (size_t length = 0; length <= whole.size(); length += 5)
    LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
}

TEST(OkoReader, FailedAllocationsLeaveNothingBehind) {
  const std::string path = ScratchPath("alloc.oko");
  test_tools::WriteFileBytes(path, OkoBytes(4, 3, 256, Bytes(12, 9)));
  Image image = MakePicture(24, 3, 2);
  for (long n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    // The input file and the image are made before the hook is active. A new n moves the failure
    // to another point of the load or the save, and the scope ends with the pass.
    alloc_hook::Scope failing(n);
    Image back = LoadOKO(path.c_str());
    const int saved = SaveOKO(ScratchPath("alloc_out.oko").c_str(), image);
    EXPECT_TRUE(saved == 0 || saved == -1);
  }
}

}  // namespace
