#include "vecimage/shapes.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "base/memory.h"

namespace {

// Restores left <= right and bottom <= top after the corners were mapped.
void OrderBox(float& bottom, float& top, float& right, float& left) {
  if (bottom > top) std::swap(bottom, top);
  if (left > right) std::swap(left, right);
}

// Zero-filled block for count points, or null (also for count <= 0).
float* AllocatePoints(std::int32_t count) {
  if (count <= 0) return nullptr;
  return static_cast<float*>(MemAllocZeroed(static_cast<std::size_t>(count), 2 * sizeof(float)));
}

// Where an ellipse's placement puts a point: scaled, shifted, then turned
// about the pivot, as the placement's PostScript does.
class PlacementMap final : public PointTransformer {
 public:
  explicit PlacementMap(const ShapeTransform& t) : t_(t) {}
  void MapPoint(float* x, float* y) override {
    const double turn = t_.Rotation * 3.14159265358979 / 180;
    const double dx = *x * t_.ScaleX + t_.ShiftX - t_.PivotX;
    const double dy = *y * t_.ScaleY + t_.ShiftY - t_.PivotY;
    *x = static_cast<float>(t_.PivotX + dx * std::cos(turn) - dy * std::sin(turn));
    *y = static_cast<float>(t_.PivotY + dx * std::sin(turn) + dy * std::cos(turn));
  }

 private:
  const ShapeTransform& t_;
};

}  // namespace

void LoadPenAndFill(PenStyle& pen, FillStyle& fill, const PsState& state) {
  pen = PenStyle(state);
  fill = FillStyle(state);
}

// ---------------------------------------------------------------- ellipse

VectorEllipse::VectorEllipse(float bottom, float top, float right, float left)
    : BoxBottom(bottom), BoxTop(top), BoxRight(right), BoxLeft(left) {}

VectorEllipse::VectorEllipse(const VectorEllipse& other)
    : VectorObject(),
      PenStyle(other),
      FillStyle(other),
      Placement(other.Placement != nullptr ? new ShapeTransform(*other.Placement) : nullptr),
      StartAngle(other.StartAngle),
      EndAngle(other.EndAngle),
      BoxBottom(other.BoxBottom),
      BoxTop(other.BoxTop),
      BoxRight(other.BoxRight),
      BoxLeft(other.BoxLeft) {}

VectorEllipse::~VectorEllipse() {
  delete Placement;
  Placement = nullptr;
}

void VectorEllipse::UpdateBBox(BBox& box) const {
  const float margin = std::fabs(LineWidth) / 2;
  BBox own;
  ClearBBox(own);
  ExtendBBoxByPoint(own, std::fmin(BoxLeft, BoxRight) - margin, std::fmin(BoxBottom, BoxTop) - margin);
  ExtendBBoxByPoint(own, std::fmax(BoxLeft, BoxRight) + margin, std::fmax(BoxBottom, BoxTop) + margin);
  if (Placement == nullptr) {
    ExtendBBoxByBox(box, nullptr, own);
    return;
  }
  PlacementMap map(*Placement);
  ExtendBBoxByBox(box, &map, own);
}

void VectorEllipse::Transform(PointTransformer& map) {
  map.MapPoint(&BoxLeft, &BoxBottom);
  map.MapPoint(&BoxRight, &BoxTop);
  OrderBox(BoxBottom, BoxTop, BoxRight, BoxLeft);
  if (Placement != nullptr) map.MapPoint(&Placement->PivotX, &Placement->PivotY);
}

void VectorEllipse::Features(PsFeature& flags) {
  flags |= ps_feature::DrawEllipse;
  FillStyle::Features(flags);
}

VectorObject* VectorEllipse::Duplicate() const { return new VectorEllipse(*this); }

VectorObject* VectorPie::Duplicate() const { return new VectorPie(*this); }

// -------------------------------------------------------------- rectangle

VectorRectangle::VectorRectangle(float bottom, float top, float left, float right)
    : BoxBottom(bottom), BoxTop(top), BoxRight(right), BoxLeft(left) {}

VectorRectangle::VectorRectangle(const VectorRectangle& other)
    : VectorObject(),
      PenStyle(other),
      FillStyle(other),
      BoxBottom(other.BoxBottom),
      BoxTop(other.BoxTop),
      BoxRight(other.BoxRight),
      BoxLeft(other.BoxLeft) {}

VectorRectangle::~VectorRectangle() {
  delete CornerMap;
  CornerMap = nullptr;
}

void VectorRectangle::UpdateBBox(BBox& box) const {
  const float xs[4] = {BoxLeft, BoxRight, BoxRight, BoxLeft};
  const float ys[4] = {BoxBottom, BoxBottom, BoxTop, BoxTop};
  const float w = LineWidth;
  for (int i = 0; i < 4; ++i) {
    float x = xs[i];
    float y = ys[i];
    if (CornerMap != nullptr) CornerMap->MapPoint(&x, &y);
    ExtendBBox(box, 0, x - w / 2, y - w / 2, w, w);
  }
}

void VectorRectangle::TransformBox(PointTransformer& map) {
  map.MapPoint(&BoxLeft, &BoxBottom);
  map.MapPoint(&BoxRight, &BoxTop);
  OrderBox(BoxBottom, BoxTop, BoxRight, BoxLeft);
}

void VectorRectangle::Transform(PointTransformer& map) { TransformBox(map); }

void VectorRectangle::Features(PsFeature& flags) { FillStyle::Features(flags); }

