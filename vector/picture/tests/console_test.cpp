/*
 * Drives the text console through the DOS text-file calls and checks the same output from three
 * sides: the cells on the modelled screen, the plain byte stream that leaves the program, and the
 * cursor. The screen has to be reset before InitConsole, since the console takes its window and
 * starting attribute from the screen it finds. Input tests load a key script first and then read a
 * line, a character or a key code. Taking the plain output also empties it, so each check sees
 * just the bytes written since the previous one. Settings such as DirectOutput, BreakCheck and
 * BreakFlag are globals, set directly by the tests.
 */
#include "vector/picture/console.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/text_file.h"
#include "platform/text_screen.h"
#include "platform/vga_adapter.h"

namespace {

// Takes a zero-based screen row, unlike CursorRow, which counts from 1 inside the window. The
// result includes trailing blanks, so on the 20-column screen it has 20 characters.
std::string RowText(std::uint8_t row) {
  std::string text;
  for (std::uint8_t c = 0; c < bios::TextColumns(); ++c)
    text += static_cast<char>(bios::ScreenCell(c, row).character);
  return text;
}

// A console on a fresh 20 x 4 screen; output is compared byte for byte.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vga::SetWindowEnabled(false);
    bios::ResetTextScreenForTest(20, 4);
    InitConsole();
    bios::EndKeyScriptForTest();
  }
  void TearDown() override {
    bios::EndKeyScriptForTest();
    dos::IoResult();
  }
  static void Write(const std::string& text) { dos::WriteText(dos::Output(), text); }
  static std::string Plain() { return std::string(bios::TakePlainOutputForTest()); }
  // A key is a BIOS word with the character in the low byte and the scan code in the high byte:
  // 0x1C0D is Enter, 0x0E08 Backspace. The script is replaced on each call, but the console's
  // previous line survives, which the recall tests depend on.
  static std::string ReadLineFromKeys(const std::vector<std::uint16_t>& keys) {
    bios::UseKeyScriptForTest(keys);
    std::string line;
    dos::ReadLine(dos::Input(), line);
    return line;
  }
};

TEST_F(ConsoleTest, StartsWithTheAttributeUnderTheCursorAndTheWholeScreen) {
  bios::ResetTextScreenForTest(30, 30);
  bios::WriteCharAttr('x', 0x9E, 1);  // blinking yellow on blue
  InitConsole();
  // The blink bit is dropped on the way in: 0x9E & 0x7F = 0x1E.
  EXPECT_EQ(TextAttribute, 0x1E);
  EXPECT_EQ(NormalAttribute, 0x1E);
  EXPECT_EQ(ScreenMode, 0x103);  // text mode 3 with more than 25 lines
  EXPECT_EQ(WindowBottomRight.column, 29);
  EXPECT_EQ(WindowBottomRight.row, 29);
  EXPECT_TRUE(DirectOutput);
  EXPECT_TRUE(BreakCheck);
  EXPECT_FALSE(EofCheck);
}

