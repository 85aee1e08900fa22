/*
 * Checks the Huffman code built by merging symbol counts, and the gap streams written with it.
 * Counts become lengths, lengths become canonical codes, and the codes write a header and gaps
 * that two decoders must both return: the merged-code reader and the library's table decoder.
 * RoundTripGaps makes a histogram and passes it to RoundTripCode, which does the writing and both
 * readings. The last test feeds random bytes to the reader. The random generators have fixed
 * seeds, so a failing round can be repeated.
 */
#include "formats/qkg_merged_code.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <vector>

#include "formats/qkg_chains.h"
#include "formats/qkg_residual.h"
#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::MemoryReader;
using qkg_test::MemoryWriter;
using qkg_test::OwnedPlane;
using Lengths = std::vector<std::uint8_t>;

// MergeHuffmanLengths takes the highest symbol index, not the count, hence size minus one. The
// helper returns a value, so it can use EXPECT but not ASSERT, which needs a void function.
Lengths MergedLengths(const std::vector<std::uint32_t>& counts) {
  std::vector<QkgCodeRecord> records(counts.size());
  MergeHuffmanLengths(counts.data(), records.data(), static_cast<int>(counts.size()) - 1);
  Lengths lengths;
  for (std::size_t s = 0; s < records.size(); ++s) {
    EXPECT_EQ(records[s].Symbol, s);
    lengths.push_back(records[s].Length);
  }
  return lengths;
}

// Each merge adds one bit to every symbol beneath it. For {1, 1, 2, 4, 8} the sums are 2, 4, 8 and
// 16: the two ones take part in all four merges and the 8 in the last alone, which gives 4, 4, 3,
// 2, 1. Unused symbols get length 0, and so does a symbol that is used alone, since nothing is
// merged.
TEST(QkgMergedLengths, WorkedExamples) {
  EXPECT_EQ(MergedLengths({1, 1, 2, 4, 8}), (Lengths{4, 4, 3, 2, 1}));
  EXPECT_EQ(MergedLengths({5, 5, 5, 5}), (Lengths{2, 2, 2, 2}));
  EXPECT_EQ(MergedLengths({0, 7, 0}), (Lengths{0, 0, 0}));
  EXPECT_EQ(MergedLengths({0, 3, 0, 3}), (Lengths{0, 1, 0, 1}));
  // Fibonacci counts: no limit on the length.
  std::vector<std::uint32_t> fib(22);
  fib[0] = fib[1] = 1;
  for (std::size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
  Lengths deep = MergedLengths(fib);
  EXPECT_EQ(deep[0], 21);
  EXPECT_EQ(deep[21], 1);
}

// The list runs from the highest count to the lowest, and a new node goes behind those with the
// same count. Symbol 3 with count 5 thus lands after symbol 1, and symbol 4 with count 1 at the
// end.
TEST(QkgMergedLengths, InsertByCountKeepsEarlierEqualsInFront) {
  std::vector<QkgMergeNode> nodes;
  InsertByCount(nodes, {5, {1}});
  InsertByCount(nodes, {9, {2}});
  InsertByCount(nodes, {5, {3}});
  InsertByCount(nodes, {1, {4}});
  std::vector<std::uint16_t> order;
  for (const auto& n : nodes) order.push_back(n.Symbols[0]);
  EXPECT_EQ(order, (std::vector<std::uint16_t>{2, 1, 3, 4}));
}

// Sorted, coded and restored records of `lengths`.
std::vector<QkgCodeRecord> Coded(const Lengths& lengths, bool* full) {
  std::vector<QkgCodeRecord> records;
  for (std::size_t s = 0; s < lengths.size(); ++s) records.push_back({lengths[s], static_cast<std::uint16_t>(s), 0});
  QkgLengthMap map;
  int highest = static_cast<int>(lengths.size()) - 1;
  // Canonical codes are handed out in order of length, so the records are sorted first.
  // RestoreSymbolOrder then makes records[s] the record of symbol s again, which is how the
  // callers index them.
  SortCodesByLength(records.data(), map, highest);
  *full = AssignCanonicalCodes(highest, map, records.data());
  RestoreSymbolOrder(records.data(), highest);
  return records;
}

TEST(QkgMergedLengths, CodesAreTheLibrarysCanonicalCodes) {
  std::mt19937 rng(4);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint32_t> counts(9 + rng() % 300);
    for (auto& c : counts) c = rng() % 3 == 0 ? 0 : 1 + rng() % 1000;
    // Guarantees two used symbols whatever the draw: with fewer, all lengths would be 0 and the
    // code could not be full.
    counts[0] = counts[1] = 1;
    Lengths lengths = MergedLengths(counts);
    bool full = false;
    std::vector<QkgCodeRecord> records = Coded(lengths, &full);
    EXPECT_TRUE(full);
    std::vector<std::uint32_t> library = CanonicalCodesReversed(lengths.data(), static_cast<int>(lengths.size()));
    ReverseCodeBits(records.data(), static_cast<int>(records.size()) - 1);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] > 0 && lengths[s] <= 16) {
        EXPECT_EQ(records[s].Code, library[s]) << s;
      }
    }
  }
  // Full means that the sum of 2^-length over the used symbols is exactly 1. The cases below give
  // 1/2, 2, 3/4, 0 and, for {1, 2, 2}, 1/2 + 1/4 + 1/4 = 1.
  bool full = true;
  Coded({0, 1, 0}, &full);
  EXPECT_FALSE(full);
  Coded({1, 1, 1, 1}, &full);  // over-full: the digits are all ones, but too many
  EXPECT_FALSE(full);
  Coded({2, 2, 2}, &full);
  EXPECT_FALSE(full);
  Coded({0, 0}, &full);
  EXPECT_FALSE(full);
  Coded({1, 2, 2}, &full);
  EXPECT_TRUE(full);
}

