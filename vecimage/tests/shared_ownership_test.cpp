// Rasters and palettes shared by drawing objects, styles and export states:
// every holder owns exactly one reference, and the last release deletes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "raster/image.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"
#include "vecimage/attributes.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_image.h"
#include "vecimage/vector_raster.h"

namespace {

int g_palettesDeleted = 0;

// A palette that reports its deletion.
class TrackedPalette : public PaletteRGB24 {
 public:
  ~TrackedPalette() override { ++g_palettesDeleted; }
};

class SharedOwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_palettesDeleted = 0;
    raster_ = shared_ref::Take(CreateRaster2D(4, 3, 8));
    ASSERT_NE(raster_, nullptr);
    palette_ = shared_ref::Take(static_cast<APalette*>(new TrackedPalette));
  }
  void TearDown() override {
    shared_ref::Release(raster_);
    shared_ref::Release(palette_);
  }

  // The test's own reference is 1 of the count.
  int RasterHolders() const { return raster_->RefCount - 1; }
  int PaletteHolders() const { return palette_->RefCount - 1; }

  Raster2DAbstract* raster_ = nullptr;
  APalette* palette_ = nullptr;
};

TEST_F(SharedOwnershipTest, VectorRasterHoldsItsRasterAndPalette) {
  auto* placed = new VectorRaster(raster_, 0, 0, 4, 3, 0);
  EXPECT_EQ(RasterHolders(), 1);
  placed->SetPalette(palette_);
  placed->SetPalette(palette_);  // the same palette again: no new reference
  EXPECT_EQ(PaletteHolders(), 1);

  VectorObject* copy = placed->Duplicate();
  EXPECT_EQ(RasterHolders(), 2);
  EXPECT_EQ(PaletteHolders(), 2);

  placed->SetPalette(nullptr);
  EXPECT_EQ(PaletteHolders(), 1);
  delete placed;
  EXPECT_EQ(RasterHolders(), 1);
  delete copy;
  EXPECT_EQ(RasterHolders(), 0);
  EXPECT_EQ(PaletteHolders(), 0);
}

TEST_F(SharedOwnershipTest, LastReleaseDeletesAnUncountedPalette) {
  auto* placed = new VectorRaster(0, 1, 1, 0);
  placed->SetPalette(new TrackedPalette);  // counted by nobody else
  placed->SetPalette(palette_);            // replacing it deletes it
  EXPECT_EQ(g_palettesDeleted, 1);
  delete placed;
  EXPECT_EQ(g_palettesDeleted, 1);  // the fixture still holds its own
  EXPECT_EQ(PaletteHolders(), 0);
}

TEST_F(SharedOwnershipTest, RastersInListsFollowAppendMoveSwapDuplicateAndDestroy) {
  auto* image = new VectorImage;
  auto* placed = new VectorRaster(raster_, 0, 0, 4, 3, 0);
  placed->SetPalette(palette_);
  ASSERT_TRUE(image->Append(placed));
  auto* group = new VectorList;
  group->Append(placed->Duplicate());
  ASSERT_TRUE(image->Append(group));
  EXPECT_EQ(RasterHolders(), 2);

  VectorList other;
  other.Append(placed->Duplicate());
  image->SwapChildren(other);  // image: 1 raster; other: 2 (one in the group)
  EXPECT_EQ(image->ChildCount, 1);
  EXPECT_EQ(other.ChildCount, 2);
  EXPECT_EQ(placed->OwnerList, &other);
  EXPECT_EQ(RasterHolders(), 3);

  image->MoveFrom(other);
  EXPECT_EQ(image->ChildCount, 3);
  EXPECT_EQ(placed->OwnerList, image);
  EXPECT_EQ(group->OwnerList, image);

  VectorObject* copy = image->Duplicate();
  EXPECT_EQ(RasterHolders(), 6);
  EXPECT_EQ(PaletteHolders(), 6);

  delete image;
  EXPECT_EQ(RasterHolders(), 3);
  delete copy;
  EXPECT_EQ(RasterHolders(), 0);
  EXPECT_EQ(PaletteHolders(), 0);
  EXPECT_EQ(g_palettesDeleted, 0);
}

TEST_F(SharedOwnershipTest, PsStateCopiesCountTheirPaletteAndRaster) {
  PsState state;
  PaletteStyle(palette_).ApplyTo(&state);
  BitmapStyle(raster_, palette_).ApplyTo(&state);
  EXPECT_EQ(state.StatePalette, palette_);
  EXPECT_EQ(state.StateRaster, raster_);
  EXPECT_EQ(PaletteHolders(), 1);  // the styles released theirs
  EXPECT_EQ(RasterHolders(), 1);

  {
    PsState copy(state);
    EXPECT_EQ(PaletteHolders(), 2);
    EXPECT_EQ(RasterHolders(), 2);
  }
  EXPECT_EQ(PaletteHolders(), 1);
  EXPECT_EQ(RasterHolders(), 1);

  PsState other;
  other = state;
  EXPECT_EQ(PaletteHolders(), 2);
  other = PsState();
  EXPECT_EQ(PaletteHolders(), 1);
  EXPECT_EQ(other.StatePalette, nullptr);
}

