/*
 * Turns the gap counts of a plane into a prefix code, and the bits of such a code back into gaps.
 * The writer's path merges counts into lengths, sorts the records by length, assigns codes,
 * restores symbol order and reverses the bits; the reader's path takes the lengths from the stream
 * and stops once the codes are assigned. Both work in place on one record array whose order
 * changes on the way: the encoder needs symbol order with reversed codes, the decoder length
 * order, unreversed codes and the map made by the same sort.
 */
#include "formats/qkg_merged_code.h"

#include <algorithm>
#include <utility>

// On a tie the new node goes behind its equals, so it is the next one taken from the back. Another
// tie rule could yield different lengths for the same counts.
void InsertByCount(std::vector<QkgMergeNode>& nodes, QkgMergeNode node) {
  auto place = std::find_if(nodes.begin(), nodes.end(),
                            [&](const QkgMergeNode& n) { return n.Count < node.Count; });
  nodes.insert(place, std::move(node));
}

// A symbol's length is the number of joins it took part in. Counts 5, 2, 1, 1 join as 1 + 1, then
// 2 + 2, then 5 + 4, which gives the lengths 1, 2, 3, 3.
void MergeHuffmanLengths(const std::uint32_t* counts, QkgCodeRecord* records, int highest) {
  std::vector<QkgMergeNode> nodes;
  for (int s = 0; s <= highest; ++s) {
    records[s].Length = 0;
    if (counts[s] != 0) {
      InsertByCount(nodes, QkgMergeNode{counts[s], {static_cast<std::uint16_t>(s)}});
    }
  }
  while (nodes.size() >= 2) {
    QkgMergeNode last = std::move(nodes.back());
    nodes.pop_back();
    QkgMergeNode joined = std::move(nodes.back());
    nodes.pop_back();
    joined.Count += last.Count;
    joined.Symbols.insert(joined.Symbols.end(), last.Symbols.begin(), last.Symbols.end());
    for (std::uint16_t s : joined.Symbols) {
      // Stops at 255 because the byte would otherwise wrap to 0, the mark of an unused symbol.
      if (records[s].Length < 255) ++records[s].Length;
    }
    InsertByCount(nodes, std::move(joined));
  }
  for (int s = 0; s <= highest; ++s) records[s].Symbol = static_cast<std::uint16_t>(s);
}

void SortCodesByLength(QkgCodeRecord* records, QkgLengthMap& map, int highest) {
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i < highest; ++i) {
      // The strict comparison leaves equal lengths in symbol order, on which the canonical codes
      // depend.
      if (records[i + 1].Length < records[i].Length) {
        std::swap(records[i], records[i + 1]);
        swapped = true;
      }
    }
  }
  map.fill(-1);
  for (int i = 0; i <= highest; ++i) {
    // Later records overwrite earlier ones, so the last index stays: lengths 0, 1, 2, 2 map to 0,
    // 1, 3.
    if (records[i].Length <= kQkgLongestMergedLength) map[records[i].Length] = i;
  }
}

bool AssignCanonicalCodes(int highest, const QkgLengthMap& map, QkgCodeRecord* records) {
  // Unused symbols have sorted to the front, so the codes start after the last of them, or at
  // record 0 when map[0] is -1.
  int first = map[0] + 1;
  if (first > highest) return false;
  std::uint64_t code = 0;
  records[first].Code = 0;
  bool fits = records[first].Length <= kQkgLongestMergedLength;
  for (int i = first + 1; i <= highest && fits; ++i) {
    int grow = records[i].Length - records[i - 1].Length;
    // Lengths 1, 2, 3, 3 get the codes 0, 2, 6, 7. The shift is not negative because the records
    // are sorted.
    code = (code + 1) << grow;
    records[i].Code = code;
    // An over-full set outgrows its length: lengths 1, 1, 1 would give the third symbol code 2,
    // which needs two bits.
    if (records[i].Length > kQkgLongestMergedLength || code >> records[i].Length != 0) fits = false;
  }
  const QkgCodeRecord& last = records[highest];
  // The space is full when the last code is all ones, as 7 is for length 3. Lengths 1 and 2 end at
  // code 2 instead of 3 and fail; a last code of 0 means a single symbol.
  return fits && code != 0 && code == (std::uint64_t{1} << last.Length) - 1;
}

void RestoreSymbolOrder(QkgCodeRecord* records, int highest) {
  for (int i = 0; i <= highest; ++i) {
    // Each swap brings one record to its final index, so the loop ends as long as the symbols are
    // distinct.
    while (records[i].Symbol != i && records[i].Symbol <= highest) {
      std::swap(records[i], records[records[i].Symbol]);
    }
  }
}

