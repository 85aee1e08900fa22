/*
 * Rearranges pixel values so that their bit planes become easier to predict. Gray coding replaces
 * values through a byte table, making neighbouring values differ in one bit. Palette reordering
 * counts which indices lie next to each other in the picture, then exchanges palette positions
 * plane by plane from the top bit down, so that neighbouring pixels seldom differ in that bit.
 * Pixels and palette are rewritten together at the end, which leaves the picture's colours as they
 * were.
 */
#include "formats/qkg_transforms.h"

#include <algorithm>
#include <cstring>

std::array<std::uint8_t, 256> GrayCodeTable() {
  std::array<std::uint8_t, 256> g{};
  g[0] = 0;
  g[1] = 1;
  for (int b = 2; b <= 128; b <<= 1) {
    // Each block mirrors the one below it with bit b added: g[2] = g[1] | 2 = 3, g[3] = g[0] | 2 =
    // 2, g[4] = g[3] | 4 = 6.
    for (int j = b; j < 2 * b; ++j) g[j] = static_cast<std::uint8_t>(g[2 * b - 1 - j] | b);
  }
  return g;
}

std::array<std::uint8_t, 256> UngrayCodeTable(int d) {
  std::array<std::uint8_t, 256> g = GrayCodeTable();
  std::array<std::uint8_t, 256> h{};
  int n = 1 << std::clamp(d, 0, 8);
  // The first 2^d Gray codes are a permutation of 0 to 2^d - 1, so this inverts them completely;
  // entries from 2^d up stay 0.
  for (int j = 0; j < n; ++j) h[g[j]] = static_cast<std::uint8_t>(j);
  return h;
}

namespace {

void MapPackedRows(const QkgPixelRows& rows, const std::array<std::uint8_t, 256>& table) {
  if (rows.Rows == nullptr || rows.Width == 0) return;
  std::array<std::uint8_t, 256> byteTable = table;
  if (rows.Bpp == 4) {
    for (int b = 0; b < 256; ++b) {
      // A byte holds two pixels, each mapped on its own: Gray coding turns 0x23 into 0x32. Deeper
      // rows are mapped byte by byte, so a 24-bit pixel has its three bytes coded separately.
      byteTable[b] = static_cast<std::uint8_t>((table[b >> 4] & 15) << 4 | (table[b & 15] & 15));
    }
  } else if (rows.Bpp < 8 || rows.Bpp % 8 != 0) {
    return;
  }
  std::size_t bytes = (static_cast<std::size_t>(rows.Width) * rows.Bpp + 7) / 8;
  for (std::uint32_t y = 0; y < rows.Height; ++y) {
    std::uint8_t* row = rows.Rows[y];
    if (row == nullptr) continue;
    for (std::size_t i = 0; i < bytes; ++i) row[i] = byteTable[row[i]];
  }
}

int PixelsPerByte(int bpp) { return 8 / bpp; }

std::uint32_t GetIndex(const QkgPixelRows& rows, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* row = rows.Rows[y];
  if (rows.Bpp == 8) return row[x];
  int per = PixelsPerByte(rows.Bpp);
  // The first pixel is in the top bits: at 2 bits, x = 5 is the second pixel of byte 1 and needs a
  // shift of 4.
  int shift = 8 - rows.Bpp * (static_cast<int>(x % per) + 1);
  return (row[x / per] >> shift) & ((1u << rows.Bpp) - 1);
}

void SetIndex(const QkgPixelRows& rows, std::uint32_t x, std::uint32_t y, std::uint32_t v) {
  std::uint8_t* row = rows.Rows[y];
  if (rows.Bpp == 8) {
    row[x] = static_cast<std::uint8_t>(v);
    return;
  }
  int per = PixelsPerByte(rows.Bpp);
  int shift = 8 - rows.Bpp * (static_cast<int>(x % per) + 1);
  std::uint32_t mask = ((1u << rows.Bpp) - 1) << shift;
  row[x / per] = static_cast<std::uint8_t>((row[x / per] & ~mask) | ((v << shift) & mask));
}

// Bounds any loop of exchanges: each exchange lowers the plane's cost, but
// the counters wrap, so a bound keeps a strange picture from looping.
constexpr int kMostExchangesPerCall = 1 << 16;

}  // namespace

