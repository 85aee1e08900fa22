#include "vecimage/vector_image.h"

VectorImage::VectorImage(VectorList& source, const PsState& state) : ExportState(state) {
  TakeChainOf(source);
}

// Members die after the body, so the state is released before the base
// destructor deletes the children.
VectorImage::~VectorImage() = default;

VectorObject* VectorImage::Duplicate() const {
  auto* copy = new VectorImage;
  copy->ExportState = ExportState;
  copy->AppendDuplicatesOf(*this);
  return copy;
}
