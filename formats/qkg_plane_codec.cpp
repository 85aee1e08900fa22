/*
 * Codes one bit plane either as plain rows or as a prediction residual sent as gaps, and decodes
 * it again. The writer weighs the predictor's cost against the plane's size, then sends flag,
 * mask, table, edge predictors, gap code and gaps; the reader takes the fields in exactly that
 * order. The plane buffer itself becomes the residual while writing, and while reading it is
 * filled with the residual first and then turned back into pixels. The variant selects which gap
 * coder runs, and the method byte decides the width of the mask and mode fields.
 */
#include "formats/qkg_plane_codec.h"

#include <algorithm>
#include <vector>

#include "formats/qkg_chains.h"
#include "formats/qkg_huffman.h"
#include "formats/qkg_merged_code.h"
#include "formats/qkg_residual.h"

namespace {

constexpr std::uint8_t kQkgChainOption = 0x80;

int MaskMode(const QkgPlaneCoding& coding) { return coding.Method & 7; }

bool VectorModeField(const QkgPlaneCoding& coding) {
  return coding.Variant == QkgVariant::kVector && coding.Method >= 128;
}

// Plain rows: every byte but the last as 8 bits (bit 0 first), the last
// byte's r pixels left to right.
void WritePlainRows(QkgBitWriter& writer, const QkgPlane& plane) {
  // A row of 10 pixels gives last = 1 and r = 2; one of 16 gives last = 1 and r = 8, so r runs
  // from 1 to 8. The width must not be 0, or the subtraction wraps.
  std::uint32_t last = (plane.Width - 1) / 8;
  unsigned r = plane.Width - 8 * last;
  for (std::uint32_t y = 0; y < plane.Height; ++y) {
    const std::uint8_t* row = plane.Rows[y];
    for (std::uint32_t i = 0; i < last; ++i) writer.Put(8, row[i]);
    writer.Put(r, kQkgBitReverse[row[last]]);
  }
}

// The number of rows read before the data ran out.
std::uint32_t ReadPlainRows(QkgBitReader& reader, QkgPlane& plane) {
  std::uint32_t last = (plane.Width - 1) / 8;
  unsigned r = plane.Width - 8 * last;
  // Past the data every bit reads as 0, which the zeroed plane already
  // holds: a damaged file does not walk a huge plane on nothing.
  std::uint32_t y = 0;
  // The test comes before a row is read, so a row in which the data runs out is still counted.
  for (; y < plane.Height && !reader.Exhausted(); ++y) {
    std::uint8_t* row = plane.Rows[y];
    for (std::uint32_t i = 0; i < last; ++i) row[i] = static_cast<std::uint8_t>(reader.Get(8));
    row[last] = kQkgBitReverse[reader.Get(r)];
  }
  return y;
}

// The rows of a predicted plane that its residual reached when its walk
// ended at a wrong place after setting a pixel in row endY: a chain drawn
// there reaches two rows a step further.
std::uint32_t RowsReached(const QkgPlane& plane, std::int64_t endY, bool chains) {
  const std::int64_t reach = chains ? 2 * std::int64_t{kQkgLongestChain} : 0;
  // Without chains an endY of 9 gives 10 rows. The sum is 64-bit so that it cannot wrap before it
  // is cut to the height.
  const std::int64_t rows = std::max<std::int64_t>(endY, 0) + 1 + reach;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(rows, plane.Height));
}

void WriteLibraryGaps(QkgBitWriter& writer, const QkgPlane& residual, std::uint8_t options, int n) {
  QkgGapCode code = DecideGapCode(ResidualGapHistogram(residual), options, n);
  WriteGapCodeHeader(writer, code);
  WriteResidualGaps(writer, residual, code);
}

void WriteVectorGaps(QkgBitWriter& writer, QkgPlane& residual, const QkgPlaneCoding& coding) {
  QkgChain* chains = nullptr;
  // Chains need all three: the option bit, a permitted Huffman code to carry their marker, and the
  // two-bit field that can state mode 2.
  if ((coding.Options & kQkgChainOption) != 0 && (coding.Options & 0x18) != 0 &&
      VectorModeField(coding)) {
    chains = PrepareResidualChains(residual);
  }
  std::uint32_t count = 0;
  for (const QkgChain* c = chains; c != nullptr; c = c->Next) ++count;
  // The histogram is taken after the chains have been prepared, so the code is fitted to the gaps
  // that remain to be sent.
  QkgMergedCode code = DecideMergedGapCode(ResidualGapHistogram(residual), count, coding.Options);
  // Any other mode has no chain marker, so the chains are given up before the header and the gaps
  // are written.
  if (code.Mode != 2) FreeResidualChains(residual, chains, true);
  WriteMergedCodeHeader(writer, code, VectorModeField(coding));
  WriteMergedResidualGaps(writer, residual, code, chains);
  FreeResidualChains(residual, chains, false);
}

}  // namespace

