/*
 * Steps PercentProgress over a freshly reset 80 x 25 text screen and compares the text it writes,
 * the cells that text lands in and the cursor left behind. The fixture parks the cursor at column
 * 10, row 3 first, because Start takes its saved cell from there. StepTo discards earlier output
 * and returns what the last step wrote, so a silent step gives an empty string.
 */
#include "vector/picture/progress.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/text_screen.h"
#include "platform/vga_adapter.h"
#include "vector/picture/console.h"

namespace {

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vga::SetWindowEnabled(false);
    bios::ResetTextScreenForTest(80, 25);
    InitConsole();
    DirectOutput = false;
    MoveCursor(10, 3);
  }
  // Steps up to `step` and gives what the last of them wrote.
  std::string StepTo(PercentProgress& p, int step) {
    while (p.Counter + 1 < step) p.Step();
    bios::TakePlainOutputForTest();
    EXPECT_EQ(p.Step(), 0);
    return std::string(bios::TakePlainOutputForTest());
  }
  static std::string Cells(int column, int row, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += static_cast<char>(bios::ScreenCell(static_cast<std::uint8_t>(column + i),
                                                 static_cast<std::uint8_t>(row)).character);
    return text;
  }
};

TEST_F(ProgressTest, ConstructorState) {
  PercentProgress p;
  EXPECT_EQ(p.Total, 1);
  EXPECT_EQ(p.Counter, 0);
  EXPECT_EQ(p.Caption, nullptr);
}

TEST_F(ProgressTest, EveryEighthStepWritesThePercentAtTheSavedCell) {
  PercentProgress p;
  p.Start(200, "Loading BMP");
  EXPECT_EQ(p.Total, 199);
  EXPECT_EQ(p.SavedX, 10);
  EXPECT_EQ(p.SavedY, 3);
  EXPECT_STREQ(p.Caption, "Loading BMP");
  const struct {
    int step;
    const char* text;
  } cases[] = {{1, "  0%"}, {9, "  4%"}, {193, " 96%"}, {200, ""}, {201, "101%"}};
  // Step 193 writes 193 * 100 / 199 = 96, rounded down; step 200 falls between two writing steps,
  // 193 and 201.
  for (const auto& c : cases) {
    EXPECT_EQ(StepTo(p, c.step), c.text) << "step " << c.step;
    // The cursor went back to the saved cell before writing.
    if (*c.text) {
      // Screen cells count from 0 and the cursor from 1, so (10, 3) is cell (9, 2).
      EXPECT_EQ(Cells(9, 2, 4), c.text);
    }
  }
  EXPECT_EQ(CursorColumn(), 14);
  EXPECT_EQ(CursorRow(), 3);
}

TEST_F(ProgressTest, TotalsOfOneAndZero) {
  PercentProgress p;
  p.Start(1, "one");
  EXPECT_EQ(p.Total, 1);
  EXPECT_EQ(StepTo(p, 1), "100%");
  EXPECT_EQ(StepTo(p, 9), "900%");  // wider than the field: never cut
  p.Start(0, "none");
  // 0 - 1 wraps in 16 bits.
  EXPECT_EQ(p.Total, 65535);
  EXPECT_EQ(p.Counter, 0);
  EXPECT_EQ(StepTo(p, 1), "  0%");
  EXPECT_EQ(StepTo(p, 657), "  1%");
}

}  // namespace
