/*
 * Checks the coding of one-bit residual planes as distances between set pixels in row order.
 * Hand-worked gap lists come first, then RoundTrip sends random planes through writer and reader,
 * and the last test gives the reader streams that end wrongly or run dry.
 */
#include "formats/qkg_residual.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::MemoryReader;
using qkg_test::MemoryWriter;
using qkg_test::OwnedPlane;

std::vector<std::uint64_t> Gaps(const QkgPlane& plane) {
  std::vector<std::uint64_t> gaps;
  ForEachResidualGap(plane, [&](std::uint64_t g, std::uint32_t, std::uint32_t) { gaps.push_back(g); });
  return gaps;
}

TEST(QkgResidualGaps, EmptyCornerAndEdgePlanes) {
  OwnedPlane empty(7, 5);
  // Counting starts one before the first pixel, so an empty plane yields a single gap to the
  // position just past the last pixel: 7 * 5 + 1 = 36.
  EXPECT_EQ(Gaps(empty.plane), (std::vector<std::uint64_t>{36}));
  OwnedPlane corner(7, 5);
  corner.plane.Set(6, 4);
  // A set last pixel ends the list itself, so no closing gap follows.
  EXPECT_EQ(Gaps(corner.plane), (std::vector<std::uint64_t>{35}));
  OwnedPlane some(7, 5);
  some.plane.Set(0, 0);
  some.plane.Set(6, 0);
  some.plane.Set(2, 1);
  // The set pixels lie at 0, 6 and 9 in row order, which gives 1, 6 and 3, then 26 to reach
  // position 35.
  EXPECT_EQ(Gaps(some.plane), (std::vector<std::uint64_t>{1, 6, 3, 26}));
  QkgGapHistogram h = ResidualGapHistogram(some.plane);
  EXPECT_EQ(h[1] + h[6] + h[3] + h[26], 4u);
  OwnedPlane wide(2000, 1);
  // The one gap here is 2001, and it is counted in entry 0 instead of under its own value.
  EXPECT_EQ(ResidualGapHistogram(wide.plane)[0], 1u);
}

// Writes the gaps of `residual` with `code` and reads them back into a new
// plane.
void RoundTrip(const OwnedPlane& residual, const QkgGapCode& code) {
  MemoryWriter w(true, 64);
  WriteResidualGaps(w.writer, residual.plane, code);
  w.writer.Put(5, 0x15);  // whatever follows the plane
  MemoryReader r(w.Finish(), 16);
  OwnedPlane back(residual.plane.Width, residual.plane.Height);
  QkgDecodeTable table;
  if (code.Huffman) {
    std::vector<std::uint8_t> lengths = code.Lengths;
    // The terminator goes behind the lengths but is left out of the count passed below.
    lengths.push_back(kQkgLengthTerminator);
    ASSERT_EQ(BuildHuffmanDecodeTable(table, static_cast<int>(code.Lengths.size()), 8, lengths.data()), 1);
  }
  EXPECT_TRUE(ReadResidualGaps(r.reader, back.plane, code.Huffman ? &table : nullptr, code.LimitIndex));
  EXPECT_TRUE(back == residual);
  // Holds only if the reader consumed exactly the bits of the plane.
  EXPECT_EQ(r.reader.Get(5), 0x15u);
}

TEST(QkgResidualGaps, RoundTripWithRunValuesAndHuffmanCodes) {
  std::mt19937 rng(17);
  struct Case {
    std::uint32_t w, h;
    int perMille;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{1, 1, 1000}, Case{8, 1, 500}, Case{1, 9, 500},
                        Case{33, 17, 5}, Case{64, 64, 50}, Case{300, 40, 1}, Case{45, 45, 900}}) {
    OwnedPlane residual(c.w, c.h);
    qkg_test::FillRandom(residual.plane, rng, c.perMille);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.perMille);
    RoundTrip(residual, QkgGapCode{});
    QkgGapCode code = DecideGapCode(ResidualGapHistogram(residual.plane), 0x13, 1);
    RoundTrip(residual, code);
    for (std::uint8_t options : {std::uint8_t{0x08}}) {
      QkgGapCode fixed = DecideGapCode(ResidualGapHistogram(residual.plane), options, 1);
      RoundTrip(residual, fixed);
    }
  }
}

TEST(QkgResidualGaps, WrongEndsAndDamagedStreamsAreErrors) {
  // A gap that lands inside the row past the end: x is neither 0 nor w - 1.
  MemoryWriter w;
  WriteRunValue(w.writer, 5 * 4 + 3);
  MemoryReader r(w.Finish());
  OwnedPlane plane(5, 4);
  std::int64_t x = 0;
  EXPECT_FALSE(ReadResidualGaps(r.reader, plane.plane, nullptr, 0, &x));
  // Starting from -1, a gap of 23 leads to position 22, which is column 2 of row 4.
  EXPECT_EQ(x, 2);
  // A huge plane over a short stream of zeros stops when the data runs out.
  std::vector<std::uint8_t> zeros(8, 0);
  MemoryReader z(zeros);
  OwnedPlane huge(60000, 2000);
  EXPECT_FALSE(ReadResidualGaps(z.reader, huge.plane, nullptr, 0));
  // Random bytes: always ends, within the plane.
  std::mt19937 rng(3);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(rng() % 40);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    MemoryReader rr(bytes);
    OwnedPlane p(1 + rng() % 50, 1 + rng() % 50);
    // The result is ignored because random bytes may happen to end correctly.
    ReadResidualGaps(rr.reader, p.plane, nullptr, 0);
  }
}

}  // namespace
