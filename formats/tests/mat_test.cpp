// MAT-files: level 5 and level 4 headers built byte by byte, the bytes the
// writer puts down, round trips through SciPy's loadmat and savemat, and
// files cut short.
#include "formats/mat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/raster2d.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_tools::ScratchPath;

// Appends the four bytes of v, highest first if big, else lowest first. 14 becomes 0 0 0 14 or 14
// 0 0 0.
void Put32(Bytes& b, uint32_t v, bool big) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * k : 8 * k)));
}

// A level 5 file of one matrix: `dims` 2 or 3, the name in the small form
// unless it is longer than 4 characters, and `data` as given.
Bytes Level5(bool big, uint32_t flags, uint32_t rows, uint32_t columns, int dims, const std::string& name,
             uint32_t type, const Bytes& data) {
  // The 128 byte file header is text padded with spaces, with the version in bytes 124 and 125 and
  // the byte order mark in 126 and 127. A little-endian file has 0, 1 and IM there, a big-endian
  // one 1, 0 and MI.
  Bytes b(128, ' ');
  std::memcpy(b.data(), "MATLAB 5.0 MAT-file", 19);
  b[124] = big ? 1 : 0, b[125] = big ? 0 : 1;
  b[126] = big ? 'M' : 'I', b[127] = big ? 'I' : 'M';
  // These ten words fill offsets 128 to 167: the matrix tag with its byte count left at 0, then
  // the flags at 144, rows at 160 and columns at 164. The refusal tests patch single bytes by
  // offset, so changing this list means changing those offsets.
  for (uint32_t v : {14u, 0u, 6u, 8u, flags, 0u, 5u, dims == 3 ? 12u : 8u, rows, columns}) Put32(b, v, big);
  // Three dimensions take 12 bytes and elements are aligned to 8, so a zero word follows. The name
  // then starts at 176 and not at 168.
  if (dims == 3) Put32(b, 3, big), Put32(b, 0, big);
  if (name.size() <= 4) {
    // The small form packs type and byte count into one word, the count in the upper half, and has
    // four bytes of data behind it. For M the word is 0x00010001.
    const uint32_t word = 1 | static_cast<uint32_t>(name.size()) << 16;
    Put32(b, word, big);
    for (size_t i = 0; i < 4; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  } else {
    Put32(b, 1, big);
    Put32(b, static_cast<uint32_t>(name.size()), big);
    // Rounds up to a multiple of 8 and fills with zeros: a name of 6 characters takes 8 bytes,
    // while the length word above still says 6.
    for (size_t i = 0; i < (name.size() + 7) / 8 * 8; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
  }
  Put32(b, type, big);
  Put32(b, static_cast<uint32_t>(data.size()), big);
  b.insert(b.end(), data.begin(), data.end());
  // What comes before the data is a multiple of 8 long, so rounding up the whole file pads just
  // the data: 6 bytes become 8.
  b.resize((b.size() + 7) / 8 * 8, 0);
  return b;
}

// A level 4 file is five little-endian words, the name and the samples, without padding. The last
// word, 2, is the name length including its zero byte, so the data starts at offset 22.
Bytes Level4(uint32_t type, uint32_t mrows, uint32_t ncols, uint32_t imagf, const Bytes& data) {
  Bytes b;
  for (uint32_t v : {type, mrows, ncols, imagf, 2u}) Put32(b, v, false);
  b.push_back('a'), b.push_back(0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Takes the reader as an argument, so the same bytes can go to LoadMAT or LoadMAT4. A file of the
// same name is overwritten.
Image Load(Image (*reader)(const char*), const std::string& name, const Bytes& bytes) {
  const std::string path = ScratchPath(name);
  test_tools::WriteFileBytes(path, bytes);
  return reader(path.c_str());
}

TEST(MatLevel5, LogicalMatrixIsOneBit) {
  // 3 x 2: column 0 = 1 0 5, column 1 = 0 0 1.
  Image image = Load(LoadMAT, "logical.mat", Level5(false, 0x209, 3, 2, 2, "M", 2, {1, 0, 5, 0, 0, 1}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 1);
  EXPECT_EQ(image.Raster->GetSize1D(), 2u);
  EXPECT_EQ(image.Raster->GetSize2D(), 3u);
  // Indexed as want[row][column], while the file runs down the columns: pixel (x, y) is sample x *
  // 3 + y. The 5 at (0, 2) must become 1, as any nonzero sample counts as true.
  const uint32_t want[3][2] = {{1, 0}, {0, 0}, {1, 1}};
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(image.Raster->GetValue2D(x, y), want[y][x]) << x << "," << y;
}

TEST(MatLevel5, BothByteOrdersAndTheNameForms) {
  // The flag word is 11 in every case although the data types differ, so the expected depth
  // follows the type of the stored data and not the class. The first and the last sample are the
  // same whichever way the matrix runs; what they test is the byte order, 1 2 being 0x0102 or
  // 0x0201.
  struct Case {
    const char* what;
    bool big;
    uint32_t type;
    Bytes data;
    int depth;
    uint32_t first, last;
  } cases[] = {
      {"big-endian uint16", true, 4, {1, 2, 0, 3, 0, 4, 0, 5}, 16, 0x0102, 5},
      {"little-endian uint16", false, 4, {1, 2, 0, 3, 0, 4, 0, 5}, 16, 0x0201, 0x0500},
      {"big-endian uint32", true, 6, {0, 0, 1, 2, 0, 0, 0, 3, 0, 0, 0, 4, 9, 0, 0, 0}, 32, 0x0102, 0x09000000},
      {"uint8", false, 2, {7, 8, 9, 10}, 8, 7, 10},
  };
  for (const Case& c : cases)
    for (const char* name : {"M", "sixsix"}) {
      Image image = Load(LoadMAT, "orders.mat", Level5(c.big, 11, 2, 2, 2, name, c.type, c.data));
      ASSERT_NE(image.Raster, nullptr) << c.what << " " << name;
      EXPECT_EQ(image.Raster->GetPlanes(), c.depth) << c.what;
      EXPECT_EQ(image.Raster->GetValue2D(0, 0), c.first) << c.what;
      EXPECT_EQ(image.Raster->GetValue2D(1, 1), c.last) << c.what;
    }
  Bytes doubles(16);
  const double values[2] = {1.5, -2.25};
  // Copies the doubles in the byte order of the machine, which agrees with the little-endian mark
  // of the file on a little-endian host.
  std::memcpy(doubles.data(), values, 16);
  Image real = Load(LoadMAT, "double.mat", Level5(false, 6, 2, 1, 2, "M", 9, doubles));
  ASSERT_NE(real.Raster, nullptr);
  // Negative plane counts stand for floating point samples, here of 64 bits.
  EXPECT_EQ(real.Raster->GetPlanes(), -64);
  EXPECT_EQ(real.Raster->GetValue2Dd(0, 1), -2.25);
}

TEST(MatLevel5, ColourLayersAndNarrowedSamples) {
  // 1 x 2 x 3: layer by layer, column by column.
  Image image = Load(LoadMAT, "rgb.mat", Level5(false, 9, 1, 2, 3, "M", 2, {10, 11, 20, 21, 30, 31}));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  // The three layers lie one after the other in the file and are gathered into one pixel, the
  // first layer in the lowest byte.
  EXPECT_EQ(image.Raster->GetValue2D(0, 0), 10u | 20u << 8 | 30u << 16);
  EXPECT_EQ(image.Raster->GetValue2D(1, 0), 11u | 21u << 8 | 31u << 16);
  Image wide = Load(LoadMAT, "rgb16.mat", Level5(false, 11, 1, 1, 3, "M", 4, {0x00, 0x12, 0xFF, 0xAB, 0x34, 0x00}));
  ASSERT_NE(wide.Raster, nullptr);
  // 16 bit colour samples are cut to their upper byte, not rounded: 0x1200 gives 0x12, 0xABFF
  // gives 0xAB and 0x0034 gives 0.
  EXPECT_EQ(wide.Raster->GetValue2D(0, 0), 0x12u | 0xABu << 8);
}

TEST(MatLevel5, RefusedFiles) {
  const Bytes good = Level5(false, 9, 1, 1, 2, "M", 2, {5});
  // The unchanged file has to load first. Otherwise the patched copies below could be refused for
  // a reason they all share.
  ASSERT_NE(Load(LoadMAT, "good.mat", good).Raster, nullptr);
  // Most entries change one thing in a valid file. Offset 128 is the matrix tag, 168 the third
  // dimension of a colour file, and 170 the count in the small name tag, where 5 is more than the
  // four bytes that form can hold.
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"text", [&] { Bytes b = good; b[0] = 'm'; return b; }()},
      {"endian mark", [&] { Bytes b = good; b[126] = 'X'; return b; }()},
      {"element type", [&] { Bytes b = good; b[128] = 15; return b; }()},
      {"class 10", Level5(false, 10, 1, 1, 2, "M", 2, {5})},
      {"complex", Level5(false, 0x809, 1, 1, 2, "M", 2, {5})},
      {"int8 data", Level5(false, 9, 1, 1, 2, "M", 1, {5})},
      {"zero rows", Level5(false, 9, 0, 1, 2, "M", 2, {5})},
      {"third dimension 4", [&] { Bytes b = Level5(false, 9, 1, 1, 3, "M", 2, {5, 6, 7}); b[168] = 4; return b; }()},
      {"single colour", Level5(false, 7, 1, 1, 3, "M", 7, Bytes(12))},
      {"small name of 5", [&] { Bytes b = good; b[170] = 5; return b; }()},
  };
  for (const Case& c : cases) EXPECT_TRUE(Load(LoadMAT, "refused.mat", c.bytes).IsEmpty()) << c.what;
}

TEST(MatLevel5, ShortDataKeepsTheColumnsRead) {
  Bytes f = Level5(false, 9, 2, 3, 2, "M", 2, {1, 2, 3, 4, 5, 6});
  // The 6 samples were padded to 8 bytes. Taking off 8 and adding 3 leaves 1 2 3: column 0 is
  // complete, and column 1 has one of its two rows.
  f.resize(f.size() - 8 + 3);  // column 1 is cut short
  Image image = Load(LoadMAT, "short.mat", f);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetValue2D(0, 1), 2u);
  // Column 2 has no bytes in the file, and its pixels read as 0.
  EXPECT_EQ(image.Raster->GetValue2D(2, 1), 0u);
}

TEST(MatLevel4, PrecisionsAndRefusals) {
  Bytes single(8);
  const float values[2] = {0.5f, 3.0f};
  std::memcpy(single.data(), values, 8);
  Image image = Load(LoadMAT4, "single.mat", Level4(10, 2, 1, 0, single));
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), -32);
  // Columns first, as in level 5: mrows rows, ncols columns.
  EXPECT_EQ(image.Raster->GetSize1D(), 1u);
  EXPECT_EQ(image.Raster->GetSize2D(), 2u);
  EXPECT_EQ(image.Raster->GetValue2Dd(0, 1), 3.0);
  EXPECT_EQ(Load(LoadMAT4, "double.mat", Level4(0, 1, 1, 0, Bytes(8))).Raster->GetPlanes(), -64);
  // An imagf of 1 is accepted and the real samples are loaded, although no imaginary part follows
  // them here. The value 2 is refused further down.
  Image bytes = Load(LoadMAT4, "uint8.mat", Level4(50, 3, 2, 1, {1, 2, 3, 4, 5, 6}));
  ASSERT_NE(bytes.Raster, nullptr);
  EXPECT_EQ(bytes.Raster->GetSize1D(), 2u);
  EXPECT_EQ(bytes.Raster->GetValue2D(0, 1), 2u);
  // Three rows to a column put the fourth sample at the top of the second column.
  EXPECT_EQ(bytes.Raster->GetValue2D(1, 0), 4u);
  // The type code is read by its decimal digits, and each of these has a digit the reader does not
  // take.
  for (uint32_t type : {1000u, 1u, 60u, 100u})
    EXPECT_TRUE(Load(LoadMAT4, "refused4.mat", Level4(type, 1, 1, 0, Bytes(8))).IsEmpty()) << type;
  EXPECT_TRUE(Load(LoadMAT4, "imagf.mat", Level4(0, 1, 1, 2, Bytes(8))).IsEmpty());
  // Four doubles need 32 bytes. With one byte missing the whole file is refused, unlike level 5,
  // where the complete columns are kept.
  EXPECT_TRUE(Load(LoadMAT4, "short4.mat", Level4(0, 2, 2, 0, Bytes(31))).IsEmpty());
}

