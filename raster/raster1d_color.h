#pragma once
// Rows whose pixels are colours: the three- and four-channel interfaces and
// the 5-6-5, 3 x 8, 3 x 16, 4 x 8 and 4 x 16 bit layouts.
//
// Besides the row interface every colour row offers ColorSamples, which
// addresses the channels one by one: sample i is channel i mod Channels() of
// pixel i / Channels() (0 R, 1 G, 2 B, 3 A). The 5-6-5 row is the exception:
// its samples are its whole 16-bit words.
//
// The colour bases are virtual so that the 2-D colour rasters and the
// palettes, which join these rows with further interfaces, hold one of each.

#include "raster/raster1d.h"
#include "raster/raster1d_gray.h"

class ColorSamples {
 public:
  virtual ~ColorSamples() = default;
  // Sample i; 0 when i lies beyond the row's samples or the row has no memory.
  virtual std::uint32_t GetSample(std::uint32_t i) const = 0;
  // Stores the low bits of v that fit the sample width; nothing beyond the row.
  virtual void SetSample(std::uint32_t i, std::uint32_t v) = 0;
  // Gray values of `value` into the three colour channels, shifted by the
  // difference of channel depths between this row and `depth`. Alpha untouched.
  virtual void SetGray(const Raster1DAbstract& depth, const Raster1DAbstract& value) = 0;
  // Pixel x from a colour at this row's sample width; null colour: nothing.
  virtual void SetColor(std::uint32_t x, const ColorQuad* colour) = 0;
};

class Raster1DRGBAbstract : public virtual Raster1DAbstract, public ColorSamples {
 public:
  // R, G, B := samples 3x, 3x+1, 3x+2 (0 beyond the row); A unchanged.
  void GetColor1D(std::uint32_t x, ColorQuad* out) const override;
  int Channels() const override;
  // Three-channel Set: gray sources into R = G = B shifted by the channel
  // depths, equal layouts by bytes, colour sources channel by channel.
  void Set(const Raster1DAbstract& src) override;
  void SetGray(const Raster1DAbstract& depth, const Raster1DAbstract& value) override;
  // Samples of pixel x := R, G, B (and A on four-channel rows).
  void SetColor(std::uint32_t x, const ColorQuad* colour) override;

  // Channel c of pixel x through the samples: GetSample(Channels() * x + c).
  std::uint32_t GetR(std::uint32_t x) const;
  std::uint32_t GetG(std::uint32_t x) const;
  std::uint32_t GetB(std::uint32_t x) const;
  void SetR(std::uint32_t x, std::uint32_t v);
  void SetG(std::uint32_t x, std::uint32_t v);
  void SetB(std::uint32_t x, std::uint32_t v);

 protected:
  std::uint64_t SampleIndex(std::uint32_t x, int channel) const;
};

class Raster1DRGBAAbstract : public virtual Raster1DRGBAbstract {
 public:
  // R, G, B, A := samples 4x .. 4x+3 (0 beyond the row).
  void GetColor1D(std::uint32_t x, ColorQuad* out) const override;
  int Channels() const override;
  // Four-channel Set: equal planes by bytes; other sources channel by channel,
  // alpha taken from a four-channel source and opaque otherwise.
  void Set(const Raster1DAbstract& src) override;
  void SetColor(std::uint32_t x, const ColorQuad* colour) override;

  std::uint32_t GetA(std::uint32_t x) const;
  void SetA(std::uint32_t x, std::uint32_t v);
};

// 5-6-5 in a little-endian 16-bit word: bits 15-11 R, 10-5 G, 4-0 B.
// Its Get is the 16-bit row's, the words taken as 16-bit gray values on every
// path (also where that Get goes pixel by pixel).
class Raster1DRGB565 : public virtual Raster1DRGBAbstract, public virtual Raster1DInt16 {
 public:
  Raster1DRGB565() = default;
  // Allocates 2 * n bytes directly; Size1D = n only when that worked (no report).
  explicit Raster1DRGB565(std::uint32_t n);

  // R8 + 256 * G8 + 65536 * B8 from the component readers.
  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  // R, G, B as 8-bit values, A := 0; beyond the row or without memory all 0.
  void GetColor1D(std::uint32_t x, ColorQuad* out) const override;
  int GetPlanes() const override;
  // Bit planes of the packed value, pixel by pixel (not the 16-bit row's).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  int Channels() const override;
  void Get(Raster1DAbstract& dst) const override;
  void Get24BitRGB(std::uint8_t* buf) const override;
  void Set(const Raster1DAbstract& src) override;

