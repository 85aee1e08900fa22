/*
 * Tests the functions that move binary records between a file and variables as described by a
 * layout string. In w, d, q and e, lower case means little-endian and upper case big-endian; a or
 * A with a count moves raw bytes. Static assertions check layouts against argument types during
 * compilation, and FieldLayout brings the same matching to strings examined at run time. The
 * functions return the number of bytes moved, so a short file or a failed write shows as a smaller
 * total, and a run-time mismatch as -1.
 */
#include "base/record_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/tests/test_support.h"

namespace {

using record_io::Direction;
using record_io::LayoutCheck;
using test_support::ContentsOf;
using test_support::FileWith;
using test_support::StdoutOf;

// ---------------------------------------------------------------- compile-time rules

template <Direction kDir, class... Args>
constexpr LayoutCheck Check(const char* layout) {
  // Works from the argument types alone, so a rule can be asserted without a file or any values.
  return record_io::CheckLayout(kDir, layout, record_io::CheckedLayout<kDir, Args...>::kShapes, sizeof...(Args),
                                false);
}

template <class... Args>
constexpr LayoutCheck CheckRead(const char* layout) {
  return Check<Direction::kRead, Args...>(layout);
}

template <class... Args>
constexpr LayoutCheck CheckWrite(const char* layout) {
  return Check<Direction::kWrite, Args...>(layout);
}

struct Header14 {
  char magic[2];
};
// The 16-bit underlying type is what lets this enum stand for a w field.
enum class Kind16 : std::uint16_t { kA };

// Readers need pointers to variables of exactly the field's width.
static_assert(CheckRead<char*, std::uint32_t*, std::uint16_t*, std::int16_t*, std::int32_t*>("a2dwwd") ==
              LayoutCheck::kMatches);
// Floating variables are read with the integer letter of their width: float with d, double with q.
static_assert(CheckRead<std::uint8_t*, float*, double*, Kind16*>("bDQw") == LayoutCheck::kMatches);
static_assert(CheckRead<std::uint16_t*, std::uint32_t*>("ww") == LayoutCheck::kWrongArgument);
// A wider variable is refused as well, since a 4-byte field would fill only half of it.
static_assert(CheckRead<std::uint64_t*>("d") == LayoutCheck::kWrongArgument);
static_assert(CheckRead<std::uint16_t>("w") == LayoutCheck::kWrongArgument);  // a value, not a pointer
static_assert(CheckRead<const std::uint16_t*>("w") == LayoutCheck::kWrongArgument);
static_assert(CheckRead<bool*>("b") == LayoutCheck::kWrongArgument);
static_assert(CheckRead<double*>("e") == LayoutCheck::kUnknownLetter);  // e and E only write
// The x has no argument either, yet the result is the unknown letter, not too few arguments.
static_assert(CheckRead<std::uint16_t*>("wx") == LayoutCheck::kUnknownLetter);
static_assert(CheckRead<std::uint16_t*>("ww") == LayoutCheck::kTooFewArguments);
static_assert(CheckRead<std::uint16_t*, std::uint16_t*>("w") == LayoutCheck::kTooManyArguments);
// a<n> takes any byte pointer, or a pointer to an object of at least n bytes.
static_assert(CheckRead<char (*)[20]>("a20") == LayoutCheck::kMatches);
// A pointer to the whole array carries its size, so asking for one byte more than 20 is caught. A
// plain byte pointer or void* carries none and is accepted with any count.
static_assert(CheckRead<char (*)[20]>("a21") == LayoutCheck::kWrongArgument);
static_assert(CheckRead<Header14*>("a2") == LayoutCheck::kMatches);
static_assert(CheckRead<std::uint32_t*>("a4") == LayoutCheck::kMatches);
static_assert(CheckRead<std::uint32_t*>("a5") == LayoutCheck::kWrongArgument);
static_assert(CheckRead<void*>("a1000") == LayoutCheck::kMatches);
static_assert(CheckRead<unsigned char*>("a") == LayoutCheck::kMatches);
static_assert(CheckRead<const char*>("a2") == LayoutCheck::kWrongArgument);
// Writers take values: integers for b, w, d, q; d also a float's bits; e a floating value.
static_assert(CheckWrite<const char*, unsigned, int, long, std::uint64_t>("a2dwwd") == LayoutCheck::kMatches);
// Passing a float to d writes its four bytes unchanged, while e converts it to a double first.
static_assert(CheckWrite<float, double, float, Kind16, char>("deEwb") == LayoutCheck::kMatches);
static_assert(CheckWrite<double>("d") == LayoutCheck::kWrongArgument);
// A double is refused by q although both have 8 bytes, so e or E is the way to write one.
static_assert(CheckWrite<double>("q") == LayoutCheck::kWrongArgument);
static_assert(CheckWrite<int>("e") == LayoutCheck::kWrongArgument);
static_assert(CheckWrite<int*>("w") == LayoutCheck::kWrongArgument);
static_assert(CheckWrite<std::nullptr_t>("a2") == LayoutCheck::kWrongArgument);

// ---------------------------------------------------------------- golden bytes

// Every writer letter in both byte orders, and the bytes it must give.
const std::string kGolden(
    "XYZ"
    "\x81"
    "\x7f"
    "\x34\x12"
    "\x12\x34"
    "\x78\x56\x34\x12"
    "\x12\x34\x56\x78"
    "\xef\xcd\xab\x89\x67\x45\x23\x01"
    "\x01\x23\x45\x67\x89\xab\xcd\xef"
    "\x00\x00\x00\x00\x00\x00\xf8\x3f"
    "\xc0\x04\x00\x00\x00\x00\x00\x00"
    "\x00\x00\xc0\x3f"
    "PQ",
    55);

TEST(RecordIo, GoldenBytesOfEveryLetterRoundTrip) {
  auto f = FileWith("");
  // b keeps only the low byte, so 0x181 is written as 0x81. The fields add up to 3 + 1 + 1 + 2 + 2
  // + 4 + 4 + 8 + 8 + 8 + 8 + 4 + 2 = 55 bytes, the length also given to kGolden because its zero
  // bytes would otherwise end the string early.
  const long written = WriteFields(f.get(), "a3bBwWdDqQeEdA2", "XYZ", 0x181, 0x7f, 0x1234, 0x1234, 0x12345678u,
                                   0x12345678u, 0x0123456789abcdefull, 0x0123456789abcdefull, 1.5, -2.5, 1.5f, "PQ");
  EXPECT_EQ(written, 55);
  EXPECT_EQ(ContentsOf(f.get()), kGolden);

  // ContentsOf leaves the position at the end, and a stream must be repositioned between writing
  // and reading.
  std::rewind(f.get());
  char text[3];
  std::uint8_t b1 = 0, b2 = 0;
  std::uint16_t w1 = 0, w2 = 0;
  std::uint32_t d1 = 0, d2 = 0;
  std::uint64_t q1 = 0, q2 = 0;
  double e1 = 0, e2 = 0;
  float f1 = 0;
  char raw[2];
  // The two doubles are read with q and Q, since e and E exist only for writing.
  const long read = ReadFields(f.get(), "a3bBwWdDqQqQdA2", text, &b1, &b2, &w1, &w2, &d1, &d2, &q1, &q2, &e1, &e2,
                               &f1, raw);
  EXPECT_EQ(read, 55);
  EXPECT_EQ(std::string(raw, 2), "PQ");  // A moves raw bytes as a does: no byte order
  EXPECT_EQ(std::string(text, 3), "XYZ");
  EXPECT_EQ(b1, 0x81);
  EXPECT_EQ(b2, 0x7f);
  EXPECT_EQ(w1, 0x1234);
  EXPECT_EQ(w2, 0x1234);
  EXPECT_EQ(d1, 0x12345678u);
  EXPECT_EQ(d2, 0x12345678u);
  EXPECT_EQ(q1, 0x0123456789abcdefull);
  EXPECT_EQ(q2, 0x0123456789abcdefull);
  EXPECT_EQ(e1, 1.5);
  EXPECT_EQ(e2, -2.5);
  EXPECT_EQ(f1, 1.5f);
}

TEST(RecordIo, BmpFileHeaderCompleteAndShort) {
  // The explicit length keeps the zero bytes. The size field 36 00 01 00 is little-endian and
  // gives 0x10036.
  const std::string header("BM\x36\x00\x01\x00\x00\x00\x00\x00\x36\x00\x00\x00", 14);
  char magic[2];
  std::uint32_t size = 0, offset = 0;
  // The nonzero start values show that the zeros found later were read from the file.
  std::uint16_t r1 = 7, r2 = 7;
  auto f = FileWith(header);
  EXPECT_EQ(ReadFields(f.get(), "a2dwwd", magic, &size, &r1, &r2, &offset), 14);
  EXPECT_EQ(size, 0x10036u);
  EXPECT_EQ(offset, 0x36u);
  EXPECT_EQ(r1, 0);

  offset = 0xdeadbeef;
  // Ten bytes cover 2 + 4 + 2 + 2, so the file ends exactly where the offset field begins. The
  // returned total is the caller's only sign of this.
  auto short_file = FileWith(header.substr(0, 10));
  EXPECT_EQ(ReadFields(short_file.get(), "a2dwwd", magic, &size, &r1, &r2, &offset), 10);
  EXPECT_EQ(offset, 0xdeadbeefu);  // not delivered: keeps what it held
}

TEST(RecordIo, ByteOrderOfSixteenBits) {
  std::uint16_t v = 0;
  auto f = FileWith("\x34\x12");
  EXPECT_EQ(ReadFields(f.get(), "w", &v), 2);
  EXPECT_EQ(v, 0x1234);
  std::rewind(f.get());
  EXPECT_EQ(ReadFields(f.get(), "W", &v), 2);
  EXPECT_EQ(v, 0x3412);

  auto out = FileWith("");
  EXPECT_EQ(WriteFields(out.get(), "W", 0x1234), 2);
  EXPECT_EQ(ContentsOf(out.get()), "\x12\x34");
}

TEST(RecordIo, ReversingLetterReversesEvenAShortRead) {
  // On a little-endian machine this is stored as the bytes [BB, AA], and the single byte read
  // replaces the first. A field cut short thus holds a mixture, so the total has to be checked
  // before the value is used.
  std::uint16_t v = 0xAABB;
  auto f = FileWith("\x01");
  EXPECT_EQ(ReadFields(f.get(), "W", &v), 1);
  EXPECT_EQ(v, 0x01AA);  // bytes [01, AA] as read, then exchanged
}

TEST(RecordIo, RawFieldWithoutDigitsMovesNothing) {
  char a = 'x';
  std::uint8_t b = 0;
  auto f = FileWith("\x05");
  // The a still uses up its argument although it moves nothing; otherwise the byte would go to the
  // wrong variable.
  EXPECT_EQ(ReadFields(f.get(), "ab", &a, &b), 1);
  EXPECT_EQ(a, 'x');
  EXPECT_EQ(b, 5);
  auto out = FileWith("");
  EXPECT_EQ(WriteFields(out.get(), "Ab", "ignored", 9), 1);
  EXPECT_EQ(ContentsOf(out.get()), "\x09");
}

TEST(RecordIo, RecordIntoAnArrayAndStruct) {
  char name[20];
  std::uint16_t w = 0;
  auto f = FileWith(std::string("picture name here!!!") + "\x02\x01");
  // Passing the array's address, not its first element, lets the compiler compare a20 with the
  // real size.
  EXPECT_EQ(ReadFields(f.get(), "a20w", &name, &w), 22);
  EXPECT_EQ(std::string(name, 20), "picture name here!!!");
  EXPECT_EQ(w, 0x0102);
}

TEST(RecordIo, WriteErrorsShowInTheTotal) {
  auto f = FileWith("existing");
  std::FILE* read_only = std::freopen(nullptr, "rb", f.get());
  ASSERT_NE(read_only, nullptr);
  // The reopened stream is the same object and now belongs to ro. Without the release, both owners
  // would close it.
  f.release();
  test_support::File ro(read_only);
  // The total counts bytes that were really written, so a refused write gives 0 and not -1.
  EXPECT_EQ(WriteFields(ro.get(), "W", 0x1234), 0);
  EXPECT_EQ(WriteFields(ro.get(), "a3wdqe", "abc", 1, 2, 3, 4.0), 0);
  EXPECT_EQ(WriteBE16(0x1234, ro.get()), 0);
}

// ---------------------------------------------------------------- run-time layouts

TEST(RecordIoRuntime, UnknownLetterPrintsAndTakesNoArgument) {
  auto f = FileWith("\x34\x12");
  std::uint16_t v = 0;
  // Starts at a value that none of the calls below should return.
  long n = -2;
  std::string out = StdoutOf([&] { n = ReadFields(f.get(), FieldLayout("e")); });
  EXPECT_EQ(out, "Error: Unknown character 'e'!");
  EXPECT_EQ(n, 0);
  // The z is reported and skipped without using an argument, so w still receives &v. The two bytes
  // are still there because the unknown e before it read nothing.
  out = StdoutOf([&] { n = ReadFields(f.get(), FieldLayout("zw"), &v); });
  EXPECT_EQ(out, "Error: Unknown character 'z'!");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(v, 0x1234);

  auto w = FileWith("");
  out = StdoutOf([&] { n = WriteFields(w.get(), FieldLayout("?b"), 7); });
  // The writer's message shows the letter without quotes, unlike the reader's.
  EXPECT_EQ(out, "Error: Unknown character ? !");
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ContentsOf(w.get()), "\x07");
}