std::int32_t VectorRectangle::HitTest(float x, float y) const {
  if (FillPattern == 0) return 0;
  if (x < BoxLeft || x > BoxRight || y < BoxBottom || y > BoxTop) return 0;
  if (x > BoxLeft && x < BoxRight && y > BoxBottom && y < BoxTop) return 2;
  return 1;
}

VectorObject* VectorRectangle::Duplicate() const { return new VectorRectangle(*this); }

VectorRoundRect::VectorRoundRect(float bottom, float top, float left, float right,
                                 float radiusX, float radiusY)
    : VectorRectangle(bottom, top, left, right), RadiusX(radiusX), RadiusY(radiusY) {}

void VectorRoundRect::Transform(PointTransformer& map) {
  float x0 = BoxLeft;
  float y0 = BoxBottom;
  float x1 = BoxLeft + RadiusX;
  float y1 = BoxBottom + RadiusY;
  TransformBox(map);
  map.MapPoint(&x0, &y0);
  map.MapPoint(&x1, &y1);
  RadiusX = std::fabs(x1 - x0);
  RadiusY = std::fabs(y1 - y0);
}

VectorObject* VectorRoundRect::Duplicate() const { return new VectorRoundRect(*this); }

// --------------------------------------------------------------- polyline

VectorPolyLine::VectorPolyLine(int count) : PointData(AllocatePoints(count)) {
  if (PointData != nullptr) PointCount = count;
}

VectorPolyLine::VectorPolyLine(float* points, int count)
    : PointCount(points != nullptr && count > 0 ? count : 0), PointData(points) {}

VectorPolyLine::VectorPolyLine(const VectorPolyLine& other)
    : VectorObject(), PenStyle(other), Closed(other.Closed) {
  if (other.PointData == nullptr || other.PointCount <= 0) return;
  PointData = AllocatePoints(other.PointCount);
  if (PointData == nullptr) return;
  std::memcpy(PointData, other.PointData,
              static_cast<std::size_t>(other.PointCount) * 2 * sizeof(float));
  PointCount = other.PointCount;
}

VectorPolyLine::~VectorPolyLine() {
  MemFree(PointData);
  PointData = nullptr;
  PointCount = 0;
}

void VectorPolyLine::UpdateBBox(BBox& box) const {
  if (PointData == nullptr) return;
  for (std::int32_t i = 0; i < PointCount; ++i) ExtendBBox(box, 0, PointX(i), PointY(i), 0, 0);
}

void VectorPolyLine::Transform(PointTransformer& map) {
  if (PointData == nullptr) return;
  for (std::int32_t i = 0; i < PointCount; ++i) {
    map.MapPoint(&PointData[2 * i], &PointData[2 * i + 1]);
  }
}

VectorObject* VectorPolyLine::Duplicate() const { return new VectorPolyLine(*this); }

void VectorCurve::UpdateBBox(BBox& box) const {
  if (PointData == nullptr) return;
  for (std::int32_t i = 0; i < PointCount; i += 3) ExtendBBox(box, 0, PointX(i), PointY(i), 0, 0);
}

void VectorCurve::Features(PsFeature& flags) { FillStyle::Features(flags); }

VectorObject* VectorCurve::Duplicate() const { return new VectorCurve(*this); }

// ---------------------------------------------------------------- polygon

void VectorPolygon::Features(PsFeature& flags) { FillStyle::Features(flags); }

VectorObject* VectorPolygon::Duplicate() const { return new VectorPolygon(*this); }

namespace {

constexpr float kHitEps = 1e-5f;

// Direction of the edge from a to b: +1 upward, -1 otherwise.
int EdgeDirection(float ay, float by) { return ay < by ? 1 : -1; }

}  // namespace

// The crossings are counted edge by edge, walking the polygon from a vertex
// that lies off the line. A vertex on the line is reached by one edge and
// left by the next (with any run of horizontal edges on the line between
// them): each side counts 1, and the leaving side counts -1 instead when it
// turns back to where the arriving edge came from, so that a pass through the
// line counts 2 and a touch counts 0. Starting off the line keeps every such
// pair in one walk; a walk that began at a vertex on the line would split
// the pair of that vertex and count a touch there as a crossing.
std::int32_t VectorPolygon::HitTest(float x, float y) const {
  if (PointData == nullptr || PointCount < 3 || Closed == 0 || FillPattern == 0) return 0;
  const std::int32_t n = PointCount;
  std::int32_t start = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    if (std::fabs(PointY(i) - y) >= kHitEps) {
      start = i;
      break;
    }
  }
  if (start < 0) return 0;  // every vertex on the line: no area to be inside

  std::int32_t sum = 0;
  bool pending = false;  // the last edge arrived at the line at or left of x
  int direction = 0;     // direction of that arriving edge
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t i = (start + k) % n;
    const std::int32_t j = (i + 1) % n;
    const float xi = PointX(i), yi = PointY(i);
    const float xj = PointX(j), yj = PointY(j);
    if (std::fabs(yi - yj) < kHitEps) continue;  // horizontal: the pending side carries over
    const float t = (y - yi) / (yj - yi);
    const float cross = xi + t * (xj - xi);
    if (cross > x) {
      pending = false;
      continue;
    }
    const int edgeDirection = EdgeDirection(yi, yj);
    if (std::fabs(y - yi) < kHitEps || std::fabs(y - yj) < kHitEps) {
      if (pending) {
        sum += edgeDirection == direction ? 1 : -1;
        pending = false;
      } else {
        sum += 1;
        pending = true;
      }
      direction = edgeDirection;
    } else {
      pending = false;
      if (t >= 0 && t <= 1) sum += 2;
    }
  }
  return sum;
}
