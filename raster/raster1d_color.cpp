/*
 * Converts rows of colour pixels to and from other depths and layouts, and gives access to single
 * pixels and channels. The shared three- and four-channel bodies know only sample indices. Each
 * layout below them supplies the sample, packed-value and bit-plane access on the bytes in Data1D,
 * whose length Size1D gives. A conversion enters at Set on the destination, copies bytes when the
 * layouts match, and otherwise walks from the last pixel to the first, fetching, shifting and
 * storing one pixel at a time. Reads past a row's end give 0 and writes there are dropped, so the
 * loops can run to the longer of the two rows.
 */
#include "raster/raster1d_color.h"

#include <algorithm>
#include <cstring>

#include "base/memory.h"
#include "raster/convert_row.h"
#include "raster/plane_bits.h"
#include "raster/row_bits.h"
#include "raster/row_copy.h"

namespace {

using row_bits::JoinBytePlane;
using row_bits::LoadLE;
using row_bits::LowBitsMask;
using row_bits::PeelBytePlane;
using row_bits::ShiftBy;
using row_bits::StoreLE;

// Sample access by a 64-bit index: channels * x + c can exceed 32 bits on
// very wide rows, and such an index lies beyond every row.
std::uint32_t SampleAt(const ColorSamples& row, std::uint64_t i) {
  // Without this test the cast would wrap: on a four-channel row x = 0x40000000 gives index
  // 0x100000000, which would come back as sample 0.
  return i > 0xFFFFFFFFu ? 0 : row.GetSample(static_cast<std::uint32_t>(i));
}
// Counterpart of SampleAt; an index that does not fit is dropped instead of wrapping onto a sample
// near the start of the row.
void StoreSample(ColorSamples& row, std::uint64_t i, std::uint32_t v) {
  if (i <= 0xFFFFFFFFu) row.SetSample(static_cast<std::uint32_t>(i), v);
}

// At least 1, because callers divide the depth by the result.
int ChannelsOf(const Raster1DAbstract& row) { return std::max(row.Channels(), 1); }

// Bits of one channel as the row's GetColor1D delivers it: 5-6-5 pixels come
// expanded to 8 bits, the other colour rows at their sample width.
int QuadBits(const Raster1DAbstract& row) {
  // 48 / 3 and 64 / 4 give 16, 24 / 3 gives 8. A 5-6-5 row gives 16 / 3 = 5, which the lower limit
  // raises to the 8 bits its GetColor1D really delivers.
  return std::max(row.GetPlanes() / ChannelsOf(row), 8);
}

// Channel values of a colour pixel at `toBits` per channel; pixels beyond the
// source read as 0.
ColorQuad QuadAt(const Raster1DAbstract& src, std::uint32_t x, int toBits) {
  // Starts as all zeros, and must: some rows leave the quad untouched for a pixel beyond their
  // end, and that is how such pixels come out as 0. Rows without alpha may likewise leave A at 0,
  // so the caller has to supply it.
  ColorQuad q;
  src.GetColor1D(x, &q);
  // Positive when the target samples are wider. From a 48-bit row to 8 bits per channel d is 8 -
  // 16 = -8, from a 24-bit row to 16 bits it is 8.
  const int d = toBits - QuadBits(src);
  q.R = ShiftBy(q.R, d);
  q.G = ShiftBy(q.G, d);
  q.B = ShiftBy(q.B, d);
  q.A = ShiftBy(q.A, d);
  return q;
}

// Equal layouts: the bytes of the smaller row.
void SamePixelBytes(Raster1DAbstract& dst, const Raster1DAbstract& src) {
  // The smaller width keeps the copy inside both blocks; pixels of a longer destination beyond it
  // keep their old content, unlike in the per-pixel conversions, which set them. memmove is needed
  // because the two rows may share memory. Callers have checked that both rows have data.
  const std::uint32_t m = std::min(dst.Size1D, src.Size1D);
  std::memmove(dst.Data1D, src.Data1D, static_cast<std::size_t>(RowBytes(dst.GetPlanes(), m)));
}

}  // namespace

