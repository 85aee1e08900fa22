/*
 * Checks the emulated display adapter through its mode calls, its 64 KB memory window, its palette
 * and its ports, with the host window switched off. A mode must be set before the graphics tests
 * write; they then choose a bank, write through the window, and look at the adapter's memory by
 * absolute address. Two short tests cover the speaker ports and the recorded wait.
 */
#include "platform/vga_adapter.h"

#include <gtest/gtest.h>

#include "platform/ports.h"

namespace {

class VgaAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vga::SetWindowEnabled(false);
    // One megabyte of memory, small enough for a bank number to point past its end.
    vga::ConfigureAdapter(vga::DefaultModes(), 1u << 20);
  }
};

TEST_F(VgaAdapterTest, StartsInTextModeAndSetsOnlyKnownModes) {
  EXPECT_EQ(vga::CurrentMode(), 3);
  EXPECT_FALSE(vga::InGraphicsMode());
  // VESA calls answer 0x004F for success and 0x014F for failure; a refused mode leaves the current
  // one in place.
  EXPECT_EQ(vga::VesaSetMode(0x201), 0x014F);
  EXPECT_EQ(vga::CurrentMode(), 3);
  vga::SetMode(0x2E);  // a chipset mode this adapter lacks
  EXPECT_EQ(vga::GetMode(), 3);
  vga::SetMode(0x13);
  std::uint8_t columns = 0;
  EXPECT_EQ(vga::GetMode(&columns), 0x13);
  EXPECT_EQ(columns, 40);
  EXPECT_EQ(vga::VesaSetMode(0x101), 0x004F);
  ASSERT_NE(vga::CurrentModeInfo(), nullptr);
  EXPECT_EQ(vga::CurrentModeInfo()->width, 640);
  // The log holds the requests that were refused as well as those that took effect.
  EXPECT_EQ(vga::ModeSetLog(), (std::vector<std::uint16_t>{0x201, 0x2E, 0x13, 0x101}));
  vga::SetMode(3);
  EXPECT_FALSE(vga::InGraphicsMode());
}

TEST_F(VgaAdapterTest, WindowReachesMemoryAtTheBankOfEitherRegister) {
  ASSERT_EQ(vga::VesaSetMode(0x101), 0x004F);
  vga::WindowWrite8(5, 0x11);
  EXPECT_EQ(vga::VesaSetWindow(0, 3), 0x004F);
  EXPECT_EQ(vga::WindowBase(), 3u * 0x10000);
  vga::WindowWrite8(5, 0x33);
  // Bank 3 puts this at 0x3FFFE. The low bytes DD and CC land there in little-endian order, and BB
  // and AA must not spill into 0x40000.
  vga::WindowWrite32(0xFFFE, 0xAABBCCDD);  // the two bytes past the window are dropped
  // Graphics controller index 9 takes 4 KB units: bank 2 is data 32.
  pc::PortOutWord(0x3CE, (2u << 12) | 9u);
  EXPECT_EQ(vga::WindowBase(), 2u * 0x10000);
  vga::WindowWrite8(5, 0x22);
  EXPECT_EQ(vga::MemoryByte(5), 0x11);
  EXPECT_EQ(vga::MemoryByte(0x20005), 0x22);
  EXPECT_EQ(vga::MemoryByte(0x30005), 0x33);
  EXPECT_EQ(vga::MemoryByte(0x3FFFE), 0xDD);
  EXPECT_EQ(vga::MemoryByte(0x3FFFF), 0xCC);
  EXPECT_EQ(vga::MemoryByte(0x40000), 0x00);
  EXPECT_EQ(vga::WindowRead8(5), 0x22);
}

TEST_F(VgaAdapterTest, AccessesBeyondMemoryAreDropped) {
  ASSERT_EQ(vga::VesaSetMode(0x101), 0x004F);
  pc::PortOutWord(0x3CE, (40u << 12) | 9u);  // bank 40: past the 1 MB of memory, not truncated
  // The base is 0x280000, beyond the memory's end at 0x100000; writes there vanish and reads give
  // 0.
  EXPECT_EQ(vga::WindowBase(), 40u * 0x10000);
  vga::WindowWrite8(0, 0x77);
  EXPECT_EQ(vga::WindowRead8(0), 0);
  EXPECT_EQ(vga::VesaSetWindow(2, 0), 0x014F);
  EXPECT_EQ(vga::Memory().size(), 1u << 20);
}

TEST_F(VgaAdapterTest, DacTakesSixBitEntriesAndEveryModeSetResetsItAndTheBank) {
  ASSERT_EQ(vga::VesaSetMode(0x101), 0x004F);
  const std::array<std::uint8_t, 3> default_entry = vga::DacEntry(200);
  const std::uint8_t rgb[] = {0xFF, 0x40, 0x01, 10, 20, 30};
  vga::SetDacBlock(255, 2, rgb);  // the second register would be 256: dropped
  // Only the low six bits are kept: 0xFF becomes 0x3F and 0x40 becomes 0.
  EXPECT_EQ(vga::DacEntry(255), (std::array<std::uint8_t, 3>{0x3F, 0x00, 0x01}));
  vga::SetDacBlock(200, 1, rgb + 3);
  EXPECT_EQ(vga::DacEntry(200), (std::array<std::uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(vga::DacEntry(15), (std::array<std::uint8_t, 3>{63, 63, 63}));
  vga::VesaSetWindow(0, 2);
  // Leaves a 9 at 0x20000, so the later check can tell whether the next mode set cleared the
  // memory.
  vga::WindowWrite8(0, 9);
  ASSERT_EQ(vga::VesaSetMode(0x103), 0x004F);
  EXPECT_EQ(vga::DacEntry(200), default_entry);
  EXPECT_EQ(vga::WindowBase(), 0u);
  EXPECT_EQ(vga::MemoryByte(0x20000), 0);  // memory cleared by the mode set
}

TEST(Ports, SpeakerDivisorAndGate) {
  pc::PortOut(0x61, 0);
  EXPECT_FALSE(pc::SpeakerOn());
  pc::PortOut(0x43, 0xB6);
  // The divisor arrives in two writes to the same port, low byte first: 0x4D then 0x17 make
  // 0x174D.
  pc::PortOut(0x42, 0x4D);
  pc::PortOut(0x42, 0x17);
  EXPECT_EQ(pc::SpeakerDivisor(), 0x174D);
  // The speaker counts as on with both low bits set, the timer gate and the speaker data.
  pc::PortOut(0x61, 3);
  EXPECT_TRUE(pc::SpeakerOn());
  EXPECT_EQ(pc::PortIn(0x61), 3);
  pc::PortOut(0x61, 0);
  EXPECT_FALSE(pc::SpeakerOn());
  EXPECT_EQ(pc::PortIn(0x80), 0xFF);
}

TEST(BiosWait, RecordsTheRequest) {
  bios::Wait(1500);
  EXPECT_EQ(bios::LastWaitMicroseconds(), 1500u);
}

}  // namespace
