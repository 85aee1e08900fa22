/*
 * Manages the memory of a pixel row and builds its depth-independent operations on the virtual
 * GetValue1D, SetValue1D and GetPlanes. Allocate1D, Cleanup and Erase1D work on the shared Data1D
 * and Size1D, with byte counts taken from RowBytes, while Borrowed decides whether a block may be
 * freed. A row needs memory before the pixel operations have anything to work on.
 */
#include "raster/raster1d.h"

#include <cstring>

#include "base/error.h"
#include "base/memory.h"
#include "raster/raster1d_gray.h"
#include "raster/row_bits.h"
#include "raster/row_copy.h"
#include "raster/value_cast.h"

namespace {
constexpr ErrorCode kRasterOutOfMemory = (error_class::Raster << 8) | kOutOfMemoryLowByte;
}  // namespace

std::uint64_t RowBytes(Planes planes, std::uint32_t size) {
  // Widening before the negation keeps even the lowest int representable. Ten 1-bit pixels give
  // (10 + 7) / 8 = 2 bytes; three pixels at -4 planes give 12 bits, also 2 bytes.
  const std::uint64_t bits = static_cast<std::uint64_t>(planes < 0 ? -static_cast<std::int64_t>(planes)
                                                                   : planes) *
                             size;
  return (bits + 7) / 8;
}

Raster1DAbstract::~Raster1DAbstract() { Raster1DAbstract::Erase1D(); }

void Raster1DAbstract::Allocate1D(std::uint32_t n) {
  // A block of matching size keeps its contents and its Borrowed state, so a lent block stays in
  // use.
  if (Data1D != nullptr && Size1D == n) return;
  if (Data1D != nullptr) {
    if (!Borrowed) MemFree(Data1D);
    Data1D = nullptr;
  }
  // A lent block is never freed here; the new block is the row's own.
  Borrowed = 0;
  const std::uint64_t bytes = RowBytes(GetPlanes(), n);
  if (bytes <= SIZE_MAX) Data1D = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::size_t>(bytes)));
  if (Data1D == nullptr) ReportError(kRasterOutOfMemory, this);
  // Set even after a failed allocation, which is why HasPixel tests Data1D as well as the index.
  Size1D = n;
}

void Raster1DAbstract::Erase() { Erase1D(); }

void Raster1DAbstract::Erase1D() {
  // With Data1D null a repeated call frees nothing, so the destructor may follow an explicit
  // erase.
  if (!Borrowed && Data1D != nullptr) MemFree(Data1D);
  Data1D = nullptr;
  Size1D = 0;
}

void Raster1DAbstract::Cleanup() {
  if (Data1D == nullptr) return;
  std::memset(Data1D, 0, static_cast<std::size_t>(RowBytes(GetPlanes(), Size1D)));
}

std::uint32_t Raster1DAbstract::GetValue1D(std::uint32_t) const { return 0; }

double Raster1DAbstract::GetValue1Dd(std::uint32_t x) const {
  return static_cast<double>(GetValue1D(x));
}

void Raster1DAbstract::SetValue1Dd(std::uint32_t x, double v) {
  // The unsigned steps wrap negative numbers: -1.5 becomes -1 and is passed on as 0xFFFFFFFF.
  SetValue1D(x, static_cast<std::uint32_t>(static_cast<std::uint64_t>(TruncToInt64(v))));
}

void Raster1DAbstract::GetColor1D(std::uint32_t x, ColorQuad* out) const {
  if (out == nullptr) return;
  const std::uint32_t v = GetValue1D(x);
  out->R = out->G = out->B = v;
}

Planes Raster1DAbstract::GetPlanes() const { return 0; }
std::uint32_t Raster1DAbstract::GetSize1D() const { return Size1D; }
int Raster1DAbstract::Channels() const { return 1; }

void Raster1DAbstract::Get(Raster1DAbstract& dst) const { GenericGet(*this, dst); }
void Raster1DAbstract::Set(const Raster1DAbstract& src) { GenericSet(*this, src); }

void Raster1DAbstract::Get24BitRGB(std::uint8_t* buf) const {
  if (buf == nullptr) return;
  {
    BufferRow<Raster1DInt8> gray(buf, Size1D);
    gray.Set(*this);
  }
  // Spread in place from the end so that no gray byte is overwritten unread.
  for (std::uint32_t x = Size1D; x-- > 0;) {
    // With grays 10 and 20, x = 1 fills bytes 3 to 5 from buf[1], then x = 0 fills bytes 0 to 2,
    // where buf[0] is both source and target.
    const std::uint8_t v = buf[x];
    const std::size_t at = 3 * static_cast<std::size_t>(x);
    buf[at] = buf[at + 1] = buf[at + 2] = v;
  }
}

void Raster1DAbstract::Peel1Bit(std::uint8_t* buf, std::int8_t plane) const {
  if (buf == nullptr) return;
  const unsigned shift = row_bits::Count32(plane);
  BufferRow<Raster1DInt1> bits(buf, Size1D);
  for (std::uint32_t x = 0; x < Size1D; ++x) bits.SetValue1D(x, (GetValue1D(x) >> shift) & 1u);
}

void Raster1DAbstract::Join1Bit(const std::uint8_t* buf, std::int8_t plane) {
  if (buf == nullptr) return;
  const unsigned shift = row_bits::Count32(plane);
  const std::uint32_t mask = ~(1u << shift);
  // The view only reads the caller's buffer.
  BufferRow<Raster1DInt1> bits(const_cast<std::uint8_t*>(buf), Size1D);
  for (std::uint32_t x = 0; x < Size1D; ++x)
    SetValue1D(x, (GetValue1D(x) & mask) | (bits.GetValue1D(x) << shift));
}

void Raster1DAbstract::Peel8Bit(std::uint8_t* buf, std::int8_t shift) const {
  if (buf == nullptr) return;
  const unsigned s = row_bits::Count32(shift);
  for (std::uint32_t x = 0; x < Size1D; ++x)
    buf[x] = static_cast<std::uint8_t>((GetValue1D(x) >> s) & 0xFFu);
}

void Raster1DAbstract::Join8Bit(const std::uint8_t* buf, std::int8_t shift) {
  if (buf == nullptr) return;
  const unsigned s = row_bits::Count32(shift);
  // Shift 8 gives the mask 0xFFFF00FF, so 0x123456 joined with byte 0xAB becomes 0x12AB56. Above
  // shift 24 the upper part of the window falls outside the 32-bit value.
  const std::uint32_t mask = ~(0xFFu << s);
  for (std::uint32_t x = 0; x < Size1D; ++x)
    SetValue1D(x, (GetValue1D(x) & mask) | (static_cast<std::uint32_t>(buf[x]) << s));
}

int Raster1DAbstract::ReservedQuery() const { return 0; }

void Raster1DAbstract::SetPalette() { AbstractCalled("Raster1DAbstract::SetPalette"); }
