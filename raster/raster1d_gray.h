#pragma once
// Single-channel rows: unsigned integers of 1 to 64 bits, IEEE single and
// double values. Each class fixes how pixel x sits in the row's bytes and how
// a 32-bit value or a double maps onto it.
//
// Get and Set of these classes hand the common pairs of depths to ConvertRow
// and fall back to the generic copy otherwise. The fast forms convert only
// min(Size1D of both rows) pixels and do nothing when either row has no memory.

#include "raster/raster1d.h"

// 1 bit: bit 7 - (x mod 8) of byte x / 8. SetValue1D stores v != 0.
class Raster1DInt1 : public virtual Raster1DAbstract {
 public:
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};

// 2 bits: byte x / 4, pixel 0 in bits 7-6. SetValue1D clamps to 3.
class Raster1DInt2 : public virtual Raster1DAbstract {
 public:
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
};

// 4 bits: byte x / 2, even x in the high nibble. SetValue1D keeps the low 4 bits.
class Raster1DInt4 : public virtual Raster1DAbstract {
 public:
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};

// 8 bits: byte x. SetValue1D clamps to 255.
class Raster1DInt8 : public virtual Raster1DAbstract {
 public:
  Raster1DInt8() = default;
  // Allocates n bytes directly; Size1D = n only when that worked (no report).
  explicit Raster1DInt8(std::uint32_t n);
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};

// 16 bits little-endian. SetValue1D keeps the low 16 bits.
class Raster1DInt16 : public virtual Raster1DAbstract {
 public:
  Raster1DInt16() = default;
  // Allocates 2 * n bytes directly; Size1D = n only when that worked (no report).
  explicit Raster1DInt16(std::uint32_t n);
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};

// 24 bits, low byte first. SetValue1D keeps the low 24 bits.
class Raster1DInt24 : public virtual Raster1DAbstract {
 public:
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get(Raster1DAbstract& dst) const override;
  // The value bytes as they lie, low byte first, taken as R, G, B.
  void Get24BitRGB(std::uint8_t* buf) const override;
  void Set(const Raster1DAbstract& src) override;
  // Shifts 0, 8 and 16 move one byte of each pixel straight.
  void Peel8Bit(std::uint8_t* buf, std::int8_t shift) const override;
  void Join8Bit(const std::uint8_t* buf, std::int8_t shift) override;
};

// 32 bits little-endian.
class Raster1DInt32 : public virtual Raster1DAbstract {
 public:
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  // Above 4294967295 (and +inf) stores all ones; NaN stores 0; otherwise the
  // low 32 bits of the truncation (so -1.0 stores all ones too).
  void SetValue1Dd(std::uint32_t x, double v) override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};

// 64 bits little-endian. The 32-bit value interface sees the high half and
// writes v into both halves; the double interface reaches all 64 bits.
class Raster1DInt64 : public virtual Raster1DAbstract {
 public:
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  double GetValue1Dd(std::uint32_t x) const override;
  // At or above 2^64 (and +inf): all ones; negative, -inf and NaN: 0.
  void SetValue1Dd(std::uint32_t x, double v) override;
  int GetPlanes() const override;
  void Set(const Raster1DAbstract& src) override;
};

// IEEE single. The 32-bit interface maps v to (v - Min) * (Max - Min) and a
// back to Min + a / (Max - Min); the double interface moves v itself.
class Raster1DFloat32 : public virtual Raster1DAbstract {
 public:
  float Min = 0.0f;
  float Max = 1.0f;

  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  double GetValue1Dd(std::uint32_t x) const override;
  void SetValue1Dd(std::uint32_t x, double v) override;
  int GetPlanes() const override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};

// IEEE double. The 32-bit interface maps [Min, Max] onto [0, 4294967295]
// with rounding; the double interface moves v itself.
class Raster1DFloat64 : public virtual Raster1DAbstract {
 public:
  double Min = 0.0;
  double Max = 1.0;

  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  double GetValue1Dd(std::uint32_t x) const override;
  void SetValue1Dd(std::uint32_t x, double v) override;
  int GetPlanes() const override;
  void Get(Raster1DAbstract& dst) const override;
  void Set(const Raster1DAbstract& src) override;
};
