#pragma once
// Bit-plane prediction of the QKG coder: every pixel of a plane is predicted
// from its known neighbours in the same plane and in up to three planes above
// it (P, Q, R); the writer sends the residual (plane XOR prediction), the
// reader undoes the prediction. Writer and reader must build the very same
// contexts; how the writer chooses its table is its own affair, since the
// table travels in the file.
//
// The functions work on a plain 1-bit plane (a table of row pointers) and
// take the context planes from a QkgPlaneSource, so both the library's 2-D
// rasters and vector's pictures can be coded.

#include <array>
#include <cstdint>

// A 1-bit plane of Width x Height pixels; row y is Rows[y], leftmost pixel in
// bit 7 of byte 0, (Width + 7) / 8 bytes.
struct QkgPlane {
  std::uint8_t* const* Rows = nullptr;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;

  bool Empty() const { return Rows == nullptr || Width == 0 || Height == 0; }
  std::uint32_t Get(std::uint32_t x, std::uint32_t y) const {
    return (Rows[y][x >> 3] >> (7 - (x & 7))) & 1u;
  }
  void Set(std::uint32_t x, std::uint32_t y) {
    Rows[y][x >> 3] = static_cast<std::uint8_t>(Rows[y][x >> 3] | (0x80u >> (x & 7)));
  }
  void Clear(std::uint32_t x, std::uint32_t y) {
    Rows[y][x >> 3] = static_cast<std::uint8_t>(Rows[y][x >> 3] & ~(0x80u >> (x & 7)));
  }
  void Flip(std::uint32_t x, std::uint32_t y) {
    Rows[y][x >> 3] = static_cast<std::uint8_t>(Rows[y][x >> 3] ^ (0x80u >> (x & 7)));
  }
};

// The raster whose planes serve as context: its depth and plane `plane`
// (1 = least significant bit) of row y as a 1-bit row of (width + 7) / 8
// bytes, leftmost pixel in bit 7.
class QkgPlaneSource {
 public:
  virtual ~QkgPlaneSource() = default;
  virtual int Depth() const = 0;
  virtual void PeelRow(std::uint32_t y, int plane, std::uint8_t* bits) const = 0;
};

// Bit 0x20 of the option byte: colour-aware context planes for a 24-bit
// raster.
inline constexpr std::uint8_t kQkgColourContexts = 0x20;

// Context planes of plane n; 0 stands for none (also for a plane above the
// depth). The choice follows the program's own option byte.
struct QkgContextPlanes {
  int P = 0;
  int Q = 0;
  int R = 0;
};
QkgContextPlanes ChooseContextPlanes(int depth, int n, std::uint8_t options);

// The fixed context masks; bit i set removes context bit i.
inline constexpr std::uint16_t kQkgMaskNear = 0x00FF;
inline constexpr std::uint16_t kQkgMaskCross = 0x00C3;

// Number of clear mask bits among 0 to 10: the table has 2^k bits.
int ContextBitsKept(std::uint16_t mask);
// c with every masked bit (0 to 10) deleted, the higher bits moved down.
std::uint32_t ReducedContext(std::uint32_t c, std::uint16_t mask);

// Prediction tables: bit i of the table is bit i % 8 of byte i / 8.
using QkgReducedTable = std::array<std::uint8_t, 256>;  // 2^k bits, k <= 11
using QkgFullTable = std::array<std::uint8_t, 256>;     // 2048 bits
inline std::uint32_t TableBit(const std::array<std::uint8_t, 256>& t, std::uint32_t i) {
  return (t[i >> 3] >> (i & 7)) & 1u;
}

// Full bit c = reduced table bit (ReducedContext(c, mask)).
QkgFullTable ExpandContextTable(std::uint16_t mask, const QkgReducedTable& reduced);

// Writer: gathers the contexts of the interior (rows and columns from 1) of
// `plane` as it is, fixes the mask (0x00FF and 0x00C3 are kept, 0 lets the
// greedy choice remove context bits) and fills the table. Returns the number
// of interior pixels the table mispredicts. With n above the depth or an
// empty plane: 0, and mask and table are left as they were.
std::uint32_t BuildPlanePredictor(const QkgPlaneSource& raster, const QkgPlane& plane, int n,
                                  std::uint8_t options, std::uint16_t& mask,
                                  QkgReducedTable& table);
// Writer: the interior of `plane` becomes its residual.
void ApplyPlanePredictor(const QkgPlaneSource& raster, QkgPlane& plane, int n,
                         std::uint8_t options, std::uint16_t mask, const QkgReducedTable& table);
// Reader: the interior residual becomes the plane again; the planes above n
// of `raster` must be complete.
void UndoPlanePredictor(const QkgPlaneSource& raster, QkgPlane& plane, int n,
                        std::uint8_t options, std::uint16_t mask, const QkgReducedTable& table);

// The edges: the top row from (0, 0) to the right, the left column from
// (0, 0) down. Bit a of a predictor is the prediction after a pixel of
// value a; pixel (0, 0) is never predicted.
enum class QkgEdge : std::uint8_t { kTopRow, kLeftColumn };
struct QkgEdgePrediction {
  std::uint32_t Predictor = 0;  // 2 bits
  std::uint32_t Cost = 0;       // pixels the predictor misses
};
// Writer: chooses the predictor and turns the edge into its residual.
QkgEdgePrediction PredictEdges(QkgPlane& plane, QkgEdge edge);
// Reader: turns the residual edge back into the plane.
void UndoEdgePrediction(QkgPlane& plane, QkgEdge edge, std::uint32_t predictor);
