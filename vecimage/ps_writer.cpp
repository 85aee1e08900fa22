/*
 * Turns the export state into PostScript text appended to a String: pen commands, fills with their
 * outline, and a placement prologue. WriteFillPattern expects the path to be in the output
 * already; it has ChooseFill sort the pattern code into solid, hatch or named, then writes that
 * form and the stroke. The state carries over between shapes: WritePenAttributes clears the change
 * flags it has served, and a fill that disturbs the current colour sets the pen colour flag again.
 * The named patterns work only if the prolog text for their feature bit has been written.
 */
#include "vecimage/ps_writer.h"

#include <cmath>

#include "vecimage/ps_feature.h"

namespace {

constexpr float kByteToUnit = 0.00390625f;  // 1/256: 255 prints as 1, 128 as 0.5

enum class FillKind {
  None,
  Solid,
  RisingRight,
  RisingLeft,
  CrossHatch,
  Vertical,
  Horizontal,
  Grid,
  Dots,
  TripleGrid,
  Named,
};

struct FillChoice {
  FillKind kind = FillKind::None;
  float step = 0.0f;  // line spacing S of the hatch families
};

// The smallest hatch spacing that still prints ("%2.1f") as a step other
// than 0.0: a PostScript `for` with a step of 0 never ends.
constexpr float kSmallestHatchStep = 0.1f;

// The limit of 0.05 follows the print format: 0.04 would come out as 0.0, while 0.05 comes out as
// 0.1. Infinite and NaN steps are replaced as well; negative steps pass through unchanged.
float UsableHatchStep(float step) {
  if (!std::isfinite(step) || std::fabs(step) < 0.05f) return kSmallestHatchStep;
  return step;
}

struct HatchCode {
  int code;
  FillKind kind;
  float step;  // 0: the state's HatchStep
};

// Fixed steps bypass UsableHatchStep, so they must themselves print as more than 0.0. A Dots step
// must also exceed 0.5, because step - 0.5 is printed as the gap of its dash.
constexpr HatchCode kHatchCodes[] = {
    {2, FillKind::RisingRight, 2.8f},  {3, FillKind::RisingRight, 5.7f},
    {4, FillKind::RisingRight, 11.3f}, {97, FillKind::RisingRight, 0},
    {26, FillKind::RisingLeft, 2.8f},  {27, FillKind::RisingLeft, 5.7f},
    {28, FillKind::RisingLeft, 11.4f}, {95, FillKind::RisingLeft, 0},
    {5, FillKind::CrossHatch, 2.8f},   {6, FillKind::CrossHatch, 5.7f},
    {7, FillKind::CrossHatch, 11.3f},  {96, FillKind::CrossHatch, 0},
    {8, FillKind::Vertical, 2},        {9, FillKind::Vertical, 4},
    {10, FillKind::Vertical, 8},       {98, FillKind::Vertical, 0},
    {20, FillKind::Horizontal, 2},     {21, FillKind::Horizontal, 4},
    {22, FillKind::Horizontal, 8},     {99, FillKind::Horizontal, 0},
    {23, FillKind::Grid, 2},           {24, FillKind::Grid, 4},
    {25, FillKind::Grid, 8},           {94, FillKind::Grid, 0},
    {11, FillKind::Dots, 16},          {12, FillKind::Dots, 8},
    {13, FillKind::Dots, 4},           {14, FillKind::Dots, 2},
    {15, FillKind::Dots, 1},           {16, FillKind::Dots, 0.75f},
    {110, FillKind::TripleGrid, 10},
};

// What the low seven bits of a pattern code draw.
FillChoice ChooseFill(std::uint8_t code, float hatchStep) {
  const int low = code & 0x7F;
  if (low == 0) return {FillKind::None};
  if (low == 1) return {FillKind::Solid};
  for (const HatchCode& hatch : kHatchCodes) {
    if (hatch.code == low) {
      return {hatch.kind, hatch.step != 0 ? hatch.step : UsableHatchStep(hatchStep)};
    }
  }
  // Asking the same function that yields the prolog's feature bits keeps the two in agreement
  // about which codes are named patterns.
  if (FillPatternFeature(static_cast<std::uint8_t>(low)) != 0) return {FillKind::Named};
  return {FillKind::None};
}

struct NamedPattern {
  int code;
  const char* name;  // the pattern the prolog binds to this name
};

// Must list the codes of FillPatternFeature, with the names the prolog defines. A code known there
// but missing here would reach setpattern with an empty name.
constexpr NamedPattern kNamedPatterns[] = {
    {37, "BoxFill1"},       {107, "BoxFill2"},      {108, "PlusFill"},  {109, "BallsFill"},
    {111, "TriangleFill"},  {112, "SmSquareFill"},  {113, "BrickFill"}, {114, "DiagBrickFill"},
    {115, "HoneycombFill"}, {116, "FishscaleFill"}, {117, "ArchFill"},  {118, "ChainlinkFill"},
    {119, "PatioFill"},     {120, "WeaveFill"},     {121, "WavesFill"},
};

const char* PatternName(std::uint8_t code) {
  for (const NamedPattern& pattern : kNamedPatterns) {
    if (pattern.code == (code & 0x7F)) return pattern.name;
  }
  return "";
}

// The `for` loops of a hatch family; the last loop is left open for the
// caller's "for\nstroke".
void AppendHatchLoops(String& out, FillKind kind, float s, float x0, float x1, float y0, float y1) {
  // In each format the first three numbers are the loop's start, step and end. The loop pushes its
  // counter before the body: as x it is already in place for moveto, as y it has to be swapped
  // behind x0 with exch.
  const float w = x1 - x0;
  const float h = y1 - y0;
  const char* diagonal = "\n%2.2f %2.1f %2.2f {%2.2f moveto %2.2f %2.2f rlineto}";
  const char* vertical = "\n%2.2f %2.1f %2.2f {%2.2f moveto 0 %2.2f rlineto}";
  const char* horizontal = "\n%2.2f %2.1f %2.2f {%2.2f exch moveto %2.2f 0 rlineto}";
  switch (kind) {
    // The lines climb at 45 degrees over the full height, so the loop starts h to the left of the
    // box to reach its upper left corner. For a box 0..100 by 0..50 it starts at -50, and that
    // first line ends at (0, 50). What sticks out is cut off by the caller's clip.
    case FillKind::RisingRight:
      out.AppendPrintf(diagonal, x0 - h, s, x1, y0, h, h);
      break;
    // The mirror case: lines lean left, so the loop runs on to x1 + h to cover the upper right
    // corner.
    case FillKind::RisingLeft:
      out.AppendPrintf(diagonal, x0, s, x1 + h, y0, -h, h);
      break;
    case FillKind::CrossHatch:
      out.AppendPrintf(diagonal, x0 - h, s, x1, y0, h, h);
      // Closes the first loop; only the second is left for the caller to close.
      out += "for";
      out.AppendPrintf(diagonal, x0, s, x1 + h, y0, -h, h);
      break;
    case FillKind::Vertical:
      out.AppendPrintf(vertical, x0, s, x1, y0, h);
      break;
    case FillKind::Horizontal:
      out.AppendPrintf(horizontal, y0, s, y1, x0, w);
      break;
    case FillKind::Grid:
      out.AppendPrintf(horizontal, y0, s, y1, x0, w);
      out += "for";
      out.AppendPrintf(vertical, x0, s, x1, y0, h);
      break;
    // The dash makes dots of 0.5 repeating every s. Each pass draws two columns: one at x, then
    // one s/2 to the right that starts s/2 lower, which staggers the dots. With s = 4 the dash is
    // [0.5 3.5] and the second column starts 2 across and 2 below y0.
    case FillKind::Dots:
      out.AppendPrintf(
          "\n[0.5 %2.1f] 0 setdash\n %2.2f %2.1f %2.2f {%2.2f moveto 0 %2.2f rlineto %2.2f "
          "%2.2f rmoveto 0 %2.2f rlineto}",
          s - 0.5f, x0, s, x1, y0, h, s / 2, -s / 2 - h, h + s / 2);
      break;
    case FillKind::TripleGrid: {
      const float d = 5.0f / 3.0f;
      out.AppendPrintf("\n%2.2f %2.1f %2.2f {%2.2f exch moveto %2.2f 0 rlineto", y0, s, y1, x0, w);
      out.AppendPrintf(" 0 %2.2f rmoveto %2.2f 0 rlineto", d, -w);
      out.AppendPrintf(" 0 %2.2f rmoveto %2.2f 0 rlineto}for", d, w);
      out.AppendPrintf("\n%2.2f %2.1f %2.2f {%2.2f moveto 0 %2.2f rlineto", x0, s, x1, y0, h);
      out.AppendPrintf(" %2.2f 0 rmoveto 0 %2.2f rlineto", d, -h);
      out.AppendPrintf(" %2.2f 0 rmoveto 0 %2.2f rlineto}", d, h);
      break;
    }
    default:
      break;
  }
}

// A new FillKind counts as a hatch unless it is excluded here. It then needs a case in
// AppendHatchLoops that leaves a loop open, since the caller writes the closing "for".
bool IsHatch(FillKind kind) {
  return kind != FillKind::None && kind != FillKind::Solid && kind != FillKind::Named;
}

}  // namespace

