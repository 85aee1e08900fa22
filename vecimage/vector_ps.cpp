// PostScript paths of the shapes. Each shape first brings its pen (and fill)
// into the export state, writes the pen commands that differ from what the
// output has set last, then its path, and leaves the fill and the outline to
// WriteFillPattern.

#include <cmath>

#include "vecimage/ps_writer.h"
#include "vecimage/shapes.h"
#include "vecimage/vector_text.h"

namespace {

void ApplyPen(PenStyle& pen, PsState* state) {
  if (state != nullptr) pen.ApplyTo(state);
}

void ApplyFill(FillStyle& fill, PsState* state) {
  if (state != nullptr) fill.ApplyTo(state);
}

void WritePen(String& out, PsState* state) {
  if (state != nullptr) WritePenAttributes(out, *state);
}

void AppendMoveTo(String& out, float x, float y) {
  out.AppendPrintf("\nnewpath\n%2.2f %2.2f moveto", x, y);
}

void AppendLineTo(String& out, float x, float y) { out.AppendPrintf("\n%2.2f %2.2f lineto", x, y); }

// Centre, radii and angles of an ellipse's arc, as DrawEllipse takes them.
void AppendEllipseArc(String& out, const VectorEllipse& e) {
  out.AppendPrintf("\n%2.2f %2.2f %2.2f %2.2f %d %d DrawEllipse", (e.BoxLeft + e.BoxRight) / 2,
                   (e.BoxBottom + e.BoxTop) / 2, std::fabs(e.BoxRight - e.BoxLeft) / 2,
                   std::fabs(e.BoxTop - e.BoxBottom) / 2, static_cast<int>(e.StartAngle),
                   static_cast<int>(e.EndAngle));
}

// The common frame of ellipse and pie: attributes, placement, the path the
// caller appends, the fill and the closing grestore.
template <class PathWriter>
String EllipseLikeToPS(VectorEllipse& e, PsState* state, PathWriter writePath) {
  String out;
  ApplyPen(e, state);
  ApplyFill(e, state);
  WritePen(out, state);
  const bool saved = e.Placement != nullptr && WriteTransformPrologue(*e.Placement, out);
  writePath(out);
  if (e.FillPattern != 0) {
    WriteFillPattern(e.BoxLeft, e.BoxRight, e.BoxBottom, e.BoxTop, out, state);
  } else {
    out += "\nstroke";
  }
  if (saved) out += "\ngrestore";
  return out;
}

}  // namespace

String VectorEllipse::ToPS(PsState* state) {
  return EllipseLikeToPS(*this, state, [this](String& out) {
    out += "\nnewpath";
    AppendEllipseArc(out, *this);
  });
}

String VectorPie::ToPS(PsState* state) {
  return EllipseLikeToPS(*this, state, [this](String& out) {
    AppendMoveTo(out, (BoxLeft + BoxRight) / 2, (BoxBottom + BoxTop) / 2);
    AppendEllipseArc(out, *this);
    out += "\nclosepath";
  });
}

String VectorRectangle::ToPS(PsState* state) {
  String out;
  ApplyFill(*this, state);
  ApplyPen(*this, state);
  WritePen(out, state);
  const float xs[4] = {BoxLeft, BoxLeft, BoxRight, BoxRight};
  const float ys[4] = {BoxBottom, BoxTop, BoxTop, BoxBottom};
  // The fill covers the outline as drawn: a mapped outline reaches beyond
  // the box, and hatch lines laid over the box alone would miss its corners.
  BBox outline;
  ClearBBox(outline);
  for (int i = 0; i < 4; ++i) {
    float x = xs[i];
    float y = ys[i];
    if (CornerMap != nullptr) CornerMap->MapPoint(&x, &y);
    ExtendBBoxByPoint(outline, x, y);
    if (i == 0) {
      AppendMoveTo(out, x, y);
    } else {
      AppendLineTo(out, x, y);
    }
  }
  out += "\nclosepath";
  if (FillPattern != 0) {
    WriteFillPattern(outline.MinX, outline.MaxX, outline.MinY, outline.MaxY, out, state);
  } else {
    out += "\nstroke";
  }
  return out;
}