// Makes a repeatable picture. Floating point depths get multiples of 0.25, some of them negative,
// which a float holds exactly.
Image Gray(uint32_t width, uint32_t height, int depth) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, height, depth);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      if (depth < 0)
        raster->SetValue2Dd(x, y, x * 0.5 - y * 1.25);
      else
        raster->SetValue2D(x, y, (x * 2654435761u + y * 40503u) >> (depth >= 32 ? 0 : 32 - depth));
    }
  image.SetRaster(raster);
  return image;
}

// The last byte is widened to uint32_t before the shift: as a plain int, a byte of 0x80 or more
// would run into the sign bit.
uint32_t Le32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

TEST(MatWriter, SizesOfTheWrittenFile) {
  // Everything before the samples takes 184 bytes, or 192 with a third dimension, and the samples
  // are padded to 8. 10 x 4 at 16 bits is 184 + 80 = 264; 3 x 3 at 8 bits is 184 + 16 = 200. The
  // element count leaves out the first 136 bytes, so 264 gives 128.
  struct Case {
    uint32_t width, height;
    int depth;
    size_t fileSize;
    uint32_t element, cls, type;
  } cases[] = {{10, 4, 16, 264, 128, 11, 4}, {3, 3, 8, 200, 64, 9, 2}, {2, 1, 24, 192 + 8, 64, 9, 2},
               {1, 1, -64, 192, 56, 6, 9},   {3, 1, -32, 184 + 16, 64, 7, 7}, {2, 2, 32, 200, 64, 13, 6}};
  for (const Case& c : cases) {
    const std::string path = ScratchPath("sizes.mat");
    ASSERT_EQ(SaveMAT(path.c_str(), Gray(c.width, c.height, c.depth)), 0);
    const Bytes b = test_tools::ReadFileBytes(path);
    ASSERT_EQ(b.size(), c.fileSize) << c.depth;
    EXPECT_EQ(Le32(b, 128), 14u);
    EXPECT_EQ(Le32(b, 132), c.element) << c.depth;
    EXPECT_EQ(Le32(b, 144), c.cls) << c.depth;
    // Rows come first in the file, so the height stands before the width.
    EXPECT_EQ(Le32(b, 160), c.height);
    EXPECT_EQ(Le32(b, 164), c.width);
    const size_t name = c.depth == 24 ? 176 : 168;
    EXPECT_EQ(Bytes(b.begin() + name, b.begin() + name + 8), (Bytes{1, 0, 1, 0, 'M', 0, 0, 0}));
    EXPECT_EQ(Le32(b, name + 8), c.type) << c.depth;
    EXPECT_EQ(b[124], 0);
    EXPECT_EQ(b[125], 1);
    EXPECT_EQ(b[126], 'I');
  }
  EXPECT_EQ(SaveMAT(ScratchPath("none.mat").c_str(), Image()), -10);
  EXPECT_EQ(SaveMAT((ScratchPath("no_dir") + "/x.mat").c_str(), Gray(1, 1, 8)), -1);
  const std::string odd = ScratchPath("odd.mat");
  EXPECT_EQ(SaveMAT(odd.c_str(), Gray(1, 1, 64)), -2);
  // An unsupported depth has to be found before the file is opened, so none may be left behind.
  EXPECT_FALSE(std::ifstream(odd).good());
}

