/*
 * Drives the picture library's screen driver on a software VGA adapter and checks the results in
 * the adapter's memory. Each test starts from a fresh default adapter in text mode; the tests that
 * depend on particular modes configure a smaller or empty set first, then open a driver and mode
 * class and look at the log of attempted modes. Drawing goes through a 64 KB window whose position
 * the driver tracks in the global Graphics record, while the checks read memory as one flat array
 * and so notice a pixel put in the wrong bank. Shapes are compared as whole pixel sets with slow
 * reference versions, which shows extra pixels as well as absent ones.
 */
#include "vector/picture/screen_graphics.h"

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vga_adapter.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Every mode of both tables, 8 or 32 bits per pixel as the table says.
std::vector<vga::ModeInfo> AllTableModes() {
  std::vector<vga::ModeInfo> modes;
  for (const GraphicsMode& m : Svga256Modes) modes.push_back({m.Mode, m.Width, m.Height, 8});
  // 0x2E is skipped here because the 256-colour search tries that number too; listed twice, it
  // would reach the adapter with two depths.
  for (const GraphicsMode& m : TrueColourModes)
    if (m.Mode != 0x2E) modes.push_back({m.Mode, m.Width, m.Height, 32});
  return modes;
}

// The result follows the order of the tables, not of the arguments, and a number found in neither
// table is dropped silently, which leaves the adapter with fewer modes.
std::vector<vga::ModeInfo> OnlyModes(std::initializer_list<std::uint16_t> numbers) {
  std::vector<vga::ModeInfo> modes;
  for (const vga::ModeInfo& m : AllTableModes())
    for (std::uint16_t n : numbers)
      if (m.number == n) modes.push_back(m);
  return modes;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vga::SetWindowEnabled(false);
    // The adapter must have its modes before InitGraphics runs, so that the graphics state is set
    // up on the adapter this test will use.
    vga::ConfigureAdapter(vga::DefaultModes());
    InitGraphics();
  }
  void TearDown() override { CloseGraphics(); }
  // Clearing the log after the change leaves it to hold just the attempts of the OpenGraphics
  // calls that follow.
  void Configure(const std::vector<vga::ModeInfo>& modes) {
    vga::ConfigureAdapter(modes);
    vga::ClearModeSetLog();
  }
  // Pixels of the 256-colour screen holding `colour`.
  static PixelSet PixelsOf8(std::uint8_t colour) {
    // Memory is read with one byte per pixel and a stride equal to the screen width, whatever bank
    // is selected. Asking for colour 0 also returns pixels nobody drew.
    PixelSet set;
    const auto memory = vga::Memory();
    for (int y = 0; y < ScreenHeight(); ++y)
      for (int x = 0; x < ScreenWidth(); ++x)
        if (memory[std::size_t(y) * ScreenWidth() + x] == colour) set.insert({x, y});
    return set;
  }
  // Pixels of the true-colour screen that are not black.
  static PixelSet LitPixels32() {
    PixelSet set;
    const auto memory = vga::Memory();
    for (int y = 0; y < ScreenHeight(); ++y)
      for (int x = 0; x < ScreenWidth(); ++x) {
        // A pixel takes four bytes here and the fourth is ignored. A pixel drawn black looks like
        // an untouched one, so tests using this set must draw in another colour.
        const std::size_t at = (std::size_t(y) * ScreenWidth() + x) * 4;
        if (memory[at] | memory[at + 1] | memory[at + 2]) set.insert({x, y});
      }
    return set;
  }
};

TEST_F(ScreenTest, StartStateAndTextModeDrawingIsANoOperation) {
  EXPECT_EQ(ScreenWidth(), 320);
  EXPECT_EQ(ScreenHeight(), 200);
  EXPECT_EQ(ColourCount(), 1u);
  EXPECT_EQ(Graphics.ModeClass, -1);
  PlotPixel(1, 1, 5);
  DrvLine(0, 0, 100, 100);
  DrvBar(0, 0, 10, 10);
  DrvClear();
  EXPECT_EQ(DrvGetPixel(1, 1), 0u);
  // PlotPixel records its colour even when it draws nothing, so a later drawing call would use 5.
  EXPECT_EQ(Graphics.DrawColor, 5u);
  EXPECT_EQ(vga::CurrentMode(), 3);
  for (std::uint8_t b : vga::Memory()) ASSERT_EQ(b, 0);
}

