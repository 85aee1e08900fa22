#pragma once
// The vectoriser: every chain of edge pixels of a raster picture becomes one
// polyline of a vector picture.

#include "vector/picture/picture.h"
#include "vector/vector_picture.h"
#include "vector/vectorize_params.h"

class PercentProgress;

// Empties `vector`; when `raster` has rows, `vector` takes its Width, Height
// and Bpp and gets one polyline per traced chain. Every pixel a chain takes
// is set to 0 in `raster`. Without `params` the default record of the
// raster's depth is used. A record with FreeAfterUse on is handed over: it
// must come from `new`, and Vectorize deletes it before it returns, also
// when `raster` has no rows. `progress` is stepped once per scanned column;
// with ShowProgress the work is drawn on the graphics screen.
void Vectorize(RasterPicture& raster, VectorPicture& vector, VectorizeParams* params,
               PercentProgress* progress);

// The same with the hooks given by the caller (tests, other front ends).
void Vectorize(RasterPicture& raster, VectorPicture& vector, VectorizeParams* params,
               VectorizeObserver* observer);
