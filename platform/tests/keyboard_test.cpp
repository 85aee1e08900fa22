#include "platform/keyboard.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Keyboard, ScriptKeysThenEndOfInputReadsAsEnter) {
  bios::UseKeyScriptForTest({0x1E61, 0x4800});
  std::uint16_t code = 0;
  ASSERT_TRUE(bios::KeyAvailable(&code));
  EXPECT_EQ(code, 0x1E61);
  EXPECT_FALSE(bios::InputEnded());
  EXPECT_EQ(bios::ReadKey(), 0x1E61);
  EXPECT_EQ(bios::ReadKey(), 0x4800);
  // The input has ended: no key waits, and a wait gives Enter at once.
  EXPECT_TRUE(bios::InputEnded());
  EXPECT_FALSE(bios::KeyAvailable());
  EXPECT_EQ(bios::ReadKey(), bios::kEnterKey);
  EXPECT_EQ(bios::ReadKey(), bios::kEnterKey);
  bios::EndKeyScriptForTest();
}

}  // namespace

namespace {

// Standard input that is not a terminal: its bytes, then the end of input.
// Exits 0 when every key came as expected, with the failing step otherwise.
[[noreturn]] void ReadPipedKeysAndExit() {
  int fds[2];
  if (pipe(fds) != 0) _exit(10);
  const char bytes[] = "a\r\nb\n\x7f\x1b\t\x03";
  if (write(fds[1], bytes, sizeof bytes - 1) != static_cast<ssize_t>(sizeof bytes - 1)) _exit(11);
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  bios::EndKeyScriptForTest();
  const std::uint16_t expected[] = {0x0061, bios::kEnterKey, 0x0062, bios::kEnterKey,
                                    0x0E08, 0x011B,          0x0F09, 0x0003};
  int step = 20;
  for (std::uint16_t key : expected) {
    if (bios::ReadKey() != key) _exit(step);
    ++step;
  }
  if (bios::KeyAvailable()) _exit(40);
  if (bios::ReadKey() != bios::kEnterKey) _exit(41);
  _exit(0);
}

TEST(KeyboardDeathTest, PipedInputBytesBecomeKeysAndTheEndReadsAsEnter) {
  EXPECT_EXIT(ReadPipedKeysAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
