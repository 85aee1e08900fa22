// Row copies between every pair of the ten single-channel depths, checked
// against a reference model written from the copy rules alone: which path a
// class takes for a partner depth, and what each path does to one value.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "raster/raster1d.h"
#include "raster/row_factory.h"

namespace {

using Bits = std::uint64_t;  // the stored pixel, as raw bits of its depth

const int kDepths[] = {1, 2, 4, 8, 16, 24, 32, 64, -32, -64};

// --- model of one stored value ---------------------------------------------

std::uint32_t ModelLow32OfTruncation(double d) {
  if (std::isnan(d)) return 0;
  // The limits are tested before the cast, which is undefined for a double outside the 64-bit
  // range. 2^63 is the first value that does not fit, hence >=, while -2^63 itself still fits.
  if (d >= 9223372036854775808.0) return 0xFFFFFFFFu;  // INT64_MAX
  if (d < -9223372036854775808.0) return 0;            // INT64_MIN
  const auto i = static_cast<std::int64_t>(std::trunc(d));
  // Keeps the low half, so values wrap instead of clamping: 5e9 gives 705032704 and -1.0 gives
  // 0xFFFFFFFF, while -0.25 has already been truncated to 0.
  return static_cast<std::uint32_t>(i & 0xFFFFFFFF);
}

// Rounds to the nearest single without an out-of-range cast, which C++ leaves undefined. The bound
// is 2^128 - 2^103, halfway between FLT_MAX and 2^128; that tie and larger magnitudes become
// infinity, slightly smaller ones round down to FLT_MAX.
Bits FloatBits(double d) {
  float f;
  if (std::isnan(d))
    f = std::numeric_limits<float>::quiet_NaN();
  else if (std::fabs(d) >= 0x1.ffffffp127)  // rounds past FLT_MAX
    f = d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  else
    f = static_cast<float>(d);
  return std::bit_cast<std::uint32_t>(f);
}

std::uint32_t ModelGet32(int p, Bits s) {
  switch (p) {
    case 64: return static_cast<std::uint32_t>(s >> 32);
    case -32: return ModelLow32OfTruncation(std::bit_cast<float>(static_cast<std::uint32_t>(s)));
    // Maps 0..1 onto the 32-bit range with rounding: 0.25 gives 1073741824.25 and so 1073741824.
    // Larger results wrap, so 2.0 gives 4294967294.
    case -64: return ModelLow32OfTruncation(std::bit_cast<double>(s) * 4294967295.0 + 0.5);
    default: return static_cast<std::uint32_t>(s);
  }
}

double ModelGetD(int p, Bits s) {
  switch (p) {
    case -32: return std::bit_cast<float>(static_cast<std::uint32_t>(s));
    case -64: return std::bit_cast<double>(s);
    default: return static_cast<double>(s);
  }
}

// Depths differ in how they take a value that is too large: 1, 2 and 8 bits saturate, while 4, 16
// and 24 bits wrap. The value 300 becomes 255 in 8 bits but 12 in 4 bits.
Bits ModelSet32(int p, std::uint32_t v) {
  switch (p) {
    case 1: return v != 0 ? 1 : 0;
    case 2: return std::min<std::uint32_t>(v, 3);
    case 4: return v % 16;
    case 8: return std::min<std::uint32_t>(v, 255);
    case 16: return v % 65536;
    case 24: return v % 16777216;
    case 32: return v;
    // Both halves get the same value, so reading the upper half returns v: 5 is stored as 5 * 2^32
    // + 5.
    case 64: return (Bits{v} << 32) | v;
    case -32: return FloatBits(static_cast<double>(v));
    case -64: return std::bit_cast<Bits>(v * 1.0 / 4294967295.0);
  }
  return 0;
}

Bits ModelSetD(int p, double d) {
  switch (p) {
    // Values that are too large clamp, but negatives wrap: -1.0 is stored as 0xFFFFFFFF. NaN fails
    // the comparison and becomes 0 in the helper.
    case 32: return d > 4294967295.0 ? 0xFFFFFFFFu : ModelLow32OfTruncation(d);
    case 64:
      if (std::isnan(d) || d < 1.0) return 0;
      if (d >= 18446744073709551616.0) return ~Bits{0};
      return static_cast<Bits>(d);
    case -32: return FloatBits(d);
    case -64: return std::bit_cast<Bits>(d);
    default: return ModelSet32(p, ModelLow32OfTruncation(d));
  }
}

// --- model of the copy paths -------------------------------------------------

// Top d bits of the endless repetition of the s-bit value v, bit by bit.
Bits ModelWiden(Bits v, int s, int d) {
  Bits r = 0;
  for (int i = 0; i < d; ++i) {
    // Reads the source from its top bit down and starts again after s bits: 0x1234 widened from 16
    // to 24 bits gives 0x123412.
    const Bits bit = (v >> (s - 1 - i % s)) & 1;
    r |= bit << (d - 1 - i);
  }
  return r;
}

Bits ModelConvert(Bits v, int s, int d) { return d > s ? ModelWiden(v, s, d) : v >> (s - d); }

std::uint32_t Shift32(std::uint32_t v, int d) {
  // Counts are taken modulo 32, which keeps the shifts defined. A distance of 32 therefore leaves
  // v as it is, and 56 shifts by 24.
  const int count = ((d % 32) + 32) % 32;
  const int back = ((-d % 32) + 32) % 32;
  if (d > 0) return v << count;
  if (d < 0) return v >> back;
  return v;
}

// The class that performs the copy picks the path: the source's class for Get, the target's for
// Set. One pair of depths can therefore take different paths in the two calls.
enum class Path { kCopy, kConvert, kRuleA, kRuleB, kRuleC, kRuleD, kGeneric, kFloat };

struct FastForms {
  int planes;
  std::vector<int> getMembers;
  Path getOther;
  std::vector<int> setMembers;
  Path setOther;
};

// The per-class table: partner depths handed to ConvertRow and the rule for
// the other positive depths.
const FastForms kClasses[] = {
    {1, {4, 8, 16, 24, 32, 64}, Path::kRuleA, {4, 8, 16, 32}, Path::kRuleB},
    {2, {}, Path::kGeneric, {}, Path::kGeneric},
    {4, {1, 8, 16, 32}, Path::kGeneric, {1, 8, 16, 32}, Path::kGeneric},
    {8, {1, 4, 16, 24, 32, 64}, Path::kRuleC, {1, 4, 16, 24, 32}, Path::kRuleD},
    {16, {1, 4, 8, 24, 32}, Path::kRuleC, {1, 4, 8, 24, 32}, Path::kRuleD},
    {24, {8, 16, 32, 64}, Path::kGeneric, {1, 8, 16, 32}, Path::kGeneric},
    {32, {1, 4, 8, 16, 24, 64}, Path::kRuleC, {1, 4, 8, 16, 24}, Path::kRuleD},
    {64, {}, Path::kGeneric, {1, 8, 24, 32}, Path::kGeneric},
};

const FastForms* ClassOf(int planes) {
  for (const auto& c : kClasses)
    if (c.planes == planes) return &c;
  // Float depths have no entry; GetPath and SetPath branch off for them before they dereference
  // the result.
  return nullptr;
}

bool Has(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

Path GetPath(int ps, int pd) {
  if (ps < 0) return Path::kFloat;
  const FastForms* c = ClassOf(ps);
  if (Has(c->getMembers, pd)) return Path::kConvert;
  if (pd == ps) return Path::kCopy;
  if (pd > 0 && c->getOther != Path::kGeneric) return c->getOther;
  return Path::kGeneric;
}

Path SetPath(int ps, int pd) {
  if (pd < 0) return Path::kFloat;
  const FastForms* c = ClassOf(pd);
  // Here the target owns the table row and ps is the partner: 2 -> 8 takes rule D, but the generic
  // path in GetPath.
  if (Has(c->setMembers, ps)) return Path::kConvert;
  if (pd == ps) return Path::kCopy;
  if (ps > 0 && c->setOther != Path::kGeneric) return c->setOther;
  return Path::kGeneric;
}

double IntScale(int p) { return p >= 32 ? 4294967295.0 : std::ldexp(1.0, p) - 1.0; }

// One pixel through the generic Get (src -> dst).
Bits GenericGetPixel(int ps, int pd, Bits s) {
  if (ps == pd) return s;
  if (ps < 0) return ModelSetD(pd, ModelGetD(ps, s));
  if (pd < 0) return ModelSetD(pd, ModelGet32(ps, s) * std::ldexp(1.0, ps));
  // Both depths are capped at 32 because the value in hand has 32 bits: for 64 -> 8 the upper half
  // moves right by 32 - 8 = 24.
  return ModelSet32(pd, Shift32(ModelGet32(ps, s), std::min(pd, 32) - std::min(ps, 32)));
}

// One pixel through the generic Set (dst from src).
Bits GenericSetPixel(int ps, int pd, Bits s) {
  if (ps == pd) return s;
  if (ps < 0 || pd < 0) return ModelSetD(pd, ModelGetD(ps, s));
  if (pd > ps) {
    std::uint64_t k = 0;
    // Each set bit of k places one copy of the source, so 2 -> 4 has k = 5 and turns 2 into 10.
    // For 64-bit targets the positions fold: 16 -> 64 has e = 48, 32, 16 and 0, which leaves k =
    // 0x10001. OR keeps coinciding positions from adding up.
    for (int e = pd - ps; e >= 0; e -= ps) k |= std::uint64_t{1} << (e % 32);
    return ModelSet32(pd, static_cast<std::uint32_t>(ModelGet32(ps, s) * k));
  }
  // The distance is not capped as in the generic Get: 64 -> 4 gives -60, which Shift32 reduces to
  // a right shift by 28.
  return ModelSet32(pd, Shift32(ModelGet32(ps, s), pd - ps));
}

Bits FloatGetPixel(int ps, int pd, Bits s) {
  if (pd == ps) return s;
  const double v = ModelGetD(ps, s);
  if (pd < 0) return ModelSetD(pd, v);
  const double scale = IntScale(pd);
  std::uint32_t out = 0;
  // Above 1.0 the result is full scale; from 0 to 1 the product is truncated, so 0.5 into 8 bits
  // is 127. Negative values and NaN fail both tests and keep 0.
  if (v > 1.0) out = static_cast<std::uint32_t>(scale);
  else if (v >= 0.0) out = static_cast<std::uint32_t>(v * scale);
  return ModelSet32(pd, out);
}

Bits FloatSetPixel(int ps, int pd, Bits s) {
  if (pd == ps) return s;
  if (ps < 0) return ModelSetD(pd, ModelGetD(ps, s));
  return ModelSetD(pd, ModelGet32(ps, s) * IntScale(ps));
}

Bits RulePixel(Path path, int ps, int pd, Bits s) {
  const std::uint32_t v = ModelGet32(ps, s);
  switch (path) {
    case Path::kRuleA: {
      // A set bit becomes the target's largest value, 2 * 2 - 1 = 3 for 1 -> 2. Shifting by pd - 1
      // and then doubling avoids a shift by the full 32 bits.
      const std::uint32_t top = static_cast<std::uint32_t>((1u << ((pd - 1) % 32)) * 2u - 1u);
      return ModelSet32(pd, v ? top : 0);
    }
    // The threshold is the top bit of the source: 2-bit values 2 and 3 give 1. For 64 bits the
    // count is 63 % 32 = 31, the top bit of the upper half.
    case Path::kRuleB: return v >= (1u << ((ps - 1) % 32)) ? 1 : 0;
    case Path::kRuleC: return ModelSet32(pd, Shift32(v, pd - ps));
    case Path::kRuleD: {
      const std::uint32_t cut = pd >= 32 ? 0xFFFFFFFFu : (1u << pd) - 1u;
      return ModelSet32(pd, Shift32(v, pd - ps) & cut);
    }
    default: return 0;
  }
}

Bits ModelCopy(bool isGet, int ps, int pd, Bits s) {
  const Path path = isGet ? GetPath(ps, pd) : SetPath(ps, pd);
  switch (path) {
    case Path::kCopy: return s;
    case Path::kConvert: return ModelConvert(s, ps, pd);
    case Path::kGeneric: return isGet ? GenericGetPixel(ps, pd, s) : GenericSetPixel(ps, pd, s);
    case Path::kFloat: return isGet ? FloatGetPixel(ps, pd, s) : FloatSetPixel(ps, pd, s);
    default: return RulePixel(path, ps, pd, s);
  }
}

// --- probes --------------------------------------------------------------------

struct Probe {
  bool viaDouble;
  std::uint32_t value;
  double dvalue;
};

std::vector<Probe> ProbesFor(int p) {
  if (p < 0)
    return {{true, 0, 0.0}, {true, 0, 1.0}, {true, 0, 0.5}, {true, 0, 1.5},
            {true, 0, -0.25}, {true, 0, 0.3}, {false, 7, 0.0}};
  if (p == 64)
    return {{false, 0, 0}, {false, 1, 0}, {true, 0, 9223372036854775808.0},
            {false, 0xFFFFFFFFu, 0}, {true, 0, 18446744073709551616.0},
            {true, 0, 81985529216486895.0}};
  if (p == 32)
    return {{false, 0, 0}, {false, 1, 0}, {false, 0x80000000u, 0}, {false, 0xFFFFFFFFu, 0},
            {true, 0, 4294967296.0}, {false, 0xA5A5A5A5u, 0}};
  // Depths 1 to 24 arrive here, so the shift stays below 32. The probe max + 1 separates
  // saturating from wrapping depths: 256 is stored as 255 in 8 bits, 16 as 0 in 4 bits.
  const std::uint32_t max = (1u << p) - 1u;
  return {{false, 0, 0}, {false, 1, 0}, {false, 1u << (p - 1), 0}, {false, max, 0},
          {false, max + 1, 0}, {false, 0xA5A5A5A5u & max, 0}};
}

// Returns the bits the model expects, not bits read back from the row, so a setter that deviates
// shows up as a copy mismatch.
Bits Apply(Raster1DAbstract& row, int p, std::uint32_t x, const Probe& probe) {
  if (probe.viaDouble) {
    row.SetValue1Dd(x, probe.dvalue);
    return ModelSetD(p, probe.dvalue);
  }
  row.SetValue1D(x, probe.value);
  return ModelSet32(p, probe.value);
}

// Takes 64-bit and float pixels straight from memory, low byte first, because GetValue1D returns a
// mapped or halved value for them.
Bits ReadBits(const Raster1DAbstract& row, int p, std::uint32_t x) {
  auto raw = [&](int bytes) {
    Bits v = 0;
    for (int k = 0; k < bytes; ++k)
      v |= Bits{row.Data1D[static_cast<std::size_t>(x) * bytes + k]} << (8 * k);
    return v;
  };
  if (p == 64 || p == -64) return raw(8);
  if (p == -32) return raw(4);
  return row.GetValue1D(x);
}

std::unique_ptr<Raster1DAbstract> MakeRow(std::uint32_t width, int planes) {
  std::unique_ptr<Raster1DAbstract> row(CreateRaster1D(width, planes));
  if (row) row->Cleanup();
  return row;
}

std::string Name(bool isGet, int ps, int pd, std::uint32_t w) {
  return std::string(isGet ? "Get " : "Set ") + std::to_string(ps) + " -> " + std::to_string(pd) +
         " width " + std::to_string(w);
}

TEST(CopyModelTest, EveryPairOfDepthsBothWays) {
  const std::uint32_t kWidths[] = {1, 3, 7, 13};
  for (int ps : kDepths) {
    for (int pd : kDepths) {
      for (std::uint32_t w : kWidths) {
        for (bool isGet : {true, false}) {
          SCOPED_TRACE(Name(isGet, ps, pd, w));
          auto src = MakeRow(w, ps);
          auto dst = MakeRow(w, pd);
          ASSERT_TRUE(src && dst);
          const std::vector<Probe> probes = ProbesFor(ps);
          std::vector<Bits> model(w);
          // Adding w moves the starting probe, so narrow rows do not just test zero: with six
          // probes, width 1 uses probe 1 and width 3 uses probes 3 to 5.
          for (std::uint32_t x = 0; x < w; ++x)
            model[x] = Apply(*src, ps, x, probes[(x + w) % probes.size()]);
          // A background in the target that every copy has to replace.
          for (std::uint32_t x = 0; x < w; ++x) dst->SetValue1D(x, 0x5A5A5A5Au);
          if (isGet)
            src->Get(*dst);
          else
            dst->Set(*src);
          for (std::uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(ReadBits(*dst, pd, x), ModelCopy(isGet, ps, pd, model[x]))
                << "pixel " << x << " source bits " << model[x];
        }
      }
    }
  }
}

// Rows of unequal width: the per-class forms convert the shorter row's count
// and leave a longer target's other pixels; the generic forms run over the
// longer count, so a longer target receives converted zeros. Reads and writes
// past either row would show under the address sanitizer.
TEST(CopyModelTest, UnequalWidthsEveryPair) {
  struct Widths {
    std::uint32_t src;
    std::uint32_t dst;
  };
  for (int ps : kDepths) {
    for (int pd : kDepths) {
      for (const Widths w : {Widths{5, 11}, Widths{11, 5}}) {
        for (bool isGet : {true, false}) {
          SCOPED_TRACE(Name(isGet, ps, pd, w.src) + " into " + std::to_string(w.dst));
          const Path path = isGet ? GetPath(ps, pd) : SetPath(ps, pd);
          if (path == Path::kCopy) continue;  // whole bytes; covered elsewhere
          auto src = MakeRow(w.src, ps);
          auto dst = MakeRow(w.dst, pd);
          const std::vector<Probe> probes = ProbesFor(ps);
          std::vector<Bits> model(w.src);
          for (std::uint32_t x = 0; x < w.src; ++x)
            model[x] = Apply(*src, ps, x, probes[x % probes.size()]);
          std::vector<Bits> background(w.dst);
          for (std::uint32_t x = 0; x < w.dst; ++x) {
            dst->SetValue1D(x, 0x5A5A5A5Au);
            // What the background stores depends on the depth, 255 in 8 bits but 0xA in 4, so it
            // is read back as the reference.
            background[x] = ReadBits(*dst, pd, x);
          }
          if (isGet)
            src->Get(*dst);
          else
            dst->Set(*src);
          // kFloat counts among the per-class forms, so a float row's copy must leave the surplus
          // target pixels alone.
          const bool generic = path == Path::kGeneric;
          for (std::uint32_t x = 0; x < w.dst; ++x) {
            Bits expected;
            if (x < w.src)
              expected = ModelCopy(isGet, ps, pd, model[x]);
            else if (generic)
              expected = ModelCopy(isGet, ps, pd, 0);
            else
              expected = background[x];
            EXPECT_EQ(ReadBits(*dst, pd, x), expected) << "pixel " << x;
          }
        }
      }
    }
  }
}

}  // namespace
