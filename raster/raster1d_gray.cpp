/*
 * Implements pixel access and depth conversion for single-channel rows. Get and Set on integer
 * rows mostly go through FastGet and FastSet, where the other row's GetPlanes picks a route:
 * ConvertRowByDepth for listed depths, a per-pixel rule for other positive depths, or the generic
 * copy. Float rows report negative planes and use FloatGet and FloatSet instead. The per-pixel
 * routes call the virtual GetValue1D and SetValue1D, so clamping or cutting in those accessors
 * shapes the result of a conversion too. Accessors test HasPixel first: a read outside the row
 * gives 0 and a write is dropped.
 */
#include "raster/raster1d_gray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "base/memory.h"
#include "raster/convert_row.h"
#include "raster/plane_bits.h"
#include "raster/row_bits.h"
#include "raster/row_copy.h"
#include "raster/value_cast.h"

namespace {

using row_bits::Count32;
using row_bits::JoinBytePlane;
using row_bits::LoadLE;
using row_bits::LowBitsMask;
using row_bits::PeelBytePlane;
using row_bits::StoreLE;

// --- byte layouts ----------------------------------------------------------

std::uint8_t* PixelAt(std::uint8_t* data, std::uint32_t x, int bytes) {
  // Both factors are widened before the multiplication, so a large x times 8 bytes does not wrap
  // in 32 bits where size_t is wider.
  return data + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
}

// Row memory of n pixels of `bytes` bytes each, for the sized constructors,
// which allocate directly and report nothing.
std::uint8_t* AllocatePixels(std::uint32_t n, std::size_t bytes) {
  std::size_t total = 0;
  if (!CheckedBytes(n, bytes, total)) return nullptr;
  return static_cast<std::uint8_t*>(MemAlloc(total));
}

// --- fast forms ------------------------------------------------------------

bool Contains(std::initializer_list<int> list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::uint32_t Shorter(const Raster1DAbstract& a, const Raster1DAbstract& b) {
  return std::min(a.Size1D, b.Size1D);
}

bool BothHaveMemory(const Raster1DAbstract& a, const Raster1DAbstract& b) {
  return a.Data1D != nullptr && b.Data1D != nullptr;
}

// Converts the shorter row's count of pixels with the ConvertRow member
// (from -> to). A packed target longer than that count keeps the bits of its
// own pixels that share the last converted byte.
void ConvertShorter(int from, int to, const Raster1DAbstract& src, Raster1DAbstract& dst) {
  // Without memory on both sides nothing is converted, and the target keeps its size and content.
  if (!BothHaveMemory(src, dst)) return;
  const std::uint32_t n = Shorter(src, dst);
  // The product is taken in 64 bits because n * 4 can exceed 32 bits.
  const std::uint64_t bits = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(to);
  const bool keepTail = (to == 1 || to == 4) && n < dst.Size1D && bits % 8 != 0;
  const std::size_t last = static_cast<std::size_t>(bits / 8);
  // The old byte has to be read before the conversion overwrites it. When the bits end on a byte
  // boundary there is no shared byte, and keepTail is false.
  const std::uint8_t old = keepTail ? dst.Data1D[last] : 0;
  ConvertRowByDepth(from, to, dst.Data1D, src.Data1D, n);
  if (keepTail) {
    // Converting 5 pixels to 1 bit gives bits = 5, last = 0 and written = 0xF8: the top five bits
    // come from the conversion and the low three from the old byte. Three 4-bit pixels give last =
    // 1 and written = 0xF0.
    const auto written = static_cast<std::uint8_t>(0xFFu << (8 - bits % 8));
    dst.Data1D[last] = static_cast<std::uint8_t>((dst.Data1D[last] & written) | (old & ~written));
  }
}

// The fast Get of an integer row of layout depth `bits`: the listed target
// depths go to ConvertRow, other positive depths to `rule` (when given), the
// same depth and negative or zero depths to the generic copy.
template <class Rule>
void FastGet(const Raster1DAbstract& self, int bits, Raster1DAbstract& dst,
             std::initializer_list<int> members, Rule rule) {
  const int pd = dst.GetPlanes();
  if (Contains(members, pd)) {
    ConvertShorter(bits, pd, self, dst);
    return;
  }
  // The test has to be made at compile time, because the call to rule below would not compile for
  // a null pointer type.
  if constexpr (!std::is_same_v<Rule, std::nullptr_t>) {
    // A float target has negative planes, so it skips the rule and reaches the generic copy, as
    // does a target of the same depth. A missing row ends the call here without trying the generic
    // copy.
    if (pd > 0 && pd != self.GetPlanes()) {
      if (BothHaveMemory(self, dst)) rule(Shorter(self, dst), pd);
      return;
    }
  }
  GenericGet(self, dst);
}

// FastSet makes the same choice as FastGet from the source's depth. The roles in ConvertShorter
// are swapped: this row is the target, so it is this row's trailing pixels that are kept when the
// source is shorter.
template <class Rule>
void FastSet(Raster1DAbstract& self, int bits, const Raster1DAbstract& src,
             std::initializer_list<int> members, Rule rule) {
  const int ps = src.GetPlanes();
  if (Contains(members, ps)) {
    ConvertShorter(ps, bits, src, self);
    return;
  }
  if constexpr (!std::is_same_v<Rule, std::nullptr_t>) {
    if (ps > 0 && ps != self.GetPlanes()) {
      if (BothHaveMemory(self, src)) rule(Shorter(self, src), ps);
      return;
    }
  }
  GenericSet(self, src);
}

// Passing this makes Rule deduce to std::nullptr_t, which removes the rule branch, so depths
// outside the list go to the generic copy.
constexpr std::nullptr_t kNoRule = nullptr;

// Rule C: the value shifted to the target depth (counts mod 32).
void ShiftInto(const Raster1DAbstract& self, int b, Raster1DAbstract& dst, std::uint32_t n,
               int pd) {
  // From 8 to 2 bits, 200 becomes 200 >> 6 = 3. From 16 to 64 bits the count 48 acts as 16, so
  // 0x1234 becomes 0x12340000, which the 64-bit row's SetValue1D then writes into both halves.
  for (std::uint32_t x = 0; x < n; ++x) {
    const std::uint32_t v = self.GetValue1D(x);
    dst.SetValue1D(x, pd < b ? v >> Count32(b - pd) : v << Count32(pd - b));
  }
}

// Rule D: the source value shifted to this depth and cut to its width.
void ShiftFrom(Raster1DAbstract& self, int b, const Raster1DAbstract& src, std::uint32_t n,
               int ps) {
  // The mask cuts an oversized value before it is stored; without it Raster1DInt8::SetValue1D
  // would clamp that value to 255 instead.
  const std::uint32_t mask = LowBitsMask(b);
  for (std::uint32_t x = 0; x < n; ++x) {
    // A 64-bit source yields its high half here. For an 8-bit row the count 56 acts as 24, which
    // leaves the top byte of the pixel. From 2 to 8 bits, 3 becomes 3 << 6 = 192.
    const std::uint32_t v = src.GetValue1D(x);
    self.SetValue1D(x, (ps < b ? v << Count32(b - ps) : v >> Count32(ps - b)) & mask);
  }
}

// Scale of an integer partner of p bits for the float rows: 2^p - 1, and
// 4294967295 from 32 bits on.
double IntegerScale(int p) {
  if (p <= 0) return 0.0;
  // Depths from 32 up are answered before the shift, since shifting a 32-bit 1 by 32 or more is
  // undefined. Depth 8 gives 255.
  if (p >= 32) return 4294967295.0;
  return static_cast<double>((1u << p) - 1u);
}

// A stored float value as an integer pixel of scale s: s above 1, 0 below 0
// and for NaN, otherwise truncated.
std::uint32_t ScaledFloat(double v, double s) {
  // NaN needs its own test: it compares false with everything, so it would otherwise reach the
  // cast, which is undefined for it. With s = 255, 0.5 gives 127.5 and is cut to 127, while 1.0
  // gives 255.
  if (std::isnan(v) || v < 0.0) return 0;
  if (v > 1.0) return static_cast<std::uint32_t>(s);
  return static_cast<std::uint32_t>(v * s);
}

// The conversion to unsigned wraps modulo 2^64 before the cut, so -1 becomes 0xFFFFFFFF.
std::uint32_t Low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// The float rows' Get: equal planes by bytes, another float row by doubles,
// an integer row by the scaled value.
void FloatGet(const Raster1DAbstract& self, Raster1DAbstract& dst) {
  if (!BothHaveMemory(self, dst)) return;
  const int own = self.GetPlanes();
  const int pd = dst.GetPlanes();
  const std::uint32_t n = Shorter(self, dst);
  if (pd == own) {
    // Equal formats are copied as raw bytes, so NaN bit patterns survive, and memmove allows the
    // two rows to overlap. Min and Max are not consulted, so rows with different limits still
    // exchange the stored values unchanged.
    std::memmove(dst.Data1D, self.Data1D, static_cast<std::size_t>(RowBytes(own, n)));
  } else if (pd < 0) {
    for (std::uint32_t x = 0; x < n; ++x) dst.SetValue1Dd(x, self.GetValue1Dd(x));
  } else {
    // GetValue1Dd returns the stored value without applying Min or Max. The range that fills the
    // integer target is therefore 0 to 1, whatever limits the row carries.
    const double s = IntegerScale(pd);
    for (std::uint32_t x = 0; x < n; ++x) dst.SetValue1D(x, ScaledFloat(self.GetValue1Dd(x), s));
  }
}

// The source's planes choose the branch. Equal planes copy bytes, and the other float width passes
// through doubles, with this row's SetValue1Dd doing the narrowing if it holds singles. Pixels
// past the shorter length keep their values.
void FloatSet(Raster1DAbstract& self, const Raster1DAbstract& src) {
  if (!BothHaveMemory(self, src)) return;
  const int own = self.GetPlanes();
  const int ps = src.GetPlanes();
  const std::uint32_t n = Shorter(self, src);
  if (ps == own) {
    std::memmove(self.Data1D, src.Data1D, static_cast<std::size_t>(RowBytes(own, n)));
  } else if (ps < 0) {
    for (std::uint32_t x = 0; x < n; ++x) self.SetValue1Dd(x, src.GetValue1Dd(x));
  } else {
    const double s = IntegerScale(ps);
    for (std::uint32_t x = 0; x < n; ++x)
      self.SetValue1Dd(x, static_cast<double>(src.GetValue1D(x)) * s);
  }
}

}  // namespace

// --- 1 bit -----------------------------------------------------------------

std::uint32_t Raster1DInt1::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  // Pixel 10 lies in byte 1 and is shifted down by 5, since the leftmost pixel of a byte is its
  // highest bit.
  return (Data1D[x >> 3] >> (7 - (x & 7))) & 1u;
}

