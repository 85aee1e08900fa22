/*
 * Writes bit fields and run values with a bit writer and reads them back with a bit reader. The
 * stream has no marks between fields, so the reader must ask for the same widths in the same order
 * as the writer put them, and the writer must be finished or flushed before its bytes are used.
 * Other tests set limits, such as a chunk length for the reader or a byte limit for the writer,
 * and check what comes back once the limit is reached.
 */
#include "formats/qkg_bits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::MemoryReader;
using qkg_test::MemoryWriter;
using qkg_test::StreamBits;

TEST(QkgRunValues, AreSentInTheirStreamOrderAndReadBack) {
  struct Case {
    std::int64_t value;
    std::string bits;
  };
  // From 3 up, k ones and a zero lead k bits that count from 2^k + 1: 8 is 110 and then 11, since
  // 8 = 5 + 3. The values 1 and 2 have no leading one and a single bit. What follows the code must
  // be zeros, the padding of the stream.
  for (const Case& c : {Case{1, "00"}, Case{2, "01"}, Case{3, "100"}, Case{4, "101"},
                        Case{5, "11000"}, Case{8, "11011"}, Case{9, "1110000"}}) {
    MemoryWriter w;
    WriteRunValue(w.writer, c.value);
    std::vector<std::uint8_t> bytes = w.Finish();
    EXPECT_EQ(StreamBits(bytes).substr(0, c.bits.size()), c.bits) << c.value;
    EXPECT_EQ(StreamBits(bytes).find('1', c.bits.size()), std::string::npos) << c.value;
    MemoryReader r(bytes);
    EXPECT_EQ(ReadRunValue(r.reader), static_cast<std::uint64_t>(c.value));
  }
}

TEST(QkgRunValues, LongValuesAndNothingForNonPositive) {
  const std::int64_t big = (std::int64_t{1} << 17) + 1;
  MemoryWriter w;
  WriteRunValue(w.writer, 0);
  WriteRunValue(w.writer, -5);
  // Values below 1 have no code, so the reader cannot tell that they were asked for.
  EXPECT_EQ(w.writer.Total, 0u);
  WriteRunValue(w.writer, big);
  EXPECT_EQ(w.writer.Total, 2u * 18 - 1);  // 17 ones, a zero, 17 bits
  WriteRunValue(w.writer, (std::int64_t{1} << 33) + 12345);
  WriteRunValue(w.writer, 7);
  MemoryReader r(w.Finish());
  EXPECT_EQ(ReadRunValue(r.reader), static_cast<std::uint64_t>(big));
  EXPECT_EQ(ReadRunValue(r.reader), (std::uint64_t{1} << 33) + 12345);
  EXPECT_EQ(ReadRunValue(r.reader), 7u);
}

TEST(QkgRunValues, EstimatedCostsOfBothPrograms) {
  struct Case {
    std::uint64_t v;
    int library;
    int vector;
  };
  // Above 1024 the estimate stands still, at 19 or 21 bits. The exact size goes on growing: 100000
  // has 16 leading ones and takes 33 bits.
  for (const Case& c : {Case{1, 2, 2}, Case{2, 2, 2}, Case{3, 3, 3}, Case{4, 3, 3},
                        Case{5, 5, 5}, Case{8, 5, 5}, Case{9, 7, 7}, Case{16, 7, 7},
                        Case{17, 9, 9}, Case{512, 17, 17}, Case{513, 19, 19},
                        Case{1024, 19, 19}, Case{1025, 19, 21}, Case{100000, 19, 21}}) {
    EXPECT_EQ(RunLengthCost(c.v), c.library) << c.v;
    EXPECT_EQ(RunLengthCost(c.v, QkgVariant::kVector), c.vector) << c.v;
  }
  // The estimate is the exact size up to 1024.
  for (std::int64_t v = 1; v <= 1024; ++v) {
    MemoryWriter w;
    WriteRunValue(w.writer, v);
    EXPECT_EQ(static_cast<int>(w.writer.Total), RunLengthCost(static_cast<std::uint64_t>(v)));
  }
}

TEST(QkgBitStream, SingleBitIsOneWordInTheLibraryAndOneByteInVector) {
  MemoryWriter library(true);
  library.writer.PutBit(1);
  // The first bit goes to the lowest place of the first byte. Padding is to 16 bits here and to 8
  // in the other form.
  EXPECT_EQ(library.Finish(), (std::vector<std::uint8_t>{1, 0}));
  MemoryWriter vector(false);
  vector.writer.PutBit(1);
  EXPECT_EQ(vector.Finish(), (std::vector<std::uint8_t>{1}));
  MemoryWriter empty;
  EXPECT_TRUE(empty.Finish().empty());
}