// --- three-channel interface -------------------------------------------------

std::uint64_t Raster1DRGBAbstract::SampleIndex(std::uint32_t x, int channel) const {
  // The channel count is asked of the actual row, so the same code serves both interfaces: pixel
  // 2, channel 1 is sample 7 on a three-channel row and 9 on a four-channel one. The product is
  // formed in 64 bits so that SampleAt and StoreSample can detect an index that is too large.
  return static_cast<std::uint64_t>(ChannelsOf(*this)) * x + static_cast<std::uint64_t>(channel);
}

void Raster1DRGBAbstract::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  if (out == nullptr) return;
  out->R = SampleAt(*this, SampleIndex(x, 0));
  out->G = SampleAt(*this, SampleIndex(x, 1));
  out->B = SampleAt(*this, SampleIndex(x, 2));
}

int Raster1DRGBAbstract::Channels() const { return 3; }

void Raster1DRGBAbstract::Set(const Raster1DAbstract& src) {
  if (Data1D == nullptr || src.Data1D == nullptr) return;
  // The longer width makes this row's pixels past the source's end 0; when the source is the
  // longer one, the surplus stores are dropped by SetSample.
  const std::uint32_t n = std::max(Size1D, src.Size1D);
  const int ch = ChannelsOf(src);
  const int dpc = GetPlanes() / 3;
  const int spc = src.GetPlanes() / ch;
  // Used for the layout test and for gray sources. A 5-6-5 source gives 8 - 5 = 3 on a 24-bit row,
  // so it is not mistaken for an equal layout; its real shift is worked out in QuadAt.
  const int d = static_cast<std::int8_t>(dpc - spc);
  // The channel count must match too: a 4 x 8 source also has d = 0, but its pixels are four bytes
  // apart.
  if (d == 0 && ch == 3) {
    SamePixelBytes(*this, src);
    return;
  }
  // From the end, so that a row that shares its bytes with a narrower source
  // reads each source pixel before overwriting it.
  if (ch == 1) {
    for (std::uint32_t x = n; x-- > 0;) {
      const std::uint32_t v = ShiftBy(src.GetValue1D(x), d);
      for (int c = 0; c < 3; ++c) StoreSample(*this, 3ull * x + c, v);
    }
    return;
  }
  // A colour source goes channel by channel, shifted to this row's sample
  // width; alpha is dropped.
  for (std::uint32_t x = n; x-- > 0;) {
    const ColorQuad q = QuadAt(src, x, dpc);
    StoreSample(*this, 3ull * x, q.R);
    StoreSample(*this, 3ull * x + 1, q.G);
    StoreSample(*this, 3ull * x + 2, q.B);
  }
}

// `depth` supplies only the bit depth and a width, while the pixels come from `value`. An 8-bit
// `depth` on a row of 16-bit channels gives a shift of 8. The inner loop stops at three channels,
// which leaves alpha as it was on four-channel rows.
void Raster1DRGBAbstract::SetGray(const Raster1DAbstract& depth, const Raster1DAbstract& value) {
  const int ch = ChannelsOf(*this);
  const int dpc = GetPlanes() / ch;
  const int rpc = depth.GetPlanes() / ChannelsOf(depth);
  const int d = static_cast<std::int8_t>(dpc - rpc);
  const std::uint32_t n = std::max(Size1D, depth.Size1D);
  for (std::uint32_t x = n; x-- > 0;) {
    const std::uint32_t v = ShiftBy(value.GetValue1D(x), d);
    for (int c = 0; c < 3; ++c) StoreSample(*this, SampleIndex(x, c), v);
  }
}

// Values are stored as they come, without scaling, so the caller must bring them to this row's
// sample width first. The four-channel version uses this body for its first three samples.
void Raster1DRGBAbstract::SetColor(std::uint32_t x, const ColorQuad* colour) {
  if (colour == nullptr) return;
  StoreSample(*this, SampleIndex(x, 0), colour->R);
  StoreSample(*this, SampleIndex(x, 1), colour->G);
  StoreSample(*this, SampleIndex(x, 2), colour->B);
}

