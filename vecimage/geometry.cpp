/*
 * Grows bounding boxes by points, turned rectangles, other boxes and matrix columns, and reduces
 * angles. The growing functions all end in ExtendBBoxByPoint, and a box meant to start empty must
 * first go through ClearBBox.
 */
#include "vecimage/geometry.h"

#include <cmath>

#include "base/matrix.h"

namespace {
constexpr float kEmptyMin = 65537.0f;
constexpr float kEmptyMax = -32767.0f;
constexpr float kPi = 3.1415927f;
}  // namespace

void ClearBBox(BBox& box) {
  box.MinX = box.MinY = kEmptyMin;
  box.MaxX = box.MaxY = kEmptyMax;
}

// The comparison is strict, so a box around a single point, with equal ends, is not empty.
bool IsEmptyBBox(const BBox& box) {
  return box.MinX > box.MaxX || box.MinY > box.MaxY;
}

// Both ends are tested without an else, because the first point has to set both: x = 5 is below
// 65537 and above -32767.
void ExtendBBoxByPoint(BBox& box, float x, float y) {
  if (x < box.MinX) box.MinX = x;
  if (x > box.MaxX) box.MaxX = x;
  if (y < box.MinY) box.MinY = y;
  if (y > box.MaxY) box.MaxY = y;
}

void ExtendBBox(BBox& box, float angle, float x, float y, float w, float h) {
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  if (std::fabs(angle) < 1e-6f) {
    ExtendBBoxByPoint(box, x, y);
    ExtendBBoxByPoint(box, x + w, y + h);
    return;
  }

  const float t = angle * kPi / 180.0f;
  const float c = std::cos(t);
  const float s = std::sin(t);
  const float cx = x + w / 2;
  const float cy = y + h / 2;

  Matrix turn(3, 3);
  // The last column keeps the centre fixed. A 4 x 2 rectangle at (0, 0) turned by 90 degrees has
  // its centre at (2, 1) and a shift of (3, -1), so it covers x 1..3 and y -1..3.
  const float rows[3][3] = {{c, -s, cx - c * cx + s * cy},
                            {s, c, cy - s * cx - c * cy},
                            {0, 0, 1}};
  Matrix corners(4, 3);
  const float xs[4] = {x, x + w, x + w, x};
  const float ys[4] = {y, y, y + h, y + h};
  // A matrix that got no memory has no rows. A failed product is caught in the same way by the row
  // check in ExtendBBoxByPoints.
  if (turn.Rows() != 3 || corners.Rows() != 3) return;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned col = 0; col < 3; ++col) turn.Element(col, r) = rows[r][col];
  }
  for (unsigned i = 0; i < 4; ++i) {
    corners.Element(i, 0) = xs[i];
    corners.Element(i, 1) = ys[i];
    corners.Element(i, 2) = 1;
  }
  ExtendBBoxByPoints(box, turn * corners);
}

void ExtendBBoxByBox(BBox& box, PointTransformer* map, const BBox& other) {
  // An empty box has its corners at the far ends of the plane; adding them
  // would stretch the box over everything.
  if (IsEmptyBBox(other)) return;
  if (map == nullptr) {
    ExtendBBoxByPoint(box, other.MinX, other.MinY);
    ExtendBBoxByPoint(box, other.MaxX, other.MaxY);
    return;
  }
  const float xs[4] = {other.MinX, other.MaxX, other.MinX, other.MaxX};
  const float ys[4] = {other.MinY, other.MaxY, other.MaxY, other.MinY};
  // A turn can make any corner the outermost one, so two mapped corners would not be enough.
  for (int i = 0; i < 4; ++i) {
    float px = xs[i];
    float py = ys[i];
    map->MapPoint(&px, &py);
    ExtendBBoxByPoint(box, px, py);
  }
}

void ExtendBBoxByPoints(BBox& box, const Matrix& m) {
  if (m.Rows() < 2) return;
  for (unsigned i = 0; i < m.Cols(); ++i) {
    ExtendBBoxByPoint(box, m.Element(i, 0), m.Element(i, 1));
  }
}

float NormalizeAngle(float degrees) {
  // 270 gives trunc(1.25) = 1 turn and so -90.
  if (degrees > 180) return degrees - 360 * std::trunc((degrees + 180) / 360);
  if (degrees < -180) return degrees - 360 * std::trunc((degrees - 180) / 360);
  return degrees;
}
