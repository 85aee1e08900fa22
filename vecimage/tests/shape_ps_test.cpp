// Exact PostScript of the pen writer, the fills and the shape paths.

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "vecimage/ps_prolog.h"
#include "vecimage/ps_writer.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_image.h"
#include "vecimage/vector_text.h"

namespace {

// Copies the text into a std::string, so the result outlives the temporary String that ToPS
// returns and gtest can compare and print it.
std::string Str(const String& s) { return s.CStr(); }

// Lays out x, y pairs flat in a block from MemAlloc, ready for the constructors that take a
// pointer and a count. The list size counts floats while those constructors count points, so six
// numbers here go with a count of 3.
float* Points(std::initializer_list<float> xy) {
  auto* p = static_cast<float*>(MemAlloc(xy.size() * sizeof(float)));
  std::copy(xy.begin(), xy.end(), p);
  return p;
}

// Outline of a rectangle built as (0, 10, 0, 20). The arguments are bottom, top, left, right, so
// the box is 20 wide and 10 high, and the path runs from the lower left corner up the left side
// first.
const char* const kRectPath =
    "\nnewpath\n0.00 0.00 moveto\n0.00 10.00 lineto\n20.00 10.00 lineto\n20.00 0.00 "
    "lineto\nclosepath";

// ------------------------------------------------------------ pen writer

TEST(PenWriterTest, WritesOnlyMarkedChangesInOrderAndClearsThem) {
  PsState state;
  state.PenColor = {255, 0, 128};
  state.DashStyle = 4;
  state.LineCap = 1;
  state.LineJoin = 2;
  state.LineWidth = 1.5f;
  // All six bits are set, yet only five commands are expected below, because 0x08 is left alone.
  state.ChangeFlags = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;
  String out;
  WritePenAttributes(out, state);
  // The order is fixed: colour, dash, cap, join, width. Colour components are divided by 255 and
  // shortened, so 128 comes out as 0.5, while the width keeps two decimals.
  EXPECT_EQ(Str(out),
            "\n1 0 0.5 setrgbcolor\n[8 3 2 3]0 setdash\n1 setlinecap\n2 setlinejoin\n1.50 "
            "setlinewidth");
  EXPECT_EQ(state.ChangeFlags, 0x08);  // the fill colour flag is not the pen writer's

  // The values in the state are unchanged, but with the pen flags cleared nothing is written a
  // second time.
  String again;
  WritePenAttributes(again, state);
  EXPECT_TRUE(again.IsEmpty());

  // The writer goes by the flags and not by the values: marking the width again repeats the same
  // 1.50.
  state.ChangeFlags = ps_change::Width;
  WritePenAttributes(again, state);
  EXPECT_EQ(Str(again), "\n1.50 setlinewidth");
}

// Codes 0 and 1 give a solid line, and so do codes such as 20 and 255 that have no pattern of
// their own. The text carries its leading newline but not the operator, which WritePenAttributes
// adds.
TEST(PenWriterTest, DashTable) {
  const struct {
    // An int, so that a failure message prints the code as a number; a std::uint8_t would be
    // streamed as a character.
    int style;
    const char* text;
  } kCases[] = {
      {0, "\n[]0"},
      {1, "\n[]0"},
      {2, "\n[12 4]0"},
      {3, "\n[2 2]0"},
      {9, "\n[14 2]0"},
      {10, "\n[1 1]0"},
      {18, "\n[12 2 12 2 3 2 3 2]0"},
      {19, "\n[1 2 1 2 1 5]0"},
      {20, "\n[]0"},
      {255, "\n[]0"},
  };
  for (const auto& c : kCases) {
    EXPECT_STREQ(DashPatternText(static_cast<std::uint8_t>(c.style)), c.text) << c.style;
  }
  PsState state;
  state.DashStyle = 1;
  state.ChangeFlags = ps_change::Dash;
  String out;
  WritePenAttributes(out, state);
  EXPECT_EQ(Str(out), "\n[]0 setdash");
}

// ------------------------------------------------------------ rectangles

TEST(RectangleTest, PenCommandsAppearOnceForTwoEqualPens) {
  VectorRectangle a(0, 10, 0, 20);
  VectorRectangle b(0, 10, 0, 20);
  // A fresh state differs from a default rectangle only in its dash, so the first export writes
  // just setdash and the second no pen command at all. Tests that set state.DashStyle to 1
  // beforehand do so to keep that line out of their expected text.
  PsState state;
  const std::string first = Str(a.ToPS(&state));
  const std::string second = Str(b.ToPS(&state));
  // PostScript's fill consumes the current path. The gsave and grestore around it bring back both
  // the path and the pen colour for the stroke that follows.
  const std::string fill = "\ngsave\n0 0 0 setrgbcolor\nfill grestore\nstroke";
  EXPECT_EQ(first, std::string("\n[]0 setdash") + kRectPath + fill);
  EXPECT_EQ(second, std::string(kRectPath) + fill);
}

// A run of polylines through one state: each writes only what its pen
// changes against the one before.
TEST(PenSequenceTest, OnlyWhatDiffersIsWritten) {
  struct Step {
    RGBTriple color;
    std::uint8_t dash, cap, join;
    float width;
    const char* pen;  // the text before the path
  };
  // Each row's text depends on the rows above it, so they can't be reordered or removed one at a
  // time. The fourth row has no width, which leaves 2 in force, and the fifth therefore asks for 2
  // without writing it. A width of 0 is a real width and is written; only the negative one counts
  // as unset.
  const Step kSteps[] = {
      {{0, 0, 0}, 1, 0, 0, -1, "\n[]0 setdash"},
      {{0, 0, 0}, 1, 0, 0, -1, ""},
      {{0, 0, 0}, 1, 0, 0, 2, "\n2.00 setlinewidth"},
      {{0, 0, 0}, 1, 0, 0, -1, ""},  // an unset width keeps the current one
      {{255, 255, 255}, 7, 1, 0, 2, "\n1 1 1 setrgbcolor\n[4 4]0 setdash\n1 setlinecap"},
      {{255, 255, 255}, 7, 1, 2, 0, "\n2 setlinejoin\n0.00 setlinewidth"},
      {{0, 0, 0}, 2, 0, 0, 0, "\n0 0 0 setrgbcolor\n[12 4]0 setdash\n0 setlinecap\n0 setlinejoin"},
  };
  // Declared outside the loop, since the carried-over state is what is being tested.
  PsState state;
  for (const Step& step : kSteps) {
    VectorPolyLine line(Points({0, 0, 1, 1}), 2);
    line.PenColor = step.color;
    line.DashStyle = step.dash;
    line.LineCap = step.cap;
    line.LineJoin = step.join;
    line.LineWidth = step.width;
    EXPECT_EQ(Str(line.ToPS(&state)),
              std::string(step.pen) + "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 lineto\nstroke")
        << step.pen;
    // Exporting a shape must use up every change it marked, or the next shape would write it
    // again.
    EXPECT_EQ(state.ChangeFlags, 0);
  }
}

TEST(RectangleTest, WithoutStateOnlyPathAndStroke) {
  VectorRectangle rect(0, 10, 0, 20);
  // The rectangle has its default solid fill here, but without a state neither pen commands nor a
  // fill are written. The second half reaches the same text with a state by switching the fill
  // off.
  EXPECT_EQ(Str(rect.ToPS(nullptr)), std::string(kRectPath) + "\nstroke");
  rect.FillPattern = 0;
  PsState state;
  state.DashStyle = 1;
  EXPECT_EQ(Str(rect.ToPS(&state)), std::string(kRectPath) + "\nstroke");
}

// Moves each point in place by (100, 1). The two offsets differ, so mixing up x and y would show
// in the expected numbers.
class Shift : public PointTransformer {
 public:
  void MapPoint(float* x, float* y) override {
    *x += 100;
    *y += 1;
  }
};

TEST(RectangleTest, CornerMapMovesThePathAndTheFillBox) {
  VectorRectangle rect(0, 10, 0, 20);
  rect.CornerMap = new Shift;
  rect.FillPattern = 8;  // vertical lines over the mapped outline's box
  PsState state;
  state.DashStyle = 1;
  const std::string ps = Str(rect.ToPS(&state));
  EXPECT_NE(ps.find("\nnewpath\n100.00 1.00 moveto\n100.00 11.00 lineto\n120.00 11.00 lineto"),
            std::string::npos);
  // The loop reads start, step, limit: x runs from 100 to 120 in steps of 2, and each line starts
  // at y 1 and rises 10. These are the bounds of the mapped corners; hatching the unmapped box
  // 0..20 would miss the clipped outline entirely.
  EXPECT_NE(ps.find("\n100.00 2.0 120.00 {1.00 moveto 0 10.00 rlineto}for"), std::string::npos);
}

// ------------------------------------------------------------ fills

struct FillCase {
  const char* name;
  // The low seven bits select the fill, and 0x80 asks for the background colour beneath it. A
  // solid fill ignores that bit, as it would cover the background anyway.
  std::uint8_t pattern;
  // 0 means no outline, which drops the final stroke.
  std::uint8_t dash;
  const char* text;  // what the fill writer appends for the box 0..20 x 0..10
};

// Diagonal lines start outside the box so that they reach its corners: rising right from x = 0 -
// 10 = -10, rising left as far as x = 20 + 10 = 30. Horizontal lines need exch because the loop
// pushes y while moveto wants x beneath it. The dots are a dash of 0.5 on and 15.5 off, a period
// of 16. Every second column starts 8 lower (10 up, then 18 down), which staggers them: within the
// box, column 0 has a dot at y 0 and column 8 one at y 8.
const FillCase kFillCases[] = {
    {"solid with outline", 1, 1, "\ngsave\n1 0 0 setrgbcolor\nfill grestore\nstroke"},
    {"solid without outline", 1, 0, "\n1 0 0 setrgbcolor\nfill"},
    {"solid with background bit: no background", 0x81, 1,
     "\ngsave\n1 0 0 setrgbcolor\nfill grestore\nstroke"},
    {"rising right", 2, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n-10.00 2.8 20.00 {0.00 moveto "
     "10.00 10.00 rlineto}for\nstroke grestore\nstroke"},
    {"rising left 11.4", 28, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n0.00 11.4 30.00 {0.00 moveto "
     "-10.00 10.00 rlineto}for\nstroke grestore\nstroke"},
    {"cross-hatch", 6, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n-10.00 5.7 20.00 {0.00 moveto "
     "10.00 10.00 rlineto}for\n0.00 5.7 30.00 {0.00 moveto -10.00 10.00 rlineto}for\nstroke "
     "grestore\nstroke"},
    {"vertical", 9, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n0.00 4.0 20.00 {0.00 moveto 0 "
     "10.00 rlineto}for\nstroke grestore\nstroke"},
    {"horizontal", 22, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n0.00 8.0 10.00 {0.00 exch moveto "
     "20.00 0 rlineto}for\nstroke grestore\nstroke"},
    {"grid", 23, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n0.00 2.0 10.00 {0.00 exch moveto "
     "20.00 0 rlineto}for\n0.00 2.0 20.00 {0.00 moveto 0 10.00 rlineto}for\nstroke "
     "grestore\nstroke"},
    {"dots", 11, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n[0.5 15.5] 0 setdash\n 0.00 16.0 "
     "20.00 {0.00 moveto 0 10.00 rlineto 8.00 -18.00 rmoveto 0 18.00 rlineto}for\nstroke "
     "grestore\nstroke"},
    {"triple grid", 110, 1,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n0.00 10.0 10.00 {0.00 exch "
     "moveto 20.00 0 rlineto 0 1.67 rmoveto -20.00 0 rlineto 0 1.67 rmoveto 20.00 0 "
     "rlineto}for\n0.00 10.0 20.00 {0.00 moveto 0 10.00 rlineto 1.67 0 rmoveto 0 -10.00 rlineto "
     "1.67 0 rmoveto 0 10.00 rlineto}for\nstroke grestore\nstroke"},
    {"hatch with background", 0x82, 1,
     "\ngsave\n0 0 1 setrgbcolor\nfill grestore\ngsave clip newpath 0 setlinewidth\n\n1 0 0 "
     "setrgbcolor\n-10.00 2.8 20.00 {0.00 moveto 10.00 10.00 rlineto}for\nstroke "
     "grestore\nstroke"},
    // Without an outline the hatch still keeps its clip to itself.
    {"hatch without outline", 2, 0,
     "\ngsave clip newpath 0 setlinewidth\n\n1 0 0 setrgbcolor\n-10.00 2.8 20.00 {0.00 moveto "
     "10.00 10.00 rlineto}for\nstroke grestore"},
    {"named pattern", 37, 1,
     "\ngsave clip\n[/Pattern /DeviceRGB] setcolorspace\n1 0 0 BoxFill1 setpattern\nfill\ngrestore"
     "\nstroke"},
    {"named pattern without outline", 121 | 0x80, 0,
     "\ngsave\n0 0 1 setrgbcolor\nfill grestore\ngsave clip\n[/Pattern /DeviceRGB] "
     "setcolorspace\n1 0 0 WavesFill setpattern\nfill\ngrestore"},
    {"no fill", 0, 1, "\nstroke"},
    {"undefined code", 50, 1, "\nstroke"},
    {"undefined code without outline", 127, 0, ""},
};

TEST(FillWriterTest, EveryKindOfFill) {
  for (const FillCase& c : kFillCases) {
    // A fresh state for each case, because a fill can leave ChangeFlags set and would spoil the
    // check at the end of the next one.
    PsState state;
    state.FillPattern = c.pattern;
    state.DashStyle = c.dash;
    state.FillColor = {255, 0, 0};
    state.BackColor = {0, 0, 255};
    String out;
    // The box is given as left, right, bottom, top, with x first, unlike the rectangle
    // constructor, which takes the y range first.
    WriteFillPattern(0, 20, 0, 10, out, &state);
    EXPECT_EQ(Str(out), c.text) << c.name;
    // A solid fill without an outline sets its colour outside any gsave, so that colour stays
    // current in the PostScript. The pen colour is then marked as changed, which makes the next
    // pen writer set it again. The other fills either restore the graphics state or write nothing,
    // and must leave no flag behind.
    const bool solidWithoutPen = (c.pattern & 0x7F) == 1 && c.dash == 0;
    EXPECT_EQ(state.ChangeFlags, solidWithoutPen ? ps_change::PenColor : 0) << c.name;
  }
}

TEST(FillWriterTest, HatchStepOfTheStateAndAStepThatWouldNeverEnd) {
  PsState state;
  state.FillPattern = 98;
  state.DashStyle = 1;
  state.HatchStep = 3.0f;
  String out;
  WriteFillPattern(0, 20, 0, 10, out, &state);
  EXPECT_NE(Str(out).find("\n0.00 3.0 20.00 {"), std::string::npos);

  // A step that prints as 0.0 would make the PostScript loop endless.
  for (float step : {0.0f, 0.04f, -0.01f}) {
    String tiny;
    state.HatchStep = step;
    WriteFillPattern(0, 20, 0, 10, tiny, &state);
    EXPECT_NE(Str(tiny).find("\n0.00 0.1 20.00 {"), std::string::npos) << step;
  }
}

TEST(FillWriterTest, InvertFillTurnsAFillInTheBackgroundColourAndIsConsumed) {
  // BackColor keeps its default here, and the white fill set below matches it, which is the
  // condition for inverting.
  PsState state;
  state.FillPattern = 1;
  state.DashStyle = 1;
  state.FillColor = {255, 255, 255};
  state.InvertFill = 1;
  String out;
  WriteFillPattern(0, 1, 0, 1, out, &state);
  EXPECT_EQ(Str(out), "\ngsave\n0 0 0 setrgbcolor\nfill grestore\nstroke");
  // The inverted colour is stored back in the state as well as written, so code that reads
  // FillColor afterwards sees black.
  EXPECT_EQ(state.FillColor, (RGBTriple{0, 0, 0}));
  EXPECT_EQ(state.InvertFill, 0);

  // Colours that differ: nothing inverted, and the request does not linger
  // for a later fill.
  state.FillColor = {10, 20, 30};
  state.InvertFill = 1;
  String other;
  WriteFillPattern(0, 1, 0, 1, other, &state);
  EXPECT_EQ(state.FillColor, (RGBTriple{10, 20, 30}));
  EXPECT_EQ(state.InvertFill, 0);
}

TEST(FillWriterTest, WithoutStateOnlyStroke) {
  String out;
  WriteFillPattern(0, 1, 0, 1, out, nullptr);
  EXPECT_EQ(Str(out), "\nstroke");
}

// ------------------------------------------------------------ ellipses

TEST(EllipseTest, PathWithDrawEllipseAndPlacement) {
  // The expected operands are centre x and y, then the two radii, then the angles: a box 20 wide
  // and 10 high gives centre (10, 5) and radii 10 and 5.
  VectorEllipse ellipse(0, 10, 20, 0);  // bottom, top, right, left
  ellipse.FillPattern = 0;
  EXPECT_EQ(Str(ellipse.ToPS(nullptr)),
            "\nnewpath\n10.00 5.00 10.00 5.00 0 360 DrawEllipse\nstroke");

  ellipse.FillPattern = 1;
  ellipse.StartAngle = 30;
  ellipse.EndAngle = 90;
  // PostScript applies the operator written last to a point first. A point is therefore scaled,
  // then shifted, and only then turned about the pivot: (10, 5) becomes (10, 10), then (13, 10),
  // and that is rotated 45 degrees about (1, 2). Reordering the commands would change the picture.
  // The outer gsave is closed after the stroke, so the placement doesn't reach the next shape.
  ellipse.Placement = new ShapeTransform;
  ellipse.Placement->PivotX = 1;
  ellipse.Placement->PivotY = 2;
  ellipse.Placement->Rotation = 45;
  ellipse.Placement->ShiftX = 3;
  ellipse.Placement->ScaleY = 2;
  PsState state;
  state.DashStyle = 1;
  EXPECT_EQ(Str(ellipse.ToPS(&state)),
            "\ngsave\n1.00 2.00 translate\n45.00 rotate\n-1.00 -2.00 translate\n3.00 0.00 "
            "translate\n1.00 2.00 scale\nnewpath\n10.00 5.00 10.00 5.00 30 90 "
            "DrawEllipse\ngsave\n0 0 0 setrgbcolor\nfill grestore\nstroke\ngrestore");
}

TEST(EllipseTest, IdentityPlacementWritesNoGsave) {
  ShapeTransform identity;
  String out;
  // The result tells whether a gsave was opened and so whether a matching grestore is due. Parts
  // that change nothing are left out: a shift alone writes no rotate and no scale.
  EXPECT_FALSE(WriteTransformPrologue(identity, out));
  EXPECT_TRUE(out.IsEmpty());
  identity.ShiftY = 1;
  EXPECT_TRUE(WriteTransformPrologue(identity, out));
  EXPECT_EQ(Str(out), "\ngsave\n0.00 1.00 translate");
}

TEST(EllipseTest, PieIsClosedThroughTheCentre) {
  // Bottom, top, right, left again: centre (4, 0) with radii 2 and 4. The path starts at the
  // centre, so closepath comes back to it and forms the wedge.
  VectorPie pie(-4, 4, 6, 2);
  pie.FillPattern = 0;
  pie.StartAngle = 0;
  pie.EndAngle = 90;
  EXPECT_EQ(Str(pie.ToPS(nullptr)),
            "\nnewpath\n4.00 0.00 moveto\n4.00 0.00 2.00 4.00 0 90 DrawEllipse\nclosepath\nstroke");
}

// ------------------------------------------------------------ rounded corners

TEST(RoundRectTest, RadiusZeroOrCornerMapWritesTheRectangle) {
  // One zero radius is enough to give square corners, even though the other is 3.
  VectorRoundRect round(0, 10, 0, 20, 0, 3);
  VectorRectangle rect(0, 10, 0, 20);
  EXPECT_EQ(Str(round.ToPS(nullptr)), Str(rect.ToPS(nullptr)));
  VectorRoundRect mapped(0, 10, 0, 20, 2, 2);
  // A corner map drops the rounding in spite of the radii of 2, leaving the plain path through the
  // mapped corners.
  mapped.CornerMap = new Shift;
  rect.CornerMap = new Shift;
  EXPECT_EQ(Str(mapped.ToPS(nullptr)), Str(rect.ToPS(nullptr)));
}

TEST(RoundRectTest, EqualRadii) {
  // Each arc centre lies 2 inside both sides, as in (18, 2) and (18, 8). The path runs
  // counterclockwise from (18, 0), where the first arc begins, and arc itself draws a line from
  // the current point to its start, so the straight sides need no lineto.
  VectorRoundRect round(0, 10, 0, 20, 2, 2);
  EXPECT_EQ(Str(round.ToPS(nullptr)),
            "\nnewpath\n18.00 0.00 moveto\n18.00 2.00 2.00 270 0 arc\n18.00 8.00 2.00 0 90 "
            "arc\n2.00 8.00 2.00 90 180 arc\n2.00 2.00 2.00 180 270 arc\nclosepath\nstroke");
}

// The corners come out RadiusY high: circles of RadiusX in a frame squeezed
// by RadiusY / RadiusX.
TEST(RoundRectTest, UnequalRadiiScaleTheFrame) {
  // In the squeezed frame the height is 20 * 0.5 = 10, so the upper arc centres sit at 10 - 2 = 8.
  // Mapped back, that is 5 + 2 * 8 = 21, which is 4 below the top at 25, the RadiusY asked for.
  // The translate comes before the scale so that the bottom edge stays at 5.
  VectorRoundRect round(5, 25, 0, 20, 2, 4);  // k = 0.5
  EXPECT_EQ(Str(round.ToPS(nullptr)),
            "\ngsave\n0 5.00 translate\n1 2.000 scale\nnewpath\n18.00 0.00 moveto\n18.00 2.00 "
            "2.00 270 0 arc\n18.00 8.00 2.00 0 90 arc\n2.00 8.00 2.00 90 180 arc\n2.00 2.00 2.00 "
            "180 270 arc\nclosepath\nstroke\ngrestore");
}

// ------------------------------------------------------------ lines and curves

TEST(PolyLineTest, PathAndStrokeWhateverTheDash) {
  VectorPolyLine line(Points({0, 0, 1, 2, 3, 4}), 3);
  // For a filled shape a dash of 0 means no outline, but a polyline has nothing else to draw, so
  // it is stroked solid. The state starts at 5 to force the setdash out.
  line.DashStyle = 0;
  PsState state;
  state.DashStyle = 5;
  EXPECT_EQ(Str(line.ToPS(&state)),
            "\n[]0 setdash\nnewpath\n0.00 0.00 moveto\n1.00 2.00 lineto\n3.00 4.00 lineto\nstroke");
  line.Closed = 1;
  EXPECT_EQ(Str(line.ToPS(nullptr)),
            "\nnewpath\n0.00 0.00 moveto\n1.00 2.00 lineto\n3.00 4.00 lineto\nclosepath\nstroke");
  // A single point makes no line, so nothing is written, not even newpath.
  VectorPolyLine one(Points({1, 1}), 1);
  EXPECT_TRUE(one.ToPS(nullptr).IsEmpty());
  VectorPolyLine none(0);
  EXPECT_TRUE(none.ToPS(nullptr).IsEmpty());
}

TEST(CurveTest, FourPointsMakeOneCurvetoFiveThePolyline) {
  // The points are anchor, control, control, anchor. Five points fit neither this layout nor the
  // triples, so they are joined by straight lines.
  VectorCurve four(Points({0, 0, 1, 1, 2, 1, 3, 0}), 4);
  EXPECT_EQ(Str(four.ToPS(nullptr)),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 2.00 1.00 3.00 0.00 curveto\nstroke");
  VectorCurve five(Points({0, 0, 1, 1, 2, 1, 3, 0, 4, 4}), 5);
  VectorPolyLine asLine(Points({0, 0, 1, 1, 2, 1, 3, 0, 4, 4}), 5);
  EXPECT_EQ(Str(five.ToPS(nullptr)), Str(asLine.ToPS(nullptr)));
}

TEST(CurveTest, FilledCurveFillsTheBoxOfItsPoints) {
  VectorCurve curve(Points({0, 0, 1, 5, 2, -1, 3, 0}), 4);
  curve.Filled = 1;
  curve.FillPattern = 8;
  PsState state;
  state.DashStyle = 1;
  const std::string ps = Str(curve.ToPS(&state));
  EXPECT_NE(ps.find("curveto\nclosepath\ngsave clip newpath 0 setlinewidth\n\n0 0 0 "
                    "setrgbcolor\n0.00 2.0 3.00 {-1.00 moveto 0 6.00 rlineto}for"),
            std::string::npos)
      << ps;
}

// Triples of (control in, anchor, control out): open, the outer controls
// are left out; closed, they make the segment back to the first anchor.
TEST(CurveTest, TripleLayout) {
  // The anchors are (0, 0) and (3, 0). The outer controls (9, 9) and (8, 8) appear only once the
  // curve is closed, as the last segment leaves through (8, 8) and arrives through (9, 9).
  VectorCurve curve(Points({9, 9, 0, 0, 1, 1, 2, 1, 3, 0, 8, 8}), 6);
  EXPECT_EQ(Str(curve.ToPS(nullptr)),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 2.00 1.00 3.00 0.00 curveto\nstroke");
  curve.Closed = 1;
  EXPECT_EQ(Str(curve.ToPS(nullptr)),
            "\nnewpath\n0.00 0.00 moveto\n1.00 1.00 2.00 1.00 3.00 0.00 curveto\n8.00 8.00 9.00 "
            "9.00 0.00 0.00 curveto\nclosepath\nstroke");
}

// ------------------------------------------------------------ polygons

TEST(PolygonTest, PathAndFillBox) {
  VectorPolygon polygon(Points({0, 0, 4, 0, 4, 2}), 3);
  polygon.Closed = 1;
  polygon.FillPattern = 0;
  EXPECT_EQ(Str(polygon.ToPS(nullptr)),
            "\nnewpath\n0.00 0.00 moveto\n4.00 0.00 lineto\n4.00 2.00 lineto\nclosepath\nstroke");
  PsState state;
  state.DashStyle = 1;
  polygon.FillPattern = 9;
  EXPECT_NE(Str(polygon.ToPS(&state)).find("\n0.00 4.0 4.00 {0.00 moveto 0 2.00 rlineto}for"),
            std::string::npos);
}

TEST(PolygonTest, NestedPolygonInvertsAFillInTheBackgroundColour) {
  // All three polygons are in one list: inner lies within outer, while outside is clear of it.
  // Both of those are white on a white background, so position alone decides which one turns
  // black.
  VectorList list;
  auto* outer = new VectorPolygon(Points({0, 0, 10, 0, 10, 10, 0, 10}), 4);
  outer->Closed = 1;
  outer->FillColor = {0, 0, 0};
  outer->BackColor = {255, 255, 255};
  auto* inner = new VectorPolygon(Points({2, 2, 8, 2, 8, 8}), 3);
  inner->Closed = 1;
  inner->FillColor = {255, 255, 255};
  inner->BackColor = {255, 255, 255};
  auto* outside = new VectorPolygon(Points({20, 20, 28, 20, 28, 28}), 3);
  outside->Closed = 1;
  outside->FillColor = {255, 255, 255};
  outside->BackColor = {255, 255, 255};
  list.Append(outer);
  list.Append(inner);
  list.Append(outside);

  PsState state;
  state.NestTest = 1;
  outer->ToPS(&state);
  EXPECT_NE(Str(inner->ToPS(&state)).find("\n0 0 0 setrgbcolor\nfill"), std::string::npos);
  EXPECT_EQ(Str(outside->ToPS(&state)).find("\n0 0 0 setrgbcolor\nfill"), std::string::npos);

  PsState plain;  // without the nest test nothing is inverted
  // Exported again so that the two runs differ only in NestTest.
  outer->ToPS(&plain);
  EXPECT_NE(Str(inner->ToPS(&plain)).find("\n1 1 1 setrgbcolor\nfill"), std::string::npos);
}

// ------------------------------------------------------------ lists, snippets

TEST(ListExportTest, StatePassesFromChildToChild) {
  VectorImage image;
  auto* a = new VectorRectangle(0, 1, 0, 1);
  auto* b = new VectorRectangle(0, 1, 0, 1);
  b->PenColor = {255, 255, 255};
  auto* c = new VectorRectangle(0, 1, 0, 1);
  c->PenColor = {255, 255, 255};
  image.Append(a);
  image.Append(b);
  image.Append(c);
  const std::string ps = Str(image.ToPS(&image.ExportState));
  std::size_t count = 0;
  // Matches fill colours only, since a pen colour is followed by newpath here and not by fill.
  for (std::size_t at = ps.find("setrgbcolor\nfill"); at != std::string::npos;
       at = ps.find("setrgbcolor\nfill", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
  // First and last occurrence are the same, so the white pen is set once, for b, and c inherits
  // it. Both searches would also agree on npos if it were missing, which the next check rules out.
  EXPECT_EQ(ps.find("\n1 1 1 setrgbcolor\nnewpath"), ps.rfind("\n1 1 1 setrgbcolor\nnewpath"));
  EXPECT_NE(ps.find("\n1 1 1 setrgbcolor\nnewpath"), std::string::npos);
}

TEST(SnippetTest, TextAsItIs) {
  const char* text = "0 0 moveto 1 1 lineto stroke";
  // One byte more than the length, for the terminator that strcpy writes.
  auto* block = static_cast<char*>(MemAlloc(std::strlen(text) + 1));
  std::strcpy(block, text);
  PsSnippet snippet(block);
  PsState state;
  // The text comes out verbatim, with no leading newline and no pen commands even though a state
  // is given.
  EXPECT_EQ(Str(snippet.ToPS(&state)), text);
  PsSnippet none(nullptr);
  EXPECT_TRUE(none.ToPS(nullptr).IsEmpty());
}

// ------------------------------------------------------------ locale

// A program that linked the library and chose a locale with a decimal
// comma still gets PostScript numbers with a point.
TEST(LocaleTest, NumbersKeepTheirPointInAnyLocale) {
  // Copied into a string because later setlocale calls may overwrite the buffer it returns.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A failed call leaves the locale as it was, so the skip has nothing to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale (locales-all) is not installed";
  }
  // Unequal radii bring in the translate and scale lines, so numbers with two and three decimals
  // are both covered, along with the colour and the width.
  VectorRoundRect round(0.5f, 10, 0, 20, 2, 4);
  round.PenColor = {128, 0, 0};
  round.LineWidth = 1.5f;
  PsState state;
  const std::string ps = Str(round.ToPS(&state));
  // Restored before the checks, so that their messages and the tests that follow run in the
  // original locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(ps.find("\n0.5 0 0 setrgbcolor"), std::string::npos) << ps;
  EXPECT_NE(ps.find("\n1.50 setlinewidth"), std::string::npos) << ps;
  EXPECT_NE(ps.find("\n0 0.50 translate\n1 2.000 scale"), std::string::npos) << ps;
  EXPECT_EQ(ps.find(','), std::string::npos) << ps;
}

// ------------------------------------------------------------ prolog

TEST(PrologTest, TableOrderAndSelection) {
  // The table order isn't the numeric order of the flags. A new entry needs a value in both
  // arrays: one left out would be zero here and a null pointer in kNames.
  const PsFeature kOrder[kPsPrologEntries] = {
      0x08, 0x10,  0x04,  0x01,  0x02,   0x20,   0x40,    0x800,   0x1000,  0x2000,
      0x80, 0x200, 0x400, 0x100, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000};
  const char* const kNames[kPsPrologEntries] = {
      "/accentshow", "/ACCENTSHOW",    "/rlecmapimage", "/DrawEllipse",   "/colorimage",
      "/BoxFill1",   "/BoxFill2",      "/BrickFill",    "/DiagBrickFill", "/HoneycombFill",
      "/PlusFill",   "/TriangleFill",  "/SmSquareFill", "/BallsFill",     "/FishscaleFill",
      "/ArchFill",   "/ChainlinkFill", "/PatioFill",    "/WeaveFill",     "/WavesFill"};
  for (int i = 0; i < kPsPrologEntries; ++i) {
    EXPECT_EQ(PsPrologTable[i].Flag, kOrder[i]) << i;
    EXPECT_NE(std::strstr(PsPrologTable[i].Text, kNames[i]), nullptr) << i;
  }
  EXPECT_TRUE(PsPrologFor(0).IsEmpty());
  const std::string two = Str(PsPrologFor(0x01 | 0x08));
  // The pieces follow the table and not the bit values: 0x08 is entry 0 and 0x01 is entry 3, so
  // the higher flag's text comes first.
  EXPECT_EQ(two, std::string(PsPrologTable[0].Text) + PsPrologTable[3].Text);
}

}  // namespace