TEST_F(ScreenTest, ClassOneTriesItsModesFromTheHighestEntryDown) {
  Configure(OnlyModes({0x2D}));
  EXPECT_EQ(OpenGraphics(0, 1, ""), 0);
  // Failed attempts are logged too: five modes are refused before 0x2D, the one mode the adapter
  // has, is set.
  EXPECT_EQ(vga::ModeSetLog(), (std::vector<std::uint16_t>{0x101, 0x201, 0x2E, 0x5E, 0x2F, 0x2D}));
  EXPECT_EQ(ScreenWidth(), 640);
  EXPECT_EQ(ScreenHeight(), 350);
  EXPECT_EQ(Graphics.ModeClass, 1);
  EXPECT_EQ(Graphics.BitsPerPixel, 8);
  EXPECT_EQ(Graphics.DrawColor, 15u);
  EXPECT_STREQ(Graphics.DriverName, "SVGA driver 256");
  EXPECT_EQ(ColourCount(), 256u);

  // With all modes present the first attempt succeeds and the search must stop there.
  Configure(AllTableModes());
  EXPECT_EQ(OpenGraphics(0, 1, ""), 0);
  EXPECT_EQ(vga::ModeSetLog(), (std::vector<std::uint16_t>{0x101}));
}

TEST_F(ScreenTest, ModeSearchUnderConfiguredModeSets) {
  // Drivers 0 and 11 search the 256-colour modes and 12 the true-colour ones. Driver 12 gives up
  // with -1 when its mode is absent, while -12 goes on to 0x101. Drivers 7 and 5 fail before any
  // mode is tried, with different codes. The failure code also varies with the request: -2 after
  // the twelve attempts of the first case, -1 after the six of the third.
  const struct {
    int driver;
    int mode_class;
    std::vector<vga::ModeInfo> modes;
    int result;
    std::vector<std::uint16_t> tried;
  } cases[] = {
      {0, 0x13, {}, -2, {0x103, 0x203, 0x30, 0x5C, 0x5F, 0x101, 0x201, 0x2E, 0x5E, 0x2F, 0x2D, 0x13}},
      {11, 0x13, OnlyModes({0x5F}), 0, {0x103, 0x203, 0x30, 0x5C, 0x5F}},
      {11, 1, {}, -1, {0x101, 0x201, 0x2E, 0x5E, 0x2F, 0x2D}},
      {11, 9, AllTableModes(), 0, {0x3F}},  // above 5: class 5 only
      {11, 0, AllTableModes(), 0, {0x13}},
      {11, 3, OnlyModes({0x101}), -1, {0x103, 0x203, 0x30}},
      {12, 0, OnlyModes({0x212}), 0, {0x112, 0x212}},
      {12, 1, AllTableModes(), 0, {0x115}},
      {12, 1, OnlyModes({0x112}), -1, {0x115}},
      {-12, 1, OnlyModes({0x101}), 0, {0x115, 0x101}},  // driver <= 0 falls back to 256 colours
      {7, 1, AllTableModes(), -2, {}},
      {5, 1, AllTableModes(), -128, {}},
  };
  for (const auto& c : cases) {
    Configure(c.modes);
    EXPECT_EQ(OpenGraphics(c.driver, c.mode_class, ""), c.result) << c.driver << "/" << c.mode_class;
    EXPECT_EQ(vga::ModeSetLog(), c.tried) << c.driver << "/" << c.mode_class;
    // Closing also after a failed open gives every case the same closed starting state.
    CloseGraphics();
  }
}

TEST_F(ScreenTest, TrueColourDriverState) {
  EXPECT_EQ(OpenGraphics(12, 0, ""), 0);
  EXPECT_EQ(vga::CurrentMode(), 0x112);
  // The depth is reported as 24 although the adapter's modes are 32 bits and a pixel takes four
  // bytes; the colour count follows the 24, as 2^24 is 16777216.
  EXPECT_EQ(Graphics.BitsPerPixel, 24);
  EXPECT_EQ(Graphics.DrawColor, 0xFFFFFFu);
  EXPECT_STREQ(Graphics.DriverName, "SVGA driver True Color");
  EXPECT_EQ(ColourCount(), 16777216u);
}

