// LoadTopoL and SaveTopoL: the header written, every depth there and back
// with the palette file, tiles, side files, refused headers, truncation.
#include "formats/topol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ScratchPath;
using Bytes = std::vector<uint8_t>;

void PutLE16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Overwrites four bytes that are already there, low byte first. It does not grow b, so the caller
// must have sized it to at least at + 4. The header's tile table offset and the table's own
// entries are patched in this way.
void PutLE32At(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The header values a test may vary. The defaults describe two rows of three 8-bit pixels,
// uncompressed and untiled, which LoadTopoL accepts with six data bytes, so a test that changes
// one field knows what caused the result.
struct TopolFields {
  unsigned rows = 2, columns = 3, fileType = 1, version = 0, compression = 0;
  unsigned tileWidth = 0, tileHeight = 0;
  uint32_t tileTable = 0;
  uint8_t tileCompression = 0;
  const char* name = "map of the valley   ";
};

// Builds the header by appending, so the order of the calls fixes the offsets: name at 0, rows at
// 20, columns at 22, type at 24, version at 30, compression at 32, tile size at 76 and 78, table
// offset at 80, tile compression at 88. The data follows at 512.
Bytes TopolBytes(const TopolFields& f, const Bytes& data) {
  Bytes b(20, ' ');
  // Copies without the terminating NUL, so a short name stays padded with spaces; the reader
  // refuses a NUL in the name.
  std::memcpy(b.data(), f.name, std::min<size_t>(20, std::strlen(f.name)));
  PutLE16(b, f.rows);
  PutLE16(b, f.columns);
  PutLE16(b, f.fileType);
  b.resize(b.size() + 4, 0);  // zoom
  PutLE16(b, f.version);
  PutLE16(b, f.compression);
  PutLE16(b, 0);
  b.resize(b.size() + 40, 0);
  PutLE16(b, f.tileWidth);
  PutLE16(b, f.tileHeight);
  b.resize(b.size() + 8, 0);
  PutLE32At(b, 80, f.tileTable);
  b.push_back(f.tileCompression);
  b.resize(512, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::string WriteBytes(const std::string& name, const Bytes& bytes) {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, bytes);
  return path;
}

// Fills raw row bytes, not pixels, so one pattern serves packed and multi-byte depths alike,
// unused bits at the end of a row included. Byte i of row y is i * 41 + y * 13 + 1 modulo 256, so
// row 1 starts 14, 55, 96.
Image MakePicture(int depth, uint32_t width, uint32_t height, bool palette) {
  Image image;
  Raster2DAbstract* raster = depth == 24 ? CreateRaster2DRGB(width, height, 8) : CreateRaster2D(width, height, depth);
  const uint64_t length = RowBytes(raster->GetPlanes(), width);
  for (uint32_t y = 0; y < height; ++y)
    for (uint64_t i = 0; i < length; ++i) raster->GetRowData(y)[i] = static_cast<uint8_t>(i * 41 + y * 13 + 1);
  image.SetRaster(raster);
  if (palette) {
    APalette* entries = BuildPalette(uint32_t(1) << depth, 8);
    for (uint32_t i = 0; i < entries->GetSize1D(); ++i) entries->SetValue1D(i, (i * 5) | (i << 8) | (77u << 16));
    image.SetPalette(entries);
  }
  return image;
}

TEST(TopolWriter, HeaderRowsAndPaletteFile) {
  const Image image = MakePicture(4, 5, 2, true);
  const std::string path = ScratchPath("map.ras");
  ASSERT_EQ(SaveTopoL(path.c_str(), image), 0);
  const Bytes file = test_tools::ReadFileBytes(path);
  ASSERT_EQ(file.size(), 512u + 2 * 3);
  Bytes header(20, ' ');
  for (unsigned v : {2u, 5u, 4u}) PutLE16(header, v);
  header.resize(512, 0);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 512), header);
  // Five 4-bit pixels round up to 3 bytes, so row 1 starts at 512 + 3.
  EXPECT_EQ(Bytes(file.begin() + 515, file.end()), Bytes(image.Raster->GetRowData(1), image.Raster->GetRowData(1) + 3));

  const Bytes pal = test_tools::ReadFileBytes(path.substr(0, path.size() - 3) + "PAL");
  // One byte for the last index, not the count, then four bytes per entry: index, red, green,
  // blue.
  ASSERT_EQ(pal.size(), 1u + 16 * 4);
  EXPECT_EQ(pal[0], 15);
  EXPECT_EQ(Bytes(pal.begin() + 1 + 4 * 3, pal.begin() + 1 + 4 * 4), (Bytes{3, 15, 3, 77}));
}

