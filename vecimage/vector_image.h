#pragma once
// The vector layer a picture may carry: the root of a tree of drawing objects
// with the export state its PostScript is written with. A picture record reads
// the layer's object count (ChildCount) and holds it by RefCount: a holder adds
// 1, and on release subtracts 1 and deletes the layer through its virtual
// destructor when the count was 1 or less.

#include <cstdint>

#include "vecimage/ps_state.h"
#include "vecimage/vector_object.h"

class VectorImage : public VectorList {
 public:
  VectorImage() = default;
  // Takes over every child of source (leaving it empty) and copies state.
  VectorImage(VectorList& source, const PsState& state);
  // Destroys the export state, then the children.
  ~VectorImage() override;

  // A new VectorImage with the same export state and duplicates of every
  // child; its RefCount starts at 0.
  VectorObject* Duplicate() const override;

  std::int16_t RefCount = 0;
  PsState ExportState;
};
