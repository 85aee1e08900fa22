#pragma once
// An emulated VGA/VESA adapter.
//
// It answers the video BIOS mode calls and the VESA calls for a configurable
// set of modes, holds the video memory, reachable only through a 64 KB
// window whose base the bank register sets (graphics controller index 9 in
// 4 KB units through port 3CEh, or the VESA window position in 64 KB units),
// and a DAC of 256 six-bit R, G, B entries that each mode set resets.
// Accesses beyond the memory are dropped (reads give 0).
//
// While a graphics mode is set a window on the display shows the screen
// through the DAC, refreshed as drawing goes on and at every key wait and
// BIOS wait; the window closes with the mode. Where no display can be
// opened everything works the same without it, and a note says so once
// (bios::WriteNote: on the terminal, else on standard error). Key presses in the window are keyboard keys; closing the
// window raises Ctrl-Break.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vga {

struct ModeInfo {
  std::uint16_t number;  // BIOS mode (below 100h) or VESA mode
  std::uint16_t width;
  std::uint16_t height;
  std::uint8_t bits_per_pixel;  // 8 (palette indices) or 32 (B, G, R, unused)
};

inline constexpr std::uint32_t kWindowSize = 0x10000;
inline constexpr std::uint32_t kDefaultMemory = 4u << 20;

// The modes of an adapter with a VESA BIOS: 13h, 101h, 103h, 105h, 107h
// (256 colours) and 112h, 115h (true colour); text mode 3 always exists.
std::vector<ModeInfo> DefaultModes();
// Replaces the adapter (modes, memory size) and returns to text mode 3.
void ConfigureAdapter(const std::vector<ModeInfo>& modes,
                      std::uint32_t memory_bytes = kDefaultMemory);

// int 10h AH=00h: sets the mode in AL when the adapter has it (bit 7 keeps
// the memory); an unknown mode changes nothing. Setting a mode resets the
// DAC and the bank.
void SetMode(std::uint8_t mode);
// int 10h AH=0Fh: current BIOS mode (low byte for VESA modes) and columns.
std::uint8_t GetMode(std::uint8_t* columns = nullptr);
// int 10h AX=4F02h: returns 004Fh on success, 014Fh when the mode is unknown.
std::uint16_t VesaSetMode(std::uint16_t mode);
// int 10h AX=4F05h BH=0: window position (64 KB units) of window A (window
// 1 is accepted and ignored). Returns 004Fh, or 014Fh for other windows.
std::uint16_t VesaSetWindow(std::uint8_t window, std::uint16_t position);
// int 10h AX=1012h: loads count DAC registers from `first` (three 6-bit
// values each; the top two bits are ignored). Registers past 255 are dropped.
void SetDacBlock(std::uint16_t first, std::uint16_t count, const std::uint8_t* rgb);

// The graphics window at A000h.
void WindowWrite8(std::uint16_t offset, std::uint8_t value);
std::uint8_t WindowRead8(std::uint16_t offset);
// Little-endian 32-bit store; bytes past the window end are dropped.
void WindowWrite32(std::uint16_t offset, std::uint32_t value);

// Read back for tests and the display.
std::uint16_t CurrentMode();  // full mode number, 3 in text mode
bool InGraphicsMode();
const ModeInfo* CurrentModeInfo();  // null in text mode
std::uint32_t WindowBase();  // byte address of window offset 0
std::uint8_t MemoryByte(std::uint32_t address);
std::span<const std::uint8_t> Memory();
std::array<std::uint8_t, 3> DacEntry(std::uint8_t index);
// Every mode number the set-mode calls were asked for, in order.
const std::vector<std::uint16_t>& ModeSetLog();
void ClearModeSetLog();

// The window. Enabled by default; a disabled adapter never opens one.
void SetWindowEnabled(bool enabled);
bool WindowIsOpen();
// Shows the current memory now (when a window is open) and handles its events.
void RefreshWindow();

// Graphics controller port (called by pc::PortOutWord / PortOut).
void GraphicsControllerWrite(std::uint8_t index, std::uint32_t data);

}  // namespace vga
