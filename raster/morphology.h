#pragma once
// Morphological dilation and erosion of a 2-D raster in place over the 3 x 3
// neighbourhood of every pixel. A 9-bit NeighbourMask selects the neighbours
// that take part (higher bits are ignored); pixels beyond the edges repeat
// the nearest edge pixel:
//
//   0x004 above left   0x008 above   0x010 above right
//   0x002 left         0x001 centre  0x020 right
//   0x100 below left   0x080 below   0x040 below right
//
// 0x1FF is the whole square, 0xAB the cross. The raster is streamed once from
// top to bottom through a ring of three accumulator rows and a scratch row.

#include <cstddef>
#include <cstdint>

class Raster2DAbstract;

// Selects the neighbours of the table above; bits above 0x1FF are ignored.
using NeighbourMask = uint32_t;

// A 1-bit raster: a pixel is set when any selected neighbour is set. Other
// gray depths: the largest selected neighbour, compared at 8 bits (rows go
// through 8 bits and back). Colour rasters are left alone, as are a null
// raster and one without rows; when the working rows cannot be allocated
// (reported as "Raster" out of memory) the raster stays unchanged. The
// cursor ends on the last row. Bits after the last pixel of 1-bit rows end
// up 0.
void Dilate(Raster2DAbstract* raster, NeighbourMask mask);

// As Dilate, with "every selected neighbour is set" (1 bit) or the smallest
// selected neighbour. Only the low 16 bits of the mask are looked at.
void Erode(Raster2DAbstract* raster, NeighbourMask mask);

// Row helpers on raw buffers; dst changes in place.
void OrRow(uint8_t* dst, const uint8_t* src, std::size_t bytes);
void AndRow(uint8_t* dst, const uint8_t* src, std::size_t bytes);
void MaxRow8(uint8_t* dst, const uint8_t* src, std::size_t bytes);
void MinRow8(uint8_t* dst, const uint8_t* src, std::size_t bytes);
void MaxRow16(uint16_t* dst, const uint16_t* src, std::size_t count);
void MinRow16(uint16_t* dst, const uint16_t* src, std::size_t count);
// A 1-bit row moved one pixel toward higher x, pixel 0 repeated.
void ShiftRowRight(uint8_t* row, std::size_t bytes);
// A 1-bit row moved one pixel toward x = 0. The last byte receives (edge AND
// its old value) in its lowest bit; with edge = the bit of the last pixel and
// the bits after it 0, the last pixel is repeated.
void ShiftRowLeft(uint8_t* row, std::size_t bytes, uint8_t edge);