TEST(TopolWriter, EveryDepthComesBackWithItsPalette) {
  struct Case {
    int depth;
    bool palette;
  };
  for (Case c : {Case{1, false}, Case{4, false}, Case{4, true}, Case{8, false}, Case{8, true}, Case{16, false},
                 Case{24, false}}) {
    SCOPED_TRACE(c.depth * 10 + c.palette);
    const Image image = MakePicture(c.depth, 11, 3, c.palette);
    const std::string path = ScratchPath("depth.ras");
    // The cases share one file name, and the loader picks up a palette file lying beside the
    // picture. Without this removal the 8-bit case without a palette would find the one saved by
    // the 4-bit case before it.
    std::filesystem::remove(ScratchPath("depth.PAL"));
    ASSERT_EQ(SaveTopoL(path.c_str(), image), 0);
    Image back = LoadTopoL(path.c_str());
    ASSERT_FALSE(back.IsEmpty());
    ASSERT_EQ(back.Raster->GetPlanes(), c.depth);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 11; ++x) ASSERT_EQ(back.GetPixelRGB(x, y), image.GetPixelRGB(x, y)) << x << "," << y;
    EXPECT_EQ(back.Palette != nullptr, c.palette);
  }
}

TEST(TopolWriter, OtherDepthsAndFailures) {
  const std::string path = ScratchPath("deep.ras");
  EXPECT_EQ(SaveTopoL(path.c_str(), MakePicture(32, 2, 2, false)), -2);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(SaveTopoL(path.c_str(), MakePicture(2, 2, 2, false)), -2);
  EXPECT_EQ(SaveTopoL(path.c_str(), Image()), -10);
  EXPECT_EQ(SaveTopoL((ScratchPath("missing") + "/x.ras").c_str(), MakePicture(8, 2, 2, false)), -1);
  // On Linux /dev/full opens normally but fails writes for lack of space, so the error shows only
  // after the open. The guard skips systems without it.
  if (test_tools::Run("test -w /dev/full")) {
    EXPECT_NE(SaveTopoL("/dev/full", MakePicture(8, 2, 2, false)), 0);
  }
  // ".RAS" saves as TopoL.
  const std::string saved = ScratchPath("saved.RAS");
  ASSERT_EQ(SavePicture(saved.c_str(), MakePicture(8, 2, 2, false)), 0);
  EXPECT_EQ(test_tools::ReadFileBytes(saved).size(), 512u + 4);
}

TEST(TopolReader, RefusedHeaders) {
  const Bytes rows(6, 1);
  // The unchanged defaults must load; otherwise the refusals below would prove nothing.
  EXPECT_FALSE(LoadTopoL(WriteBytes("ok.ras", TopolBytes({}, rows)).c_str()).IsEmpty());
  std::vector<TopolFields> refused(8);
  refused[0].name = "with a\x01 control";
  refused[1].compression = 1;
  refused[2].rows = 0;
  refused[3].columns = 0x8000;
  refused[4].version = 3;
  refused[5].fileType = 8;
  refused[6].version = 2, refused[6].tileWidth = 2, refused[6].tileHeight = 2, refused[6].tileCompression = 1;
  refused[7].version = 2;  // tiles of no size
  for (size_t i = 0; i < refused.size(); ++i)
    EXPECT_TRUE(LoadTopoL(WriteBytes("bad.ras", TopolBytes(refused[i], rows)).c_str()).IsEmpty()) << i;
  // A NUL in the name.
  Bytes nul = TopolBytes({}, rows);
  // Patched into the finished bytes because TopolBytes measures the name with strlen and could not
  // carry a NUL.
  nul[7] = 0;
  EXPECT_TRUE(LoadTopoL(WriteBytes("nul.ras", nul).c_str()).IsEmpty());
  Bytes shortHeader = TopolBytes({}, {});
  shortHeader.resize(400);
  EXPECT_TRUE(LoadTopoL(WriteBytes("short.ras", shortHeader).c_str()).IsEmpty());
}

