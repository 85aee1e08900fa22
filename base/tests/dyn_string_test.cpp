/*
 * Checks String and the C text helpers around it: buffer sizes, appending, assigning, building new
 * texts, formatting, borrowed texts, repair of inconsistent fields and failed allocations. Many
 * tests turn on which state a String ends in: the empty form with a null text, an owned buffer
 * that may hold a text of length 0, or a borrowed text with capacity 0. Reports are captured from
 * stderr through StderrOf and compared with lines built from the address of the reporting String.
 * Tests that make allocations fail arm alloc_hook first, and their fixture resets it afterwards.
 */
#include "base/dyn_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "base/tests/test_support.h"

// Reaches the fields, to build the inconsistent states Check repairs.
struct StringTestAccess {
  // Overwrites the fields without freeing anything. Pass the String's own text back in, and
  // restore a true capacity and length before the String is used normally again.
  static void Set(String& s, char* text, std::uint32_t capacity, std::uint32_t length) {
    s.text_ = text;
    s.capacity_ = capacity;
    s.length_ = length;
  }
  static char* Text(String& s) { return s.text_; }
};

namespace {

// Names parameterised cases by their index instead of their bytes.
constexpr auto CaseName = [](const auto& info) { return "Case" + std::to_string(info.index); };

using test_support::OutOfMemoryLine;
using test_support::ReportLine;
using test_support::StderrOf;

// Goes through CStr rather than Text, because Text is null in the empty form and a std::string
// cannot be built from null.
std::string Str(const String& s) { return s.CStr(); }

// Stricter than a length of 0: a cleared String that still holds its buffer fails here, as does a
// borrowed text, whose pointer is not null.
void ExpectEmptyForm(const String& s) {
  EXPECT_EQ(s.Text(), nullptr);
  EXPECT_EQ(s.Capacity(), 0u);
  EXPECT_EQ(s.Length(), 0u);
}

class StringOutOfMemory : public testing::Test {
 protected:
  // Runs even after a failed assertion, so an armed failure cannot reach the next test.
  void TearDown() override { alloc_hook::Reset(); }
};

// ---------------------------------------------------------------- C text helpers

TEST(CTextHelpers, NullCountsAsEmpty) {
  EXPECT_EQ(StrCmp(nullptr, ""), 0);
  EXPECT_EQ(StrCmp(nullptr, nullptr), 0);
  // With null on one side the result is exactly -1 or 1; for two real texts only the sign is
  // checked.
  EXPECT_EQ(StrCmp(nullptr, "a"), -1);
  EXPECT_EQ(StrCmp("a", nullptr), 1);
  EXPECT_EQ(StrCmp("", nullptr), 0);
  EXPECT_LT(StrCmp("a", "b"), 0);
  EXPECT_EQ(StrNCmp("", nullptr, 3), 0);
  EXPECT_EQ(StrNCmp(nullptr, "x", 3), -1);
  EXPECT_EQ(StrNCmp("abcd", "abcx", 3), 0);
  EXPECT_EQ(StrLen(nullptr), 0u);
  EXPECT_EQ(StrLen("abc"), 3u);
  EXPECT_EQ(StrChr(nullptr, 'a'), nullptr);
  const char* t = "abc";
  EXPECT_EQ(StrChr(t, 'b'), t + 1);
  EXPECT_EQ(StrStr(nullptr, "a"), nullptr);
  // A null needle finds nothing here, whereas strstr with an empty needle returns the start of the
  // text.
  EXPECT_EQ(StrStr(t, nullptr), nullptr);
  EXPECT_EQ(StrStr(t, "bc"), t + 1);
}

// ---------------------------------------------------------------- capacity rule

struct CapacityCase {
  const char* text;
  std::uint32_t capacity;
};

class StringCapacity : public testing::TestWithParam<CapacityCase> {};

// Capacity leaves out the terminator, so it is the rounded buffer size less one. For "abcd", 4 + 2
// = 6 bytes give capacity 5; for "abcde", 5 + 2 = 7 rounds down to 6 and gives 5 as well.
TEST_P(StringCapacity, BufferIsNPlusTwoRoundedDownToEven) {
  const String s(GetParam().text);
  EXPECT_EQ(s.Capacity(), GetParam().capacity);
  EXPECT_EQ(s.Length(), std::strlen(GetParam().text));
  EXPECT_STREQ(s.CStr(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Texts, StringCapacity,
                         testing::Values(CapacityCase{"a", 1}, CapacityCase{"ab", 3}, CapacityCase{"abcd", 5},
                                         CapacityCase{"abcde", 5}, CapacityCase{"abcdef", 7}),
                         CaseName);

TEST(StringConstruction, EmptyInputsAllocateNothing) {
  ExpectEmptyForm(String());
  ExpectEmptyForm(String(""));
  ExpectEmptyForm(String(static_cast<const char*>(nullptr)));
  ExpectEmptyForm(String('\0'));
  ExpectEmptyForm(String(String()));
  // The text ends at the first NUL even when a byte count is given, so these four bytes are an
  // empty text.
  ExpectEmptyForm(String("\0abc", 4));
}

TEST(StringConstruction, CharacterRoomAndBytes) {
  const String c('x');
  EXPECT_EQ(Str(c), "x");
  EXPECT_EQ(c.Capacity(), 1u);
  // Room follows the same buffer rule, 10 + 2 = 12 bytes, and yields a real buffer with an empty
  // text, not the empty form.
  const String room(String::Room{10});
  EXPECT_EQ(Str(room), "");
  EXPECT_NE(room.Text(), nullptr);
  EXPECT_EQ(room.Capacity(), 11u);
  EXPECT_EQ(String(String::Room{0}).Capacity(), 1u);
  // The count is only an upper limit: the NUL at index 2 ends the text before the five bytes are
  // used up.
  const String bytes("ab\0cd", 5);
  EXPECT_EQ(Str(bytes), "ab");
  EXPECT_EQ(bytes.Length(), 2u);
  EXPECT_EQ(Str(String("xyz", 2)), "xy");
}

// Growing does not round as construction does: seven characters give capacity 7 and eight give 8,
// where a new String of eight characters would get 9.
TEST(StringAppend, GrowsOwnedBufferToExactlyTheNewLength) {
  String s("abcde");
  s += "fg";
  EXPECT_EQ(Str(s), "abcdefg");
  EXPECT_EQ(s.Capacity(), 7u);
  s += 'h';
  EXPECT_EQ(s.Capacity(), 8u);
}

TEST(StringAppend, AllForms) {
  String s;
  s += "n=";
  s += 42L;
  s += ' ';
  s += -7;
  s += String(" x ");
  s += 2.5;
  s += ' ';
  // Needs an unsigned conversion: as a signed 32-bit number this would print as -294967296, and
  // the size_t value below would print as -1 if taken as signed 64-bit.
  s += 4000000000u;
  s += ' ';
  s += std::size_t{18446744073709551615ull};
  EXPECT_EQ(Str(s), "n=42 -7 x 2.5 4000000000 18446744073709551615");
}

// Nothing to add means no allocation, so the text pointer stays the same and an empty String does
// not gain a buffer.
TEST(StringAppend, EmptyAdditionsChangeNothingAndReportNothing) {
  String s("ab");
  const char* before = s.Text();
  const std::string err = StderrOf([&] {
    s += '\0';
    s += "";
    s += static_cast<const char*>(nullptr);
    s += String();
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(s.Text(), before);
  EXPECT_EQ(Str(s), "ab");
  String empty;
  empty += "";
  ExpectEmptyForm(empty);
}

TEST(StringAppend, SelfAndOwnTextAreSafe) {
  String s("abc");
  // Source and destination are one buffer, so growth must not lose the old characters, or the old
  // length, before they are copied.
  s += s;
  EXPECT_EQ(Str(s), "abcabc");
  s += s.Text() + 4;  // "bc", from inside the text that is about to move
  EXPECT_EQ(Str(s), "abcabcbc");
  String big("0123456789");
  // Four doublings of 10 characters: 20, 40, 80, 160.
  for (int i = 0; i < 4; ++i) big += big;
  EXPECT_EQ(big.Length(), 160u);
  EXPECT_EQ(Str(big).substr(150), "0123456789");
}

// ---------------------------------------------------------------- assignment

TEST(StringAssign, TextKeepsBufferWhenItFits) {
  String s("abcdefgh");  // capacity 9
  const char* buffer = s.Text();
  s = "xy";
  EXPECT_EQ(s.Text(), buffer);
  EXPECT_EQ(Str(s), "xy");
  // Clearing an owned String with "" or null keeps its buffer and only sets the length to 0, so
  // the result is not the empty form.
  s = "";
  EXPECT_EQ(s.Text(), buffer);
  EXPECT_EQ(s.Length(), 0u);
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.Text(), buffer);
  s = "0123456789";  // does not fit: a new buffer by the buffer rule
  EXPECT_EQ(s.Capacity(), 11u);
  EXPECT_EQ(Str(s), "0123456789");
}

TEST(StringAssign, StringSelfAndOwnTextAreSafe) {
  String s("hello");
  s = s;
  EXPECT_EQ(Str(s), "hello");
  s = s.Text() + 2;
  EXPECT_EQ(Str(s), "llo");
  String full("abcde");  // length == capacity: the pointer form would renew the buffer
  // The source lies in the buffer being replaced, so it has to be copied before that buffer is
  // released.
  full = full.Text();
  EXPECT_EQ(Str(full), "abcde");
  full = full.Text() + 1;
  EXPECT_EQ(Str(full), "bcde");
  // A text as long as the capacity gets a new buffer by the buffer rule, also
  // when it is this String's own text.
  String grown("abcde");
  grown += 'f';  // grown in place: capacity exactly 6
  ASSERT_EQ(grown.Capacity(), 6u);
  grown = grown.Text();
  EXPECT_EQ(Str(grown), "abcdef");
  EXPECT_EQ(grown.Capacity(), 7u);
  String other("abcde");
  other += 'f';
  // The same six characters from outside the String, again at capacity 6, must also lead to 6 + 2
  // = 8 bytes and capacity 7.
  other = "uvwxyz";
  EXPECT_EQ(other.Capacity(), grown.Capacity());
}

// Unlike the pointer form, assigning a String reuses the buffer when length and capacity are
// equal: five characters stay in a buffer of capacity 5.
TEST(StringAssign, StringMakesBufferOnlyWhenCapacityIsBelowLength) {
  String target("abcde");  // capacity 5
  const char* buffer = target.Text();
  const String same_length("vwxyz");
  const String longer("0123456");
  const String empty;
  target = same_length;
  EXPECT_EQ(target.Text(), buffer);
  target = longer;
  EXPECT_EQ(target.Capacity(), 7u);
  target = empty;
  EXPECT_EQ(target.Length(), 0u);
  EXPECT_NE(target.Text(), nullptr);
}

TEST(StringAssign, CharacterAndNumbers) {
  String s;
  s = 'q';
  EXPECT_EQ(Str(s), "q");
  EXPECT_EQ(s.Capacity(), 1u);
  // Assigning NUL clears the text; it does not store a character of length 1.
  s = '\0';
  EXPECT_EQ(s.Length(), 0u);
  s = 123456789L;
  EXPECT_EQ(Str(s), "123456789");
  s = -3;
  EXPECT_EQ(Str(s), "-3");
  s = 7u;
  EXPECT_EQ(Str(s), "7");
  s = 0.1;
  EXPECT_EQ(Str(s), "0.1");
  s = 1e20;
  EXPECT_EQ(Str(s), "1e+20");
}

// The number forms give exactly what printf gives in the C locale.
TEST(StringAssign, NumbersAsPrintfFormatsThem) {
  // Values around the limits of %g, which keeps six significant digits: 100000 stays plain, 1e6
  // becomes "1e+06", and 999999.5 rounds up into the exponent form. At the small end 1e-4 gives
  // "0.0001" but 1e-5 gives "1e-05".
  const double reals[] = {0.0,  -0.0, 0.1,     2.5,     1e20,    1e-5,      1e-4,    100000.0,
                          1e6,  999999.5, 9999995.0, 123456789.0, -0.000123456789, 1.7976931348623157e308,
                          5e-324, HUGE_VAL, -HUGE_VAL, std::nan("")};
  for (double v : reals) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%g", v);
    String s;
    s = v;
    EXPECT_EQ(Str(s), expected);
    // The prefix makes the number go through appending to existing text, not only through
    // assignment.
    String t("=");
    t += v;
    EXPECT_EQ(Str(t), std::string("=") + expected);
  }
  // LONG_MIN is the delicate one: its magnitude does not fit in a long, so it cannot simply be
  // negated before its digits are produced.
  const long integers[] = {0, -1, LONG_MIN, LONG_MAX};
  for (long v : integers) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%ld", v);
    String s;
    s = v;
    EXPECT_EQ(Str(s), expected);
    s += v;
    EXPECT_EQ(Str(s), std::string(expected) + expected);
  }
  String u;
  u = ULONG_MAX;
  EXPECT_EQ(Str(u), std::to_string(ULONG_MAX));
}

// The pointer itself changes hands, so the characters are not copied, and the String moved from by
// construction is left in the empty form.
TEST(StringAssign, MoveTakesTheText) {
  String a("moved");
  const char* text = a.Text();
  String b(std::move(a));
  EXPECT_EQ(b.Text(), text);
  ExpectEmptyForm(a);  // NOLINT: checking the moved-from state on purpose
  String c;
  c = std::move(b);
  EXPECT_EQ(c.Text(), text);
}

// ---------------------------------------------------------------- new Strings

TEST(StringNew, Concatenation) {
  const String ab("ab");
  EXPECT_EQ(Str(ab + String("cd")), "abcd");
  EXPECT_EQ(Str(ab + "x"), "abx");
  EXPECT_EQ(Str("x" + ab), "xab");
  EXPECT_EQ(Str(ab + 'c'), "abc");
  EXPECT_EQ(Str('c' + ab), "cab");
  EXPECT_EQ(Str(ab + '\0'), "ab");
  EXPECT_EQ(Str(ab + static_cast<const char*>(nullptr)), "ab");
  // When both sides are empty no buffer is made, so the result is the empty form and not an
  // allocated empty text.
  ExpectEmptyForm(String() + "");
  ExpectEmptyForm(String() + '\0');
}

// A count of zero or below gives the empty form, as does repeating an empty String.
TEST(StringNew, Repeat) {
  EXPECT_EQ(Str(Repeat(String("ab"), 3)), "ababab");
  ExpectEmptyForm(Repeat(String("ab"), 0));
  ExpectEmptyForm(Repeat(String("ab"), -2));
  ExpectEmptyForm(Repeat(String(), 5));
}

TEST(StringNew, CaseMapping) {
  // Only ASCII letters are mapped; the byte 0xE9 passes through unchanged.
  EXPECT_EQ(Str(ToUpper("abC1\xe9")), "ABC1\xe9");
  EXPECT_EQ(Str(ToLower("AbC1")), "abc1");
  ExpectEmptyForm(ToUpper(nullptr));
  // The member forms change the String itself, while the functions above return a new one.
  String s("MiXed");
  s.ToUpper();
  EXPECT_EQ(Str(s), "MIXED");
  s.ToLower();
  EXPECT_EQ(Str(s), "mixed");
}

struct DeleteCase {
  const char* text;
  long pos;
  long count;
  const char* expected;  // null: the empty form
};

class StringDelete : public testing::TestWithParam<DeleteCase> {};

// A count past the end is cut to what is left: "hello" at 1 with count 10 keeps "h".
TEST_P(StringDelete, RemovesAndCutsCount) {
  const DeleteCase& c = GetParam();
  const String r = Delete(String(c.text), c.pos, c.count);
  if (c.expected)
    EXPECT_EQ(Str(r), c.expected);
  else
    ExpectEmptyForm(r);
}

// A position at or past the end, or a negative position or count, gives the empty form and not the
// unchanged text. A count of 0 at a valid position does return the text unchanged.
INSTANTIATE_TEST_SUITE_P(Cases, StringDelete,
                         testing::Values(DeleteCase{"hello", 1, 10, "h"}, DeleteCase{"hello", 5, 1, nullptr},
                                         DeleteCase{"hello", 1, 2, "hlo"}, DeleteCase{"hello", 0, 0, "hello"},
                                         DeleteCase{"hello", -1, 1, nullptr}, DeleteCase{"hello", 1, -1, nullptr},
                                         DeleteCase{"hello", 0, 5, nullptr}, DeleteCase{"", 0, 1, nullptr}),
                         CaseName);

struct InsertCase {
  const char* text;
  const char* ins;
  long pos;
  // Null stands for the empty form.
  const char* expected;
};

class StringInsert : public testing::TestWithParam<InsertCase> {};

TEST_P(StringInsert, PutsTextAtPosition) {
  const InsertCase& c = GetParam();
  const String r = Insert(String(c.text), String(c.ins), c.pos);
  if (c.expected)
    EXPECT_EQ(Str(r), c.expected);
  else
    ExpectEmptyForm(r);
}

// The position may equal the length, which appends: "abc" at 3 gives "abcXY". One further, or a
// negative one, yields the empty form, so the original text is not in the result.
INSTANTIATE_TEST_SUITE_P(Cases, StringInsert,
                         testing::Values(InsertCase{"abc", "XY", 3, "abcXY"}, InsertCase{"abc", "XY", 4, nullptr},
                                         InsertCase{"abc", "XY", 0, "XYabc"}, InsertCase{"abc", "XY", 1, "aXYbc"},
                                         InsertCase{"abc", "XY", -1, nullptr}, InsertCase{"", "XY", 0, "XY"},
                                         InsertCase{"abc", "", 2, "abc"}),
                         CaseName);

struct ReplaceCase {
  const char* text;
  const char* what;
  const char* with;
  const char* expected;
};

class StringReplace : public testing::TestWithParam<ReplaceCase> {};

// The search resumes behind each match, so matches do not overlap: in "aaa" the first "aa" becomes
// "b" and the single "a" left over stays, giving "ba".
TEST_P(StringReplace, EveryOccurrenceLeftToRight) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(Str(Replace(String(c.text), c.what, c.with)), c.expected);
  // The String overload must agree even for null entries, which turn into empty Strings here.
  EXPECT_EQ(Str(Replace(String(c.text), String(c.what), String(c.with))), c.expected);
}

// An empty or null search text matches nothing and leaves the text as it is; a null replacement
// deletes the matches.
INSTANTIATE_TEST_SUITE_P(Cases, StringReplace,
                         testing::Values(ReplaceCase{"aaaa", "aa", "b", "bb"}, ReplaceCase{"ab", "abc", "x", "ab"},
                                         ReplaceCase{"aaa", "aa", "b", "ba"}, ReplaceCase{"a.b.c", ".", nullptr, "abc"},
                                         ReplaceCase{"a.b", ".", "--", "a--b"}, ReplaceCase{"abc", "", "x", "abc"},
                                         ReplaceCase{"abc", nullptr, "x", "abc"}, ReplaceCase{"xx", "x", "", ""}),
                         CaseName);

TEST(StringNew, ReplaceRemovingEverythingGivesEmptyForm) {
  ExpectEmptyForm(Replace(String("xx"), "x", nullptr));
}

TEST(StringNew, Trim) {
  EXPECT_EQ(Str(Trim(String(" \tx y\r\n"))), "x y");
  ExpectEmptyForm(Trim(String(" \t\n\v\f\r")));
  String s("  ab  ");
  const char* buffer = s.Text();
  // Trimming in place keeps the owned buffer, even when only blanks were there and the length
  // drops to 0; the function form above returns the empty form for such a text.
  s.Trim();
  EXPECT_EQ(Str(s), "ab");
  EXPECT_EQ(s.Text(), buffer);
  String blank("   ");
  blank.Trim();
  EXPECT_EQ(blank.Length(), 0u);
  EXPECT_NE(blank.Text(), nullptr);
}

TEST(StringNew, SubString) {
  const String s("hello");
  EXPECT_EQ(Str(s.SubString(1, 3)), "ell");
  // The count is cut to the characters left, so 10 from position 3 gives the last two.
  EXPECT_EQ(Str(s.SubString(3, 10)), "lo");
  ExpectEmptyForm(s.SubString(6, 1));
  ExpectEmptyForm(s.SubString(-1, 1));
  ExpectEmptyForm(s.SubString(1, 0));
  ExpectEmptyForm(String().SubString(0, 1));
  EXPECT_EQ(Str(SubString("hello", 2, 2)), "ll");
  ExpectEmptyForm(SubString("hello", 5, 1));
  ExpectEmptyForm(SubString(nullptr, 0, 1));
}

TEST(StringCompare, CharacterAgainstString) {
  EXPECT_EQ(Compare('a', String("a")), 0);
  // A character compares like a text of length one, so as a mere prefix of "ab" it comes first.
  EXPECT_EQ(Compare('a', String("ab")), -1);
  EXPECT_EQ(Compare('b', String("ab")), 1);
  EXPECT_EQ(Compare('a', String("b")), -1);
  EXPECT_EQ(Compare('a', String()), 1);
  EXPECT_EQ(Compare('\0', String()), 0);
  EXPECT_EQ(Compare('a', String("\x80")), 1);  // signed 8-bit comparison
}

// ---------------------------------------------------------------- printf

TEST(StringPrintf, ReplacesAndAppends) {
  String s("old");
  EXPECT_EQ(s.Printf("%d-%s", 12, "ab"), 5);
  EXPECT_EQ(Str(s), "12-ab");
  // The return value counts only the characters added: a space and "1.00" make 5, not the new
  // length of 10.
  EXPECT_EQ(s.AppendPrintf(" %.2f", 1.0), 5);
  EXPECT_EQ(Str(s), "12-ab 1.00");
  EXPECT_EQ(s.AppendPrintf("%s", ""), 0);
  EXPECT_EQ(Str(s), "12-ab 1.00");
}

// An empty result drops the buffer, unlike assigning "", which keeps it.
TEST(StringPrintf, EmptyResultGivesEmptyForm) {
  String s("something");
  EXPECT_EQ(s.Printf("%s", ""), 0);
  ExpectEmptyForm(s);
}

TEST(StringPrintf, ArgumentsMayBeItsOwnText) {
  String s("abc");
  // The arguments point into the text being replaced, so the output must be complete before the
  // old text is overwritten or freed. Twelve characters also exceed the capacity of 3, which
  // forces a new buffer.
  s.Printf("%s%s%s%s", s.CStr(), s.CStr(), s.CStr(), s.CStr());
  EXPECT_EQ(Str(s), "abcabcabcabc");
  s.AppendPrintf("<%s>", s.CStr());
  EXPECT_EQ(Str(s), "abcabcabcabc<abcabcabcabc>");
}

TEST(StringPrintf, LongOutput) {
  String s;
  const std::string long_text(1000, 'z');
  EXPECT_EQ(s.Printf("[%s]", long_text.c_str()), 1002);
  EXPECT_EQ(Str(s), "[" + long_text + "]");
  EXPECT_EQ(s.AppendPrintf("%s", long_text.c_str()), 1000);
  EXPECT_EQ(s.Length(), 2002u);
}

// Numbers keep "." as decimal point under a locale that uses ",".
TEST(StringPrintf, NumbersIgnoreTheUserLocale) {
  // Two spellings for each locale, since systems differ in how they name the UTF-8 variant.
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* set = nullptr;
  for (const char* name : names)
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  if (!set) GTEST_SKIP() << "no locale with a decimal comma is installed (package locales-all)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  String s;
  s.Printf("%.1f %g", 1.5, 0.25);
  String n;
  n = 2.5;
  n += 0.5;
  // The locale belongs to the whole process, so it is put back before the expectations run, and a
  // failure there cannot leave it set for later tests.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(probe, "1,5");  // the locale is really in force
  EXPECT_EQ(Str(s), "1.5 0.25");
  // The append joins texts and does not add numbers: "2.5" followed by "0.5".
  EXPECT_EQ(Str(n), "2.50.5");
}

// ---------------------------------------------------------------- borrowed texts

TEST(StringBorrow, NeverWritesOrFreesTheText) {
  char text[] = "Borrowed";
  {
    String s = String::Borrow(text);
    EXPECT_FALSE(s.OwnsText());
    EXPECT_EQ(s.Text(), text);
    // Capacity 0 with a text that is not null is the borrowed state; the length is still measured.
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Length(), 8u);

    // Changing the case has to write, so the String first takes a copy of its own and stops
    // borrowing.
    String upper = String::Borrow(text);
    upper.ToUpper();
    EXPECT_EQ(Str(upper), "BORROWED");
    EXPECT_TRUE(upper.OwnsText());

    String copy(s);
    EXPECT_TRUE(copy.OwnsText());
    EXPECT_NE(copy.Text(), text);

    String assigned = String::Borrow(text);
    assigned = "x";
    EXPECT_EQ(Str(assigned), "x");
    String cleared = String::Borrow(text);
    // With no owned buffer to keep, clearing a borrowed String leads to the empty form.
    cleared = "";
    ExpectEmptyForm(cleared);
    String printed = String::Borrow(text);
    printed.Printf("%s!", printed.CStr());
    EXPECT_EQ(Str(printed), "Borrowed!");
    String trimmed = String::Borrow(text);
    trimmed.Trim();
    EXPECT_EQ(trimmed.Text(), text);  // nothing to trim: left as it is
  }
  // Checked after the block, when the destructors have run as well; freeing this stack array would
  // have been an error.
  EXPECT_STREQ(text, "Borrowed");
}

