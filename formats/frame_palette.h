#pragma once
// Palettes of R, G, B bytes as a picture frame holds them: the gray ramp a
// frame's reader starts from, and the test that tells whether a palette read
// from a file is still that ramp (then the picture stays gray).

#include <cstdint>

namespace frame_palette {

// Entry i = i * 255 / (count - 1) in all three channels.
inline void FillGrayRamp(uint8_t* rgb, uint32_t count) {
  const uint32_t divisor = count <= 1 ? 1 : count - 1;
  for (uint32_t i = 0; i < count; ++i)
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i * 255 / divisor);
}

inline bool IsGrayRamp(const uint8_t* rgb, uint32_t count) {
  const uint32_t divisor = count <= 1 ? 1 : count - 1;
  for (uint32_t i = 0; i < count; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / divisor);
    if (rgb[3 * i] != v || rgb[3 * i + 1] != v || rgb[3 * i + 2] != v) return false;
  }
  return true;
}

}  // namespace frame_palette
