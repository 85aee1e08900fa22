#pragma once
// Residual positions of a predicted QKG plane: the set pixels of the residual
// are sent as the gaps between them in row-major order, starting from one
// before the top-left pixel. The last gap reaches one past the last pixel,
// unless the bottom-right pixel is set: then the reader stops on it. So an
// all-zero residual is the single gap width x height + 1.

#include <cstdint>
#include <functional>

#include "formats/qkg_huffman.h"
#include "formats/qkg_predict.h"

// Calls `gap` for every gap the writer sends, in order, with the pixel it
// reaches (x, y); the final gap past the end reports (0, height).
void ForEachResidualGap(const QkgPlane& plane,
                        const std::function<void(std::uint64_t gap, std::uint32_t x,
                                                 std::uint32_t y)>& gap);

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

 private:
  QkgPlane& plane_;
  std::int64_t x_ = -1;
  std::int64_t y_ = 0;
  bool ended_ = false;
};

// The library's gap stream of one plane: every gap as a run value, or as a
// Huffman symbol of `code`.
void WriteResidualGaps(QkgBitWriter& writer, const QkgPlane& residual, const QkgGapCode& code);
// The reader's side: fills the (zeroed) residual plane. With a decode table
// the gaps are Huffman symbols of limit index `limitIndex`, else run values.
// Returns true when the walk ended well; false is the decoding error.
// *endX and *endY get the position where the walk ended.
bool ReadResidualGaps(QkgBitReader& reader, QkgPlane& residual, const QkgDecodeTable* table,
                      int limitIndex, std::int64_t* endX = nullptr, std::int64_t* endY = nullptr);