// Writes `gaps` with vector's code for their histogram, reads the header and
// the gaps back.
// vector's code for the histogram h sends `gaps`, which its reader and
// the library's decode back.
void RoundTripCode(const QkgGapHistogram& h, const std::vector<std::uint64_t>& gaps, std::uint8_t options,
                   int expectedMode) {
  // `h` decides the code and need not be the histogram of `gaps`, but in Huffman mode every gap
  // sent needs a used symbol or a used escape. A failed ASSERT ends this helper, not the test that
  // called it.
  QkgMergedCode code = DecideMergedGapCode(h, 0, options);
  ASSERT_EQ(code.Mode, expectedMode);
  MemoryWriter w(false);
  WriteMergedCodeHeader(w.writer, code, false);
  for (std::uint64_t g : gaps) {
    if (code.Mode == 0) {
      WriteRunValue(w.writer, static_cast<std::int64_t>(g));
    } else {
      EncodeGapSymbol(code.Escape(), code.LimitIndex, g, code.Records.data(), w.writer);
    }
  }
  std::vector<std::uint8_t> bytes = w.Finish();
  MemoryReader r(bytes);
  int mode = static_cast<int>(r.reader.GetBit());
  ASSERT_EQ(mode, expectedMode);
  if (mode == 0) return;
  QkgMergedCode read;
  QkgLengthMap map;
  ASSERT_EQ(ReadMergedCode(r.reader, mode, read, map), QkgCodeRead::kReady);
  EXPECT_EQ(read.LimitIndex, code.LimitIndex);
  for (std::uint64_t g : gaps) {
    ASSERT_EQ(DecodeGapSymbol(read.Escape(), QkgEscapeBaseBits(read.LimitIndex), map,
                              read.Records.data(), r.reader),
              static_cast<std::int64_t>(g));
  }
  // The library decodes the same bits (lengths of at most 16).
  MemoryReader lib(bytes);
  // Read by hand from the same bytes: the Huffman flag, three bits of limit index, then the
  // lengths of symbols 0 to n. The vector has one more entry, which keeps the terminator behind
  // the last length.
  ASSERT_EQ(lib.reader.GetBit(), 1u);
  int index = static_cast<int>(lib.reader.Get(3));
  int n = QkgGapLimit(index);
  Lengths lengths(static_cast<std::size_t>(n) + 2, kQkgLengthTerminator);
  ASSERT_TRUE(ReadCodeLengths(lib.reader, lengths.data(), n + 1));
  QkgDecodeTable table;
  ASSERT_EQ(BuildHuffmanDecodeTable(table, n + 1, 8, lengths.data()), 1);
  for (std::uint64_t g : gaps) ASSERT_EQ(DecodeHuffmanSymbol(lib.reader, table, index + 3), g);
}

void RoundTripGaps(const std::vector<std::uint64_t>& gaps, std::uint8_t options, int expectedMode) {
  QkgGapHistogram h(kQkgMaxGapLimit + 1, 0);
  // Gaps above 1024 share entry 0, the escape symbol. Gaps start at 1, so that entry is free for
  // it.
  for (std::uint64_t g : gaps) ++h[g > 1024 ? 0 : g];
  RoundTripCode(h, gaps, options, expectedMode);
}

TEST(QkgMergedGapCode, RoundTripsAndCrossesToTheLibrary) {
  std::mt19937 rng(8);
  std::vector<std::uint64_t> skewed;
  for (int i = 0; i < 3000; ++i) {
    int r = static_cast<int>(rng() % 100);
    skewed.push_back(r < 60 ? 1 : r < 80 ? 2 + rng() % 6 : r < 97 ? 1 + rng() % 700 : 1 + rng() % 100000);
  }
  RoundTripGaps(skewed, 0x13, 1);
  RoundTripGaps(skewed, 0x08, 1);
  RoundTripGaps(skewed, 0x03, 0);
  // One used symbol: no code in vector.
  RoundTripGaps(std::vector<std::uint64_t>(50, 3), 0x13, 0);
}