// Corners of different radii are drawn as circles of RadiusX in a frame
// scaled by RadiusX / RadiusY vertically, so that the corners come out
// RadiusY high and the edges stay where the box puts them.
String VectorRoundRect::ToPS(PsState* state) {
  if (std::fabs(RadiusX) < 1e-5f || std::fabs(RadiusY) < 1e-5f || CornerMap != nullptr) {
    return VectorRectangle::ToPS(state);
  }
  String out;
  ApplyFill(*this, state);
  ApplyPen(*this, state);
  WritePen(out, state);
  float y0 = BoxBottom;
  float y1 = BoxTop;
  const float r = RadiusX;
  const bool scaled = std::fabs(RadiusX - RadiusY) > 1e-5f;
  if (scaled) {
    const float k = RadiusX / RadiusY;
    out += "\ngsave";
    out.AppendPrintf("\n0 %2.2f translate\n1 %2.3f scale", BoxBottom, 1 / k);
    y1 = (BoxTop - BoxBottom) * k;
    y0 = 0;
  }
  out += "\nnewpath";
  out.AppendPrintf("\n%2.2f %2.2f moveto", BoxRight - r, y0);
  out.AppendPrintf("\n%2.2f %2.2f %2.2f 270 0 arc", BoxRight - r, y0 + r, r);
  out.AppendPrintf("\n%2.2f %2.2f %2.2f 0 90 arc", BoxRight - r, y1 - r, r);
  out.AppendPrintf("\n%2.2f %2.2f %2.2f 90 180 arc", BoxLeft + r, y1 - r, r);
  out.AppendPrintf("\n%2.2f %2.2f %2.2f 180 270 arc", BoxLeft + r, y0 + r, r);
  out += "\nclosepath";
  WriteFillPattern(BoxLeft, BoxRight, y0, y1, out, state);
  if (scaled) out += "\ngrestore";
  return out;
}

String VectorPolyLine::ToPS(PsState* state) {
  if (PointData == nullptr || PointCount < 2) return String();
  String out;
  ApplyPen(*this, state);
  WritePen(out, state);
  AppendMoveTo(out, PointX(0), PointY(0));
  for (std::int32_t i = 1; i < PointCount; ++i) AppendLineTo(out, PointX(i), PointY(i));
  if (Closed) out += "\nclosepath";
  out += "\nstroke";
  return out;
}

// Two layouts of points: anchor, (control, control, anchor)... for 3m + 1
// points; and (control in, anchor, control out) triples for 3m points, whose
// outer controls belong to the segment that closes the figure through the
// first anchor, drawn when the curve is closed or filled.
String VectorCurve::ToPS(PsState* state) {
  if (PointData == nullptr || PointCount < 2) return String();
  const bool anchorFirst = (PointCount - 1) % 3 == 0;
  const bool triples = !anchorFirst && PointCount % 3 == 0 && PointCount >= 6;
  if (!anchorFirst && !triples) return VectorPolyLine::ToPS(state);

  const bool fills = Filled != 0 && FillPattern != 0;
  String out;
  ApplyPen(*this, state);
  if (fills) ApplyFill(*this, state);
  WritePen(out, state);

  BBox box;
  ClearBBox(box);
  const std::int32_t start = triples ? 1 : 0;
  AppendMoveTo(out, PointX(start), PointY(start));
  ExtendBBoxByPoint(box, PointX(start), PointY(start));
  auto appendCurve = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
    out.AppendPrintf("\n%2.2f %2.2f %2.2f %2.2f %2.2f %2.2f curveto", PointX(a), PointY(a),
                     PointX(b), PointY(b), PointX(c), PointY(c));
    ExtendBBoxByPoint(box, PointX(a), PointY(a));
    ExtendBBoxByPoint(box, PointX(b), PointY(b));
    ExtendBBoxByPoint(box, PointX(c), PointY(c));
  };
  for (std::int32_t i = start + 1; i + 2 < PointCount; i += 3) appendCurve(i, i + 1, i + 2);
  if (triples && (fills || Closed)) appendCurve(PointCount - 1, 0, 1);

  if (fills) {
    out += "\nclosepath";
    WriteFillPattern(box.MinX, box.MaxX, box.MinY, box.MaxY, out, state);
  } else {
    if (Closed) out += "\nclosepath";
    out += "\nstroke";
  }
  return out;
}

String VectorPolygon::ToPS(PsState* state) {
  if (PointData == nullptr || PointCount <= 0) return String();
  String out;
  ApplyPen(*this, state);
  ApplyFill(*this, state);
  WritePen(out, state);

  if (state != nullptr && state->NestTest == 1 && OwnerList != nullptr && PointCount > 2) {
    std::int32_t sum = 0;
    for (const VectorObject* obj = OwnerList->FirstChild; obj != nullptr && obj != this;
         obj = obj->NextObject) {
      sum += obj->HitTest(PointX(0), PointY(0));
      if (obj == OwnerList->LastChild) break;
    }
    if ((sum & 3) == 2) state->InvertFill = 1;
  }

  BBox box;
  ClearBBox(box);
  AppendMoveTo(out, PointX(0), PointY(0));
  ExtendBBoxByPoint(box, PointX(0), PointY(0));
  for (std::int32_t i = 1; i < PointCount; ++i) {
    AppendLineTo(out, PointX(i), PointY(i));
    ExtendBBoxByPoint(box, PointX(i), PointY(i));
  }
  if (Closed) out += "\nclosepath";
  WriteFillPattern(box.MinX, box.MaxX, box.MinY, box.MaxY, out, state);
  return out;
}

String PsSnippet::ToPS(PsState*) { return String(SnippetText); }
