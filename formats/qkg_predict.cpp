/*
 * Predicts each pixel of a bit plane from an 11-bit context of neighbours in its own plane and in
 * up to three higher planes. The writer counts pixel values per context, drops context bits that
 * do not pay for their share of the table, and flips the pixels predicted as 1; the reader repeats
 * the same flips. Contexts are read from the live plane, so direction matters: the writer runs
 * backwards over pixels not yet changed, the reader forwards over pixels already restored. The top
 * row and left column lack full contexts and get a two-bit predictor of their own.
 */
#include "formats/qkg_predict.h"

#include <algorithm>
#include <vector>

namespace {

// Colour-aware context planes of a 24-bit raster, n = 1 to 24: P, Q, R.
constexpr int kColourPlanes[24][3] = {
    {2, 9, 17},   {3, 10, 18},  {4, 11, 19},  {5, 12, 20},  {6, 13, 21},  {7, 14, 22},
    {8, 15, 23},  {16, 15, 24}, {10, 11, 17}, {11, 12, 18}, {12, 13, 19}, {13, 14, 20},
    {14, 15, 21}, {15, 16, 22}, {16, 22, 23}, {24, 23, 22}, {18, 19, 20}, {19, 20, 21},
    {20, 21, 22}, {21, 22, 23}, {22, 23, 24}, {23, 24, 0},  {24, 0, 0},   {0, 0, 0}};

constexpr int kContextBits = 11;

// A null row stands for a missing context plane and reads as zeros.
inline std::uint32_t RowBit(const std::uint8_t* row, std::uint32_t x) {
  return row == nullptr ? 0u : (row[x >> 3] >> (7 - (x & 7))) & 1u;
}

// The rows one interior row's contexts come from: plane P at y - 1 and y,
// Q and R at y, and the own plane at y - 2 (row 0 for y = 1), y - 1 and y.
// Context planes whose bits the mask removes are not extracted.
class ContextRows {
 public:
  ContextRows(const QkgPlaneSource& raster, const QkgPlane& plane, QkgContextPlanes planes,
              std::uint16_t mask)
      : raster_(raster), plane_(plane) {
    // The buffers are sized by the plane, so the raster's rows must not be wider than the plane's.
    std::size_t bytes = (static_cast<std::size_t>(plane.Width) + 7) / 8;
    // Bits 2 to 5 of the context all come from P, so P is skipped only when the mask removes all
    // four. A skipped plane reads as 0, which changes nothing: the expanded table holds the same
    // value for either state of a masked bit.
    planeP_ = (mask & 0x3C) != 0x3C ? planes.P : 0;
    planeQ_ = (mask & 0x02) == 0 ? planes.Q : 0;
    planeR_ = (mask & 0x01) == 0 ? planes.R : 0;
    if (planeP_ != 0) {
      above_.assign(bytes, 0);
      here_.assign(bytes, 0);
    }
    if (planeQ_ != 0) q_.assign(bytes, 0);
    if (planeR_ != 0) r_.assign(bytes, 0);
  }

  // Row y >= 1.
  void Select(std::uint32_t y) {
    if (planeP_ != 0) {
      raster_.PeelRow(y - 1, planeP_, above_.data());
      raster_.PeelRow(y, planeP_, here_.data());
    }
    if (planeQ_ != 0) raster_.PeelRow(y, planeQ_, q_.data());
    if (planeR_ != 0) raster_.PeelRow(y, planeR_, r_.data());
    // These point into the plane itself, not at copies, so flips made during a walk show up in
    // later contexts. For y = 1 row 0 serves as both own rows above.
    own2_ = plane_.Rows[y >= 2 ? y - 2 : 0];
    own1_ = plane_.Rows[y - 1];
    own0_ = plane_.Rows[y];
  }