TEST(MatWriter, FailuresAreNotSuccess) {
  Image image = Gray(4, 3, 24);
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::fclose(full);
    EXPECT_EQ(SaveMAT("/dev/full", image), -1);
  }
  const std::string path = ScratchPath("memory.mat");
  long allocations = 0;
  {
    alloc_hook::Reset();
    // A scope of 0 counts the allocations without failing one. The count is taken before the scope
    // ends.
    alloc_hook::Scope count(0);
    ASSERT_EQ(SaveMAT(path.c_str(), image), 0);
    allocations = alloc_hook::Count();
  }
  EXPECT_GT(allocations, 0);
  // Walks through each allocation counted above. The writer may not carry on without any of them,
  // so the result has to be -1 every time.
  for (long n = 1; n <= allocations; ++n) {
    alloc_hook::Scope fail(n);
    EXPECT_EQ(SaveMAT(path.c_str(), image), -1) << "allocation " << n;
  }
  for (long n = 1; n <= 8; ++n) {
    // The results are ignored. Both readers run under one scope, so a larger n can reach the
    // second one.
    alloc_hook::Scope fail(n);
    LoadMAT(path.c_str());
    LoadMAT4(path.c_str());
  }
}

TEST(MatWriter, TextCarriesTheLocalTime) {
  const char* old = std::getenv("TZ");
  // Copied before setenv runs, since changing the environment may make the pointer from getenv
  // invalid.
  const std::string saved = old ? old : "";
  const std::string path = ScratchPath("text.mat");
  int hours[2];
  int k = 0;
  // POSIX zones count hours west of Greenwich, so XYZ-5 is five hours ahead of UTC.
  for (const char* zone : {"UTC0", "XYZ-5"}) {
    setenv("TZ", zone, 1);
    ASSERT_EQ(SaveMAT(path.c_str(), Gray(1, 1, 8)), 0);
    const Bytes b = test_tools::ReadFileBytes(path);
    const std::string text(b.begin(), b.begin() + 124);
    const std::string lead = "MATLAB 5.0 MAT-file, Platform: PCWIN, Created on: ";
    ASSERT_EQ(text.substr(0, lead.size()), lead);
    const size_t nul = text.find('\0');
    ASSERT_NE(nul, std::string::npos);
    // After the zero byte that ends the text, the rest of the 124 byte field must be spaces.
    EXPECT_EQ(text.find_first_not_of(' ', nul + 1), std::string::npos);
    char day[4], month[4];
    int date, hour, minute, second, year;
    // Reads seven fields in the style of ctime: day and month names of three letters, the date,
    // the time and the year. The widths in the format leave room for the final zero in the arrays
    // of 4.
    ASSERT_EQ(std::sscanf(text.c_str() + lead.size(), "%3s %3s %d %d:%d:%d %d", day, month, &date, &hour, &minute,
                          &second, &year),
              7)
        << text;
    EXPECT_GE(year, 2000);
    hours[k++] = hour;
  }
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  // Adding 24 before the remainder covers a change of day between the zones: 22 and 3 give (3 - 22
  // + 24) % 24 = 5.
  EXPECT_EQ((hours[1] - hours[0] + 24) % 24, 5);
}