TEST(StringBorrow, AppendingReportsNoRoomAndChangesNothing) {
  static const char text[] = "fixed";
  String s = String::Borrow(text);
  const std::string err = StderrOf([&] {
    s += "more";
    s += 'x';
    EXPECT_EQ(s.AppendPrintf("%d", 5), 0);
  });
  // One report with code 6 for each of the three attempts, and none about memory, because a
  // borrowed text is not grown.
  EXPECT_EQ(err, ReportLine("Strings", 6, &s) + ReportLine("Strings", 6, &s) + ReportLine("Strings", 6, &s));
  EXPECT_EQ(s.Text(), text);
  EXPECT_EQ(s.Length(), 5u);
}

// ---------------------------------------------------------------- Check

TEST(StringCheck, ConsistentStringsGiveZero) {
  String s("abc");
  EXPECT_EQ(s.Check(), 0);
  String e;
  EXPECT_EQ(e.Check(), 0);
  String b = String::Borrow("abc");
  EXPECT_EQ(b.Check(), 0);
}

// Check repairs in steps and returns the code of the last fault it met: 0x104 for a length above
// the capacity, 0x105 for a missing terminator, 0x102 for a length that disagrees with the text.
TEST(StringCheck, RepairsEachFault) {
  String s("abcd");  // capacity 5
  char* text = StringTestAccess::Text(s);
  std::string err = StderrOf([&] {
    StringTestAccess::Set(s, text, 5, 2);
    EXPECT_EQ(s.Check(), 0x102);
    EXPECT_EQ(s.Length(), 4u);

    StringTestAccess::Set(s, text, 5, 9);
    EXPECT_EQ(s.Check(), 0x102);  // cut to 5 (0x104), then the text says 4
    EXPECT_EQ(s.Length(), 4u);

    // Capacity 5 means a buffer of 6 bytes, so these six characters fill it exactly and overwrite
    // the terminator.
    std::memcpy(text, "abcdeX", 6);  // no terminator inside the buffer
    StringTestAccess::Set(s, text, 5, 9);
    EXPECT_EQ(s.Check(), 0x105);
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_EQ(text[5], '\0');

    // Cutting the length from 7 to 5 already matches the text, so no later step replaces 0x104.
    std::memcpy(text, "abcde", 6);
    StringTestAccess::Set(s, text, 5, 7);
    EXPECT_EQ(s.Check(), 0x104);
    EXPECT_EQ(s.Length(), 5u);
  });
  EXPECT_EQ(err, "");  // Check reports nothing itself

  String none;
  StringTestAccess::Set(none, nullptr, 0, 3);
  EXPECT_EQ(none.Check(), 0x102);
  ExpectEmptyForm(none);
  // Without a text, a capacity left over is reported as 0x103, ahead of the wrong length, and all
  // fields are cleared.
  StringTestAccess::Set(none, nullptr, 4, 3);
  EXPECT_EQ(none.Check(), 0x103);
  ExpectEmptyForm(none);
}

