/*
 * Exercises the vector picture in its uses: reading it out row by row, saving and loading by file
 * name, drawing on the screen, and filling it from a raster picture. Two tests judge results by a
 * second way of computing them: a plain column-by-column walk for the row marks, and
 * VectorizePixels on a plain grid for raster input. Vectorising changes its source, so the raster
 * is compared afterwards along with the polylines.
 */
#include "vector/vector_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/vga_adapter.h"
#include "program_runner.h"
#include "vector/chain_tracer.h"
#include "vector/picture/screen_graphics.h"
#include "vector/pixel_grid.h"
#include "vector/vectorizer.h"

namespace {

namespace fs = std::filesystem;
using Points = std::vector<ChainPoint>;

// The row starts filled with 7, so a column that GetRow16 leaves unwritten fails the check for 0
// instead of passing as unmarked.
std::vector<int> MarkedColumns(const VectorPicture& picture, int y) {
  std::vector<std::uint16_t> row(picture.Width, 7);
  picture.GetRow16(y, row.data());
  std::vector<int> marked;
  for (int x = 0; x < picture.Width; ++x) {
    if (row[x] == 10) marked.push_back(x);
    else EXPECT_EQ(row[x], 0);
  }
  return marked;
}

TEST(VectorPictureTest, GetRow16MarksWhereSegmentsMeetTheRow) {
  VectorPicture picture;
  picture.Width = 12;
  picture.Height = 8;
  picture.AddPolyline(250, Points{{2, 5}, {6, 5}});
  EXPECT_EQ(MarkedColumns(picture, 5), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_TRUE(MarkedColumns(picture, 4).empty());

  picture.Clear();
  // In a steep segment the rows of the two ends are special. Given downwards from row 1 to 4 it
  // marks rows 2 and 3 but neither end; given upwards, as further below, it marks row 4 but still
  // not row 1.
  picture.AddPolyline(1, Points{{3, 1}, {3, 4}});
  EXPECT_TRUE(MarkedColumns(picture, 1).empty());
  EXPECT_EQ(MarkedColumns(picture, 2), (std::vector<int>{3}));
  EXPECT_EQ(MarkedColumns(picture, 3), (std::vector<int>{3}));
  EXPECT_TRUE(MarkedColumns(picture, 4).empty());

  picture.Clear();
  picture.AddPolyline(1, Points{{3, 4}, {3, 1}});
  EXPECT_EQ(MarkedColumns(picture, 4), (std::vector<int>{3}));
  EXPECT_TRUE(MarkedColumns(picture, 1).empty());

  picture.Clear();
  picture.AddPolyline(1, Points{{5, 5}});
  for (int y = 0; y < 8; ++y) EXPECT_TRUE(MarkedColumns(picture, y).empty());

  // Shallow and off the row's ends: only positions inside are marked.
  picture.Clear();
  picture.AddPolyline(1, Points{{-3, 0}, {20, 3}});
  for (int y = 0; y < 4; ++y)
    for (int x : MarkedColumns(picture, y)) EXPECT_TRUE(x >= 0 && x < 12);
  EXPECT_FALSE(MarkedColumns(picture, 1).empty());

  // Coordinates of a loaded file may span the whole 32-bit range.
  picture.Clear();
  picture.AddPolyline(1, Points{{3, -2147483647 - 1}, {3, 2147483647}});
  picture.AddPolyline(1, Points{{-1000000, 2}, {1000000, 2}});
  EXPECT_EQ(MarkedColumns(picture, 4), (std::vector<int>{3}));
  EXPECT_EQ(MarkedColumns(picture, 2).size(), 12u);
}

// The shallow walk as written: every column from the left end on.
std::vector<int> WalkedMarks(long long x1, long long y1, long long x2, long long y2, long long y,
                             int width) {
  std::vector<int> marked;
  const long long dx = std::llabs(x1 - x2), dy = std::llabs(y1 - y2);
  // Swapping the ends makes every walk run left to right, so the marks come out in rising order,
  // as the test collects them from the row.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int step = y2 > y1 ? 1 : -1;
  auto mark = [&](long long x) {
    if (x >= 0 && x < width) marked.push_back(static_cast<int>(x));
  };
  if (y1 == y) mark(x1);
  // The sign of error decides for each column whether the row changes. For (0,0) to (4,2) and row
  // 1 it starts at 2*2-4 = 0, so x = 1 moves to row 1 and leaves -4; x = 2 stays there and brings
  // it back to 0; x = 3 moves on to row 2 and ends the walk. Marked are 1 and 2.
  long long error = 2 * dy - dx;
  for (long long x = x1 + 1; x <= x2; ++x) {
    if (error < 0) {
      error += 2 * dy;
    } else {
      y1 += step;
      error += 2 * (dy - dx);
      // y1 moves in one direction only, so once it has passed the row no later column can meet it.
      if (step > 0 ? y1 > y : y1 < y) break;
    }
    if (y1 == y) mark(x);
  }
  return marked;
}

// A shallow segment that starts far left of the row is not walked column by
// column up to the row, and marks what the whole walk marks.
TEST(VectorPictureTest, ShallowSegmentsFromFarLeftMarkAsTheWholeWalk) {
  std::mt19937 random(3);
  VectorPicture picture;
  picture.Width = 12;
  picture.Height = 1;
  for (int trial = 0; trial < 3000; ++trial) {
    const int x1 = -static_cast<int>(random() % 200), x2 = static_cast<int>(random() % 30) - 5;
    const int y1 = static_cast<int>(random() % 40) - 20, y2 = static_cast<int>(random() % 40) - 20;
    // Segments at 45 degrees or steeper are left out, because WalkedMarks moves at most one row
    // per column and so describes shallow ones only.
    if (std::abs(y2 - y1) >= std::abs(x2 - x1)) continue;
    const int y = static_cast<int>(random() % 40) - 20;
    std::vector<std::uint16_t> row(12, 0);
    MarkSegmentOnRow(x1, y1, x2, y2, y, row.data(), 12);
    std::vector<int> marked;
    for (int x = 0; x < 12; ++x)
      if (row[x] == 10) marked.push_back(x);
    ASSERT_EQ(marked, WalkedMarks(x1, y1, x2, y2, y, 12))
        << x1 << "," << y1 << " " << x2 << "," << y2 << " row " << y;
  }
  // The full 32-bit range, in both slopes.
  picture.AddPolyline(1, Points{{-2147483647 - 1, -1073741824}, {2147483647, 1073741823}});
  picture.AddPolyline(1, Points{{-2147483647 - 1, -2147483647 - 1}, {2147483647, 2147483647}});
  std::vector<std::uint16_t> row(12, 0);
  picture.GetRow16(0, row.data());
  EXPECT_EQ(row[0], 10);  // the diagonal through (0, 0)
}

TEST(VectorPictureTest, ClearKeepsSizeAndName) {
  VectorPicture picture;
  EXPECT_EQ(picture.Kind, 'V');
  EXPECT_FALSE(picture.HasData());
  picture.Clear();
  picture.Width = 30;
  picture.SetName("x.hpg");
  picture.AddPolyline(3, Points{{1, 1}, {2, 2}});
  EXPECT_TRUE(picture.HasData());
  picture.Clear();
  EXPECT_FALSE(picture.HasData());
  EXPECT_EQ(picture.PolylineCount(), 0u);
  EXPECT_EQ(picture.Width, 30);
  EXPECT_EQ(picture.Name.value_or(""), "x.hpg");
}

TEST(VectorPictureTest, SavesByTheNamesLastThreeCharactersAndReadsBack) {
  const fs::path folder = program_test::FreshFolder("vector_picture_files");
  VectorPicture picture;
  picture.AddPolyline(250, Points{{10, 20}, {30, 40}});
  const std::string hpg = (folder / "a.hpg").string();
  EXPECT_TRUE(picture.SaveByName(hpg, nullptr));
  EXPECT_EQ(program_test::ReadFile(hpg),
            "\x1b.@;3:\x1b.I:IN;DF;PU0,0;LT;SP250;PU10,20;PD,30,40;SP0;PU0,0;");
  // The last three characters are compared without regard to case, so TXT counts as txt; vec gives
  // the text layout too.
  EXPECT_TRUE(picture.SaveByName((folder / "a.TXT").string(), nullptr));
  EXPECT_EQ(program_test::ReadFile(folder / "a.TXT"), "10,20  30,40 \r\n");
  EXPECT_TRUE(picture.SaveByName((folder / "a.vec").string(), nullptr));
  EXPECT_EQ(program_test::ReadFile(folder / "a.vec"), "10,20  30,40 \r\n");
  // The last three characters here are ".ps", which select no format: the call returns false and
  // creates no file.
  EXPECT_FALSE(picture.SaveByName((folder / "a.ps").string(), nullptr));
  EXPECT_FALSE(fs::exists(folder / "a.ps"));
  EXPECT_FALSE(picture.SaveByName((folder / "no_such_dir" / "a.hpg").string(), nullptr));

  VectorPicture loaded;
  loaded.AddPolyline(1, Points{{0, 0}});
  loaded.LoadByName(hpg, nullptr);  // HP-GL adds to what is there
  ASSERT_EQ(loaded.PolylineCount(), 2u);
  EXPECT_EQ(loaded.Polylines().Colour(1), 250);
  EXPECT_EQ(Points(loaded.Polylines().Points(1).begin(), loaded.Polylines().Points(1).end()),
            (Points{{1, 2}, {3, 4}}));
  EXPECT_EQ(loaded.Width, 1000);
  EXPECT_EQ(loaded.Height, 1000);
  loaded.LoadByName((folder / "a.TXT").string(), nullptr);  // text replaces
  ASSERT_EQ(loaded.PolylineCount(), 1u);
  EXPECT_EQ(loaded.Polylines().Colour(0), 10);
  // Sizes other than 1000 make visible that loading sets them again even when the file is missing;
  // the old polylines go as well.
  loaded.Width = loaded.Height = 5;
  loaded.LoadByName((folder / "missing.txt").string(), nullptr);
  EXPECT_EQ(loaded.PolylineCount(), 0u);
  EXPECT_EQ(loaded.Width, 1000);  // whatever was read
  EXPECT_EQ(loaded.Height, 1000);
}

TEST(VectorPictureTest, DisplayDrawsEveryPolylineInItsColour) {
  vga::SetWindowEnabled(false);
  // The drawing calls and pixel reads below need open graphics, so a failure stops the test here.
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  VectorPicture picture;
  picture.AddPolyline(9, Points{{10, 10}, {20, 10}});
  picture.AddPolyline(0, Points{{30, 5}, {30, 15}});  // keeps colour 9
  picture.AddPolyline(12, Points{{40, 40}});
  picture.Display(nullptr);
  EXPECT_EQ(DrvGetPixel(15, 10), 9u);
  EXPECT_EQ(DrvGetPixel(30, 12), 9u);
  EXPECT_EQ(DrvGetPixel(40, 40), 12u);
  EXPECT_EQ(DrvGetPixel(15, 11), 0u);
  CloseGraphics();
}

// The vectoriser over a raster picture of each depth gives what it gives
// over the same values in a plain grid, and clears the same pixels.
TEST(VectorizeRasterTest, EveryDepthMatchesThePlainGrid) {
  std::mt19937 random(17);
  for (unsigned bpp : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
    SCOPED_TRACE(bpp);
    const int w = 61, h = 47;
    // The shift is done in 64 bits because shifting a 32-bit value by 32 would be undefined.
    const std::uint64_t largest = (std::uint64_t{1} << bpp) - 1;
    RasterPicture raster;
    raster.Allocate(w, h, static_cast<std::uint16_t>(bpp));
    ASSERT_TRUE(raster.HasData());
    PixelGrid grid(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool edge = (x + 2 * y) % 7 == 0 || (x - y) % 11 == 0 || random() % 9 == 0;
        // Edge pixels get values near the top of the range. For 8 bits the spread is 255/40+1 = 7,
        // so they run from 249 to 255, on both sides of the high threshold of 250; for 1 bit the
        // spread is 1 and they are always 1.
        const auto v = static_cast<std::uint32_t>(edge ? largest - random() % (largest / 40 + 1) : 0);
        raster.SetValue2D(x, y, v);
        grid.Set(x, y, v);
      }
    VectorizeParams params;
    SetThresholdsForDepth(params, bpp);
    VectorPicture vector;
    // The cast settles the type of the last argument, a place where another call passes a
    // PercentProgress pointer. params is a local object, so its FreeAfterUse must be false.
    Vectorize(raster, vector, &params, static_cast<VectorizeObserver*>(nullptr));
    PolylineList expected;
    VectorizePixels(grid, params, expected, nullptr);
    EXPECT_EQ(vector.Width, w);
    EXPECT_EQ(vector.Bpp, bpp);
    ASSERT_EQ(vector.PolylineCount(), expected.Count());
    ASSERT_GT(expected.Count(), 5u);
    for (std::size_t i = 0; i < expected.Count(); ++i) {
      EXPECT_EQ(vector.Polylines().Colour(i), expected.Colour(i));
      EXPECT_EQ(Points(vector.Polylines().Points(i).begin(), vector.Polylines().Points(i).end()),
                Points(expected.Points(i).begin(), expected.Points(i).end()));
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(raster.GetValue2D(x, y), grid.Get(x, y));
  }
}

// A raster without rows still removes the old polylines, but the width stays as it was set.
TEST(VectorizeRasterTest, EmptyRasterLeavesTheVectorPictureEmptyWithItsSize) {
  RasterPicture raster;
  VectorPicture vector;
  vector.Width = 5;
  vector.AddPolyline(1, Points{{1, 1}});
  Vectorize(raster, vector, nullptr, static_cast<PercentProgress*>(nullptr));
  EXPECT_FALSE(vector.HasData());
  EXPECT_EQ(vector.Width, 5);
}

// A record with FreeAfterUse is the vectoriser's to delete, also when the
// picture has no rows (the leak checker sees a record left behind).
TEST(VectorizeRasterTest, RecordWithFreeAfterUseIsReleased) {
  for (bool rows : {true, false}) {
    SCOPED_TRACE(rows);
    RasterPicture raster;
    if (rows) {
      raster.Allocate(20, 10, 8);
      ASSERT_TRUE(raster.HasData());
      for (int x = 3; x < 15; ++x) raster.SetValue2D(x, 4, 255);
    }
    // Allocated with new because Vectorize deletes it; after the call the pointer must be neither
    // used nor deleted.
    auto* params = new VectorizeParams;
    params->HighThreshold = 250;
    params->LowThreshold = 10;
    params->FreeAfterUse = true;
    VectorPicture vector;
    Vectorize(raster, vector, params, static_cast<VectorizeObserver*>(nullptr));
    EXPECT_EQ(vector.PolylineCount(), rows ? 1u : 0u);
  }
}

TEST(ThresholdTest, EveryDepthGetsItsOwnThresholds) {
  struct Case {
    unsigned bpp;
    std::uint32_t high, low;
  };
  // From 8 bits up the thresholds are 250 and 10 scaled to the depth's largest value: for 16 bits
  // 65535/255 = 257, giving 64250 and 2570. Below 8 bits the high threshold is the largest value
  // and the low one is 1.
  const Case cases[] = {{1, 1, 1},           {2, 3, 1},           {4, 15, 1},
                        {8, 250, 10},        {16, 64250, 2570},   {24, 16448250, 657930},
                        {32, 4210752250u, 168430090}};
  for (const Case& c : cases) {
    VectorizeParams p;
    SetThresholdsForDepth(p, c.bpp);
    EXPECT_EQ(p.HighThreshold, c.high) << c.bpp;
    EXPECT_EQ(p.LowThreshold, c.low) << c.bpp;
  }
  const VectorizeParams d = DefaultVectorizeParams(8);
  // These defaults differ from the set above: low lies above high, a combination with which the
  // tracer takes no pixels below the high threshold.
  EXPECT_EQ(d.HighThreshold, 10u);
  EXPECT_EQ(d.LowThreshold, 230u);
  EXPECT_EQ(DefaultVectorizeParams(1).HighThreshold, 1u);
}

}  // namespace
