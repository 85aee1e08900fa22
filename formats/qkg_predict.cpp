#include "formats/qkg_predict.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/plane_bits.h"

namespace {

// Colour-aware context planes of a 24-bit raster, n = 1 to 24: P, Q, R.
constexpr int kColourPlanes[24][3] = {
    {2, 9, 17},   {3, 10, 18},  {4, 11, 19},  {5, 12, 20},  {6, 13, 21},  {7, 14, 22},
    {8, 15, 23},  {16, 15, 24}, {10, 11, 17}, {11, 12, 18}, {12, 13, 19}, {13, 14, 20},
    {14, 15, 21}, {15, 16, 22}, {16, 22, 23}, {24, 23, 22}, {18, 19, 20}, {19, 20, 21},
    {20, 21, 22}, {21, 22, 23}, {22, 23, 24}, {23, 24, 0},  {24, 0, 0},   {0, 0, 0}};

constexpr int kContextBits = 11;

// The context bits of pixel x that come from column x, one byte a pixel:
// bit 0 plane R at (x, y), 1 plane Q (x, y), 2 plane P (x, y - 1), 3 plane P
// (x, y), 4 own (x, y - 2), 5 own (x, y - 1) and 6 own (x, y), the last only
// where the whole row is known (the writer).
constexpr unsigned kColumnOwnRow = 1u << 6;
constexpr unsigned kColumnHere = 0x3F;        // the bits column x gives pixel x
constexpr unsigned kColumnLeft = 0x7C;        // the bits column x - 1 gives pixel x

// The context in column order (the compact index): bits 0-5 from column x,
// bits 6-10 from column x - 1 (its plane P, own y - 2, own y - 1 and own y).
inline std::uint32_t CompactIndex(std::uint8_t here, std::uint8_t left) {
  return (here & kColumnHere) | (left & kColumnLeft) << 4;
}

// Bit i of the compact index is this bit of the context.
constexpr int kContextBitOfCompact[kContextBits] = {0, 1, 3, 5, 7, 9, 2, 4, 6, 8, 10};

constexpr std::uint32_t ContextOfCompact(std::uint32_t k) {
  std::uint32_t c = 0;
  for (int i = 0; i < kContextBits; ++i) c |= ((k >> i) & 1u) << kContextBitOfCompact[i];
  return c;
}

// The full table by compact index, one byte (0 or 1) a context.
using CompactTable = std::array<std::uint8_t, 2048>;
CompactTable CompactTableOf(std::uint16_t mask, const QkgReducedTable& reduced) {
  const QkgFullTable full = ExpandContextTable(mask, reduced);
  CompactTable table{};
  for (std::uint32_t k = 0; k < 2048; ++k) table[k] = static_cast<std::uint8_t>(TableBit(full, ContextOfCompact(k)));
  return table;
}

inline std::uint64_t Load8(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}

// The column bytes of one interior row after another: plane P at y - 1 and
// y, Q and R at y, and the own plane at y - 2 (row 0 for y = 1), y - 1 and,
// for the writer, y. Context planes whose bits the mask removes are not
// extracted; P's row y is kept for the next row up or down.
class ContextColumns {
 public:
  ContextColumns(const QkgPlaneSource& raster, const QkgPlane& plane, QkgContextPlanes planes,
                 std::uint16_t mask, bool ownRow)
      : raster_(raster), plane_(plane), ownRow_(ownRow), bytes_((static_cast<std::size_t>(plane.Width) + 7) / 8) {
    planeP_ = (mask & 0x3C) != 0x3C ? planes.P : 0;
    planeQ_ = (mask & 0x02) == 0 ? planes.Q : 0;
    planeR_ = (mask & 0x01) == 0 ? planes.R : 0;
    if (planeP_ != 0) {
      above_.assign(bytes_, 0);
      here_.assign(bytes_, 0);
    }
    if (planeQ_ != 0) q_.assign(bytes_, 0);
    if (planeR_ != 0) r_.assign(bytes_, 0);
    columns_.assign(8 * bytes_, 0);
  }

