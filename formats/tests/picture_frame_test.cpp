// The formats' frame variants against the library's own readers and writers:
// what one program writes the other reads with the same pixels, through a
// frame kept in memory.
#include "formats/picture_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/bmp.h"
#include "formats/jpeg.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

namespace fr = frame_result;
using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

// A picture in memory, with what the format code asked of its frame.
class MemoryFrame final : public PictureFrame {
 public:
  explicit MemoryFrame(std::string name) : name_(std::move(name)) {}

  const char* Name() const override { return name_.c_str(); }
  // Drops the old rows and palette, so a frame read into again shows nothing of its earlier
  // picture. The missing-file tests expect the result 2 given here to come back from both format
  // readers.
  FrameResult OpenForReading(std::FILE*& file) override {
    rows_.clear();
    palette_.clear();
    width_ = height_ = 0;
    file = std::fopen(name_.c_str(), "rb");
    return file != nullptr ? fr::Done : FrameResult{2};
  }
  bool Allocate(uint32_t width, uint32_t height, int depth, FrameKind kind) override {
    width_ = width, height_ = height, depth_ = depth, kind_ = kind;
    // A row takes the bits of its pixels rounded up to whole bytes, with no padding beyond that:
    // 13 pixels of 24 bits take (312 + 7) / 8 = 39 bytes. Since the kind is overwritten as well,
    // SetPalette has to come after this call.
    rows_.assign(height, Bytes((size_t(width) * static_cast<unsigned>(depth) + 7) / 8, 0));
    return true;
  }
  // Copies three bytes for an entry and makes the picture a palette one even if Allocate was told
  // Gray, as the palette test does.
  bool SetPalette(const uint8_t* rgb, unsigned count) override {
    palette_.assign(rgb, rgb + 3 * size_t(count));
    kind_ = FrameKind::Palette;
    return true;
  }
  void FlipRows() override { std::reverse(rows_.begin(), rows_.end()); }
  uint32_t Width() const override { return width_; }
  uint32_t Height() const override { return height_; }
  int Depth() const override { return depth_; }
  FrameKind Kind() const override { return kind_; }
  uint8_t* Row(uint32_t y) override { return rows_[y].data(); }
  const uint8_t* Palette(unsigned& count) const override {
    count = static_cast<unsigned>(palette_.size() / 3);
    return palette_.empty() ? nullptr : palette_.data();
  }
  bool OpenForWriting(std::FILE*& file) override {
    file = std::fopen(name_.c_str(), "wb");
    return file != nullptr;
  }
  // 24-bit colour and 8-bit palette pictures only.
  void RowToRgb24(uint32_t y, uint8_t* rgb) override {
    for (uint32_t x = 0; x < width_; ++x) {
      // A depth other than 24 is taken as one byte per pixel that picks a palette entry, so the
      // palette must reach up to the highest value in the row. Index 2 takes bytes 6 to 8.
      const uint8_t* from = depth_ == 24 ? &rows_[y][3 * x] : &palette_[3 * size_t(rows_[y][x])];
      std::memcpy(rgb + 3 * x, from, 3);
    }
  }
  void StartProgress(uint32_t total, const char* caption) override {
    total_ = total;
    caption_ = caption;
  }
  void StepProgress() override { ++steps_; }
  void Say(const char* text) override { said_ += std::string(text) + "\n"; }

  // A colour picture of the given size with a pattern of its own.
  void MakeColour(uint32_t width, uint32_t height) {
    Allocate(width, height, 24, FrameKind::Colour);
    // x counts bytes, not pixels, so the three channels differ: pixel 1 of row 0 gets 21, 28 and
    // 35. The pattern depends on nothing but position, and the JPEG test needs that to build the
    // same picture in two frames.
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < 3 * width; ++x) rows_[y][x] = static_cast<uint8_t>(x * 7 + y * 29);
  }

  uint32_t total_ = 0;
  uint32_t steps_ = 0;
  std::string caption_;
  std::string said_;

 protected:
  // What was said goes out with the exit, for the death tests to see.
  void ExitProgram(int code) override {
    // std::_Exit runs no destructors or exit handlers, so the text has to go to stderr before it.
    std::fputs(said_.c_str(), stderr);
    std::_Exit(code);
  }

 private:
  std::string name_;
  uint32_t width_ = 0, height_ = 0;
  int depth_ = 0;
  FrameKind kind_ = FrameKind::Gray;
  std::vector<Bytes> rows_;
  Bytes palette_;
};

// Pixel (x, y) of the frame's picture as 0xBBGGRR.
uint32_t FramePixel(MemoryFrame& frame, uint32_t x, uint32_t y) {
  // RowToRgb24 fills a whole row, so the frame may be at most 64 pixels wide. The first byte lands
  // in the low bits: 21, 28, 35 give 0x231C15.
  uint8_t rgb[3 * 64];
  frame.RowToRgb24(y, rgb);
  return rgb[3 * x] | (rgb[3 * x + 1] << 8) | (uint32_t{rgb[3 * x + 2]} << 16);
}

uint32_t ImagePixel(const Image& image, uint32_t x, uint32_t y) { return image.GetPixelRGB(x, y) & 0xFFFFFF; }

// A failed assertion leaves just this function, and the calling test goes on. The sizes are
// compared before the pixels so that x and y stay inside both pictures.
void ExpectSamePixels(const Image& image, MemoryFrame& frame) {
  ASSERT_NE(image.Raster, nullptr);
  ASSERT_EQ(image.Raster->GetSize1D(), frame.Width());
  ASSERT_EQ(image.Raster->GetSize2D(), frame.Height());
  for (uint32_t y = 0; y < frame.Height(); ++y)
    for (uint32_t x = 0; x < frame.Width(); ++x)
      ASSERT_EQ(ImagePixel(image, x, y), FramePixel(frame, x, y)) << x << "," << y;
}

