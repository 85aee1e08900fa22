// Rows in 16-bit form, row procedures and the display of the raster picture.

#include <gtest/gtest.h>

#include <vector>

#include "vector/picture/picture.h"
#include "vector/picture/screen_graphics.h"

namespace {

// Cuts v to the given bits; 32 is handled apart because a 32-bit shift by 32 is undefined.
std::uint32_t Fit(std::uint32_t v, int bits) { return bits >= 32 ? v : v & ((1u << bits) - 1); }

TEST(Rows16Test, RoundTripEveryDepthAndKindWithOddWidths) {
  for (char kind : {'G', 'B', 'P'}) {
    for (int depth : {1, 2, 4, 8, 16, 32}) {
      if (kind == 'P' && depth > 8) continue;
      for (int width : {1, 7, 13}) {
        RasterPicture p;
        p.Allocate(static_cast<std::uint16_t>(width), 3, static_cast<std::uint16_t>(depth));
        p.Kind = kind;
        // A row value has 16 bits at most, so a 32-bit picture is tested with values that fit its
        // 16-bit form.
        const int bits = depth < 16 ? depth : 16;
        // The filler makes a value that GetRow16 failed to write stand out.
        std::vector<std::uint16_t> row(width), back(width, 0xBEEF);
        for (int x = 0; x < width; ++x)
          row[x] = static_cast<std::uint16_t>(Fit(static_cast<std::uint32_t>(x * 2654435761u >> 7), bits));
        p.PutRow16(1, row.data());
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(p.GetValue2D(x, 1), row[x]) << kind << depth << " w" << width << " x" << x;
        p.GetRow16(1, back.data());
        EXPECT_EQ(back, row) << kind << depth << " w" << width;
        // Rows beyond the picture are clamped.
        p.GetRow16(5000, back.data());
        // Row 5000 is clamped to row 2, which was never written; only row 1 was.
        std::vector<std::uint16_t> zero(width, 0);
        EXPECT_EQ(back, zero);
        // Row -4 is clamped to row 0, so reading row 0 must give the values back.
        PutRow16(p, -4, row.data());
        GetRow16(p, 0, back.data());
        EXPECT_EQ(back, row);
      }
    }
  }
}

TEST(Rows16Test, WideValuesFollowTheDepthsWriter) {
  // Low bits for 4 and 8 bits; 1 bit is set by any value but 0, and 2 bits
  // saturate at 3.
  const struct {
    int depth;
    std::uint16_t in;
    std::uint32_t stored;
  } cases[] = {{1, 2, 1}, {2, 5, 3}, {4, 0x1F, 0xF}, {8, 300, 44}, {32, 0xFFFF, 0xFFFF}};
  // At 2 bits, 5 saturates to 3, where masking would give 1. At 8 bits, 300 keeps its low byte,
  // 300 - 256 = 44.
  for (const auto& c : cases) {
    RasterPicture p;
    p.Allocate(3, 1, static_cast<std::uint16_t>(c.depth));
    // The zeros on both sides show whether a value too wide for its pixel spills into a neighbour,
    // which may share its byte.
    const std::uint16_t row[3] = {0, c.in, 0};
    p.PutRow16(0, row);
    EXPECT_EQ(p.GetValue2D(1, 0), c.stored) << c.depth;
    EXPECT_EQ(p.GetValue2D(0, 0), 0u) << c.depth;
    EXPECT_EQ(p.GetValue2D(2, 0), 0u) << c.depth;
  }
}

TEST(Rows16Test, ColourRowsReadAsSums) {
  RasterPicture p;
  p.Allocate(3, 1, 24);
  p.Kind = 'C';
  p.SetValue2D(1, 0, 10 | (20 << 8) | (30 << 16));
  std::uint16_t row[3] = {1, 1, 1};
  p.GetRow16(0, row);
  EXPECT_EQ(row[0], 0);
  // 10 + 20 + 30 = 60, the plain sum of the three colour bytes.
  EXPECT_EQ(row[1], 60);

  RasterPicture none;
  none.GetRow16(0, row);  // no rows: the buffer is left alone
  EXPECT_EQ(row[1], 60);

  // Written back, a 16-bit value becomes a gray colour of its high byte.
  const std::uint16_t gray[3] = {0x1234, 0x00FF, 0xFF00};
  p.PutRow16(0, gray);
  // The high byte 0x12 goes into all three colour bytes and the low byte 0x34 is dropped, which is
  // why 0x00FF comes out black below.
  EXPECT_EQ(p.GetValue2D(0, 0), 0x121212u);
  EXPECT_EQ(p.GetValue2D(1, 0), 0u);
  EXPECT_EQ(p.GetValue2D(2, 0), 0xFFFFFFu);
}

TEST(Rows16Test, RowsWithoutAConverterReadAsZeros) {
  // 24-bit gray has no 16-bit form; the buffer must not keep stale values.
  RasterPicture p;
  p.Allocate(3, 1, 24);
  p.SetValue2D(1, 0, 0x808080);
  std::uint16_t row[3] = {7, 7, 7};
  p.GetRow16(0, row);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 0);
}

