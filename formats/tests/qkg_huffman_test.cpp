/*
 * Takes Huffman codes for gaps through their whole path: sd4_huffman turns counts into code
 * lengths, CanonicalCodesReversed turns lengths into codes, and what is written to a MemoryWriter
 * must be decoded to the same values from a MemoryReader. The length table that travels in the
 * stream is tested the same way, both against bits worked out by hand and by round trips. Encoding
 * takes the bare lengths, while BuildHuffmanDecodeTable is given a list closed by
 * kQkgLengthTerminator. A writer has to be finished before a reader can take its bytes. Random
 * cases start from constant seeds.
 */
#include "formats/qkg_huffman.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::MemoryReader;
using qkg_test::MemoryWriter;
using qkg_test::StreamBits;
using Lengths = std::vector<std::uint8_t>;

// Writes a code in the order its bits enter the stream, lowest bit first. The code 110 is held as
// the number 3 and gives "110" again.
std::string CodeText(std::uint32_t reversed, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += ((reversed >> i) & 1u) != 0 ? '1' : '0';
  return s;
}

TEST(QkgCanonicalCode, MatchesTheHandComputedCode) {
  // Lengths (3, 3, 3, 3, 3, 2, 4, 4) give 010 011 100 101 110 00 1110 1111.
  Lengths lengths{3, 3, 3, 3, 3, 2, 4, 4};
  std::vector<std::uint32_t> codes = CanonicalCodesReversed(lengths.data(), 8);
  // Shorter codes come first and equal lengths go by symbol: the one 2-bit code is 00, the 3-bit
  // codes start at (0 + 1) * 2 = 010 and run to 110, and the 4-bit codes start at (6 + 1) * 2 =
  // 1110.
  const char* expected[] = {"010", "011", "100", "101", "110", "00", "1110", "1111"};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(CodeText(codes[s], lengths[s]), expected[s]) << s;
  // The shares add up to exactly one: 5/8 + 1/4 + 2/16. Without the last symbol they reach only
  // 15/16, which is refused as well.
  EXPECT_TRUE(CheckCodeSpace(lengths.data(), 8));
  EXPECT_FALSE(CheckCodeSpace(lengths.data(), 7));
  // Three 1-bit codes claim 3/2 of the space.
  Lengths over{1, 1, 1};
  EXPECT_FALSE(CheckCodeSpace(over.data(), 3));
  // A lone 1-bit code leaves half of the space open.
  Lengths single{0, 1, 0};
  EXPECT_FALSE(CheckCodeSpace(single.data(), 3));
  // 2^17 codes of 17 bits would fill the space exactly, so it is the length itself that is
  // refused; 16 is the longest allowed.
  Lengths tooLong(1 << 17, 17);
  EXPECT_FALSE(CheckCodeSpace(tooLong.data(), static_cast<int>(tooLong.size())));
}

TEST(QkgDecodeTable, DecodesEveryCodeShortAndLong) {
  std::mt19937 rng(5);
  // Lengths from 1 to 16: 1, 2, ..., 15, 16, 16.
  Lengths lengths;
  for (int len = 1; len <= 16; ++len) lengths.push_back(static_cast<std::uint8_t>(len));
  // The second 16 closes the code: lengths 1 to 16 leave 1/65536 of the space free, just what one
  // more 16-bit code takes.
  lengths.push_back(16);
  std::shuffle(lengths.begin(), lengths.end(), rng);
  // Added after the shuffle, as it has to stay behind the 17 real lengths.
  lengths.push_back(kQkgLengthTerminator);
  int count = 17;
  QkgDecodeTable table;
  ASSERT_EQ(BuildHuffmanDecodeTable(table, count, 8, lengths.data()), 1);
  std::vector<std::uint32_t> codes = CanonicalCodesReversed(lengths.data(), count);
  std::vector<int> symbols;
  MemoryWriter w;
  for (int i = 0; i < 2000; ++i) {
    int s = static_cast<int>(rng() % count);
    symbols.push_back(s);
    w.writer.PutWide(lengths[s], codes[s]);
  }
  MemoryReader r(w.Finish());
  for (int s : symbols) ASSERT_EQ(DecodeHuffmanCode(r.reader, table), s);
}