void Raster1DInt1::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (!HasPixel(x)) return;
  const auto bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
  if (v != 0)
    Data1D[x >> 3] |= bit;
  else
    Data1D[x >> 3] &= static_cast<std::uint8_t>(~bit);
}

int Raster1DInt1::GetPlanes() const { return 1; }

void Raster1DInt1::Get(Raster1DAbstract& dst) const {
  // Rule A: all ones of the target depth for a set bit.
  auto allOnes = [&](std::uint32_t n, int pd) {
    // A 2-bit target gives (1 << 1) * 2 - 1 = 3. Doubling after the shift keeps the count at 31 or
    // below: at 31 the product wraps to 0, and subtracting 1 still yields all ones.
    const std::uint32_t top = (1u << Count32(pd - 1)) * 2u - 1u;
    for (std::uint32_t x = 0; x < n; ++x) dst.SetValue1D(x, GetValue1D(x) ? top : 0);
  };
  FastGet(*this, 1, dst, {4, 8, 16, 24, 32, 64}, allOnes);
}

void Raster1DInt1::Set(const Raster1DAbstract& src) {
  // Rule B: a bit is set from half the source range up. Whole bytes are
  // rebuilt; a row longer than the source keeps its own pixels.
  auto threshold = [&](std::uint32_t n, int ps) {
    // For a 2-bit source half is 2, so values 2 and 3 set the bit. A 64-bit source is not in the
    // list either: its count 63 acts as 31, and the high half is compared with 0x80000000.
    const std::uint32_t half = 1u << Count32(ps - 1);
    for (std::uint32_t first = 0; first < n; first += 8) {
      const std::uint32_t end = std::min<std::uint64_t>(n, std::uint64_t{first} + 8);
      unsigned byte = 0;
      for (std::uint32_t x = first; x < end; ++x)
        if (src.GetValue1D(x) >= half) byte |= 0x80u >> (x - first);
      // With n = 10 and Size1D = 16, the second byte holds two converted pixels: written is 0xC0
      // and the low six bits come from the old byte. If the row ends at n, the spare bits become
      // zero.
      if (end - first < 8 && end < Size1D) {
        const unsigned written = (0xFFu << (8 - (end - first))) & 0xFFu;
        byte |= Data1D[first >> 3] & ~written & 0xFFu;
      }
      Data1D[first >> 3] = static_cast<std::uint8_t>(byte);
    }
  };
  FastSet(*this, 1, src, {4, 8, 16, 32}, threshold);
}