// Expects values of 4 bits; anything above 15 would wrap around in 16 bits.
void Invert4(std::uint16_t* values, std::uint16_t count, void*) {
  for (unsigned i = 0; i < count; ++i) values[i] = static_cast<std::uint16_t>(15 - values[i]);
}

TEST(Rows16Test, ApplyRowProcVisitsEveryRow) {
  RasterPicture p;
  p.Allocate(5, 4, 4);
  p.SetValue2D(2, 3, 9);
  p.ApplyRowProc(&Invert4, nullptr, nullptr);
  // 15 - 9 = 6 in the last row and 15 - 0 = 15 in the first show that both ends are visited and
  // that the results are written back.
  EXPECT_EQ(p.GetValue2D(2, 3), 6u);
  EXPECT_EQ(p.GetValue2D(0, 0), 15u);
}

struct ShownRow {
  int x, y, last;
  std::vector<std::uint8_t> data;
};
// Globals, because DrvPutRow is a plain function pointer and CaptureRow has no fixture to store
// into.
std::vector<ShownRow> g_shown;
int g_pixel_bytes = 1;

// The data is copied for the checks made after Display returns. last is an index, so a row holds
// last + 1 pixels of g_pixel_bytes each; Screen must have set that size beforehand.
void CaptureRow(int x, int y, int last, int count, const std::uint8_t* data) {
  EXPECT_EQ(count, 1);
  g_shown.push_back({x, y, last, std::vector<std::uint8_t>(data, data + (last + 1) * g_pixel_bytes)});
}

class DisplayTest : public ::testing::Test {
 protected:
  // Graphics and DrvPutRow are global, so both are saved here and put back in TearDown; otherwise
  // later tests would draw through CaptureRow.
  void SetUp() override {
    saved_state = Graphics;
    saved_row = DrvPutRow;
    DrvPutRow = &CaptureRow;
    g_shown.clear();
  }
  void TearDown() override {
    Graphics = saved_state;
    DrvPutRow = saved_row;
  }
  void Screen(int bits, int width, int height) {
    Graphics.BitsPerPixel = bits;
    Graphics.ScreenWidth = width;
    Graphics.ScreenHeight = height;
    g_pixel_bytes = bits / 8;
  }
  GraphicsState saved_state;
  decltype(DrvPutRow) saved_row = nullptr;
};

TEST_F(DisplayTest, GrayRowsAreShownUnscaledAndCutToTheScreen) {
  Screen(8, 4, 2);
  RasterPicture p;
  p.Allocate(6, 3, 4);
  p.SetValue2D(1, 1, 9);
  p.Display(nullptr);
  // The 6 x 3 picture is cut to the 4 x 2 screen: two rows, each ending at column 3. The 4-bit 9
  // arrives as 9, not stretched to 9 * 17 = 153.
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[1].y, 1);
  EXPECT_EQ(g_shown[1].last, 3);
  EXPECT_EQ(g_shown[1].data, (std::vector<std::uint8_t>{0, 9, 0, 0}));
}

TEST_F(DisplayTest, TrueColourScreenShowsPaletteColours) {
  Screen(24, 10, 10);
  RasterPicture p;
  p.Allocate(2, 1, 8);
  p.Kind = 'P';
  p.Palette = NewPalette(4);
  p.Palette->Entry(3)[0] = 11;
  p.Palette->Entry(3)[2] = 33;
  p.SetValue2D(1, 0, 3);
  p.Display(nullptr);
  ASSERT_EQ(g_shown.size(), 1u);
  // Pixel 0 has index 0, which is black, and pixel 1 has index 3; each puts out three bytes in the
  // palette's order.
  EXPECT_EQ(g_shown[0].data, (std::vector<std::uint8_t>{0, 0, 0, 11, 0, 33}));
}

TEST_F(DisplayTest, UnconvertibleRowsShowBlackNotStaleMemory) {
  Screen(24, 8, 8);
  RasterPicture p;
  p.Allocate(3, 2, 24);  // 24-bit gray has no converter into colour
  p.SetValue2D(0, 0, 0x808080);
  p.Display(nullptr);
  ASSERT_EQ(g_shown.size(), 2u);
  // Three pixels of 3 bytes make the 9 zeros.
  EXPECT_EQ(g_shown[0].data, std::vector<std::uint8_t>(9, 0));
}

}  // namespace