TEST(MatWriter, WhatWeWriteWeReadBack) {
  for (int depth : {1, 4, 8, 16, 32, -32, -64}) {
    Image image = Gray(5, 3, depth);
    const std::string path = ScratchPath("back.mat");
    ASSERT_EQ(SavePicture(path.c_str(), image), 0);
    Image back = LoadPicture(path.c_str());
    ASSERT_NE(back.Raster, nullptr) << depth;
    // Depths 1 and 4 are stored as whole bytes and come back as 8 planes. The sample values are
    // not scaled, as the comparison below shows.
    const int want = depth < 8 && depth > 0 ? 8 : depth;
    EXPECT_EQ(back.Raster->GetPlanes(), want);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(back.Raster->GetValue2Dd(x, y), image.Raster->GetValue2Dd(x, y)) << depth << " " << x << "," << y;
  }
}

// The import makes Python exit with an error if SciPy is missing, and that turns into false here.
bool HaveScipy() { return static_cast<bool>(test_tools::Run("/usr/bin/python3 -c 'import scipy.io'")); }

// The matrices of the SciPy tests: a[i, j] of an M x N (x 3) array.
const char* const kScipyArrays =
    "import numpy as np, scipy.io, sys\n"
    "M, N = 7, 5\n"
    "i, j = np.mgrid[0:M, 0:N]\n"
    "a = {'u8': ((i * 37 + j * 11) % 256).astype(np.uint8),\n"
    "     'u16': ((i * 4099 + j * 257) % 65536).astype(np.uint16),\n"
    "     'u32': (i * 300007 + j * 70001).astype(np.uint32),\n"
    "     'f32': (i * 0.5 - j * 0.25).astype(np.float32),\n"
    "     'f64': (i * 1.5 - j * 2.0 + 0.125),\n"
    "     'rgb': np.stack([(i * 30 + j) % 256, (j * 40 + i) % 256, (i * j) % 256], axis=2).astype(np.uint8),\n"
    "     'logical': ((i + j) % 3 == 0)}\n";

