#pragma once
// The export state that travels through every object of a drawing while it is
// written as PostScript. It remembers what the output has set last, so that
// each object writes only what differs from the object before it.

#include <cstdint>

#include "base/dyn_string.h"

class APalette;
class Raster2DAbstract;

// Three 8-bit channels as PostScript colours are stored in the drawing model.
struct RGBTriple {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  friend bool operator==(const RGBTriple&, const RGBTriple&) = default;
};

// Bits of PsState::ChangeFlags: values changed and not yet written.
namespace ps_change {
inline constexpr std::uint8_t PenColor = 0x01;
inline constexpr std::uint8_t Dash = 0x02;
inline constexpr std::uint8_t Width = 0x04;
inline constexpr std::uint8_t FillColor = 0x08;
inline constexpr std::uint8_t Cap = 0x10;
inline constexpr std::uint8_t Join = 0x20;
}  // namespace ps_change

class PsState {
 public:
  PsState();
  // Copies take their own references to the palette and the raster and their
  // own copy of the font name.
  PsState(const PsState& other);
  PsState& operator=(const PsState& other);
  // Releases palette and raster and erases the font name.
  ~PsState();

  std::int32_t FontId = 0;
  float FontSize = 0.0f;
  float FontSize2 = 0.0f;
  float LineWidth = 0.0f;
  float HatchStep = 1.0f;
  std::int16_t FontWeight = 0;
  std::int16_t FontFlags = 0;
  std::uint8_t Italic = 0;
  std::uint8_t ChangeFlags = 0;
  std::uint8_t FillPattern = 0;
  std::uint8_t DashStyle = 0;
  std::uint8_t LineCap = 0;
  std::uint8_t LineJoin = 0;
  std::uint8_t NestTest = 0;
  RGBTriple FillColor;
  RGBTriple BackColor{255, 255, 255};
  RGBTriple PenColor;
  RGBTriple TextColor;
  std::uint8_t InvertFill = 0;
  String FontName;
  // Counted references (see shared_ref.h); nothing in the drawing model reads
  // them, they are there for the callers that set them through the styles.
  APalette* StatePalette = nullptr;
  Raster2DAbstract* StateRaster = nullptr;

 private:
  void CopyPlainFields(const PsState& other);
};
