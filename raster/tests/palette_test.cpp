/*
 * Checks the building of three-channel palettes, access to their entries through the row
 * interface, and the two gray ramp functions. FillGrayRamp() writes evenly spaced grays and
 * IsGrayRamp() recognises them, so several cases fill a palette with one and test it with the
 * other. The rest write entries by hand to hit a wrong step, a short palette or a channel depth
 * that does not fit.
 */
#include "raster/palette.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/memory.h"

namespace {

// The result owns the palette and is null when BuildPalette() refuses the depth, so callers that
// pass a doubtful depth check it first.
std::unique_ptr<APalette> Palette(uint32_t entries, int bits = 8) {
  return std::unique_ptr<APalette>(BuildPalette(entries, bits));
}

TEST(BuildPaletteTest, ChannelDepths) {
  struct Case {
    int bits;
    int planes;  // 0: none
  };
  // Planes are three times the channel bits. Depth 0 gives 8-bit channels, and 0x108 acts like its
  // low byte, 8.
  const Case cases[] = {{0, 24}, {8, 24}, {0x108, 24}, {16, 48}, {4, 0}, {24, 0}, {5, 0}, {-8, 0}};
  for (const Case& c : cases) {
    auto p = Palette(256, c.bits);
    if (c.planes == 0) {
      EXPECT_EQ(p, nullptr) << c.bits;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.bits;
    EXPECT_EQ(p->GetPlanes(), c.planes);
    EXPECT_EQ(p->GetSize1D(), 256u);
    EXPECT_EQ(p->RefCount, 0);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(p->GetValue1D(i), 0u);
  }
  auto empty = Palette(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetSize1D(), 0u);
  EXPECT_EQ(empty->Data1D, nullptr);
}

TEST(BuildPaletteTest, FailedEntriesGiveNone) {
  testing::internal::CaptureStderr();
  APalette* p = nullptr;
  {
    // The inner block ends the failure injection before the expectations run.
    alloc_hook::Scope scope(1);
    p = BuildPalette(16, 8);
  }
  EXPECT_EQ(p, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Raster::Error \"Not enough memory\""),
            std::string::npos);
}

TEST(PaletteTest, EntriesThroughTheRowInterface) {
  auto p = Palette(4, 16);
  p->SetValue1D(1, 0x0A0B0C);
  EXPECT_EQ(p->GetValue1D(1), 0x0A0B0Cu);
  ColorQuad q{};
  p->GetColor1D(1, &q);
  // An 8-bit part is widened by repeating it, so 0x0C reads back as 0x0C0C. Red is the lowest byte
  // of the packed value.
  EXPECT_EQ(q.R, 0x0C0Cu);
  EXPECT_EQ(q.B, 0x0A0Au);
  // Sample 7 is the green of entry 2. Index 4 below lies past the last entry and reads as 0.
  p->SetSample(3 * 2 + 1, 0xFFFF);
  EXPECT_EQ(p->GetValue1D(2), 0x00FF00u);
  EXPECT_EQ(p->GetValue1D(4), 0u);
}

TEST(PaletteTest, SetPaletteIsATrap) {
  auto p = Palette(2);
  // The call ends the process, so it runs in a child process whose error output is matched.
  EXPECT_DEATH(p->SetPalette(), "Abstract function 'APalette::SetPalette' called!");
}

void SetGray(APalette& p, uint32_t i, uint32_t v) {
  for (uint32_t c = 0; c < 3; ++c) p.SetSample(3 * i + c, v);
}

TEST(IsGrayRampTest, Cases) {
  auto p256 = Palette(256);
  // Depth 4 needs 16 entries in steps of 255 / 15 = 17, and the entries after them are ignored. At
  // depth 8 the step is 1, so entry 1 with 17 fails.
  for (uint32_t i = 0; i < 16; ++i) SetGray(*p256, i, 17 * i);
  EXPECT_TRUE(IsGrayRamp(p256.get(), 4));
  EXPECT_FALSE(IsGrayRamp(p256.get(), 8));

  auto bw = Palette(2);
  SetGray(*bw, 1, 255);
  EXPECT_TRUE(IsGrayRamp(bw.get(), 1));
  SetGray(*bw, 1, 254);
  EXPECT_FALSE(IsGrayRamp(bw.get(), 1));

  auto p15 = Palette(15);
  for (uint32_t i = 0; i < 15; ++i) SetGray(*p15, i, 17 * i);
  EXPECT_FALSE(IsGrayRamp(p15.get(), 4));

  auto ramp = Palette(256);
  ASSERT_TRUE(FillGrayRamp(ramp.get(), 8));
  EXPECT_TRUE(IsGrayRamp(ramp.get(), 0));
  EXPECT_TRUE(IsGrayRamp(ramp.get(), 8));
  EXPECT_FALSE(IsGrayRamp(ramp.get(), 32));
  EXPECT_FALSE(IsGrayRamp(ramp.get(), -1));
  // No palette and an empty palette both count as a gray ramp.
  EXPECT_TRUE(IsGrayRamp(nullptr, 8));
  EXPECT_TRUE(IsGrayRamp(Palette(0).get(), 8));

  // Depth 0 stands for the palette's own channel depth, and the length is
  // checked for it too: a 16-entry ramp is no 8-bit ramp.
  auto short16 = Palette(16);
  ASSERT_TRUE(FillGrayRamp(short16.get(), 8));
  EXPECT_FALSE(IsGrayRamp(short16.get(), 0));
  EXPECT_TRUE(IsGrayRamp(short16.get(), 4));
  auto wide = Palette(256, 16);
  ASSERT_TRUE(FillGrayRamp(wide.get(), 16));
  EXPECT_FALSE(IsGrayRamp(wide.get(), 0));
  for (uint32_t i = 0; i < 4; ++i) SetGray(*wide, i, i * 65535 / 3);
  EXPECT_FALSE(IsGrayRamp(wide.get(), 2));  // 16-bit channels compared with 255 steps
}

TEST(FillGrayRampTest, Cases) {
  auto two = Palette(2);
  EXPECT_TRUE(FillGrayRamp(two.get(), 8));
  EXPECT_EQ(two->GetValue1D(0), 0u);
  EXPECT_EQ(two->GetValue1D(1), 0xFFFFFFu);
  // A depth that differs from the palette's own channels is refused before any entry changes.
  EXPECT_FALSE(FillGrayRamp(two.get(), 16));
  EXPECT_EQ(two->GetValue1D(1), 0xFFFFFFu);

  auto sixteen = Palette(16);
  EXPECT_TRUE(FillGrayRamp(sixteen.get(), 0));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(sixteen->GetValue1D(i), 17 * i * 0x010101u);

  // A single entry has no distance to divide by, and it becomes black.
  auto one = Palette(1);
  EXPECT_TRUE(FillGrayRamp(one.get(), 8));
  EXPECT_EQ(one->GetValue1D(0), 0u);

  auto wide = Palette(3, 16);
  EXPECT_TRUE(FillGrayRamp(wide.get(), 16));
  ColorQuad q{};
  wide->GetColor1D(1, &q);
  // The middle of three entries is 65535 / 2, rounded down.
  EXPECT_EQ(q.G, 32767u);

  // A null palette counts as success, while an empty one fails.
  EXPECT_TRUE(FillGrayRamp(nullptr, 8));
  EXPECT_FALSE(FillGrayRamp(Palette(0).get(), 8));
}

}  // namespace