TEST(RecordIoRuntime, MismatchMovesNothingAndGivesMinusOne) {
  auto f = FileWith("\x01\x02\x03\x04");
  std::uint16_t a = 0;
  std::uint32_t b = 0;
  // The first w would fit, but the whole layout is checked before any byte moves, so the position
  // stays 0 and a is untouched.
  EXPECT_EQ(ReadFields(f.get(), FieldLayout("ww"), &a, &b), -1);
  EXPECT_EQ(ReadFields(f.get(), FieldLayout("ww"), &a), -1);
  EXPECT_EQ(ReadFields(f.get(), FieldLayout("w"), &a, &a), -1);
  EXPECT_EQ(std::ftell(f.get()), 0);
  EXPECT_EQ(a, 0);
  // Both fields go to the same variable, so the second one remains: 03 04 in big-endian order is
  // 0x0304.
  EXPECT_EQ(ReadFields(f.get(), FieldLayout("wW"), &a, &a), 4);
  EXPECT_EQ(a, 0x0304);

  auto w = FileWith("");
  EXPECT_EQ(WriteFields(w.get(), FieldLayout("d"), 1.0), -1);
  EXPECT_EQ(WriteFields(w.get(), FieldLayout("e"), 1), -1);
  EXPECT_EQ(ContentsOf(w.get()), "");
}

