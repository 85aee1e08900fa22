#pragma once
// Row-to-row copy between any two depths through the value interface, and a
// temporary row that views a caller's buffer.
//
// The generic forms loop over the larger Size1D of the two rows and rely on
// the pixel accessors to ignore indices beyond a row; equal depths copy the
// bytes of the smaller row. Shift counts are masked to 0..31.

#include "raster/raster1d.h"

// Copies src into dst: equal planes by bytes (both rows need memory); a float
// source by doubles; a float target by GetValue1D * 2^planes; integers by
// shifting to the target depth (new low bits zero).
void GenericGet(const Raster1DAbstract& src, Raster1DAbstract& dst);

// Fills dst from src; nothing when either row has no memory. Equal planes by
// bytes; a float side by unscaled doubles; widening integers by repeating the
// source value as often as it fits whole, narrowing by shifting right.
void GenericSet(Raster1DAbstract& dst, const Raster1DAbstract& src);

// A row of class Row over a caller's buffer of `size` pixels. It is marked
// Borrowed and forgets the buffer when destroyed; the buffer stays the caller's.
template <class Row>
class BufferRow : public Row {
 public:
  BufferRow(std::uint8_t* buffer, std::uint32_t size) {
    this->Data1D = buffer;
    this->Size1D = buffer ? size : 0;
    this->Borrowed = 1;
  }
  ~BufferRow() override { this->Data1D = nullptr; }
};