TEST(TopolReader, TilesAcrossTheRightEdge) {
  // 100 columns of 8 bits in tiles of 64 x 2: two tiles across, the right
  // one uses 36 columns of each 64-byte tile row; three rows need two tiles
  // down.
  TopolFields f;
  f.rows = 3, f.columns = 100, f.fileType = 1, f.version = 2, f.tileWidth = 64, f.tileHeight = 2;
  f.tileTable = 512;
  Bytes data(16, 0);
  std::vector<Bytes> tiles;
  for (int t = 0; t < 4; ++t) {
    Bytes tile(2 * 64);
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint8_t>(t * 50 + i % 64 + (i / 64) * 3);
    tiles.push_back(tile);
  }
  // Tiles stored in reverse order, each found through the table.
  uint32_t at = 512 + 16;
  // Tile 3 goes to 528, tile 2 to 656, tile 1 to 784 and tile 0 to 912; a reader that took the
  // tiles in file order would mix them up.
  for (int t = 3; t >= 0; --t) {
    PutLE32At(data, 4 * static_cast<size_t>(t), at);
    data.insert(data.end(), tiles[t].begin(), tiles[t].end());
    at += 128;
  }
  Image image = LoadTopoL(WriteBytes("tiles.ras", TopolBytes(f, data)).c_str());
  ASSERT_FALSE(image.IsEmpty());
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 100; ++x) {
      // Pixel (70, 2) lies in tile 1 * 2 + 1 = 3, at column 6 of its first row, so 150 + 6 = 156
      // is expected.
      const int t = static_cast<int>((y / 2) * 2 + x / 64);
      const uint32_t want = static_cast<uint8_t>(t * 50 + x % 64 + (y % 2) * 3);
      ASSERT_EQ(image.Raster->GetValue2D(x, y), want) << x << "," << y;
    }
  // A table the file does not hold, and 4-bit tiles of an odd width whose
  // bytes run past the row: no crash, the rows read so far.
  f.tileTable = 1u << 30;
  EXPECT_FALSE(LoadTopoL(WriteBytes("far.ras", TopolBytes(f, data)).c_str()).IsEmpty());
  // A 3-pixel tile row takes 2 bytes, so three tiles bring 6 bytes to a row of 9 pixels that needs
  // only 5.
  f.tileTable = 512, f.fileType = 3, f.tileWidth = 3, f.tileHeight = 1, f.columns = 9, f.rows = 1;
  Bytes odd(12, 0);
  for (int t = 0; t < 3; ++t) PutLE32At(odd, 4 * static_cast<size_t>(t), 512 + 12);
  odd.insert(odd.end(), {0xAB, 0xCD});
  EXPECT_FALSE(LoadTopoL(WriteBytes("odd.ras", TopolBytes(f, odd)).c_str()).IsEmpty());
}

