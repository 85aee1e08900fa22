// The Netpbm, OKO, Sun and TopoL readers on files with random bytes changed:
// every one ends, within the sanitizers, with a picture or without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/oko.h"
#include "formats/pnm.h"
#include "formats/sun_raster.h"
#include "formats/tests/tool_helpers.h"
#include "formats/topol.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_tools::ScratchPath;

// A written file of each format as the seed.
Bytes Seed(const std::string& format) {
  const std::string path = ScratchPath("seed." + format);
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(7, 5, 8);
  for (uint32_t i = 0; i < 35; ++i) raster->SetValue2D(i % 7, i / 7, i * 7);
  image.SetRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  for (uint32_t i = 0; i < 256; ++i) palette->SetValue1D(i, i * 0x010307);
  image.SetPalette(palette);
  if (format == "oko") SaveOKO(path.c_str(), image);
  if (format == "sun") SaveSunRas(path.c_str(), image);
  if (format == "topol") SaveTopoL(path.c_str(), image);
  if (format == "pnm") return Bytes({'P', '2', ' ', '3', ' ', '2', ' ', '2', '5', '5', '\n', '1', ' ', '2', ' ',
                                     '3', '\n', '#', 'c', '\n', '4', ' ', '5', ' ', '6', '\n'});
  return test_tools::ReadFileBytes(path);
}

TEST(RasterFormatMutation, ChangedBytesNeverCrash) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (const std::string format : {"pnm", "oko", "sun", "topol"}) {
    const Bytes seed = Seed(format);
    ASSERT_FALSE(seed.empty()) << format;
    const std::string path = ScratchPath("mutated." + format);
    for (int round = 0; round < 300; ++round) {
      Bytes file = seed;
      const int changes = 1 + static_cast<int>(next() % 4);
      for (int k = 0; k < changes; ++k) {
        // Mostly the header, where the sizes live.
        const size_t span = next() % 3 == 0 ? file.size() : std::min<size_t>(file.size(), 96);
        const size_t at = next() % span;
        // A Sun width or height of 32 bits would make every round allocate
        // up to the readers' limit of 1 GiB: their high bytes stay (huge
        // sizes have cases of their own).
        if (format == "sun" && ((at >= 4 && at <= 6) || (at >= 8 && at <= 10))) continue;
        file[at] = static_cast<uint8_t>(next());
      }
      test_tools::WriteFileBytes(path, file);
      Image pnm = LoadPNM(path.c_str());
      Image oko = LoadOKO(path.c_str());
      Image sun = LoadSunRas(path.c_str());
      Image topol = LoadTopoL(path.c_str());
    }
  }
}

}  // namespace