void ReverseCodeBits(QkgCodeRecord* records, int highest) {
  for (int i = 0; i <= highest; ++i) {
    std::uint64_t reversed = 0;
    for (int b = 0; b < records[i].Length; ++b) {
      // Code 6 of length 3 (110) becomes 3 (011).
      reversed |= ((records[i].Code >> b) & 1u) << (records[i].Length - 1 - b);
    }
    records[i].Code = reversed;
  }
}

// Bits arrive highest first. With lengths 1, 2, 3, 3 the bits 110 give 1 (above code 0), 3 (above
// code 2), then 6; the last code of length 3 is 7, so the match is one record before it.
std::int64_t DecodeGapSymbol(int escape, int baseBits, const QkgLengthMap& map,
                             const QkgCodeRecord* records, QkgBitReader& reader) {
  std::uint64_t code = 0;
  for (int length = 1; length <= kQkgLongestMergedLength; ++length) {
    code = 2 * code + reader.GetBit();
    int last = map[static_cast<std::size_t>(length)];
    if (last < 0 || code > records[last].Code) continue;
    std::uint64_t back = records[last].Code - code;
    if (back > static_cast<std::uint64_t>(last)) return 0;
    const QkgCodeRecord& record = records[last - static_cast<int>(back)];
    if (record.Length != length) return 0;
    if (record.Symbol == escape) {
      return static_cast<std::int64_t>(ReadEscapedGap(reader, baseBits));
    }
    // In mode 2 the escape is 1, so symbol 0 comes out as -1 and symbol 2 as gap 1.
    return static_cast<std::int64_t>(record.Symbol) - escape;
  }
  return 0;
}

void PutSymbolCode(QkgBitWriter& writer, const QkgCodeRecord& record) {
  writer.PutWide(record.Length, record.Code);
}

// The gap must be at least 1: 0 would select the escape's record without the tail that a decoder
// then expects.
void EncodeGapSymbol(int escape, int limitIndex, std::uint64_t gap, const QkgCodeRecord* records,
                     QkgBitWriter& writer) {
  if (gap <= static_cast<std::uint64_t>(QkgGapLimit(limitIndex))) {
    PutSymbolCode(writer, records[static_cast<std::size_t>(escape) + gap]);
    return;
  }
  PutSymbolCode(writer, records[escape]);
  WriteEscapedGap(writer, gap, QkgEscapeBaseBits(limitIndex));
}

// ---------------------------------------------------------------------------

namespace {

// Counts of symbols 0 to S for limit index i.
std::vector<std::uint32_t> MergedCounts(const QkgGapHistogram& h, std::uint32_t chains, int mode,
                                        int i) {
  int n = QkgGapLimit(i);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(n + mode), 0);
  int escape = mode - 1;
  if (mode == 2) counts[0] = chains;
  counts[static_cast<std::size_t>(escape)] = h[0];
  // Gaps beyond this limit share the escape. For index 1 these are 17 to 1024, on top of the
  // longer ones in h[0].
  for (int g = n + 1; g <= kQkgMaxGapLimit; ++g) counts[static_cast<std::size_t>(escape)] += h[static_cast<std::size_t>(g)];
  for (int g = 1; g <= n; ++g) counts[static_cast<std::size_t>(escape + g)] = h[static_cast<std::size_t>(g)];
  return counts;
}

// The longest code the library's reader decodes.
constexpr int kLongestCrossingLength = 16;

// MergeHuffmanLengths, with the counts halved (rounding up, so that every
// used symbol stays used) and merged again while a length exceeds what the
// library's reader takes: gaps as uneven as an edge image's or a photo's
// give codes of 17 to 20 bits otherwise, and the file would not cross.
// Counts whose lengths already fit are taken as they are. Ends, since
// counts of 1 give at most 11 levels over the 1026 symbols possible.
void MergeCrossingLengths(std::vector<std::uint32_t> counts, std::vector<QkgCodeRecord>& records, int highest) {
  for (;;) {
    MergeHuffmanLengths(counts.data(), records.data(), highest);
    const bool fits = std::all_of(records.begin(), records.end(),
                                  [](const QkgCodeRecord& r) { return r.Length <= kLongestCrossingLength; });
    if (fits) return;
    for (std::uint32_t& c : counts) c = c / 2 + c % 2;
  }
}

std::vector<std::uint8_t> LengthsOf(const std::vector<QkgCodeRecord>& records) {
  std::vector<std::uint8_t> lengths;
  for (const QkgCodeRecord& r : records) lengths.push_back(r.Length);
  return lengths;
}

}  // namespace