// --- 2 bits ----------------------------------------------------------------

std::uint32_t Raster1DInt2::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  // Pixel 5 is in byte 1 with a shift of 6 - 2 * 1 = 4, so it occupies bits 5 and 4.
  return (Data1D[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
}

void Raster1DInt2::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (!HasPixel(x)) return;
  const unsigned shift = 6 - 2 * (x & 3);
  // Clamping also protects the neighbours: a value above 3 would spill into the pixel to the left
  // when shifted.
  const std::uint32_t value = std::min<std::uint32_t>(v, 3);
  std::uint8_t& b = Data1D[x >> 2];
  b = static_cast<std::uint8_t>((b & ~(3u << shift)) | (value << shift));
}

// This class inherits Get and Set from the base. Depth 2 appears in no list in the other classes,
// so 1, 8, 16 and 32-bit rows reach a 2-bit partner through their rule, and 4 and 24-bit rows
// through the generic copy.
int Raster1DInt2::GetPlanes() const { return 2; }

// --- 4 bits ----------------------------------------------------------------

std::uint32_t Raster1DInt4::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  const std::uint8_t b = Data1D[x >> 1];
  return (x & 1) ? (b & 0x0Fu) : (b >> 4);
}

void Raster1DInt4::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (!HasPixel(x)) return;
  std::uint8_t& b = Data1D[x >> 1];
  // Each branch keeps the other pixel's nibble. The value is cut rather than clamped: 18 stores 2
  // here, while an 8-bit row given 300 stores 255.
  if (x & 1)
    b = static_cast<std::uint8_t>((b & 0xF0u) | (v & 0x0Fu));
  else
    b = static_cast<std::uint8_t>((b & 0x0Fu) | ((v & 0x0Fu) << 4));
}

