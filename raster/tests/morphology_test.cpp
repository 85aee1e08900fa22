/*
 * Checks dilation and erosion over a 3 by 3 neighbourhood whose members are picked by a 9-bit
 * mask. Both operations change the raster in place, so each comparison starts from a new raster
 * filled with the same values and sets the result against Reference(), a slow direct calculation.
 * Further tests cover the one-bit row shifts, hand-worked masks, refused or empty rasters, and
 * storage failures injected while a dilation runs.
 */
#include "raster/morphology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/memory.h"
#include "raster/raster2d.h"
#include "raster_test_support.h"

namespace {

using raster_test::Values;

struct Neighbour {
  uint32_t bit;
  int dx;
  int dy;
};
// Bit 0x001 is the pixel itself; the others run round it from the left neighbour, 0x002, over the
// row above to the lower left, 0x100.
constexpr Neighbour kNeighbours[] = {
    {0x004, -1, -1}, {0x008, 0, -1}, {0x010, 1, -1}, {0x002, -1, 0}, {0x001, 0, 0},
    {0x020, 1, 0},   {0x100, -1, 1}, {0x080, 0, 1},  {0x040, 1, 1},
};

// The definition, pixel by pixel, with clamped edges: the largest (dilate) or
// smallest (erode) selected neighbour; no neighbour gives 0 or `full`.
Values Reference(const Values& in, int w, int h, uint32_t mask, bool dilate, uint32_t full) {
  Values out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The start value is neutral for max or min, so an empty mask yields 0 for dilation and
      // `full` for erosion.
      uint32_t acc = dilate ? 0 : full;
      for (const Neighbour& n : kNeighbours) {
        if (!(mask & n.bit)) continue;
        // Outside positions fall back to the nearest edge pixel: at x 0 the left neighbour is the
        // pixel itself, so mask 0x002 leaves column 0 unchanged.
        const int sx = std::clamp(x + n.dx, 0, w - 1);
        const int sy = std::clamp(y + n.dy, 0, h - 1);
        const uint32_t v = in[sy * w + sx];
        acc = dilate ? std::max(acc, v) : std::min(acc, v);
      }
      out[y * w + x] = acc;
    }
  return out;
}

struct Shape {
  uint32_t w;
  uint32_t h;
};

TEST(MorphologyTest, OneBitMatchesReferenceForAllMasks) {
  // Widths below, at and beyond a byte boundary, including one that fills four bytes exactly, plus
  // single rows and columns, where clamping acts on both sides.
  const Shape shapes[] = {{1, 1}, {8, 3}, {13, 7}, {32, 2}, {3, 9}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    const Values in = raster_test::RandomValues(s.w * s.h, 1, seed++);
    for (uint32_t mask = 0; mask < 512; ++mask) {
      for (bool dilate : {true, false}) {
        std::unique_ptr<Raster2DAbstract> r(raster_test::MakeRaster(s.w, s.h, 1, in));
        if (dilate)
          Dilate(r.get(), mask);
        else
          Erode(r.get(), mask);
        ASSERT_EQ(raster_test::ReadValues(*r), Reference(in, s.w, s.h, mask, dilate, 1))
            << s.w << "x" << s.h << " mask " << mask << (dilate ? " dilate" : " erode");
        // Bits after the last pixel end up clear.
        if (s.w % 8 != 0) {
          // For width 13 the mask is 0xFF >> 5 = 0x07 on byte 1. A width divisible by 8 has no
          // such bits, and the index would lie past the row.
          for (uint32_t y = 0; y < s.h; ++y)
            ASSERT_EQ(r->Data2D[y][s.w / 8] & (0xFF >> (s.w % 8)), 0);
        }
      }
    }
  }
}

TEST(MorphologyTest, OneBitIgnoresGarbageAfterLastPixel) {
  const Values in = raster_test::RandomValues(10 * 4, 1, 99);
  std::unique_ptr<Raster2DAbstract> r(raster_test::MakeRaster(10, 4, 1, in));
  // Ten pixels use the top two bits of byte 1; this sets the other six. Mask 0x020 looks to the
  // right, so pixel 9 would pick up a stray bit if the edge were not taken from pixel 9 itself.
  for (uint32_t y = 0; y < 4; ++y) r->Data2D[y][1] |= 0x3F;
  Dilate(r.get(), 0x020);
  EXPECT_EQ(raster_test::ReadValues(*r), Reference(in, 10, 4, 0x020, true, 1));
}

