// vector's MAT reader and writer: SciPy's files and the library's read as
// the library reads them, the reader's own limits and result codes, and
// what the writer puts down read back by the library and by SciPy.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/mat.h"
#include "raster/raster2d.h"
#include "test_files.h"
#include "vector/picture/dispatch.h"
#include "vector/picture/progress.h"
#include "vector/picture/raster_picture_frame.h"
#include "vector/picture/tests/recording_progress.h"

namespace {

namespace pr = picture_result;
using test_files::Bytes;

// Wraps the in-frame reader as a plain function taking a picture and a progress object.
// ResultCodes calls it directly to see the exact result code.
const PictureReader LoadMatPicture = ReadInFrame<ReadMatInFrame>;
const PictureWriter SaveMatPicture = WriteFromFrame<WriteMatFromFrame>;

// Starts a Python process on each call, with the same interpreter path as the scripts below, so a
// yes here holds for them too.
bool HaveScipy() { return static_cast<bool>(test_files::Run("/usr/bin/python3 -c 'import scipy.io'")); }

// Needs no outside tool itself. Tests that use SciPy check for it on their own, so the others run
// without it.
class MatPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

// Every pixel of the picture against the library's raster of the same file.
void ExpectSameAsLibrary(const RasterPicture& p, const std::string& path, const std::string& what) {
  // A failed ASSERT returns from this helper only; the calling test goes on. The sizes are
  // compared first so that the pixel loop stays inside both pictures.
  Image image = LoadMAT(path.c_str());
  ASSERT_NE(image.Raster, nullptr) << what;
  ASSERT_EQ(p.Width, image.Raster->GetSize1D()) << what;
  ASSERT_EQ(p.Height, image.Raster->GetSize2D()) << what;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      ASSERT_EQ(p.GetValue2D(x, y), image.Raster->GetValue2D(x, y)) << what << " " << x << "," << y;
}

TEST_F(MatPictureTest, ScipyFilesReadAsTheLibraryReadsThem) {
  if (!HaveScipy()) GTEST_SKIP() << "SciPy is not installed";
  // The arrays have 9 rows and 6 columns, so a reader that swaps the axes gets the size wrong. The
  // 32-bit values reach 8 * 300007 + 5 * 70001 = 2750061, more than 16 bits can hold.
  const std::string script =
      "import numpy as np, scipy.io\n"
      "i, j = np.mgrid[0:9, 0:6]\n"
      "d = '" + dir.string() + "/'\n"
      "scipy.io.savemat(d + 'U8.MAT', {'img': ((i * 37 + j * 11) % 256).astype(np.uint8)})\n"
      "scipy.io.savemat(d + 'U32.MAT', {'img': (i * 300007 + j * 70001).astype(np.uint32)})\n"
      "scipy.io.savemat(d + 'BITS.MAT', {'img': (i + j) % 3 == 0})\n"
      "scipy.io.savemat(d + 'RGB.MAT', {'img': np.stack([i * 20, j * 30, i * j], axis=2).astype(np.uint8)})\n"
      "scipy.io.savemat(d + 'U16.MAT', {'img': (i * 999).astype(np.uint16)})\n";
  // The script is passed in double quotes, so its Python strings must keep to single quotes.
  ASSERT_TRUE(test_files::Run("/usr/bin/python3 -c \"" + script + "\""));
  // The expected depth for each file. The boolean array becomes 1 bit, and the array with three
  // planes becomes one 24-bit colour picture.
  const std::pair<const char*, int> files[] = {
      {"U8.MAT", 8}, {"U32.MAT", 32}, {"BITS.MAT", 1}, {"RGB.MAT", 24}, {"U16.MAT", 16}};
  for (const auto& [name, bpp] : files) {
    RasterPicture p;
    RecordingProgress progress;
    p.LoadByName(Path(name), &progress);
    ASSERT_TRUE(p.HasData()) << name;
    EXPECT_EQ(p.Bpp, bpp) << name;
    EXPECT_EQ(p.Kind, bpp == 24 ? 'C' : 'G') << name;
    // Progress is started exactly once, with the count 6: the number of columns, not the 9 rows.
    EXPECT_EQ(progress.starts, (std::vector<std::string>{"Loading MAT:6"})) << name;
    ExpectSameAsLibrary(p, Path(name), name);
  }
}

TEST_F(MatPictureTest, ResultCodes) {
  Image image;
  // The pixels are left unset, because only the result codes are checked here.
  Raster2DAbstract* raster = CreateRaster2D(3, 2, 8);
  image.SetRaster(raster);
  const std::string good = Path("GOOD.MAT");
  ASSERT_EQ(SaveMAT(good.c_str(), image), 0);
  Bytes bytes = test_files::ReadFile(good);
  // Each case is a copy of one good file with a byte or two changed or its end cut off, so the
  // result can be put down to that change. A file cut at 150 bytes is refused as another format,
  // while one that loses part of its samples is an input/output error.
  struct Case {
    const char* what;
    Bytes bytes;
    PictureResult result;
  } cases[] = {
      {"class 9", bytes, pr::Done},
      {"big-endian", [&] { Bytes b = bytes; b[126] = 'M', b[127] = 'I'; return b; }(), pr::NotThisFormat},
      {"version 2", [&] { Bytes b = bytes; b[125] = 2; return b; }(), pr::NotThisFormat},
      {"class 11", [&] { Bytes b = bytes; b[144] = 11; return b; }(), pr::Done},
      {"class 12", [&] { Bytes b = bytes; b[144] = 12; return b; }(), pr::BadData},
      {"class 10", [&] { Bytes b = bytes; b[144] = 10; return b; }(), pr::Done},
      {"double data", [&] { Bytes b = bytes; b[176] = 9; return b; }(), pr::BadData},
      {"short data", Bytes(bytes.begin(), bytes.end() - 5), pr::IoError},
      {"short header", Bytes(bytes.begin(), bytes.begin() + 150), pr::NotThisFormat},
  };
  // The same file name is written anew for each case, and a new picture is used so that nothing
  // carries over from the case before.
  for (const Case& c : cases) {
    test_files::WriteFile(dir / "X.MAT", c.bytes);
    RasterPicture p;
    p.SetName(Path("X.MAT"));
    EXPECT_EQ(LoadMatPicture(p, nullptr), c.result) << c.what;
  }
}

TEST_F(MatPictureTest, WrittenFilesReadBackByTheLibraryAndScipy) {
  // libraryDepth is what the library finds in the written file, which need not be the picture's
  // depth: 32 bits come back as 16, and 1 bit as 8.
  struct Case {
    const char* name;
    int bpp;
    char kind;
    int libraryDepth;
  } cases[] = {{"G8.MAT", 8, 'G', 8}, {"C24.MAT", 24, 'C', 24}, {"G16.MAT", 16, 'G', 16},
               {"G32.MAT", 32, 'G', 16}, {"B1.MAT", 1, 'G', 8}};
  for (const Case& c : cases) {
    RasterPicture p;
    p.Allocate(7, 4, static_cast<std::uint16_t>(c.bpp));
    p.Kind = c.kind;
    // The values go past 16 bits: x = 6, y = 3 gives 0xF2740. In the 32-bit picture the file keeps
    // only 0x2740 of it, which the mask below allows for.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) p.SetValue2D(x, y, static_cast<std::uint32_t>(x * 0x10305 + y * 0x3070B + 1));
    RecordingProgress progress;
    ASSERT_TRUE(p.SaveByName(Path(c.name), &progress)) << c.name;
    const Bytes b = test_files::ReadFile(Path(c.name));
    // Guards the fixed offsets read next, the highest of which is 144.
    ASSERT_GT(b.size(), 184u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 48), "MATLAB 5.0 MAT-file, Platform: DOS, Created on: ");
    EXPECT_EQ(b[48], ' ');
    EXPECT_EQ(b[123], ' ');
    EXPECT_EQ(b[144], 6) << c.name;  // class 6 whatever the data
    Image image = LoadMAT(Path(c.name).c_str());
    ASSERT_NE(image.Raster, nullptr) << c.name;
    EXPECT_EQ(image.Raster->GetPlanes(), c.libraryDepth) << c.name;
    // Reduces the picture's value to the bits the library reads back: 0xFF for 8 and 0xFFFF for
    // 16. Depths in the table must stay below 32, where the shift would be undefined.
    const std::uint32_t mask = c.libraryDepth == 24 ? 0xFFFFFF : (1u << c.libraryDepth) - 1;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x)
        ASSERT_EQ(image.Raster->GetValue2D(x, y), p.GetValue2D(x, y) & mask) << c.name << " " << x << "," << y;
    // The loop goes on without SciPy, so the library's half of the check runs on every machine.
    if (!HaveScipy()) continue;
    // The array is looked up under the name M. Only the first two dimensions are compared, rows
    // before columns, so a colour picture may have a third.
    EXPECT_TRUE(test_files::Run("/usr/bin/python3 -c \"import scipy.io\n"
                                "m = scipy.io.loadmat('" + Path(c.name) + "')['M']\n"
                                "assert m.shape[:2] == (4, 7), m.shape\"")) << c.name;
  }
}

}  // namespace