int Raster1DInt4::GetPlanes() const { return 4; }

void Raster1DInt4::Get(Raster1DAbstract& dst) const {
  // With no rule, targets of 2, 24 or 64 bits take the generic copy.
  FastGet(*this, 4, dst, {1, 8, 16, 32}, kNoRule);
}

void Raster1DInt4::Set(const Raster1DAbstract& src) {
  FastSet(*this, 4, src, {1, 8, 16, 32}, kNoRule);
}

// --- 8 bits ----------------------------------------------------------------

Raster1DInt8::Raster1DInt8(std::uint32_t n) {
  Data1D = AllocatePixels(n, 1);
  if (Data1D != nullptr) Size1D = n;
}

std::uint32_t Raster1DInt8::GetValue1D(std::uint32_t x) const {
  return HasPixel(x) ? Data1D[x] : 0;
}

void Raster1DInt8::SetValue1D(std::uint32_t x, std::uint32_t v) {
  // The clamp matters to per-pixel conversions, which arrive through this method with values that
  // may be wider than a byte.
  if (HasPixel(x)) Data1D[x] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}

int Raster1DInt8::GetPlanes() const { return 8; }

void Raster1DInt8::Get(Raster1DAbstract& dst) const {
  FastGet(*this, 8, dst, {1, 4, 16, 24, 32, 64},
          [&](std::uint32_t n, int pd) { ShiftInto(*this, 8, dst, n, pd); });
}

