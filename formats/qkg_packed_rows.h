#pragma once
// Packed pixel rows as the QKG coder sees them: the layout of vector's
// raster picture and of the formats' picture frame (formats/picture_frame.h):
// 1, 2 and 4 bits with the first pixel in the top bits of its byte, 8 bits a
// byte, 16, 24, 32 (and the library's 64) bits least significant byte first.

#include <cstdint>

#include "formats/qkg_predict.h"

// Height rows of (Width * Bpp + 7) / 8 bytes.
struct QkgPixelRows {
  std::uint8_t* const* Rows = nullptr;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  int Bpp = 0;

  bool Empty() const { return Rows == nullptr || Width == 0 || Height == 0; }
};

// The planes of packed rows as the coder's context planes (depths 1, 2, 4,
// 8, 16, 24, 32, 64).
class QkgPackedPlanes : public QkgPlaneSource {
 public:
  explicit QkgPackedPlanes(const QkgPixelRows& rows) : rows_(rows) {}
  int Depth() const override { return rows_.Bpp; }
  void PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const override;

 private:
  QkgPixelRows rows_;
};

// Bit n - 1 of every pixel := the plane's pixel (within the smaller of the
// two sizes); the other bits keep.
void JoinPackedPlane(const QkgPixelRows& rows, const QkgPlane& plane, int n);
