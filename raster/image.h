#pragma once
// The picture record every reader returns and every writer takes: a raster
// with its palette, a chain of further pages, a placement rectangle with a
// rotation, an optional vector layer and a list of named properties.
//
// An Image is a small value: copies share the raster, the palette, the vector
// layer and the properties by reference count (raster/shared_ref.h), while
// each copy owns its own chain of page records.

#include <cstdint>

#include "raster/property.h"

class Raster2DAbstract;
class APalette;
class VectorImage;

enum ImageKind : int {
  ImageKindNone = 0,
  ImageKindGray = 0x100,
  ImageKindPalette = 0x200,
  ImageKindTrueColor = 0x300,
};

class Image {
 public:
  Image() = default;
  // Pass-by-value copies carry the whole page chain.
  Image(const Image& source) : Image(source, true) {}
  // Shares raster, palette, vector layer and properties of `source`'s first
  // page and copies its placement; with `deep` every further page is copied
  // the same way into a record of its own. A page record that cannot be
  // allocated ends the copied chain there.
  Image(const Image& source, bool deep);
  Image(Image&& source) noexcept;
  // Copies first and releases afterwards, so assigning a record to itself or
  // to one of its own further pages (a = *a.Next) is safe.
  Image& operator=(const Image& source);
  Image& operator=(Image&& source) noexcept;
  ~Image();

  void Swap(Image& other) noexcept;

  // Releases raster, palette and vector layer of every page and deletes the
  // further pages. The first record keeps its placement and its properties.
  void Erase();

  ImageKind GetKind() const;
  // Colour of pixel (x, y) packed as R + 256 G + 65536 B with 8-bit channels
  // (a true-colour raster gives its packed value as it stands); 0 without
  // raster.
  uint32_t GetPixelRGB(uint32_t x, uint32_t y) const;
  // Gives the record a raster of that shape. The low byte of `depthFlags` is
  // the bits per pixel of a gray raster or, when bit 0x100 or 0x200 is set,
  // the bits per channel of a colour raster. A raster of that very shape and
  // layout held by this record alone is kept; any other raster goes, and with
  // it the palette, the vector layer and the further pages. A failed creation
  // leaves the record without raster.
  void Create(uint32_t width, uint32_t height, int depthFlags);
  // Clears the placement rectangle (not the rotation) and, unless `raster` is
  // already the current one, erases the record and stores `raster`.
  Raster2DAbstract* AttachRaster(Raster2DAbstract* raster);
  // Each replaces one shared part and nothing else of the record.
  void SetRaster(Raster2DAbstract* raster);
  void SetPalette(APalette* palette);
  void SetVector(VectorImage* layer);
  void AddProperty(Property* property) { Properties.Add(property); }
  // True unless the record has a raster with a non-zero width and height or a
  // vector layer holding at least one object.
  bool IsEmpty() const;

  Raster2DAbstract* Raster = nullptr;
  APalette* Palette = nullptr;
  Image* Next = nullptr;
  float PlaceX = 0.0f;
  float PlaceY = 0.0f;
  float PlaceWidth = 0.0f;
  float PlaceHeight = 0.0f;
  float RotAngle = 0.0f;  // degrees about the centre of the placement
  VectorImage* Vector = nullptr;
  PropertyList Properties;

 private:
  // Fills this (empty) first page from one page of another record.
  void SharePageOf(const Image& page);
  void ReleasePageParts();
};

// Turns a true-colour picture with fewer than `maxColors` distinct colours
// into a 4- or 8-bit palette picture (result: the number of colours), or
// renumbers the used indices of a 5- to 8-bit palette picture that uses at
// most 16 of them, and no more than `maxColors` (result 0). The picture is
// changed only when the new raster and palette could both be made; otherwise
// it stays as it was.
unsigned ReduceColors(Image* image, unsigned maxColors);