// The capacity limit must not apply to borrowed text: with capacity 0 it would cut the length to 0
// instead of measuring 3. The text is constant, so Check must not write a terminator into it
// either.
TEST(StringCheck, BorrowedTextIsOnlyRemeasured) {
  static const char text[] = "abc";
  String b = String::Borrow(text);
  StringTestAccess::Set(b, const_cast<char*>(text), 0, 7);
  EXPECT_EQ(b.Check(), 0x102);
  EXPECT_EQ(b.Length(), 3u);
  EXPECT_EQ(b.Text(), text);
}

// ---------------------------------------------------------------- out of memory

TEST_F(StringOutOfMemory, ConstructorsGiveEmptyFormAndReport) {
  alloc_hook::FailAt(1, true);
  String* p = nullptr;
  String a;
  std::string err = StderrOf([&] {
    a = "text";
  });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &a));
  ExpectEmptyForm(a);
  err = StderrOf([&] {
    // Created on the heap so that its address is still known after the lambda, for comparison with
    // the report.
    p = new String("text");
  });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", p));
  ExpectEmptyForm(*p);
  delete p;
  err = StderrOf([&] { String room(String::Room{4}); ExpectEmptyForm(room); });
  // This String lives only inside the lambda, so its address is not available here and the message
  // is counted instead.
  EXPECT_EQ(test_support::Occurrences(err, "Strings::Error \"Not enough memory\""), 1);
}