void Raster1DInt8::Set(const Raster1DAbstract& src) {
  // Depth 64 is in the list of Get but not here, so a 64-bit source is reduced by ShiftFrom to its
  // top byte.
  FastSet(*this, 8, src, {1, 4, 16, 24, 32},
          [&](std::uint32_t n, int ps) { ShiftFrom(*this, 8, src, n, ps); });
}

// --- 16 bits ---------------------------------------------------------------

Raster1DInt16::Raster1DInt16(std::uint32_t n) {
  Data1D = AllocatePixels(n, 2);
  if (Data1D != nullptr) Size1D = n;
}

std::uint32_t Raster1DInt16::GetValue1D(std::uint32_t x) const {
  return HasPixel(x) ? static_cast<std::uint32_t>(LoadLE(PixelAt(Data1D, x, 2), 2)) : 0;
}

void Raster1DInt16::SetValue1D(std::uint32_t x, std::uint32_t v) {
  // High bits are dropped, not clamped: 70000 stores 4464.
  if (HasPixel(x)) StoreLE(PixelAt(Data1D, x, 2), 2, v);
}

int Raster1DInt16::GetPlanes() const { return 16; }

void Raster1DInt16::Get(Raster1DAbstract& dst) const {
  FastGet(*this, 16, dst, {1, 4, 8, 24, 32},
          [&](std::uint32_t n, int pd) { ShiftInto(*this, 16, dst, n, pd); });
}

void Raster1DInt16::Set(const Raster1DAbstract& src) {
  // A 64-bit source goes through ShiftFrom with a count of 48 acting as 16, which leaves the top
  // 16 bits of the pixel.
  FastSet(*this, 16, src, {1, 4, 8, 24, 32},
          [&](std::uint32_t n, int ps) { ShiftFrom(*this, 16, src, n, ps); });
}

// --- 24 bits ---------------------------------------------------------------

std::uint32_t Raster1DInt24::GetValue1D(std::uint32_t x) const {
  return HasPixel(x) ? static_cast<std::uint32_t>(LoadLE(PixelAt(Data1D, x, 3), 3)) : 0;
}

void Raster1DInt24::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (HasPixel(x)) StoreLE(PixelAt(Data1D, x, 3), 3, v);
}

int Raster1DInt24::GetPlanes() const { return 24; }

void Raster1DInt24::Get(Raster1DAbstract& dst) const {
  // The lists differ by direction: a 1-bit source is converted directly in Set, but a 1-bit target
  // takes the generic copy. Depth 64 is listed only as a target.
  FastGet(*this, 24, dst, {8, 16, 32, 64}, kNoRule);
}

void Raster1DInt24::Set(const Raster1DAbstract& src) {
  FastSet(*this, 24, src, {1, 8, 16, 32}, kNoRule);
}

void Raster1DInt24::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr || Data1D == nullptr) return;
  // The caller's buffer must have room for the whole row, RowBytes(24, Size1D) bytes, as no length
  // is passed.
  std::memmove(buf, Data1D, static_cast<std::size_t>(RowBytes(24, Size1D)));
}

void Raster1DInt24::Peel8Bit(std::uint8_t* buf, std::int8_t shift) const {
  // The helper's result says whether it did the work; on false the base version runs with the same
  // arguments.
  if (!PeelBytePlane(Data1D, Size1D, 3, buf, shift)) Raster1DAbstract::Peel8Bit(buf, shift);
}

