/*
 * Draws into VGA memory by turning a position into a linear address, whose upper part picks a 64
 * KB bank and whose low 16 bits index the window. OpenGraphics runs an init routine that tries a
 * table of modes, records the one that was set in Graphics and points the Drv procedures at the
 * routines for that pixel size. Those routines share Graphics for screen size, colour and selected
 * bank. CurrentBank must match the hardware, because pixel access skips the switch when the two
 * agree.
 */
#include "vector/picture/screen_graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ports.h"
#include "platform/vga_adapter.h"

const GraphicsMode Svga256Modes[kSvga256ModeCount] = {
    {320, 200, 0x13},   {640, 350, 0x2D},   {640, 400, 0x2F},  {640, 400, 0x5E},
    {640, 480, 0x2E},   {640, 480, 0x201},  {640, 480, 0x101}, {640, 640, 0x5F},
    {640, 640, 0x5C},   {800, 600, 0x30},   {800, 600, 0x203}, {800, 600, 0x103},
    {1024, 768, 0x38},  {1024, 768, 0x205}, {1024, 768, 0x105}, {1280, 1024, 0x3F}};
// Class n holds the entries after ClassEnd[n - 1] up to ClassEnd[n]: class 1 is entries 1 to 6.
// The ends must move along when a mode is inserted. The last entry of a class is tried first.
const int Svga256ClassEnd[6] = {0, 6, 8, 11, 14, 15};
const GraphicsMode TrueColourModes[kTrueColourModeCount] = {
    {640, 480, 0x2E}, {640, 480, 0x212}, {640, 480, 0x112}, {800, 600, 0x115}};
const int TrueColourClassEnd[2] = {2, 3};

GraphicsState Graphics;

