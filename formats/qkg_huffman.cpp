/*
 * Chooses, stores and reads the Huffman codes for gaps between residual pixels. The writer prices
 * several alphabet sizes in DecideGapCode, sends the chosen code lengths with WriteGapCodeHeader
 * and then codes gap by gap. The reader takes the lengths back with ReadCodeLengths, builds a
 * decode table from them and decodes symbols. Only lengths travel in the stream, so both sides
 * must derive the same codes from them by the same canonical rule. Symbol 0 is an escape: it
 * announces a gap above the alphabet's limit, which follows in a prefix form of its own.
 */
#include "formats/qkg_huffman.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <queue>

namespace {

constexpr unsigned kLongestEscapePrefix = 40;

// Canonical codes (most significant bit first) of lengths up to 32.
std::vector<std::uint32_t> CanonicalCodes(const std::uint8_t* lengths, int count) {
  std::uint32_t perLength[33] = {};
  for (int s = 0; s < count; ++s) {
    if (lengths[s] > 0 && lengths[s] <= 32) ++perLength[lengths[s]];
  }
  std::uint32_t next[33] = {};
  std::uint64_t code = 0;
  for (int len = 1; len <= 32; ++len) {
    // The first code of a length follows the last code of the length before, with a 0 appended.
    // Lengths 1, 2, 2 give first codes 0 and 2, and so the codes 0, 2, 3.
    code = (code + perLength[len - 1]) << 1;
    next[len] = static_cast<std::uint32_t>(code);
  }
  std::vector<std::uint32_t> codes(static_cast<std::size_t>(count), 0);
  for (int s = 0; s < count; ++s) {
    int len = lengths[s];
    if (len > 0 && len <= 32) codes[static_cast<std::size_t>(s)] = next[len]++;
  }
  return codes;
}

std::uint32_t ReverseBits(std::uint32_t code, int length) {
  std::uint32_t r = 0;
  // The bit writer sends low bits first, but a prefix code has to arrive from its top bit down:
  // 110 becomes 011.
  for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

}  // namespace

std::vector<std::uint32_t> CanonicalCodesReversed(const std::uint8_t* lengths, int count) {
  std::vector<std::uint32_t> codes = CanonicalCodes(lengths, count);
  for (int s = 0; s < count; ++s) codes[static_cast<std::size_t>(s)] = ReverseBits(codes[static_cast<std::size_t>(s)], lengths[s]);
  return codes;
}

bool CheckCodeSpace(const std::uint8_t* lengths, int count) {
  std::uint64_t sum = 0;
  for (int s = 0; s < count; ++s) {
    if (lengths[s] == 0) continue;
    if (lengths[s] > 16) return false;
    // Each code takes its share of 65536, and a complete code fills it exactly: lengths 1, 2, 2
    // give 32768 + 16384 + 16384. A smaller sum leaves bit patterns without a symbol, a larger one
    // means codes overlap. With no symbol in use the sum is 0 and the check fails.
    sum += std::uint64_t{1} << (16 - lengths[s]);
  }
  return sum == 65536;
}

// ---------------------------------------------------------------------------

int BuildHuffmanDecodeTable(QkgDecodeTable& table, int symbolCount, int firstBits,
                            const std::uint8_t* lengths) {
  firstBits = std::clamp(firstBits, 1, 10);
  // The alphabet ends at the first length above the maximum; symbols after it get no code.
  int used = 0;
  while (used < symbolCount && lengths[used] <= kQkgMaxCodeLength) ++used;
  // The table has not been touched yet, so a refused set of lengths leaves its old contents in
  // place.
  if (!CheckCodeSpace(lengths, used)) return 0;

  table = QkgDecodeTable{};
  table.FirstBits = firstBits;
  // Zero means that no short code fits these bits; a real entry is never 0, because it holds a
  // length of at least 1.
  table.First.assign(std::size_t{1} << firstBits, 0);
  for (int s = 0; s < used; ++s) ++table.CountOfLength[lengths[s]];
  table.CountOfLength[0] = 0;

  std::uint16_t offset[kQkgMaxCodeLength + 2] = {};
  for (int len = 1; len <= kQkgMaxCodeLength; ++len) {
    // offset is where the symbols of each length begin in Sorted. Lengths 2, 1, 2 give offset 0
    // for length 1 and 1 for length 2, and Sorted becomes 1, 0, 2.
    offset[len + 1] = static_cast<std::uint16_t>(offset[len] + table.CountOfLength[len]);
  }
  table.Sorted.assign(offset[kQkgMaxCodeLength + 1], 0);
  std::vector<std::uint32_t> codes = CanonicalCodes(lengths, used);
  for (int s = 0; s < used; ++s) {
    int len = lengths[s];
    if (len == 0) continue;
    table.Sorted[offset[len]++] = static_cast<std::uint16_t>(s);
    if (len <= firstBits) {
      std::uint32_t reversed = ReverseBits(codes[static_cast<std::size_t>(s)], len);
      // The code fills the low bits of the index, so each index that ends in it gets the same
      // entry, whatever bits follow. With firstBits 3, the code 10 reverses to 01 and fills
      // entries 1 and 5.
      for (std::uint32_t i = reversed; i < table.First.size(); i += 1u << len) {
        table.First[i] = static_cast<std::uint32_t>(s) << 5 | static_cast<std::uint32_t>(len);
      }
    }
  }
  return 1;
}

// Gives the symbol, or -1 when the table is empty or no code matches; in those cases no bits are
// taken.
int DecodeHuffmanCode(QkgBitReader& reader, const QkgDecodeTable& table) {
  if (table.First.empty()) return -1;
  // Peeking past the end of the data gives zero bits, so a short last code still decodes.
  std::uint32_t bits = reader.Peek(16);
  std::uint32_t entry = table.First[bits & kQkgMaskTable[table.FirstBits]];
  if (entry != 0) {
    reader.Skip(entry & 31u);
    return static_cast<int>(entry >> 5);
  }
  // Canonical search: codes of one length are consecutive, after the codes
  // of every shorter length.
  std::int64_t code = 0, first = 0, index = 0;
  // code holds the first len bits, first is the lowest code of that length and index counts the
  // symbols with shorter codes. With lengths 2, 1, 2 and the bits 1, 0, length 1 fails since 1 - 0
  // is not below 1; then first is 2, index is 1, code is 2, and Sorted[1] gives symbol 0.
  for (int len = 1; len <= kQkgMaxCodeLength; ++len) {
    code |= (bits >> (len - 1)) & 1u;
    std::int64_t count = table.CountOfLength[len];
    if (code >= first && code - first < count) {
      reader.Skip(static_cast<unsigned>(len));
      return table.Sorted[static_cast<std::size_t>(index + code - first)];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

std::uint64_t ReadEscapedGap(QkgBitReader& reader, int baseBits) {
  unsigned g = static_cast<unsigned>(baseBits);
  while (reader.GetBit() != 0) {
    // A prefix this long only comes from damaged data; the huge value stops the reading here.
    if (++g >= kLongestEscapePrefix) return std::uint64_t{1} << kLongestEscapePrefix;
  }
  // Undoes WriteEscapedGap. With baseBits 5 and gap 100, 99 has 7 digits, so one 1 bit, a 0 and
  // the low 6 bits, 35, were sent; here g ends at 6 and 35 + 64 + 1 = 100.
  return reader.GetWide(g) + (std::uint64_t{1} << g) + 1;
}

std::uint64_t DecodeHuffmanSymbol(QkgBitReader& reader, const QkgDecodeTable& table,
                                  int baseBits) {
  int symbol = DecodeHuffmanCode(reader, table);
  // Gap 0 is never written, so returning 0 tells the caller that no code matched.
  if (symbol < 0) return 0;
  if (symbol > 0) return static_cast<std::uint64_t>(symbol);
  return ReadEscapedGap(reader, baseBits);
}

void WriteEscapedGap(QkgBitWriter& writer, std::uint64_t gap, int baseBits) {
  int length = BitLength(gap - 1);
  // gap - 1 must have more than baseBits digits, or this count turns negative and the cast makes
  // it enormous. EncodeHuffmanSymbol comes here only with gaps above the limit.
  writer.PutOnes(static_cast<std::uint64_t>(length - baseBits - 1));
  writer.PutBit(0);
  writer.PutWide(static_cast<unsigned>(length - 1), gap - 1);
}

void EncodeHuffmanSymbol(QkgBitWriter& writer, const std::uint32_t* codes,
                         const std::uint8_t* lengths, std::uint64_t gap, int limitIndex) {
  if (gap == 0) return;
  if (gap <= static_cast<std::uint64_t>(QkgGapLimit(limitIndex))) {
    // The codes must be bit-reversed already, as CanonicalCodesReversed returns them. A symbol of
    // length 0 would send nothing, so the code must come from counts that include this gap.
    writer.PutWide(lengths[gap], codes[gap]);
    return;
  }
  writer.PutWide(lengths[0], codes[0]);
  WriteEscapedGap(writer, gap, QkgEscapeBaseBits(limitIndex));
}

// ---------------------------------------------------------------------------

namespace {

// The two highest values of an entry are reserved, one for a run and one for length 0 in delta
// modes. Width 3 gives Escape 7, Zero 6 and Bias 3, which leaves 0 to 5 for differences of -3 to
// 2.
struct TableMode {
  int Width;
  int Escape() const { return (1 << Width) - 1; }
  int Zero() const { return (1 << Width) - 2; }
  int Bias() const { return (1 << (Width - 1)) - 1; }
};

}  // namespace

bool ReadCodeLengths(QkgBitReader& reader, std::uint8_t* lengths, int count, int leading) {
  int mode = static_cast<int>(reader.Get(3));
  // The low two bits of the mode give the entry width, 3 to 6 bits; modes from 4 up send
  // differences instead of lengths.
  TableMode m{(mode & 3) + 3};
  bool delta = mode > 3;
  int start = 0;
  if (delta) {
    start = std::min(leading, count);
    for (int s = 0; s < start; ++s) {
      std::uint64_t v = ReadRunValue(reader);
      // Run values start at 1, so lengths are sent one higher; what does not fit a byte is
      // refused.
      if (v - 1 > 255) return false;
      lengths[s] = static_cast<std::uint8_t>(v - 1);
    }
  }
  std::vector<int> entries(static_cast<std::size_t>(count), 0);
  // The writer starts from 2 as well, so a run may come before the first plain entry.
  int previous = 2;
  for (int i = start; i < count;) {
    int value = static_cast<int>(reader.Get(static_cast<unsigned>(m.Width)));
    if (value == m.Escape()) {
      std::uint64_t run = ReadRunValue(reader);
      entries[static_cast<std::size_t>(i++)] = previous;
      // One copy is stored above and run more here, so a run value of 4 means 5 entries. A run
      // that goes past the end is cut off at count.
      for (std::uint64_t k = 0; k < run && i < count; ++k) entries[static_cast<std::size_t>(i++)] = previous;
    } else {
      entries[static_cast<std::size_t>(i++)] = value;
      previous = value;
    }
  }
  // Runs repeat raw entries, not lengths, so differences are resolved in a second pass. In mode 4,
  // entry 5 after a length of 2 gives 2 + 5 - 3 = 4.
  int previousLength = 2;
  for (int i = start; i < count; ++i) {
    int x = entries[static_cast<std::size_t>(i)];
    int length = x;
    if (delta) {
      if (x == m.Zero()) {
        length = 0;
      } else {
        length = previousLength + x - m.Bias();
        if (length < 0 || length > 255) return false;
        // Zero lengths are not remembered, since the writer takes each difference from the last
        // nonzero length.
        if (length != 0) previousLength = length;
      }
    }
    lengths[i] = static_cast<std::uint8_t>(length);
  }
  return true;
}

// Returns the cost in bits, or 0 when no mode can hold the lengths. With a null writer it only
// prices the table, which is how DecideGapCode compares alphabets.
int WriteCodeLengths(QkgBitWriter* writer, const std::uint8_t* lengths, int count, int leading,
                     QkgVariant variant) {
  int maxLength = 0;
  for (int s = 0; s < count; ++s) maxLength = std::max<int>(maxLength, lengths[s]);
  int maxDelta = 0;
  // Differences are measured from 2 and past zero lengths, just as they are coded below; otherwise
  // the chosen mode might not hold them.
  for (int s = leading, previous = 2; s < count; ++s) {
    if (lengths[s] == 0) continue;
    maxDelta = std::max(maxDelta, std::abs(previous - lengths[s]));
    previous = lengths[s];
  }
  int mode = -1;
  // Later tests override earlier ones. The bounds keep plain lengths below the escape value of the
  // width, so 14 still fits 4 bits and 15 does not. Mode 5 is as wide as mode 1 and is passed over
  // where the 3 bits of mode 0 are enough; mode 4 wins whenever the differences are small. Lengths
  // 9, 5 and 7 without leading ones differ by at most 7, so they stay in mode 1.
  if (maxLength < 31) mode = 2;
  if (maxLength < 15) mode = 1;
  if (maxLength < 7) mode = 0;
  if (maxDelta < 7 && maxLength > 6) mode = 5;
  if (maxDelta < 3) mode = 4;
  if (mode < 0) return 0;

  TableMode m{(mode & 3) + 3};
  bool delta = mode > 3;
  int cost = 3;
  if (writer != nullptr) writer->Put(3, static_cast<std::uint32_t>(mode));
  std::vector<int> entries(lengths, lengths + count);
  int start = 0;
  if (delta) {
    start = std::min(leading, count);
    for (int s = 0; s < start; ++s) {
      cost += RunLengthCost(static_cast<std::uint64_t>(lengths[s]) + 1, variant);
      if (writer != nullptr) WriteRunValue(*writer, lengths[s] + 1);
    }
    for (int s = start, previous = 2; s < count; ++s) {
      int length = lengths[s];
      if (length == 0) {
        entries[static_cast<std::size_t>(s)] = m.Zero();
      } else {
        entries[static_cast<std::size_t>(s)] = length - previous + m.Bias();
        previous = length;
      }
    }
  }
  int previous = 2;
  for (int i = start; i < count;) {
    int same = 0;
    while (i + same < count && entries[static_cast<std::size_t>(i + same)] == previous) ++same;
    // A single repeat is cheaper as a plain entry, since a run costs the escape plus at least 2
    // bits.
    if (same < 2) {
      int entry = entries[static_cast<std::size_t>(i)];
      if (writer != nullptr) writer->Put(static_cast<unsigned>(m.Width), static_cast<std::uint32_t>(entry));
      cost += m.Width;
      previous = entry;
      ++i;
    } else {
      if (writer != nullptr) {
        writer->Put(static_cast<unsigned>(m.Width), static_cast<std::uint32_t>(m.Escape()));
        // The reader adds one copy itself, so a run of 3 is sent as 2. previous stays as it is,
        // because the run repeated it.
        WriteRunValue(*writer, same - 1);
      }
      cost += m.Width + RunLengthCost(static_cast<std::uint64_t>(same - 1), variant);
      i += same;
    }
  }
  return cost;
}

// ---------------------------------------------------------------------------

namespace {

// A leaf has Depth 1 and no children; an inner node is one deeper than its deeper child.
struct TreeNode {
  QkgHuffmanNode Node;
  int Depth = 1;
  int Child[2] = {-1, -1};
};

struct HeapOrder {
  // Points to the vector and not to its elements, because the vector grows and may move them while
  // the heap is in use.
  const std::vector<TreeNode>* nodes;
  // priority_queue keeps the largest on top: "larger" = later in the order.
  bool operator()(int a, int b) const {
    const QkgHuffmanNode& x = (*nodes)[static_cast<std::size_t>(a)].Node;
    const QkgHuffmanNode& y = (*nodes)[static_cast<std::size_t>(b)].Node;
    if (x.Count != y.Count) return x.Count > y.Count;
    // The key settles equal counts: leaves come by symbol number, and before inner nodes, whose
    // keys rise with depth. The tie rule affects the lengths, and through them the bytes written.
    return x.Key > y.Key;
  }
};

void AssignLevels(const std::vector<TreeNode>& nodes, int root, int level, std::uint8_t* lengths) {
  std::vector<std::pair<int, int>> stack{{root, level}};
  while (!stack.empty()) {
    auto [index, depth] = stack.back();
    stack.pop_back();
    const TreeNode& node = nodes[static_cast<std::size_t>(index)];
    if (node.Child[0] < 0) {
      // The key of a leaf is 0x800 plus its symbol.
      lengths[node.Node.Key - 0x800] = static_cast<std::uint8_t>(depth);
    } else {
      stack.push_back({node.Child[0], depth + 1});
      stack.push_back({node.Child[1], depth + 1});
    }
  }
}

}  // namespace

// Builds code lengths of at most 15 bits from the counts; countsPerLength needs 16 entries. The
// counts may come back halved, so a caller that still needs the originals must keep a copy.
int sd4_huffman(std::uint32_t* counts, std::uint8_t* lengths, std::uint16_t* countsPerLength,
                int symbolCount) {
  for (;;) {
    std::vector<TreeNode> nodes;
    for (int s = 0; s < symbolCount; ++s) {
      lengths[s] = 0;
      if (counts[s] != 0) {
        TreeNode leaf;
        leaf.Node = {counts[s], static_cast<std::uint16_t>(0x800 + s)};
        nodes.push_back(leaf);
      }
    }
    for (int i = 0; i < 16; ++i) countsPerLength[i] = 0;
    if (nodes.empty()) return 0;
    if (nodes.size() == 1) {
      // One symbol alone cannot form a complete code, so symbol 0 or 1 joins it and both get
      // length 1: symbol 4 pairs with 1, symbol 5 with 0. lengths therefore needs room for at
      // least two entries.
      int single = nodes[0].Node.Key - 0x800;
      TreeNode partner;
      partner.Node = {nodes[0].Node.Count,
                      static_cast<std::uint16_t>(0x800 + ((single & 1) == 0 ? 1 : 0))};
      nodes.push_back(partner);
    }
    std::priority_queue<int, std::vector<int>, HeapOrder> heap(HeapOrder{&nodes});
    for (std::size_t i = 0; i < nodes.size(); ++i) heap.push(static_cast<int>(i));

    bool tooDeep = false;
    int slot = 0;
    // The last two nodes are the branches of the root, which is never built; that is why levels
    // start at 1 below.
    while (heap.size() > 2) {
      int a = heap.top();
      heap.pop();
      int b = heap.top();
      heap.pop();
      int depth = 1 + std::max(nodes[static_cast<std::size_t>(a)].Depth, nodes[static_cast<std::size_t>(b)].Depth);
      if (depth >= 16) {
        tooDeep = true;
        break;
      }
      TreeNode inner;
      inner.Node = {nodes[static_cast<std::size_t>(a)].Node.Count + nodes[static_cast<std::size_t>(b)].Node.Count,
                    static_cast<std::uint16_t>(0x8000 + depth * 0x800 + slot++)};
      inner.Depth = depth;
      inner.Child[0] = a;
      inner.Child[1] = b;
      nodes.push_back(inner);
      heap.push(static_cast<int>(nodes.size() - 1));
    }
    if (tooDeep) {
      std::printf("DMSDOS: sd4_huffman: Problems with number of bits\n");
      // Rounding up keeps each nonzero count at 1 or more, so no symbol loses its code: 5 becomes
      // 3 and 1 stays 1. The counts move closer together, which makes the next tree flatter.
      for (int s = 0; s < symbolCount; ++s) counts[s] = counts[s] / 2 + (counts[s] & 1u);
      continue;
    }
    while (!heap.empty()) {
      AssignLevels(nodes, heap.top(), 1, lengths);
      heap.pop();
    }
    for (int s = 0; s < symbolCount; ++s) {
      if (lengths[s] > 0 && lengths[s] < 16) ++countsPerLength[lengths[s]];
    }
    return 0;
  }
}

void DumpHuffmanNodes(const QkgHuffmanNode* nodes, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned key = nodes[i].Key;
    // Takes the key apart again: 0x9003 is depth 2, slot 3.
    unsigned depth = key >= 0x8000 ? (key - 0x8000) / 0x800 : 1;
    std::printf("%X:%X=%X ", depth, key & 0x7FFu, nodes[i].Count);
  }
  std::printf("\n");
}

// ---------------------------------------------------------------------------

namespace {

// Counts of the alphabet of limit index i: symbol 0 takes every gap above N.
std::vector<std::uint32_t> AlphabetCounts(const QkgGapHistogram& h, int i) {
  int n = QkgGapLimit(i);
  std::vector<std::uint32_t> counts(h.begin(), h.begin() + n + 1);
  // counts[0] starts from the histogram's own entry 0, so whatever was counted there is treated as
  // escapes too.
  for (int g = n + 1; g <= kQkgMaxGapLimit; ++g) counts[0] += h[static_cast<std::size_t>(g)];
  return counts;
}

}  // namespace

QkgGapCode DecideGapCode(const QkgGapHistogram& histogram, std::uint8_t options, int plane) {
  QkgGapCode result;
  if ((options & 0x18) == 0 || histogram.size() < kQkgMaxGapLimit + 1) return result;
  std::uint16_t perLength[16];
  int index = 1;
  // With only 0x08 set, limit index 1 is used without pricing, and this score passes the test for
  // Huffman at the end.
  std::int64_t score = 5;
  if ((options & 0x10) != 0) {
    score = 0;
    index = 0;
    for (int j = 0; j <= 6; ++j) {
      int n = QkgGapLimit(j);
      std::vector<std::uint32_t> counts = AlphabetCounts(histogram, j);
      // Saved now because sd4_huffman may halve the counts; the sum over direct gaps reads the
      // histogram for the same reason.
      std::int64_t escapes = counts[0];
      std::vector<std::uint8_t> lengths(static_cast<std::size_t>(n) + 1);
      sd4_huffman(counts.data(), lengths.data(), perLength, n + 1);
      // A gap whose gap - 1 has L digits costs 2L - 1 bits as a run value and lengths[0] + 2L - 1
      // - base bits as an escape, so the saving does not depend on L.
      std::int64_t gain = (QkgEscapeBaseBits(j) - lengths[0]) * escapes;
      for (int g = 1; g <= n; ++g) {
        gain += (RunLengthCost(static_cast<std::uint64_t>(g)) - lengths[static_cast<std::size_t>(g)]) *
                static_cast<std::int64_t>(histogram[static_cast<std::size_t>(g)]);
      }
      gain -= WriteCodeLengths(nullptr, lengths.data(), n + 1);
      // A large alphabet must beat the best so far by 18 bits; if one does not, the larger ones
      // after it are not tried.
      if (n > 32 && gain < score + 18) break;
      // On a tie the smaller alphabet stays.
      if (gain > score) {
        score = gain;
        index = j;
      }
    }
  }
  int n = QkgGapLimit(index);
  std::vector<std::uint32_t> counts = AlphabetCounts(histogram, index);
  result.LimitIndex = index;
  result.Lengths.assign(static_cast<std::size_t>(n) + 1, 0);
  sd4_huffman(counts.data(), result.Lengths.data(), perLength, n + 1);
  // An empty histogram also ends here, as it gives no lengths at all.
  if (!CheckCodeSpace(result.Lengths.data(), n + 1)) {
    std::fprintf(stderr, "Invalid Huffman codespace, plane:%d! Internal workaround.\n", plane);
    return QkgGapCode{};
  }
  result.Codes = CanonicalCodesReversed(result.Lengths.data(), n + 1);
  // A saving of 4 bits or less is not taken, and the plane is then sent as run values.
  result.Huffman = score > 4 && WriteCodeLengths(nullptr, result.Lengths.data(), n + 1) != 0;
  return result;
}

void WriteGapCodeHeader(QkgBitWriter& writer, const QkgGapCode& code) {
  writer.PutBit(code.Huffman ? 1u : 0u);
  if (!code.Huffman) return;
  // The index is 0 to 6 and fits 3 bits. It has to come before the lengths, because it tells the
  // reader how many there are.
  writer.Put(3, static_cast<std::uint32_t>(code.LimitIndex));
  WriteCodeLengths(&writer, code.Lengths.data(), static_cast<int>(code.Lengths.size()));
}