TEST(BmpFrame, WhatTheFrameWritesTheLibraryReadsAndBack) {
  MemoryFrame written(ScratchPath("frame.bmp"));
  // 13 pixels make 39 bytes, one short of the multiple of four that BMP rows are padded to, so
  // wrong padding would shift the later rows.
  written.MakeColour(13, 5);
  ASSERT_TRUE(WriteBmpFromFrame(written));
  EXPECT_EQ(written.caption_, "Saving BMP");
  EXPECT_EQ(written.steps_, 5u);
  Image image = LoadBMP(written.Name());
  ExpectSamePixels(image, written);

  const std::string path = ScratchPath("library.bmp");
  ASSERT_EQ(SaveBMP(path.c_str(), image), 0);
  MemoryFrame read(path);
  ASSERT_EQ(ReadBmpInFrame(read), fr::Done);
  EXPECT_EQ(read.caption_, "Loading BMP");
  EXPECT_EQ(read.steps_, 5u);
  EXPECT_EQ(read.Kind(), FrameKind::Colour);
  ExpectSamePixels(image, read);
}

TEST(BmpFrame, PalettePictureKeepsItsEntries) {
  MemoryFrame written(ScratchPath("palette.bmp"));
  written.Allocate(6, 3, 8, FrameKind::Gray);
  Bytes rgb(3 * 256);
  // The first byte of entry k is 15 * k modulo 256, which differs for all 256 entries, so a wrong
  // index shows as a wrong colour.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5);
  written.SetPalette(rgb.data(), 256);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 6; ++x) written.Row(y)[x] = static_cast<uint8_t>(40 * y + x);
  ASSERT_TRUE(WriteBmpFromFrame(written));
  ExpectSamePixels(LoadBMP(written.Name()), written);

  MemoryFrame read(written.Name());
  ASSERT_EQ(ReadBmpInFrame(read), fr::Done);
  EXPECT_EQ(read.Kind(), FrameKind::Palette);
  unsigned count = 0;
  ASSERT_NE(read.Palette(count), nullptr);
  EXPECT_EQ(Bytes(read.Palette(count), read.Palette(count) + 3 * count), rgb);
}

TEST(BmpFrame, OtherDepthsAndMissingFilesAreTheFramesResults) {
  MemoryFrame sixteen(ScratchPath("sixteen.bmp"));
  sixteen.Allocate(4, 4, 16, FrameKind::Gray);
  EXPECT_FALSE(WriteBmpFromFrame(sixteen));
  MemoryFrame missing(ScratchPath("missing.bmp"));
  EXPECT_EQ(ReadBmpInFrame(missing), 2);
}

TEST(JpegFrame, WhatTheLibraryWritesTheFrameReadsAsTheLibraryDoes) {
  MemoryFrame source(ScratchPath("source.bmp"));
  // 17 by 9 is not a multiple of the 8 by 8 blocks of JPEG, so the right and bottom edges come
  // from partly used blocks.
  source.MakeColour(17, 9);
  ASSERT_TRUE(WriteBmpFromFrame(source));
  const std::string path = ScratchPath("library.jpg");
  ASSERT_EQ(SavePictureJPG(path.c_str(), LoadBMP(source.Name())), 0);

  // The frame's reader prints libjpeg's trace messages; the library's is quiet.
  MemoryFrame read(path);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(ReadJpegInFrame(read), fr::Done);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Start of Image"), std::string::npos);
  ::testing::internal::CaptureStderr();
  ASSERT_NE(LoadPictureJPG(path.c_str()).Raster, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read.caption_, "Loading JPG");
  EXPECT_EQ(read.steps_, 9u);
  // JPEG loses detail, so the two decoders are compared with each other and not with the pattern
  // of source.
  ExpectSamePixels(LoadPictureJPG(path.c_str()), read);

  // The frame's writer encodes the same rows as the library's writer does.
  MemoryFrame written(ScratchPath("frame.jpg"));
  written.MakeColour(17, 9);
  ASSERT_TRUE(WriteJpegFromFrame(written));
  // Whole files are compared, so a change of the encoder settings in one writer has to be made in
  // the other too.
  EXPECT_EQ(test_tools::ReadFileBytes(written.Name()), test_tools::ReadFileBytes(path));
}

TEST(JpegFrame, CannotOpenIsSaidAndErrorsEndTheProgramWithTheirCodes) {
  MemoryFrame missing(ScratchPath("missing.jpg"));
  EXPECT_EQ(ReadJpegInFrame(missing), 2);
  EXPECT_EQ(missing.said_, "can't open " + std::string(missing.Name()) + "\n");

  const std::string bad = ScratchPath("bad.jpg");
  test_tools::WriteFileBytes(bad, {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x08, 0xFF, 0xD9});
  MemoryFrame broken(bad);
  // EXPECT_EXIT runs the call in a child process, so ExitProgram ends the child and the test goes
  // on. A read error ends with 2, an output file that cannot be made with 1.
  EXPECT_EXIT(ReadJpegInFrame(broken), ::testing::ExitedWithCode(2), "");

  MemoryFrame uncreatable(ScratchPath("no_such_dir/out.jpg"));
  uncreatable.MakeColour(2, 2);
  EXPECT_EXIT(WriteJpegFromFrame(uncreatable), ::testing::ExitedWithCode(1), "can't open .*no_such_dir/out\\.jpg\n");
}

}  // namespace
