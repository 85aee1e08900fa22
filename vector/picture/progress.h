#pragma once
// vector's percent progress indicator: printed at the console cell where
// Start found the cursor, every eighth step.

#include <cstdint>

class PercentProgress {
 public:
  PercentProgress();
  virtual ~PercentProgress() = default;

  // Expects `total` steps (Total := total - 1 in 16 bits, 0 replaced by 1)
  // and saves the cursor position.
  virtual void Start(std::uint16_t total, const char* caption);
  // Counts one step; steps 1, 9, 17, ... write the percentage right-aligned
  // in three characters and "%" at the saved position. Always 0 (go on).
  virtual std::int16_t Step();

  std::uint16_t Total;
  std::uint16_t Counter;
  const char* Caption;
  std::uint8_t SavedX;
  std::uint8_t SavedY;
};
