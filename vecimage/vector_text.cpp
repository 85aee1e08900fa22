/*
 * Manages the storage and placement of text objects and PostScript snippets, and reports which
 * prolog procedures they need by searching their PostScript for names. Duplicates are deep, so
 * each object frees only its own memory.
 */
#include "vecimage/vector_text.h"

#include <cstring>

#include "base/memory.h"

VectorText::~VectorText() {
  if (Runs != nullptr) {
    for (std::int32_t i = 0; i < RunCount; ++i) delete Runs[i];
    MemFree(Runs);
  }
  Runs = nullptr;
  RunCount = 0;
}

void VectorText::Transform(PointTransformer& map) {
  // The pivot must be made absolute before TextX and TextY change. Doubling x with TextX = 10 and
  // PivotDX = 5 maps 15 to 30 and 10 to 20, leaving PivotDX = 10.
  float pivotX = TextX + PivotDX;
  float pivotY = TextY + PivotDY;
  map.MapPoint(&pivotX, &pivotY);
  map.MapPoint(&TextX, &TextY);
  PivotDX = pivotX - TextX;
  PivotDY = pivotY - TextY;
}

void VectorText::Features(PsFeature& flags) {
  // ToPS rewrites accent markup inside the runs, so this call can change RunText; with a null
  // state no pen or font tracking is touched.
  const String text = ToPS(nullptr);
  if (StrStr(text.Text(), "accentshow") != nullptr) flags |= ps_feature::AccentShow;
  if (StrStr(text.Text(), "ACCENTSHOW") != nullptr) flags |= ps_feature::AccentShowCaps;
}

VectorObject* VectorText::Duplicate() const {
  auto* copy = new VectorText;
  copy->TextX = TextX;
  copy->TextY = TextY;
  copy->TextAngle = TextAngle;
  copy->PivotDX = PivotDX;
  copy->PivotDY = PivotDY;
  copy->TextAlign = TextAlign;
  copy->TextBackground = TextBackground;
  if (Runs == nullptr || RunCount <= 0) return copy;
  // Zeroed slots keep entries that are null in the source null in the copy.
  copy->Runs = static_cast<TextRun**>(
      MemAllocZeroed(static_cast<std::size_t>(RunCount), sizeof(TextRun*)));
  if (copy->Runs == nullptr) return copy;  // a copy without text rather than none
  copy->RunCount = RunCount;
  for (std::int32_t i = 0; i < RunCount; ++i) {
    if (Runs[i] != nullptr) copy->Runs[i] = new TextRun(*Runs[i]);
  }
  return copy;
}

PsSnippet::~PsSnippet() {
  MemFree(SnippetText);
  SnippetText = nullptr;
}

void PsSnippet::Features(PsFeature& flags) {
  if (SnippetText == nullptr) return;
  if (std::strstr(SnippetText, "DrawEllipse") != nullptr) flags |= ps_feature::DrawEllipse;
  if (std::strstr(SnippetText, "accentshow") != nullptr) flags |= ps_feature::AccentShow;
  if (std::strstr(SnippetText, "ACCENTSHOW") != nullptr) flags |= ps_feature::AccentShowCaps;
}

VectorObject* PsSnippet::Duplicate() const {
  char* text = nullptr;
  if (SnippetText != nullptr) {
    const std::size_t bytes = std::strlen(SnippetText) + 1;
    text = static_cast<char*>(MemAlloc(bytes));
    // When the allocation fails, text stays null and the copy is a snippet without text.
    if (text != nullptr) std::memcpy(text, SnippetText, bytes);
  }
  return new PsSnippet(text);
}
