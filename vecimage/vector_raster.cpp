#include "vecimage/vector_raster.h"

#include <cmath>

#include "vecimage/raster_refs.h"

namespace {

// Whether an image of half sizes a, b turned with |cos| c and |sin| s stays
// inside the axis-parallel box of half extents x and y.
bool TurnedBoxFits(float a, float b, float c, float s, float x, float y) {
  const float slack = 1e-3f * std::fmax(x, y) + 1e-6f;
  return a * c + b * s <= x + slack && a * s + b * c <= y + slack;
}

// Half sizes (a along the width, b along the height) of an image turned by
// angle that fills the axis-parallel box of half extents x and y. Between
// about 37 and 53 degrees (for a 4:3 box) no image fills the box exactly and
// near 45 degrees every split of a + b does: there the image keeps the
// raster's own aspect and is made as large as fits inside the box.
void HalfSizesFillingBox(const Raster2DAbstract* raster, float x, float y, float angle,
                         float& a, float& b) {
  const float c = std::fabs(std::cos(angle));
  const float s = std::fabs(std::sin(angle));
  const float cos2 = std::cos(2 * angle);
  if (std::fabs(cos2) >= 0.001f) {
    a = std::fabs((x * c - y * s) / cos2);
    b = std::fabs((y * c - x * s) / cos2);
    if (TurnedBoxFits(a, b, c, s, x, y)) return;
  }
  const std::uint32_t columns = raster != nullptr ? raster->GetSize1D() : 0;
  const std::uint32_t rows = raster != nullptr ? raster->GetSize2D() : 0;
  if (columns == 0 || rows == 0) {
    // Nothing is drawn: the box's own half extents.
    a = x;
    b = y;
    return;
  }
  const float ratio = static_cast<float>(columns) / static_cast<float>(rows);
  // a = ratio k and b = k; the turned box is k (ratio c + s) wide and
  // k (ratio s + c) high (c and s are never both 0).
  const float k = std::fmin(x / (ratio * c + s), y / (ratio * s + c));
  a = ratio * k;
  b = k;
}

}  // namespace

VectorRaster::VectorRaster(float p1, float p2, float p3, float p4)
    : CenterX((p3 + p4) * 0.5f),
      CenterY((p1 + p2) * 0.5f),
      AxisAX(p3),
      AxisAY(CenterY),
      AxisBX(CenterX),
      AxisBY(p2) {}

VectorRaster::VectorRaster(float cx, float cy, float width, float height, float angle)
    : CenterX(cx),
      CenterY(cy),
      AxisAX(cx + 0.5f * width * std::cos(angle)),
      AxisAY(cy + 0.5f * width * std::sin(angle)),
      AxisBX(cx + 0.5f * height * std::sin(angle)),
      AxisBY(cy + 0.5f * height * std::cos(angle)) {}

VectorRaster::VectorRaster(Raster2DAbstract* raster, float cx, float cy, float boxWidth,
                           float boxHeight, float angle)
    : CenterX(cx), CenterY(cy), RasterRef(shared_ref::Take(raster)) {
  float a = 0;
  float b = 0;
  HalfSizesFillingBox(raster, std::fabs(0.5f * boxWidth), std::fabs(0.5f * boxHeight), angle, a,
                      b);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  AxisAX = cx + a * c;
  AxisAY = cy + a * s;
  AxisBX = cx + b * s;
  AxisBY = cy + b * c;
}

// The base part starts fresh instead of being copied. Both objects release their references on
// destruction, so the copy needs its own.
VectorRaster::VectorRaster(const VectorRaster& other)
    : VectorObject(),
      CenterX(other.CenterX),
      CenterY(other.CenterY),
      AxisAX(other.AxisAX),
      AxisAY(other.AxisAY),
      AxisBX(other.AxisBX),
      AxisBY(other.AxisBY),
      RasterRef(shared_ref::Take(other.RasterRef)),
      PaletteRef(shared_ref::Take(other.PaletteRef)) {}

VectorRaster::~VectorRaster() {
  shared_ref::Release(RasterRef);
  shared_ref::Release(PaletteRef);
}

String VectorRaster::ToPS(PsState*) { return String(); }

void VectorRaster::UpdateBBox(BBox& box) const {
  // For an axis-parallel box this corner is (p3, p2), and mirroring it through the centre gives
  // (p4, p1).
  ExtendBBox(box, 0, AxisAX, AxisBY, 0, 0);
  ExtendBBox(box, 0, 2 * CenterX - AxisAX, 2 * CenterY - AxisBY, 0, 0);
}

void VectorRaster::Transform(PointTransformer& map) {
  map.MapPoint(&AxisAX, &AxisAY);
  map.MapPoint(&AxisBX, &AxisBY);
  map.MapPoint(&CenterX, &CenterY);
}

VectorObject* VectorRaster::Duplicate() const { return new VectorRaster(*this); }

void VectorRaster::SetRaster(Raster2DAbstract* raster) { ReplaceHeld(RasterRef, raster); }

void VectorRaster::SetPalette(APalette* palette) { ReplaceHeld(PaletteRef, palette); }