  std::uint32_t GetSample(std::uint32_t i) const override;
  void SetSample(std::uint32_t i, std::uint32_t v) override;
  void SetGray(const Raster1DAbstract& depth, const Raster1DAbstract& value) override;
  // Each 8-bit channel is masked to its top bits before packing.
  void SetColor(std::uint32_t x, const ColorQuad* colour) override;

  // Channels as 8-bit values with their low bits zero; 0 beyond the row.
  virtual std::uint32_t GetRed(std::uint32_t x) const;
  virtual std::uint32_t GetGreen(std::uint32_t x) const;
  virtual std::uint32_t GetBlue(std::uint32_t x) const;
};

// 3 x 8 bits: bytes 3x R, 3x+1 G, 3x+2 B.
class Raster1DRGB24 : public virtual Raster1DRGBAbstract {
 public:
  Raster1DRGB24() = default;
  explicit Raster1DRGB24(std::uint32_t n);  // through Allocate1D

  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  // Beyond the row or without memory: the quad is left as it was.
  void GetColor1D(std::uint32_t x, ColorQuad* out) const override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get24BitRGB(std::uint8_t* buf) const override;
  // Byte planes 0, 8, 16 by a strided copy of the channel's bytes.
  void Peel8Bit(std::uint8_t* buf, std::int8_t shift) const override;
  void Join8Bit(const std::uint8_t* buf, std::int8_t shift) override;

  std::uint32_t GetSample(std::uint32_t i) const override;
  void SetSample(std::uint32_t i, std::uint32_t v) override;
};

// 3 x 16 bits, little-endian samples. The 32-bit value interface packs the
// high bytes; SetValue1D widens each byte by 257.
class Raster1DRGB48 : public virtual Raster1DRGBAbstract {
 public:
  Raster1DRGB48() = default;
  explicit Raster1DRGB48(std::uint32_t n);  // through Allocate1D

  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  // Beyond the row or without memory: the quad is left as it was.
  void GetColor1D(std::uint32_t x, ColorQuad* out) const override;
  int GetPlanes() const override;
  void Get24BitRGB(std::uint8_t* buf) const override;

  std::uint32_t GetSample(std::uint32_t i) const override;
  void SetSample(std::uint32_t i, std::uint32_t v) override;
};

// 4 x 8 bits: bytes 4x R, 4x+1 G, 4x+2 B, 4x+3 A.
class Raster1DRGBA32 : public virtual Raster1DRGBAAbstract {
 public:
  Raster1DRGBA32() = default;
  explicit Raster1DRGBA32(std::uint32_t n);  // through Allocate1D

  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  // Beyond the row or without memory: the quad is left as it was.
  void GetColor1D(std::uint32_t x, ColorQuad* out) const override;
  int GetPlanes() const override;
  // Bit planes a whole row at a time (plane_bits.h).
  void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const override;
  void Join1Bit(const std::uint8_t* buf, std::int8_t plane) override;
  void Get24BitRGB(std::uint8_t* buf) const override;
  // Byte planes 0, 8, 16 and 24 by a strided copy of the channel's bytes.
  void Peel8Bit(std::uint8_t* buf, std::int8_t shift) const override;
  void Join8Bit(const std::uint8_t* buf, std::int8_t shift) override;

  std::uint32_t GetSample(std::uint32_t i) const override;
  void SetSample(std::uint32_t i, std::uint32_t v) override;
};

// 4 x 16 bits, little-endian samples R, G, B, A.
class Raster1DRGBA64 : public virtual Raster1DRGBAAbstract {
 public:
  Raster1DRGBA64() = default;
  explicit Raster1DRGBA64(std::uint32_t n);  // through Allocate1D

  std::uint32_t GetValue1D(std::uint32_t x) const override;
  void SetValue1D(std::uint32_t x, std::uint32_t v) override;
  int GetPlanes() const override;
  void Get24BitRGB(std::uint8_t* buf) const override;

  std::uint32_t GetSample(std::uint32_t i) const override;
  void SetSample(std::uint32_t i, std::uint32_t v) override;
};
