/*
 * Keeps the last values written to a few PC ports and turns certain writes into host effects: a
 * bell through the text screen, or a register write in the emulated graphics adapter. One static
 * record serves reads and writes alike. The BIOS wait does not use it; it sleeps in slices so that
 * an open graphics window stays refreshed.
 */
#include "platform/ports.h"

#include <time.h>

#include <algorithm>

#include "platform/text_screen.h"
#include "platform/vga_adapter.h"

namespace pc {
namespace {
struct Ports {
  std::uint8_t speaker_gate = 0;  // port 61h
  std::uint16_t divisor = 0;
  bool divisor_high_next = false;  // timer channel 2 takes low byte, then high byte
  std::uint8_t graphics_index = 0;
};
Ports g_ports;
}  // namespace

std::uint8_t PortIn(std::uint16_t port) {
  switch (port) {
    case 0x61: return g_ports.speaker_gate;
    case 0x3CE: return g_ports.graphics_index;
    default: return 0xFF;
  }
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x61: {
      // Read before the gate changes, so only a step from off to on rings: writing 3 twice gives
      // one bell.
      const bool was_on = SpeakerOn();
      g_ports.speaker_gate = value;
      // The tone is shown as the terminal bell when it starts.
      if (!was_on && SpeakerOn()) bios::Teletype(7);
      break;
    }
    case 0x43:
      if ((value & 0xC0) == 0x80) g_ports.divisor_high_next = false;  // channel 2 control word
      break;
    // A9h then 04h leaves 04A9h; between the two writes the new low byte sits beside the old high
    // byte.
    case 0x42:
      if (g_ports.divisor_high_next)
        g_ports.divisor = static_cast<std::uint16_t>((g_ports.divisor & 0x00FF) | value << 8);
      else
        g_ports.divisor = static_cast<std::uint16_t>((g_ports.divisor & 0xFF00) | value);
      g_ports.divisor_high_next = !g_ports.divisor_high_next;
      break;
    case 0x3CE: g_ports.graphics_index = value; break;
    case 0x3CF: vga::GraphicsControllerWrite(g_ports.graphics_index, value); break;
    default: break;
  }
}

void PortOutWord(std::uint16_t port, std::uint32_t value) {
  if (port == 0x3CE) {
    g_ports.graphics_index = static_cast<std::uint8_t>(value);
    // 12305h selects index 05h with data 123h; PortOut would cut the data to 23h.
    vga::GraphicsControllerWrite(g_ports.graphics_index, value >> 8);
    return;
  }
  PortOut(port, static_cast<std::uint8_t>(value));
  PortOut(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint16_t SpeakerDivisor() { return g_ports.divisor; }
bool SpeakerOn() { return (g_ports.speaker_gate & 3) == 3; }

}  // namespace pc

namespace bios {
namespace {
std::uint32_t g_last_wait = 0;
constexpr std::uint32_t kWindowSliceMicroseconds = 20000;

void Sleep(std::uint32_t microseconds) {
  timespec request{static_cast<time_t>(microseconds / 1000000),
                   static_cast<long>(microseconds % 1000000) * 1000};
  // A signal can end nanosleep early; the loop then sleeps just the remainder.
  timespec remaining{};
  while (nanosleep(&request, &remaining) != 0) request = remaining;
}
}  // namespace

void Wait(std::uint32_t microseconds) {
  g_last_wait = microseconds;
  FlushScreen();
  while (microseconds > 0) {
    // With a window open, 50000 microseconds pass as 20000, 20000 and 10000.
    const std::uint32_t slice =
        vga::WindowIsOpen() ? std::min(microseconds, kWindowSliceMicroseconds) : microseconds;
    if (vga::WindowIsOpen()) vga::RefreshWindow();
    Sleep(slice);
    microseconds -= slice;
  }
}

std::uint32_t LastWaitMicroseconds() { return g_last_wait; }

}  // namespace bios