std::uint32_t Raster1DRGBAbstract::GetR(std::uint32_t x) const { return SampleAt(*this, SampleIndex(x, 0)); }
std::uint32_t Raster1DRGBAbstract::GetG(std::uint32_t x) const { return SampleAt(*this, SampleIndex(x, 1)); }
std::uint32_t Raster1DRGBAbstract::GetB(std::uint32_t x) const { return SampleAt(*this, SampleIndex(x, 2)); }
void Raster1DRGBAbstract::SetR(std::uint32_t x, std::uint32_t v) { StoreSample(*this, SampleIndex(x, 0), v); }
void Raster1DRGBAbstract::SetG(std::uint32_t x, std::uint32_t v) { StoreSample(*this, SampleIndex(x, 1), v); }
void Raster1DRGBAbstract::SetB(std::uint32_t x, std::uint32_t v) { StoreSample(*this, SampleIndex(x, 2), v); }

// --- four-channel interface --------------------------------------------------

void Raster1DRGBAAbstract::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  // Here A is overwritten as well, and beyond the row it becomes 0, not opaque.
  if (out == nullptr) return;
  out->R = SampleAt(*this, SampleIndex(x, 0));
  out->G = SampleAt(*this, SampleIndex(x, 1));
  out->B = SampleAt(*this, SampleIndex(x, 2));
  out->A = SampleAt(*this, SampleIndex(x, 3));
}

int Raster1DRGBAAbstract::Channels() const { return 4; }

void Raster1DRGBAAbstract::Set(const Raster1DAbstract& src) {
  if (Data1D == nullptr || src.Data1D == nullptr) return;
  // Only the depth is compared, not the channel count: a source that reports the same bits per
  // pixel is taken as having the same bytes.
  if (GetPlanes() == src.GetPlanes()) {
    SamePixelBytes(*this, src);
    return;
  }
  const int dw = GetPlanes() / 4;
  // Full alpha at this row's sample width: 255 for 8-bit samples, 65535 for 16-bit ones.
  const std::uint32_t opaque = LowBitsMask(dw);
  const int ch = ChannelsOf(src);
  const std::uint32_t n = std::max(Size1D, src.Size1D);
  // Pixels past the source's end become 0 in all channels for a four-channel source, but black
  // with opaque alpha for the others, since alpha is then filled in regardless of x. The
  // descending order matters here for the same reason as in the three-channel Set.
  for (std::uint32_t x = n; x-- > 0;) {
    ColorQuad q;
    if (ch == 1) {
      q.R = q.G = q.B = ShiftBy(src.GetValue1D(x), dw - src.GetPlanes());
      q.A = opaque;
    } else {
      q = QuadAt(src, x, dw);
      if (ch < 4) q.A = opaque;
    }
    SetColor(x, &q);
  }
}

void Raster1DRGBAAbstract::SetColor(std::uint32_t x, const ColorQuad* colour) {
  if (colour == nullptr) return;
  // The class name is required: an unqualified call would be virtual and come straight back to
  // this method.
  Raster1DRGBAbstract::SetColor(x, colour);
  StoreSample(*this, SampleIndex(x, 3), colour->A);
}

std::uint32_t Raster1DRGBAAbstract::GetA(std::uint32_t x) const { return SampleAt(*this, SampleIndex(x, 3)); }
void Raster1DRGBAAbstract::SetA(std::uint32_t x, std::uint32_t v) { StoreSample(*this, SampleIndex(x, 3), v); }

// --- 5-6-5 -------------------------------------------------------------------

Raster1DRGB565::Raster1DRGB565(std::uint32_t n) {
  std::size_t bytes = 0;
  // Size1D is set only together with Data1D, so after a failure the row has 0 pixels. A row built
  // through Allocate1D keeps the requested width even then.
  if (CheckedBytes(n, 2, bytes)) Data1D = static_cast<std::uint8_t*>(MemAlloc(bytes));
  if (Data1D != nullptr) Size1D = n;
}

