/*
 * Checks what the tokenizer readers return and exactly where they leave the file, since a caller's
 * next read depends on both. FileWith turns a byte string into an open file, a reader runs on it,
 * and the checks then look at the result, the character that ended the token and, through getc or
 * RestOf, the bytes still unread. Tests on the fixture run once per current-character style; the
 * plain tests pick a style by hand or cover readers that have none. The closing test sends
 * pseudo-random bytes through the readers in turn to check bounds and progress.
 */
#include "base/tokenizer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "base/dyn_string.h"
#include "base/memory.h"
#include "base/tests/test_support.h"

namespace {

using test_support::FileWith;
using test_support::RestOf;

// Both current-character styles: the variable, or the pushed-back character.
enum class Style { kVariable, kPushBack };

// Lets one test body serve both styles. In the push-back style HandedBack takes the character out
// of the file, so calling it between two readers would change what the second one sees.
class TokenizerStyles : public testing::TestWithParam<Style> {
 protected:
  int* Current() { return GetParam() == Style::kVariable ? &current_ : nullptr; }
  // The character handed back: from the variable, or read again from the file.
  int HandedBack(std::FILE* f) { return GetParam() == Style::kVariable ? current_ : std::getc(f); }
  // Starts as a blank because a reader given no variable also starts from a blank; both styles
  // then begin alike.
  int current_ = ' ';
};

// Runs each fixture test twice. The generator replaces the numeric suffix, giving names such as
// Styles/TokenizerStyles.ReadTokenWords/PushBack.
INSTANTIATE_TEST_SUITE_P(Styles, TokenizerStyles, testing::Values(Style::kVariable, Style::kPushBack),
                         [](const testing::TestParamInfo<Style>& info) {
                           return info.param == Style::kVariable ? std::string("Variable") : std::string("PushBack");
                         });

// ---------------------------------------------------------------- ReadInt

TEST_P(TokenizerStyles, ReadIntHandsBackTheEndingCharacter) {
  auto f = FileWith("   -42,");
  // Starts as the opposite of the expected value, so the check fails if ReadInt does not write it.
  bool ok = false;
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), -42);
  EXPECT_TRUE(ok);
  EXPECT_EQ(HandedBack(f.get()), ',');
}

// The 7 on the next line must stay unread: a missing number ends the search at the line end.
TEST_P(TokenizerStyles, ReadIntStopsAtALineEndReadDuringTheSkip) {
  auto f = FileWith("  \n7");
  bool ok = true;
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(HandedBack(f.get()), '\n');
}

// The minus is already consumed when the x turns up, and just the x is handed back, so a following
// reader cannot tell that a sign was there.
TEST_P(TokenizerStyles, ReadIntMinusThenLetterLosesTheSign) {
  auto f = FileWith("-x");
  bool ok = true;
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(HandedBack(f.get()), 'x');
}

TEST_P(TokenizerStyles, ReadIntAtTheEndOfTheFile) {
  auto f = FileWith("12");
  bool ok = false;
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), 12);
  EXPECT_TRUE(ok);
  EXPECT_EQ(HandedBack(f.get()), EOF);
  // A second read at the end must fail cleanly in both styles: the variable already holds EOF,
  // while the push-back style meets it again through getc.
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), 0);
  EXPECT_FALSE(ok);
}

TEST_P(TokenizerStyles, ReadIntSkipsZeroBytesAndTakesNoPlus) {
  // The explicit length is needed because the text begins with zero bytes, where a plain C string
  // would end.
  auto f = FileWith(std::string("\0\0 5 +3", 7));
  bool ok = false;
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), 5);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadInt(f.get(), Current(), &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(HandedBack(f.get()), '+');
}

TEST_P(TokenizerStyles, ReadIntWrapsLikeUnsigned32Bits) {
  auto f = FileWith("4294967297 99999999999 -2147483648");
  EXPECT_EQ(ReadInt(f.get(), Current()), 1);
  // Keeps the low 32 bits: 99999999999 - 23 * 4294967296 = 1215752191.
  EXPECT_EQ(ReadInt(f.get(), Current()), static_cast<std::int32_t>(99999999999ull & 0xffffffffu));
  // The digits give 0x80000000, and negating that in unsigned arithmetic gives the same bits,
  // which read as INT32_MIN.
  EXPECT_EQ(ReadInt(f.get(), Current()), INT32_MIN);
}

