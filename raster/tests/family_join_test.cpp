// The row classes are virtual bases of the 2-D rasters and palettes: a class
// that joins a row with a second interface over the same row part must hold
// one row part and find one final overrider for every row operation.
#include <gtest/gtest.h>

#include "raster/raster1d_color.h"
#include "raster/raster1d_gray.h"

namespace {

// Stands in for a 2-D raster base: replaces the whole-object operations.
class TableBase : public virtual Raster1DAbstract {
 public:
  void Erase() override { ++erased; Erase1D(); }
  void Cleanup() override { ++cleaned; }
  int erased = 0;
  int cleaned = 0;
};
class ColorTableBase : public virtual Raster1DRGBAbstract, public virtual TableBase {};
class ColorATableBase : public virtual Raster1DRGBAAbstract, public virtual ColorTableBase {};

class Gray8Table : public virtual Raster1DInt8, public virtual TableBase {};
class Rgb565Table : public virtual Raster1DRGB565, public virtual ColorTableBase {};
class Rgba64Table : public virtual Raster1DRGBA64, public virtual ColorATableBase {};

// Stands in for a palette: a three-channel row with a trap of its own.
class PaletteBase : public virtual Raster1DRGBAbstract {
 public:
  void SetPalette() override {}
};
class Palette24 : public virtual Raster1DRGB24, public virtual PaletteBase {};

TEST(RowFamilyJoinTest, OneRowPartAndTheRowClassOperations) {
  Gray8Table gray;
  Raster1DAbstract& row = gray;
  row.Allocate1D(4);
  row.SetValue1D(1, 300);
  EXPECT_EQ(row.GetValue1D(1), 255u);
  EXPECT_EQ(row.GetPlanes(), 8);
  row.Erase();
  EXPECT_EQ(gray.erased, 1);
  EXPECT_EQ(row.Data1D, nullptr);

  Rgb565Table rgb;
  Raster1DRGBAbstract& colour = rgb;
  static_cast<Raster1DAbstract&>(rgb).Allocate1D(2);
  ColorQuad q{255, 128, 7, 9};
  colour.SetColor(0, &q);
  EXPECT_EQ(colour.GetSample(0), 0xFC00u);
  EXPECT_EQ(static_cast<Raster1DAbstract&>(rgb).GetPlanes(), 16);
  EXPECT_EQ(static_cast<Raster1DAbstract&>(rgb).Channels(), 3);
  static_cast<Raster1DAbstract&>(rgb).Cleanup();
  EXPECT_EQ(rgb.cleaned, 1);

  Rgba64Table rgba;
  Raster1DAbstract& rgbaRow = rgba;
  rgbaRow.Allocate1D(1);
  rgbaRow.SetValue1D(0, 0x04030201u);
  EXPECT_EQ(static_cast<Raster1DRGBAAbstract&>(rgba).GetA(0), 0x0404u);
  EXPECT_EQ(rgbaRow.Channels(), 4);

  Palette24 palette;
  Raster1DAbstract& entries = palette;
  entries.Allocate1D(2);
  entries.SetValue1D(1, 0x030201u);
  EXPECT_EQ(static_cast<Raster1DRGBAbstract&>(palette).GetB(1), 3u);
  entries.SetPalette();
}

}  // namespace