TEST(TopolReader, SideFiles) {
  const std::string dir = ScratchPath("side");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  TopolFields f;
  f.fileType = 2;
  const Bytes rows = {0, 1, 2, 3, 20, 250};
  test_tools::WriteFileBytes(dir + "/MAP.RAS", TopolBytes(f, rows));
  // No palette file: no palette; the MEZ table maps the values below its length.
  test_tools::WriteFileBytes(dir + "/MAP.mez", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15});
  Image image = LoadTopoL((dir + "/MAP.RAS").c_str());
  ASSERT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.Palette, nullptr);
  // Stored 0 becomes 9 and 2 becomes 7, while 20 lies beyond the 16 table bytes and stays.
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 9u);
  EXPECT_EQ(image.Raster->GetValue2D(2, 0), 7u);
  EXPECT_EQ(image.Raster->GetValue2D(1, 1), 20u);

  // MAP (no extension) is the third choice, MAP.pal the second, MAP.PAL the first.
  auto palette = [](uint8_t red) { return Bytes{1, 0, red, 2, 3, 1, 4, 5, 6}; };
  // Goes from the weakest choice to the strongest and leaves the earlier files in place, so a new
  // file has to win over those before it. The red of entry 0 tells which file was read: '-', 'p'
  // or 'P'.
  for (const char* name : {"MAP", "MAP.pal", "MAP.PAL"}) {
    test_tools::WriteFileBytes(dir + "/" + name, palette(static_cast<uint8_t>(name[3] == '.' ? name[4] : '-')));
    Image with = LoadTopoL((dir + "/MAP.RAS").c_str());
    ASSERT_NE(with.Palette, nullptr) << name;
    EXPECT_EQ(with.Palette->GetValue1D(0) & 0xFF, uint32_t(name[3] == '.' ? name[4] : '-')) << name;
    EXPECT_EQ(with.Palette->GetValue1D(1), 4u | 5u << 8 | 6u << 16) << name;
  }
  // Entries land at their index.
  test_tools::WriteFileBytes(dir + "/MAP.PAL", {1, 0, 1, 2, 3, 200, 9, 9, 9});
  Image indexed = LoadTopoL((dir + "/MAP.RAS").c_str());
  ASSERT_NE(indexed.Palette, nullptr);
  EXPECT_EQ(indexed.Palette->GetValue1D(0), 0x030201u);
  EXPECT_EQ(indexed.Palette->GetValue1D(200), 0x090909u);

  // The dot belongs to a directory, so the suffix is appended and replaces nothing.
  EXPECT_EQ(TopolSideFileName("C:\\DIR.X\\MAP", ".PAL"), "C:\\DIR.X\\MAP.PAL");
  EXPECT_EQ(TopolSideFileName("dir.x/MAP.RAS", ".mez"), "dir.x/MAP.mez");
  EXPECT_EQ(TopolSideFileName("a.b.ras", ".PAL"), "a.b.PAL");
}

TEST(TopolReader, ShortRowsTruncationAndFailedAllocations) {
  TopolFields f;
  f.rows = 3, f.columns = 2, f.fileType = 6;
  // A row is two 16-bit pixels, 4 bytes. Row 0 is whole, row 1 gets only the low byte of its first
  // pixel, and row 2 gets nothing and stays zero.
  Image cut = LoadTopoL(WriteBytes("cut.ras", TopolBytes(f, {1, 2, 3, 4, 5})).c_str());
  ASSERT_FALSE(cut.IsEmpty());
  EXPECT_EQ(cut.Raster->GetValue2D(1, 0), 0x0403u);
  EXPECT_EQ(cut.Raster->GetValue2D(0, 1), 5u);  // the part of the row that came
  EXPECT_EQ(cut.Raster->GetValue2D(0, 2), 0u);

  const Bytes whole = TopolBytes({}, Bytes(6, 3));
  // The whole file is 518 bytes, a multiple of 7, so the last round loads it uncut. The results
  // are not checked; the loads only have to return.
  for (size_t length = 0; length <= whole.size(); length += 7)
    LoadTopoL(WriteBytes("trunc.ras", Bytes(whole.begin(), whole.begin() + static_cast<long>(length))).c_str());
  const std::string path = ScratchPath("alloc.ras");
  const Image image = MakePicture(8, 4, 3, true);
  ASSERT_EQ(SaveTopoL(path.c_str(), image), 0);
  // Makes the nth allocation fail in turn. The file is written before the loop, so only loading
  // meets the failures.
  for (long n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    alloc_hook::Scope failing(n);
    Image back = LoadTopoL(path.c_str());
  }
}

}  // namespace