void GrayCodePackedRows(const QkgPixelRows& rows) {
  if (rows.Bpp <= 3) return;
  MapPackedRows(rows, GrayCodeTable());
}

void UngrayCodePackedRows(const QkgPixelRows& rows) {
  if (rows.Bpp <= 3) return;
  MapPackedRows(rows, UngrayCodeTable(rows.Bpp == 4 ? 4 : 8));
}

// A position's cost is its neighbour count with positions sharing the mask bit, less the count
// with those that differ. A negative cost means the colour mostly touches colours on the other
// side.
void PalettePlaneCosts(int mask, const QkgNeighbourMatrix& m, const std::vector<int>& order,
                       std::vector<std::int32_t>& costs) {
  int n = m.Size();
  costs.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    std::int32_t sum = 0;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      std::int32_t v = m.Get(order[static_cast<std::size_t>(i)], order[static_cast<std::size_t>(j)]);
      sum += ((i ^ j) & mask) == 0 ? v : -v;
    }
    costs[static_cast<std::size_t>(i)] = sum;
  }
}

bool SwapBestPalettePair(int mask, int first, int last, const QkgNeighbourMatrix& m,
                         std::vector<int>& order, std::vector<std::int32_t>& costs) {
  const int n = m.Size();
  // The block is 2 x mask long and aligned, so its first half has the mask bit clear and its
  // second half has it set. Exchanging within it leaves the higher bits of both positions alone,
  // which preserves the planes already arranged.
  const int mid = (first + last) / 2;
  auto o = [&](int p) { return order[static_cast<std::size_t>(p)]; };
  auto c = [&](int p) -> std::int32_t& { return costs[static_cast<std::size_t>(p)]; };
  bool swapped = false;
  for (int round = 0; round < kMostExchangesPerCall; ++round) {
    int g = first;
    for (int i = first + 1; i <= mid; ++i) {
      if (c(i) < c(g)) g = i;
    }
    std::int32_t f = c(g);
    int h = mid + 1;
    std::int32_t l = c(h);
    // For costs as PalettePlaneCosts leaves them, this is the change in neighbour pairs differing
    // in the mask bit. The pair itself differs before and after, so the 2 x count cancels its
    // share in both costs: -10 + 4 + 2 * 2 = -2 is an improvement.
    std::int32_t best = f + l + 2 * m.Get(o(g), o(h));
    int t = h;
    std::int32_t u = l;
    for (int i = mid + 2; i <= last; ++i) {
      if (c(i) < l) {
        l = c(i);
        h = i;
      }
      std::int32_t score = f + c(i) + 2 * m.Get(o(g), o(i));
      if (score < best) {
        best = score;
        t = i;
        u = c(i);
      }
    }
    // The first scan paired the cheapest position of the first half with the whole second half;
    // this one pairs the cheapest of the second half with the whole first half.
    for (int j = first; j <= mid; ++j) {
      std::int32_t score = l + c(j) + 2 * m.Get(o(h), o(j));
      if (score < best) {
        best = score;
        g = j;
        f = c(j);
        t = h;
        u = l;
      }
    }
    if (best >= 0) return swapped;
    c(t) = -f;
    c(g) = -u;
    std::swap(order[static_cast<std::size_t>(g)], order[static_cast<std::size_t>(t)]);
    // Positions outside the block are updated too, since their costs count every position. The
    // order is already swapped here, so o(g) is the newcomer at g.
    for (int j = 0; j < n; ++j) {
      if (j == g || j == t) continue;
      std::int32_t towardG = 2 * m.Get(o(j), o(g));
      std::int32_t towardT = 2 * m.Get(o(j), o(t));
      if (((j ^ g) & mask) == 0) {
        c(j) += towardG - towardT;
      } else {
        c(j) += towardT - towardG;
      }
    }
    swapped = true;
    // A block of two holds a single pair, so nothing is left to try.
    if (mask <= 1) return true;
  }
  return swapped;
}

