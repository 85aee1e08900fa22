/*
 * Dilates or erodes in a single pass by pushing each source row into the output rows it
 * influences, rather than gathering nine neighbours per pixel. Apply checks the raster, allocates
 * four working rows and picks bit rows (OR and AND) or byte rows (maximum and minimum). Stream
 * then drives either kind through the same cycle of load, reset, combine and store. Working rows 0
 * to 2 are the accumulators and row 3 holds the shifted copy. An output row is written back only
 * once its source row is no longer needed, which is what allows working in place.
 */
#include "raster/morphology.h"

#include <cstring>

#include "raster/raster1d.h"
#include "raster/raster2d.h"

void OrRow(uint8_t* dst, const uint8_t* src, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    uint32_t a;
    uint32_t b;
    // Going through memcpy keeps the word access valid at any alignment, and byte order does not
    // matter to a bitwise operation. For 10 bytes, two words are handled here and bytes 8 and 9 in
    // the loop below.
    std::memcpy(&a, dst + i, 4);
    std::memcpy(&b, src + i, 4);
    a |= b;
    std::memcpy(dst + i, &a, 4);
  }
  for (; i < bytes; ++i) dst[i] |= src[i];
}

void AndRow(uint8_t* dst, const uint8_t* src, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    uint32_t a;
    uint32_t b;
    std::memcpy(&a, dst + i, 4);
    std::memcpy(&b, src + i, 4);
    a &= b;
    std::memcpy(dst + i, &a, 4);
  }
  for (; i < bytes; ++i) dst[i] &= src[i];
}

void MaxRow8(uint8_t* dst, const uint8_t* src, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    if (src[i] > dst[i]) dst[i] = src[i];
}

void MinRow8(uint8_t* dst, const uint8_t* src, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    if (src[i] < dst[i]) dst[i] = src[i];
}

void MaxRow16(uint16_t* dst, const uint16_t* src, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (src[i] > dst[i]) dst[i] = src[i];
}

void MinRow16(uint16_t* dst, const uint16_t* src, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (src[i] < dst[i]) dst[i] = src[i];
}

void ShiftRowRight(uint8_t* row, std::size_t bytes) {
  if (bytes == 0) return;
  uint8_t carry = row[0] & 0x80;  // pixel 0 keeps its value
  for (std::size_t i = 0; i < bytes; ++i) {
    const uint8_t old = row[i];
    row[i] = static_cast<uint8_t>(carry | (old >> 1));
    // The lowest bit is the byte's last pixel and becomes the first pixel of the next byte: 81 00
    // (hex) turns into C0 80.
    carry = static_cast<uint8_t>((old & 1) << 7);
  }
}

void ShiftRowLeft(uint8_t* row, std::size_t bytes, uint8_t edge) {
  if (bytes == 0) return;
  const std::size_t last = bytes - 1;
  // The carry stays at the edge bit's own position. In a 10-pixel row the edge is 0x40, so a last
  // byte of 0x40 becomes 0x80 | 0x40 = 0xC0: pixel 9 moves to pixel 8 and is also repeated.
  uint8_t carry = row[last] & edge;
  // Runs from the end because each byte takes in the top bit of the byte after it, which must be
  // read before it is overwritten.
  for (std::size_t i = bytes; i-- > 0;) {
    const uint8_t old = row[i];
    row[i] = static_cast<uint8_t>((old << 1) | carry);
    carry = old >> 7;
  }
}