  // The column bytes of row y >= 1, one for every x below the width.
  const std::uint8_t* Select(std::uint32_t y) {
    if (planeP_ != 0) SelectP(y);
    if (planeQ_ != 0) raster_.PeelRow(y, planeQ_, q_.data());
    if (planeR_ != 0) raster_.PeelRow(y, planeR_, r_.data());
    // Only the rows that exist add their bits: the top planes have no
    // context planes, and the reader has no own row y.
    const std::uint8_t* sources[7] = {planeR_ != 0 ? r_.data() : nullptr,
                                      planeQ_ != 0 ? q_.data() : nullptr,
                                      planeP_ != 0 ? above_.data() : nullptr,
                                      planeP_ != 0 ? here_.data() : nullptr,
                                      plane_.Rows[y >= 2 ? y - 2 : 0],
                                      plane_.Rows[y - 1],
                                      ownRow_ ? plane_.Rows[y] : nullptr};
    std::memset(columns_.data(), 0, columns_.size());
    for (unsigned bit = 0; bit < 7; ++bit) {
      const std::uint8_t* source = sources[bit];
      if (source == nullptr) continue;
      for (std::size_t b = 0; b < bytes_; ++b) {
        std::uint64_t v = 0;
        std::memcpy(&v, &columns_[8 * b], 8);
        v |= plane_bits::SpreadBits(source[b]) << bit;
        std::memcpy(&columns_[8 * b], &v, 8);
      }
    }
    return columns_.data();
  }

 private:
  // Rows y - 1 and y of plane P; a walk by one row in either direction
  // extracts only the row it has not seen.
  void SelectP(std::uint32_t y) {
    if (heldRow_ + 1 == y) {
      above_.swap(here_);
      raster_.PeelRow(y, planeP_, here_.data());
    } else if (heldRow_ == y + 1) {
      above_.swap(here_);
      raster_.PeelRow(y - 1, planeP_, above_.data());
    } else {
      raster_.PeelRow(y - 1, planeP_, above_.data());
      raster_.PeelRow(y, planeP_, here_.data());
    }
    heldRow_ = y;
  }

  const QkgPlaneSource& raster_;
  const QkgPlane& plane_;
  bool ownRow_;
  std::size_t bytes_;
  int planeP_ = 0, planeQ_ = 0, planeR_ = 0;
  std::uint32_t heldRow_ = UINT32_MAX;  // the row y of P held in here_
  std::vector<std::uint8_t> above_, here_, q_, r_, columns_;
};

// The compact index that the eight interior pixels from x (a multiple of 8,
// not 0, with x + 8 within the row) all share, when their columns are all
// alike and the column before gives the same left bits; -1 otherwise. Runs
// of white or black make most of a page.
inline int UniformIndex(const std::uint8_t* columns, std::uint32_t x) {
  const std::uint8_t v = columns[x];
  if (Load8(columns + x) != v * 0x0101010101010101ull || ((columns[x - 1] ^ v) & kColumnLeft) != 0) return -1;
  return static_cast<int>(CompactIndex(v, v));
}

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

// Step 1 of the predictor builder: counter (c + 2048 x own value) for every
// interior pixel, c from the plane as it is and the planes P, Q, R.
void CountContexts(const QkgPlaneSource& raster, const QkgPlane& plane, QkgContextPlanes planes,
                   ContextCounters& counters) {
  std::vector<std::uint32_t> compact(4096, 0);
  ContextColumns columns(raster, plane, planes, 0, true);
  const std::uint32_t width = plane.Width;
  for (std::uint32_t y = 1; y < plane.Height; ++y) {
    const std::uint8_t* col = columns.Select(y);
    std::uint32_t x = 1;
    while (x < width) {
      if (x % 8 == 0 && x + 8 <= width) {
        if (const int k = UniformIndex(col, x); k >= 0) {
          compact[static_cast<std::uint32_t>(k) | (col[x] & kColumnOwnRow) << 5] += 8;
          x += 8;
          continue;
        }
      }
      ++compact[CompactIndex(col[x], col[x - 1]) | (col[x] & kColumnOwnRow) << 5];
      ++x;
    }
  }
  for (std::uint32_t k = 0; k < 2048; ++k) {
    const std::uint32_t c = ContextOfCompact(k);
    counters.Count[c] = compact[k];
    counters.Count[2048 + c] = compact[2048 + k];
  }
}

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
  CountContexts(raster, plane, ChooseContextPlanes(raster.Depth(), n, options), counters);

