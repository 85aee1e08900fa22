#pragma once
// The PostScript procedures an export needs. Objects OR their bits into one
// word while the writer gathers the prolog it has to put before the drawing.

#include <cstdint>

using PsFeature = std::uint32_t;

namespace ps_feature {
inline constexpr PsFeature DrawEllipse = 0x01;
inline constexpr PsFeature ColorImage = 0x02;
inline constexpr PsFeature RleCmapImage = 0x04;
inline constexpr PsFeature AccentShow = 0x08;
inline constexpr PsFeature AccentShowCaps = 0x10;
inline constexpr PsFeature BoxFill1 = 0x20;
inline constexpr PsFeature BoxFill2 = 0x40;
inline constexpr PsFeature PlusFill = 0x80;
inline constexpr PsFeature BallsFill = 0x100;
inline constexpr PsFeature TriangleFill = 0x200;
inline constexpr PsFeature SmSquareFill = 0x400;
inline constexpr PsFeature BrickFill = 0x800;
inline constexpr PsFeature DiagBrickFill = 0x1000;
inline constexpr PsFeature HoneycombFill = 0x2000;
inline constexpr PsFeature FishscaleFill = 0x4000;
inline constexpr PsFeature ArchFill = 0x8000;
inline constexpr PsFeature ChainlinkFill = 0x10000;
inline constexpr PsFeature PatioFill = 0x20000;
inline constexpr PsFeature WeaveFill = 0x40000;
inline constexpr PsFeature WavesFill = 0x80000;
}  // namespace ps_feature

// The procedure a fill pattern code draws with, or 0 for the codes drawn
// without a prolog procedure. Bit 0x80 of the code (fill the background first)
// does not change the procedure.
PsFeature FillPatternFeature(std::uint8_t pattern);