void Raster1DInt24::Join8Bit(const std::uint8_t* buf, std::int8_t shift) {
  if (!JoinBytePlane(Data1D, Size1D, 3, buf, shift)) Raster1DAbstract::Join8Bit(buf, shift);
}

// --- 32 bits ---------------------------------------------------------------

std::uint32_t Raster1DInt32::GetValue1D(std::uint32_t x) const {
  return HasPixel(x) ? static_cast<std::uint32_t>(LoadLE(PixelAt(Data1D, x, 4), 4)) : 0;
}

void Raster1DInt32::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (HasPixel(x)) StoreLE(PixelAt(Data1D, x, 4), 4, v);
}

void Raster1DInt32::SetValue1Dd(std::uint32_t x, double v) {
  // NaN compares false and so goes on to TruncToInt64 instead of being stored as all ones. A value
  // such as 3.9 stores 3.
  if (v > 4294967295.0)
    SetValue1D(x, 0xFFFFFFFFu);
  else
    SetValue1D(x, Low32(TruncToInt64(v)));
}

int Raster1DInt32::GetPlanes() const { return 32; }

void Raster1DInt32::Get(Raster1DAbstract& dst) const {
  FastGet(*this, 32, dst, {1, 4, 8, 16, 24, 64},
          [&](std::uint32_t n, int pd) { ShiftInto(*this, 32, dst, n, pd); });
}

void Raster1DInt32::Set(const Raster1DAbstract& src) {
  // A 64-bit source gives a count of 32, which acts as 0, so its high half is stored unshifted.
  FastSet(*this, 32, src, {1, 4, 8, 16, 24},
          [&](std::uint32_t n, int ps) { ShiftFrom(*this, 32, src, n, ps); });
}

// --- 64 bits ---------------------------------------------------------------

std::uint32_t Raster1DInt64::GetValue1D(std::uint32_t x) const {
  // In little-endian order the high half starts 4 bytes into the pixel.
  return HasPixel(x) ? static_cast<std::uint32_t>(LoadLE(PixelAt(Data1D, x, 8) + 4, 4)) : 0;
}

void Raster1DInt64::SetValue1D(std::uint32_t x, std::uint32_t v) {
  // The multiplication repeats v in both halves: 1 becomes 0x0000000100000001, and 0xFFFFFFFF
  // becomes all 64 ones, so full scale stays full scale.
  if (HasPixel(x)) StoreLE(PixelAt(Data1D, x, 8), 8, std::uint64_t{v} * 0x100000001ull);
}

double Raster1DInt64::GetValue1Dd(std::uint32_t x) const {
  // A double holds 53 significant bits, so pixel values above 2^53 may be rounded on the way out.
  return HasPixel(x) ? static_cast<double>(LoadLE(PixelAt(Data1D, x, 8), 8)) : 0.0;
}

void Raster1DInt64::SetValue1Dd(std::uint32_t x, double v) {
  if (HasPixel(x)) StoreLE(PixelAt(Data1D, x, 8), 8, TruncToUInt64(v));
}

int Raster1DInt64::GetPlanes() const { return 64; }

// Only Set is overridden; Get comes from the base. Sources of 2, 4 or 16 bits are not listed and
// use the generic copy.
void Raster1DInt64::Set(const Raster1DAbstract& src) {
  FastSet(*this, 64, src, {1, 8, 24, 32}, kNoRule);
}

// --- IEEE single -----------------------------------------------------------

namespace {
// The bits are reinterpreted without a numeric conversion, so infinities and NaN can be stored and
// loaded like other values.
float LoadSingle(const std::uint8_t* p) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(LoadLE(p, 4)));
}
void StoreSingle(std::uint8_t* p, float v) { StoreLE(p, 4, std::bit_cast<std::uint32_t>(v)); }
double LoadDouble(const std::uint8_t* p) { return std::bit_cast<double>(LoadLE(p, 8)); }
void StoreDouble(std::uint8_t* p, double v) { StoreLE(p, 8, std::bit_cast<std::uint64_t>(v)); }
}  // namespace

