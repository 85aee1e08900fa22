#pragma once
// I/O ports of the PC that the programs touch, and the BIOS wait.
//
// Port 61h (speaker gate, bits 0 and 1) and the timer ports 42h/43h drive
// the speaker: when the gate bits turn on, the tone is the terminal bell on
// a terminal and nothing otherwise. Port 3CEh is the graphics controller of
// the emulated adapter (vga_adapter.h); a word write puts the index in the
// low byte and the data in the high byte. Other ports read 0FFh and ignore
// writes.

#include <cstdint>

namespace pc {

std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
// Word write: the low byte to `port`, the high part to `port` + 1. The
// emulated graphics controller keeps its data register wider than a byte, so
// bank values above 255 survive (value >> 8 is taken whole).
void PortOutWord(std::uint16_t port, std::uint32_t value);

// Timer channel 2 divisor last loaded (low byte then high byte through 42h),
// and whether the speaker gate bits are both on.
std::uint16_t SpeakerDivisor();
bool SpeakerOn();

}  // namespace pc

namespace bios {
// int 15h AH=86h: waits the given microseconds (the graphics window keeps
// being refreshed). Records the request for tests.
void Wait(std::uint32_t microseconds);
std::uint32_t LastWaitMicroseconds();
}  // namespace bios