TEST(QkgMergedGapCode, UnevenGapsGetLengthsTheLibraryReads) {
  // Gap counts falling like a Fibonacci series, as the gaps of an edge
  // image or a photo's plane do: merged as they are, they give codes of 20
  // bits and more.
  for (int spread : {20, 28}) {
    SCOPED_TRACE(spread);
    QkgGapHistogram h(kQkgMaxGapLimit + 1, 0);
    std::uint32_t a = 1, b = 1;
    // Counts rise from the widest gap down: `spread` and spread - 1 get 1, the next ones 2, 3, 5,
    // up to 6765 for gap 1 when spread is 20.
    for (int g = spread; g >= 1; --g) {
      h[static_cast<std::size_t>(g)] = a;
      const std::uint32_t next = a + b;
      a = b;
      b = next;
    }
    h[0] = 1;  // the escape, for the long gaps sent below
    std::vector<QkgCodeRecord> unlimited(kQkgMaxGapLimit + 1);
    std::vector<std::uint32_t> counts(h.begin(), h.end());
    MergeHuffmanLengths(counts.data(), unlimited.data(), kQkgMaxGapLimit);
    int longest = 0;
    for (const QkgCodeRecord& r : unlimited) longest = std::max<int>(longest, r.Length);
    ASSERT_GT(longest, 16);

    const QkgMergedCode code = DecideMergedGapCode(h, 0, 0x13);
    ASSERT_EQ(code.Mode, 1);
    for (const QkgCodeRecord& r : code.Records) EXPECT_LE(r.Length, 16);
    std::vector<std::uint64_t> gaps;
    for (int g = 1; g <= spread; ++g) gaps.push_back(static_cast<std::uint64_t>(g));
    // 5000 and 70000 have no symbol of their own and travel by the escape. Sending each gap a few
    // times is enough, as the lengths come from `h`.
    gaps.insert(gaps.end(), {1, 1, 2, 5000, 1, 70000});
    RoundTripCode(h, gaps, 0x13, 1);
  }
}

TEST(QkgMergedGapCode, LongCodesDecodeInVectorOnly) {
  // Lengths beyond 16 from Fibonacci counts.
  std::vector<std::uint32_t> counts(9, 0);
  std::vector<std::uint32_t> fib{1, 1, 2, 3, 5, 8, 13, 21, 34};
  Lengths lengths = MergedLengths(fib);
  bool full = false;
  std::vector<QkgCodeRecord> records = Coded(lengths, &full);
  ASSERT_TRUE(full);
  ReverseCodeBits(records.data(), 8);
  MemoryWriter w(false);
  WriteCodeLengths(&w.writer, lengths.data(), 9, 1, QkgVariant::kVector);
  std::vector<std::uint64_t> gaps{1, 2, 8, 9, 300, 5, 1};
  // Escape symbol 0 and limit index 0: gaps 1 to 8 have their own codes, while 9 and 300 go by the
  // escape, which the decoding call below reads with 3 base bits. The encoder needs records in
  // symbol order with reversed codes.
  for (std::uint64_t g : gaps) EncodeGapSymbol(0, 0, g, records.data(), w.writer);
  MemoryReader r(w.Finish());
  QkgMergedCode read;
  read.Mode = 1;
  Lengths back(9);
  ASSERT_TRUE(ReadCodeLengths(r.reader, back.data(), 9, 1));
  EXPECT_EQ(back, lengths);
  for (int s = 0; s < 9; ++s) read.Records.push_back({back[s], static_cast<std::uint16_t>(s), 0});
  QkgLengthMap map;
  // The decoder wants the opposite arrangement: records stay sorted by length and their codes are
  // not reversed.
  SortCodesByLength(read.Records.data(), map, 8);
  ASSERT_TRUE(AssignCanonicalCodes(8, map, read.Records.data()));
  for (std::uint64_t g : gaps) {
    EXPECT_EQ(DecodeGapSymbol(0, 3, map, read.Records.data(), r.reader), static_cast<std::int64_t>(g));
  }
  // Fibonacci counts of 30 symbols: a length of 29; the library refuses it.
  std::vector<std::uint32_t> longer(30);
  longer[0] = longer[1] = 1;
  for (std::size_t i = 2; i < longer.size(); ++i) longer[i] = longer[i - 1] + longer[i - 2];
  Lengths deep = MergedLengths(longer);
  deep.push_back(kQkgLengthTerminator);
  QkgDecodeTable table;
  EXPECT_EQ(BuildHuffmanDecodeTable(table, 30, 8, deep.data()), 0);
}

// No decoded value is compared: the reader may refuse a table, but each call has to return. Rounds
// with a refused table are skipped, and the number of accepted ones goes into the success message.
TEST(QkgMergedGapCode, DamagedTablesAndCodes) {
  std::mt19937 rng(12);
  int ready = 0;
  for (int round = 0; round < 500; ++round) {
    std::vector<std::uint8_t> bytes(1 + rng() % 80);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    MemoryReader r(bytes);
    QkgMergedCode code;
    QkgLengthMap map;
    int mode = 1 + static_cast<int>(rng() % 2);
    if (ReadMergedCode(r.reader, mode, code, map) != QkgCodeRead::kReady) continue;
    ++ready;
    OwnedPlane plane(1 + rng() % 40, 1 + rng() % 40);
    ReadMergedResidualGaps(r.reader, plane.plane, &code, map);
  }
  SUCCEED() << ready;
}

}  // namespace
