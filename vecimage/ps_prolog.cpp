/*
 * Holds the PostScript source of the procedures and tiling patterns that a drawing can call by
 * name, and joins those that a set of feature bits asks for. The accent, raster and ellipse texts
 * define procedures that run when called, whereas each fill text builds its pattern with
 * makepattern while the prolog itself runs. The name after the leading slash is the link to the
 * code that writes the drawing: the fill names must match the pattern names in ps_writer.cpp
 * letter for letter.
 */
#include "vecimage/ps_prolog.h"

namespace {

// (accent) (letter) accentshow: the accent centred over the letter, then the
// letter; the current point ends behind the letter.
constexpr const char* kAccentShow = R"(/accentshow {
  gsave
  dup stringwidth pop 2 div
  2 index stringwidth pop 2 div sub 0 rmoveto
  1 index show
  grestore
  show pop
} bind def
)";

// The same with the accent raised above a capital letter.
constexpr const char* kAccentShowCaps = R"(/ACCENTSHOW {
  gsave
  dup stringwidth pop 2 div
  2 index stringwidth pop 2 div sub 3 rmoveto
  1 index show
  grestore
  show pop
} bind def
)";

// w h bits matrix rlecmapimage: reads blocks of colour-map indices from the
// current file. A header byte of 128 or more is followed by (header - 127)
// indices; a smaller one by one index repeated (header + 1) times. Each block
// becomes its RGB bytes looked up in cmap.
constexpr const char* kRleCmapImage = R"(/rlecmapimage {
  /buffer 1 string def
  /rgbval 3 string def
  /block 384 string def
  {
    currentfile buffer readhexstring pop
    /bcount exch 0 get def
    bcount 128 ge
    {
      0 1 bcount 128 sub {
        currentfile buffer readhexstring pop pop
        /rgbval cmap buffer 0 get 3 mul 3 getinterval def
        block exch 3 mul rgbval putinterval
      } for
      block 0 bcount 127 sub 3 mul getinterval
    }
    {
      currentfile buffer readhexstring pop pop
      /rgbval cmap buffer 0 get 3 mul 3 getinterval def
      0 1 bcount {
        block exch 3 mul rgbval putinterval
      } for
      block 0 bcount 1 add 3 mul getinterval
    } ifelse
  }
  false 3 colorimage
} bind def
)";

// x y xrad yrad startangle endangle DrawEllipse: the arc of the ellipse about
// (x, y) appended to the current path.
constexpr const char* kDrawEllipse = R"(/DrawEllipse {
  /endangle exch def
  /startangle exch def
  /yrad exch def
  /xrad exch def
  /y exch def
  /x exch def
  /savematrix mtrx currentmatrix def
  x y translate xrad yrad scale
  0 0 1 startangle endangle arc
  savematrix setmatrix
} def
)";

// For interpreters without colorimage: RGB data turned into gray through
// `grays` and drawn with image.
constexpr const char* kColorImage = R"(/colorimage where { pop } {
  /colortogray {
    /rgbdata exch def
    /npixls rgbdata length 3 idiv def
    /rgbindx 0 def
    0 1 npixls 1 sub {
      grays exch
      rgbdata rgbindx get 20 mul
      rgbdata rgbindx 1 add get 32 mul add
      rgbdata rgbindx 2 add get 12 mul add
      64 idiv
      put
      /rgbindx rgbindx 3 add def
    } for
    grays 0 npixls getinterval
  } bind def
  /mergeprocs {
    exch dup length 2 index length add array cvx
    dup 0 3 index putinterval
    dup 2 index length 4 index putinterval
    exch pop exch pop
  } bind def
  /colorimage {
    pop pop
    { colortogray } mergeprocs
    image
  } bind def
} ifelse
)";

// A checkerboard: two 4-unit squares on the diagonal of an 8-unit tile. All the fills share this
// frame. PaintType 2 makes a pattern without colours of its own, so setpattern takes the colour
// along with the name and PaintProc must not set one. PaintProc is handed the pattern dictionary,
// which the pop removes. The identity matrix ties the tiles to the coordinate system in force when
// the prolog runs, so a later rotate or scale around a shape does not turn or stretch them.
constexpr const char* kBoxFill1 = R"(/BoxFill1
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-4 -4 4 4] /XStep 8 /YStep 8
   /PaintProc { pop
     -4 -4 4 4 rectfill
     0 0 4 4 rectfill }
>> matrix makepattern def
)";

// The same checkerboard at twice the size: 8-unit squares in a 16-unit tile.
constexpr const char* kBoxFill2 = R"(/BoxFill2
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-8 -8 8 8] /XStep 16 /YStep 16
   /PaintProc { pop
     -8 -8 8 8 rectfill
     0 0 8 8 rectfill }
>> matrix makepattern def
)";