const char* DashPatternText(std::uint8_t dashStyle) {
  static const char* const kDashes[] = {
      "\n[12 4]0",
      "\n[2 2]0",
      "\n[8 3 2 3]0",
      "\n[8 8]0",
      "\n[6 2 2 2 2 2]0",
      "\n[4 4]0",
      "\n[8 2 3 2]0",
      "\n[14 2]0",
      "\n[1 1]0",
      "\n[1 3]0",
      "\n[3 5]0",
      "\n[8 2 4 2]0",
      "\n[2 2 10 2]0",
      "\n[10 2 2 2]0",
      "\n[10 2 2 2 2 2]0",
      "\n[12 4 12 4 4 4]0",
      "\n[12 2 12 2 3 2 3 2]0",
      "\n[1 2 1 2 1 5]0",
  };
  // The table starts at style 2, so style 19 reads entry 17, the last one.
  if (dashStyle < 2 || dashStyle > 19) return "\n[]0";
  return kDashes[dashStyle - 2];
}

void AppendColorLine(String& out, const RGBTriple& rgb) {
  out.AppendPrintf("\n%0.2g %0.2g %0.2g setrgbcolor", rgb.R * kByteToUnit, rgb.G * kByteToUnit,
                   rgb.B * kByteToUnit);
}

