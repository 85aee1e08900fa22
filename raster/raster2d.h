#pragma once
// Two-dimensional rasters: a table of pixel rows of one depth and one width.
//
// Every concrete 2-D class joins one row class (which fixes the pixel layout
// and the per-pixel operations) with Raster2DAbstract (which owns the row
// table). All bases are virtual, so the complete object holds a single
// Raster1DAbstract part, and that shared row part is the raster's cursor:
// selecting row y points its Data1D at row y, and from then on every row
// operation works on row y. A row obtained from GetRowRaster is that very
// cursor, so it shows whichever row was selected last; work on two rows of
// one raster at once needs a copy of one of them.
//
// Row numbers are unsigned: one at or beyond Size2D is ignored by every
// accessor (reads give 0, writes store nothing, nothing is reported).
//
// Rasters are shared by reference count (RefCount of the row part); the
// factories return them with a count of 0.

#include <cstdint>

#include "raster/raster1d.h"
#include "raster/raster1d_color.h"
#include "raster/raster1d_gray.h"

class Raster2DAbstract : public virtual Raster1DAbstract {
 public:
  Raster2DAbstract() = default;
  // Releases the table before the row part goes, so no row is freed twice.
  ~Raster2DAbstract() override;

  // Replaces the rows by `rows` zero-filled rows of `width` pixels. A width or
  // row count of 0 leaves the raster empty without a report. When the table
  // or a row cannot be allocated, the "Raster" out-of-memory error (0x701) is
  // reported (a failed row is reported by the row too) and the raster is left
  // empty with nothing allocated. On success the cursor is on the last row.
  virtual void Allocate2D(uint32_t width, uint32_t rows);
  // R, G and B of `out` := GetValue1D(x) of row y, the packed value for a
  // colour raster; A is untouched, and `out` is left as it was when y is out
  // of range.
  virtual void GetColor2D(uint32_t x, uint32_t y, ColorQuad* out);

  // The whole raster takes the place of the row in these row operations.
  void Erase() override { Erase2D(); }
  void Cleanup() override { Cleanup2D(); }
  // While the raster has rows these act on the cursor only and never free a
  // row the table owns: Erase1D deselects the cursor, and Allocate1D keeps
  // the rows when the width matches and otherwise deselects the cursor (so
  // the request reads as failed). Without rows they are the row's own.
  void Allocate1D(uint32_t n) override;
  void Erase1D() override;

  // Frees every row and the table; Size2D, the width and the cursor become 0.
  // Rows of a raster whose row part is Borrowed are only forgotten.
  void Erase2D();
  // Sets every byte of every row to 0, the bits after the last pixel too.
  void Cleanup2D();

  uint32_t GetSize2D() const { return Size2D; }
  // The bytes of row y, or null when y is out of range.
  uint8_t* GetRowData(uint32_t y) const;
  // Selects row y and returns the cursor; null, with the cursor unchanged,
  // when y is out of range.
  Raster1DAbstract* GetRowRaster(uint32_t y);
  // Row y converted into dst, or dst's pixels converted into row y, by the
  // generic row copy (any depth to any depth); nothing when y is out of range.
  void GetRow(uint32_t y, Raster1DAbstract& dst);
  void SetRow(uint32_t y, const Raster1DAbstract& src);

  uint32_t GetValue2D(uint32_t x, uint32_t y);
  double GetValue2Dd(uint32_t x, uint32_t y);
  void SetValue2D(uint32_t x, uint32_t y, uint32_t value);
  void SetValue2Dd(uint32_t x, uint32_t y, double value);

  uint32_t Size2D = 0;
  uint8_t** Data2D = nullptr;  // Size2D row pointers; null when there are no rows

 private:
  bool Select(uint32_t y);
  // Frees `rows` rows of `width` pixels of a table already detached from the
  // raster, through the row part's own release.
  void FreeRows(uint8_t** table, uint32_t rows, uint32_t width);
};

class Raster2DInt1 : public virtual Raster1DInt1, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt1() override { Erase2D(); }
};
class Raster2DInt2 : public virtual Raster1DInt2, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt2() override { Erase2D(); }
};
class Raster2DInt4 : public virtual Raster1DInt4, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt4() override { Erase2D(); }
};
class Raster2DInt8 : public virtual Raster1DInt8, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt8() override { Erase2D(); }
};
class Raster2DInt16 : public virtual Raster1DInt16, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt16() override { Erase2D(); }
};
// 24-bit values; without a palette the library takes them as colour pixels
// packed R | G << 8 | B << 16.
class Raster2DInt24 : public virtual Raster1DInt24, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt24() override { Erase2D(); }
};
class Raster2DInt32 : public virtual Raster1DInt32, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt32() override { Erase2D(); }
};
class Raster2DInt64 : public virtual Raster1DInt64, public virtual Raster2DAbstract {
 public:
  ~Raster2DInt64() override { Erase2D(); }
};
class Raster2DFloat32 : public virtual Raster1DFloat32, public virtual Raster2DAbstract {
 public:
  ~Raster2DFloat32() override { Erase2D(); }
};
class Raster2DFloat64 : public virtual Raster1DFloat64, public virtual Raster2DAbstract {
 public:
  ~Raster2DFloat64() override { Erase2D(); }
};