TEST(QkgDecodeTable, RefusesLengthsThatDoNotFillTheSpace) {
  QkgDecodeTable table;
  // 0 marks a symbol without a code, so 1/2 + 1/4 leaves a quarter of the space open.
  Lengths gap{1, 2, 0, 0, kQkgLengthTerminator};
  EXPECT_EQ(BuildHuffmanDecodeTable(table, 4, 8, gap.data()), 0);
  // These lengths claim 1/2 + 1/2 + 1/4 + 1/4, half as much again as there is.
  Lengths over{1, 1, 2, 2, kQkgLengthTerminator};
  EXPECT_EQ(BuildHuffmanDecodeTable(table, 4, 8, over.data()), 0);
  // The lengths end at the first value of 17 or more.
  Lengths ended{1, 1, 20, 3, kQkgLengthTerminator};
  // Only the two 1-bit codes count, and they fill the space. Had the 3 behind the 20 been read
  // too, the code would be overfull.
  EXPECT_EQ(BuildHuffmanDecodeTable(table, 4, 8, ended.data()), 1);
}

// A complete code over symbols 0 to N with every length between 1 and 16
// used somewhere.
Lengths SkewedLengths(int n) {
  // One entry more than n, because symbol 0 is the escape and symbols 1 to n are the gaps
  // themselves.
  Lengths lengths(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(n) + 1);
  std::uint16_t perLength[16];
  // Every seventh symbol, 0 included, counts 901 and the others s + 1, so symbol 6 counts 7. No
  // count is zero, so each symbol gets a code, which the round trip over all gaps up to n depends
  // on.
  for (int s = 0; s <= n; ++s) counts[static_cast<std::size_t>(s)] = 1 + (s % 7 == 0 ? 900 : s);
  sd4_huffman(counts.data(), lengths.data(), perLength, n + 1);
  return lengths;
}

TEST(QkgGapSymbols, EscapesOfTheLargestLimit) {
  Lengths lengths = SkewedLengths(1024);
  std::vector<std::uint32_t> codes = CanonicalCodesReversed(lengths.data(), 1025);
  std::string escape = CodeText(codes[0], lengths[0]);
  // Past the limit of 1024 the escape code is followed by a prefix and an offset. 1025 is offset
  // 0: a 0 and ten zero bits. 2048 is offset 1023, the last that ten bits hold. 2049 opens the
  // next range with the prefix 10 and eleven bits.
  for (auto [gap, tail] : {std::pair<std::uint64_t, std::string>{1025, std::string(11, '0')},
                           {2049, "10" + std::string(11, '0')},
                           {2048, std::string("0").append(10, '1')}}) {
    MemoryWriter w;
    EncodeHuffmanSymbol(w.writer, codes.data(), lengths.data(), gap, 7);
    std::string bits = StreamBits(w.Finish());
    // Comparing only the leading bits keeps whatever fills up the last byte out of the test.
    EXPECT_EQ(bits.substr(0, escape.size() + tail.size()), escape + tail) << gap;
  }
}

TEST(QkgGapSymbols, RoundTripEveryLimitIndex) {
  std::mt19937 rng(9);
  for (int index = 0; index < 8; ++index) {
    int n = QkgGapLimit(index);
    Lengths lengths = SkewedLengths(n);
    std::vector<std::uint32_t> codes = CanonicalCodesReversed(lengths.data(), n + 1);
    Lengths terminated = lengths;
    terminated.push_back(kQkgLengthTerminator);
    QkgDecodeTable table;
    ASSERT_EQ(BuildHuffmanDecodeTable(table, n + 1, 8, terminated.data()), 1);
    std::vector<std::uint64_t> gaps;
    // Runs past the limit: n is the last gap with a symbol of its own, n + 1 and n + 2 are the
    // first escapes.
    for (std::uint64_t g = 1; g <= static_cast<std::uint64_t>(n) + 2; ++g) gaps.push_back(g);
    for (int i = 0; i < 300; ++i) gaps.push_back(1 + rng() % (1u << (rng() % 24)));
    // This gap does not fit in 32 bits, so encoder and decoder must carry 64 bits all the way.
    gaps.push_back(std::uint64_t{1} << 33);
    MemoryWriter w;
    EncodeHuffmanSymbol(w.writer, codes.data(), lengths.data(), 0, index);
    // A gap of 0 writes nothing; its symbol is taken by the escape.
    EXPECT_EQ(w.writer.Total, 0u);
    for (std::uint64_t g : gaps) EncodeHuffmanSymbol(w.writer, codes.data(), lengths.data(), g, index);
    MemoryReader r(w.Finish());
    for (std::uint64_t g : gaps) {
      // The escape base must belong to the same limit index the encoder used, or the offset bits
      // would be split wrongly.
      ASSERT_EQ(DecodeHuffmanSymbol(r.reader, table, QkgEscapeBaseBits(index)), g) << index;
    }
  }
}

