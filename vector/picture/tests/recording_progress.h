#pragma once
// A progress indicator for the reader tests: records every Start as
// "caption:total" and counts the steps.

#include <cstdint>
#include <string>
#include <vector>

#include "vector/picture/progress.h"

class RecordingProgress : public PercentProgress {
 public:
  enum Counting { kStepsOverTheRun, kStepsPerStart };
  explicit RecordingProgress(Counting counting = kStepsOverTheRun) : counting_(counting) {}

  void Start(std::uint16_t total, const char* caption) override {
    starts.push_back(std::string(caption) + ":" + std::to_string(total));
    if (counting_ == kStepsPerStart) steps = 0;
  }
  std::int16_t Step() override {
    ++steps;
    return 0;
  }

  std::vector<std::string> starts;
  int steps = 0;

 private:
  Counting counting_;
};
