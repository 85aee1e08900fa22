/*
 * Copies, assigns and destroys the export state while keeping its two counted references in
 * balance. Copy constructor and assignment share CopyPlainFields for the plain values and treat
 * the font name and the references separately.
 */
#include "vecimage/ps_state.h"

#include "vecimage/raster_refs.h"

PsState::PsState() = default;

PsState::PsState(const PsState& other)
    : FontName(other.FontName),
      StatePalette(shared_ref::Take(other.StatePalette)),
      StateRaster(shared_ref::Take(other.StateRaster)) {
  CopyPlainFields(other);
}

PsState& PsState::operator=(const PsState& other) {
  if (this == &other) return *this;
  CopyPlainFields(other);
  FontName = other.FontName;
  ReplaceHeld(StatePalette, other.StatePalette);
  ReplaceHeld(StateRaster, other.StateRaster);
  return *this;
}

PsState::~PsState() {
  shared_ref::Release(StatePalette);
  shared_ref::Release(StateRaster);
  FontName.Erase();
}

// A new plain field must be added here, or copies lose its value without any error.
void PsState::CopyPlainFields(const PsState& other) {
  FontId = other.FontId;
  FontSize = other.FontSize;
  FontSize2 = other.FontSize2;
  LineWidth = other.LineWidth;
  HatchStep = other.HatchStep;
  FontWeight = other.FontWeight;
  FontFlags = other.FontFlags;
  Italic = other.Italic;
  // Pending changes travel too: a copy still has the same pen commands to write.
  ChangeFlags = other.ChangeFlags;
  FillPattern = other.FillPattern;
  DashStyle = other.DashStyle;
  LineCap = other.LineCap;
  LineJoin = other.LineJoin;
  NestTest = other.NestTest;
  FillColor = other.FillColor;
  BackColor = other.BackColor;
  PenColor = other.PenColor;
  TextColor = other.TextColor;
  InvertFill = other.InvertFill;
}