  // Context of pixel x >= 1 of the selected row (11 bits).
  std::uint32_t Context(std::uint32_t x) const {
    const std::uint8_t* p1 = planeP_ != 0 ? above_.data() : nullptr;
    const std::uint8_t* p0 = planeP_ != 0 ? here_.data() : nullptr;
    const std::uint8_t* q = planeQ_ != 0 ? q_.data() : nullptr;
    const std::uint8_t* r = planeR_ != 0 ? r_.data() : nullptr;
    // Bit 0 is R, bit 1 is Q, bits 2 to 5 are P, bits 6 to 10 the own plane. The near mask 0x00FF
    // thus keeps only the pixels above left, above and left; the cross mask 0x00C3 keeps P's four
    // as well.
    return RowBit(r, x) | RowBit(q, x) << 1 | RowBit(p1, x - 1) << 2 | RowBit(p1, x) << 3 |
           RowBit(p0, x - 1) << 4 | RowBit(p0, x) << 5 | RowBit(own2_, x - 1) << 6 |
           RowBit(own2_, x) << 7 | RowBit(own1_, x - 1) << 8 | RowBit(own1_, x) << 9 |
           RowBit(own0_, x - 1) << 10;
  }

 private:
  const QkgPlaneSource& raster_;
  const QkgPlane& plane_;
  int planeP_ = 0, planeQ_ = 0, planeR_ = 0;
  std::vector<std::uint8_t> above_, here_, q_, r_;
  const std::uint8_t* own2_ = nullptr;
  const std::uint8_t* own1_ = nullptr;
  const std::uint8_t* own0_ = nullptr;
};

// Counters over `bits` context bits and the pixel value above them.
class ContextCounters {
 public:
  // The first Size() entries count zero pixels per context, the next Size() entries count ones; at
  // 11 bits that is 2 x 2048.
  std::vector<std::uint64_t> Count = std::vector<std::uint64_t>(4096, 0);
  int Bits = kContextBits;

  std::size_t Size() const { return std::size_t{1} << Bits; }

  // Merges the counters that differ only in context bit b.
  void DeleteBit(int b) {
    std::size_t entries = Size() * 2;
    std::size_t flag = std::size_t{1} << b;
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries; ++i) {
      // Merging in place works because out never passes i. With Bits = 2 and b = 0, eight counters
      // become C0+C1, C2+C3, C4+C5, C6+C7, and the ones still begin at the new Size().
      if ((i & flag) == 0) Count[out++] = Count[i] + Count[i | flag];
    }
    --Bits;
  }

  // Mispredictions of the current context.
  std::uint64_t Misses() const {
    std::uint64_t sum = 0;
    for (std::size_t j = 0, size = Size(); j < size; ++j) {
      // The table predicts the commoner value, so the rarer one is missed: 7 zeros and 3 ones cost
      // 3.
      sum += std::min(Count[j], Count[size + j]);
    }
    return sum;
  }

  // Mispredictions added by dropping context bit b.
  std::uint64_t Gain(int b, std::uint64_t base) const {
    std::size_t size = Size();
    std::size_t flag = std::size_t{1} << b;
    std::uint64_t sum = 0;
    for (std::size_t j = 0; j < size; ++j) {
      sum += std::min(Count[j] + Count[j ^ flag], Count[size + j] + Count[size + (j ^ flag)]);
    }
    // Each merged pair was visited from both of its contexts, hence the halving. Counts of 5/1 and
    // 1/4 miss 2 apart and 5 merged as 6/5, a gain of 3. The result cannot be negative, since
    // merging never lowers the misses.
    return sum / 2 - base;
  }
};

}  // namespace

QkgContextPlanes ChooseContextPlanes(int depth, int n, std::uint8_t options) {
  QkgContextPlanes planes;
  // Every nonzero entry of the colour table lies above n, as do the planes of the other branch, so
  // a reader going down from the top plane already has them.
  if ((options & kQkgColourContexts) != 0 && depth == 24) {
    if (n >= 1 && n <= 24) {
      planes.P = kColourPlanes[n - 1][0];
      planes.Q = kColourPlanes[n - 1][1];
      planes.R = kColourPlanes[n - 1][2];
    }
  } else {
    planes.P = n + 1;
    planes.Q = n + 2;
    planes.R = n + 3;
  }
  for (int* p : {&planes.P, &planes.Q, &planes.R}) {
    // Depth 8 and n = 7 leave P = 8 and no Q or R.
    if (*p > depth || *p < 1) *p = 0;
  }
  return planes;
}

