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
  // True without runs or when no run has any text.
  bool IsEmpty() const;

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

// Adds s in the font the state's Italic and FontWeight choose ("Times-Roman",
// "Times-Bold", "Times-Italic", "Times-BoldItalic").
void AddText(VectorText& text, String s, const PsState& state);
// Adds s (its parentheses escaped) in font at the state's FontSize and
// TextColor: appended to the last run when that run has the same font, size
// and colour, else as a new run. An empty s adds nothing, and nothing is
// added when the run array cannot grow. An odd run of backslashes before a
// parenthesis, a newline or the end of s gets one backslash more, so that it
// prints as it reads and leaves the PostScript strings balanced.
void AddRun(VectorText& text, String s, const char* font, const PsState& state);

// Rough size of the text for layout: per-letter widths of a Times face and
// one line height per line, markup counted by its letters only.
void TextExtent(const VectorText& text, float& width, float& height);
// Newlines in s plus 1.
int CountLines(const char* s);

// "/name findfont", the size and " scalefont" when size > 0.005, " setfont".
void WriteFontPS(String& out, float size, const char* name);
// "R G B setrgbcolor" with each byte x 1/256, without a leading newline.
void WriteColorPS(String& out, const unsigned char rgb[3]);
// Rewrites every occurrence of markup so that c is shown on its own between
// the PostScript texts before and after. The search goes on behind each
// rewritten piece, so markup inside before or after is left as it is.
void ReplaceMarkup(String& text, const char* markup, char c, const String& after,
                   const String& before);
// Rewrites the accent markup of a run text into PostScript string seams that
// the accentshow and ACCENTSHOW procedures draw; text without markup is left
// as it is.
void RewriteAccents(String& text);
