/*
 * Checks the picture operations MeanFilter, PeelPlane, PeelBytePlane, Threshold and ConvertToGray
 * against results worked out from plain pixel values. The usual path is to fill a raster with
 * chosen or seeded random values, hand it to an Image, call the operation and compare what
 * ReadValues gives with an expectation built by simple loops. An Image releases its raster when
 * destroyed, so a raw raster pointer is good just as long as some Image holds it. Failure cases
 * arm alloc_hook around the call and then look at what the result or the source still holds.
 */
#include "raster/image_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "base/memory.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster_test_support.h"

namespace {

using raster_test::Values;

// The box mean by its definition: window rows and columns i - r + 1 ..
// i - r + n with r = n / 2 + 1, clamped into the picture, rounded to nearest.
Values BruteMean(const Values& in, int w, int h, int n) {
  // An even n reaches one pixel further up and left than down and right. For n = 3, r is 2 and the
  // offsets are -1 .. 1; for n = 4, r is 3 and they are -2 .. 1.
  const int r = n / 2 + 1;
  // Widened before the multiplication, so the product is formed in 64 bits. Adding half the area
  // before dividing rounds halves up: a sum of 6 over area 4 gives (6 + 2) / 4 = 2.
  const uint64_t area = static_cast<uint64_t>(n) * n;
  Values out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint64_t sum = 0;
      for (int j = y - r + 1; j <= y - r + n; ++j)
        for (int i = x - r + 1; i <= x - r + n; ++i)
          sum += in[std::clamp(j, 0, h - 1) * w + std::clamp(i, 0, w - 1)];
      out[y * w + x] = static_cast<uint32_t>((sum + area / 2) / area);
    }
  return out;
}

// The image takes over the new raster, so callers have nothing to free.
Image GrayImage(uint32_t w, uint32_t h, int depth, const Values& v) {
  Image image;
  image.SetRaster(raster_test::MakeRaster(w, h, depth, v));
  return image;
}

struct Shape {
  uint32_t w;
  uint32_t h;
};
// Besides ordinary pictures these cover a single pixel and lines one pixel wide, where clamping
// repeats the same pixels across the window.
constexpr Shape kShapes[] = {{1, 1}, {1, 7}, {7, 1}, {5, 3}, {6, 4}, {9, 8}};

TEST(MeanFilterTest, MatchesBruteForceOnGray) {
  uint32_t seed = 11;
  for (const Shape& s : kShapes) {
    const Values in = raster_test::RandomValues(s.w * s.h, 255, seed++);
    const Image image = GrayImage(s.w, s.h, 8, in);
    // Odd and even sizes give the centred and the lopsided window. 13 and 20 exceed both sides of
    // each shape, the largest being 9 x 8, so the window can pass opposite edges at once.
    for (int n : {1, 2, 3, 4, 5, 6, 13, 20}) {
      const Image out = MeanFilter(image, n);
      ASSERT_NE(out.Raster, nullptr);
      EXPECT_EQ(out.Raster->GetPlanes(), 8);
      EXPECT_EQ(raster_test::ReadValues(*out.Raster), BruteMean(in, s.w, s.h, n))
          << s.w << "x" << s.h << " n " << n;
    }
    // The source must come out as it went in, since all eight sizes filter the same image.
    EXPECT_EQ(raster_test::ReadValues(*image.Raster), in);
  }
}