TEST_F(ConsoleTest, BiosPathTabCrLfBellAndTheAttributeEscape) {
  DirectOutput = false;
  // In the second row X goes to column 0, the escape swallows two bytes, and Y goes to column 1.
  // Three backspaces from column 2 reach 0 and stay there, so Z replaces X and the cursor ends in
  // column 2 counted from 1.
  Write("ab\tc\a\r\nX\x03\x1eY\x08\x08\x08Z");
  EXPECT_EQ(Plain(), "ab\tc\a\r\nXY\b\b\bZ");
  EXPECT_EQ(RowText(0), "ab      c           ");
  EXPECT_EQ(RowText(1), "ZY                  ");  // backspace stops at the left edge
  EXPECT_EQ(bios::ScreenCell(1, 1).attribute, 0x1E);
  EXPECT_EQ(bios::ScreenCell(0, 1).attribute, 0x1E);
  EXPECT_EQ(bios::ScreenCell(2, 0).attribute, 0x07);  // the tab wrote nothing
  EXPECT_EQ(TextAttribute, 0x1E);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(ConsoleTest, DirectPathWritesBlanksForTabsAndGlyphsForControls) {
  // The literal is split because "\x1ea" would be read as one longer hex escape, 'a' being a hex
  // digit.
  Write("\x03\x1e" "a\tb\a\b\r\n");
  EXPECT_EQ(Plain(), "a\tb\a\b\r\n");
  EXPECT_EQ(RowText(0), "a       b\a\b         ");
  EXPECT_EQ(bios::ScreenCell(4, 0).attribute, 0x1E);  // tab blanks take the attribute
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ConsoleTest, EscapeSplitAcrossWritesStillTakesTheNextByte) {
  // The first write ends in the middle of the escape, so the console must remember that an
  // attribute is due. Otherwise 0x4F would appear as the letter O.
  Write("\x03");
  Write("\x4Fz");
  EXPECT_EQ(Plain(), "z");
  EXPECT_EQ(bios::ScreenCell(0, 0).attribute, 0x4F);
}

TEST_F(ConsoleTest, WrapAndScrollOnBothPaths) {
  for (bool direct : {false, true}) {
    bios::ResetTextScreenForTest(20, 4);
    InitConsole();
    DirectOutput = direct;
    // 22 characters on 20 columns put "KL" on the second row. The line feed after "3" then scrolls
    // once, which moves "KL" to the top. The plain stream gets no line break for the wrap.
    Write("0123456789ABCDEFGHIJKL\r\n2\r\n3\r\n4");
    EXPECT_EQ(Plain(), "0123456789ABCDEFGHIJKL\r\n2\r\n3\r\n4") << direct;
    EXPECT_EQ(RowText(0), "KL                  ") << direct;
    EXPECT_EQ(RowText(1), "2                   ") << direct;
    EXPECT_EQ(RowText(3), "4                   ") << direct;
    EXPECT_EQ(CursorRow(), 4) << direct;
  }
}

// A window inside the screen: CR and wraps go to its left edge, a line feed
// on its bottom row scrolls only the window (the freed row takes the
// attribute of the moment) and cells outside it stay where they are.
TEST_F(ConsoleTest, OutputStaysInsideASmallerWindow) {
  for (bool direct : {false, true}) {
    bios::ResetTextScreenForTest(20, 4);
    InitConsole();
    DirectOutput = direct;
    bios::SetCursor(0, 2);
    bios::WriteCharAttr('q', 0x07, 1);
    bios::SetCursor(19, 3);
    bios::WriteCharAttr('r', 0x07, 1);
    WindowTopLeft = {5, 1};
    WindowBottomRight = {14, 3};
    // The cursor still stands at the 'r' marker, outside the new window, so it is brought inside
    // before writing.
    MoveCursor(1, 1);
    // The window is 10 columns by 3 rows. The digits fill its first row, "AB" wraps to the second
    // and C lands on the third. The last line feed scrolls inside the window after the attribute
    // became 0x2A, so the freed row carries that colour.
    Write("0123456789AB\r\nC\x03\x2A\r\nD");
    EXPECT_EQ(Plain(), "0123456789AB\r\nC\r\nD") << direct;
    EXPECT_EQ(RowText(0), "                    ") << direct;
    EXPECT_EQ(RowText(1), "     AB             ") << direct;
    EXPECT_EQ(RowText(2), "q    C              ") << direct;
    EXPECT_EQ(RowText(3), "     D             r") << direct;
    EXPECT_EQ(bios::ScreenCell(9, 3).attribute, 0x2A) << direct;   // the freed row
    EXPECT_EQ(bios::ScreenCell(15, 3).attribute, 0x07) << direct;  // outside the window
    EXPECT_EQ(CursorColumn(), 2) << direct;
    EXPECT_EQ(CursorRow(), 3) << direct;
    // A tab goes to the next multiple of 8 in screen columns on both paths.
    MoveCursor(1, 1);
    // The cursor is at screen column 5, so the tab stops at 8. Counting from the window's edge
    // would give 13.
    Write("\tx");
    EXPECT_EQ(bios::ScreenCell(8, 1).character, 'x') << direct;
  }
}

// Each erased character is echoed as backspace, blank, backspace. Key 19 erases one character like
// Backspace, while Esc and key 1 erase the whole line, one such triple for each character. The
// closing CR LF is echoed but is not part of the returned line.
TEST_F(ConsoleTest, LineInputEditingKeys) {
  const struct {
    std::vector<std::uint16_t> keys;
    const char* line;
    const char* echo;
  } cases[] = {
      {{'a', 'b', 'c', 0x0E08, 0x1C0D}, "ab", "abc\b \b\r\n"},
      {{0x0E08, 'a', 0x1C0D}, "a", "a\r\n"},  // backspace on an empty line does nothing
      {{'a', 19, 'b', 0x1C0D}, "b", "a\b \bb\r\n"},
      {{'a', 'b', 0x011B, 'x', 0x1C0D}, "x", "ab\b \b\b \bx\r\n"},
      {{'a', 'b', 1, 0x1C0D}, "", "ab\b \b\b \b\r\n"},
      {{'a', 7, 9, 0x4800, 'b', 0x1C0D}, "ab", "ab\r\n"},  // controls and cursor keys ignored
      {{26, 'q', 0x1C0D}, "q", "q\r\n"},                   // Ctrl-Z ignored without EofCheck
      {{}, "", "\r\n"},                                    // end of input reads as Enter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadLineFromKeys(c.keys), c.line);
    EXPECT_EQ(Plain(), c.echo);
  }
}

TEST_F(ConsoleTest, RecallKeysBringBackThePreviousLine) {
  ReadLineFromKeys({'h', 'e', 'l', 'l', 'o', 0x1C0D});
  // Key 4 copies one character of the previous line from the current position and key 6 copies the
  // rest. With "he" as the previous line, X takes position 0 and key 6 adds "e"; in the last call
  // key 6 has used up "Xe", so key 4 adds nothing.
  EXPECT_EQ(ReadLineFromKeys({4, 4, 0x1C0D}), "he");
  EXPECT_EQ(ReadLineFromKeys({'X', 6, 0x1C0D}), "Xe");  // the rest from this position
  EXPECT_EQ(ReadLineFromKeys({6, 4, 0x1C0D}), "Xe");
}

TEST_F(ConsoleTest, LineLengthIsCappedAtTheBufferAndRecallNeverExceedsIt) {
  std::vector<std::uint16_t> keys(200, 'a');
  keys.push_back(0x1C0D);
  const std::string line = ReadLineFromKeys(keys);
  EXPECT_EQ(line, std::string(dos::kTextInlineBuffer - 2, 'a'));
  // After 'b', key 6 copies the previous line from position 1, which fills the line to its cap.
  // Key 4 and 'c' then find no room and are dropped.
  EXPECT_EQ(ReadLineFromKeys({'b', 6, 4, 'c', 0x1C0D}), "b" + std::string(dos::kTextInlineBuffer - 3, 'a'));
}

TEST_F(ConsoleTest, CtrlZEndsTheLineWithEofCheck) {
  EofCheck = true;
  // No Enter is scripted: key 26 itself completes the line and is handed to the reader as a
  // character, without an echo.
  bios::UseKeyScriptForTest({'a', 26});
  EXPECT_EQ(dos::ReadChar(dos::Input()), 'a');
  EXPECT_EQ(dos::ReadChar(dos::Input()), 26);
  EXPECT_EQ(Plain(), "a");
}

TEST_F(ConsoleTest, ReadKeyCodeDeliversScanCodesAndCtrlBreak) {
  // A word with a zero low byte takes two calls, first 0 and then the scan code 0x48. The all-zero
  // word stands for Ctrl-Break and arrives as 3, and 0x1E61 gives just its character.
  bios::UseKeyScriptForTest({0x4800, 0x0000, 0x1E61});
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), 0x48);
  EXPECT_EQ(ReadKeyCode(), 3);
  EXPECT_EQ(ReadKeyCode(), 'a');
}