TEST(MatScipy, TheirLevel5FilesReadAsTheirArrays) {
  if (!HaveScipy()) GTEST_SKIP() << "SciPy is not installed";
  const std::string dir = test_tools::ScratchDir() + "/";
  ASSERT_TRUE(test_tools::Run("/usr/bin/python3 -c \"" + std::string(kScipyArrays) +
                              "for k, v in a.items(): scipy.io.savemat('" + dir + "scipy5_' + k + '.mat', {'picture': v})\n\""));
  // Repeats the formulas of the script for row i and column j. Factors such as 0.5 turn the
  // unsigned products into doubles, so a negative difference does not wrap. The colour case packs
  // the layers as the loader does, the first in the lowest byte.
  auto value = [](const std::string& k, uint32_t i, uint32_t j) -> double {
    if (k == "u8") return (i * 37 + j * 11) % 256;
    if (k == "u16") return (i * 4099 + j * 257) % 65536;
    if (k == "u32") return i * 300007 + j * 70001;
    if (k == "f32") return i * 0.5 - j * 0.25;
    if (k == "f64") return i * 1.5 - j * 2.0 + 0.125;
    if (k == "logical") return (i + j) % 3 == 0;
    return ((i * 30 + j) % 256) | ((j * 40 + i) % 256) << 8 | ((i * j) % 256) << 16;
  };
  for (const std::string k : {"u8", "u16", "u32", "f32", "f64", "rgb", "logical"}) {
    // The variable is called picture, which is longer than 4 characters, so these files have the
    // long name form. LoadPicture also has to pick the right reader by itself.
    Image image = LoadPicture((dir + "scipy5_" + k + ".mat").c_str());
    ASSERT_NE(image.Raster, nullptr) << k;
    ASSERT_EQ(image.Raster->GetSize1D(), 5u) << k;
    ASSERT_EQ(image.Raster->GetSize2D(), 7u) << k;
    // i is the row and so the y of the raster; j is the column and its x. Exact comparison works
    // for f32 as well, since multiples of 0.25 fit a float without rounding.
    for (uint32_t i = 0; i < 7; ++i)
      for (uint32_t j = 0; j < 5; ++j) ASSERT_EQ(image.Raster->GetValue2Dd(j, i), value(k, i, j)) << k << " " << i << "," << j;
  }
}