TEST(MeanFilterTest, MatchesBruteForcePerChannelOfColour) {
  uint32_t seed = 21;
  for (const Shape& s : kShapes) {
    const Values in = raster_test::RandomValues(s.w * s.h, 0xFFFFFF, seed++);
    // The colour class and the packed 24-bit class hold the same values.
    for (bool packed : {false, true}) {
      Image image;
      Raster2DAbstract* rgb =
          packed ? CreateRaster2D(s.w, s.h, 24) : CreateRaster2DRGB(s.w, s.h, 8);
      raster_test::WriteValues(*rgb, in);
      image.SetRaster(rgb);
      for (int n : {1, 2, 3, 4, 5, 6, 11}) {
        const Image out = MeanFilter(image, n);
        ASSERT_NE(out.Raster, nullptr);
        EXPECT_EQ(out.Raster->GetPlanes(), 24);
        const Values got = raster_test::ReadValues(*out.Raster);
        Values expect(in.size(), 0);
        // The expected colour is put together one byte at a time: take byte c out of each pixel,
        // average it as a gray picture, and put it back in place. A mean of bytes is at most 255,
        // so the OR cannot spill into the next channel.
        for (int c = 0; c < 3; ++c) {
          Values channel(in.size());
          for (std::size_t i = 0; i < in.size(); ++i) channel[i] = (in[i] >> (8 * c)) & 0xFF;
          const Values mean = BruteMean(channel, s.w, s.h, n);
          for (std::size_t i = 0; i < in.size(); ++i) expect[i] |= mean[i] << (8 * c);
        }
        EXPECT_EQ(got, expect) << s.w << "x" << s.h << " n " << n << (packed ? " packed" : "");
      }
    }
  }
}

TEST(MeanFilterTest, AlphaOfDeepColourIsCleared) {
  Image image;
  Raster2DAbstract* rgba = CreateRaster2DRGBA(2, 2, 8);
  // With four equal pixels the mean leaves the colour channels as they are, so the result differs
  // in the alpha byte alone: 0xFF102030 turns into 0x00102030, while the raster keeps 32 planes.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) rgba->SetValue2D(x, y, 0xFF102030);
  image.SetRaster(rgba);
  const Image out = MeanFilter(image, 3);
  ASSERT_NE(out.Raster, nullptr);
  EXPECT_EQ(out.Raster->GetPlanes(), 32);
  EXPECT_EQ(out.Raster->GetValue2D(1, 1), 0x102030u);
}

// In a 2 x 2 picture with n = 2, the window at (1, 1) has offsets -1 .. 0 both ways and covers
// exactly the four pixels, with no clamping involved.
TEST(MeanFilterTest, WorkedValues) {
  // Rounding: (2 + 2) div 4 = 1 and (1 + 2) div 4 = 0 at the bottom right.
  EXPECT_EQ(MeanFilter(GrayImage(2, 2, 8, {0, 0, 0, 2}), 2).Raster->GetValue2D(1, 1), 1u);
  EXPECT_EQ(MeanFilter(GrayImage(2, 2, 8, {0, 0, 0, 1}), 2).Raster->GetValue2D(1, 1), 0u);
  // n = 1 passes 16-bit values through 8 bits and back.
  const Image deep = MeanFilter(GrayImage(2, 1, 16, {0x1234, 0xFFFF}), 1);
  // Just the high byte survives and then fills both bytes: 0x1234 becomes 0x12, then 0x1212.
  // 0xFFFF comes back unchanged because its two bytes are equal.
  EXPECT_EQ(deep.Raster->GetValue2D(0, 0), 0x1212u);
  EXPECT_EQ(deep.Raster->GetValue2D(1, 0), 0xFFFFu);
}

// For n = 0x7FFFFFFF the area is close to 2^62, and 201 times that does not fit in 64 bits, so a
// plain sum over the window would overflow. BruteMean would take far too long here; a uniform
// picture needs no such loop, as its mean is 201 for any window.
TEST(MeanFilterTest, UniformStaysUniformForHugeWindows) {
  const Image image = GrayImage(5, 4, 8, Values(20, 201));
  for (int n : {1000001, 0x7FFFFFFF}) {
    const Image out = MeanFilter(image, n);
    ASSERT_NE(out.Raster, nullptr);
    EXPECT_EQ(raster_test::ReadValues(*out.Raster), Values(20, 201)) << n;
  }
}

// The indices are averaged as if they were gray values. An average of indices does not name a
// matching palette entry, so the result carries no palette.
TEST(MeanFilterTest, PaletteImageGivesFilteredIndicesWithoutPalette) {
  Image image = GrayImage(3, 1, 8, {3, 3, 3});
  image.SetPalette(BuildPalette(256, 8));
  const Image out = MeanFilter(image, 3);
  EXPECT_EQ(out.Palette, nullptr);
  EXPECT_EQ(raster_test::ReadValues(*out.Raster), (Values{3, 3, 3}));
}