// Moves word bits 15-11 to bits 7-3. The component readers must name the 16-bit row's GetValue1D,
// because this class's own one is built from them and would recurse without end. The low bits are
// not filled up: word 0xFFFF reads as red 248, green 252, blue 248.
std::uint32_t Raster1DRGB565::GetRed(std::uint32_t x) const {
  return (Raster1DInt16::GetValue1D(x) >> 8) & 0xF8u;
}
std::uint32_t Raster1DRGB565::GetGreen(std::uint32_t x) const {
  return (Raster1DInt16::GetValue1D(x) >> 3) & 0xFCu;
}
std::uint32_t Raster1DRGB565::GetBlue(std::uint32_t x) const {
  return (Raster1DInt16::GetValue1D(x) & 0x1Fu) << 3;
}

// Red lies in the lowest byte, as in the packed values of the other colour rows. Word 0xFFFF gives
// 0xF8FCF8.
std::uint32_t Raster1DRGB565::GetValue1D(std::uint32_t x) const {
  return GetRed(x) + 256u * GetGreen(x) + 65536u * GetBlue(x);
}

// Inverse of GetValue1D, keeping the top 5, 6 and 5 bits of the three bytes: 0xF8FCF8 becomes
// 0xF800 | 0x07E0 | 0x001F = 0xFFFF. Bits 24 and up are ignored.
void Raster1DRGB565::SetValue1D(std::uint32_t x, std::uint32_t v) {
  Raster1DInt16::SetValue1D(x, ((v & 0xF8u) << 8) | ((v & 0xFC00u) >> 5) | ((v & 0xF80000u) >> 19));
}

void Raster1DRGB565::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  if (out == nullptr) return;
  out->R = GetRed(x);
  out->G = GetGreen(x);
  out->B = GetBlue(x);
  out->A = 0;
}

int Raster1DRGB565::GetPlanes() const { return 16; }
int Raster1DRGB565::Channels() const { return 3; }
void Raster1DRGB565::Get(Raster1DAbstract& dst) const {
  // The 16-bit row's Get over a plain 16-bit view of the same words, so that
  // its per-pixel paths, too, read the words and not the expanded colour.
  BufferRow<Raster1DInt16> words(Data1D, Size1D);
  words.Get(dst);
}

void Raster1DRGB565::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr || Data1D == nullptr) return;
  for (std::uint32_t x = 0; x < Size1D; ++x, buf += 3) {
    buf[0] = static_cast<std::uint8_t>(GetRed(x));
    buf[1] = static_cast<std::uint8_t>(GetGreen(x));
    buf[2] = static_cast<std::uint8_t>(GetBlue(x));
  }
}

void Raster1DRGB565::Set(const Raster1DAbstract& src) {
  if (Data1D == nullptr || src.Data1D == nullptr) return;
  const int ch = ChannelsOf(src);
  // The depth alone would not do: a 16-bit gray row has 16 planes too, but its words are not
  // packed colours. It takes the gray path with a shift of 8 - 16 = -8.
  if (ch == 3 && src.GetPlanes() == 16) {
    SamePixelBytes(*this, src);
    return;
  }
  // Its samples are whole words, so every other source is brought to 8 bits
  // per channel and packed through SetColor.
  const std::uint32_t n = std::max(Size1D, src.Size1D);
  for (std::uint32_t x = n; x-- > 0;) {
    ColorQuad q;
    if (ch == 1)
      q.R = q.G = q.B = ShiftBy(src.GetValue1D(x), 8 - src.GetPlanes());
    else
      q = QuadAt(src, x, 8);
    SetColor(x, &q);
  }
}