TEST_F(StringOutOfMemory, AssigningItsOwnTextIntoANewBufferGivesEmptyForm) {
  String s("abcde");
  s += 'f';  // capacity 6: assigning all 6 characters needs a new buffer
  alloc_hook::FailAt(1);
  // Assignment does not fall back to the old text when the new buffer fails; compare growth below,
  // which keeps it.
  const std::string err = StderrOf([&] { s = s.Text(); });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s));
  ExpectEmptyForm(s);
}

TEST_F(StringOutOfMemory, FailedGrowthKeepsTheOldText) {
  String s("abcde");
  const char* buffer = s.Text();
  alloc_hook::FailAt(1);
  std::string err = StderrOf([&] { s.Reserve(100); });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s));
  EXPECT_EQ(s.Text(), buffer);
  EXPECT_EQ(Str(s), "abcde");
  EXPECT_EQ(s.Capacity(), 5u);

  alloc_hook::FailAt(1);
  err = StderrOf([&] { s += "fgh"; });
  // The text form reports twice, first the failed allocation and then code 6 for the append that
  // could not be done.
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s) + ReportLine("Strings", 6, &s));
  EXPECT_EQ(Str(s), "abcde");

  alloc_hook::FailAt(1);
  err = StderrOf([&] { s += 'f'; });  // the character form: only the reserve's report
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s));
  EXPECT_EQ(Str(s), "abcde");

  alloc_hook::FailAt(1);
  err = StderrOf([&] { EXPECT_EQ(s.AppendPrintf("%s", "xyz"), 0); });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s));
  EXPECT_EQ(Str(s), "abcde");
}