void WriteCodedPlane(QkgBitWriter& writer, const QkgPlaneSource& raster, QkgPlane& plane, int n,
                     const QkgPlaneCoding& coding) {
  if (plane.Empty()) return;
  int mode = MaskMode(coding);
  std::uint16_t mask = mode < 2 ? kQkgMaskNear : mode == 2 ? kQkgMaskCross : 0;
  QkgReducedTable table{};
  std::uint32_t cost = BuildPlanePredictor(raster, plane, n, coding.Options, mask, table);
  int k = ContextBitsKept(mask);
  double interior = (static_cast<double>(plane.Width) - 1) * (static_cast<double>(plane.Height) - 1);
  // For a 100 by 100 plane the interior is 9801; with k = 10 prediction is used up to a cost of
  // 3509, since 1024 + 2.5 * 3510 = 9799. A plane one pixel wide or high has interior 0 and goes
  // plain. Doubles keep large planes from overflowing the products.
  bool predicted = static_cast<double>(1u << k) + 2.5 * (static_cast<double>(cost) + 1) < interior;
  if (!predicted) {
    writer.PutBit(0);
    WritePlainRows(writer, plane);
    return;
  }
  writer.PutBit(1);
  // Mask modes 0 to 2 need one bit to tell the two fixed masks apart; from 3 on the whole mask is
  // sent.
  if (mode < 3) {
    writer.PutBit(mask != kQkgMaskNear ? 1u : 0u);
  } else {
    writer.Put(16, mask);
  }
  for (std::uint32_t i = 0; i < (1u << k); ++i) writer.PutBit(TableBit(table, i));
  // The interior is predicted first, then the top row, then the left column. The edge predictors
  // go out before the gap code because the reader expects them there.
  ApplyPlanePredictor(raster, plane, n, coding.Options, mask, table);
  writer.Put(2, PredictEdges(plane, QkgEdge::kTopRow).Predictor);
  writer.Put(2, PredictEdges(plane, QkgEdge::kLeftColumn).Predictor);
  if (coding.Variant == QkgVariant::kVector) {
    WriteVectorGaps(writer, plane, coding);
  } else {
    WriteLibraryGaps(writer, plane, coding.Options, n);
  }
}

QkgPlaneResult ReadCodedPlane(QkgBitReader& reader, const QkgPlaneSource& raster, QkgPlane& plane,
                              int n, const QkgPlaneCoding& coding, std::int64_t* endX,
                              std::uint32_t* rowsFilled) {
  // Preset to the full height, so that the early returns for a refused code leave it at that
  // value.
  if (rowsFilled != nullptr) *rowsFilled = plane.Height;
  if (plane.Empty()) return QkgPlaneResult::kDone;
  if (reader.GetBit() == 0) {
    const std::uint32_t rows = ReadPlainRows(reader, plane);
    if (rowsFilled != nullptr) *rowsFilled = rows;
    // Plain rows cut short by the end of the data still count as done; the shortfall shows in
    // *rowsFilled alone.
    return QkgPlaneResult::kDone;
  }
  std::uint16_t mask = 0;
  if (MaskMode(coding) < 3) {
    mask = reader.GetBit() != 0 ? kQkgMaskCross : kQkgMaskNear;
  } else {
    mask = static_cast<std::uint16_t>(reader.Get(16));
  }
  QkgReducedTable table{};
  int k = ContextBitsKept(mask);
  for (std::uint32_t i = 0; i < (1u << k); ++i) {
    // Entry i is bit i & 7 of byte i >> 3: entry 10 is bit 2 of byte 1. The table starts zeroed,
    // so the 1 bits are all that need storing.
    if (reader.GetBit() != 0) table[i >> 3] = static_cast<std::uint8_t>(table[i >> 3] | (1u << (i & 7)));
  }
  std::uint32_t top = reader.Get(2);
  std::uint32_t left = reader.Get(2);

  bool endedWell = false;
  bool chains = false;
  std::int64_t endY = 0;
  if (coding.Variant == QkgVariant::kVector) {
    int mode = static_cast<int>(reader.Get(VectorModeField(coding) ? 2 : 1));
    chains = mode == 2;
    QkgMergedCode code;
    QkgLengthMap map{};
    // Possible only with the two-bit field.
    if (mode == 3) return QkgPlaneResult::kUnknownMode;
    if (mode != 0) {
      QkgCodeRead read = ReadMergedCode(reader, mode, code, map);
      if (read == QkgCodeRead::kRefused) return QkgPlaneResult::kTableRefused;
      if (read == QkgCodeRead::kNotFull) return QkgPlaneResult::kCodeSpaceNotFull;
    }
    endedWell = ReadMergedResidualGaps(reader, plane, mode != 0 ? &code : nullptr, map, endX, &endY);
  } else if (reader.GetBit() != 0) {
    int index = static_cast<int>(reader.Get(3));
    int symbols = QkgGapLimit(index) + 1;
    // One entry more than there are symbols, 10 for index 0 with its 9 symbols; the last keeps the
    // terminator behind the lengths read.
    std::vector<std::uint8_t> lengths(static_cast<std::size_t>(symbols) + 1, kQkgLengthTerminator);
    QkgDecodeTable decode;
    if (!ReadCodeLengths(reader, lengths.data(), symbols) ||
        BuildHuffmanDecodeTable(decode, symbols, 8, lengths.data()) == 0) {
      return QkgPlaneResult::kCodeSpaceNotFull;
    }
    endedWell = ReadResidualGaps(reader, plane, &decode, index, endX, &endY);
  } else {
    endedWell = ReadResidualGaps(reader, plane, nullptr, 0, endX, &endY);
  }
  // The prediction is undone only over the rows the residual reached: a
  // walk cut short by the data's end, or one that a damaged gap threw off
  // the plane, says nothing of the rows after its last pixel.
  QkgPlane reached = plane;
  // Only the copy's height is cut, so the caller's plane keeps its own.
  if (!endedWell) reached.Height = RowsReached(plane, endY, chains);
  if (rowsFilled != nullptr) *rowsFilled = reached.Height;
  UndoEdgePrediction(reached, QkgEdge::kTopRow, top);
  UndoEdgePrediction(reached, QkgEdge::kLeftColumn, left);
  // Comes after both edges, the reverse of the writer, which predicts the interior before them.
  UndoPlanePredictor(raster, reached, n, coding.Options, mask, table);
  return endedWell ? QkgPlaneResult::kDone : QkgPlaneResult::kWrongEnd;
}