namespace {

constexpr std::uint32_t kBankSize = 0x10000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint16_t kFirstVesaMode = 0x100;

int NoInit(int) { return 0; }
void NoClear() {}
void NoPixel(int, int) {}
std::uint32_t NoGetPixel(int, int) { return 0; }
void NoCircle(int, int, int) {}
void NoLine(int, int, int, int) {}
void NoRow(int, int, int, int, const std::uint8_t*) {}
void NoBank(std::uint32_t) {}

void ResetProcedures() {
  DrvClear = NoClear;
  DrvPutPixel = NoPixel;
  DrvGetPixel = NoGetPixel;
  DrvCircle = NoCircle;
  DrvLine = NoLine;
  DrvBar = NoLine;
  DrvPutRow = NoRow;
  DrvSetBank = NoBank;
}

bool OnScreen(int x, int y) {
  return x >= 0 && y >= 0 && x < Graphics.ScreenWidth && y < Graphics.ScreenHeight;
}

// Byte address of a pixel in video memory.
std::uint32_t PixelAddress(int x, int y, std::uint32_t bytes_per_pixel) {
  // Rows follow each other without a gap, so y = ScreenHeight gives the size of the whole screen,
  // as ClearMemory uses it. At 640 pixels and one byte each, (10, 103) is 103 x 640 + 10 = 65930.
  return (static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(Graphics.ScreenWidth) +
          static_cast<std::uint32_t>(x)) *
         bytes_per_pixel;
}

// Selects the bank of an address when it is not the current one and gives
// the address's offset in the window.
std::uint16_t WindowOffset(std::uint32_t address) {
  // Address 65930 lies in bank 1 at offset 394. The bank procedure records its bank, so the next
  // pixel in the same 64 KB costs no switch.
  const std::uint32_t bank = address >> 16;
  if (bank != Graphics.CurrentBank) DrvSetBank(bank);
  return static_cast<std::uint16_t>(address & 0xFFFF);
}

void BankByController(std::uint32_t bank) {
  // Index 9 takes the bank in 4 KB units: the word is bank x 4096 + 9.
  pc::PortOutWord(0x3CE, (bank << 12) | 9u);
  Graphics.CurrentBank = bank;
}

void BankByVesa(std::uint32_t bank) {
  vga::VesaSetWindow(0, static_cast<std::uint16_t>(bank));
  Graphics.CurrentBank = bank;
}

void ClearMemory(std::uint32_t bytes_per_pixel) {
  const std::uint32_t total = PixelAddress(0, Graphics.ScreenHeight, bytes_per_pixel);
  if (total == 0) return;
  // 640 x 480 at one byte is 307200 bytes: the last bank is 4 and holds 45056 of them. Using total
  // - 1 avoids an empty extra bank when the size is an exact multiple of 64 KB.
  const std::uint32_t last_bank = (total - 1) >> 16;
  // Counting down leaves bank 0 selected at the end; the test before the decrement lets the
  // unsigned counter stop after bank 0.
  for (std::uint32_t bank = last_bank + 1; bank-- > 0;) {
    const std::uint32_t bytes = bank == last_bank ? total - bank * kBankSize : kBankSize;
    DrvSetBank(bank);
    std::uint32_t offset = 0;
    for (; offset + 4 <= bytes; offset += 4)
      vga::WindowWrite32(static_cast<std::uint16_t>(offset), Graphics.ClearColor);
    for (; offset < bytes; ++offset)
      vga::WindowWrite8(static_cast<std::uint16_t>(offset),
                        static_cast<std::uint8_t>(Graphics.ClearColor >> (8 * (offset % 4))));
  }
}

// Bresenham's line: along the longer axis from the end with the smaller
// coordinate there; a minor step is taken only past the half-way point
// (halves round toward the start). Only the part whose major coordinate
// lies in [0, major_limit) is walked, entering it with the error term the
// walk would have had, so the pixels are those of the whole line and the
// work is bounded by the screen, whatever the end points.
template <typename Plot>
void TraceLine(int x1, int y1, int x2, int y2, Plot plot) {
  const bool x_major = std::abs(static_cast<long>(x2) - x1) >= std::abs(static_cast<long>(y2) - y1);
  long a1 = x_major ? x1 : y1, b1 = x_major ? y1 : x1;
  long a2 = x_major ? x2 : y2, b2 = x_major ? y2 : x2;
  if (a1 > a2) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  const long major_limit = x_major ? Graphics.ScreenWidth : Graphics.ScreenHeight;
  const long da = a2 - a1, db = std::labs(b2 - b1), step = b2 >= b1 ? 1 : -1;
  // Steps k count from a1. For (-10, 0) to (10, 5), first is 10, so the walk begins at x = 0; a
  // line wholly beside the screen on this axis gives first > last.
  const long first = std::max(0L, -a1), last = std::min(da, major_limit - 1 - a1);
  if (first > last) return;
  // Minor steps taken before the first step walked, and the error term
  // there (products of two 32-bit spans need more than 64 bits).
  using Wide = __int128;
  // In that example da = 20 and db = 5, so (2 x 10 x 5 + 19) / 40 = 2 minor steps came before, and
  // the error is 2 x 5 x 11 - 20 - 40 x 2 = 10. The max with 1 prevents a division by zero when
  // both ends are the same point.
  const Wide taken_wide = (Wide{2} * first * db + da - 1) / (Wide{2} * std::max(da, 1L));
  long taken = static_cast<long>(taken_wide);
  long error = static_cast<long>(Wide{2} * db * (first + 1) - da - Wide{2} * da * taken_wide);
  for (long k = first; k <= last; ++k) {
    const long a = a1 + k, b = b1 + step * taken;
    if (x_major) plot(static_cast<int>(a), static_cast<int>(b));
    else plot(static_cast<int>(b), static_cast<int>(a));
    // The error decides the minor coordinate of the next pixel, after this one is plotted. Zero is
    // the exact half and takes no step.
    if (error > 0) {
      ++taken;
      error -= 2 * da;
    }
    error += 2 * db;
  }
}

// Midpoint circle (decision 3 - 2r), eight symmetric pixels per step.
void CircleByPixels(int cx, int cy, int radius) {
  // Walks one eighth of the circle, from (0, radius) until x passes y; radius 3 gives (0, 3), (1,
  // 3) and (2, 2). A negative radius draws nothing. Plotting through DrvPutPixel makes it fit both
  // pixel sizes and leaves the clipping to that routine.
  int x = 0, y = radius;
  long d = 3 - 2L * radius;
  while (x <= y) {
    DrvPutPixel(cx + x, cy + y);
    DrvPutPixel(cx - x, cy + y);
    DrvPutPixel(cx + x, cy - y);
    DrvPutPixel(cx - x, cy - y);
    DrvPutPixel(cx + y, cy + x);
    DrvPutPixel(cx - y, cy + x);
    DrvPutPixel(cx + y, cy - x);
    DrvPutPixel(cx - y, cy - x);
    if (d < 0) {
      d += 4L * x + 6;
    } else {
      d += 4L * (x - y) + 10;
      --y;
    }
    ++x;
  }
}

// Rectangle clipped to the screen, corners in either order; false when
// nothing of it is on the screen.
bool ClipRectangle(int& x1, int& y1, int& x2, int& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Graphics.ScreenWidth - 1);
  y2 = std::min(y2, Graphics.ScreenHeight - 1);
  return x1 <= x2 && y1 <= y2;
}