// Bits not tested here, such as ps_change::FillColor, stay set.
void WritePenAttributes(String& out, PsState& state) {
  if (state.ChangeFlags & ps_change::PenColor) {
    AppendColorLine(out, state.PenColor);
    state.ChangeFlags &= ~ps_change::PenColor;
  }
  if (state.ChangeFlags & ps_change::Dash) {
    out += DashPatternText(state.DashStyle);
    out += " setdash";
    state.ChangeFlags &= ~ps_change::Dash;
  }
  if (state.ChangeFlags & ps_change::Cap) {
    out.AppendPrintf("\n%u setlinecap", static_cast<unsigned>(state.LineCap));
    state.ChangeFlags &= ~ps_change::Cap;
  }
  if (state.ChangeFlags & ps_change::Join) {
    out.AppendPrintf("\n%u setlinejoin", static_cast<unsigned>(state.LineJoin));
    state.ChangeFlags &= ~ps_change::Join;
  }
  if (state.ChangeFlags & ps_change::Width) {
    out.AppendPrintf("\n%2.2f setlinewidth", state.LineWidth);
    state.ChangeFlags &= ~ps_change::Width;
  }
}

void WriteFillPattern(float x0, float x1, float y0, float y1, String& out, PsState* state) {
  if (state == nullptr) {
    out += "\nstroke";
    return;
  }
  // A fill in the background colour could not be seen, so white on white becomes black. The
  // inverted colour stays in the state after the call.
  if (state->InvertFill != 0 && state->FillColor == state->BackColor) {
    state->FillColor.R = static_cast<std::uint8_t>(255 - state->FillColor.R);
    state->FillColor.G = static_cast<std::uint8_t>(255 - state->FillColor.G);
    state->FillColor.B = static_cast<std::uint8_t>(255 - state->FillColor.B);
  }
  // A nested polygon asks for the inversion of its own fill only; left set,
  // it would invert some later, unrelated fill.
  state->InvertFill = 0;

  // fill uses up the current path; gsave and grestore keep it for the fill and stroke that follow.
  // Code 129 is the solid fill with bit 0x80 set and needs no background, because its own colour
  // covers the whole path.
  if (state->FillPattern > 129) {
    out += "\ngsave";
    AppendColorLine(out, state->BackColor);
    out += "\nfill";
    out += " grestore";
  }
  String color;
  AppendColorLine(color, state->FillColor);
  const bool penDraws = state->DashStyle != 0;
  const FillChoice fill = ChooseFill(state->FillPattern, state->HatchStep);
  if (fill.kind == FillKind::Solid) {
    // Saving is needed only if a stroke follows: it preserves both the path and the pen colour.
    // Without a pen the path may be consumed.
    if (penDraws) out += "\ngsave";
    out += color;
    out += "\nfill";
    if (penDraws) {
      out += " grestore";
    } else {
      state->ChangeFlags |= ps_change::PenColor;  // the current colour is now the fill's
    }
  } else if (IsHatch(fill.kind)) {
    // clip leaves the path in place, so newpath must drop it, or the hatch stroke would draw the
    // outline too. A line width of 0 is the thinnest line the device can draw.
    out += "\ngsave clip newpath 0 setlinewidth\n";
    out += color;
    AppendHatchLoops(out, fill.kind, fill.step, x0, x1, y0, y1);
    out += "for\nstroke";
    out += " grestore";
  } else if (fill.kind == FillKind::Named) {
    // An uncoloured pattern needs a colour space that names the one for its colour, here DeviceRGB
    // with three numbers.
    out += "\ngsave clip\n[/Pattern /DeviceRGB] setcolorspace";
    // The colour line without " setrgbcolor": its numbers are the operands
    // of setpattern.
    out.Append(color.CStr(), color.Length() - 11);
    // The 11 cut off above is the word setrgbcolor without the space before it. That space remains
    // and separates the last number from the name, as in "1 0 0 BoxFill1".
    out += PatternName(state->FillPattern);
    out += " setpattern\nfill\ngrestore";
  }
  // Comes last so that the outline lies on top of the fill; a pattern code that fills nothing
  // still gets its outline.
  if (penDraws) out += "\nstroke";
}