TEST_F(SharedOwnershipTest, PsStateSelfAssignmentKeepsTheOnlyReference) {
  auto* state = new PsState;
  APalette* only = new TrackedPalette;
  PaletteStyle(only).ApplyTo(state);  // the state is now its only holder
  ASSERT_EQ(only->RefCount, 1);
  PsState& alias = *state;
  *state = alias;
  EXPECT_EQ(g_palettesDeleted, 0);
  EXPECT_EQ(state->StatePalette, only);
  EXPECT_EQ(only->RefCount, 1);
  delete state;
  EXPECT_EQ(g_palettesDeleted, 1);
}

TEST_F(SharedOwnershipTest, AssignmentMovesTheReferenceToTheNewPalette) {
  PsState source;
  APalette* only = new TrackedPalette;
  PaletteStyle(only).ApplyTo(&source);
  PsState target;
  PaletteStyle(palette_).ApplyTo(&target);
  EXPECT_EQ(PaletteHolders(), 1);

  target = source;
  EXPECT_EQ(target.StatePalette, only);
  EXPECT_EQ(only->RefCount, 2);
  EXPECT_EQ(PaletteHolders(), 0);
}

TEST_F(SharedOwnershipTest, StylesHoldAndCopyTheirReferences) {
  auto style = std::make_unique<BitmapStyle>(raster_, palette_);
  EXPECT_EQ(RasterHolders(), 1);
  EXPECT_EQ(PaletteHolders(), 1);
  EXPECT_EQ(style->AttributeKind(), 3);
  BitmapStyle copy(*style);
  EXPECT_EQ(RasterHolders(), 2);
  style.reset();
  EXPECT_EQ(RasterHolders(), 1);

  PsState state;
  copy.ApplyTo(&state);
  EXPECT_EQ(state.StatePalette, nullptr);  // the bitmap style passes its raster only
  EXPECT_EQ(RasterHolders(), 2);

  PaletteStyle none(nullptr);
  none.ApplyTo(&state);
  EXPECT_EQ(state.StatePalette, nullptr);
}

TEST_F(SharedOwnershipTest, VectorImageReleasesItsStateAndChildren) {
  auto* image = new VectorImage;
  PaletteStyle(palette_).ApplyTo(&image->ExportState);
  image->Append(new VectorRaster(raster_, 0, 0, 4, 3, 0));
  image->Append(new VectorPolygon(3));
  EXPECT_EQ(PaletteHolders(), 1);
  EXPECT_EQ(RasterHolders(), 1);
  // Released as a picture record releases its vector layer.
  ++image->RefCount;
  if (image->RefCount-- <= 1) delete image;
  EXPECT_EQ(PaletteHolders(), 0);
  EXPECT_EQ(RasterHolders(), 0);
}

TEST_F(SharedOwnershipTest, NearDiagonalPlacementFollowsTheRasterShape) {
  // 4 x 3 pixels turned by 45 degrees in a box: the half sizes keep the
  // raster's aspect ratio and their sum fills the box's diagonal extent.
  const float angle = 3.14159265f / 4;
  VectorRaster placed(raster_, 0, 0, 10, 10, angle);
  const float a = std::hypot(placed.AxisAX, placed.AxisAY);
  const float b = std::hypot(placed.AxisBX, placed.AxisBY);
  EXPECT_NEAR(a / b, 4.0f / 3.0f, 1e-4);
  EXPECT_NEAR((a + b) * std::cos(angle), 5, 1e-4);
}

}  // namespace

namespace {

TEST_F(SharedOwnershipTest, PictureRecordHoldsAndReleasesAVectorLayer) {
  auto* layer = new VectorImage;
  layer->Append(new VectorRaster(raster_, 0, 0, 4, 3, 0));
  layer->Append(new VectorPolygon(3));
  {
    Image picture;
    picture.SetVector(layer);
    EXPECT_EQ(layer->RefCount, 1);
    EXPECT_FALSE(picture.IsEmpty());  // the layer holds objects
    {
      Image copy(picture);
      EXPECT_EQ(layer->RefCount, 2);
    }
    EXPECT_EQ(layer->RefCount, 1);
  }
  // The last record let go: the layer and its placed raster are gone.
  EXPECT_EQ(RasterHolders(), 0);
}

}  // namespace