// A single 1-bit code would fill only half of the space and be refused by CheckCodeSpace. A second
// symbol, 0 or 1 in these cases, therefore gets length 1 although its count is 0.
TEST(QkgSd4Huffman, SingleSymbolGetsAPartner) {
  for (auto [symbol, partner] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{4, 1}, std::pair{7, 0}}) {
    std::vector<std::uint32_t> counts(9, 0);
    counts[static_cast<std::size_t>(symbol)] = 42;
    // Filled with 9 beforehand, so the zeros expected below show that entries of unused symbols
    // are written too.
    Lengths lengths(9, 9);
    std::uint16_t perLength[16];
    sd4_huffman(counts.data(), lengths.data(), perLength, 9);
    for (int s = 0; s < 9; ++s) {
      EXPECT_EQ(lengths[s], s == symbol || s == partner ? 1 : 0) << symbol << " " << s;
    }
    EXPECT_EQ(perLength[1], 2);
  }
}

TEST(QkgSd4Huffman, SmallCountsGiveTheOptimalTree) {
  std::vector<std::uint32_t> counts{1, 1, 2, 4, 8};
  Lengths lengths(5);
  std::uint16_t perLength[16];
  sd4_huffman(counts.data(), lengths.data(), perLength, 5);
  // 1 + 1 makes 2, which joins the 2 to make 4, then the 4 to make 8, then the 8. Each merge puts
  // the earlier symbols one level deeper, hence 4, 4, 3, 2, 1.
  EXPECT_EQ(lengths, (Lengths{4, 4, 3, 2, 1}));
  EXPECT_EQ(perLength[0], 0);
  EXPECT_EQ(perLength[1], 1);
  EXPECT_EQ(perLength[4], 2);
  std::vector<std::uint32_t> equal{5, 5, 5, 5};
  Lengths four(4);
  sd4_huffman(equal.data(), four.data(), perLength, 4);
  EXPECT_EQ(four, (Lengths{2, 2, 2, 2}));
}

TEST(QkgSd4Huffman, DeepTreesAreHalvedUntilFifteenBits) {
  // Fibonacci counts want lengths up to 29.
  std::vector<std::uint32_t> counts(30);
  counts[0] = counts[1] = 1;
  // Each count is about as large as all the smaller ones together, so every merge takes in just
  // one new symbol and the tree becomes a chain.
  for (std::size_t i = 2; i < counts.size(); ++i) counts[i] = counts[i - 1] + counts[i - 2];
  Lengths lengths(30);
  std::uint16_t perLength[16];
  testing::internal::CaptureStdout();
  sd4_huffman(counts.data(), lengths.data(), perLength, 30);
  std::string out = testing::internal::GetCapturedStdout();
  // The message on standard output shows that the limiting really took place; without it, short
  // lengths alone would not tell.
  EXPECT_NE(out.find("DMSDOS: sd4_huffman: Problems with number of bits\n"), std::string::npos);
  for (std::uint8_t len : lengths) {
    EXPECT_GE(len, 1);
    EXPECT_LE(len, 15);
  }
  // Shortening must leave a complete code, not merely lengths within the limit.
  EXPECT_TRUE(CheckCodeSpace(lengths.data(), 30));
  int total = 0;
  // perLength is indexed by length, so its entries 1 to 15 together must account for all 30
  // symbols.
  for (int len = 1; len < 16; ++len) total += perLength[len];
  EXPECT_EQ(total, 30);
  // 1025 symbols of count 1 fit without halving.
  std::vector<std::uint32_t> flat(1025, 1);
  // 1025 equal counts need lengths of only 10 and 11 bits, as 1024 is 2^10.
  Lengths many(1025);
  sd4_huffman(flat.data(), many.data(), perLength, 1025);
  EXPECT_TRUE(CheckCodeSpace(many.data(), 1025));
}

