/*
 * Carries drawing settings between style objects and a PsState. The pen, fill and font
 * constructors take a snapshot of the state, and ApplyTo puts the values back. Pen and fill colour
 * changes also raise bits in ChangeFlags, which build up over several calls because nothing here
 * clears them. The palette and bitmap styles hold counted references instead: taken on
 * construction, exchanged on assignment and given back in the destructor.
 */
#include "vecimage/attributes.h"

#include "vecimage/raster_refs.h"

PenStyle::PenStyle(const PsState& state)
    : PenColor(state.PenColor),
      DashStyle(state.DashStyle),
      LineCap(state.LineCap),
      LineJoin(state.LineJoin),
      LineWidth(state.LineWidth) {}

// Comparing before copying keeps the output small: applying the same pen twice raises no flag the
// second time, and a pen that differs only in width raises only Width.
void PenStyle::ApplyTo(PsState* state) {
  if (state == nullptr) return;
  if (!(PenColor == state->PenColor)) {
    state->PenColor = PenColor;
    state->ChangeFlags |= ps_change::PenColor;
  }
  if (DashStyle != state->DashStyle) {
    state->DashStyle = DashStyle;
    state->ChangeFlags |= ps_change::Dash;
  }
  if (LineCap != state->LineCap) {
    state->LineCap = LineCap;
    state->ChangeFlags |= ps_change::Cap;
  }
  if (LineJoin != state->LineJoin) {
    state->LineJoin = LineJoin;
    state->ChangeFlags |= ps_change::Join;
  }
  // The default width of -1 leaves the state's width alone, while 0 is a real width and is
  // applied. A NaN fails the first comparison and is skipped too.
  if (LineWidth >= 0 && LineWidth != state->LineWidth) {
    state->LineWidth = LineWidth;
    state->ChangeFlags |= ps_change::Width;
  }
}

FillStyle::FillStyle(const PsState& state)
    : FillColor(state.FillColor),
      BackColor(state.BackColor),
      FillPattern(state.FillPattern) {}

void FillStyle::ApplyTo(PsState* state) {
  if (state == nullptr) return;
  if (!(FillColor == state->FillColor)) {
    state->FillColor = FillColor;
    state->ChangeFlags |= ps_change::FillColor;
  }
  if (FillPattern != state->FillPattern) state->FillPattern = FillPattern;
  state->BackColor = BackColor;
}

// ORed in, so that features already collected from other objects stay set.
void FillStyle::Features(PsFeature& flags) { flags |= FillPatternFeature(FillPattern); }

FontStyle::FontStyle(const PsState& state)
    : FontId(state.FontId),
      TextColor(state.TextColor),
      FontSize(state.FontSize),
      FontSize2(state.FontSize2),
      FontWeight(state.FontWeight),
      FontFlags(state.FontFlags),
      Italic(state.Italic) {}

void FontStyle::ApplyTo(PsState* state) {
  if (state == nullptr) return;
  if (FontId != state->FontId) state->FontId = FontId;
  if (FontSize != state->FontSize) state->FontSize = FontSize;
  if (FontWeight != state->FontWeight) state->FontWeight = FontWeight;
  if (Italic != state->Italic) state->Italic = Italic;
  if (FontFlags != state->FontFlags) state->FontFlags = FontFlags;
}

PaletteStyle::PaletteStyle(APalette* palette)
    : StylePalette(shared_ref::Take(palette)) {}

// A copy needs a reference of its own; with a plain pointer copy both destructors would release
// the same one.
PaletteStyle::PaletteStyle(const PaletteStyle& other)
    : VectorAttribute(other), StylePalette(shared_ref::Take(other.StylePalette)) {}

PaletteStyle& PaletteStyle::operator=(const PaletteStyle& other) {
  VectorAttribute::operator=(other);
  ReplaceHeld(StylePalette, other.StylePalette);
  return *this;
}

PaletteStyle::~PaletteStyle() { shared_ref::Release(StylePalette); }

void PaletteStyle::ApplyTo(PsState* state) {
  if (state == nullptr) return;
  // The state gets its own reference, so it can outlive this style.
  ReplaceHeld(state->StatePalette, StylePalette);
}

BitmapStyle::BitmapStyle(Raster2DAbstract* raster, APalette* palette)
    : StylePalette(shared_ref::Take(palette)), StyleRaster(shared_ref::Take(raster)) {}

// The members are initialised in the order they are declared, palette before raster, whatever the
// order of this list.
BitmapStyle::BitmapStyle(const BitmapStyle& other)
    : VectorAttribute(other),
      StylePalette(shared_ref::Take(other.StylePalette)),
      StyleRaster(shared_ref::Take(other.StyleRaster)) {}

BitmapStyle& BitmapStyle::operator=(const BitmapStyle& other) {
  VectorAttribute::operator=(other);
  ReplaceHeld(StylePalette, other.StylePalette);
  ReplaceHeld(StyleRaster, other.StyleRaster);
  return *this;
}

// Gives back exactly the two references that the constructors took or the assignment exchanged.
BitmapStyle::~BitmapStyle() {
  shared_ref::Release(StyleRaster);
  shared_ref::Release(StylePalette);
}

void BitmapStyle::ApplyTo(PsState* state) {
  if (state == nullptr) return;
  ReplaceHeld(state->StateRaster, StyleRaster);
}