TEST(QkgBitStream, RandomFieldsRoundTripThroughSmallBuffers) {
  std::mt19937 rng(7);
  for (bool padToWord : {true, false}) {
    std::vector<std::pair<unsigned, std::uint64_t>> fields;
    MemoryWriter w(padToWord);
    for (int i = 0; i < 3000; ++i) {
      // Widths run from 0 to 16 here and from 17 to 56 in every seventh field, which goes through
      // PutWide. The reading loop picks its call by the same border of 16.
      unsigned n = rng() % 17;
      std::uint64_t v = rng() & kQkgMaskTable[n];
      if (i % 7 == 0) {
        n = 17 + rng() % 40;
        v = (static_cast<std::uint64_t>(rng()) << 32 | rng()) & ((std::uint64_t{1} << n) - 1);
        w.writer.PutWide(n, v);
      } else {
        w.writer.Put(n, static_cast<std::uint32_t>(v));
      }
      fields.push_back({n, v});
    }
    std::vector<std::uint8_t> bytes = w.Finish();
    EXPECT_FALSE(w.writer.Failed);
    MemoryReader r(bytes, 6);
    for (auto [n, v] : fields) {
      ASSERT_EQ(n > 16 ? r.reader.GetWide(n) : r.reader.Get(n), v);
    }
    EXPECT_FALSE(r.reader.Exhausted());
  }
}

TEST(QkgBitStream, ReaderStopsAtTheChunkAndReadsZerosAfterIt) {
  std::vector<std::uint8_t> bytes{0xFF, 0xFF, 0xFF, 0xAB, 0xCD};
  qkg_test::MemoryReader r(bytes, 4);
  r.reader.Remaining = 3;  // the chunk holds only the first three bytes
  EXPECT_EQ(r.reader.Get(16), 0xFFFFu);
  EXPECT_EQ(r.reader.Get(16), 0x00FFu);  // odd end padded with 0
  EXPECT_EQ(r.reader.Get(16), 0u);
  EXPECT_TRUE(r.reader.Exhausted());
  EXPECT_EQ(r.reader.Remaining, 0u);
}

TEST(QkgBitStream, AllOnesNeverMakeARunValueReadForever) {
  std::vector<std::uint8_t> ones(64, 0xFF);
  MemoryReader r(ones);
  // The 512 ones hold no zero to end the count, so the reader has to stop by itself.
  EXPECT_GE(ReadRunValue(r.reader), std::uint64_t{1} << 40);
  // With nothing to read at all, a value still comes back.
  std::vector<std::uint8_t> none;
  MemoryReader empty(none);
  // Past the end bits read as 0, and 00 is the run value 1.
  EXPECT_EQ(ReadRunValue(empty.reader), 1u);
  EXPECT_TRUE(empty.reader.Exhausted());
}

TEST(QkgBitStream, WriterReportsASinkThatTakesLess) {
  class Refusing : public QkgByteSink {
   public:
    // Taking fewer bytes than offered is how a sink reports failure. The buffer below holds 4 of
    // the 20 bytes put, so the sink is called before the flush, and FlushBits must still tell of
    // it.
    std::size_t WriteBytes(const std::uint8_t*, std::size_t n) override { return n / 2; }
  } sink;
  std::uint8_t buffer[4];
  QkgBitWriter w;
  OpenBitWriter(w, buffer, sizeof buffer, UINT64_MAX, &sink);
  for (int i = 0; i < 10; ++i) w.Put(16, 0x1234);
  EXPECT_FALSE(FlushBits(w));

  QkgMemorySink memory;
  OpenBitWriter(w, buffer, sizeof buffer, 3, &memory);
  for (int i = 0; i < 4; ++i) w.Put(16, 0x1234);
  EXPECT_FALSE(FlushBits(w));
  EXPECT_EQ(memory.Bytes.size(), 3u);
}

TEST(QkgBitStream, BitReversalTable) {
  EXPECT_EQ(kQkgBitReverse[0x01], 0x80);
  EXPECT_EQ(kQkgBitReverse[0xC4], 0x23);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(kQkgBitReverse[kQkgBitReverse[b]], b);
}

}  // namespace

namespace {

TEST(QkgBitStream, FilesAreReadNoFurtherThanTheChunk) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::uint8_t buffer[8];
  QkgFileSink sink(file);
  QkgBitWriter w;
  OpenBitWriter(w, buffer, sizeof buffer, UINT64_MAX, &sink);
  for (int i = 0; i < 9; ++i) w.Put(16, 0x1111u * static_cast<std::uint32_t>(i + 1));
  ASSERT_TRUE(FlushBits(w));
  std::fputc(0x77, file);  // the next chunk's first byte
  std::rewind(file);
  QkgFileSource source(file);
  QkgBitReader r;
  // A reader that filled its 4 bytes each time would take 20 bytes for a chunk of 18 and swallow
  // 0x77. The fgetc at the end shows that the file stands exactly behind the chunk.
  OpenBitReader(r, buffer, 5, 18, &source);  // buffer rounded down to 4
  EXPECT_EQ(r.Size, 4u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.Get(16), 0x1111u * static_cast<std::uint32_t>(i + 1));
  EXPECT_EQ(r.Get(16), 0u);
  EXPECT_EQ(std::fgetc(file), 0x77);
  std::fclose(file);
}

}  // namespace
