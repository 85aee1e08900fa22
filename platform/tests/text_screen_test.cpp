/*
 * Checks the emulated text screen: cursor, character and attribute cells, window scrolling, the
 * byte view of text memory, and plain output. Screen tests write through one call and read back
 * through another, and the fixture gives each of them a small screen of 10 columns and 4 rows.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

namespace {

// Reads the cells directly, so the cursor is not moved.
std::string RowText(std::uint8_t row, std::uint8_t columns) {
  std::string text;
  for (std::uint8_t c = 0; c < columns; ++c) text += static_cast<char>(bios::ScreenCell(c, row).character);
  return text;
}

class TextScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { bios::ResetTextScreenForTest(10, 4); }
};

TEST_F(TextScreenTest, CharactersCursorAndDataWords) {
  EXPECT_EQ(bios::TextColumns(), 10);
  EXPECT_EQ(bios::FontInfoLastRow(), 3);
  EXPECT_EQ(bios::BiosDataVideoMode(), 3);
  EXPECT_EQ(bios::BiosDataColumns(), 10);
  // The attribute is in the high byte and the character in the low one: 7 and a space on a fresh
  // screen.
  EXPECT_EQ(bios::ReadCharAttr(), 0x0720);
  bios::SetCursor(8, 1);
  bios::WriteCharAttr('x', 0x1E, 5);  // runs on into the next row, the cursor stays
  std::uint8_t column = 0, row = 0;
  bios::GetCursor(column, row);
  EXPECT_EQ(column, 8);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(bios::ReadCharAttr(), 0x1E78);
  EXPECT_EQ(RowText(1, 10), "        xx");
  EXPECT_EQ(RowText(2, 10), "xxx       ");
  // Positions beyond the screen are clamped to the last cell, column 9 of row 3.
  bios::SetCursor(200, 200);
  bios::GetCursor(column, row);
  EXPECT_EQ(column, 9);
  EXPECT_EQ(row, 3);
  bios::WriteCharAttr('z', 7, 5);  // past the screen end: dropped
  EXPECT_EQ(bios::ScreenCell(9, 3).character, 'z');
}

TEST_F(TextScreenTest, ScrollMovesTheWindowAndClearsWithTheAttribute) {
  for (std::uint8_t r = 0; r < 4; ++r) {
    bios::SetCursor(0, r);
    bios::WriteCharAttr(static_cast<std::uint8_t>('0' + r), 7, 10);
  }
  // Scrolls columns 2 to 5 of rows 1 to 3 up by one line; cells outside keep their digits and the
  // freed bottom line takes attribute 0x4F.
  bios::ScrollUp(1, 0x4F, 2, 1, 5, 3);
  EXPECT_EQ(RowText(0, 10), "0000000000");
  EXPECT_EQ(RowText(1, 10), "1122221111");
  EXPECT_EQ(RowText(2, 10), "2233332222");
  EXPECT_EQ(RowText(3, 10), "33    3333");
  EXPECT_EQ(bios::ScreenCell(3, 3).attribute, 0x4F);
  // A count of zero clears the whole window instead of moving it.
  bios::ScrollUp(0, 0x07, 0, 0, 9, 0);
  EXPECT_EQ(RowText(0, 10), "          ");
}

TEST_F(TextScreenTest, TextMemoryIsTheCells) {
  // Each cell takes two bytes, character first: column 2 of row 1 is cell 12, so bytes 24 and 25.
  bios::TextMemoryWrite((1 * 10 + 2) * 2, 'Q');
  bios::TextMemoryWrite((1 * 10 + 2) * 2 + 1, 0x21);
  EXPECT_EQ(bios::ScreenCell(2, 1).character, 'Q');
  EXPECT_EQ(bios::ScreenCell(2, 1).attribute, 0x21);
  EXPECT_EQ(bios::TextMemoryRead((1 * 10 + 2) * 2), 'Q');
  bios::TextMemoryWrite(80, 'x');  // one past the last cell
  EXPECT_EQ(bios::TextMemoryRead(80), 0);
}

TEST_F(TextScreenTest, PlainOutputPassesBytesUnchanged) {
  bios::PlainOutput("a\tb\r\n\a");
  bios::Teletype(7);
  EXPECT_EQ(bios::TakePlainOutputForTest(), "a\tb\r\n\a");
  // Taking the output also empties it, so a second take finds nothing.
  EXPECT_EQ(bios::TakePlainOutputForTest(), "");
}

}  // namespace
