#pragma once
// The prolog procedures that a drawing's PostScript calls by name. An
// exporter asks the drawing for its PsFeature bits and writes, in table
// order, the text of every entry whose flag is set, before the drawing.
//
// DrawEllipse keeps the current matrix in the matrix `mtrx`, which the
// exporter defines in its dictionary; the raster procedures use the strings
// `cmap`, `pix` and `grays` that the raster writer defines before its image.

#include "base/dyn_string.h"
#include "vecimage/ps_feature.h"

struct PsPrologEntry {
  PsFeature Flag;
  const char* Text;  // complete definitions, ending with a newline
};

inline constexpr int kPsPrologEntries = 20;
extern const PsPrologEntry PsPrologTable[kPsPrologEntries];

// The texts of every entry whose flag is in features, in table order.
String PsPrologFor(PsFeature features);
