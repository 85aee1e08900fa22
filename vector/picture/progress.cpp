/*
 * Prints a running percentage: Start saves the divisor and the cursor cell, and Step returns to
 * that cell before each write.
 */
#include "vector/picture/progress.h"

#include <string>

#include "platform/text_file.h"
#include "vector/picture/console.h"

PercentProgress::PercentProgress() : Total(1), Counter(0), Caption(nullptr), SavedX(0), SavedY(0) {}

void PercentProgress::Start(std::uint16_t total, const char* caption) {
  Total = static_cast<std::uint16_t>(total - 1);
  // Step divides by Total, so 0 must not stay.
  if (Total == 0) Total = 1;
  Counter = 0;
  Caption = caption;
  SavedX = CursorColumn();
  SavedY = CursorRow();
}

std::int16_t PercentProgress::Step() {
  ++Counter;
  // With 200 steps, step 193 writes 19300 / 199 = 96.
  if (Counter % 8 == 1) {
    MoveCursor(SavedX, SavedY);
    const std::uint32_t percent = std::uint32_t{Counter} * 100 / Total;
    // The field is three characters wide and grows for larger values.
    std::string text = std::to_string(percent);
    if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
    text += '%';
    dos::WriteText(dos::Output(), text);
  }
  return 0;
}
