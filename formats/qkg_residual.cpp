/*
 * Turns a residual plane into gap codes and back. The histogram and the writer both take their
 * gaps from ForEachResidualGap, so the counts match what is sent. Reading decodes one gap at a
 * time and hands it to a cursor, which sets pixels until it reports the end.
 */
#include "formats/qkg_residual.h"

QkgGapHistogram ResidualGapHistogram(const QkgPlane& plane) {
  QkgGapHistogram h(kQkgMaxGapLimit + 1, 0);
  ForEachResidualGap(plane, [&h](std::uint64_t g, std::uint32_t, std::uint32_t) {
    // Real gaps are at least 1, so slot 0 is free to collect the long ones.
    ++h[g > kQkgMaxGapLimit ? 0 : static_cast<std::size_t>(g)];
  });
  return h;
}

bool QkgResidualCursor::Advance(std::uint64_t gap) {
  if (ended_) return false;
  std::int64_t width = plane_.Width;
  std::int64_t height = plane_.Height;
  // A gap beyond every plane (a damaged stream) ends the walk past its end.
  constexpr std::uint64_t kBeyond = std::uint64_t{1} << 40;
  if (gap == 0 || gap >= kBeyond) {
    ended_ = true;
    // -2 matches neither column EndedWell accepts, so the walk counts as failed.
    if (gap == 0) x_ = -2;
    else y_ = height;
    return false;
  }
  x_ += static_cast<std::int64_t>(gap);
  if (x_ >= width - 1) {
    if (x_ > width - 1) {
      // Equals x_ / width: at width 10, a gap of 25 from the start gives x_ = 24, hence 2 rows
      // down and column 4.
      std::int64_t rows = (x_ - (width - 1) + width - 1) / width;
      x_ -= rows * width;
      y_ += rows;
    }
    if (x_ == width - 1 && y_ == height - 1) {
      plane_.Set(static_cast<std::uint32_t>(x_), static_cast<std::uint32_t>(y_));
      lastRow_ = y_;
      ended_ = true;
      return false;
    }
  }
  if (y_ <= height - 1) {
    plane_.Set(static_cast<std::uint32_t>(x_), static_cast<std::uint32_t>(y_));
    lastRow_ = y_;
    return true;
  }
  ended_ = true;
  return false;
}

bool QkgResidualCursor::EndedWell() const {
  return ended_ && (x_ == 0 || x_ == static_cast<std::int64_t>(plane_.Width) - 1);
}

void WriteResidualGaps(QkgBitWriter& writer, const QkgPlane& residual, const QkgGapCode& code) {
  ForEachResidualGap(residual, [&](std::uint64_t g, std::uint32_t, std::uint32_t) {
    if (code.Huffman) {
      EncodeHuffmanSymbol(writer, code.Codes.data(), code.Lengths.data(), g, code.LimitIndex);
    } else {
      WriteRunValue(writer, static_cast<std::int64_t>(g));
    }
  });
}

bool ReadResidualGaps(QkgBitReader& reader, QkgPlane& residual, const QkgDecodeTable* table,
                      int limitIndex, std::int64_t* endX, std::int64_t* endY) {
  if (residual.Empty()) return false;
  QkgResidualCursor cursor(residual);
  int baseBits = QkgEscapeBaseBits(limitIndex);
  // If the input runs out first, the cursor has not ended and the result is false.
  while (!reader.Exhausted() &&
         cursor.Advance(table != nullptr ? DecodeHuffmanSymbol(reader, *table, baseBits)
                                         : ReadRunValue(reader))) {
  }
  if (endX != nullptr) *endX = cursor.X();
  if (endY != nullptr) *endY = cursor.LastRow();
  return cursor.EndedWell();
}