namespace {

enum class Morph { Dilate, Erode };

// Which accumulator of the ring a source row feeds, relative to the step:
// the row is the one above output row i + 1, the same as output row i, or the
// one below output row i - 1.
struct MaskGroup {
  uint32_t above;
  uint32_t same;
  uint32_t below;
};
// The mask is split by column because one shifted copy of a source row serves the three output
// rows around it.
constexpr MaskGroup kCentreColumn{0x008, 0x001, 0x080};
constexpr MaskGroup kRightColumn{0x010, 0x020, 0x040};  // reads pixel x + 1
constexpr MaskGroup kLeftColumn{0x004, 0x002, 0x100};   // reads pixel x - 1

// The streaming frame both paths share. `Rows` provides, per step, the current
// source row (`Load`), the combination of a row into an accumulator, the two
// shifted copies and the write-back of a finished accumulator.
template <class Rows>
void Stream(Raster2DAbstract* raster, uint32_t mask, Rows& rows) {
  // Signed and 64 bits wide, so that the step can start at -1 and still reach any 32-bit height.
  const int64_t height = raster->Size2D;
  // The remainder of a negative number is negative in C++, so 3 is added: k = -1 gives slot 2 and
  // k = -3 gives slot 0.
  auto ring = [](int64_t k) { return static_cast<uint32_t>(((k % 3) + 3) % 3); };
  const uint8_t* current = nullptr;
  // The two extra steps repeat the edge rows: step -1 feeds row 0 as the row above output row 0,
  // and step height feeds the last row as the row below itself.
  for (int64_t i = -1; i <= height; ++i) {
    if (i <= 0)
      current = rows.Load(0);
    else if (i < height)
      current = rows.Load(static_cast<uint32_t>(i));
    else
      current = rows.Load(static_cast<uint32_t>(height - 1));
    // Slot i now starts collecting output row i + 1. The first steps also feed slots standing for
    // rows before row 0; those are reset here before they serve a real row.
    rows.Reset(ring(i));
    auto feed = [&](const uint8_t* src, const MaskGroup& group) {
      if (mask & group.above) rows.Combine(ring(i), src);
      if (mask & group.same) rows.Combine(ring(i - 1), src);
      if (mask & group.below) rows.Combine(ring(i - 2), src);
    };
    feed(current, kCentreColumn);
    // Both shifted copies live in the same scratch row, so each has to be fed before the other is
    // made.
    feed(rows.NextPixels(current), kRightColumn);
    feed(rows.PreviousPixels(current), kLeftColumn);
    // Output row i - 1 has now received all three of its source rows. Later steps read row i or
    // below, so overwriting row i - 1 cannot disturb them.
    if (i > 0) rows.Store(static_cast<uint32_t>(i - 1), ring(i - 2));
  }
}

// 1-bit rows, eight pixels per byte.
class BitRows {
 public:
  BitRows(Raster2DAbstract* raster, Raster2DAbstract* work, Morph op)
      : raster_(raster),
        work_(work),
        op_(op),
        width_(raster->GetSize1D()),
        bytes_((width_ + 7) / 8) {
    // A width of 10 leaves 6 unused bits, giving edge 0x40 and last mask 0xC0; a width of 16
    // leaves none, giving 0x01 and 0xFF.
    const unsigned unused = (8 - width_ % 8) % 8;
    edge_ = static_cast<uint8_t>(1u << unused);
    last_mask_ = static_cast<uint8_t>(0xFFu << unused);
  }

  const uint8_t* Load(uint32_t y) { return static_cast<const uint8_t*>(raster_->Data2D[y]); }
  // The start value is neutral for the operation: zeros for OR, ones for AND. With an empty mask
  // it is also the result, so dilation clears the row and erosion sets it.
  void Reset(uint32_t k) { std::memset(Row(k), op_ == Morph::Dilate ? 0x00 : 0xFF, bytes_); }
  void Combine(uint32_t k, const uint8_t* src) {
    if (op_ == Morph::Dilate)
      OrRow(Row(k), src, bytes_);
    else
      AndRow(Row(k), src, bytes_);
  }
  const uint8_t* NextPixels(const uint8_t* src) {
    uint8_t* scratch = CopyToScratch(src);
    ShiftRowLeft(scratch, bytes_, edge_);
    return scratch;
  }
  const uint8_t* PreviousPixels(const uint8_t* src) {
    uint8_t* scratch = CopyToScratch(src);
    ShiftRowRight(scratch, bytes_);
    return scratch;
  }
  void Store(uint32_t y, uint32_t k) {
    // An erosion accumulator starts as all ones, so the bits after the last pixel could still be
    // set without this.
    Row(k)[bytes_ - 1] &= last_mask_;
    raster_->SetRow(y, *work_->GetRowRaster(k));
  }