// --- 256-colour driver ---

void Clear256() { ClearMemory(1); }

void Store256(int x, int y) {
  vga::WindowWrite8(WindowOffset(PixelAddress(x, y, 1)), static_cast<std::uint8_t>(Graphics.DrawColor));
}

void PutPixel256(int x, int y) {
  if (OnScreen(x, y)) Store256(x, y);
}

std::uint32_t GetPixel256(int x, int y) {
  if (!OnScreen(x, y)) return Graphics.DrawColor & 0xFF;
  return vga::WindowRead8(WindowOffset(PixelAddress(x, y, 1)));
}

void Line256(int x1, int y1, int x2, int y2) {
  // TraceLine limits just the longer axis; the other coordinate can still leave the screen, hence
  // the test per pixel.
  TraceLine(x1, y1, x2, y2, [](int x, int y) {
    if (OnScreen(x, y)) Store256(x, y);
  });
}

void Bar256(int x1, int y1, int x2, int y2) {
  if (!ClipRectangle(x1, y1, x2, y2)) return;
  for (int y = y1; y <= y2; ++y) {
    const std::uint32_t start = PixelAddress(x1, y, 1);
    // The bank is checked per pixel because a row can cross a bank: at 640 bytes a row, row 102
    // starts at 65280 and enters bank 1 at x = 256.
    for (int x = 0; x <= x2 - x1; ++x)
      vga::WindowWrite8(WindowOffset(start + static_cast<std::uint32_t>(x)),
                        static_cast<std::uint8_t>(Graphics.DrawColor));
  }
}

// Rows of data going upwards from (x, y), each clipped to the screen.
template <typename StorePixel>
void PutRows(int x, int y, int last_index, int row_count, const std::uint8_t* data,
             std::uint32_t bytes_per_pixel, std::uint32_t data_bytes_per_pixel, StorePixel store) {
  if (data == nullptr || last_index < 0 || !OnScreen(x, y)) return;
  const int shown = std::min(last_index + 1, Graphics.ScreenWidth - x);
  // The step between data rows uses the full row even when it is cut: at x = 310 of 320, a row of
  // 20 pixels shows 10, and the next row is read 20 pixels further on.
  const std::size_t data_row = static_cast<std::size_t>(last_index + 1) * data_bytes_per_pixel;
  for (int r = 0; r < std::max(row_count, 1) && y - r >= 0; ++r) {
    const std::uint8_t* source = data + data_row * static_cast<std::size_t>(r);
    const std::uint32_t start = PixelAddress(x, y - r, bytes_per_pixel);
    for (int i = 0; i < shown; ++i)
      store(start + static_cast<std::uint32_t>(i) * bytes_per_pixel, source + i * data_bytes_per_pixel);
  }
}

void PutRow256(int x, int y, int last_index, int row_count, const std::uint8_t* data) {
  PutRows(x, y, last_index, row_count, data, 1, 1, [](std::uint32_t address, const std::uint8_t* p) {
    vga::WindowWrite8(WindowOffset(address), *p);
  });
}

// --- true-colour driver (B, G, R and one unused byte per pixel) ---