// PostScript applies the latest transformation to coordinates first, so points are scaled, then
// shifted, then turned. Changing the order of the blocks would move the ellipse.
bool WriteTransformPrologue(const ShapeTransform& t, String& out) {
  bool saved = false;
  if (std::fabs(t.Rotation) > 1e-10f) {
    // Turning about the pivot takes three steps: move the origin there, rotate, move it back.
    out.AppendPrintf("\ngsave\n%2.2f %2.2f translate\n%2.2f rotate\n%2.2f %2.2f translate",
                     t.PivotX, t.PivotY, t.Rotation, -t.PivotX, -t.PivotY);
    saved = true;
  }
  if (std::fabs(t.ShiftX) > 1e-10f || std::fabs(t.ShiftY) > 1e-10f) {
    // One gsave serves all the blocks, to match the caller's single grestore.
    if (!saved) out += "\ngsave";
    saved = true;
    out.AppendPrintf("\n%2.2f %2.2f translate", t.ShiftX, t.ShiftY);
  }
  if (std::fabs(1 - t.ScaleX) > 0.001f || std::fabs(1 - t.ScaleY) > 0.001f) {
    if (!saved) out += "\ngsave";
    saved = true;
    out.AppendPrintf("\n%2.2f %2.2f scale", t.ScaleX, t.ScaleY);
  }
  return saved;
}