TEST(QkgSd4Huffman, DumpPrintsEveryNode) {
  // The second field holds the symbol in its low 11 bits and the length in the four bits above:
  // 0x805 is length 1, symbol 5. The top bit set in the second node is not printed. Counts are
  // printed in hexadecimal, so 30 appears as 1E.
  QkgHuffmanNode nodes[] = {{12, 0x805}, {30, static_cast<std::uint16_t>(0x8000 + 3 * 0x800 + 2)}};
  testing::internal::CaptureStdout();
  DumpHuffmanNodes(nodes, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1:5=C 3:2=1E \n");
}

// Bits of a code-length table as written.
std::string TableBits(const Lengths& lengths, int* cost, int leading = 1) {
  MemoryWriter w;
  *cost = WriteCodeLengths(&w.writer, lengths.data(), static_cast<int>(lengths.size()), leading);
  // The returned cost must be the exact number of bits written, since it can also be asked for
  // without a writer.
  EXPECT_EQ(static_cast<std::uint64_t>(*cost), w.writer.Total);
  return StreamBits(w.Finish()).substr(0, w.writer.Total);
}

TEST(QkgCodeLengthTable, WorkedExamplesOfModeZero) {
  // The strings below show bits in stream order, lowest first, so the entry 3 reads 110 and the
  // entry 6 reads 011.
  int cost = 0;
  // Mode 0 (000), the entry 3 (110), the repeat 7 (111) with the run value 2
  // (01), then the entry 6 (011); the step from 3 to 6 keeps the delta modes
  // out.
  Lengths lengths{3, 3, 3, 3, 6};
  EXPECT_EQ(TableBits(lengths, &cost), std::string("000") + "110" + "111" + "01" + "011");
  // Lengths 2, 2 at the start: the repeat and the run value 1, since the
  // previous value starts at 2.
  Lengths twos{2, 2, 6};
  // The run value is one less than the number of repeats: two repeats give 1 here, three gave 2
  // above.
  EXPECT_EQ(TableBits(twos, &cost), std::string("000") + "111" + "00" + "011");
}

TEST(QkgCodeLengthTable, ModesByLongestLengthAndLargestStep) {
  struct Case {
    Lengths lengths;
    int mode;
  };
  Lengths fifteen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
  Lengths jumpy{1, 15, 2, 14, 3, 15};
  Lengths small{1, 3, 5, 6, 4, 2, 4, 6};
  Lengths wide{3, 3, 4, 1, 6, 6, 2, 5};
  Lengths huge{31, 1};
  // Without deltas, 6 still fits mode 0, 14 fits mode 1 and 15 needs mode 2. Steps of at most 2
  // get mode 4, steps of 6 mode 5. The delta modes write the first length as a run value and
  // measure the second from 2, so {31, 1} has only a step of -1 and gets mode 4. Adding 20 brings
  // a step of 19, which no mode can express next to a length of 31.
  for (const Case& c : {Case{small, 4}, Case{wide, 0}, Case{fifteen, 4}, Case{jumpy, 2},
                        Case{Lengths{1, 8, 14, 8}, 5}, Case{Lengths{14, 1, 9}, 1}, Case{huge, 4},
                        Case{Lengths{31, 1, 20}, -1}}) {
    int cost = 0;
    std::string bits = TableBits(c.lengths, &cost);
    if (c.mode < 0) {
      // A table that cannot be expressed costs 0 and leaves the stream untouched, so callers can
      // tell it from a written one.
      EXPECT_EQ(cost, 0);
      EXPECT_TRUE(bits.empty());
      continue;
    }
    ASSERT_GE(bits.size(), 3u);
    // The mode comes lowest bit first: "001" is 4.
    int mode = (bits[0] - '0') | (bits[1] - '0') << 1 | (bits[2] - '0') << 2;
    EXPECT_EQ(mode, c.mode);
    MemoryWriter w;
    WriteCodeLengths(&w.writer, c.lengths.data(), static_cast<int>(c.lengths.size()));
    MemoryReader r(w.Finish());
    // 77 is no possible length, so an entry the reader leaves out would show in the comparison.
    Lengths back(c.lengths.size(), 77);
    ASSERT_TRUE(ReadCodeLengths(r.reader, back.data(), static_cast<int>(back.size())));
    EXPECT_EQ(back, c.lengths);
  }
}

TEST(QkgCodeLengthTable, RandomTablesRoundTripWithOneOrTwoLeadingLengths) {
  std::mt19937 rng(21);
  for (int round = 0; round < 300; ++round) {
    int count = 9 + static_cast<int>(rng() % 1020);
    int top = 1 + static_cast<int>(rng() % 30);
    Lengths lengths(static_cast<std::size_t>(count));
    int value = 1 + static_cast<int>(rng() % top);
    for (auto& len : lengths) {
      // A quarter of the entries move the value by -2 to 2 within 1 to top, which gives both runs
      // and small steps. The zeros strewn in next do not change value, so the walk goes on from
      // where it was.
      if (rng() % 4 == 0) value = std::clamp(value + static_cast<int>(rng() % 5) - 2, 1, top);
      len = rng() % 9 == 0 ? 0 : static_cast<std::uint8_t>(value);
    }
    int leading = 1 + static_cast<int>(rng() % 2);
    MemoryWriter w;
    int cost = WriteCodeLengths(&w.writer, lengths.data(), count, leading);
    ASSERT_GT(cost, 0);
    EXPECT_EQ(static_cast<std::uint64_t>(cost), w.writer.Total);
    // With a null writer the function only counts, and must arrive at the same cost.
    EXPECT_EQ(WriteCodeLengths(nullptr, lengths.data(), count, leading), cost);
    MemoryReader r(w.Finish());
    Lengths back(lengths.size());
    // The number of leading lengths is not in the stream; the reader has to be told the one the
    // writer used.
    ASSERT_TRUE(ReadCodeLengths(r.reader, back.data(), count, leading));
    ASSERT_EQ(back, lengths) << round;
  }
}

TEST(QkgCodeLengthTable, NegativeLengthsAreRefused) {
  // Delta mode 4 (w = 3): symbol 0 as run value 1 (length 0), then the
  // delta 0 (length 2 + 0 - 3 = -1).
  MemoryWriter w;
  w.writer.Put(3, 4);
  WriteRunValue(w.writer, 1);
  w.writer.Put(3, 0);
  // A third entry completes the table, so the refusal comes from the negative length and not from
  // the data running out.
  w.writer.Put(3, 0);
  MemoryReader r(w.Finish());
  Lengths lengths(3);
  EXPECT_FALSE(ReadCodeLengths(r.reader, lengths.data(), 3));
}

TEST(QkgHostileStreams, RandomBytesNeverReadOutsideOrHang) {
  std::mt19937 rng(33);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes(rng() % 64);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // Bytes of nothing but ones never supply the zero that ends an escape's prefix, the input most
    // likely to keep a decoder reading.
    if (round % 5 == 0) std::fill(bytes.begin(), bytes.end(), 0xFF);
    MemoryReader r(bytes);
    int n = QkgGapLimit(static_cast<int>(rng() % 8));
    // Reading fills n + 1 entries at most, so the extra last one still holds the terminator when
    // the table is built.
    Lengths lengths(static_cast<std::size_t>(n) + 2, kQkgLengthTerminator);
    if (ReadCodeLengths(r.reader, lengths.data(), n + 1)) {
      QkgDecodeTable table;
      if (BuildHuffmanDecodeTable(table, n + 1, 8, lengths.data()) == 1) {
        // Decoded values are ignored, since random bytes have no right answer. The loop ends with
        // the data or after 100 symbols.
        for (int i = 0; i < 100 && !r.reader.Exhausted(); ++i) DecodeHuffmanSymbol(r.reader, table, 5);
      }
    }
    for (int i = 0; i < 100 && !r.reader.Exhausted(); ++i) ReadRunValue(r.reader);
  }
}