void StoreTrue(std::uint32_t address, std::uint32_t colour) {
  // One bank selection serves the whole pixel: addresses are multiples of 4, so a pixel cannot
  // straddle two banks. The blue byte, bits 16-23, goes to the lowest address and the fourth byte
  // is left as it was.
  const std::uint16_t offset = WindowOffset(address);
  vga::WindowWrite8(offset, static_cast<std::uint8_t>(colour >> 16));
  vga::WindowWrite8(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(colour >> 8));
  vga::WindowWrite8(static_cast<std::uint16_t>(offset + 2), static_cast<std::uint8_t>(colour));
}

void ClearTrue() { ClearMemory(4); }

void PutPixelTrue(int x, int y) {
  if (OnScreen(x, y)) StoreTrue(PixelAddress(x, y, 4), Graphics.DrawColor);
}

std::uint32_t GetPixelTrue(int x, int y) {
  if (!OnScreen(x, y)) return Graphics.DrawColor & 0xFF;
  // Taken before the reads, since it may switch the bank and the order of the reads in the
  // expression is not fixed.
  const std::uint16_t offset = WindowOffset(PixelAddress(x, y, 4));
  return vga::WindowRead8(static_cast<std::uint16_t>(offset + 2)) |
         static_cast<std::uint32_t>(vga::WindowRead8(static_cast<std::uint16_t>(offset + 1))) << 8 |
         static_cast<std::uint32_t>(vga::WindowRead8(offset)) << 16;
}

void LineByPixels(int x1, int y1, int x2, int y2) {
  TraceLine(x1, y1, x2, y2, [](int x, int y) { DrvPutPixel(x, y); });
}

void BarTrue(int x1, int y1, int x2, int y2) {
  if (!ClipRectangle(x1, y1, x2, y2)) return;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) StoreTrue(PixelAddress(x, y, 4), Graphics.DrawColor);
}

void PutRowTrue(int x, int y, int last_index, int row_count, const std::uint8_t* data) {
  PutRows(x, y, last_index, row_count, data, 4, 3, [](std::uint32_t address, const std::uint8_t* p) {
    StoreTrue(address, p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16);
  });
}

// Tries the candidates of a class from the highest entry down; the index
// of the mode that was set, or -1.
int SetModeOfClass(const GraphicsMode* modes, const int* class_end, int last_class, int mode_class) {
  const int cls = std::min(mode_class & 0x0F, last_class);
  // A zero high nibble restricts the search to the class: in the 256-colour table, 2 tries entries
  // 8 and 7, while 0x12 goes on from 8 down to 0. Class numbers past the last are cut to it.
  const bool this_class_only = (mode_class & 0xF0) == 0 && cls > 0;
  const int lowest = this_class_only ? class_end[cls - 1] + 1 : 0;
  for (int i = class_end[cls]; i >= lowest; --i)
    if (SetVideoMode(modes[i].Mode) == 0) return i;
  return -1;
}

void TakeMode(const GraphicsMode& mode, int cls, int bits, const char* name) {
  Graphics.ModeClass = cls;
  Graphics.ScreenWidth = mode.Width;
  Graphics.ScreenHeight = mode.Height;
  Graphics.BitsPerPixel = bits;
  Graphics.DriverName = name;
  // Mode numbers below 0x100 switch banks through the controller port and the others through the
  // VESA call, so the choice has to follow the mode that was really set.
  DrvSetBank = mode.Mode < kFirstVesaMode ? BankByController : BankByVesa;
}

int Init256(int mode_class) {
  const int index = SetModeOfClass(Svga256Modes, Svga256ClassEnd, 5, mode_class);
  if (index < 0) return -1;
  Graphics.DrawColor = 15;
  TakeMode(Svga256Modes[index], std::min(mode_class & 0x0F, 5), 8, "SVGA driver 256");
  DrvInit = Init256;
  DrvClear = Clear256;
  DrvPutPixel = PutPixel256;
  DrvGetPixel = GetPixel256;
  DrvCircle = CircleByPixels;
  DrvLine = Line256;
  DrvBar = Bar256;
  DrvPutRow = PutRow256;
  return 0;
}