// Sample i is word i, so samples and pixels coincide here. The qualified calls hand over the raw
// word, where this class's GetValue1D would give the expanded colour.
std::uint32_t Raster1DRGB565::GetSample(std::uint32_t i) const { return Raster1DInt16::GetValue1D(i); }
void Raster1DRGB565::SetSample(std::uint32_t i, std::uint32_t v) { Raster1DInt16::SetValue1D(i, v); }

// Replaces the shared body, which would write three samples, here three whole words, for each
// pixel. The shift aims at 8 bits per channel because that is what SetColor packs.
void Raster1DRGB565::SetGray(const Raster1DAbstract& depth, const Raster1DAbstract& value) {
  const int d = 8 - depth.GetPlanes() / ChannelsOf(depth);
  const std::uint32_t n = std::max(Size1D, depth.Size1D);
  for (std::uint32_t x = n; x-- > 0;) {
    ColorQuad q;
    q.R = q.G = q.B = ShiftBy(value.GetValue1D(x), d);
    SetColor(x, &q);
  }
}

// Low bits are cut, not rounded, and bits above the eighth are lost. Colour (255, 128, 0) packs to
// 0xF800 | 0x0400 = 0xFC00 and reads back as (248, 128, 0). Alpha has no place in the word and is
// ignored.
void Raster1DRGB565::SetColor(std::uint32_t x, const ColorQuad* colour) {
  if (colour == nullptr || !HasPixel(x)) return;
  Raster1DInt16::SetValue1D(x, ((colour->B & 0xF8u) >> 3) | ((colour->G & 0xFCu) << 3) |
                                   ((colour->R & 0xF8u) << 8));
}

// --- 3 x 8 -------------------------------------------------------------------

Raster1DRGB24::Raster1DRGB24(std::uint32_t n) { Allocate1D(n); }

// Bytes 0x10, 0x20, 0x30 give 0x302010, red lowest. The offset is computed in 64 bits, as 3 * x
// can pass 32 bits on a wide row.
std::uint32_t Raster1DRGB24::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  return static_cast<std::uint32_t>(LoadLE(Data1D + 3ull * x, 3));
}

// Exactly three bytes are written, so the top byte of v is dropped and the next pixel's red stays
// intact.
void Raster1DRGB24::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (HasPixel(x)) StoreLE(Data1D + 3ull * x, 3, v);
}

void Raster1DRGB24::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  if (out == nullptr || !HasPixel(x)) return;
  const std::uint8_t* p = Data1D + 3ull * x;
  out->R = p[0];
  out->G = p[1];
  out->B = p[2];
}

int Raster1DRGB24::GetPlanes() const { return 24; }

// The helper's result tells whether it handled the shift. One that is not on a channel boundary,
// such as 4, takes bits from two channels and goes through the base body.
void Raster1DRGB24::Peel8Bit(std::uint8_t* buf, std::int8_t shift) const {
  if (!PeelBytePlane(Data1D, Size1D, 3, buf, shift)) Raster1DAbstract::Peel8Bit(buf, shift);
}

void Raster1DRGB24::Join8Bit(const std::uint8_t* buf, std::int8_t shift) {
  if (!JoinBytePlane(Data1D, Size1D, 3, buf, shift)) Raster1DAbstract::Join8Bit(buf, shift);
}

void Raster1DRGB24::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr || Data1D == nullptr) return;
  std::memmove(buf, Data1D, static_cast<std::size_t>(RowBytes(24, Size1D)));
}

std::uint32_t Raster1DRGB24::GetSample(std::uint32_t i) const {
  // The limit is a 64-bit product: with Size1D = 0x60000000 a 32-bit one would wrap to 0x20000000
  // and cut off valid samples.
  if (Data1D == nullptr || i >= 3ull * Size1D) return 0;
  return Data1D[i];
}

void Raster1DRGB24::SetSample(std::uint32_t i, std::uint32_t v) {
  // Keeps the low byte without clamping: 0x1FF is stored as 0xFF.
  if (Data1D != nullptr && i < 3ull * Size1D) Data1D[i] = static_cast<std::uint8_t>(v);
}

