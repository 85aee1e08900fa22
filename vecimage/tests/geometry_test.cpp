/*
 * Checks bounding boxes, angle normalisation and the mapping of shapes against values worked out
 * by hand. The box tests start from an empty box, let the box functions or a shape's UpdateBBox
 * grow it, and compare the four sides. The Transform tests pass a small point map into a shape and
 * read its fields back. Mirroring shows whether sides are put back in order, and shifting shows
 * whether positions are mapped as absolute points.
 */
#include "vecimage/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/matrix.h"
#include "base/memory.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_raster.h"
#include "vecimage/vector_text.h"

namespace {

// x -> -x: turns a box's left and right sides around.
class MirrorX : public PointTransformer {
 public:
  void MapPoint(float* x, float*) override { *x = -*x; }
};

class Shift : public PointTransformer {
 public:
  Shift(float dx, float dy) : dx_(dx), dy_(dy) {}
  void MapPoint(float* x, float* y) override {
    *x += dx_;
    *y += dy_;
  }

 private:
  float dx_, dy_;
};

// Growing takes minima and maxima, so a box has to be cleared before its first use; a zeroed one
// would already contain the origin.
BBox Empty() {
  BBox box;
  ClearBBox(box);
  return box;
}

// The x range comes first, then the y range. The tolerance absorbs float rounding from sines and
// cosines.
void ExpectBox(const BBox& box, float minX, float maxX, float minY, float maxY) {
  EXPECT_NEAR(box.MinX, minX, 1e-4);
  EXPECT_NEAR(box.MaxX, maxX, 1e-4);
  EXPECT_NEAR(box.MinY, minY, 1e-4);
  EXPECT_NEAR(box.MaxY, maxY, 1e-4);
}

// Each minimum starts above its maximum, so the first ordinary point replaces both: adding x = 3
// gives 3..3.
TEST(BBoxTest, ClearGivesTheEmptyValues) {
  const BBox box = Empty();
  EXPECT_EQ(box.MinX, 65537.0f);
  EXPECT_EQ(box.MinY, 65537.0f);
  EXPECT_EQ(box.MaxX, -32767.0f);
  EXPECT_EQ(box.MaxY, -32767.0f);
  EXPECT_TRUE(IsEmptyBBox(box));
}

// The angle is in degrees; x, y is the corner from which w and h extend, and either size may be
// negative. The expected sides follow in ExpectBox's order.
struct ExtendCase {
  const char* name;
  float angle, x, y, w, h;
  float minX, maxX, minY, maxY;
};

// Half extents of the turned 4 x 2 box about (2, 1) at 30 degrees:
// 2 cos 30 + 1 sin 30 across and 2 sin 30 + 1 cos 30 up.
const float kHalfX30 = 2 * std::cos(3.14159265f / 6) + 0.5f;
const float kHalfY30 = 1 + std::cos(3.14159265f / 6);

// Boxes turn about their own centre, not about the corner x, y. The 4 x 2 box at the origin has
// its centre at (2, 1), so 90 degrees swaps its half extents to 1 and 2, giving x 1..3 and y
// -1..3.
const ExtendCase kExtendCases[] = {
    {"point", 0, 3, 4, 0, 0, 3, 3, 4, 4},
    {"box at 0", 0, 0, 0, 4, 2, 0, 4, 0, 2},
    {"box at 90", 90, 0, 0, 4, 2, 1, 3, -1, 3},
    {"box at -90", -90, 0, 0, 4, 2, 1, 3, -1, 3},
    {"box at 30", 30, 0, 0, 4, 2, 2 - kHalfX30, 2 + kHalfX30, 1 - kHalfY30, 1 + kHalfY30},
    {"negative sizes at 0", 0, 4, 2, -4, -2, 0, 4, 0, 2},
    {"negative width at 90", 90, 4, 0, -4, 2, 1, 3, -1, 3},
    {"tiny angle is no turn", 1e-7f, 0, 0, 4, 2, 0, 4, 0, 2},
};

TEST(BBoxTest, ExtendBBoxTable) {
  for (const ExtendCase& c : kExtendCases) {
    SCOPED_TRACE(c.name);
    BBox box = Empty();
    ExtendBBox(box, c.angle, c.x, c.y, c.w, c.h);
    ExpectBox(box, c.minX, c.maxX, c.minY, c.maxY);
  }
}

// The turn works through three matrices; whichever allocation fails, the box
// is either left alone or grown correctly, never by a scratch value.
TEST(BBoxTest, TurnWithoutMemoryLeavesTheBoxAlone) {
  BBox expected = Empty();
  ExtendBBox(expected, 90, 0, 0, 4, 2);
  for (long n = 1; n <= 16; ++n) {
    SCOPED_TRACE(n);
    BBox box = Empty();
    // The starting point (2, 1) is the centre of the box added next, so a successful turn must
    // give exactly the expected box, while a skipped one leaves the single point.
    ExtendBBox(box, 0, 2, 1, 0, 0);
    {
      // The scope closes before the checks, so the forced failure is confined to the call under
      // test.
      alloc_hook::Scope fail(n);
      ExtendBBox(box, 90, 0, 0, 4, 2);
    }
    const bool untouched = box.MinX == 2 && box.MaxX == 2 && box.MinY == 1 && box.MaxY == 1;
    if (!untouched) ExpectBox(box, expected.MinX, expected.MaxX, expected.MinY, expected.MaxY);
  }
}

TEST(BBoxTest, ExtendNeverShrinks) {
  BBox box = Empty();
  ExtendBBox(box, 0, -10, -10, 20, 20);
  // Turned by 45 degrees, the unit square reaches only from about -0.21 to 1.21 on both axes, well
  // inside the existing box.
  ExtendBBox(box, 45, 0, 0, 1, 1);
  ExpectBox(box, -10, 10, -10, 10);
}

TEST(BBoxTest, ExtendByBoxWithAndWithoutMap) {
  BBox other = Empty();
  ExtendBBox(other, 0, 1, 2, 2, 3);  // x 1..3, y 2..5

  BBox plain = Empty();
  ExtendBBoxByBox(plain, nullptr, other);
  ExpectBox(plain, 1, 3, 2, 5);

  MirrorX mirror;
  BBox mirrored = Empty();
  // The mirror sends x 1 and 3 to -1 and -3, so minimum and maximum have to be found again after
  // mapping.
  ExtendBBoxByBox(mirrored, &mirror, other);
  ExpectBox(mirrored, -3, -1, 2, 5);
}

TEST(BBoxTest, ExtendByEmptyBoxChangesNothing) {
  BBox box = Empty();
  ExtendBBox(box, 0, 1, 1, 1, 1);
  MirrorX mirror;
  ExtendBBoxByBox(box, nullptr, Empty());
  // An empty box must be recognised before mapping: mirrored as ordinary corners, its x values
  // would become -65537 and 32767 and swamp the real box.
  ExtendBBoxByBox(box, &mirror, Empty());
  ExpectBox(box, 1, 2, 1, 2);
}

TEST(BBoxTest, ExtendByPointsReadsColumnsAsPoints) {
  Matrix points(3, 2);  // three columns, two rows
  const float xs[3] = {-1, 5, 2};
  const float ys[3] = {7, 0, -3};
  for (unsigned i = 0; i < 3; ++i) {
    points.Element(i, 0) = xs[i];
    points.Element(i, 1) = ys[i];
  }
  BBox box = Empty();
  ExtendBBoxByPoints(box, points);
  ExpectBox(box, -1, 5, -3, 7);

  BBox untouched = Empty();
  // A single row holds x values but no y values, so nothing may be added.
  ExtendBBoxByPoints(untouched, Matrix(3, 1));
  EXPECT_TRUE(IsEmptyBBox(untouched));
}

// Both ends, 180 and -180, stay as they are. Beyond them whole turns come off, so 540 - 720 gives
// -180 and -725.5 + 720 gives -5.5.
TEST(NormalizeAngleTest, WholeTurnsTruncatedTowardZero) {
  const struct {
    float in, out;
  } cases[] = {{0, 0},     {190, -170},  {-190, 170}, {180, 180},  {-180, -180},
               {540, -180}, {-540, 180}, {720, 0},    {361, 1},    {-725.5f, -5.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(NormalizeAngle(c.in), c.out) << c.in;
}

TEST(UpdateBBoxTest, RectangleCornersCarryThePenWidth) {
  VectorRectangle rect(0, 2, 0, 4);  // bottom, top, left, right
  BBox unset = Empty();
  rect.UpdateBBox(unset);  // an unset width of -1 still adds 1 x 1 about each corner
  ExpectBox(unset, -0.5f, 4.5f, -0.5f, 2.5f);

  rect.LineWidth = 2;
  BBox wide = Empty();
  rect.UpdateBBox(wide);
  ExpectBox(wide, -1, 5, -1, 3);

  // The rectangle owns its corner map, so this must be a heap object. The mapped corners span x
  // 10..14 and y 20..22, and half the pen's width of 2 then adds 1 on each side.
  rect.CornerMap = new Shift(10, 20);
  BBox mapped = Empty();
  rect.UpdateBBox(mapped);
  ExpectBox(mapped, 9, 15, 19, 23);
}

TEST(UpdateBBoxTest, PointsCurveAnchorsRasterAndList) {
  VectorPolyLine line(3);
  const float pts[6] = {1, 1, 9, -2, 4, 6};
  std::copy(pts, pts + 6, line.PointData);
  BBox box = Empty();
  line.UpdateBBox(box);
  ExpectBox(box, 1, 9, -2, 6);

  VectorCurve curve(4);  // anchors 0 and 3; 1 and 2 are control points
  const float cpts[8] = {0, 0, 50, 50, -50, -50, 2, 3};
  std::copy(cpts, cpts + 8, curve.PointData);
  BBox cbox = Empty();
  curve.UpdateBBox(cbox);
  ExpectBox(cbox, 0, 2, 0, 3);

  VectorRaster raster(0, 4, 6, 2);  // bottom, top, right, left
  BBox rbox = Empty();
  raster.UpdateBBox(rbox);
  ExpectBox(rbox, 2, 6, 0, 4);

  VectorList list;
  list.Append(new PsSnippet(nullptr));  // literal PostScript adds nothing
  list.Append(new VectorPolyLine(0));   // nor does a line without points
  // The list gets a heap copy because line itself lives on the stack. Had either of the two
  // entries before it added the origin, MinX would be 0 instead of 1.
  list.Append(line.Duplicate());
  BBox lbox = Empty();
  list.UpdateBBox(lbox);
  ExpectBox(lbox, 1, 9, -2, 6);
}

// An ellipse adds its box, grown by half its pen's width (an unset width
// counts as 1), and placed as its placement puts it.
TEST(UpdateBBoxTest, EllipseBoxThroughItsPlacement) {
  VectorEllipse ellipse(10, 20, 40, 0);  // bottom, top, right, left
  BBox box = Empty();
  ellipse.UpdateBBox(box);
  ExpectBox(box, -0.5f, 40.5f, 9.5f, 20.5f);

  ellipse.LineWidth = 4;
  ellipse.Placement = new ShapeTransform;
  ellipse.Placement->PivotX = 20, ellipse.Placement->PivotY = 15;
  // The pen grows the box by 2 to x -2..42, y 8..22, which is 22 by 7 in half extents about the
  // pivot (20, 15). The quarter turn swaps them: 20 ± 7 across and 15 ± 22 up.
  ellipse.Placement->Rotation = 90;
  box = Empty();
  ellipse.UpdateBBox(box);
  ExpectBox(box, 13, 27, -7, 37);  // turned upright about its centre

  ellipse.Placement->Rotation = 0;
  ellipse.Placement->ShiftX = 100;
  // Scaling works from the origin, not from the pivot: y 8..22 doubles to 16..44, pen margin
  // included.
  ellipse.Placement->ScaleY = 2;
  box = Empty();
  ellipse.UpdateBBox(box);
  ExpectBox(box, 98, 142, 16, 44);

  VectorPie pie(10, 20, 40, 0);
  // Zero is a real width and adds no margin, unlike the unset width.
  pie.LineWidth = 0;
  box = Empty();
  pie.UpdateBBox(box);
  ExpectBox(box, 0, 40, 10, 20);
}

TEST(TransformTest, MirroringKeepsBoxesOrdered) {
  MirrorX mirror;
  VectorRectangle rect(1, 3, 2, 5);
  rect.Transform(mirror);
  EXPECT_EQ(rect.BoxLeft, -5);
  EXPECT_EQ(rect.BoxRight, -2);
  EXPECT_EQ(rect.BoxBottom, 1);
  EXPECT_EQ(rect.BoxTop, 3);

  VectorEllipse ellipse(1, 3, 5, 2);  // bottom, top, right, left
  ellipse.Placement = new ShapeTransform;
  ellipse.Placement->PivotX = 7;
  ellipse.Transform(mirror);
  EXPECT_EQ(ellipse.BoxLeft, -5);
  EXPECT_EQ(ellipse.BoxRight, -2);
  EXPECT_EQ(ellipse.Placement->PivotX, -7);

  // The radii are distances, so they stay positive although the corner they are measured from
  // changes sides.
  VectorRoundRect round(0, 4, 0, 8, 1.5f, 0.5f);
  round.Transform(mirror);
  EXPECT_EQ(round.BoxLeft, -8);
  EXPECT_EQ(round.BoxRight, 0);
  EXPECT_FLOAT_EQ(round.RadiusX, 1.5f);
  EXPECT_FLOAT_EQ(round.RadiusY, 0.5f);
}

TEST(TransformTest, TextKeepsItsPivotRelative) {
  VectorText text;
  text.TextX = 1;
  text.TextY = 2;
  text.PivotDX = 3;
  text.PivotDY = 4;
  MirrorX mirror;
  text.Transform(mirror);
  EXPECT_EQ(text.TextX, -1);
  EXPECT_EQ(text.TextY, 2);
  EXPECT_EQ(text.PivotDX, -3);  // absolute pivot 4 became -4
  EXPECT_EQ(text.PivotDY, 4);
}

// The axis fields hold absolute end points, not offsets from the centre. They start at (6, 2) and
// (4, 4) about the centre (4, 2), so the shift moves all three points alike.
TEST(TransformTest, RasterMapsBothAxesAndTheCentre) {
  VectorRaster raster(0, 4, 6, 2);
  Shift shift(1, -1);
  raster.Transform(shift);
  EXPECT_EQ(raster.CenterX, 5);
  EXPECT_EQ(raster.CenterY, 1);
  EXPECT_EQ(raster.AxisAX, 7);
  EXPECT_EQ(raster.AxisAY, 1);
  EXPECT_EQ(raster.AxisBX, 5);
  EXPECT_EQ(raster.AxisBY, 3);
}

}  // namespace