// A size below 1, an image with no raster, a depth of -32 and 16 bits per colour channel each give
// an Image without a raster, so callers must check Raster before using it.
TEST(MeanFilterTest, EmptyResults) {
  const Image image = GrayImage(4, 4, 8, Values(16, 9));
  EXPECT_EQ(MeanFilter(image, 0).Raster, nullptr);
  EXPECT_EQ(MeanFilter(image, -3).Raster, nullptr);
  EXPECT_EQ(MeanFilter(Image(), 3).Raster, nullptr);
  Image floats;
  floats.SetRaster(CreateRaster2D(2, 2, -32));
  EXPECT_EQ(MeanFilter(floats, 3).Raster, nullptr);
  Image wide;
  wide.SetRaster(CreateRaster2DRGB(2, 2, 16));
  EXPECT_EQ(MeanFilter(wide, 3).Raster, nullptr);
  // A source without pixels gives an empty raster of its depth, not none.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 3}, {3, 0}, {0, 0}}) {
    Image blank;
    blank.SetRaster(CreateRaster2D(w, h, 16));
    const Image out = MeanFilter(blank, 3);
    ASSERT_NE(out.Raster, nullptr) << w << "x" << h;
    EXPECT_EQ(out.Raster->GetPlanes(), 16);
    EXPECT_EQ(out.Raster->Size2D, 0u);
    EXPECT_TRUE(out.IsEmpty());
  }
  // Work storage that cannot be had, at each allocation of the call.
  for (long fail = 1; fail <= 12; ++fail) {
    // Capturing starts before the hook is armed and ends after its scope closes, so gtest's own
    // work is not counted among the filter's allocations.
    testing::internal::CaptureStderr();
    Image out;
    bool failed = false;
    {
      alloc_hook::Scope scope(fail);
      out = MeanFilter(image, 3);
      // A round in which the call makes fewer than `fail` allocations meets no failure and is not
      // judged, so the bound of 12 need not match the exact number.
      failed = alloc_hook::Count() >= fail;
    }
    testing::internal::GetCapturedStderr();
    if (failed) {
      EXPECT_TRUE(out.IsEmpty()) << "failing allocation " << fail;
    }
  }
}

// Each of the 16 bits and both bytes are cut out of the original values with a shift and a mask.
// The width of 13 makes a 1-bit row end inside a byte.
TEST(PlaneTest, PeelAndThresholdMatchTheirDefinitions) {
  const Values in = raster_test::RandomValues(13 * 3, 0xFFFF, 31);
  const Image image = GrayImage(13, 3, 16, in);
  for (int n = 0; n < 16; ++n) {
    const Image bit = PeelPlane(image, static_cast<int8_t>(n));
    ASSERT_NE(bit.Raster, nullptr);
    EXPECT_EQ(bit.Raster->GetPlanes(), 1);
    Values expect(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) expect[i] = (in[i] >> n) & 1;
    EXPECT_EQ(raster_test::ReadValues(*bit.Raster), expect) << "plane " << n;
  }
  for (int n = 0; n < 2; ++n) {
    const Image byte = PeelBytePlane(image, static_cast<int8_t>(n));
    Values expect(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) expect[i] = (in[i] >> (8 * n)) & 0xFF;
    EXPECT_EQ(raster_test::ReadValues(*byte.Raster), expect) << "byte " << n;
  }
  // The comparison is strict: 0 marks each nonzero pixel, 0xFFFE marks 0xFFFF alone and 0xFFFFFFFF
  // marks nothing.
  for (uint32_t t : {0u, 1u, 0x7FFFu, 0xFFFEu, 0xFFFFFFFFu}) {
    const Image mark = Threshold(image, t);
    Values expect(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) expect[i] = in[i] > t ? 1 : 0;
    EXPECT_EQ(raster_test::ReadValues(*mark.Raster), expect) << "t " << t;
    EXPECT_EQ(mark.Palette, nullptr);
  }
  // The results are gone by now, so a count of 1 shows that no reference to the source raster was
  // left behind.
  EXPECT_EQ(image.Raster->RefCount, 1);
  EXPECT_EQ(raster_test::ReadValues(*image.Raster), in);
}

