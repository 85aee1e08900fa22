#pragma once
// vector's graphics screen: 256-colour and true-colour VGA/VESA modes drawn
// through a 64 KB video window with bank switching, behind a table of
// driver procedures that the open driver fills (no-operations otherwise).
//
// Colours: a palette index in 256-colour modes; R in bits 0-7, G in 8-15 and
// B in 16-23 in true colour. Every drawing call clips to the screen: pixels,
// lines, bars and rows outside it are not drawn (a pixel read outside gives
// the low byte of DrawColor).

#include <cstdint>
#include <string>

struct GraphicsMode {
  std::uint16_t Width;
  std::uint16_t Height;
  std::uint16_t Mode;
};

inline constexpr int kSvga256ModeCount = 16;
inline constexpr int kTrueColourModeCount = 4;
extern const GraphicsMode Svga256Modes[kSvga256ModeCount];
extern const int Svga256ClassEnd[6];  // highest entry index per class
extern const GraphicsMode TrueColourModes[kTrueColourModeCount];
extern const int TrueColourClassEnd[2];

// Unit state.
struct GraphicsState {
  int ScreenWidth = 320;
  int ScreenHeight = 200;
  int BitsPerPixel = 0;  // 8 or 24 once a driver opened
  std::uint32_t DrawColor = 0;
  std::uint32_t ClearColor = 0;
  std::uint32_t CurrentBank = 0;
  int ModeClass = -1;
  const char* DriverName = nullptr;
  std::string DriverPath;
};
extern GraphicsState Graphics;

// Driver procedure table.
extern int (*DrvInit)(int mode_class);
extern void (*DrvClear)();
extern void (*DrvPutPixel)(int x, int y);
extern std::uint32_t (*DrvGetPixel)(int x, int y);
extern void (*DrvCircle)(int x, int y, int radius);
extern void (*DrvLine)(int x1, int y1, int x2, int y2);
extern void (*DrvBar)(int x1, int y1, int x2, int y2);
// Copies last_index + 1 pixels per row for row_count rows (at least one),
// going upwards from row y: one byte per pixel (256 colours) or R, G, B
// (true colour). Nothing is drawn when (x, y) is off the screen; each row is
// cut at the right edge and rows above the top are dropped.
extern void (*DrvPutRow)(int x, int y, int last_index, int row_count, const std::uint8_t* data);
extern void (*DrvSetBank)(std::uint32_t bank);

// Unit start-up: 320 x 200, no driver, every entry a no-operation.
void InitGraphics();
// driver 0: automatic (256 colours, else -2); 7 Hercules (-2); 11 256-colour;
// 12 true colour; others -128. Result 0 on success, -1 when no mode of the
// class could be set.
std::int8_t OpenGraphics(int driver, int mode_class, const char* path);
// Back to text mode 3; the entries become no-operations again (ColourCount
// keeps the last driver's colours).
void CloseGraphics();
// 0 when the mode was set, -1 otherwise; CurrentBank starts at 0 again.
int SetVideoMode(std::uint16_t mode);
// Loads `count` DAC registers from `first_register`, three 6-bit values each.
void SetDacBlock(int first_register, int count, const std::uint8_t* data);
// 1 shl BitsPerPixel: 256, 16777216, or 1 before any driver opened.
std::uint32_t ColourCount();
int ScreenWidth();
int ScreenHeight();
void SetDrawColor(std::uint32_t colour);
void PlotPixel(int x, int y, std::uint32_t colour);
