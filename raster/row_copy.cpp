#include "raster/row_copy.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/row_bits.h"

namespace {

// Copies the bytes of the smaller row between two rows of equal planes.
void CopySameDepth(const Raster1DAbstract& src, Raster1DAbstract& dst, int planes) {
  if (src.Data1D == nullptr || dst.Data1D == nullptr) return;
  const std::uint32_t m = std::min(src.Size1D, dst.Size1D);
  std::memmove(dst.Data1D, src.Data1D, static_cast<std::size_t>(RowBytes(planes, m)));
}

using row_bits::ShiftBy;

// The factor that repeats a ps-bit value downwards inside pd bits as often as
// it fits whole (1 -> 8: 255, 8 -> 16: 257, 32 -> 64: 1). A source depth of 0
// has nothing to repeat, so the loop stops after the first step.
std::uint32_t ReplicationFactor(int pd, int ps) {
  auto e = static_cast<std::int8_t>(pd - ps);
  std::uint32_t k = 0;
  while (e >= 0) {
    k |= 1u << row_bits::Count32(e);
    if (ps <= 0) break;
    e = static_cast<std::int8_t>(e - ps);
  }
  return k;
}

}  // namespace

void GenericGet(const Raster1DAbstract& src, Raster1DAbstract& dst) {
  const int ps = src.GetPlanes();
  const int pd = dst.GetPlanes();
  const std::uint32_t count = std::max(src.Size1D, dst.Size1D);
  if (pd == ps) {
    CopySameDepth(src, dst, ps);
  } else if (ps < 0) {
    for (std::uint32_t x = 0; x < count; ++x) dst.SetValue1Dd(x, src.GetValue1Dd(x));
  } else if (pd < 0) {
    for (std::uint32_t x = 0; x < count; ++x)
      dst.SetValue1Dd(x, std::ldexp(static_cast<double>(src.GetValue1D(x)), ps));
  } else {
    const int d = std::min(pd, 32) - std::min(ps, 32);
    for (std::uint32_t x = 0; x < count; ++x) dst.SetValue1D(x, ShiftBy(src.GetValue1D(x), d));
  }
}

void GenericSet(Raster1DAbstract& dst, const Raster1DAbstract& src) {
  if (dst.Data1D == nullptr || src.Data1D == nullptr) return;
  const int ps = src.GetPlanes();
  const int pd = dst.GetPlanes();
  const std::uint32_t count = std::max(src.Size1D, dst.Size1D);
  if (pd == ps) {
    CopySameDepth(src, dst, pd);
  } else if (pd < 0 || ps < 0) {
    for (std::uint32_t x = 0; x < count; ++x) dst.SetValue1Dd(x, src.GetValue1Dd(x));
  } else if (pd > ps) {
    const std::uint32_t k = ReplicationFactor(pd, ps);
    for (std::uint32_t x = 0; x < count; ++x) dst.SetValue1D(x, src.GetValue1D(x) * k);
  } else {
    const int shift = ps - pd;
    for (std::uint32_t x = 0; x < count; ++x) dst.SetValue1D(x, ShiftBy(src.GetValue1D(x), -shift));
  }
}