TEST(MorphologyTest, ByteDepthsMatchReference) {
  const int depths[] = {8, 4, 2};
  for (int depth : depths) {
    // The largest value of the depth, 15 for 4 bits, is both the noise limit and the result of
    // eroding with an empty mask.
    const uint32_t top = (1u << depth) - 1;
    const Values in = raster_test::RandomValues(11 * 5, top, 7 + depth);
    for (uint32_t mask : {0x000u, 0x001u, 0x1FFu, 0x0ABu, 0x010u, 0x004u, 0x100u, 0x040u, 0x155u}) {
      for (bool dilate : {true, false}) {
        std::unique_ptr<Raster2DAbstract> r(raster_test::MakeRaster(11, 5, depth, in));
        if (dilate)
          Dilate(r.get(), mask);
        else
          Erode(r.get(), mask);
        EXPECT_EQ(raster_test::ReadValues(*r), Reference(in, 11, 5, mask, dilate, top))
            << "depth " << depth << " mask " << mask;
      }
    }
  }
}

TEST(MorphologyTest, WorkedExamples) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(12, 12, 1));
  r->SetValue2D(5, 5, 1);
  // 0xAB is 0x80 + 0x20 + 0x08 + 0x02 + 0x01, the pixel and its four direct neighbours, so one set
  // pixel grows into a plus of five.
  Dilate(r.get(), 0xAB);
  Values v = raster_test::ReadValues(*r);
  EXPECT_EQ(std::count(v.begin(), v.end(), 1u), 5);

  std::unique_ptr<Raster2DAbstract> corner(CreateRaster2D(4, 4, 1));
  corner->SetValue2D(0, 0, 1);
  // Each pixel looks to its upper left: (1, 1) finds the set corner, and (0, 0) finds itself
  // through clamping.
  Dilate(corner.get(), 0x004);
  EXPECT_EQ(corner->GetValue2D(0, 0), 1u);
  EXPECT_EQ(corner->GetValue2D(1, 1), 1u);
  std::unique_ptr<Raster2DAbstract> lone(CreateRaster2D(4, 4, 1));
  lone->SetValue2D(0, 0, 1);
  // Looking to the lower right, no pixel reaches (0, 0), not even by clamping, and (0, 0) itself
  // sees the clear (1, 1). The lone pixel vanishes.
  Dilate(lone.get(), 0x040);
  v = raster_test::ReadValues(*lone);
  EXPECT_EQ(std::count(v.begin(), v.end(), 1u), 0);
}

TEST(MorphologyTest, RowShifts) {
  uint8_t right[] = {0x81, 0x01};
  // The low bit of byte 0 moves into the top of byte 1, and the first pixel is repeated at the
  // front: 0x81 becomes 0x40 | 0x80 = 0xC0.
  ShiftRowRight(right, 2);
  EXPECT_EQ(right[0], 0xC0);
  EXPECT_EQ(right[1], 0x80);
  uint8_t left[] = {0x81, 0x01};
  // The last byte becomes 0x02 with its lowest bit set again, which repeats the final pixel at the
  // right edge.
  ShiftRowLeft(left, 2, 0x01);
  EXPECT_EQ(left[0], 0x02);
  EXPECT_EQ(left[1], 0x03);
}

TEST(MorphologyTest, ColourRasterIsRefused) {
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2DRGB(3, 3, 8));
  r->SetValue2D(1, 1, 0x123456);
  // A full mask would spread the centre value to (0, 0) if the 24-bit raster were processed.
  Dilate(r.get(), 0x1FF);
  Erode(r.get(), 0x1FF);
  EXPECT_EQ(r->GetValue2D(0, 0), 0u);
  EXPECT_EQ(r->GetValue2D(1, 1), 0x123456u);
}

TEST(MorphologyTest, FailedWorkStorageLeavesRasterUnchanged) {
  for (int depth : {1, 8}) {
    for (long fail = 1; fail <= 8; ++fail) {
      const Values in = raster_test::RandomValues(9 * 3, depth == 1 ? 1 : 255, 5);
      std::unique_ptr<Raster2DAbstract> r(raster_test::MakeRaster(9, 3, depth, in));
      testing::internal::CaptureStderr();
      bool failed = false;
      {
        // Opened after the raster exists, so the count covers the dilation's own allocations.
        // Count() is read before the scope ends.
        alloc_hook::Scope scope(fail);
        Dilate(r.get(), 0x1FF);
        failed = alloc_hook::Count() >= fail;
      }
      const std::string err = testing::internal::GetCapturedStderr();
      // The dilation needed fewer allocations than `fail`, so nothing went wrong in this pass and
      // there is no error to look for.
      if (!failed) continue;
      EXPECT_NE(err.find("Raster::Error \"Not enough memory\""), std::string::npos);
      EXPECT_EQ(raster_test::ReadValues(*r), in) << "depth " << depth << " fail " << fail;
    }
  }
}

TEST(MorphologyTest, NullAndEmptyRastersAreIgnored) {
  Dilate(nullptr, 0x1FF);
  Erode(nullptr, 0x1FF);
  // A width of 0 leaves no rows either, although 5 were asked for.
  std::unique_ptr<Raster2DAbstract> r(CreateRaster2D(0, 5, 1));
  Dilate(r.get(), 0x1FF);
  EXPECT_EQ(r->Size2D, 0u);
}

}  // namespace
