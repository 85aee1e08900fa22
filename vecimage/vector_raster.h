#pragma once
// A raster image placed in a drawing: a parallelogram given by its centre and
// the ends of two half axes, A = centre + half-width vector and
// B = centre + half-height vector.

#include "vecimage/vector_object.h"

class APalette;
class Raster2DAbstract;

class VectorRaster : public VectorObject {
 public:
  // Axis-parallel placement from a box (same order as VectorEllipse:
  // bottom, top, right, left): centre ((p3 + p4) / 2, (p1 + p2) / 2),
  // A = (p3, centre y), B = (centre x, p2).
  VectorRaster(float p1, float p2, float p3, float p4);
  // Centre, full sizes and a turn in radians.
  VectorRaster(float cx, float cy, float width, float height, float angle);
  // Holds raster and turns it by angle radians about (cx, cy), sized so that
  // it fills the axis-parallel box of boxWidth x boxHeight; at turns where no
  // image fills that box, as large as fits inside it with the raster's own
  // aspect.
  VectorRaster(Raster2DAbstract* raster, float cx, float cy, float boxWidth, float boxHeight,
               float angle);
  // Copies the placement and takes its own references.
  VectorRaster(const VectorRaster& other);
  ~VectorRaster() override;

  // Empty: a placed raster is written only through WriteTo.
  String ToPS(PsState* state) override;
  // The raster through WriteRasterPS (raster_ps.h), centred on the centre,
  // sized by the lengths of the half axes and turned by the direction of A;
  // the state is not used.
  void WriteTo(std::FILE* file, PsState* state) override;
  void UpdateBBox(BBox& box) const override;
  // Maps A, then B, then the centre.
  void Transform(PointTransformer& map) override;
  // rlecmapimage for a palette image of at most 8 bits per channel.
  void Features(PsFeature& flags) override;
  VectorObject* Duplicate() const override;

  // Hold raster (or palette) instead of the current one; nothing when equal.
  void SetRaster(Raster2DAbstract* raster);
  void SetPalette(APalette* palette);

  float CenterX;
  float CenterY;
  float AxisAX;
  float AxisAY;
  float AxisBX;
  float AxisBY;
  Raster2DAbstract* RasterRef = nullptr;  // counted
  APalette* PaletteRef = nullptr;         // counted, may be null
};
