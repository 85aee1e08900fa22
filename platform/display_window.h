#pragma once
// Platform-internal: the window on the host display that shows the emulated
// adapter's screen. Nothing outside platform/ includes this.

#include <cstdint>

namespace display {

// Opens (or resizes) the window; false when no display can be opened.
bool Open(int width, int height);
void Close();
bool IsOpen();
// Shows width x height pixels of 0x00RRGGBB.
void Present(const std::uint32_t* pixels, int width, int height);
// Handles the window's events; key presses go to the keyboard.
void PumpEvents();

}  // namespace display