TEST(MatScipy, TheirLevel4FilesReadAsTheirLevel5Files) {
  if (!HaveScipy()) GTEST_SKIP() << "SciPy is not installed";
  const std::string dir = test_tools::ScratchDir() + "/";
  ASSERT_TRUE(test_tools::Run("/usr/bin/python3 -c \"" + std::string(kScipyArrays) +
                              "for k in ('u8', 'u16', 'f32', 'f64'): scipy.io.savemat('" + dir +
                              "scipy4_' + k + '.mat', {'picture': a[k]}, format='4')\n\""));
  for (const std::string k : {"u8", "u16", "f32", "f64"}) {
    // LoadMAT4 is called directly, so this test does not depend on how LoadPicture tells the two
    // levels apart.
    Image image = LoadMAT4((dir + "scipy4_" + k + ".mat").c_str());
    ASSERT_NE(image.Raster, nullptr) << k;
    // The orientation of the level 5 file of the same array.
    ASSERT_EQ(image.Raster->GetSize1D(), 5u) << k;
    ASSERT_EQ(image.Raster->GetSize2D(), 7u) << k;
    for (uint32_t i = 0; i < 7; ++i)
      for (uint32_t j = 0; j < 5; ++j) {
        const double want = k == "u8" ? (i * 37 + j * 11) % 256 : k == "u16" ? (i * 4099 + j * 257) % 65536
                                      : k == "f32" ? i * 0.5 - j * 0.25 : i * 1.5 - j * 2.0 + 0.125;
        ASSERT_EQ(image.Raster->GetValue2Dd(j, i), want) << k << " " << i << "," << j;
      }
  }
}