TEST(QkgGapDecision, RunValuesHuffmanAndTheFixedIndex) {
  // Indexed by gap, with room for the largest limit itself.
  QkgGapHistogram skewed(kQkgMaxGapLimit + 1, 0);
  skewed[1] = 5000;
  skewed[2] = 300;
  skewed[40] = 200;
  skewed[0] = 10;
  QkgGapCode none = DecideGapCode(skewed, 0x03, 4);
  EXPECT_FALSE(none.Huffman);

  QkgGapCode searched = DecideGapCode(skewed, 0x13, 4);
  ASSERT_TRUE(searched.Huffman);
  EXPECT_EQ(searched.Lengths.size(), static_cast<std::size_t>(QkgGapLimit(searched.LimitIndex)) + 1);
  EXPECT_TRUE(CheckCodeSpace(searched.Lengths.data(), static_cast<int>(searched.Lengths.size())));
  // Gap 1 makes up 5000 of the 5510 counts, more than half, so the best code gives it a single
  // bit.
  EXPECT_EQ(searched.Lengths[1], 1);

  QkgGapCode fixed = DecideGapCode(skewed, 0x08, 4);
  EXPECT_TRUE(fixed.Huffman);
  EXPECT_EQ(fixed.LimitIndex, 1);

  // A plane whose only gap is its final one gains nothing from a code.
  QkgGapHistogram single(kQkgMaxGapLimit + 1, 0);
  single[0] = 1;
  EXPECT_FALSE(DecideGapCode(single, 0x13, 1).Huffman);

  MemoryWriter w;
  WriteGapCodeHeader(w.writer, searched);
  MemoryReader r(w.Finish());
  // The header is a 1 for Huffman, three bits of limit index, enough for 0 to 7, and then the
  // length table, whose size follows from that index.
  EXPECT_EQ(r.reader.GetBit(), 1u);
  EXPECT_EQ(static_cast<int>(r.reader.Get(3)), searched.LimitIndex);
  Lengths back(searched.Lengths.size());
  ASSERT_TRUE(ReadCodeLengths(r.reader, back.data(), static_cast<int>(back.size())));
  EXPECT_EQ(back, searched.Lengths);
}

}  // namespace