// ---------------------------------------------------------------- single values

TEST(RecordIoValues, ReadersOfBothOrders) {
  auto f = FileWith("\x01\x02\x01\x02\x03\x04\x01\x02\x01\x02\x03\x04");
  // The readers of one width share a signature, so code can choose the byte order once through a
  // pointer and call it the same way afterwards.
  ReadU16Fn read16 = ReadLE16;
  ReadU32Fn read32 = ReadLE32;
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  EXPECT_EQ(read16(&w, f.get()), 2);
  EXPECT_EQ(read32(&d, f.get()), 4);
  EXPECT_EQ(w, 0x0201);
  EXPECT_EQ(d, 0x04030201u);
  read16 = ReadBE16;
  read32 = ReadBE32;
  EXPECT_EQ(read16(&w, f.get()), 2);
  EXPECT_EQ(read32(&d, f.get()), 4);
  EXPECT_EQ(w, 0x0102);
  EXPECT_EQ(d, 0x01020304u);
  // All 12 bytes are used up, and the end of the file gives 0.
  EXPECT_EQ(read16(&w, f.get()), 0);

  std::int16_t s = 0;
  auto neg = FileWith("\xff\xfe\xfe\xff");
  // Both orders yield 0xFEFF, which is -257 as a signed 16-bit value.
  EXPECT_EQ(ReadLE16(&s, neg.get()), 2);
  EXPECT_EQ(s, -257);
  EXPECT_EQ(ReadBE16(&s, neg.get()), 2);
  EXPECT_EQ(s, -257);

  // 1.5 in little-endian order, then in big-endian order. The length is needed because the text
  // begins with a zero byte.
  auto q = FileWith(std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f\x3f\xf8\x00\x00\x00\x00\x00\x00", 16));
  double x = 0, y = 0;
  EXPECT_EQ(ReadLE64(&x, q.get()), 8);
  EXPECT_EQ(ReadBE64(&y, q.get()), 8);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, 1.5);
}

