/*
 * Checks vector shapes one at a time, without a picture or list around them: what their
 * constructors store, what their duplicates carry over, which PostScript procedures they ask for,
 * and how a placed raster's axes are computed. Inputs are mostly distinct numbers, so a swapped or
 * dropped field changes an expected value. Blocks that a shape takes over come from MemAlloc or
 * new and are not freed by the tests. Duplicates belong to the caller, so they go straight into a
 * unique_ptr. Allocation failures are forced inside short scopes that end before the results are
 * examined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "base/memory.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_raster.h"
#include "vecimage/vector_text.h"

namespace {

// Gives a snippet a heap block of its own instead of a string literal. The extra byte holds the
// terminator, and text must not be null because strlen reads it first.
char* CopyText(const char* text) {
  auto* block = static_cast<char*>(MemAlloc(std::strlen(text) + 1));
  std::strcpy(block, text);
  return block;
}

TEST(ShapeConstructionTest, BoxArgumentOrdersDifferOnPurpose) {
  // The third and fourth arguments are where the orders part: 3 becomes the right edge here but
  // the left edge of the rectangles below.
  VectorEllipse ellipse(1, 2, 3, 4);  // bottom, top, right, left
  EXPECT_EQ(ellipse.BoxBottom, 1);
  EXPECT_EQ(ellipse.BoxTop, 2);
  EXPECT_EQ(ellipse.BoxRight, 3);
  EXPECT_EQ(ellipse.BoxLeft, 4);
  EXPECT_EQ(ellipse.StartAngle, 0);
  EXPECT_EQ(ellipse.EndAngle, 360);
  EXPECT_EQ(ellipse.Placement, nullptr);

  VectorRectangle rect(1, 2, 3, 4);  // bottom, top, left, right
  EXPECT_EQ(rect.BoxLeft, 3);
  EXPECT_EQ(rect.BoxRight, 4);
  EXPECT_EQ(rect.CornerMap, nullptr);

  VectorRoundRect round(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(round.BoxLeft, 3);
  EXPECT_EQ(round.RadiusX, 5);
  EXPECT_EQ(round.RadiusY, 6);
}

TEST(ShapeConstructionTest, AttributeDefaults) {
  VectorPolygon polygon(2);
  EXPECT_EQ(polygon.DashStyle, 1);
  EXPECT_EQ(polygon.LineCap, 0);
  EXPECT_EQ(polygon.LineJoin, 0);
  EXPECT_EQ(polygon.LineWidth, -1.0f);
  EXPECT_EQ(polygon.FillPattern, 1);
  EXPECT_EQ(polygon.Closed, 0);
  EXPECT_EQ(polygon.NextObject, nullptr);
  EXPECT_EQ(polygon.OwnerList, nullptr);
  // The cast picks which base answers, so one polygon reports kind 1 as a pen and kind 2 as a
  // fill.
  EXPECT_EQ(static_cast<PenStyle&>(polygon).AttributeMark, 1);
  EXPECT_EQ(static_cast<PenStyle&>(polygon).AttributeKind(), 1);
  EXPECT_EQ(static_cast<FillStyle&>(polygon).AttributeKind(), 2);

  VectorCurve curve(1);
  EXPECT_EQ(curve.Filled, 0);
  EXPECT_EQ(curve.FillPattern, 1);
}

TEST(ShapeConstructionTest, PointsStartAtZero) {
  VectorPolyLine line(4);
  ASSERT_EQ(line.PointCount, 4);
  // Each point takes two floats, x then y, so 4 points mean 8 values to check.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(line.PointData[i], 0.0f);

  VectorPolyLine none(0);
  EXPECT_EQ(none.PointCount, 0);
  EXPECT_EQ(none.PointData, nullptr);
  // A negative count is stored as 0, so loops up to PointCount do nothing.
  VectorPolyLine negative(-3);
  EXPECT_EQ(negative.PointCount, 0);

  VectorText text;
  EXPECT_EQ(text.TextX, 0.0f);
  EXPECT_EQ(text.TextY, 0.0f);
  EXPECT_EQ(text.RunCount, 0);
  EXPECT_EQ(text.Runs, nullptr);
}

TEST(ShapeConstructionTest, PointsThatCannotBeAllocatedLeaveNoPoints) {
  std::unique_ptr<VectorPolygon> polygon;
  {
    // The polygon object itself is still created; it is the request for its point array that
    // fails. The pointer is declared outside the braces so that the polygon outlives the forced
    // failure.
    alloc_hook::Scope fail(1);
    polygon = std::make_unique<VectorPolygon>(5);
  }
  EXPECT_EQ(polygon->PointData, nullptr);
  EXPECT_EQ(polygon->PointCount, 0);
  // Closing the outline puts the hit test and the bounds to work on a closed shape with no points.
  // They must report a miss and leave the box empty instead of reading through the null array.
  polygon->Closed = 1;
  EXPECT_EQ(polygon->HitTest(0, 0), 0);
  BBox box;
  ClearBBox(box);
  polygon->UpdateBBox(box);
  EXPECT_TRUE(IsEmptyBBox(box));

  VectorPolyLine source(3);
  std::unique_ptr<VectorObject> copy;
  {
    alloc_hook::Scope fail(1);
    // Duplicate still returns an object of the right class when the points cannot be copied.
    // Callers therefore have to look at PointCount, since a non-null result does not prove that
    // the points came along.
    copy.reset(source.Duplicate());
  }
  auto* line = dynamic_cast<VectorPolyLine*>(copy.get());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->PointData, nullptr);
  EXPECT_EQ(line->PointCount, 0);
}

TEST(ShapeConstructionTest, TakenOverPointsAreOwned) {
  auto* points = static_cast<float*>(MemAlloc(4 * sizeof(float)));
  points[0] = 1;
  points[3] = 4;
  // The curve adopts this very array without copying it, which is why the test doesn't free it.
  // The count is in points, so 2 covers the 4 floats, and PointY(1) reads index 2 * 1 + 1 = 3.
  VectorCurve curve(points, 2);
  EXPECT_EQ(curve.PointData, points);
  EXPECT_EQ(curve.PointCount, 2);
  EXPECT_EQ(curve.PointY(1), 4);
}

TEST(DuplicateTest, EllipseAndPieKeepAnglesAndPlacement) {
  VectorPie pie(1, 2, 3, 4);
  pie.StartAngle = 30;
  pie.EndAngle = 120;
  pie.PenColor = {1, 2, 3};
  pie.FillPattern = 5;
  pie.Placement = new ShapeTransform;
  pie.Placement->Rotation = 45;
  pie.Placement->ScaleY = 2;

  std::unique_ptr<VectorObject> copy(pie.Duplicate());
  // Duplicate returns a base pointer, so the dynamic_cast proves that the copy is still a pie and
  // was not cut down to an ellipse.
  auto* copied = dynamic_cast<VectorPie*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->StartAngle, 30);
  EXPECT_EQ(copied->EndAngle, 120);
  EXPECT_EQ(copied->BoxRight, 3);
  EXPECT_EQ(copied->PenColor, (RGBTriple{1, 2, 3}));
  EXPECT_EQ(copied->FillPattern, 5);
  ASSERT_NE(copied->Placement, nullptr);
  EXPECT_NE(copied->Placement, pie.Placement);  // its own, deleted with it
  EXPECT_EQ(copied->Placement->Rotation, 45);
  EXPECT_EQ(copied->Placement->ScaleY, 2);

  VectorEllipse ellipse(0, 1, 1, 0);
  std::unique_ptr<VectorObject> plain(ellipse.Duplicate());
  // The reverse check: a plain ellipse must not turn into a pie, and its null Placement stays
  // null.
  EXPECT_EQ(dynamic_cast<VectorPie*>(plain.get()), nullptr);
  EXPECT_EQ(static_cast<VectorEllipse*>(plain.get())->Placement, nullptr);
}

TEST(DuplicateTest, RectanglesCurvesAndPolygonsKeepTheirClass) {
  VectorRoundRect round(1, 2, 3, 4, 5, 6);
  round.LineWidth = 2;
  std::unique_ptr<VectorObject> r(round.Duplicate());
  auto* rr = dynamic_cast<VectorRoundRect*>(r.get());
  ASSERT_NE(rr, nullptr);
  EXPECT_EQ(rr->BoxLeft, 3);
  EXPECT_EQ(rr->BoxRight, 4);
  EXPECT_EQ(rr->RadiusY, 6);
  EXPECT_EQ(rr->LineWidth, 2);

  VectorCurve curve(4);
  // Index 7 is the y of the last of 4 points. A copy that took PointCount floats instead of twice
  // as many would lose it.
  curve.PointData[7] = 9;
  curve.Filled = 1;
  curve.Closed = 1;
  curve.FillColor = {7, 8, 9};
  std::unique_ptr<VectorObject> c(curve.Duplicate());
  auto* cc = dynamic_cast<VectorCurve*>(c.get());
  ASSERT_NE(cc, nullptr);
  EXPECT_NE(cc->PointData, curve.PointData);
  EXPECT_EQ(cc->PointCount, 4);
  EXPECT_EQ(cc->PointData[7], 9);
  EXPECT_EQ(cc->Filled, 1);
  EXPECT_EQ(cc->Closed, 1);
  EXPECT_EQ(cc->FillColor, (RGBTriple{7, 8, 9}));

  VectorPolygon polygon(3);
  std::unique_ptr<VectorObject> p(polygon.Duplicate());
  EXPECT_NE(dynamic_cast<VectorPolygon*>(p.get()), nullptr);
}

TEST(DuplicateTest, TextCopiesRunsAndKeepsNullEntries) {
  VectorText text;
  text.TextX = 1;
  text.TextY = 2;
  text.TextAngle = 30;
  text.PivotDX = 4;
  text.PivotDY = 5;
  text.TextAlign = 6;
  text.TextBackground = 2;
  // Zeroed memory makes slot 1 a null entry, since only slot 0 is filled below. RunCount is set by
  // hand and must match the number of slots.
  text.Runs = static_cast<TextRun**>(MemAllocZeroed(2, sizeof(TextRun*)));
  text.RunCount = 2;
  text.Runs[0] = new TextRun{"Times-Roman", "Hello", 12, {1, 2, 3}};

  std::unique_ptr<VectorObject> copy(text.Duplicate());
  auto* copied = dynamic_cast<VectorText*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->TextY, 2);
  EXPECT_EQ(copied->TextAngle, 30);
  EXPECT_EQ(copied->PivotDY, 5);
  EXPECT_EQ(copied->TextAlign, 6);
  EXPECT_EQ(copied->TextBackground, 2);
  ASSERT_EQ(copied->RunCount, 2);
  ASSERT_NE(copied->Runs[0], nullptr);
  EXPECT_NE(copied->Runs[0], text.Runs[0]);
  EXPECT_STREQ(copied->Runs[0]->RunFont.CStr(), "Times-Roman");
  EXPECT_STREQ(copied->Runs[0]->RunText.CStr(), "Hello");
  EXPECT_EQ(copied->Runs[0]->RunSize, 12);
  EXPECT_EQ(copied->Runs[0]->RunColor, (RGBTriple{1, 2, 3}));
  // The empty slot is kept, not squeezed out, so run indexes mean the same in both objects. Code
  // that walks Runs has to allow for null entries.
  EXPECT_EQ(copied->Runs[1], nullptr);
}

TEST(DuplicateTest, TextWithoutMemoryForRunsIsCopiedWithoutThem) {
  VectorText text;
  text.TextX = 3;
  text.Runs = static_cast<TextRun**>(MemAllocZeroed(1, sizeof(TextRun*)));
  text.RunCount = 1;
  text.Runs[0] = new TextRun{"Times-Roman", "x", 10, {}};
  std::unique_ptr<VectorObject> copy;
  {
    // The failure hits the copy's run storage. The text object and its position survive, and
    // RunCount drops to 0 to agree with the null Runs.
    alloc_hook::Scope fail(1);
    copy.reset(text.Duplicate());
  }
  auto* copied = static_cast<VectorText*>(copy.get());
  EXPECT_EQ(copied->TextX, 3);
  EXPECT_EQ(copied->Runs, nullptr);
  EXPECT_EQ(copied->RunCount, 0);
}

TEST(DuplicateTest, SnippetCopiesItsText) {
  PsSnippet snippet(CopyText("1 2 DrawEllipse"));
  std::unique_ptr<VectorObject> copy(snippet.Duplicate());
  auto* copied = dynamic_cast<PsSnippet*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied->SnippetText, snippet.SnippetText);
  EXPECT_STREQ(copied->SnippetText, "1 2 DrawEllipse");

  // Null text is a valid snippet and is duplicated as null, not as an empty string.
  PsSnippet empty(nullptr);
  std::unique_ptr<VectorObject> emptyCopy(empty.Duplicate());
  EXPECT_EQ(static_cast<PsSnippet*>(emptyCopy.get())->SnippetText, nullptr);
}

TEST(FeaturesTest, FillPatternTable) {
  const struct {
    // Kept as int so that a failure message prints a number; a uint8_t would be streamed as a
    // character. The 0x80 bit does not affect the lookup: 37 | 0x80 is 165 and gives the same
    // feature as 37.
    int pattern;
    PsFeature feature;
  } cases[] = {{0, 0},
               {1, 0},
               {37, ps_feature::BoxFill1},
               {37 | 0x80, ps_feature::BoxFill1},
               {107, ps_feature::BoxFill2},
               {108, ps_feature::PlusFill},
               {109, ps_feature::BallsFill},
               {110, 0},
               {111, ps_feature::TriangleFill},
               {112, ps_feature::SmSquareFill},
               {116, ps_feature::FishscaleFill},
               {121, ps_feature::WavesFill},
               {121 | 0x80, ps_feature::WavesFill},
               {122, 0},
               {94, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(FillPatternFeature(static_cast<std::uint8_t>(c.pattern)), c.feature) << c.pattern;
    VectorRectangle rect(0, 1, 0, 1);
    rect.FillPattern = static_cast<std::uint8_t>(c.pattern);
    // Cleared for every case, so a bit left from the previous pattern cannot hide a missing one.
    // The rectangle must give the same answer as the direct lookup.
    PsFeature flags = 0;
    rect.Features(flags);
    EXPECT_EQ(flags, c.feature) << c.pattern;
  }
}

TEST(FeaturesTest, EllipseAlwaysNeedsDrawEllipse) {
  VectorEllipse ellipse(0, 1, 1, 0);
  ellipse.FillPattern = 113;
  PsFeature flags = 0;
  ellipse.Features(flags);
  // Exact equality shows that the shape's own procedure and its fill's procedure are combined,
  // with nothing else added.
  EXPECT_EQ(flags, ps_feature::DrawEllipse | ps_feature::BrickFill);
}

TEST(FeaturesTest, SnippetNamesItsProcedures) {
  // The two spellings differ only in case and map to separate features, so the search through the
  // text must be case-sensitive.
  PsSnippet snippet(CopyText("x accentshow y ACCENTSHOW"));
  PsFeature flags = 0;
  snippet.Features(flags);
  EXPECT_EQ(flags, ps_feature::AccentShow | ps_feature::AccentShowCaps);

  PsSnippet ellipse(CopyText("0 0 1 1 DrawEllipse"));
  flags = 0;
  ellipse.Features(flags);
  EXPECT_EQ(flags, ps_feature::DrawEllipse);

  PsSnippet none(nullptr);
  flags = 0;
  none.Features(flags);
  EXPECT_EQ(flags, 0u);
}

TEST(SetAttributesTest, PenAndFillComeFromTheState) {
  PsState state;
  state.PenColor = {10, 20, 30};
  state.DashStyle = 4;
  state.LineCap = 1;
  state.LineJoin = 2;
  state.LineWidth = 0.5f;
  state.FillColor = {40, 50, 60};
  state.BackColor = {70, 80, 90};
  state.FillPattern = 108;

  VectorPolygon polygon(3);
  // Pen and fill values are both taken from the one state. All nine colour components differ, so a
  // mix-up between pen, fill and background would show.
  polygon.SetAttributes(state);
  EXPECT_EQ(polygon.PenColor, (RGBTriple{10, 20, 30}));
  EXPECT_EQ(polygon.DashStyle, 4);
  EXPECT_EQ(polygon.LineCap, 1);
  EXPECT_EQ(polygon.LineJoin, 2);
  EXPECT_EQ(polygon.LineWidth, 0.5f);
  EXPECT_EQ(polygon.FillColor, (RGBTriple{40, 50, 60}));
  EXPECT_EQ(polygon.BackColor, (RGBTriple{70, 80, 90}));
  EXPECT_EQ(polygon.FillPattern, 108);
  EXPECT_EQ(polygon.PointCount, 3);  // the points are not touched
}

TEST(VectorRasterPlacementTest, FromABox) {
  VectorRaster raster(0, 4, 6, 2);  // bottom, top, right, left
  // The centre is the middle of the box: x = (2 + 6) / 2 = 4 and y = (0 + 4) / 2 = 2. The axes are
  // absolute points, not offsets: A is the middle of the right edge (6, 2), B the middle of the
  // top edge (4, 4).
  EXPECT_EQ(raster.CenterX, 4);
  EXPECT_EQ(raster.CenterY, 2);
  EXPECT_EQ(raster.AxisAX, 6);
  EXPECT_EQ(raster.AxisAY, 2);
  EXPECT_EQ(raster.AxisBX, 4);
  EXPECT_EQ(raster.AxisBY, 4);
  EXPECT_EQ(raster.RasterRef, nullptr);
  EXPECT_EQ(raster.PaletteRef, nullptr);
}

TEST(VectorRasterPlacementTest, FromCentreSizesAndAngle) {
  // The arguments are centre, full width, full height and angle. Half of 8 puts A at 10 + 4 = 14,
  // and half of 4 puts B at 20 + 2 = 22.
  VectorRaster straight(10, 20, 8, 4, 0);
  EXPECT_FLOAT_EQ(straight.AxisAX, 14);
  EXPECT_FLOAT_EQ(straight.AxisAY, 20);
  EXPECT_FLOAT_EQ(straight.AxisBX, 10);
  EXPECT_FLOAT_EQ(straight.AxisBY, 22);

  const float quarter = 3.14159265f / 2;
  // The angle is in radians. A goes to (4 cos, 4 sin) = (0, 4), while B goes to (2 sin, 2 cos) =
  // (2, 0), on the positive x side. The tolerance absorbs the rounding of pi in float.
  VectorRaster turned(0, 0, 8, 4, quarter);
  EXPECT_NEAR(turned.AxisAX, 0, 1e-5);
  EXPECT_NEAR(turned.AxisAY, 4, 1e-5);
  EXPECT_NEAR(turned.AxisBX, 2, 1e-5);
  EXPECT_NEAR(turned.AxisBY, 0, 1e-5);
}

TEST(VectorRasterPlacementTest, HalfSizesFillTheBox) {
  // A 30-degree turn of half sizes a = 4, b = 2 covers half extents
  // X = a cos + b sin, Y = a sin + b cos.
  const float angle = 3.14159265f / 6;
  const float c = std::cos(angle), s = std::sin(angle);
  // Works backwards from known half sizes to the box that encloses them, about 8.93 by 7.46. The
  // constructor has to recover 4 and 2 by solving the two equations, whose determinant is cos² -
  // sin² = 0.75 - 0.25 = 0.5.
  const float boxW = 2 * (4 * c + 2 * s), boxH = 2 * (4 * s + 2 * c);
  // With a leading raster argument, even a null one, the sizes describe the enclosing box and not
  // the raster's own width and height.
  VectorRaster raster(nullptr, 1, 2, boxW, boxH, angle);
  EXPECT_NEAR(raster.AxisAX, 1 + 4 * c, 1e-4);
  EXPECT_NEAR(raster.AxisAY, 2 + 4 * s, 1e-4);
  EXPECT_NEAR(raster.AxisBX, 1 + 2 * s, 1e-4);
  EXPECT_NEAR(raster.AxisBY, 2 + 2 * c, 1e-4);

  // At 45 degrees without a raster the half extents are taken as they are.
  const float diagonal = 3.14159265f / 4;
  // At 45 degrees cos² - sin² is zero, so the equations have no unique solution and the half
  // extents 3 and 2 serve directly as half sizes. The height of -4 counts by its magnitude, which
  // gives B a positive y of about 1.41.
  VectorRaster none(nullptr, 0, 0, 6, -4, diagonal);
  EXPECT_NEAR(none.AxisAX, 3 * std::cos(diagonal), 1e-4);
  EXPECT_NEAR(none.AxisBY, 2 * std::cos(diagonal), 1e-4);
}

}  // namespace
