#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace {

TEST(Keyboard, ScriptKeysThenEndOfInputReadsAsEnter) {
  bios::UseKeyScriptForTest({0x1E61, 0x4800});
  std::uint16_t code = 0;
  ASSERT_TRUE(bios::KeyAvailable(&code));
  EXPECT_EQ(code, 0x1E61);
  EXPECT_EQ(bios::ReadKey(), 0x1E61);
  EXPECT_EQ(bios::ReadKey(), 0x4800);
  // The input has ended: no key waits, and a wait gives Enter at once.
  EXPECT_FALSE(bios::KeyAvailable());
  EXPECT_EQ(bios::ReadKey(), bios::kEnterKey);
  EXPECT_EQ(bios::ReadKey(), bios::kEnterKey);
  bios::EndKeyScriptForTest();
}

}  // namespace