// --- 3 x 16 ------------------------------------------------------------------

Raster1DRGB48::Raster1DRGB48(std::uint32_t n) { Allocate1D(n); }

// Takes the high byte of each little-endian sample, so a red of 0x1234 contributes 0x12.
std::uint32_t Raster1DRGB48::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  const std::uint8_t* p = Data1D + 6ull * x;
  return p[1] + 256u * p[3] + 65536u * p[5];
}

void Raster1DRGB48::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (!HasPixel(x)) return;
  std::uint8_t* p = Data1D + 6ull * x;
  // Times 257 repeats the byte in both halves: 0xAB becomes 0xABAB and 255 becomes 65535, the full
  // range. GetValue1D then returns the same byte.
  for (int c = 0; c < 3; ++c) StoreLE(p + 2 * c, 2, ((v >> (8 * c)) & 0xFFu) * 257u);
}

void Raster1DRGB48::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  if (out == nullptr || !HasPixel(x)) return;
  const std::uint8_t* p = Data1D + 6ull * x;
  out->R = static_cast<std::uint32_t>(LoadLE(p, 2));
  out->G = static_cast<std::uint32_t>(LoadLE(p + 2, 2));
  out->B = static_cast<std::uint32_t>(LoadLE(p + 4, 2));
}

int Raster1DRGB48::GetPlanes() const { return 48; }

void Raster1DRGB48::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr || Data1D == nullptr) return;
  // The sample count can pass 32 bits on very wide rows; convert in pieces.
  constexpr std::uint32_t kPiece = 1u << 30;
  // Counts samples, not pixels: a row of 2^31 pixels has 6 * 2^30 samples and takes six pieces.
  std::uint64_t left = 3ull * Size1D;
  const std::uint8_t* from = Data1D;
  while (left > 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kPiece));
    ConvertRow<16, 8>(buf, from, n);
    // Each sample yields one byte but occupies two in the source, hence the different steps.
    buf += n;
    from += 2ull * n;
    left -= n;
  }
}

std::uint32_t Raster1DRGB48::GetSample(std::uint32_t i) const {
  if (Data1D == nullptr || i >= 3ull * Size1D) return 0;
  return static_cast<std::uint32_t>(LoadLE(Data1D + 2ull * i, 2));
}

void Raster1DRGB48::SetSample(std::uint32_t i, std::uint32_t v) {
  if (Data1D != nullptr && i < 3ull * Size1D) StoreLE(Data1D + 2ull * i, 2, v);
}

// --- 4 x 8 -------------------------------------------------------------------

Raster1DRGBA32::Raster1DRGBA32(std::uint32_t n) { Allocate1D(n); }

std::uint32_t Raster1DRGBA32::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  return static_cast<std::uint32_t>(LoadLE(Data1D + 4ull * x, 4));
}

void Raster1DRGBA32::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (HasPixel(x)) StoreLE(Data1D + 4ull * x, 4, v);
}

void Raster1DRGBA32::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  if (out == nullptr || !HasPixel(x)) return;
  const std::uint8_t* p = Data1D + 4ull * x;
  out->R = p[0];
  out->G = p[1];
  out->B = p[2];
  out->A = p[3];
}

int Raster1DRGBA32::GetPlanes() const { return 32; }

void Raster1DRGBA32::Peel8Bit(std::uint8_t* buf, std::int8_t shift) const {
  if (!PeelBytePlane(Data1D, Size1D, 4, buf, shift)) Raster1DAbstract::Peel8Bit(buf, shift);
}

void Raster1DRGBA32::Join8Bit(const std::uint8_t* buf, std::int8_t shift) {
  if (!JoinBytePlane(Data1D, Size1D, 4, buf, shift)) Raster1DAbstract::Join8Bit(buf, shift);
}

