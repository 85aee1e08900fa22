#pragma once
// Two transforms of vector's QKG writer that make bit planes easier to
// predict: the reflected binary Gray code of pixel values (undone by the
// reader when a file's method byte has 0x40) and the renumbering of a
// palette so that colours that stand next to each other differ in few
// planes (nothing to undo). They work on packed pixel rows (leftmost pixel in
// the high bits of a byte, wider pixels least significant byte first), so
// vector's picture layer and the QKG reader in formats/ share them.

#include <array>
#include <cstdint>
#include <vector>

#include "formats/qkg_packed_rows.h"

// G[j] = j XOR (j >> 1).
std::array<std::uint8_t, 256> GrayCodeTable();
// H[G[j]] = j for j from 0 to 2^d - 1; the other entries 0.
std::array<std::uint8_t, 256> UngrayCodeTable(int d);

// Every pixel value through G (Gray) or H (ungray): 4 bits per pixel maps
// each pixel, 8 bits and more each byte on its own. Other depths (3 bits or
// fewer) are left as they are.
void GrayCodePackedRows(const QkgPixelRows& rows);
void UngrayCodePackedRows(const QkgPixelRows& rows);

// Neighbour counts: M[a][b] = how often index b stands next to index a;
// 16-bit counters that wrap.
class QkgNeighbourMatrix {
 public:
  explicit QkgNeighbourMatrix(int d) : n_(1 << d), values_(static_cast<std::size_t>(n_) * n_, 0) {}
  int Size() const { return n_; }
  std::uint16_t& At(int a, int b) { return values_[static_cast<std::size_t>(a) * n_ + b]; }
  std::int32_t Get(int a, int b) const { return values_[static_cast<std::size_t>(a) * n_ + b]; }

 private:
  int n_;
  std::vector<std::uint16_t> values_;
};

// Costs of one plane (mask = its bit): cost[i] = the sum over the other
// positions j of M[order i][order j] when i and j agree in the mask bit, and
// minus it when they differ.
void PalettePlaneCosts(int mask, const QkgNeighbourMatrix& m, const std::vector<int>& order,
                       std::vector<std::int32_t>& costs);
// Best exchange between the two halves of positions first..last (which
// differ in the mask bit); true when at least one pair was exchanged.
bool SwapBestPalettePair(int mask, int first, int last, const QkgNeighbourMatrix& m,
                         std::vector<int>& order, std::vector<std::int32_t>& costs);

// Renumbers the palette of 2^Bpp entries (Bpp 1 to 8): `rgb` holds 3 * 2^Bpp
// bytes, `initialOrder` the 2^Bpp indices sorted by growing luminance. The
// pixels and the palette are rewritten so that every pixel shows the same
// colour. Returns the order array (new position -> old index).
std::vector<int> ReorderPalettePlanes(const QkgPixelRows& rows, std::uint8_t* rgb,
                                      const std::uint8_t* initialOrder);
