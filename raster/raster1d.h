#pragma once
// One row of pixels of any depth: the single interface through which the
// library reads and writes pixels.
//
// Every raster object (the row classes, the palettes, the 2-D rasters) has
// Raster1DAbstract as a virtual base, so a complete object holds exactly one
// row part. For a 2-D raster that row part is the cursor over the row last
// selected; its RefCount is the object's reference count.

#include <cstdint>

#include "raster/shared_ref.h"

// Four channel values exchanged by the colour operations, each at the sample
// width of the row that fills it (8 or 16 bits).
struct ColorQuad {
  std::uint32_t R = 0;
  std::uint32_t G = 0;
  std::uint32_t B = 0;
  std::uint32_t A = 0;
};

// Depth of a row as GetPlanes() reports it: bits per pixel (1 to 64; a colour
// row's whole pixel); negative for unscaled values (-32 IEEE single, -64 IEEE
// double, -4 palette indices); 0 for the abstract rows.
using Planes = int;

// Bytes of a row of `size` pixels whose GetPlanes() is `planes`:
// (abs(planes) * size + 7) / 8, computed in 64 bits so that no width or depth
// can wrap it around.
std::uint64_t RowBytes(Planes planes, std::uint32_t size);

class Raster1DAbstract {
 public:
  // Fields in the order every raster object carries them.
  std::int16_t RefCount = 0;  // holders; 0 after construction
  std::uint8_t Borrowed = 0;  // 1: Data1D belongs to someone else, never freed here
  std::uint32_t Size1D = 0;   // pixels in the row (width of a 2-D raster)
  std::uint8_t* Data1D = nullptr;  // the row's bytes, null when it has none

  Raster1DAbstract() = default;
  Raster1DAbstract(const Raster1DAbstract&) = delete;
  Raster1DAbstract& operator=(const Raster1DAbstract&) = delete;

  // Releases the pixel memory as Erase1D does.
  virtual ~Raster1DAbstract();

  // (Re)allocates memory for n pixels. Same n with memory present: kept as is.
  // Otherwise the old block is freed and RowBytes(GetPlanes(), n) new,
  // uncleared bytes are allocated. On failure reports 0x701 and leaves
  // Data1D null. Size1D becomes n either way: test success by Data1D.
  virtual void Allocate1D(std::uint32_t n);
  // Erase1D here; the 2-D rasters release their whole table instead.
  virtual void Erase();
  // Frees the memory unless Borrowed; Data1D null, Size1D 0.
  virtual void Erase1D();
  // Sets every byte of the row to 0, the partial last byte included.
  virtual void Cleanup();

  // Pixel accessors: an index x >= Size1D, or a row without memory, reads 0
  // and writes nothing.
  virtual std::uint32_t GetValue1D(std::uint32_t x) const;
  virtual double GetValue1Dd(std::uint32_t x) const;
  virtual void SetValue1D(std::uint32_t x, std::uint32_t v) = 0;
  // v truncated toward zero to 64 bits, its low 32 bits to SetValue1D.
  // NaN gives 0; beyond the 64-bit range the nearest 64-bit value is taken.
  virtual void SetValue1Dd(std::uint32_t x, double v);
  // R = G = B = GetValue1D(x); A keeps what the caller put there.
  virtual void GetColor1D(std::uint32_t x, ColorQuad* out) const;

  // Bits per pixel (negative: unscaled IEEE values or indices); 0 here.
  virtual Planes GetPlanes() const;
  virtual std::uint32_t GetSize1D() const;
  virtual int Channels() const;

  // Copies this row into dst, converting depths (base body: GenericGet).
  virtual void Get(Raster1DAbstract& dst) const;
  // R, G, B bytes of every pixel into buf (3 * Size1D bytes); null buf: nothing.
  virtual void Get24BitRGB(std::uint8_t* buf) const;
  // Fills this row from src, converting depths (base body: GenericSet).
  virtual void Set(const Raster1DAbstract& src);

  // Bit `plane` of every pixel to / from a 1-bit buffer of (Size1D + 7) / 8
  // bytes, first pixel in the most significant bit. plane is taken mod 32.
  virtual void Peel1Bit(std::uint8_t* buf, std::int8_t plane) const;
  virtual void Join1Bit(const std::uint8_t* buf, std::int8_t plane);
  // Bits shift .. shift + 7 of every pixel to / from one byte per pixel.
  virtual void Peel8Bit(std::uint8_t* buf, std::int8_t shift) const;
  virtual void Join8Bit(const std::uint8_t* buf, std::int8_t shift);

  // Always 0; kept for the interface, nothing uses it.
  virtual int ReservedQuery() const;
  // Never meant to be reached on a row: ends the program after its message.
  virtual void SetPalette();

  std::uint8_t* GetData1D() const { return Data1D; }

 protected:
  // True when pixel x lies inside the row and the row has memory.
  bool HasPixel(std::uint32_t x) const { return Data1D != nullptr && x < Size1D; }
};

// The rows' names for the library's one reference-count protocol
// (raster/shared_ref.h).
template <class T>
T* AddHolder(T* object) {
  return shared_ref::Take(object);
}
template <class T>
void ReleaseHolder(T*& slot) {
  shared_ref::Release(slot);
}