TEST(RecordIoValues, WritersGoldenBytes) {
  auto f = FileWith("");
  EXPECT_EQ(WriteLE16(0x1234, f.get()), 2);
  EXPECT_EQ(WriteBE16(0x1234, f.get()), 2);
  EXPECT_EQ(WriteLE32(0x12345678u, f.get()), 4);
  EXPECT_EQ(WriteBE32(0x12345678u, f.get()), 4);
  // Eight different byte values make any misplaced byte visible.
  EXPECT_EQ(WriteLE64(0x0102030405060708ull, f.get()), 8);
  EXPECT_EQ(WriteBE64(0x0102030405060708ull, f.get()), 8);
  EXPECT_EQ(ContentsOf(f.get()),
            "\x34\x12\x12\x34\x78\x56\x34\x12\x12\x34\x56\x78"
            "\x08\x07\x06\x05\x04\x03\x02\x01\x01\x02\x03\x04\x05\x06\x07\x08");
}

TEST(RecordIoValues, WordsAtAnAddress) {
  const unsigned char bytes[] = {0, 0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(LoadWord16(bytes + 1), 0x1234);
  // The load starts one byte into the array, so no alignment may be assumed. The lowest address
  // gives the lowest byte: 34 12 78 56 becomes 0x56781234.
  EXPECT_EQ(LoadWord32(bytes + 1), 0x56781234u);
}

}  // namespace