TEST(MatScipy, TheyReadWhatWeWrite) {
  if (!HaveScipy()) GTEST_SKIP() << "SciPy is not installed";
  const std::string dir = test_tools::ScratchDir() + "/";
  struct Case {
    // dtype is the NumPy type SciPy must report. Depths below 8 are written as whole bytes, hence
    // uint8 for 1, 2 and 4.
    const char* name;
    int depth;
    const char* dtype;
  } cases[] = {{"ours1", 1, "uint8"},      {"ours2", 2, "uint8"},      {"ours4", 4, "uint8"},
               {"ours8", 8, "uint8"},      {"ours16", 16, "uint16"},   {"ours32", 32, "uint32"},
               {"oursf", -32, "float32"},  {"oursd", -64, "float64"},  {"ours24", 24, "uint8"}};
  // An odd size, so that no row or column length hides a fault.
  const uint32_t width = 37, height = 23;
  for (const Case& c : cases) {
    Image image = Gray(width, height, c.depth);
    const std::string path = dir + c.name + ".mat";
    ASSERT_EQ(SaveMAT(path.c_str(), image), 0);
    // SciPy prints the matrix as a[i, j] (and the layers of a colour one)
    // in row order; we compare with our pixels.
    const std::string out = path + ".txt";
    // A gray matrix gets a third axis of length 1, so one transpose serves both kinds and prints
    // layer by layer, then row by row. A wrong dtype makes the script fail. repr writes enough
    // digits to read the same double back.
    ASSERT_TRUE(test_tools::Run("/usr/bin/python3 -c \"import scipy.io, numpy as np\n"
                                "m = scipy.io.loadmat('" + path + "')['M']\n"
                                "assert m.dtype == np." + c.dtype + ", m.dtype\n"
                                "m = m if m.ndim == 3 else m[:, :, None]\n"
                                "open('" + out + "', 'w').write(' '.join(repr(float(v)) for v in m.transpose(2, 0, 1).ravel()))\n\""))
        << c.name;
    std::ifstream in(out);
    const int layers = c.depth == 24 ? 3 : 1;
    // The loops have to run in the order the script printed: layer, row, column.
    for (int layer = 0; layer < layers; ++layer)
      for (uint32_t i = 0; i < height; ++i)
        for (uint32_t j = 0; j < width; ++j) {
          double theirs = 0;
          ASSERT_TRUE(in >> theirs) << c.name;
          // For a colour picture, layer 0 is the lowest byte of the packed pixel.
          const double ours = layers == 3 ? double((image.Raster->GetValue2D(j, i) >> (8 * layer)) & 0xFF)
                                          : c.depth == -32 ? double(float(image.Raster->GetValue2Dd(j, i)))
                                                           : image.Raster->GetValue2Dd(j, i);
          ASSERT_EQ(theirs, ours) << c.name << " " << i << "," << j;
        }
  }
}

TEST(MatFiles, CutAnywhereNeverBreaks) {
  // Picks files that differ in their paths through the readers: big-endian colour with a long
  // name, a logical matrix with a small one, and a level 4 file of 16 bit samples.
  const Bytes files[] = {Level5(true, 9, 3, 2, 3, "longname", 4, Bytes(36, 7)),
                         Level5(false, 0x209, 2, 2, 2, "M", 2, {1, 0, 1, 1}),
                         Level4(30, 2, 2, 1, Bytes(8, 1))};
  for (const Bytes& f : files)
    for (size_t n = 0; n <= f.size(); ++n) {
      const Bytes cut(f.begin(), f.begin() + static_cast<long>(n));
      // Both readers get every piece, also of the level they are not meant for. The results are
      // dropped, as the test is about returning at all.
      Load(LoadMAT, "cut.mat", cut);
      Load(LoadMAT4, "cut.mat", cut);
    }
}

}  // namespace
