/*
 * Checks the small file helpers of the picture code: reading numbers and blocks from a text file,
 * position and seek, hex output, name assignment and byte order. The text tests share a fixture
 * that owns one temporary file; Open fills it with known bytes and resets it for reading, and
 * TearDown closes and deletes it. The name tests work on the global LongNames flag and the
 * simulated DOS instead, so they end by setting up the helpers again for whatever runs next. The
 * byte order test needs neither.
 */
#include "vector/picture/file_helpers.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

class TextFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is read and dropped, so that an error left by an earlier test does not show up in
    // the check in Open.
    dos::IoResult();
    // A random number and the test's name go into the file name, to keep runs side by side from
    // using the same file.
    path_ = (std::filesystem::temp_directory_path() /
             ("pt_helpers_" + std::to_string(std::random_device{}()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
  }
  void TearDown() override {
    // Some tests close the file themselves, so the mode decides whether a close is due; it comes
    // before the file is removed.
    if (file_.mode != dos::TextFile::Mode::kClosed) dos::CloseText(file_);
    dos::IoResult();
    std::filesystem::remove(path_);
  }
  void Open(const std::string& content) {
    // Binary mode keeps the bytes as given, which the position tests count on. The temporary
    // stream is closed at the end of the statement, before the file is reset for reading.
    std::ofstream(path_, std::ios::binary) << content;
    AssignTextLongName(file_, path_.c_str());
    dos::ResetText(file_);
    ASSERT_EQ(dos::IoResult(), 0);
  }
  std::string path_;
  dos::TextFile file_;
};

TEST_F(TextFileFixture, ReadNumberCases) {
  // A lower case 0x starts a hexadecimal number, while 0X reads as 0 and stops at the X. Leading
  // zeros stay decimal, text before the first digit is skipped, and values wrap at 16 bits: 70000
  // - 65536 = 4464. Running into the end behind a digit leaves character 26; without a digit the
  // last character read stays, or the initial blank for an empty file.
  const struct {
    const char* text;
    std::uint16_t value;
    char next;
  } cases[] = {
      {"0x1F,", 31, ','}, {"0X1F", 0, 'X'},   {"012 ", 12, ' '},   {"  ab 42;", 42, ';'},
      {"0xfF)", 255, ')'}, {"70000 ", 4464, ' '}, {"7", 7, 26},   {"", 0, ' '},
      {"xyz", 0, 'z'},
  };
  for (const auto& c : cases) {
    if (file_.mode != dos::TextFile::Mode::kClosed) dos::CloseText(file_);
    Open(c.text);
    char current = ' ';
    EXPECT_EQ(ReadNumber(file_, current), c.value) << c.text;
    EXPECT_EQ(current, c.next) << c.text;
  }
}

TEST_F(TextFileFixture, BlockReadZeroFillsPastTheEnd) {
  Open(std::string(300, 'q'));
  std::uint8_t target[200];
  EXPECT_EQ(TextBlockRead(file_, target, 200), 200u);
  // Refilled with a non-zero pattern, so that zeros found later must come from the call: 100 bytes
  // are left of the 300, and the other 40 of the 140 asked for are cleared.
  std::memset(target, 0xAA, sizeof target);
  EXPECT_EQ(TextBlockRead(file_, target, 140), 100u);
  for (int i = 0; i < 140; ++i) ASSERT_EQ(target[i], i < 100 ? 'q' : 0) << i;
  EXPECT_EQ(TextBlockRead(file_, target, 10), 0u);
  EXPECT_EQ(target[0], 0);
}

TEST_F(TextFileFixture, BlockReadOfHundredWithFortyLeft) {
  Open(std::string(40, 'z'));
  std::uint8_t target[100];
  std::memset(target, 0xAA, sizeof target);
  EXPECT_EQ(TextBlockRead(file_, target, 100), 40u);
  EXPECT_EQ(target[39], 'z');
  EXPECT_EQ(target[40], 0);
  EXPECT_EQ(target[99], 0);
}

TEST_F(TextFileFixture, PositionAndSeekThroughTheBuffer) {
  std::string content;
  // Neighbouring bytes differ, so a seek that is off by one is noticed: offset 200 holds 'A' + 200
  // % 26, an 'S'.
  for (int i = 0; i < 300; ++i) content += static_cast<char>('A' + i % 26);
  Open(content);
  EXPECT_EQ(TextFilePos(file_), 0);
  for (int i = 0; i < 3; ++i) ReadTextChar(file_);
  EXPECT_EQ(TextFilePos(file_), 3);
  EXPECT_EQ(TextSeek(file_, 200), 200);
  EXPECT_EQ(TextFilePos(file_), 200);
  EXPECT_EQ(ReadTextChar(file_), content[200]);
  EXPECT_EQ(TextFilePos(file_), 201);
}

TEST_F(TextFileFixture, WriteHexByteIsTwoUpperCaseDigits) {
  dos::AssignText(file_, path_);
  dos::RewriteText(file_);
  for (int v : {171, 5, 0, 255}) WriteHexByte(file_, static_cast<std::uint8_t>(v));
  // Closed before the file is read back, since written text may still be in the buffer.
  dos::CloseText(file_);
  ASSERT_EQ(dos::IoResult(), 0);
  std::ifstream in(path_, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "AB0500FF");
}

TEST(FileNames, LongNamesAreDetectedAndNamesKept) {
  InitFileHelpers();
  EXPECT_TRUE(LongNames);
  dos::File file;
  AssignLongName(file, "A Long Picture Name.jpeg");
  EXPECT_EQ(file.name, "A Long Picture Name.jpeg");
  LongNames = false;  // as under DOS 6: a plain assignment
  AssignLongName(file, "B.BMP");
  EXPECT_EQ(file.name, "B.BMP");
  dos::TextFile text;
  AssignTextLongName(text, "c.txt");
  EXPECT_EQ(text.name, "c.txt");
  // LongNames is global and was switched off above; detecting again keeps that from leaking into
  // later tests.
  InitFileHelpers();
}

// Long names need DOS 7 or later and a 7147h that does not answer 7100h;
// without them AssignLongName is a plain assignment.
TEST(FileNames, DetectionFollowsTheDosVersionAndTheLongNameProbe) {
  const struct {
    dos::Version version;
    bool service;
    bool long_names;
  } cases[] = {
      {{6, 22}, true, false},
      {{7, 0}, true, true},
      {{7, 10}, false, false},
      {{8, 0}, true, true},
  };
  for (const auto& c : cases) {
    dos::SetDosForTest(c.version, c.service);
    EXPECT_EQ(DetectLongNames(), c.long_names) << int(c.version.major) << "." << int(c.version.minor);
    InitFileHelpers();
    EXPECT_EQ(LongNames, c.long_names);
    dos::File file;
    AssignLongName(file, "Long Name.bmp");
    EXPECT_EQ(file.name, "Long Name.bmp");
  }
  // Long names announced, but the short-name service fails: the name stays.
  dos::SetDosForTest({7, 10}, true);
  // Set by hand and not detected again after the service goes away, so the flag still says yes
  // when the name is assigned.
  LongNames = true;
  dos::SetDosForTest({7, 10}, false);
  dos::TextFile text;
  AssignTextLongName(text, "kept.txt");
  EXPECT_EQ(text.name, "kept.txt");
  dos::SetDosForTest({7, 10}, true);
  InitFileHelpers();
}

TEST(ByteOrder, SwapsAndSelection) {
  const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  std::uint32_t value;
  // Copied through memory, so the expected reversal of the four bytes holds on a host of either
  // byte order.
  std::memcpy(&value, bytes, 4);
  const std::uint32_t swapped = SwapLong(value);
  std::uint8_t out[4];
  std::memcpy(out, &swapped, 4);
  EXPECT_EQ(out[0], 0x44);
  EXPECT_EQ(out[1], 0x33);
  EXPECT_EQ(out[2], 0x22);
  EXPECT_EQ(out[3], 0x11);
  EXPECT_EQ(SwapWord(0x1234), 0x3412);
  EXPECT_EQ(SameWord(0x1234), 0x1234);
  EXPECT_EQ(SameLong(0x12345678u), 0x12345678u);
  // Readers can pick a swapping or a plain function through these pointer types, so both kinds
  // must have the same signature.
  WordOrderProc big_endian = SwapWord;
  LongOrderProc little_endian = SameLong;
  EXPECT_EQ(big_endian(0x0001), 0x0100);
  EXPECT_EQ(little_endian(7u), 7u);
  EXPECT_EQ(MinInt(-3, 2), -3);
  EXPECT_EQ(MinInt(5, 4), 4);
}

}  // namespace
