#pragma once
// Residual positions of a predicted QKG plane: the set pixels of the residual
// are sent as the gaps between them in row-major order, starting from one
// before the top-left pixel. The last gap reaches one past the last pixel,
// unless the bottom-right pixel is set: then the reader stops on it. So an
// all-zero residual is the single gap width x height + 1.

#include <bit>
#include <cstdint>

#include "formats/qkg_huffman.h"
#include "formats/qkg_predict.h"

// Calls `gap`(gap, x, y) for every gap the writer sends, in order, with the
// pixel it reaches (x, y); the final gap past the end reports (0, height).
template <class Visit>
void ForEachResidualGap(const QkgPlane& plane, Visit&& gap) {
  if (plane.Empty()) return;
  const std::int64_t width = plane.Width;
  const std::uint32_t bytes = (plane.Width + 7) / 8;
  // The bits of the last byte after the row's end are no pixels.
  const auto lastByte = static_cast<std::uint8_t>(0xFF00u >> (plane.Width - 8 * (bytes - 1)));
  std::int64_t previous = -1;
  for (std::uint32_t y = 0; y < plane.Height; ++y) {
    const std::uint8_t* row = plane.Rows[y];
    for (std::uint32_t b = 0; b < bytes; ++b) {
      unsigned set = b + 1 < bytes ? row[b] : row[b] & lastByte;
      while (set != 0) {
        const auto i = static_cast<unsigned>(std::countl_zero(static_cast<std::uint8_t>(set)));
        const std::uint32_t x = 8 * b + i;
        gap(static_cast<std::uint64_t>(x - previous), x, y);
        previous = x;
        set &= ~(0x80u >> i);
      }
    }
    previous -= width;
  }
  if (previous < -1) gap(static_cast<std::uint64_t>(-previous), 0u, plane.Height);
}

// The gap histogram the Huffman decision starts from: H[gap] for gaps up to
// 1024, longer gaps counted in H[0].
QkgGapHistogram ResidualGapHistogram(const QkgPlane& plane);

// The reader's walk: each gap moves the position and sets the pixel reached.
class QkgResidualCursor {
 public:
  explicit QkgResidualCursor(QkgPlane& plane) : plane_(plane) {}

  // Moves by gap (>= 1) and sets the pixel reached; false once the walk has
  // ended (past the last row, or stopped on the bottom-right pixel). A gap of
  // 0 (an undecodable symbol) ends the walk at a wrong place.
  bool Advance(std::uint64_t gap);
  bool Ended() const { return ended_; }
  // True when the walk ended where a well-formed plane ends: x is 0 or
  // width - 1.
  bool EndedWell() const;
  std::int64_t X() const { return x_; }
  std::int64_t Y() const { return y_; }
  // The row of the last pixel set (0 before the first): a gap that leaves
  // the plane moves Y past it without filling the rows between.
  std::int64_t LastRow() const { return lastRow_; }

 private:
  QkgPlane& plane_;
  std::int64_t x_ = -1;
  std::int64_t y_ = 0;
  std::int64_t lastRow_ = 0;
  bool ended_ = false;
};

// The library's gap stream of one plane: every gap as a run value, or as a
// Huffman symbol of `code`.
void WriteResidualGaps(QkgBitWriter& writer, const QkgPlane& residual, const QkgGapCode& code);
// The reader's side: fills the (zeroed) residual plane. With a decode table
// the gaps are Huffman symbols of limit index `limitIndex`, else run values.
// Returns true when the walk ended well; false is the decoding error.
// *endX gets the x where the walk ended, *endY the row of the last pixel it
// set.
bool ReadResidualGaps(QkgBitReader& reader, QkgPlane& residual, const QkgDecodeTable* table,
                      int limitIndex, std::int64_t* endX = nullptr, std::int64_t* endY = nullptr);