void Raster1DRGBA32::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr || Data1D == nullptr) return;
  const std::uint8_t* p = Data1D;
  // Alpha is skipped, not blended in: the colour bytes go out as stored.
  for (std::uint32_t x = 0; x < Size1D; ++x, p += 4, buf += 3) {
    buf[0] = p[0];
    buf[1] = p[1];
    buf[2] = p[2];
  }
}

std::uint32_t Raster1DRGBA32::GetSample(std::uint32_t i) const {
  if (Data1D == nullptr || i >= 4ull * Size1D) return 0;
  return Data1D[i];
}

void Raster1DRGBA32::SetSample(std::uint32_t i, std::uint32_t v) {
  if (Data1D != nullptr && i < 4ull * Size1D) Data1D[i] = static_cast<std::uint8_t>(v);
}

// --- 4 x 16 ------------------------------------------------------------------

Raster1DRGBA64::Raster1DRGBA64(std::uint32_t n) { Allocate1D(n); }

std::uint32_t Raster1DRGBA64::GetValue1D(std::uint32_t x) const {
  if (!HasPixel(x)) return 0;
  const std::uint8_t* p = Data1D + 8ull * x;
  // The casts come before the shifts because a byte is promoted to a signed int, which a top byte
  // of 128 or more shifted by 24 would overflow.
  return p[1] | (static_cast<std::uint32_t>(p[3]) << 8) | (static_cast<std::uint32_t>(p[5]) << 16) |
         (static_cast<std::uint32_t>(p[7]) << 24);
}

void Raster1DRGBA64::SetValue1D(std::uint32_t x, std::uint32_t v) {
  if (!HasPixel(x)) return;
  std::uint8_t* p = Data1D + 8ull * x;
  // Same widening as in the 48-bit row, here for alpha too, so a full 255 stays fully opaque at
  // 65535.
  for (int c = 0; c < 4; ++c) StoreLE(p + 2 * c, 2, ((v >> (8 * c)) & 0xFFu) * 257u);
}

int Raster1DRGBA64::GetPlanes() const { return 64; }

void Raster1DRGBA64::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr || Data1D == nullptr) return;
  const std::uint8_t* p = Data1D;
  for (std::uint32_t x = 0; x < Size1D; ++x, p += 8, buf += 3) {
    // The odd offsets are the high bytes of the samples; low bytes are cut off without rounding,
    // so 0x12FF gives 0x12.
    buf[0] = p[1];
    buf[1] = p[3];
    buf[2] = p[5];
  }
}

// This row has no GetColor1D of its own; the four-channel base reads its colours through here.
// Beyond the row a quad is therefore set to 0, where the 24-, 32- and 48-bit rows leave it
// unchanged.
std::uint32_t Raster1DRGBA64::GetSample(std::uint32_t i) const {
  if (Data1D == nullptr || i >= 4ull * Size1D) return 0;
  return static_cast<std::uint32_t>(LoadLE(Data1D + 2ull * i, 2));
}

void Raster1DRGBA64::SetSample(std::uint32_t i, std::uint32_t v) {
  if (Data1D != nullptr && i < 4ull * Size1D) StoreLE(Data1D + 2ull * i, 2, v);
}

// --- bit planes ---------------------------------------------------------------

void Raster1DRGB565::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const { Raster1DAbstract::Peel1Bit(buf, plane); }
// Named explicitly so that planes refer to the packed colour and not to the 16-bit word. Bits 0 to
// 2 of that value, the lowest of red, read as 0 and are masked away by SetValue1D.
void Raster1DRGB565::Join1Bit(const std::uint8_t* buf, std::int8_t plane) { Raster1DAbstract::Join1Bit(buf, plane); }
// The number passed along is the row's bits per pixel and has to agree with GetPlanes(); the same
// holds for the three methods below.
void Raster1DRGB24::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 24, buf, plane);
}
void Raster1DRGB24::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 24, buf, plane);
}
void Raster1DRGBA32::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  plane_bits::PeelRowPlane(*this, 32, buf, plane);
}
void Raster1DRGBA32::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  plane_bits::JoinRowPlane(*this, 32, buf, plane);
}
