// PostScript text of the drawing objects. Until the shape, text and raster
// writers are in place every object here contributes no text and needs no
// prolog procedure of its own.

#include "vecimage/shapes.h"
#include "vecimage/vector_raster.h"
#include "vecimage/vector_text.h"

String VectorEllipse::ToPS(PsState*) { return String(); }

String VectorPie::ToPS(PsState*) { return String(); }

String VectorRectangle::ToPS(PsState*) { return String(); }

String VectorRoundRect::ToPS(PsState*) { return String(); }

String VectorPolyLine::ToPS(PsState*) { return String(); }

String VectorCurve::ToPS(PsState*) { return String(); }

String VectorPolygon::ToPS(PsState*) { return String(); }

String VectorText::ToPS(PsState*) { return String(); }

String PsSnippet::ToPS(PsState*) { return String(); }

void VectorRaster::WriteTo(std::FILE*, PsState*) {}

void VectorRaster::Features(PsFeature&) {}