int ContextBitsKept(std::uint16_t mask) {
  int k = 0;
  for (int i = 0; i < kContextBits; ++i) k += (mask >> i & 1u) == 0;
  return k;
}

std::uint32_t ReducedContext(std::uint32_t c, std::uint16_t mask) {
  // Going from the top bit down keeps the positions of the masked bits still to be deleted. Mask
  // 0x00C3 turns 0x504 (bits 10, 8 and 2) into bits 6, 4 and 0, that is 81.
  for (int i = kContextBits - 1; i >= 0; --i) {
    if ((mask >> i & 1u) != 0) c = (c & ((1u << i) - 1)) | ((c >> (i + 1)) << i);
  }
  return c;
}

// Lets the pixel loops look up raw contexts without reducing each one; with mask 0x00FF, contexts
// 0x500 to 0x5FF all take reduced bit 5.
QkgFullTable ExpandContextTable(std::uint16_t mask, const QkgReducedTable& reduced) {
  QkgFullTable full{};
  for (std::uint32_t c = 0; c < 2048; ++c) {
    if (TableBit(reduced, ReducedContext(c, mask)) != 0) {
      full[c >> 3] = static_cast<std::uint8_t>(full[c >> 3] | (1u << (c & 7)));
    }
  }
  return full;
}

std::uint32_t BuildPlanePredictor(const QkgPlaneSource& raster, const QkgPlane& plane, int n,
                                  std::uint8_t options, std::uint16_t& mask,
                                  QkgReducedTable& table) {
  if (n > raster.Depth() || plane.Empty()) return 0;
  ContextCounters counters;
  // A mask of 0 here gathers full contexts even when a fixed mask was asked for; its bits are
  // merged away afterwards.
  ContextRows rows(raster, plane, ChooseContextPlanes(raster.Depth(), n, options), 0);
  for (std::uint32_t y = 1; y < plane.Height; ++y) {
    rows.Select(y);
    for (std::uint32_t x = 1; x < plane.Width; ++x) {
      ++counters.Count[rows.Context(x) + 2048 * plane.Get(x, y)];
    }
  }

  if (mask != 0) {
    // From the top down, so that lower bit numbers still fit the shrunken counters.
    for (int i = kContextBits - 1; i >= 0; --i) {
      if ((mask >> i & 1u) != 0) counters.DeleteBit(i);
    }
  } else {
    while (counters.Bits > 0) {
      std::uint64_t base = counters.Misses();
      int candidate = 0;
      std::uint64_t candidateGain = counters.Gain(0, base);
      // The first bit that costs nothing becomes the candidate; when there is none, bit 0 stays.
      for (int b = 0; b < counters.Bits && candidateGain != 0; ++b) {
        std::uint64_t gain = counters.Gain(b, base);
        if (gain == 0) {
          candidate = b;
          candidateGain = 0;
        }
      }
      // Dropping a bit halves the table and saves Size() / 2 bits, so it must add fewer misses
      // than that: below 1024 at the full 2048 contexts. An all-zero interior loses all eleven
      // bits and ends with mask 0x7FF and a one-bit table.
      if (2 * candidateGain >= counters.Size()) break;
      counters.DeleteBit(candidate);
      // The candidate is numbered among the remaining bits and the mask among the original ones,
      // so each removed bit at or below it shifts it up: with bits 0 and 1 gone, candidate 0
      // becomes bit 2. DeleteBit needs the number before this shift.
      for (int u = 0; u < 16; ++u) {
        if ((mask >> u & 1u) != 0 && u <= candidate) ++candidate;
      }
      mask = static_cast<std::uint16_t>(mask | (1u << candidate));
    }
  }

  table.fill(0);
  std::size_t size = counters.Size();
  std::uint64_t cost = 0;
  for (std::size_t j = 0; j < size; ++j) {
    // A tie predicts 0, as does a context that never occurred.
    if (counters.Count[size + j] > counters.Count[j]) {
      table[j >> 3] = static_cast<std::uint8_t>(table[j >> 3] | (1u << (j & 7)));
    }
    cost += std::min(counters.Count[j], counters.Count[size + j]);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(cost, UINT32_MAX));
}