// Only a line end read during the skip stops ReadInt. One already held in the variable counts as
// white space, which lets a caller go on to the next line after a number that ended the previous
// one.
TEST(ReadInt, LineEndAsCurrentCharacterIsPassedOver) {
  auto f = FileWith("7");
  int current = '\n';
  bool ok = false;
  EXPECT_EQ(ReadInt(f.get(), &current, &ok), 7);
  EXPECT_TRUE(ok);
}

TEST(ReadInt, SequenceOfNumbersWithTheVariable) {
  auto f = FileWith("1 2\t3\n");
  int current = ' ';
  EXPECT_EQ(ReadInt(f.get(), &current), 1);
  EXPECT_EQ(ReadInt(f.get(), &current), 2);
  EXPECT_EQ(ReadInt(f.get(), &current), 3);
  EXPECT_EQ(current, '\n');
}

// getc returns 255 for this byte, distinct from EOF. Narrowing it to a signed char on the way
// would make the two equal.
TEST(ReadInt, ByteFFIsNotTheEndOfTheFile) {
  auto f = FileWith("\xff" "5");
  int current = ' ';
  bool ok = true;
  EXPECT_EQ(ReadInt(f.get(), &current, &ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(current, 0xff);
  EXPECT_EQ(std::getc(f.get()), '5');
}

// ---------------------------------------------------------------- ReadDouble

TEST_P(TokenizerStyles, ReadDoubleOfExponentForm) {
  auto f = FileWith("1.5e3 ");
  current_ = EOF;  // nothing to take over in the variable style
  EXPECT_EQ(ReadDouble(f.get(), Current()), 1500.0);
  EXPECT_EQ(HandedBack(f.get()), ' ');
}

TEST(ReadDouble, LongestValidPrefixAndVariableFirstCharacter) {
  // All three characters 1-2 are collected, since a minus is allowed anywhere in the text, but
  // conversion stops after the 1. The unused -2 is consumed too, so the semicolon comes next.
  auto f = FileWith("1-2;");
  EXPECT_EQ(ReadDouble(f.get()), 1.0);
  EXPECT_EQ(std::getc(f.get()), ';');

  auto g = FileWith("25;");
  int current = '-';
  EXPECT_EQ(ReadDouble(g.get(), &current), -25.0);
  EXPECT_EQ(current, ';');

  auto h = FileWith(".5");
  // The held character starts the text unchecked, giving "x.5", which has no valid numeric prefix.
  current = 'x';
  EXPECT_EQ(ReadDouble(h.get(), &current), 0.0);

  auto e = FileWith("");
  EXPECT_EQ(ReadDouble(e.get()), 0.0);
}

// The text holds 31 characters. Without a variable the remaining 9 of the 40 stay in the file;
// with one, a further character moves into it and 8 stay.
TEST(ReadDouble, FullTextKeepsItsLastCharacter) {
  const std::string digits(40, '1');
  auto f = FileWith(digits);
  EXPECT_DOUBLE_EQ(ReadDouble(f.get()), 1111111111111111111111111111111.0);  // 31 digits
  EXPECT_EQ(RestOf(f.get()), std::string(9, '1'));

  auto g = FileWith(digits);
  int current = EOF;
  ReadDouble(g.get(), &current);
  EXPECT_EQ(current, '1');  // the 32nd character, read after the full text
  EXPECT_EQ(RestOf(g.get()), std::string(8, '1'));
}

TEST(ReadDouble, DecimalPointWhateverTheLocale) {
  // The spelling of the encoding suffix differs between systems, so several names are tried and
  // the first one installed is used.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* set = nullptr;
  for (const char* name : names)
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  if (!set) GTEST_SKIP() << "no locale with a decimal comma is installed (package locales-all)";
  auto f = FileWith("2.75 ");
  const double v = ReadDouble(f.get());
  // The locale belongs to the whole process, so it is put back before the check and later tests
  // run with a decimal point again.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(v, 2.75);
}

// ---------------------------------------------------------------- ReadToken

TEST_P(TokenizerStyles, ReadTokenCutsALongWord) {
  // A size of 4 leaves room for three characters and the terminator. The d is handed back, so
  // another call would read "def" as a word of its own.
  auto f = FileWith("  abcdef gh");
  char word[4];
  ReadToken(f.get(), word, 4, Current());
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(HandedBack(f.get()), 'd');
}

TEST_P(TokenizerStyles, ReadTokenWords) {
  // ReadToken passes over line ends like other blanks, unlike ReadInt, so "three" is found on the
  // second line.
  auto f = FileWith("\tone  two\nthree");
  char word[16];
  ReadToken(f.get(), word, sizeof word, Current());
  EXPECT_STREQ(word, "one");
  ReadToken(f.get(), word, sizeof word, Current());
  EXPECT_STREQ(word, "two");
  ReadToken(f.get(), word, sizeof word, Current());
  EXPECT_STREQ(word, "three");
  EXPECT_EQ(HandedBack(f.get()), EOF);
  ReadToken(f.get(), word, sizeof word, Current());
  EXPECT_STREQ(word, "");
}

TEST_P(TokenizerStyles, ByteFFInsideAWordOrALineIsNotTheEndOfTheFile) {
  // The literals are split after \xff because a following b would be taken as another hexadecimal
  // digit of the escape.
  auto f = FileWith("a\xff" "b c\xff" "d\nrest");
  char word[16];
  ReadToken(f.get(), word, sizeof word, Current());
  EXPECT_STREQ(word, "a\xff" "b");
  SkipLine(f.get(), Current());
  // SkipLine consumes the line end in both styles, so without the variable there is nothing to
  // hand back, and HandedBack would take the r of "rest".
  if (GetParam() == Style::kVariable) {
    EXPECT_EQ(current_, '\n');
  }
  EXPECT_EQ(RestOf(f.get()), "rest");
}

TEST(ReadToken, NonPositiveMaximumStoresNothing) {
  auto f = FileWith("word");
  // The buffer passed is the second element, so a terminator written at index max_len - 1 = -1
  // would show up in the first.
  char guard[2] = {'G', 'H'};
  ReadToken(f.get(), guard + 1, 0);
  ReadToken(f.get(), guard + 1, -5);
  ReadToken(f.get(), nullptr, 10);
  EXPECT_EQ(guard[0], 'G');
  EXPECT_EQ(guard[1], 'H');
  EXPECT_EQ(RestOf(f.get()), "word");
  auto g = FileWith("word");
  char one[1] = {'X'};
  // With room for the terminator alone, the w that ended the skip is pushed back and the whole
  // word remains.
  ReadToken(g.get(), one, 1);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(RestOf(g.get()), "word");
}

// ---------------------------------------------------------------- SkipLine and ReadLine

TEST_P(TokenizerStyles, SkipLineStopsAtTheCarriageReturn) {
  auto f = FileWith("rest of line\r\nnext");
  SkipLine(f.get(), Current());
  if (GetParam() == Style::kVariable) {
    EXPECT_EQ(current_, '\r');
  }
  // Just the carriage return of the pair is consumed, so a ReadLine at this point would return an
  // empty line.
  EXPECT_EQ(RestOf(f.get()), "\nnext");
}

TEST(SkipLine, LineEndAsCurrentCharacterDoesNothing) {
  auto f = FileWith("abc\n");
  int current = '\n';
  SkipLine(f.get(), &current);
  EXPECT_EQ(RestOf(f.get()), "abc\n");
}

TEST(ReadLine, DropsCarriageReturnsAndZeroBytes) {
  auto f = FileWith(std::string("line one\r\nsecond\0x\nlast", 23));
  String s;
  ReadLine(f.get(), s, 0);
  EXPECT_STREQ(s.CStr(), "line one");
  ReadLine(f.get(), s, 0);
  EXPECT_STREQ(s.CStr(), "secondx");
  ReadLine(f.get(), s, 0);
  EXPECT_STREQ(s.CStr(), "last");
  ReadLine(f.get(), s, 0);
  // At the end of the file nothing is appended after the erase, leaving a null Text rather than an
  // empty string.
  EXPECT_EQ(s.Text(), nullptr);
}

TEST(ReadLine, CountLimitsTheBytesTaken) {
  auto f = FileWith("abcdef\n");
  String s("old");
  // The old content is replaced, and the limit ends the line before its line feed, so the rest is
  // read as a further line. Dropped bytes count towards the limit too.
  ReadLine(f.get(), s, 4);
  EXPECT_STREQ(s.CStr(), "abcd");
  EXPECT_EQ(RestOf(f.get()), "ef\n");
}

TEST(ReadLine, ByteFFIsKept) {
  auto f = FileWith("a\xff" "b\n");
  String s;
  ReadLine(f.get(), s);
  EXPECT_STREQ(s.CStr(), "a\xff" "b");
}

TEST(ReadLine, LongLine) {
  // ReadLine collects 256 bytes at a time, so this length covers three full chunks and a remainder
  // of 232.
  const std::string line(1000, 'q');
  auto f = FileWith(line + "\n");
  String s;
  ReadLine(f.get(), s);
  EXPECT_EQ(std::string(s.CStr()), line);
}

TEST(ReadLine, OutOfMemoryGivesAShorterLineNotACrash) {
  auto f = FileWith("abc\n");
  String s;
  // Set after the file and the string exist, so that the failure hits the append inside ReadLine;
  // it is reset before the checks.
  alloc_hook::FailAt(1, true);
  testing::internal::CaptureStderr();
  ReadLine(f.get(), s);
  const std::string err = testing::internal::GetCapturedStderr();
  alloc_hook::Reset();
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_NE(err.find("Strings::Error \"Not enough memory\""), std::string::npos);
}

// ---------------------------------------------------------------- ReadHexByte and FileSize

TEST(ReadHexByte, SkipsNonDigitsEitherCase) {
  auto f = FileWith("  AB, ab zz0f");
  EXPECT_EQ(ReadHexByte(f.get()), 171);
  EXPECT_EQ(ReadHexByte(f.get()), 171);
  EXPECT_EQ(ReadHexByte(f.get()), 0x0f);
  // The end of the file gives 0, which a caller cannot tell from a real 00 byte.
  EXPECT_EQ(ReadHexByte(f.get()), 0);
}

// The second character is only folded by arithmetic: "1H" would give 72 - 48 - 7 = 17, and 0x10 |
// 0x11 = 0x11.
TEST(ReadHexByte, SecondCharacterIsNotChecked) {
  auto f = FileWith("1G");
  EXPECT_EQ(ReadHexByte(f.get()), 0x10);  // 'G' - 48 - 7 = 16: the high bits absorb it
  auto g = FileWith("A");
  EXPECT_EQ(ReadHexByte(g.get()), 0xA0);  // end of file in the low position adds nothing
}

TEST(FileSize, WhateverThePosition) {
  auto f = FileWith("0123456789");
  EXPECT_EQ(FileSize(f.get()), 10);
  std::getc(f.get());
  // Leaves a pushed-back character pending. Measuring the length by seeking would discard it,
  // whereas fstat does not touch the stream.
  std::ungetc('0', f.get());
  EXPECT_EQ(FileSize(f.get()), 10);
  EXPECT_EQ(std::getc(f.get()), '0');  // the pushed-back character survives
  EXPECT_EQ(FileSize(nullptr), -1);
}

}  // namespace

namespace {

// Every reader on arbitrary bytes stays inside its buffers, and a round of
// all readers always moves on through the file.
TEST_P(TokenizerStyles, ArbitraryBytesAreReadThroughSafely) {
  std::string bytes;
  std::uint32_t state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods. The
    // fixed seed makes a failure repeatable.
    bytes.push_back(static_cast<char>(state >> 24));
  }
  auto f = FileWith(bytes);
  char word[8];
  String line;
  long rounds = 0;
  long before = -1;
  while (!std::feof(f.get())) {
    ASSERT_LT(rounds++, 4096);
    const long position = std::ftell(f.get());
    // Holds in both styles because ReadHexByte reads at least one character per round and pushes
    // none back. A round without progress would otherwise loop forever.
    ASSERT_GT(position, before);
    before = position;
    bool ok = false;
    ReadInt(f.get(), Current(), &ok);
    ReadDouble(f.get(), Current());
    ReadToken(f.get(), word, sizeof word, Current());
    ASSERT_LT(std::strlen(word), sizeof word);
    ReadHexByte(f.get());
    SkipLine(f.get(), Current());
    ReadLine(f.get(), line, 16);
    ASSERT_LE(line.Length(), 16u);
  }
}

}  // namespace
