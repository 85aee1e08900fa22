#pragma once
// Parameters of one vectoriser run and the hooks through which it shows its
// work.

#include <cstdint>

struct VectorizeParams {
  // A chain starts at, and prefers, pixels whose whole value is at or above
  // it; its low 8 bits are the colour of the chain's polyline.
  std::uint32_t HighThreshold = 0;
  // A chain continues through pixels at or above it when no high pixel is
  // next; used only when below HighThreshold.
  std::uint32_t LowThreshold = 0;
  // Draw the work through the observer's drawing hooks.
  bool ShowProgress = false;
  // Vectorize deletes the record when it ends (it must come from new).
  bool FreeAfterUse = false;
  // Error limit of one segment.
  double MaxSquaredError = 0.9;
};

// The record the vectoriser builds for itself when it is given none, for a
// picture of `bpp` bits: HighThreshold 2^bpp * 0.04 (at least 1),
// LowThreshold 2^bpp * 0.9, both rounded; ShowProgress and FreeAfterUse on;
// MaxSquaredError 0.9.
VectorizeParams DefaultVectorizeParams(unsigned bpp);

// Thresholds the program gives a picture of `bpp` bits: 1 bit 1 and 1,
// 8 bits 250 and 10, any other depth 250/255 and 10/255 of the depth's
// largest value, rounded, at least 1.
void SetThresholdsForDepth(VectorizeParams& params, unsigned bpp);

// What the vectoriser reports while it works. Every hook does nothing unless
// overridden; the drawing hooks are called only with ShowProgress.
class VectorizeObserver {
 public:
  virtual ~VectorizeObserver() = default;
  // Called once after each scanned picture column.
  virtual void ColumnDone() {}
  virtual void SetDrawColour(std::uint32_t /*colour*/) {}
  virtual void PlotPixel(int /*x*/, int /*y*/, std::uint32_t /*colour*/) {}
  virtual void DrawLine(int /*x1*/, int /*y1*/, int /*x2*/, int /*y2*/) {}
};