// Every layout, every bit number an 8-bit argument can hold (counted modulo
// 32), checked against the source's own pixel values.
TEST(PlaneTest, PeelAndThresholdOnEveryLayout) {
  struct Layout {
    const char* what;
    // A lambda converts to this pointer only if its return type is exactly Raster2DAbstract*, so
    // the colour makers spell it out.
    Raster2DAbstract* (*make)(uint32_t, uint32_t);
  };
  const Layout layouts[] = {
      {"1", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 1); }},
      {"4", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 4); }},
      {"8", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 8); }},
      {"24", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 24); }},
      {"32", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 32); }},
      {"64", [](uint32_t w, uint32_t h) { return CreateRaster2D(w, h, 64); }},
      {"rgb24",
       [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGB(w, h, 8); }},
      {"rgba64",
       [](uint32_t w, uint32_t h) -> Raster2DAbstract* { return CreateRaster2DRGBA(w, h, 16); }},
  };
  // Eleven 1-bit pixels take one full byte and the top three bits of a second, which leaves the
  // five bits of mask 0x1F unused.
  const uint32_t w = 11;
  const uint32_t h = 3;
  for (const Layout& l : layouts) {
    Image image;
    Raster2DAbstract* raster = l.make(w, h);
    // Full 32-bit values are written, but a layout keeps just what fits in its pixels. What is
    // read back, not what was written, is therefore the reference for the checks.
    raster_test::WriteValues(*raster, raster_test::RandomValues(w * h, 0xFFFFFFFF, 77));
    image.SetRaster(raster);
    const Values in = raster_test::ReadValues(*raster);
    // The counter is an int because an int8_t cannot pass 127 and the loop would not end. Masking
    // with 31 covers negative numbers too: -1 gives bit 31, -128 gives bit 0 and 40 gives bit 8.
    for (int n = -128; n <= 127; ++n) {
      const auto bit = static_cast<int8_t>(n);
      const Image peeled = PeelPlane(image, bit);
      ASSERT_NE(peeled.Raster, nullptr);
      ASSERT_EQ(peeled.Raster->GetPlanes(), 1);
      Values expect(in.size());
      for (std::size_t i = 0; i < in.size(); ++i) expect[i] = (in[i] >> (n & 31)) & 1;
      ASSERT_EQ(raster_test::ReadValues(*peeled.Raster), expect) << l.what << " bit " << n;
      // Bits after the last pixel of each 1-bit row stay clear.
      for (uint32_t y = 0; y < h; ++y) ASSERT_EQ(peeled.Raster->Data2D[y][1] & 0x1F, 0);

      const Image bytes = PeelBytePlane(image, bit);
      ASSERT_EQ(bytes.Raster->GetPlanes(), 8);
      // The byte number times 8 is cut to 8 bits and masked with 31, so bytes count modulo 4. For
      // n = 5, 40 & 31 = 8; for n = -1, -8 & 31 = 24.
      const int shift = static_cast<int8_t>(static_cast<uint8_t>(n * 8)) & 31;
      for (std::size_t i = 0; i < in.size(); ++i) expect[i] = (in[i] >> shift) & 0xFF;
      ASSERT_EQ(raster_test::ReadValues(*bytes.Raster), expect) << l.what << " byte " << n;
    }
    // Thresholds come from the picture itself, so at least one pixel equals t and must stay
    // unmarked.
    for (std::size_t k = 0; k < in.size(); k += 5) {
      const uint32_t t = in[k];
      const Image mark = Threshold(image, t);
      Values expect(in.size());
      for (std::size_t i = 0; i < in.size(); ++i) expect[i] = in[i] > t ? 1 : 0;
      ASSERT_EQ(raster_test::ReadValues(*mark.Raster), expect) << l.what << " t " << t;
    }
    EXPECT_EQ(raster_test::ReadValues(*raster), in) << l.what;
  }
}