// Courses 4 units high, with bed lines at -3 and 1. The joint at x = 2 is drawn in two pieces, 1
// to 4 and -4 to -3, because it crosses the tile edge; the tile above supplies its last unit.
constexpr const char* kBrickFill = R"(/BrickFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-4 -4 4 4] /XStep 8 /YStep 8
   /PaintProc { pop
     0.4 setlinewidth
     -4 -3 moveto 4 -3 lineto
     -4 1 moveto 4 1 lineto
     -2 -3 moveto -2 1 lineto
     2 1 moveto 2 4 lineto
     2 -4 moveto 2 -3 lineto
     stroke }
>> matrix makepattern def
)";

// Three parallel diagonals, y = x and y = x ± 4, form the courses. The two short strokes run at
// right angles between neighbouring diagonals, staggered like brick joints.
constexpr const char* kDiagBrickFill = R"(/DiagBrickFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-4 -4 4 4] /XStep 8 /YStep 8
   /PaintProc { pop
     0.4 setlinewidth
     -4 -4 moveto 4 4 lineto
     -4 0 moveto 0 4 lineto
     0 -4 moveto 4 0 lineto
     0 0 moveto -2 2 lineto
     1 -3 moveto -1 -1 lineto
     stroke }
>> matrix makepattern def
)";

// The hexagon reaches the tile's sides at (-3, 0) and (3, 0), where it touches its neighbours. The
// two uprights run from its flat edges to the tile's top and bottom and meet those of the next
// tiles.
constexpr const char* kHoneycombFill = R"(/HoneycombFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-3 -4 3 4] /XStep 6 /YStep 8
   /PaintProc { pop
     0.4 setlinewidth
     -3 0 moveto -1.5 -2 lineto 1.5 -2 lineto 3 0 lineto
     1.5 2 lineto -1.5 2 lineto closepath
     0 2 moveto 0 4 lineto
     0 -2 moveto 0 -4 lineto
     stroke }
>> matrix makepattern def
)";

// Two plus signs centred at (-2.5, -2.5) and (2.5, 2.5), each made of two crossing 3 by 1 bars.
constexpr const char* kPlusFill = R"(/PlusFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-5 -5 5 5] /XStep 10 /YStep 10
   /PaintProc { pop
     -4 -3 3 1 rectfill -3 -4 1 3 rectfill
     1 2 3 1 rectfill 2 1 1 3 rectfill }
>> matrix makepattern def
)";

// One right triangle with its square corner at the top right. The box is 6 units wide but the step
// is 8, which leaves a 2-unit gap between triangles.
constexpr const char* kTriangleFill = R"(/TriangleFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-3 -3 3 3] /XStep 8 /YStep 8
   /PaintProc { pop
     -3 3 moveto 3 3 lineto 3 -3 lineto closepath fill }
>> matrix makepattern def
)";

// An outlined 4-unit square; the step of 5 leaves one unit between neighbours.
constexpr const char* kSmSquareFill = R"(/SmSquareFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-2 -2 2 2] /XStep 5 /YStep 5
   /PaintProc { pop
     0.4 setlinewidth
     -2 -2 moveto 2 -2 lineto 2 2 lineto -2 2 lineto closepath stroke }
>> matrix makepattern def
)";

// Two balls of radius 2.5. The first arc runs from 160 to 430 degrees, that is through 360 to 70,
// and fill closes it with a straight chord; the second strokes the remaining 70 to 160 as a thin
// rim, leaving a highlight at the upper left. Both fill and stroke clear the path, so no line
// joins one arc to the next.
constexpr const char* kBallsFill = R"(/BallsFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-5 -5 5 5] /XStep 10 /YStep 10
   /PaintProc { pop
     0.4 setlinewidth
     -2.5 -2.5 2.5 160 430 arc fill
     -2.5 -2.5 2.5 70 160 arc stroke
     2.5 2.5 2.5 160 430 arc fill
     2.5 2.5 2.5 70 160 arc stroke }
>> matrix makepattern def
)";

// A half circle rises from the bottom edge to the tile's centre. The two quarter arcs are halves
// of the scales in the next row, shifted by half a tile; the neighbouring tiles complete them.
// Each arc is stroked on its own, since arc would otherwise draw a line from the previous end
// point.
constexpr const char* kFishscaleFill = R"(/FishscaleFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-3 -3 3 3] /XStep 6 /YStep 6
   /PaintProc { pop
     0.4 setlinewidth
     0 -3 3 0 180 arc stroke
     -3 0 3 0 90 arc stroke
     3 0 3 90 180 arc stroke }
>> matrix makepattern def
)";

// Two filled arches, 2 wide and 3 high, the second shifted by half a tile both ways. arcn goes
// clockwise from 180 to 0 and so passes over the top; arc would take the lower half.
constexpr const char* kArchFill = R"(/ArchFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-3 -3 3 3] /XStep 6 /YStep 6
   /PaintProc { pop
     -2.5 -3 moveto -2.5 -1 lineto -1.5 -1 1 180 0 arcn -0.5 -3 lineto closepath fill
     0.5 0 moveto 0.5 2 lineto 1.5 2 1 180 0 arcn 2.5 0 lineto closepath fill }