// Colour rasters: the colour row's sample interface with a row number.
class Raster2DRGBAbstract : public virtual Raster1DRGBAbstract, public virtual Raster2DAbstract {
 public:
  // Sample i (Channels() * x + c) of row y; 0 when y is out of range.
  virtual uint32_t GetSample2D(uint32_t i, uint32_t y);
  // Stores sample i of row y; nothing when y is out of range.
  virtual void SetSample2D(uint32_t i, uint32_t y, uint32_t v);

  // Selects row y and returns it as a colour row; null when y is out of range.
  Raster1DRGBAbstract* GetRowRaster(uint32_t y);

  // Channel c of pixel (x, y) through the samples.
  using Raster1DRGBAbstract::GetB;
  using Raster1DRGBAbstract::GetG;
  using Raster1DRGBAbstract::GetR;
  using Raster1DRGBAbstract::SetB;
  using Raster1DRGBAbstract::SetG;
  using Raster1DRGBAbstract::SetR;
  uint32_t GetR(uint32_t x, uint32_t y) { return GetSample2D(SampleOf(x, 0), y); }
  uint32_t GetG(uint32_t x, uint32_t y) { return GetSample2D(SampleOf(x, 1), y); }
  uint32_t GetB(uint32_t x, uint32_t y) { return GetSample2D(SampleOf(x, 2), y); }
  void SetR(uint32_t x, uint32_t y, uint32_t v) { SetSample2D(SampleOf(x, 0), y, v); }
  void SetG(uint32_t x, uint32_t y, uint32_t v) { SetSample2D(SampleOf(x, 1), y, v); }
  void SetB(uint32_t x, uint32_t y, uint32_t v) { SetSample2D(SampleOf(x, 2), y, v); }

 protected:
  // Sample index of channel c of pixel x; indices past 32 bits become one no
  // row holds.
  uint32_t SampleOf(uint32_t x, int c) const;
};

class Raster2DRGBAAbstract : public virtual Raster1DRGBAAbstract,
                             public virtual Raster2DRGBAbstract {
 public:
  using Raster1DRGBAAbstract::GetA;
  using Raster1DRGBAAbstract::SetA;
  uint32_t GetA(uint32_t x, uint32_t y) { return GetSample2D(SampleOf(x, 3), y); }
  void SetA(uint32_t x, uint32_t y, uint32_t v) { SetSample2D(SampleOf(x, 3), y, v); }
};

class Raster2DRGB565 : public virtual Raster1DRGB565, public virtual Raster2DRGBAbstract {
 public:
  ~Raster2DRGB565() override { Erase2D(); }
};
class Raster2DRGB24 : public virtual Raster1DRGB24, public virtual Raster2DRGBAbstract {
 public:
  ~Raster2DRGB24() override { Erase2D(); }
};
class Raster2DRGB48 : public virtual Raster1DRGB48, public virtual Raster2DRGBAbstract {
 public:
  ~Raster2DRGB48() override { Erase2D(); }
};
class Raster2DRGBA32 : public virtual Raster1DRGBA32, public virtual Raster2DRGBAAbstract {
 public:
  ~Raster2DRGBA32() override { Erase2D(); }
};
class Raster2DRGBA64 : public virtual Raster1DRGBA64, public virtual Raster2DRGBAAbstract {
 public:
  ~Raster2DRGBA64() override { Erase2D(); }
};

// Factories. Each returns a new raster (RefCount 0), zero-filled, or null for
// a depth it does not make and when the rows cannot be allocated (after the
// out-of-memory reports, with nothing left allocated). A width or row count
// of 0 gives an empty raster of the chosen class, not null.
//
// depth: 1, 2, 4, 8, 16, 24, 32, 64 (unsigned integers), -32, -64 (IEEE).
Raster2DAbstract* CreateRaster2D(uint32_t width, uint32_t rows, int depth);
// Bits per channel: 5 (5-6-5), 8 (3 x 8), 16 (3 x 16).
Raster2DRGBAbstract* CreateRaster2DRGB(uint32_t width, uint32_t rows, int bitsPerChannel);
// Bits per channel: 8 (4 x 8), 16 (4 x 16).
Raster2DRGBAAbstract* CreateRaster2DRGBA(uint32_t width, uint32_t rows, int bitsPerChannel);
