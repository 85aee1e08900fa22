#pragma once
// The pieces of PostScript that every shape writes: the pending pen commands,
// the fill (solid, hatches drawn as `for` loops, named tiling patterns) with
// the outline stroke, and the placement prologue of ellipses.

#include <cstdint>

#include "base/dyn_string.h"
#include "vecimage/geometry.h"
#include "vecimage/ps_state.h"

// The dash array text of a pen's DashStyle ("\n[12 4]0" for style 2, ...);
// every style without a pattern of its own (0, 1, above 19) gives the solid
// "\n[]0".
const char* DashPatternText(std::uint8_t dashStyle);

// Appends "\nR G B setrgbcolor" with each byte x 1/256 ("%0.2g").
void AppendColorLine(String& out, const RGBTriple& rgb);

// Writes the pen changes marked in state.ChangeFlags, in the order colour,
// dash, cap, join, width, and clears each flag it wrote.
void WritePenAttributes(String& out, PsState& state);

// Fills the current path (already written by the caller) for the box
// x0..x1, y0..y1 by the state's FillPattern and FillColor, and strokes it
// where the pen draws (DashStyle not 0). Without a state only "\nstroke".
// Hatches run inside their own gsave/grestore, so their clip, line width,
// dash and colour never outlive the shape. The state's InvertFill is consumed
// here whether or not it inverted the colour.
void WriteFillPattern(float x0, float x1, float y0, float y1, String& out, PsState* state);

// Writes the turn, shift and scale of an ellipse's placement, each only when
// it is not the identity. Returns whether "\ngsave" was written (the caller
// then closes with "\ngrestore").
bool WriteTransformPrologue(const ShapeTransform& t, String& out);