>> matrix makepattern def
)";

// An ellipse made by scaling a circle: 1.2 across and 1.2 x 1.8 = 2.16 up, which is where the
// links to the tile edges start. The saved matrix is put back before stroke so that the line keeps
// an even width.
constexpr const char* kChainlinkFill = R"(/ChainlinkFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-2 -3 2 3] /XStep 4 /YStep 6
   /PaintProc { pop
     0.4 setlinewidth
     matrix currentmatrix 1 1.8 scale 0 0 1.2 0 360 arc setmatrix
     0 2.16 moveto 0 3 lineto
     0 -2.16 moveto 0 -3 lineto
     stroke }
>> matrix makepattern def
)";

// A circle of radius 2 with four spokes that run on to the tile edges, where they join the spokes
// of the neighbouring tiles.
constexpr const char* kPatioFill = R"(/PatioFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-3 -3 3 3] /XStep 6 /YStep 6
   /PaintProc { pop
     0.4 setlinewidth
     0 0 2 0 360 arc stroke
     -3 0 moveto -2 0 lineto 2 0 moveto 3 0 lineto
     0 -3 moveto 0 -2 lineto 0 2 moveto 0 3 lineto
     stroke }
>> matrix makepattern def
)";

// Crossed diagonals with a filled diamond at the centre. The four corner triangles have legs of 2,
// so where four tiles meet they form a second diamond of the same size.
constexpr const char* kWeaveFill = R"(/WeaveFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-4 -4 4 4] /XStep 8 /YStep 8
   /PaintProc { pop
     0.4 setlinewidth
     -4 -4 moveto 4 4 lineto -4 4 moveto 4 -4 lineto stroke
     0 -2 moveto 2 0 lineto 0 2 lineto -2 0 lineto closepath fill
     -4 -4 moveto -2 -4 lineto -4 -2 lineto closepath fill
     4 -4 moveto 4 -2 lineto 2 -4 lineto closepath fill
     4 4 moveto 2 4 lineto 4 2 lineto closepath fill
     -4 4 moveto -4 2 lineto -2 4 lineto closepath fill }
>> matrix makepattern def
)";

// Two waves 4 units apart in a tile 8 high, so the spacing stays even across tiles. Each curve
// enters and leaves with slope 1, which makes it run smoothly into the next tile.
constexpr const char* kWavesFill = R"(/WavesFill
<< /PatternType 1 /PaintType 2 /TilingType 1
   /BBox [-4 -4 4 4] /XStep 8 /YStep 8
   /PaintProc { pop
     0.4 setlinewidth
     -4 -2 moveto -2 0 2 -4 4 -2 curveto
     -4 2 moveto -2 4 2 0 4 2 curveto
     stroke }
>> matrix makepattern def
)";

}  // namespace

// One entry for each feature bit. rlecmapimage may stand ahead of the colorimage fallback it can
// depend on: bind leaves an undefined name alone, and the name is looked up only when the
// procedure runs. A new entry needs kPsPrologEntries raised with it; too large a count would leave
// a zero flag and null text at the end, which PsPrologFor passes over.
const PsPrologEntry PsPrologTable[kPsPrologEntries] = {
    {ps_feature::AccentShow, kAccentShow},       {ps_feature::AccentShowCaps, kAccentShowCaps},
    {ps_feature::RleCmapImage, kRleCmapImage},   {ps_feature::DrawEllipse, kDrawEllipse},
    {ps_feature::ColorImage, kColorImage},       {ps_feature::BoxFill1, kBoxFill1},
    {ps_feature::BoxFill2, kBoxFill2},           {ps_feature::BrickFill, kBrickFill},
    {ps_feature::DiagBrickFill, kDiagBrickFill}, {ps_feature::HoneycombFill, kHoneycombFill},
    {ps_feature::PlusFill, kPlusFill},           {ps_feature::TriangleFill, kTriangleFill},
    {ps_feature::SmSquareFill, kSmSquareFill},   {ps_feature::BallsFill, kBallsFill},
    {ps_feature::FishscaleFill, kFishscaleFill}, {ps_feature::ArchFill, kArchFill},
    {ps_feature::ChainlinkFill, kChainlinkFill}, {ps_feature::PatioFill, kPatioFill},
    {ps_feature::WeaveFill, kWeaveFill},         {ps_feature::WavesFill, kWavesFill},
};

// Table order decides the output, not bit order, and each text appears once however many objects
// set its bit. For 0x21 the result is DrawEllipse followed by BoxFill1; for 0 it is empty.
String PsPrologFor(PsFeature features) {
  String text;
  for (const PsPrologEntry& entry : PsPrologTable) {
    if (features & entry.Flag) text += entry.Text;
  }
  return text;
}
