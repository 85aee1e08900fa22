#pragma once
// The shapes of a drawing: ellipses and pies, rectangles with square or
// round corners, polylines, Bezier curves and polygons. Each carries its own
// pen, and those with an area their own fill.

#include <cstdint>

#include "vecimage/attributes.h"
#include "vecimage/vector_object.h"

// Loads pen and then fill from the state (as the styles' state constructors).
void LoadPenAndFill(PenStyle& pen, FillStyle& fill, const PsState& state);

// Ellipse (or its arc from StartAngle to EndAngle, in degrees) inscribed in
// the box. Note the argument order: right before left.
class VectorEllipse : public VectorObject, public PenStyle, public FillStyle {
 public:
  VectorEllipse(float bottom, float top, float right, float left);
  // Copies pen, fill, box, angles and a placement of its own.
  VectorEllipse(const VectorEllipse& other);
  ~VectorEllipse() override;

  String ToPS(PsState* state) override;
  // The box the ellipse is drawn in, grown by half the pen's width and
  // passed through the placement: it holds every part of the outline.
  void UpdateBBox(BBox& box) const override;
  // Maps the two box corners (keeping left <= right, bottom <= top) and the
  // placement's pivot.
  void Transform(PointTransformer& map) override;
  void Features(PsFeature& flags) override;
  VectorObject* Duplicate() const override;
  void SetAttributes(const PsState& state) { LoadPenAndFill(*this, *this, state); }

  ShapeTransform* Placement = nullptr;  // owned, may be null
  std::int32_t StartAngle = 0;
  std::int32_t EndAngle = 360;
  float BoxBottom;
  float BoxTop;
  float BoxRight;
  float BoxLeft;
};

// The slice of the ellipse between StartAngle and EndAngle.
class VectorPie : public VectorEllipse {
 public:
  VectorPie(float bottom, float top, float right, float left)
      : VectorEllipse(bottom, top, right, left) {}
  VectorPie(const VectorPie& other) = default;

  String ToPS(PsState* state) override;
  VectorObject* Duplicate() const override;
};

// Axis-parallel rectangle. Note the argument order: left before right.
class VectorRectangle : public VectorObject, public PenStyle, public FillStyle {
 public:
  VectorRectangle(float bottom, float top, float left, float right);
  // Copies pen, fill and box; the corner map is not copied.
  VectorRectangle(const VectorRectangle& other);
  ~VectorRectangle() override;

  String ToPS(PsState* state) override;
  // Each corner, mapped through CornerMap when there is one, with a square of
  // the pen's width about it.
  void UpdateBBox(BBox& box) const override;
  // Maps the two box corners (keeping left <= right, bottom <= top); the
  // corner map stays as it is.
  void Transform(PointTransformer& map) override;
  void Features(PsFeature& flags) override;
  // 0 without a fill or outside the box, 1 on its border, 2 inside.
  std::int32_t HitTest(float x, float y) const override;
  VectorObject* Duplicate() const override;
  void SetAttributes(const PsState& state) { LoadPenAndFill(*this, *this, state); }

  PointTransformer* CornerMap = nullptr;  // owned, may be null
  float BoxBottom;
  float BoxTop;
  float BoxRight;
  float BoxLeft;

 protected:
  void TransformBox(PointTransformer& map);
};

class VectorRoundRect : public VectorRectangle {
 public:
  VectorRoundRect(float bottom, float top, float left, float right, float radiusX,
                  float radiusY);
  VectorRoundRect(const VectorRoundRect& other) = default;

  String ToPS(PsState* state) override;
  // Maps the box and measures the radii again from the mapped corner.
  void Transform(PointTransformer& map) override;
  VectorObject* Duplicate() const override;

  float RadiusX;
  float RadiusY;
};

// Open (or, with Closed, closed) chain of points.
class VectorPolyLine : public VectorObject, public PenStyle {
 public:
  // count zero-filled points; none when count is 0 or less or the points
  // cannot be allocated.
  explicit VectorPolyLine(int count);
  // Takes over points (count x, y pairs from MemAlloc) without copying.
  VectorPolyLine(float* points, int count);
  // Copies the pen, Closed and the points (none when they cannot be copied).
  VectorPolyLine(const VectorPolyLine& other);
  ~VectorPolyLine() override;

  String ToPS(PsState* state) override;
  void UpdateBBox(BBox& box) const override;
  void Transform(PointTransformer& map) override;
  VectorObject* Duplicate() const override;

  float PointX(int i) const { return PointData[2 * i]; }
  float PointY(int i) const { return PointData[2 * i + 1]; }

  std::int32_t PointCount = 0;
  float* PointData = nullptr;  // owned (MemAlloc), PointCount pairs
  std::uint8_t Closed = 0;
};

// Cubic Bezier path: anchor points 0, 3, 6, ... with two control points
// between each pair.
class VectorCurve : public VectorPolyLine, public FillStyle {
 public:
  explicit VectorCurve(int count) : VectorPolyLine(count) {}
  VectorCurve(float* points, int count) : VectorPolyLine(points, count) {}
  VectorCurve(const VectorCurve& other) = default;

  String ToPS(PsState* state) override;
  // The anchor points only.
  void UpdateBBox(BBox& box) const override;
  void Features(PsFeature& flags) override;
  VectorObject* Duplicate() const override;
  void SetAttributes(const PsState& state) { LoadPenAndFill(*this, *this, state); }

  std::uint8_t Filled = 0;
};

class VectorPolygon : public VectorPolyLine, public FillStyle {
 public:
  explicit VectorPolygon(int count) : VectorPolyLine(count) {}
  VectorPolygon(float* points, int count) : VectorPolyLine(points, count) {}
  VectorPolygon(const VectorPolygon& other) = default;

  String ToPS(PsState* state) override;
  void Features(PsFeature& flags) override;
  // Crossings of the horizontal line through (x, y) at or left of x, each
  // counted 2 (a vertex on the line counts 1 per side it is reached from).
  // 0 unless the polygon is closed, filled and has 3 points or more.
  std::int32_t HitTest(float x, float y) const override;
  VectorObject* Duplicate() const override;
  void SetAttributes(const PsState& state) { LoadPenAndFill(*this, *this, state); }
};