std::vector<int> ReorderPalettePlanes(const QkgPixelRows& rows, std::uint8_t* rgb,
                                      const std::uint8_t* initialOrder) {
  const int d = rows.Bpp;
  std::vector<int> order;
  if (rows.Rows == nullptr || rows.Width == 0 || rows.Height == 0 || d < 1 || d > 8 ||
      (d != 1 && d != 2 && d != 4 && d != 8)) {
    return order;
  }
  const int n = 1 << d;
  QkgNeighbourMatrix m(d);
  for (std::uint32_t y = 0; y < rows.Height; ++y) {
    for (std::uint32_t x = 0; x + 1 < rows.Width; ++x) {
      int v = static_cast<int>(GetIndex(rows, x, y));
      ++m.At(v, static_cast<int>(GetIndex(rows, x + 1, y)));
      if (y >= 1) ++m.At(v, static_cast<int>(GetIndex(rows, x, y - 1)));
      if (y >= 1 && x >= 1) ++m.At(v, static_cast<int>(GetIndex(rows, x - 1, y - 1)));
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      // Adding both directions makes the matrix symmetric, so the order of the arguments to Get no
      // longer matters. The sum is cut to 16 bits.
      std::uint16_t sum = static_cast<std::uint16_t>(m.At(i, j) + m.At(j, i));
      m.At(i, j) = sum;
      m.At(j, i) = sum;
    }
  }
  // order[p] is the old index placed at position p. initialOrder needs n entries forming a
  // permutation, because exchanges only rearrange them and the inverse below relies on it.
  order.assign(initialOrder, initialOrder + n);
  std::vector<std::int32_t> costs;
  int len = n;
  for (int k = d; k >= 1; --k) {
    int mask = 1 << (k - 1);
    PalettePlaneCosts(mask, m, order, costs);
    if (len == n) {
      SwapBestPalettePair(mask, 0, n - 1, m, order, costs);
    } else {
      // Blocks until n positions in a row went by without an exchange; the
      // bound on the blocks keeps a strange picture from going on forever.
      int counter = 0;
      for (long block = 0, start = 0; counter < n && block < (1L << 20); ++block) {
        bool swapped = SwapBestPalettePair(mask, static_cast<int>(start),
                                           static_cast<int>(start) + len - 1, m, order, costs);
        // An exchange in one block alters costs in the others, so a full quiet round is needed.
        // With 8 colours and len = 4, that is two blocks in a row without an exchange.
        counter = swapped ? 0 : counter + len;
        start = (start + len) % n;
      }
    }
    len /= 2;
  }
  std::vector<std::uint8_t> newIndex(static_cast<std::size_t>(n), 0);
  // Inverts the order: {2, 0, 1, 3} sends old index 2 to 0, 0 to 1 and 1 to 2.
  for (int p = 0; p < n; ++p) newIndex[static_cast<std::size_t>(order[static_cast<std::size_t>(p)])] = static_cast<std::uint8_t>(p);
  for (std::uint32_t y = 0; y < rows.Height; ++y) {
    for (std::uint32_t x = 0; x < rows.Width; ++x) {
      SetIndex(rows, x, y, newIndex[GetIndex(rows, x, y)]);
    }
  }
  // The palette is permuted from a copy, because writing in place would overwrite entries still to
  // be moved. rgb must hold 3 * n bytes.
  std::vector<std::uint8_t> old(rgb, rgb + 3 * n);
  for (int p = 0; p < n; ++p) {
    std::memcpy(rgb + 3 * p, old.data() + 3 * order[static_cast<std::size_t>(p)], 3);
  }
  return order;
}