TEST_F(ScreenTest, PixelAt256By102IsTheFirstByteOfBankOne) {
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  PlotPixel(10, 10, 14);
  EXPECT_EQ(Graphics.DrawColor, 14u);
  // The address is 102 * 640 + 256 = 65536, one past the end of bank 0, so this store must move
  // the window. Reading (10, 10) back afterwards must move it down again.
  PlotPixel(256, 102, 7);
  EXPECT_EQ(vga::MemoryByte(65536), 7);
  EXPECT_EQ(Graphics.CurrentBank, 1u);
  EXPECT_EQ(DrvGetPixel(256, 102), 7u);
  EXPECT_EQ(DrvGetPixel(10, 10), 14u);
  SetDrawColor(0x1234);
  EXPECT_EQ(DrvGetPixel(-1, 0), 0x34u);  // outside: the low byte of the colour
  DrvPutPixel(640, 0);
  DrvPutPixel(0, -1);
  // Without clipping, the pixel at (640, 0) would have landed at address 640, which is (0, 1) on
  // the screen.
  EXPECT_EQ(PixelsOf8(0x34).size(), 0u);
}

TEST_F(ScreenTest, RowCrossingABankAndChipsetBankRegister) {
  // However the bank is switched in each of the two modes, the window must end at 65536.
  for (std::uint16_t mode : {0x101, 0x2E}) {
    Configure(OnlyModes({mode}));
    ASSERT_EQ(OpenGraphics(11, 1, ""), 0);
    std::vector<std::uint8_t> data(640);
    // As 7 is odd, 256 neighbouring bytes all differ, so a part of the row stored at a wrong
    // offset shows up.
    for (int i = 0; i < 640; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Row 102 starts at address 65280: its first 256 pixels belong to bank 0 and the other 384 to
    // bank 1. The third argument is the pixel count less one.
    DrvPutRow(0, 102, 639, 1, data.data());
    for (int i = 0; i < 640; ++i) ASSERT_EQ(vga::MemoryByte(102 * 640 + i), data[i]) << mode << " " << i;
    EXPECT_EQ(Graphics.CurrentBank, 1u);
    EXPECT_EQ(vga::WindowBase(), 65536u);
    CloseGraphics();
  }
}

TEST_F(ScreenTest, RowsGoUpwardsAndAreClippedToTheScreen) {
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  // Three source rows of 100 bytes, since a width argument of 99 means 100 pixels. Clipping must
  // shorten what is drawn, not the step from one source row to the next.
  std::vector<std::uint8_t> data(300, 9);
  DrvPutRow(600, 1, 99, 3, data.data());  // 40 columns fit; rows 1, 0 and then -1 (dropped)
  PixelSet expected;
  for (int y = 0; y <= 1; ++y)
    for (int x = 600; x < 640; ++x) expected.insert({x, y});
  EXPECT_EQ(PixelsOf8(9), expected);
  DrvPutRow(640, 5, 10, 1, data.data());  // start outside: nothing
  // The whole row is dropped although its pixels 0 to 9 would be on the screen; a row is cut at
  // its right end but not at its left.
  DrvPutRow(-1, 5, 10, 1, data.data());
  EXPECT_EQ(PixelsOf8(9), expected);
}

TEST_F(ScreenTest, TrueColourStoresBlueGreenRed) {
  ASSERT_EQ(OpenGraphics(12, 0, ""), 0);
  // In a colour value the low byte is red, so 0x332211 has red 0x11 and blue 0x33, and memory gets
  // the blue byte first.
  PlotPixel(1, 0, 0x332211);
  EXPECT_EQ(vga::MemoryByte(4), 0x33);
  EXPECT_EQ(vga::MemoryByte(5), 0x22);
  EXPECT_EQ(vga::MemoryByte(6), 0x11);
  EXPECT_EQ(vga::MemoryByte(7), 0x00);
  EXPECT_EQ(DrvGetPixel(1, 0), 0x332211u);
  // Source rows hold red, green, blue, so each pixel's three bytes are reversed on their way to
  // memory.
  const std::uint8_t rgb[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  // A row of two from the last pixel of bank 0 (address 65532) into bank 1.
  DrvPutRow(16383 % 640, 16383 / 640, 1, 1, rgb);
  EXPECT_EQ(vga::MemoryByte(65532), 0xC3);
  EXPECT_EQ(vga::MemoryByte(65533), 0xB2);
  EXPECT_EQ(vga::MemoryByte(65534), 0xA1);
  EXPECT_EQ(vga::MemoryByte(65536), 0xF6);
  EXPECT_EQ(vga::MemoryByte(65537), 0xE5);
  EXPECT_EQ(vga::MemoryByte(65538), 0xD4);
}

// Reference line: along the longer axis from its smaller end, the minor
// coordinate is the nearest integer to the exact line, halves toward the start.
PixelSet ReferenceLine(int x1, int y1, int x2, int y2, int width, int height) {
  PixelSet set;
  // On a tie, such as an exact diagonal, x is the longer axis.
  const bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
  int a1 = x_major ? x1 : y1, b1 = x_major ? y1 : x1, a2 = x_major ? x2 : y2, b2 = x_major ? y2 : x2;
  // Starting from the smaller end makes a line and its reverse give the same pixels, since halves
  // are then rounded toward the same end.
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  const long da = a2 - a1, db = std::abs(b2 - b1), sign = b2 >= b1 ? 1 : -1;
  for (long k = 0; k <= da; ++k) {
    long offset = 0;
    // A line of a single point has da = 0 and must not reach the division.
    if (da > 0) {
      const long num = k * db, whole = num / da, rest = num % da;
      // The strict comparison keeps an exact half at the lower offset. For (10,5)-(14,7), da is 4
      // and db is 2: k = 1 leaves rest 2, 4 > 4 fails and the offset stays 0, so y runs 5, 5, 6,
      // 6, 7.
      offset = 2 * rest > da ? whole + 1 : whole;
    }
    const int a = static_cast<int>(a1 + k), b = static_cast<int>(b1 + sign * offset);
    const int x = x_major ? a : b, y = x_major ? b : a;
    if (x >= 0 && y >= 0 && x < width && y < height) set.insert({x, y});
  }
  return set;
}

// Reference circle: in each octant step the y that keeps x^2 + y^2 nearest
// r^2 in the sense of the two candidates' summed errors, mirrored eight ways.
PixelSet ReferenceCircle(int cx, int cy, int r, int width, int height) {
  // A set absorbs the repeats that mirroring yields at x = 0 and x = y, and the single point of
  // radius 0.
  PixelSet set;
  int y = r;
  for (int x = 0; x <= y; ++x) {
    for (auto [px, py] : {Pixel{x, y}, Pixel{y, x}})
      for (int sx : {-1, 1})
        for (int sy : {-1, 1}) {
          const int X = cx + sx * px, Y = cy + sy * py;
          if (X >= 0 && Y >= 0 && X < width && Y < height) set.insert({X, Y});
        }
    // With r = 7 the summed errors are -11 at x = 0, -5 at x = 1 and 5 at x = 2, so y stays 7 up
    // to x = 2 and is 6 at x = 3.
    const long next = x + 1;
    const long error_keep = next * next + long(y) * y - long(r) * r;
    const long error_step = next * next + long(y - 1) * (y - 1) - long(r) * r;
    if (error_keep + error_step >= 0) --y;
  }
  return set;
}

// Among these are a line and its reverse, a single point, steep lines, one wholly off the screen
// and one with exact halves. Lines that start far outside must keep the rounding of the whole
// line, not restart it at the screen edge.
const int kLines[][4] = {{10, 10, 200, 60},  {200, 60, 10, 10},   {5, 300, 7, 20},   {100, 100, 100, 100},
                         {0, 0, 639, 479},   {-50, 20, 700, 30},  {600, -40, 620, 500}, {30, 40, 90, 10},
                         {50, 50, 53, 60},   {-100, -100, -5, -5}, {20, 20, 60, 60}, {10, 5, 14, 7},
                         {-3000, -1000, 3000, 1200}, {700, 900, -20, -33}, {-7, 3, 13, 3}};

TEST_F(ScreenTest, LinesMatchTheReferenceInBothDrivers) {
  for (int driver : {11, 12}) {
    for (const auto& l : kLines) {
      // Opening the mode anew for each line gives a blank screen, so the set holds that line
      // alone.
      ASSERT_EQ(OpenGraphics(driver, driver == 11 ? 1 : 0, ""), 0);
      SetDrawColor(driver == 11 ? 4 : 0x0000FF);
      DrvLine(l[0], l[1], l[2], l[3]);
      const PixelSet drawn = driver == 11 ? PixelsOf8(4) : LitPixels32();
      EXPECT_EQ(drawn, ReferenceLine(l[0], l[1], l[2], l[3], ScreenWidth(), ScreenHeight()))
          << driver << ": " << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
      CloseGraphics();
    }
  }
}

TEST_F(ScreenTest, FarEndPointsCostOnlyTheVisiblePart) {
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  SetDrawColor(5);
  // The ends are 4000000000 apart, more than a 32-bit int can hold, and far too many steps to walk
  // pixel by pixel.
  DrvLine(-2000000000, 7, 2000000000, 7);
  DrvLine(3, 2000000000, 3, -2000000000);
  PixelSet expected;
  for (int x = 0; x < 640; ++x) expected.insert({x, 7});
  for (int y = 0; y < 480; ++y) expected.insert({3, y});
  EXPECT_EQ(PixelsOf8(5), expected);
  // The diagonal crosses both earlier lines, so it gets its own colour and the pixels of colour 5
  // are compared before it is drawn.
  SetDrawColor(6);
  DrvLine(-2000000000, -1999999990, 2000000000, 2000000010);  // the diagonal y = x + 10
  PixelSet diagonal;
  // y = x + 10 reaches the last row, 479, at x = 469.
  for (int x = 0; x < 470; ++x) diagonal.insert({x, x + 10});
  EXPECT_EQ(PixelsOf8(6), diagonal);
}

TEST_F(ScreenTest, CirclesMatchTheReferenceInBothDrivers) {
  // Radius 0 is a single pixel, and the circle around (5, 5) with radius 30 leaves the screen at
  // the left and top.
  const int circles[][3] = {{100, 100, 0}, {100, 100, 1}, {100, 100, 7}, {320, 240, 100}, {5, 5, 30}};
  for (int driver : {11, 12}) {
    for (const auto& c : circles) {
      ASSERT_EQ(OpenGraphics(driver, driver == 11 ? 1 : 0, ""), 0);
      SetDrawColor(driver == 11 ? 4 : 0x00FF00);
      DrvCircle(c[0], c[1], c[2]);
      const PixelSet drawn = driver == 11 ? PixelsOf8(4) : LitPixels32();
      EXPECT_EQ(drawn, ReferenceCircle(c[0], c[1], c[2], ScreenWidth(), ScreenHeight()))
          << driver << ": r " << c[2];
      CloseGraphics();
    }
  }
}

TEST_F(ScreenTest, BarsAreFilledAndClippedInBothDrivers) {
  for (int driver : {11, 12}) {
    ASSERT_EQ(OpenGraphics(driver, driver == 11 ? 1 : 0, ""), 0);
    SetDrawColor(driver == 11 ? 6 : 0x010203);
    DrvBar(630, 110, 600, 95);  // corners in either order; rows 95..110 cross bank 0 to 1
    // Both corners belong to the bar, so columns 0 to 3 and rows 470 to 479 remain after clipping.
    DrvBar(-10, 470, 3, 600);
    PixelSet expected;
    for (int y = 95; y <= 110; ++y)
      for (int x = 600; x <= 630; ++x) expected.insert({x, y});
    for (int y = 470; y < 480; ++y)
      for (int x = 0; x <= 3; ++x) expected.insert({x, y});
    EXPECT_EQ(driver == 11 ? PixelsOf8(6) : LitPixels32(), expected) << driver;
    CloseGraphics();
  }
}

TEST_F(ScreenTest, ClearFillsTheScreenBankByBankWithTheClearColour) {
  ASSERT_EQ(OpenGraphics(0, 3, ""), 0);  // 800 x 600: 7 full banks and a remainder
  // The pixel value is repeated in all four bytes, so the screen gets 5 everywhere whether it is
  // filled by bytes or by larger units.
  Graphics.ClearColor = 0x05050505;
  DrvClear();
  EXPECT_EQ(PixelsOf8(5).size(), 800u * 600u);
  // 800 * 600 is 480000, or 7 * 65536 + 21248. The first byte past the screen must stay untouched,
  // so the last bank may not be filled whole.
  EXPECT_EQ(vga::MemoryByte(800 * 600), 0);
  EXPECT_EQ(Graphics.CurrentBank, 0u);
  Graphics.ClearColor = 0;
  DrvClear();
  EXPECT_EQ(PixelsOf8(0).size(), 800u * 600u);
}

TEST_F(ScreenTest, TrueColourClearFillsFourBytesPerPixelAndNoMore) {
  ASSERT_EQ(OpenGraphics(12, 0, ""), 0);  // 640 x 480 x 4: 18 full banks and a remainder
  Graphics.ClearColor = 0x11223344;
  DrvClear();
  const std::uint32_t end = 640u * 480u * 4u;
  // These are the first pixel, the last of bank 0, the first of bank 1 and the last of the screen;
  // the lowest byte of the colour is stored first.
  for (std::uint32_t at : {0u, 65532u, 65536u, end - 4}) {
    EXPECT_EQ(vga::MemoryByte(at + 0), 0x44) << at;
    EXPECT_EQ(vga::MemoryByte(at + 1), 0x33) << at;
    EXPECT_EQ(vga::MemoryByte(at + 2), 0x22) << at;
    EXPECT_EQ(vga::MemoryByte(at + 3), 0x11) << at;
  }
  EXPECT_EQ(vga::MemoryByte(end), 0);
  EXPECT_EQ(Graphics.CurrentBank, 0u);  // the lowest bank is filled last
}

TEST_F(ScreenTest, AfterCloseTheDrawingEntriesDoNothing) {
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  CloseGraphics();
  // The adapter is now in a graphics mode the driver did not set. Entries must go by the driver's
  // own closed state, as the adapter's mode would let them draw.
  vga::SetMode(0x13);  // memory a stray store could reach
  PlotPixel(1, 1, 9);
  DrvLine(0, 0, 50, 50);
  DrvBar(0, 0, 10, 10);
  DrvCircle(20, 20, 5);
  const std::uint8_t row[4] = {9, 9, 9, 9};
  DrvPutRow(0, 0, 3, 1, row);
  DrvClear();
  EXPECT_EQ(DrvGetPixel(1, 1), 0u);
  for (std::uint8_t b : vga::Memory()) ASSERT_EQ(b, 0);
}

TEST_F(ScreenTest, SecondOpenDrawsIntoTheRightBank) {
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  PlotPixel(256, 102, 3);  // leaves bank 1 selected
  CloseGraphics();
  EXPECT_EQ(vga::CurrentMode(), 3);
  EXPECT_EQ(Graphics.ModeClass, -1);
  EXPECT_EQ(Graphics.DriverName, nullptr);
  // Closing resets the class and the driver name but not the depth, so the count stays at 256,
  // unlike the 1 seen before the first open.
  EXPECT_EQ(ColourCount(), 256u);
  ASSERT_EQ(OpenGraphics(0, 1, ""), 0);
  // The address is 65580, offset 44 of bank 1. If the driver still believed bank 1 was selected
  // after the mode was set again, the byte would land at address 44.
  PlotPixel(300, 102, 8);
  EXPECT_EQ(vga::MemoryByte(102 * 640 + 300), 8);
  EXPECT_EQ(vga::MemoryByte(300 - 256 + 0), 0);
}

TEST_F(ScreenTest, DacBlockAndDriverPath) {
  const std::uint8_t data[] = {1, 2, 3, 63, 62, 61};
  ASSERT_EQ(OpenGraphics(0, 1, "C:\\BGI"), 0);
  EXPECT_EQ(Graphics.DriverPath, "C:\\BGI\\");
  SetDacBlock(10, 2, data);
  EXPECT_EQ(vga::DacEntry(10), (std::array<std::uint8_t, 3>{1, 2, 3}));
  EXPECT_EQ(vga::DacEntry(11), (std::array<std::uint8_t, 3>{63, 62, 61}));
  CloseGraphics();
  // A path of two characters is kept as it is, while the longer ones here get a closing backslash.
  // The 300-character path shows that the name is not cut to a short buffer.
  OpenGraphics(0, 1, "AB");
  EXPECT_EQ(Graphics.DriverPath, "AB");
  const std::string long_path(300, 'p');
  OpenGraphics(0, 1, long_path.c_str());
  EXPECT_EQ(Graphics.DriverPath, long_path + "\\");
}

}  // namespace