QkgMergedCode DecideMergedGapCode(const QkgGapHistogram& histogram, std::uint32_t chains,
                                  std::uint8_t options) {
  QkgMergedCode code;
  if ((options & 0x18) == 0 || histogram.size() < kQkgMaxGapLimit + 1) return code;
  int mode = chains != 0 ? 2 : 1;
  // With option 0x08 alone the limit stays at 16 gaps, and the preset score of 5 passes the
  // threshold further down.
  int index = 1;
  std::int64_t score = 5;
  if ((options & 0x10) != 0) {
    score = 0;
    index = 0;
    for (int j = 0; j <= 6; ++j) {
      int n = QkgGapLimit(j);
      std::vector<std::uint32_t> counts = MergedCounts(histogram, chains, mode, j);
      std::vector<QkgCodeRecord> records(counts.size());
      // The counts go in by value, so any halving stays inside and the gain below is weighed with
      // the true counts.
      MergeCrossingLengths(counts, records, n + mode - 1);
      std::int64_t escapes = counts[static_cast<std::size_t>(mode - 1)];
      std::int64_t gain = (QkgEscapeBaseBits(j) - records[0].Length) * escapes;
      for (int g = 1; g <= n; ++g) {
        gain += (RunLengthCost(static_cast<std::uint64_t>(g), QkgVariant::kVector) -
                 records[static_cast<std::size_t>(mode - 1 + g)].Length) *
                static_cast<std::int64_t>(histogram[static_cast<std::size_t>(g)]);
      }
      std::vector<std::uint8_t> lengths = LengthsOf(records);
      gain -= WriteCodeLengths(nullptr, lengths.data(), static_cast<int>(lengths.size()), mode,
                               QkgVariant::kVector);
      // Limits 8, 16 and 32 are tried in any case; from 64 on, a gain less than 18 bits above the
      // best so far ends the search. With a best of 100, a gain of 110 at 64 stops it.
      if (n > 32 && gain < score + 18) break;
      if (gain > score) {
        score = gain;
        index = j;
      }
    }
  }
  std::vector<std::uint32_t> counts = MergedCounts(histogram, chains, mode, index);
  int highest = QkgGapLimit(index) + mode - 1;
  std::vector<QkgCodeRecord> records(counts.size());
  MergeCrossingLengths(counts, records, highest);
  // Taken before the sort, since the length table is sent in symbol order.
  std::vector<std::uint8_t> lengths = LengthsOf(records);
  QkgLengthMap map;
  SortCodesByLength(records.data(), map, highest);
  bool full = AssignCanonicalCodes(highest, map, records.data());
  RestoreSymbolOrder(records.data(), highest);
  // A plane with no gaps or one used symbol has no full code and ends here in mode 0, as does a
  // gain of 4 bits or less.
  if (!full || score <= 4 ||
      WriteCodeLengths(nullptr, lengths.data(), highest + 1, mode, QkgVariant::kVector) == 0) {
    return code;
  }
  ReverseCodeBits(records.data(), highest);
  code.Mode = mode;
  code.LimitIndex = index;
  code.Records = std::move(records);
  return code;
}

void WriteMergedCodeHeader(QkgBitWriter& writer, const QkgMergedCode& code, bool twoBitMode) {
  // Mode 2 does not fit the one-bit field, so chains require twoBitMode.
  writer.Put(twoBitMode ? 2 : 1, static_cast<std::uint32_t>(code.Mode));
  if (code.Mode == 0) return;
  writer.Put(3, static_cast<std::uint32_t>(code.LimitIndex));
  std::vector<std::uint8_t> lengths = LengthsOf(code.Records);
  WriteCodeLengths(&writer, lengths.data(), static_cast<int>(lengths.size()), code.Mode,
                   QkgVariant::kVector);
}

QkgCodeRead ReadMergedCode(QkgBitReader& reader, int mode, QkgMergedCode& code,
                           QkgLengthMap& map) {
  code = QkgMergedCode{};
  code.Mode = mode;
  code.LimitIndex = static_cast<int>(reader.Get(3));
  // Highest() is computed from Mode and LimitIndex, so both must be set before this.
  int highest = code.Highest();
  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(highest) + 1, 0);
  if (!ReadCodeLengths(reader, lengths.data(), highest + 1, mode)) return QkgCodeRead::kRefused;
  code.Records.resize(lengths.size());
  for (int s = 0; s <= highest; ++s) {
    // Checked before sorting, because the map and the 64-bit code shifts are laid out for lengths
    // up to 35.
    if (lengths[static_cast<std::size_t>(s)] > kQkgLongestMergedLength) return QkgCodeRead::kRefused;
    code.Records[static_cast<std::size_t>(s)] = {lengths[static_cast<std::size_t>(s)], static_cast<std::uint16_t>(s), 0};
  }
  SortCodesByLength(code.Records.data(), map, highest);
  if (!AssignCanonicalCodes(highest, map, code.Records.data())) return QkgCodeRead::kNotFull;
  return QkgCodeRead::kReady;
}