  if (mask != 0) {
    for (int i = kContextBits - 1; i >= 0; --i) {
      if ((mask >> i & 1u) != 0) counters.DeleteBit(i);
    }
  } else {
    while (counters.Bits > 0) {
      std::uint64_t base = counters.Misses();
      int candidate = 0;
      std::uint64_t candidateGain = counters.Gain(0, base);
      for (int b = 0; b < counters.Bits && candidateGain != 0; ++b) {
        std::uint64_t gain = counters.Gain(b, base);
        if (gain == 0) {
          candidate = b;
          candidateGain = 0;
        }
      }
      if (2 * candidateGain >= counters.Size()) break;
      counters.DeleteBit(candidate);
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
  const CompactTable predict = CompactTableOf(mask, table);
  ContextColumns columns(raster, plane, ChooseContextPlanes(raster.Depth(), n, options), mask, true);
  const std::uint32_t width = plane.Width;
  // Every context reads the plane as it was: rows are done from the bottom
  // up, and a row's columns are taken before it changes.
  for (std::uint32_t y = plane.Height - 1; y >= 1; --y) {
    const std::uint8_t* col = columns.Select(y);
    std::uint8_t* row = plane.Rows[y];
    for (std::uint32_t x0 = 0; x0 < width; x0 += 8) {
      if (x0 != 0 && x0 + 8 <= width) {
        if (const int k = UniformIndex(col, x0); k >= 0) {
          if (predict[static_cast<std::uint32_t>(k)] != 0) row[x0 / 8] = static_cast<std::uint8_t>(~row[x0 / 8]);
          continue;
        }
      }
      const std::uint32_t first = x0 == 0 ? 1 : x0;
      const std::uint32_t end = std::min(width, x0 + 8);
      unsigned flips = 0;
      for (std::uint32_t x = first; x < end; ++x)
        flips |= static_cast<unsigned>(predict[CompactIndex(col[x], col[x - 1])]) << (7 - (x - x0));
      row[x0 / 8] = static_cast<std::uint8_t>(row[x0 / 8] ^ flips);
    }
  }
}

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// Eight pixels restored at once. Pixel i (bit 7 - i) is e_i ^ (d_i & pixel
// i - 1), e = residual ^ prediction after a left 0, d = where a left 1 turns
// the prediction; `left` is the pixel before the byte. Each step joins every
// pixel's rule with the one k pixels before it, so after four steps every
// pixel's rule reaches back to `left`.
std::uint8_t RestoreByte(unsigned residual, unsigned prediction, unsigned turns, std::uint32_t left) {
  unsigned e = ((residual ^ prediction) & 0xFFu) | left << 8;
  unsigned d = turns & 0xFFu;
  for (unsigned k = 1; k <= 8; k <<= 1) {
    e ^= d & (e >> k);
    d &= d >> k;
  }
  return static_cast<std::uint8_t>(e);
}

}  // namespace

void UndoPlanePredictor(const QkgPlaneSource& raster, QkgPlane& plane, int n,
                        std::uint8_t options, std::uint16_t mask, const QkgReducedTable& table) {
  if (plane.Empty()) return;
  const CompactTable predict = CompactTableOf(mask, table);
  // By the other context bits: bit 0 the prediction after an own left pixel
  // 0, bit 1 whether a left pixel 1 turns it over.
  std::array<std::uint8_t, 1024> byOthers{};
  for (std::uint32_t k = 0; k < 1024; ++k)
    byOthers[k] = static_cast<std::uint8_t>(predict[k] | (predict[k] ^ predict[k | 1024]) << 1);
  ContextColumns columns(raster, plane, ChooseContextPlanes(raster.Depth(), n, options), mask, false);
  const std::uint32_t width = plane.Width;
  for (std::uint32_t y = 1; y < plane.Height; ++y) {
    const std::uint8_t* col = columns.Select(y);
    std::uint8_t* row = plane.Rows[y];
    // The own left pixel, restored just before: the one link from byte to
    // byte.
    std::uint32_t left = 0;
    for (std::uint32_t x0 = 0; x0 < width; x0 += 8) {
      // The table entries of the eight pixels, one a byte; pixel 0 and the
      // bits after the row's end have none and keep their residual.
      std::uint64_t entries = 0;
      const bool whole = x0 != 0 && x0 + 8 <= width;
      if (const int k = whole ? UniformIndex(col, x0) : -1; k >= 0) {
        entries = byOthers[static_cast<std::uint32_t>(k)] * kEveryByte;
      } else if (whole) {
        for (std::uint32_t i = 0; i < 8; ++i)
          entries |= std::uint64_t{byOthers[CompactIndex(col[x0 + i], col[x0 + i - 1])]} << (8 * i);
      } else {
        for (std::uint32_t x = std::max(x0, 1u); x < std::min(width, x0 + 8); ++x)
          entries |= std::uint64_t{byOthers[CompactIndex(col[x], col[x - 1])]} << (8 * (x - x0));
      }
      const std::uint8_t out = RestoreByte(row[x0 / 8], plane_bits::GatherBits(entries & kEveryByte),
                                           plane_bits::GatherBits((entries >> 1) & kEveryByte), left);
      row[x0 / 8] = out;
      left = out & 1u;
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
