/*
 * Maps a fill pattern code to its prolog feature bit; ps_writer.cpp also takes a nonzero result as
 * the sign of a named pattern.
 */
#include "vecimage/ps_feature.h"

PsFeature FillPatternFeature(std::uint8_t pattern) {
  using namespace ps_feature;
  // 235 (0x80 + 107) gives BoxFill2, as 107 does.
  switch (pattern & 0x7F) {
    case 37: return BoxFill1;
    case 107: return BoxFill2;
    case 108: return PlusFill;
    case 109: return BallsFill;
    case 111: return TriangleFill;
    case 112: return SmSquareFill;
    case 113: return BrickFill;
    case 114: return DiagBrickFill;
    case 115: return HoneycombFill;
    case 116: return FishscaleFill;
    case 117: return ArchFill;
    case 118: return ChainlinkFill;
    case 119: return PatioFill;
    case 120: return WeaveFill;
    case 121: return WavesFill;
    // Solid and hatch codes land here, 110 included, which the writer draws with loops.
    default: return 0;
  }
}