// Peeling hands on the palette even when its raster cannot be made, while Threshold returns none
// either way. A palette in the result is therefore no sign of success.
TEST(PlaneTest, FailedResultRasterGivesNoRaster) {
  Image image = GrayImage(3, 2, 8, {1, 2, 3, 4, 5, 6});
  APalette* palette = BuildPalette(4, 8);
  image.SetPalette(palette);
  for (long fail = 1; fail <= 3; ++fail) {  // the table, row 0, row 1
    testing::internal::CaptureStderr();
    Image peeled;
    Image bytes;
    Image marked;
    {
      // Each call gets its own scope, so the same allocation number fails in all three.
      alloc_hook::Scope scope(fail);
      peeled = PeelPlane(image, 0);
    }
    {
      alloc_hook::Scope scope(fail);
      bytes = PeelBytePlane(image, 0);
    }
    {
      alloc_hook::Scope scope(fail);
      marked = Threshold(image, 2);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(peeled.Raster, nullptr) << fail;
    EXPECT_EQ(peeled.Palette, palette) << fail;
    EXPECT_EQ(bytes.Raster, nullptr) << fail;
    EXPECT_EQ(bytes.Palette, palette) << fail;
    EXPECT_EQ(marked.Raster, nullptr) << fail;
    EXPECT_EQ(marked.Palette, nullptr) << fail;
  }
  // The results of each round are destroyed with the loop body, which leaves `image` as the single
  // holder of the palette.
  EXPECT_EQ(image.Raster->RefCount, 1);
  EXPECT_EQ(palette->RefCount, 1);
  EXPECT_EQ(raster_test::ReadValues(*image.Raster), (Values{1, 2, 3, 4, 5, 6}));
}

TEST(PlaneTest, PeelKeepsPaletteAndHandlesMissingRaster) {
  Image image = GrayImage(2, 1, 8, {0x80, 0x7F});
  APalette* palette = BuildPalette(4, 8);
  image.SetPalette(palette);
  // Bit 7 is the top bit of an 8-bit pixel: 0x80 gives 1 and 0x7F gives 0. Bit 8 lies beyond the
  // depth and reads as 0 instead of failing.
  const Image top = PeelPlane(image, 7);
  EXPECT_EQ(top.Palette, palette);
  EXPECT_EQ(raster_test::ReadValues(*top.Raster), (Values{1, 0}));
  EXPECT_EQ(raster_test::ReadValues(*PeelPlane(image, 8).Raster), (Values{0, 0}));
  // The palette is passed on even when there is no raster to peel.
  Image paletteOnly;
  paletteOnly.SetPalette(palette);
  const Image none = PeelPlane(paletteOnly, 0);
  EXPECT_EQ(none.Raster, nullptr);
  EXPECT_EQ(none.Palette, palette);
  EXPECT_EQ(Threshold(Image(), 0).Raster, nullptr);
}

TEST(ConvertToGrayTest, EveryTrueColourLayout) {
  struct Case {
    const char* what;
    // Each raster waits here without a holder until its round's image takes it. The checks in the
    // loop are EXPECT, not ASSERT, so a failed one does not leave later rasters without an owner.
    Raster2DAbstract* raster;
  };
  const Case cases[] = {
      {"packed 24", CreateRaster2D(2, 1, 24)},   {"565", CreateRaster2DRGB(2, 1, 5)},
      {"rgb48", CreateRaster2DRGB(2, 1, 16)},    {"rgba32", CreateRaster2DRGBA(2, 1, 8)},
      {"rgba64", CreateRaster2DRGBA(2, 1, 16)},
  };
  for (const Case& c : cases) {
    Image image;
    image.SetRaster(c.raster);
    // 0xF8 has no bits below its top five and 0xFC none below its top six, so the 565 layout can
    // hold this colour too.
    c.raster->SetValue2D(0, 0, 0xFF'F8'FC'F8);
    c.raster->SetValue2D(1, 0, 0x00'30'60'90);
    // Read before converting, because the image then drops the raster behind c.raster. The mean is
    // cut, not rounded: 748 / 3 gives 249.
    Values expect;
    for (uint32_t x = 0; x < 2; ++x) {
      const uint32_t v = c.raster->GetValue2D(x, 0);
      expect.push_back(((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3);
    }
    ConvertToGray(&image);
    EXPECT_EQ(image.Raster->GetPlanes(), 8) << c.what;
    EXPECT_EQ(raster_test::ReadValues(*image.Raster), expect) << c.what;
    EXPECT_EQ(expect[0], (248u + 252u + 248u) / 3) << c.what;  // alpha plays no part
  }
}

TEST(ConvertToGrayTest, PageWhoseRasterCannotBeMadeStays) {
  Image chain;
  Raster2DAbstract* first = CreateRaster2DRGB(2, 2, 8);
  raster_test::WriteValues(*first, {0x030303, 0x060606, 0x090909, 0x0C0C0C});
  chain.SetRaster(first);
  chain.Next = new Image;
  chain.Next->SetRaster(CreateRaster2DRGB(2, 1, 8));
  raster_test::WriteValues(*chain.Next->Raster, {0x0000FF, 0x00FF00});
  for (long fail : {1L, 2L, 3L}) {  // the first page's table, row 0, row 1
    // The copy shares its rasters with `chain` and is made before the hook is armed. The
    // conversion must swap in new rasters and not write into these, or the next round would start
    // from changed pixels.
    Image image = chain;
    testing::internal::CaptureStderr();
    {
      alloc_hook::Scope scope(fail);
      ConvertToGray(&image);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Raster::Error \"Not enough memory\""), std::string::npos) << fail;
    EXPECT_EQ(image.Raster, first) << fail;
    EXPECT_EQ(raster_test::ReadValues(*first), (Values{0x030303, 0x060606, 0x090909, 0x0C0C0C}));
    // A failure on one page does not end the walk. The second page still converts, and a single
    // full channel gives 255 / 3 = 85.
    ASSERT_NE(image.Next->Raster, chain.Next->Raster) << fail;
    EXPECT_EQ(image.Next->Raster->GetPlanes(), 8) << fail;
    EXPECT_EQ(raster_test::ReadValues(*image.Next->Raster), (Values{85, 85})) << fail;
  }
}

TEST(ConvertToGrayTest, ConvertsEachPageByItsKind) {
  // Page 1: palette; page 2: true colour; page 3: 8-bit gray with a ramp.
  Image chain;
  chain.SetRaster(raster_test::MakeRaster(2, 1, 4, {1, 7}));
  APalette* palette = BuildPalette(16, 8);
  // These entries show the cut in the mean: (255 + 255 + 254) / 3 is 254.67 and gives 254, while
  // (0 + 0 + 2) / 3 gives 0.
  palette->SetValue1D(1, 255 | 255 << 8 | 254 << 16);
  palette->SetValue1D(7, 0 | 0 << 8 | 2 << 16);
  chain.SetPalette(palette);

  chain.Next = new Image;
  Raster2DAbstract* rgb = CreateRaster2DRGB(2, 1, 8);
  raster_test::WriteValues(*rgb, {30 | 60 << 8 | 90 << 16, 0xFFFFFF});
  chain.Next->SetRaster(rgb);

  chain.Next->Next = new Image;
  Raster2DAbstract* gray = raster_test::MakeRaster(2, 1, 8, {5, 250});
  chain.Next->Next->SetRaster(gray);
  APalette* ramp = BuildPalette(256, 8);
  FillGrayRamp(ramp, 8);
  chain.Next->Next->SetPalette(ramp);

  // One call walks the whole chain. Page 1 trades its indices for gray values and loses its
  // palette; page 3 is gray already and keeps the very same raster and ramp.
  ConvertToGray(&chain);
  EXPECT_EQ(chain.Palette, nullptr);
  EXPECT_EQ(chain.Raster->GetPlanes(), 8);
  EXPECT_EQ(raster_test::ReadValues(*chain.Raster), (Values{254, 0}));
  EXPECT_EQ(chain.Next->Raster->GetPlanes(), 8);
  EXPECT_EQ(chain.Next->Raster->Channels(), 1);
  EXPECT_EQ(raster_test::ReadValues(*chain.Next->Raster), (Values{60, 255}));
  EXPECT_EQ(chain.Next->Next->Raster, gray);
  EXPECT_EQ(chain.Next->Next->Palette, ramp);
  EXPECT_EQ(raster_test::ReadValues(*gray), (Values{5, 250}));
  ConvertToGray(nullptr);
}

}  // namespace
