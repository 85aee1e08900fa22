#pragma once
// Value types and free helpers of the drawing geometry: bounding boxes, the
// point-mapping interface that transforms run through, and the placement of
// an ellipse.

class Matrix;

// Axis-parallel bounding box. The empty box (see ClearBBox) has its minimum
// above its maximum, so that the first point added sets both.
struct BBox {
  float MinX = 0.0f;
  float MaxX = 0.0f;
  float MinY = 0.0f;
  float MaxY = 0.0f;
};

// Maps a point onto its image in place. Objects pass every point they hold
// through it in Transform; a rectangle may own one to map its corners.
class PointTransformer {
 public:
  virtual void MapPoint(float* x, float* y) = 0;
  virtual ~PointTransformer() = default;
};

// Placement of an ellipse: a turn by Rotation degrees about the pivot, then a
// shift and a scale.
struct ShapeTransform {
  float PivotX = 0.0f;
  float PivotY = 0.0f;
  float Rotation = 0.0f;
  float ShiftX = 0.0f;
  float ShiftY = 0.0f;
  float ScaleX = 1.0f;
  float ScaleY = 1.0f;
};

// Empty box: minima 65537 and maxima -32767 (these exact values, which stored
// drawings and the exporters compare against).
void ClearBBox(BBox& box);

// True while nothing has been added to the box since ClearBBox.
bool IsEmptyBBox(const BBox& box);

// Grows box by the point (x, y).
void ExtendBBoxByPoint(BBox& box, float x, float y);

// Grows box by the rectangle at (x, y) of size w x h turned by angle degrees
// counter-clockwise about its centre. Negative sizes extend to the left or
// below (x, y). Leaves the box alone when the turn cannot be computed for
// lack of memory.
void ExtendBBox(BBox& box, float angle, float x, float y, float w, float h);

// Grows box by other. Without a map the corners (MinX, MinY) and (MaxX, MaxY)
// are added; with one all four corners are mapped and added, in the order
// (min, min), (max, max), (min, max), (max, min). An empty other adds nothing.
void ExtendBBoxByBox(BBox& box, PointTransformer* map, const BBox& other);

// Grows box by every column of m taken as a point: element (i, 0) is x,
// element (i, 1) is y. A matrix of fewer than two rows adds nothing.
void ExtendBBoxByPoints(BBox& box, const Matrix& m);

// Brings an angle in degrees into -180..180 by whole turns. The quotient is
// truncated toward zero, so 540 gives -180 while 180 stays 180.
float NormalizeAngle(float degrees);