int InitTrueColour(int mode_class) {
  const int index = SetModeOfClass(TrueColourModes, TrueColourClassEnd, 1, mode_class);
  if (index < 0) return -1;
  Graphics.DrawColor = kWhite;
  TakeMode(TrueColourModes[index], std::min(mode_class & 0x0F, 1), 24, "SVGA driver True Color");
  DrvInit = InitTrueColour;
  DrvClear = ClearTrue;
  DrvPutPixel = PutPixelTrue;
  DrvGetPixel = GetPixelTrue;
  // Circle and bar of their own: the 256-colour routines would store one
  // byte per pixel.
  DrvCircle = CircleByPixels;
  DrvLine = LineByPixels;
  DrvBar = BarTrue;
  DrvPutRow = PutRowTrue;
  return 0;
}

// Given for driver 7, which sets no mode, and when the automatic 256-colour attempt fails.
constexpr int kHerculesResult = -2;

}  // namespace

int (*DrvInit)(int mode_class) = NoInit;
void (*DrvClear)() = NoClear;
void (*DrvPutPixel)(int x, int y) = NoPixel;
std::uint32_t (*DrvGetPixel)(int x, int y) = NoGetPixel;
void (*DrvCircle)(int x, int y, int radius) = NoCircle;
void (*DrvLine)(int x1, int y1, int x2, int y2) = NoLine;
void (*DrvBar)(int x1, int y1, int x2, int y2) = NoLine;
void (*DrvPutRow)(int x, int y, int last_index, int row_count, const std::uint8_t* data) = NoRow;
void (*DrvSetBank)(std::uint32_t bank) = NoBank;

void InitGraphics() {
  Graphics = GraphicsState{};
  DrvInit = NoInit;
  ResetProcedures();
}

std::int8_t OpenGraphics(int driver, int mode_class, const char* path) {
  Graphics.DriverPath = path ? path : "";
  if (Graphics.DriverPath.size() > 2 && Graphics.DriverPath.back() != '\\') Graphics.DriverPath += '\\';
  DrvInit = NoInit;
  int result;
  switch (std::abs(driver)) {
    case 7: result = kHerculesResult; break;
    case 11: result = Init256(mode_class); break;
    case 12: result = InitTrueColour(mode_class); break;
    default: result = -128; break;
  }
  // Zero or a negative number permits the fallback: -12 tries true colour and then 256 colours,
  // while 12 reports its failure.
  if (result != 0 && driver <= 0) {
    result = Init256(mode_class);
    if (result != 0) result = kHerculesResult;
  }
  return static_cast<std::int8_t>(result);
}

void CloseGraphics() {
  ResetProcedures();
  vga::SetMode(3);
  Graphics.DriverName = nullptr;
  Graphics.ModeClass = -1;
  DrvInit = NoInit;
}

int SetVideoMode(std::uint16_t mode) {
  // Every mode set starts at bank 0, so the recorded bank must too.
  Graphics.CurrentBank = 0;
  // The VESA call reports its status, 0x004F for success. A standard mode set gives none, so the
  // mode is read back and compared.
  if (mode >= kFirstVesaMode) return vga::VesaSetMode(mode) == 0x004F ? 0 : -1;
  vga::SetMode(static_cast<std::uint8_t>(mode));
  return vga::GetMode() == mode ? 0 : -1;
}

void SetDacBlock(int first_register, int count, const std::uint8_t* data) {
  // Checked before the casts, which would turn -1 into 65535.
  if (first_register < 0 || count <= 0) return;
  vga::SetDacBlock(static_cast<std::uint16_t>(first_register), static_cast<std::uint16_t>(count), data);
}

std::uint32_t ColourCount() {
  // Shifting a 32-bit value by 32 is undefined, and 2 to the 32nd would not fit, so such depths
  // give the largest value.
  return Graphics.BitsPerPixel >= 32 ? 0xFFFFFFFFu : 1u << Graphics.BitsPerPixel;
}

int ScreenWidth() { return Graphics.ScreenWidth; }
int ScreenHeight() { return Graphics.ScreenHeight; }
void SetDrawColor(std::uint32_t colour) { Graphics.DrawColor = colour; }

void PlotPixel(int x, int y, std::uint32_t colour) {
  // The colour stays set after the call, so later lines, bars and circles use it too.
  Graphics.DrawColor = colour;
  DrvPutPixel(x, y);
}
