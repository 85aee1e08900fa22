#pragma once
// Drawing attributes: pen, fill and font, and the palette and bitmap styles.
// Shapes inherit PenStyle and FillStyle; every attribute can be applied to a
// PsState, which marks in ChangeFlags what the next object has to write.

#include <cstdint>

#include "vecimage/ps_feature.h"
#include "vecimage/ps_state.h"

class APalette;
class Raster2DAbstract;

class VectorAttribute {
 public:
  VectorAttribute() = default;
  VectorAttribute(const VectorAttribute&) = default;
  VectorAttribute& operator=(const VectorAttribute&) = default;
  virtual ~VectorAttribute() = default;

  // Copies the attribute into the state; does nothing for a null state.
  virtual void ApplyTo(PsState* state) = 0;
  virtual std::int32_t AttributeKind() const { return 0; }

  // 1 from every constructor, copied by every copy; nothing tests it.
  std::int32_t AttributeMark = 1;
};

class PenStyle : public VectorAttribute {
 public:
  PenStyle() = default;
  // The pen the state has last set.
  explicit PenStyle(const PsState& state);

  // Copies each differing value into the state and marks it changed: colour
  // 0x01, dash 0x02, cap 0x10, join 0x20, width 0x04. A negative width is
  // "unset" and never applied; equal values leave their flags as they were.
  void ApplyTo(PsState* state) override;
  std::int32_t AttributeKind() const override { return 1; }

  RGBTriple PenColor;
  std::uint8_t DashStyle = 1;
  std::uint8_t LineCap = 0;
  std::uint8_t LineJoin = 0;
  float LineWidth = -1.0f;
};

class FillStyle : public VectorAttribute {
 public:
  FillStyle() = default;
  // The fill the state has last set.
  explicit FillStyle(const PsState& state);

  // A differing fill colour is copied and marked 0x08; the pattern is copied
  // when it differs and the background always, both without a mark.
  void ApplyTo(PsState* state) override;
  std::int32_t AttributeKind() const override { return 2; }
  // ORs in the prolog procedure of the pattern.
  virtual void Features(PsFeature& flags);

  RGBTriple FillColor;
  RGBTriple BackColor;
  std::uint8_t FillPattern = 1;
};

class FontStyle : public VectorAttribute {
 public:
  FontStyle() = default;
  explicit FontStyle(const PsState& state);

  // Copies font number, size, weight, italic and flags where they differ. No
  // change flag: the text export writes its fonts itself.
  void ApplyTo(PsState* state) override;

  std::int32_t FontId = 0;
  RGBTriple TextColor;
  float FontSize = 0.0f;
  float FontSize2 = 0.0f;
  std::int16_t FontWeight = 0;
  std::int16_t FontFlags = 0;
  std::uint8_t Italic = 0;
};

// Holds one counted reference to its palette.
class PaletteStyle : public VectorAttribute {
 public:
  explicit PaletteStyle(APalette* palette);
  PaletteStyle(const PaletteStyle& other);
  PaletteStyle& operator=(const PaletteStyle& other);
  ~PaletteStyle() override;

  // The state's palette becomes this style's (with its own reference).
  void ApplyTo(PsState* state) override;
  std::int32_t AttributeKind() const override { return 3; }

  APalette* StylePalette = nullptr;
};

// Holds one counted reference to its palette and one to its raster.
class BitmapStyle : public VectorAttribute {
 public:
  BitmapStyle(Raster2DAbstract* raster, APalette* palette);
  BitmapStyle(const BitmapStyle& other);
  BitmapStyle& operator=(const BitmapStyle& other);
  ~BitmapStyle() override;

  // The state's raster becomes this style's (with its own reference); the
  // state's palette is left as it is.
  void ApplyTo(PsState* state) override;
  std::int32_t AttributeKind() const override { return 3; }

  APalette* StylePalette = nullptr;
  Raster2DAbstract* StyleRaster = nullptr;
};