TEST_F(ConsoleTest, CursorServicesWorkInWindowCoordinates) {
  WindowTopLeft = {5, 1};
  WindowBottomRight = {14, 3};
  // Window positions count from 1 and screen positions from 0: column 5 + 3 - 1 = 7, row 1 + 2 - 1
  // = 2.
  MoveCursor(3, 2);
  std::uint8_t column = 0, row = 0;
  bios::GetCursor(column, row);
  EXPECT_EQ(column, 7);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 2);
  // Each pair lies just outside the 10 by 3 window on one side. Such a move is ignored, not
  // clamped, so the cursor stays at 3, 2.
  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 4}}) {
    MoveCursor(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r));
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 2);
  }
}

TEST_F(ConsoleTest, ClearToLineEndBlanksToTheWindowEdgeWithTheAttribute) {
  Write("abcdefghijklmnopqrs");
  WindowBottomRight.column = 15;
  // Window column 5 is screen column 4, so columns 4 to 15 are blanked and "qrs" from column 16 on
  // remains.
  MoveCursor(5, 1);
  TextAttribute = 0x2F;
  ClearToLineEnd();
  EXPECT_EQ(RowText(0), "abcd            qrs ");
  EXPECT_EQ(bios::ScreenCell(4, 0).attribute, 0x2F);
  EXPECT_EQ(bios::ScreenCell(16, 0).attribute, 0x07);
}

TEST_F(ConsoleTest, ToneProgramsTheTimerAndWaitAsksTheBios) {
  StopTone();
  StartTone(18);
  // The timer's divisor has 16 bits, and 1193180 / 18 is about 66288, too large to fit, so no tone
  // starts. At 200 Hz the quotient 5965.9 is cut to 5965.
  EXPECT_FALSE(pc::SpeakerOn());
  StartTone(200);
  EXPECT_TRUE(pc::SpeakerOn());
  EXPECT_EQ(pc::SpeakerDivisor(), 5965);
  StartTone(1000);
  EXPECT_EQ(pc::SpeakerDivisor(), 1193);
  StopTone();
  EXPECT_FALSE(pc::SpeakerOn());
  WaitMs(500);
  EXPECT_EQ(bios::LastWaitMicroseconds(), 500000u);
}

TEST(ConsoleDeathTest, CtrlBreakEndsAtTheNextWriteWithExitCode255) {
  // The statement runs in a child process and does its own set-up there, because this test does
  // not use the fixture and the write ends the process.
  EXPECT_EXIT(
      {
        vga::SetWindowEnabled(false);
        bios::ResetTextScreenForTest(20, 4);
        InitConsole();
        DirectOutput = false;
        BreakFlag = 1;
        dos::WriteText(dos::Output(), "x");
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(ConsoleTest, CtrlBreakIsIgnoredWithoutBreakCheck) {
  BreakCheck = false;
  BreakFlag = 1;
  Write("x");
  EXPECT_EQ(Plain(), "x");
  // The flag is a global. Left set, it could end the whole test program at a later write with
  // BreakCheck on.
  BreakFlag = 0;
}

}  // namespace
