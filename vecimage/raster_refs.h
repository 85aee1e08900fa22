#pragma once
// Counted references to the rasters and palettes that drawing objects, styles
// and export states hold (the protocol is that of raster/shared_ref.h).

#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"

// Makes slot hold value instead of its current object. The new reference is
// taken before the old one is dropped, so that replacing an object by itself
// (or by an object only the old one kept alive) never deletes it.
template <class T>
void ReplaceHeld(T*& slot, T* value) {
  if (slot == value) return;
  shared_ref::Take(value);
  shared_ref::Release(slot);
  slot = value;
}