 private:
  uint8_t* Row(uint32_t k) { return static_cast<uint8_t*>(work_->Data2D[k]); }
  // The scratch copy has its bits after the last pixel cleared, which the
  // left shift needs to repeat the last pixel.
  uint8_t* CopyToScratch(const uint8_t* src) {
    // The ring yields only 0 to 2, so row 3 never collides with an accumulator.
    uint8_t* scratch = Row(3);
    std::memcpy(scratch, src, bytes_);
    scratch[bytes_ - 1] &= last_mask_;
    return scratch;
  }

  Raster2DAbstract* raster_;
  Raster2DAbstract* work_;
  Morph op_;
  uint32_t width_;
  std::size_t bytes_;
  uint8_t edge_ = 1;
  uint8_t last_mask_ = 0xFF;
};

// Other gray depths, one byte per pixel: each source row is converted to 8
// bits, and each result converted back.
class ByteRows {
 public:
  ByteRows(Raster2DAbstract* raster, Raster2DAbstract* work, Raster1DInt8& line, Morph op)
      : raster_(raster), work_(work), line_(line), op_(op), width_(raster->GetSize1D()) {}

  const uint8_t* Load(uint32_t y) {
    raster_->GetRow(y, line_);
    return line_.Data1D;
  }
  void Reset(uint32_t k) { std::memset(Row(k), op_ == Morph::Dilate ? 0x00 : 0xFF, width_); }
  void Combine(uint32_t k, const uint8_t* src) {
    if (op_ == Morph::Dilate)
      MaxRow8(Row(k), src, width_);
    else
      MinRow8(Row(k), src, width_);
  }
  const uint8_t* NextPixels(const uint8_t* src) {
    uint8_t* scratch = Row(3);
    if (width_ > 1) std::memmove(scratch, src + 1, width_ - 1);
    // Pixels a b c d become b c d d here and a a b c in PreviousPixels. For a width of 1 nothing
    // is moved and the single pixel is copied.
    scratch[width_ - 1] = src[width_ - 1];
    return scratch;
  }
  const uint8_t* PreviousPixels(const uint8_t* src) {
    uint8_t* scratch = Row(3);
    if (width_ > 1) std::memmove(scratch + 1, src, width_ - 1);
    scratch[0] = src[0];
    return scratch;
  }
  void Store(uint32_t y, uint32_t k) { raster_->SetRow(y, *work_->GetRowRaster(k)); }

 private:
  uint8_t* Row(uint32_t k) { return static_cast<uint8_t*>(work_->Data2D[k]); }

  Raster2DAbstract* raster_;
  Raster2DAbstract* work_;
  Raster1DInt8& line_;
  Morph op_;
  std::size_t width_;
};

void Apply(Raster2DAbstract* raster, uint32_t mask, Morph op) {
  // A width of zero must not get past this point, since both row classes address their last byte
  // or pixel as size - 1.
  if (raster == nullptr || raster->GetSize1D() == 0 || raster->Size2D == 0 ||
      raster->Data2D == nullptr)
    return;
  if (raster->Channels() != 1) return;
  const uint32_t width = raster->GetSize1D();
  mask &= 0x1FF;
  if (raster->GetPlanes() == 1) {
    Raster2DInt1 work;
    work.Allocate2D(width, 4);
    if (work.Size2D == 0) return;
    BitRows rows(raster, &work, op);
    Stream(raster, mask, rows);
    return;
  }
  Raster1DInt8 line;
  line.Allocate1D(width);
  if (line.Data1D == nullptr) return;
  Raster2DInt8 work;
  work.Allocate2D(width, 4);
  if (work.Size2D == 0) return;
  ByteRows rows(raster, &work, line, op);
  Stream(raster, mask, rows);
}

}  // namespace

void Dilate(Raster2DAbstract* raster, NeighbourMask mask) { Apply(raster, mask, Morph::Dilate); }

void Erode(Raster2DAbstract* raster, NeighbourMask mask) {
  Apply(raster, mask & 0xFFFF, Morph::Erode);
}
