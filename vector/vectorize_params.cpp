/*
 * Derives the vectoriser's thresholds from a pixel depth, for a whole default record or for two
 * fields of an existing one.
 */
#include "vector/vectorize_params.h"

#include <algorithm>
#include <cmath>

#include "vector/rounding.h"

VectorizeParams DefaultVectorizeParams(unsigned bpp) {
  VectorizeParams p;
  const double levels = std::ldexp(1.0, static_cast<int>(std::min(bpp, 32u)));
  // For 1 bit, 2 * 0.04 rounds to 0 and is raised to 1; at 0, pixels already cleared to 0 would
  // pass too.
  p.HighThreshold = static_cast<std::uint32_t>(std::max(1.0, RoundHalfAway(levels * 0.04)));
  p.LowThreshold = static_cast<std::uint32_t>(std::min(RoundHalfAway(levels * 0.9), 4294967295.0));
  p.ShowProgress = true;
  p.FreeAfterUse = true;
  p.MaxSquaredError = 0.9;
  return p;
}

void SetThresholdsForDepth(VectorizeParams& params, unsigned bpp) {
  if (bpp == 1) {
    params.HighThreshold = 1;
    params.LowThreshold = 1;
    return;
  }
  if (bpp == 8) {
    params.HighThreshold = 250;
    params.LowThreshold = 10;
    return;
  }
  const double largest = std::ldexp(1.0, static_cast<int>(std::min(bpp, 32u))) - 1;
  auto scaled = [largest](double share) {
    // For 2 bits the largest value is 3: 250 gives 2.94, so 3, and 10 gives 0.12, raised from 0 to
    // 1.
    return static_cast<std::uint32_t>(std::max(1.0, RoundHalfAway(largest * share / 255.0)));
  };
  params.HighThreshold = scaled(250);
  params.LowThreshold = scaled(10);
}