std::uint32_t Raster1DFloat32::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  // The subtraction is done in double. With Min = 0 and Max = 255, a stored 0.5 gives 127.5 and
  // returns 127.
  const double range = static_cast<double>(Max) - Min;
  return Low32(TruncToInt64((LoadSingle(PixelAt(Data1D, x, 4)) - static_cast<double>(Min)) * range));
}

void Raster1DFloat32::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (!HasPixel(x)) return;
  // Min = Max divides by zero: IEEE gives infinity (NaN for v = 0), which is
  // stored as it comes; every later conversion of it is defined.
  const double range = static_cast<double>(Max) - Min;
  StoreSingle(PixelAt(Data1D, x, 4), ToSingle(Min + v / range));
}

double Raster1DFloat32::GetValue1Dd(std::uint32_t x) const {
  return HasPixel(x) ? static_cast<double>(LoadSingle(PixelAt(Data1D, x, 4))) : 0.0;
}

void Raster1DFloat32::SetValue1Dd(std::uint32_t x, double v) {
  if (HasPixel(x)) StoreSingle(PixelAt(Data1D, x, 4), ToSingle(v));
}

// The negative sign marks a float row. It steers FloatGet and FloatSet to their double branch and
// keeps the integer rows from applying a shift rule to it.
int Raster1DFloat32::GetPlanes() const { return -32; }
void Raster1DFloat32::Get(Raster1DAbstract& dst) const { FloatGet(*this, dst); }
void Raster1DFloat32::Set(const Raster1DAbstract& src) { FloatSet(*this, src); }

// --- IEEE double -----------------------------------------------------------

std::uint32_t Raster1DFloat64::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  // Min = Max gives an infinity or NaN here; the truncation turns those into
  // all ones (above Min) or 0.
  const double v = LoadDouble(PixelAt(Data1D, x, 8));
  // With the default limits 0.5 gives 2147483647.5 + 0.5 = 2147483648. Values outside the limits
  // wrap instead of clamping: 2.0 gives 8589934590, whose low 32 bits are 4294967294.
  return Low32(TruncToInt64((v - Min) * 4294967295.0 / (Max - Min) + 0.5));
}

void Raster1DFloat64::SetValue1D(std::uint32_t x, std::uint32_t v) {
  // The product is formed in double, so v = 0 gives Min, and v = 4294967295 with the default
  // limits gives 1.0.
  if (HasPixel(x)) StoreDouble(PixelAt(Data1D, x, 8), Min + v * (Max - Min) / 4294967295.0);
}

double Raster1DFloat64::GetValue1Dd(std::uint32_t x) const {
  return HasPixel(x) ? LoadDouble(PixelAt(Data1D, x, 8)) : 0.0;
}

void Raster1DFloat64::SetValue1Dd(std::uint32_t x, double v) {
  if (HasPixel(x)) StoreDouble(PixelAt(Data1D, x, 8), v);
}

int Raster1DFloat64::GetPlanes() const { return -64; }
void Raster1DFloat64::Get(Raster1DAbstract& dst) const { FloatGet(*this, dst); }
void Raster1DFloat64::Set(const Raster1DAbstract& src) { FloatSet(*this, src); }

// --- bit planes ---------------------------------------------------------------

void Raster1DInt1::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 1, buf, plane);
}
void Raster1DInt1::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 1, buf, plane);
}
void Raster1DInt2::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 2, buf, plane);
}
void Raster1DInt2::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 2, buf, plane);
}
void Raster1DInt4::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 4, buf, plane);
}
void Raster1DInt4::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 4, buf, plane);
}
void Raster1DInt8::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 8, buf, plane);
}
void Raster1DInt8::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 8, buf, plane);
}
void Raster1DInt16::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 16, buf, plane);
}
void Raster1DInt16::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 16, buf, plane);
}
void Raster1DInt24::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 24, buf, plane);
}
void Raster1DInt24::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 24, buf, plane);
}
// The 64-bit and float rows have no such overrides and keep the base versions of Peel1Bit and
// Join1Bit.
void Raster1DInt32::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 32, buf, plane);
}
void Raster1DInt32::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 32, buf, plane);
}
