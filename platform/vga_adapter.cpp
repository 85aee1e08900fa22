/*
 * Emulates the memory, palette and mode state of a graphics adapter and shows the picture in a
 * desktop window. The state sits in one shared Adapter. Mode calls look up the number and pass
 * through EnterMode, which resets the palette and bank and opens or closes the window. Byte writes
 * land at the bank base plus an offset and mark the picture dirty, and Refresh then turns the
 * memory into pixels at a limited rate.
 */
#include "platform/vga_adapter.h"

#include <time.h>

#include <algorithm>

#include "platform/display_window.h"
#include "platform/text_screen.h"

namespace vga {
namespace {

constexpr std::uint16_t kTextModeNumber = 3;
// Writes between two looks at the clock, and the least time between two
// refreshes of the window while drawing goes on.
constexpr unsigned kWritesPerClockCheck = 4096;
// 33 ms between refreshes, or about 30 a second.
constexpr long kRefreshIntervalNs = 33'000'000;

// `info` points into `modes` and is null in text mode, so replacing `modes` must be followed by
// setting it anew. The `dac` components have 6 bits, 0 to 63.
struct Adapter {
  std::vector<ModeInfo> modes = DefaultModes();
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kDefaultMemory, 0);
  std::uint16_t mode = kTextModeNumber;
  const ModeInfo* info = nullptr;
  std::uint32_t window_base = 0;
  std::array<std::array<std::uint8_t, 3>, 256> dac{};
  std::vector<std::uint16_t> mode_log;
  bool window_enabled = true;
  bool dirty = false;
  unsigned writes = 0;
  timespec last_refresh{};
  std::vector<std::uint32_t> frame;
};

Adapter& TheAdapter() {
  static Adapter adapter;
  return adapter;
}

// The DAC after a mode set: the 16 text colours, a 16-step gray ramp, black.
void ResetDac(Adapter& a) {
  for (auto& entry : a.dac) entry = {0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    // Bit 3 brightens the three components alike. Colour 12 (8 + 4) becomes red 42 + 21 = 63 with
    // green and blue at 21.
    const std::uint8_t high = (i & 8) ? 21 : 0;
    a.dac[i][0] = static_cast<std::uint8_t>(((i & 4) ? 42 : 0) + high);
    a.dac[i][1] = static_cast<std::uint8_t>(((i & 2) ? 42 : 0) + high);
    a.dac[i][2] = static_cast<std::uint8_t>(((i & 1) ? 42 : 0) + high);
  }
  a.dac[6][1] = 21;  // brown, not dark yellow
  for (int i = 0; i < 16; ++i) {
    // Spreads 16 steps over 0 to 63: step 1 gives 4 and step 15 gives 63.
    const std::uint8_t level = static_cast<std::uint8_t>(i * 63 / 15);
    a.dac[16 + i] = {level, level, level};
  }
}

// The pointer leads into `modes` and holds until that vector changes; null means the number is not
// listed.
const ModeInfo* FindMode(Adapter& a, std::uint16_t number) {
  for (const ModeInfo& m : a.modes)
    if (m.number == number) return &m;
  return nullptr;
}

void Refresh(Adapter& a, bool force);

// Switches to a known mode (or text mode 3).
void EnterMode(Adapter& a, std::uint16_t number, const ModeInfo* info, bool keep_memory) {
  a.mode = number;
  // Must be set before the refresh below, which returns at once while it is null.
  a.info = info;
  a.window_base = 0;
  ResetDac(a);
  if (!keep_memory) std::fill(a.memory.begin(), a.memory.end(), 0);
  if (info == nullptr) {
    display::Close();
    return;
  }
  if (a.window_enabled && display::Open(info->width, info->height)) {
    // Makes the first refresh present a frame even though nothing has been drawn in this mode yet.
    a.dirty = true;
    Refresh(a, true);
  }
}

void MarkWrite(Adapter& a) {
  a.dirty = true;
  // Reading the clock for each byte would be slow, so it is looked at once in 4096 writes. The
  // counter may wrap without upsetting this, as its range is a multiple of 4096.
  if (++a.writes % kWritesPerClockCheck == 0) Refresh(a, false);
}

void Refresh(Adapter& a, bool force) {
  if (!display::IsOpen() || a.info == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long elapsed = (now.tv_sec - a.last_refresh.tv_sec) * 1'000'000'000L +
                       (now.tv_nsec - a.last_refresh.tv_nsec);
  if (!force && elapsed < kRefreshIntervalNs) return;
  a.last_refresh = now;
  if (a.dirty) {
    const ModeInfo& m = *a.info;
    const std::size_t pixels = std::size_t{m.width} * m.height;
    a.frame.assign(pixels, 0);
    const std::size_t bytes = m.bits_per_pixel == 32 ? 4 : 1;
    // Stops where the memory ends, so a mode that needs more than is configured shows the
    // remaining pixels black.
    for (std::size_t i = 0; i < pixels && (i + 1) * bytes <= a.memory.size(); ++i) {
      if (bytes == 1) {
        const auto& e = a.dac[a.memory[i]];
        // Scales 6-bit components to 8 bits: 63 becomes 255, 42 becomes 170 and 21 becomes 85.
        a.frame[i] = static_cast<std::uint32_t>((e[0] * 255 / 63) << 16 | (e[1] * 255 / 63) << 8 |
                                                (e[2] * 255 / 63));
      } else {
        const std::uint8_t* p = &a.memory[i * 4];
        // The bytes lie in the order blue, green, red, unused, and are packed with red in bits 16
        // to 23.
        a.frame[i] = static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
      }
    }
    display::Present(a.frame.data(), m.width, m.height);
    a.dirty = false;
  }
  // Runs for an unchanged picture too, so the window keeps handling its events.
  display::PumpEvents();
}

}  // namespace

std::vector<ModeInfo> DefaultModes() {
  return {{0x13, 320, 200, 8},    {0x101, 640, 480, 8},  {0x103, 800, 600, 8},
          {0x105, 1024, 768, 8},  {0x107, 1280, 1024, 8}, {0x112, 640, 480, 32},
          {0x115, 800, 600, 32}};
}

void ConfigureAdapter(const std::vector<ModeInfo>& modes, std::uint32_t memory_bytes) {
  Adapter& a = TheAdapter();
  // Leaves `info` pointing at the old entries until EnterMode below sets it to null, so nothing
  // may use it in between.
  a.modes = modes;
  a.memory.assign(memory_bytes, 0);
  a.mode_log.clear();
  EnterMode(a, kTextModeNumber, nullptr, false);
}

void SetMode(std::uint8_t mode) {
  Adapter& a = TheAdapter();
  // Bit 7 asks to keep the memory and is not part of the number: 93h selects mode 13h without
  // clearing.
  const std::uint16_t number = mode & 0x7F;
  // Logged before the lookup, so refused modes appear in the log as well.
  a.mode_log.push_back(number);
  if (number == kTextModeNumber) {
    EnterMode(a, number, nullptr, (mode & 0x80) != 0);
    return;
  }
  const ModeInfo* info = FindMode(a, number);
  // An unlisted mode leaves the current one running untouched.
  if (info == nullptr || info->number >= 0x100) return;
  EnterMode(a, number, info, (mode & 0x80) != 0);
}

std::uint8_t GetMode(std::uint8_t* columns) {
  Adapter& a = TheAdapter();
  // Graphics modes count 8-pixel characters: a width of 320 gives 40 columns.
  if (columns) *columns = a.info ? static_cast<std::uint8_t>(a.info->width / 8) : bios::TextColumns();
  return static_cast<std::uint8_t>(a.mode);
}

std::uint16_t VesaSetMode(std::uint16_t mode) {
  Adapter& a = TheAdapter();
  // Bit 15 keeps the memory, bit 14 asks for the linear frame buffer.
  const std::uint16_t number = mode & 0x3FFF;
  a.mode_log.push_back(number);
  if (number == kTextModeNumber) {
    EnterMode(a, number, nullptr, (mode & 0x8000) != 0);
    return 0x004F;
  }
  const ModeInfo* info = FindMode(a, number);
  // In VESA results the low byte 4Fh means the call is supported, and the high byte is 0 for
  // success and 1 for failure.
  if (info == nullptr) return 0x014F;
  EnterMode(a, number, info, (mode & 0x8000) != 0);
  return 0x004F;
}

std::uint16_t VesaSetWindow(std::uint8_t window, std::uint16_t position) {
  // The second window is accepted but moves nothing; the single base belongs to window 0.
  if (window == 1) return 0x004F;
  if (window != 0) return 0x014F;
  TheAdapter().window_base = std::uint32_t{position} * kWindowSize;
  return 0x004F;
}

void GraphicsControllerWrite(std::uint8_t index, std::uint32_t data) {
  // Index 9: the bank register of the chipset modes, in 4 KB units.
  if (index == 9) TheAdapter().window_base = data * 4096u;
}

void SetDacBlock(std::uint16_t first, std::uint16_t count, const std::uint8_t* rgb) {
  Adapter& a = TheAdapter();
  if (rgb == nullptr) return;
  // Entries past 255 are dropped; the sum is 32 bits wide, so a large `first` does not wrap round
  // to low entries.
  for (std::uint32_t i = 0; i < count && first + i < 256; ++i)
    for (int c = 0; c < 3; ++c) a.dac[first + i][c] = rgb[i * 3 + c] & 0x3F;
  // A palette change recolours 8-bit pixels without a memory write, so it has to request a redraw
  // itself.
  a.dirty = true;
}

void WindowWrite8(std::uint16_t offset, std::uint8_t value) {
  Adapter& a = TheAdapter();
  // 64 bits keep a large base plus the offset from wrapping to the start of the memory.
  const std::uint64_t address = std::uint64_t{a.window_base} + offset;
  if (address >= a.memory.size()) return;
  a.memory[address] = value;
  MarkWrite(a);
}

std::uint8_t WindowRead8(std::uint16_t offset) {
  Adapter& a = TheAdapter();
  const std::uint64_t address = std::uint64_t{a.window_base} + offset;
  return address < a.memory.size() ? a.memory[address] : 0;
}

void WindowWrite32(std::uint16_t offset, std::uint32_t value) {
  // Stores the low byte first, so 11223344h begins with 44h. Bytes past the window end are dropped
  // instead of wrapping to its start.
  for (std::uint32_t i = 0; i < 4 && offset + i < kWindowSize; ++i)
    WindowWrite8(static_cast<std::uint16_t>(offset + i), static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint16_t CurrentMode() { return TheAdapter().mode; }
bool InGraphicsMode() { return TheAdapter().info != nullptr; }
const ModeInfo* CurrentModeInfo() { return TheAdapter().info; }
std::uint32_t WindowBase() { return TheAdapter().window_base; }

std::uint8_t MemoryByte(std::uint32_t address) {
  Adapter& a = TheAdapter();
  return address < a.memory.size() ? a.memory[address] : 0;
}

// The span is a view of the live memory and must be fetched again after ConfigureAdapter, which
// may move it.
std::span<const std::uint8_t> Memory() { return TheAdapter().memory; }

std::array<std::uint8_t, 3> DacEntry(std::uint8_t index) { return TheAdapter().dac[index]; }

const std::vector<std::uint16_t>& ModeSetLog() { return TheAdapter().mode_log; }
void ClearModeSetLog() { TheAdapter().mode_log.clear(); }

void SetWindowEnabled(bool enabled) {
  Adapter& a = TheAdapter();
  // Enabling opens nothing by itself; the window appears at the next graphics mode set.
  a.window_enabled = enabled;
  if (!enabled) display::Close();
}

bool WindowIsOpen() { return display::IsOpen(); }

// Skips the time limit, but a frame is still converted just when something has changed.
void RefreshWindow() { Refresh(TheAdapter(), true); }

}  // namespace vga
