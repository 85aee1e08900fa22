// Files of a few dozen bytes whose headers claim rasters of gigabytes, or
// rows the data can never fill: each reader refuses them before allocating.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/bmp.h"
#include "formats/format_helpers.h"
#include "formats/format_registry.h"
#include "formats/jpeg.h"
#include "formats/pcx.h"
#include "formats/qkg.h"
#include "formats/sun_raster.h"
#include "formats/tga.h"
#include "formats/wmf.h"
#include "raster/raster2d.h"

namespace {

std::string DataFile(const char* name) { return std::string(PT_TEST_DATA_DIR) + "/" + name; }

bool Bounded(const Image& image) {
  for (const Image* page = &image; page != nullptr; page = page->Next) {
    const Raster2DAbstract* raster = page->Raster;
    if (raster != nullptr &&
        !RasterBytesFit(raster->GetSize1D(), raster->GetSize2D(), raster->GetPlanes()))
      return false;
  }
  return true;
}

struct HostileFile {
  const char* name;
  Image (*reader)(const char*);
};

class BoundedHeaders : public testing::TestWithParam<HostileFile> {};

TEST_P(BoundedHeaders, ReaderRefusesAndRegistryStaysBounded) {
  const std::string path = DataFile(GetParam().name);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  const Image read = GetParam().reader(path.c_str());
  EXPECT_EQ(read.Raster, nullptr);
  // Both passes of the registry, every reader tried: what nullpix does.
  EXPECT_TRUE(Bounded(LoadPicture(path.c_str())));
}

INSTANTIATE_TEST_SUITE_P(
    Reproducers, BoundedHeaders,
    testing::Values(
        // 1 x 119,304,647 rows at 1 bit: 40 bytes of heap a row, 4.7 GB.
        HostileFile{"bmp_rows_rss.bmp", LoadBMP},
        // 13 x 67,108,894 rows without a file header.
        HostileFile{"dib_rows_rss.dib", LoadDIB},
        // The same kind of bitmap inside a metafile record.
        HostileFile{"wmf_dib_rows_rss.wmf", LoadWMF},
        // A start of frame of 24574 x 64922 pixels and nothing after it.
        HostileFile{"jpeg_huge_sof.jpg", LoadPictureJPG},
        // 65523 x 64764 pixels in lines of 0 bytes.
        HostileFile{"pcx_bpl0_hang.pcx", LoadPCX},
        // 22926 x 27753 x 8 coded planes over 33 bytes, the first plane not whole.
        HostileFile{"qkg_40byte_hang.qkg", LoadPictureQKG},
        // 16651 x 2048 x 8 coded planes and no coded byte at all.
        HostileFile{"qkg_18byte_slow.qkg", LoadPictureQKG},
        // 16128 x 65019 x 2 coded planes whose first walk a damaged gap
        // throws off the plane at x = 1868.
        HostileFile{"qkg_103byte_slow.qkg", LoadPictureQKG},
        // 6 x 16,252,676 rows of 24 bits over 54 bytes of rows.
        HostileFile{"sun_rows_beyond_data.ras", LoadSunRas},
        // Run-length pixels far more than 50 bytes of packets can hold.
        HostileFile{"tga_runs_beyond_data.tga", LoadTGA}),
    [](const testing::TestParamInfo<HostileFile>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '.') c = '_';
      return name;
    });

// The same 41 bytes claiming 17000 x 17000 pixels, within the bound: libjpeg
// refuses the stream when it starts decoding, before any row is asked for,
// so no raster of 867 MB is made for it.
TEST(BoundedHeaders, JpegStreamLibjpegCannotStartCostsNoRaster) {
  std::vector<uint8_t> bytes;
  FILE* in = std::fopen(DataFile("jpeg_huge_sof.jpg").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  ASSERT_GE(bytes.size(), 17u);
  ASSERT_EQ(bytes[8], 0xFF);
  ASSERT_EQ(bytes[9], 0xC0);
  for (size_t at : {13, 15}) bytes[at] = 17000 >> 8, bytes[at + 1] = 17000 & 0xFF;  // height, width
  const std::string path = testing::TempDir() + "jpeg_in_bound_sof.jpg";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  alloc_hook::Reset();
  EXPECT_EQ(LoadPictureJPG(path.c_str()).Raster, nullptr);
  EXPECT_LT(alloc_hook::Count(), 1000);  // not one block a row
  std::remove(path.c_str());
}

}  // namespace
