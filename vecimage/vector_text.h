#pragma once
// Text objects (a list of runs, each with its own font, size and colour) and
// literal PostScript snippets.

#include <cstdint>

#include "base/dyn_string.h"
#include "vecimage/ps_state.h"
#include "vecimage/vector_object.h"

// One stretch of text in one font, size and colour.
struct TextRun {
  String RunFont;  // PostScript font name
  String RunText;  // body of a PostScript string (parentheses escaped)
  float RunSize = 0.0f;
  RGBTriple RunColor;
};

class VectorText : public VectorObject {
 public:
  VectorText() = default;
  ~VectorText() override;

  String ToPS(PsState* state) override;
  // Maps the position and the absolute pivot, keeping the pivot relative.
  void Transform(PointTransformer& map) override;
  // Looks for the accent procedures in the text's own PostScript.
  void Features(PsFeature& flags) override;
  // Copies the placement and every run (null entries stay null).
  VectorObject* Duplicate() const override;

  float TextX = 0.0f;
  float TextY = 0.0f;
  float TextAngle = 0.0f;  // degrees
  float PivotDX = 0.0f;    // pivot relative to (TextX, TextY)
  float PivotDY = 0.0f;
  std::uint8_t TextAlign = 0;       // bits 1, 2: 2 right, 6 centred, else left
  std::uint8_t TextBackground = 0;  // 2: a box in BackColor behind the text
  // RunCount owned runs (entries may be null); the array comes from
  // MemAlloc/MemRealloc, the runs from new.
  TextRun** Runs = nullptr;
  std::int32_t RunCount = 0;
};

// A piece of PostScript written as it is.
class PsSnippet : public VectorObject {
 public:
  // Takes ownership of text (a NUL-terminated block from MemAlloc; may be null).
  explicit PsSnippet(char* text) : SnippetText(text) {}
  ~PsSnippet() override;

  String ToPS(PsState* state) override;
  // The prolog procedures the text calls by name.
  void Features(PsFeature& flags) override;
  VectorObject* Duplicate() const override;

  char* SnippetText = nullptr;
};
