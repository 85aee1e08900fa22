// Damaged files through every wired reader: whatever the bytes, a load ends,
// stays inside its buffers (the sanitizers watch) and leaves either a whole
// picture or none.

#include <gtest/gtest.h>

#include <random>

#include "test_files.h"
#include "vector/picture/dispatch.h"

namespace {

using test_files::Bytes;

Bytes SmallBmp(std::uint16_t bits) {
  Bytes b = {'B', 'M'};
  // Four bytes per entry: 8 for 1 bit, 64 for 4 bits and 1024 for 8 bits; deeper files have no
  // palette.
  const std::uint32_t palette = bits <= 8 ? 4u << bits : 0;
  // Bits are rounded up to bytes and then to a multiple of four: 5 pixels of 4 bits need 3 bytes
  // and take 4, of 24 bits need 15 and take 16.
  const std::uint32_t row = ((5u * bits + 7) / 8 + 3) & ~3u;
  test_files::PutLE32(b, 54 + palette + 3 * row);
  test_files::PutLE32(b, 0);
  test_files::PutLE32(b, 54 + palette);
  test_files::PutLE32(b, 40);
  test_files::PutLE32(b, 5);
  test_files::PutLE32(b, 3);
  test_files::PutLE16(b, 1);
  test_files::PutLE16(b, bits);
  test_files::PutLE32(b, bits == 8 ? 1 : 0);  // RLE8 for the 8-bit file
  for (int i = 0; i < 5; ++i) test_files::PutLE32(b, 0);
  for (std::uint32_t i = 0; i < palette; ++i) b.push_back(static_cast<std::uint8_t>(i * 13));
  if (bits == 8) {
    // Three pixels of 7, end of line, four literal pixels, a jump by 1 right and 1 up, two pixels
    // of 9, end of bitmap. The jump starts at column 4, so the last run begins at column 5, beyond
    // a row of 5 pixels.
    b.insert(b.end(), {3, 7, 0, 0, 0, 4, 1, 2, 3, 4, 0, 2, 1, 1, 2, 9, 0, 1});
  } else {
    for (std::uint32_t i = 0; i < 3 * row; ++i) b.push_back(static_cast<std::uint8_t>(i * 29));
  }
  return b;
}

Bytes SmallPng() {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, const Bytes& data) {
    test_files::PutBE32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    // Zero stands in the place of the checksum.
    test_files::PutBE32(b, 0);
  };
  Bytes ihdr;
  test_files::PutBE32(ihdr, 7);
  test_files::PutBE32(ihdr, 5);
  ihdr.insert(ihdr.end(), {4, 3, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("PLTE", Bytes(12, 0x55));
  chunk("tEXt", Bytes(9, 'k'));
  chunk("IEND", {});
  return b;
}

TEST(HostileFilesTest, MutatedBitmapsAndPngsEndCleanly) {
  const auto dir = test_files::ScratchDir();
  const struct {
    const char* name;
    Bytes file;
  } seeds[] = {
      {"m.bmp", SmallBmp(1)}, {"m.bmp", SmallBmp(4)}, {"m.rle", SmallBmp(8)},
      {"m.bmp", SmallBmp(24)}, {"m.bmp", SmallBmp(32)}, {"m.png", SmallPng()},
  };
  // A fixed seed repeats the same damage in each run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (const auto& seed : seeds) {
    for (int round = 0; round < 150; ++round) {
      Bytes file = seed.file;
      const int flips = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < flips; ++i) {
        const std::size_t at = random() % file.size();
        // About a third of the changed bytes become FFh, which drives sizes and counts to their
        // limits more often than chance would.
        file[at] = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random());
      }
      if (random() % 4 == 0) file.resize(random() % file.size());
      test_files::WriteFile(dir / seed.name, file);
      ClearErrorLog();
      RasterPicture p;
      p.LoadByName((dir / seed.name).string(), nullptr);
      if (p.HasData()) {
        ASSERT_GT(p.Width, 0);
        ASSERT_GT(p.Height, 0);
        // A picture that claims data must have every row in place, also when the file was cut.
        for (int y = 0; y < p.Height; ++y) ASSERT_NE(p.Rows[y], nullptr);
      }
    }
  }
}

}  // namespace