// Printf replaces the text, so on failure it returns 0 and the old "ab" is gone, whereas a failed
// AppendPrintf keeps what was there.
TEST_F(StringOutOfMemory, FailedPrintfLeavesEmptyForm) {
  String s("ab");
  alloc_hook::FailAt(1);
  const std::string err = StderrOf([&] { EXPECT_EQ(s.Printf("%s", "longer text"), 0); });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s));
  ExpectEmptyForm(s);
}

TEST_F(StringOutOfMemory, NewStringOperationsGiveEmptyForm) {
  const String ab("ab");
  const String cd("cd");
  struct Op {
    const char* name;
    // Lambdas without captures convert to this pointer type, so operations needing one operand
    // simply leave the second unnamed.
    String (*run)(const String&, const String&);
  };
  const Op ops[] = {
      {"concat", [](const String& a, const String& b) { return a + b; }},
      {"repeat", [](const String& a, const String&) { return Repeat(a, 3); }},
      {"insert", [](const String& a, const String& b) { return Insert(a, b, 1); }},
      {"replace", [](const String& a, const String& b) { return Replace(a, "a", b.CStr()); }},
      {"delete", [](const String& a, const String&) { return Delete(a, 0, 1); }},
      {"substring", [](const String& a, const String&) { return a.SubString(1, 1); }},
      {"upper", [](const String& a, const String&) { return ToUpper(a.CStr()); }},
      {"trim", [](const String& a, const String&) { return Trim(a); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    alloc_hook::FailAt(1, true);
    String r;
    // Taking over an empty result must not allocate or report again, or the count of one below
    // would fail.
    const std::string err = StderrOf([&] { r = op.run(ab, cd); });
    // Reset before the expectations, so that they and the next round start with working
    // allocations.
    alloc_hook::Reset();
    // The report comes from a String other than r, so its address cannot be predicted and only the
    // message is counted.
    EXPECT_EQ(test_support::Occurrences(err, "Strings::Error \"Not enough memory\""), 1);
    ExpectEmptyForm(r);
  }
  EXPECT_EQ(Str(ab), "ab");
  EXPECT_EQ(Str(cd), "cd");
}

TEST_F(StringOutOfMemory, LengthOverflowIsOutOfMemory) {
  String s("ab");
  char* text = StringTestAccess::Text(s);
  // The length is made up to sit just below the 32-bit limit. Adding 3 would wrap 4294967294 to 1,
  // so the overflow must be noticed before a size is computed from it.
  StringTestAccess::Set(s, text, UINT32_MAX - 1, UINT32_MAX - 1);
  const std::string err = StderrOf([&] { s += "xyz"; });
  EXPECT_EQ(err, OutOfMemoryLine("Strings", &s) + ReportLine("Strings", 6, &s));
  EXPECT_EQ(s.Length(), UINT32_MAX - 1);
  // Puts back the true values for "ab", 4 bytes and so capacity 3, before the text is read and the
  // String is destroyed.
  StringTestAccess::Set(s, text, 3, 2);
  EXPECT_EQ(Str(s), "ab");
}

}  // namespace