void ApplyPlanePredictor(const QkgPlaneSource& raster, QkgPlane& plane, int n,
                         std::uint8_t options, std::uint16_t mask, const QkgReducedTable& table) {
  if (plane.Empty()) return;
  QkgFullTable full = ExpandContextTable(mask, table);
  ContextRows rows(raster, plane, ChooseContextPlanes(raster.Depth(), n, options), mask);
  // Bottom right to top left: a context reads only pixels above or to the left, which still hold
  // their true values.
  for (std::uint32_t y = plane.Height - 1; y >= 1; --y) {
    rows.Select(y);
    for (std::uint32_t x = plane.Width - 1; x >= 1; --x) {
      if (TableBit(full, rows.Context(x)) != 0) plane.Flip(x, y);
    }
  }
}

void UndoPlanePredictor(const QkgPlaneSource& raster, QkgPlane& plane, int n,
                        std::uint8_t options, std::uint16_t mask, const QkgReducedTable& table) {
  if (plane.Empty()) return;
  QkgFullTable full = ExpandContextTable(mask, table);
  ContextRows rows(raster, plane, ChooseContextPlanes(raster.Depth(), n, options), mask);
  // The opposite direction to the writer's, so every neighbour in a context has been restored
  // before it is read.
  for (std::uint32_t y = 1; y < plane.Height; ++y) {
    rows.Select(y);
    for (std::uint32_t x = 1; x < plane.Width; ++x) {
      if (TableBit(full, rows.Context(x)) != 0) plane.Flip(x, y);
    }
  }
}

namespace {

// Pixel i of an edge: (i, 0) along the top row, (0, i) down the left column.
struct EdgeWalk {
  QkgPlane& plane;
  QkgEdge edge;

  std::uint32_t Length() const {
    return edge == QkgEdge::kTopRow ? plane.Width : plane.Height;
  }
  std::uint32_t Get(std::uint32_t i) const {
    return edge == QkgEdge::kTopRow ? plane.Get(i, 0) : plane.Get(0, i);
  }
  void Flip(std::uint32_t i) {
    if (edge == QkgEdge::kTopRow) {
      plane.Flip(i, 0);
    } else {
      plane.Flip(0, i);
    }
  }
};

}  // namespace

QkgEdgePrediction PredictEdges(QkgPlane& plane, QkgEdge edge) {
  QkgEdgePrediction result;
  if (plane.Empty()) return result;
  EdgeWalk walk{plane, edge};
  std::uint32_t length = walk.Length();
  if (length < 2) return result;
  std::uint64_t pairs[4] = {0, 0, 0, 0};
  // The index is 2 x next + previous. Pixels 0 1 0 1 give pairs[2] = 2 and pairs[1] = 1, so the
  // predictor is 1, the cost 0 and the residual all zero.
  for (std::uint32_t i = 0; i + 1 < length; ++i) ++pairs[2 * walk.Get(i + 1) + walk.Get(i)];
  std::uint64_t cost = 0;
  for (std::uint32_t a = 0; a < 2; ++a) {
    if (pairs[2 + a] > pairs[a]) result.Predictor |= 1u << a;
    cost += std::min(pairs[2 + a], pairs[a]);
  }
  result.Cost = static_cast<std::uint32_t>(std::min<std::uint64_t>(cost, UINT32_MAX));
  // Backwards, so that pixel i - 1 is still unflipped when it predicts pixel i; UndoEdgePrediction
  // runs forwards for the same reason.
  for (std::uint32_t i = length - 1; i >= 1; --i) {
    if ((result.Predictor >> walk.Get(i - 1) & 1u) != 0) walk.Flip(i);
  }
  return result;
}

void UndoEdgePrediction(QkgPlane& plane, QkgEdge edge, std::uint32_t predictor) {
  if (plane.Empty()) return;
  EdgeWalk walk{plane, edge};
  for (std::uint32_t i = 1; i < walk.Length(); ++i) {
    if ((predictor >> walk.Get(i - 1) & 1u) != 0) walk.Flip(i);
  }
}
