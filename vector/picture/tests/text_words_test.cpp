// vector's word, line and hexadecimal readers on run-time text files.

#include "vector/picture/text_words.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_file.h"
#include "test_files.h"

namespace {

class TextWordsTest : public ::testing::Test {
 protected:
  void Open(const std::string& text) {
    const auto path = test_files::ScratchDir() / "words.txt";
    test_files::WriteFile(path, test_files::Bytes(text.begin(), text.end()));
    // The result is dropped, so that the check after ResetText is about this open and not about
    // something before it.
    dos::IoResult();
    dos::AssignText(file, path.string());
    dos::ResetText(file);
    ASSERT_EQ(dos::IoResult(), 0);
  }
  void TearDown() override {
    dos::CloseText(file);
    dos::IoResult();
  }
  dos::TextFile file;
};

// ReadWord hands back the character that ended the word in current, which tells a tab from a line
// end and from the end of the file.
TEST_F(TextWordsTest, WordsEndAtBlanksTabsAndLineEnds) {
  Open("  first\tsecond\r\n\x0bthird");
  char current = 0;
  EXPECT_EQ(ReadWord(file, current), "first");
  EXPECT_EQ(current, '\t');
  EXPECT_EQ(ReadWord(file, current), "second");
  EXPECT_EQ(current, '\r');
  EXPECT_EQ(ReadWord(file, current), "\x0bthird");  // a vertical tab is no separator
  // The text holds no byte 26; the reader reports the DOS end-of-file character when the file runs
  // out in a word.
  EXPECT_EQ(current, 26);
  EXPECT_EQ(ReadWord(file, current), "");
}

TEST_F(TextWordsTest, LongWordsAreReadWholeAndCut) {
  Open(std::string(300, 'w') + " next");
  char current = 0;
  // The other 45 letters are consumed too; otherwise the next call would return them instead of
  // "next".
  EXPECT_EQ(ReadWord(file, current), std::string(255, 'w'));
  EXPECT_EQ(current, ' ');
  EXPECT_EQ(ReadWord(file, current), "next");
}

TEST_F(TextWordsTest, LineSkipperConsumesTheLineEnd) {
  Open("skip me\nkeep\r\nlast");
  SkipTextLine(file);
  char current = 0;
  EXPECT_EQ(ReadWord(file, current), "keep");
  // ReadWord has already taken the carriage return, so this call only finds the line feed and
  // leaves "last" unread.
  SkipTextLine(file);  // the line feed after the carriage return
  EXPECT_EQ(ReadWord(file, current), "last");
}

TEST_F(TextWordsTest, HexBytesSkipOtherCharacters) {
  Open(" ;AB ab 0f x");
  // The blank and the semicolon are passed over, then A and B give 10 * 16 + 11 = 171; lower case
  // counts the same.
  EXPECT_EQ(ReadTextHexByte(file), 171);
  EXPECT_EQ(ReadTextHexByte(file), 171);
  EXPECT_EQ(ReadTextHexByte(file), 15);
  EXPECT_EQ(ReadTextHexByte(file), 0);  // the file ends before a digit
}

TEST_F(TextWordsTest, UncheckedSecondCharacterIsOredIn) {
  // 'Z' gives 90 - 48 - 7 = 35 = 0x23, ORed into 0xA0; '/' gives -1.
  Open("AZ 1/");
  // ORed, 0xA0 and 0x23 share bit 5 and give 0xA3, where a sum would give 0xC3.
  EXPECT_EQ(ReadTextHexByte(file), 0xA3);
  // The -1 has all bits set, so it swamps the 0x10 of the first digit.
  EXPECT_EQ(ReadTextHexByte(file), 0xFF);
}

}  // namespace
