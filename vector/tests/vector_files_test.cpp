/*
 * Holds the vector file writers to exact bytes and the readers to exact point lists, mostly
 * through tables of small inputs. Make builds a PolylineList from literals, and PointsOf copies
 * one polyline back out so that it can be compared. Later tests combine the two directions: random
 * polylines are written, read back and also run through hpgl_plot as a second interpretation of
 * the HP-GL. The last test feeds altered bytes to the three readers and checks only what holds for
 * any input, the point limits and the absence of empty polylines.
 */
#include "vector/vector_files.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hpgl_plot.h"

namespace {

using Points = std::vector<ChainPoint>;

// A span has no ==, so the points are copied into a vector. Taking begin and end from two calls
// works only because Points gives a view of the list's storage, not a fresh copy.
Points PointsOf(const PolylineList& list, std::size_t i) {
  return Points(list.Points(i).begin(), list.Points(i).end());
}

// Pairs become polylines in the order given; neighbours of equal colour stay separate, which the
// pen selection cases rely on.
PolylineList Make(std::initializer_list<std::pair<std::uint8_t, Points>> lines) {
  PolylineList list;
  for (const auto& [colour, points] : lines) list.Add(colour, points);
  return list;
}

// Spelled out instead of using kHpglHeader, so that a change to that constant fails the writer
// cases.
const std::string kHeader = "\x1b.@;3:\x1b.I:IN;DF;PU0,0;LT;";

TEST(HpglWriterTest, WritesTheDocumentedBytes) {
  struct Case {
    const char* name;
    PolylineList list;
    std::string expected;
  };
  // SP appears only when the colour differs from the last one written, starting from 0: two
  // polylines of 250 share one SP250, and colour 0 at the start gets none. A single point still
  // needs its PD, as in "PU7,8;PD;", because PU alone draws nothing and would be lost on reading.
  Case cases[] = {
      {"one polyline", Make({{250, {{10, 20}, {30, 40}}}}),
       kHeader + "SP250;PU10,20;PD,30,40;SP0;PU0,0;"},
      {"same colour twice", Make({{250, {{10, 20}, {30, 40}}}, {250, {{1, 2}, {3, 4}, {5, 6}}}}),
       kHeader + "SP250;PU10,20;PD,30,40;PU1,2;PD,3,4,5,6;SP0;PU0,0;"},
      {"colour change and one point", Make({{1, {{7, 8}}}, {250, {{-3, 0}, {4, -5}}}}),
       kHeader + "SP1;PU7,8;PD;SP250;PU-3,0;PD,4,-5;SP0;PU0,0;"},
      {"colour 0 writes no pen", Make({{0, {{1, 1}, {2, 2}}}}),
       kHeader + "PU1,1;PD,2,2;SP0;PU0,0;"},
      {"empty picture", PolylineList(), kHeader + "SP0;PU0,0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be a new string for each case, since the writers append.
    std::string out;
    WriteHpgl(c.list, out);
    EXPECT_EQ(out, c.expected);
  }
}

// The colours 250, 3 and 9 leave no trace in the text. The second blank after the first point is
// written even when no point follows, hence "5,6  ".
TEST(TextPolylineWriterTest, WritesTheDocumentedBytes) {
  std::string out;
  WriteTextPolylines(Make({{250, {{10, 20}, {30, 40}}}, {3, {{5, 6}}}, {9, {{-1, 2}, {3, -4}, {5, 6}}}}),
                     out);
  EXPECT_EQ(out, "10,20  30,40 \r\n5,6  \r\n-1,2  3,-4 5,6 \r\n");
}

TEST(HpglReaderTest, ReadsPenMovesAndColours) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<std::uint8_t, Points>> expected;
  };
  // Division by 10 truncates toward zero: 45 gives 4, -19 gives -1 and -5 gives 0. A minus counts
  // right after a mnemonic (PU-30) or a comma, but in "PD10-20" it is the character that ended 10
  // and is skipped, so y is 20 / 10 = 2. A bare SP selects colour 0. PU alone adds no polyline, so
  // the header and trailer of a written file give none.
  const Case cases[] = {
      {"written file divides by 10", kHeader + "SP250;PU10,20;PD,30,40;SP0;PU0,0;",
       {{250, {{1, 2}, {3, 4}}}}},
      {"PD before any PU starts at the origin", "PD100,200;", {{0, {{0, 0}, {10, 20}}}}},
      {"IN sets colour 10", "IN;PU50,50;PD60,70,80,90;", {{10, {{5, 5}, {6, 7}, {8, 9}}}}},
      {"pen 1 is colour 0, lower case", "in;sp1;pd15,25;", {{0, {{0, 0}, {1, 2}}}}},
      {"PD continues from the last point", "PU0,0;PD10,0;PD20,0;",
       {{0, {{0, 0}, {1, 0}}}, {0, {{1, 0}, {2, 0}}}}},
      {"negative coordinates", "PU-30,45;PD,-19,-5;", {{0, {{-3, 4}, {-1, 0}}}}},
      {"a minus after a number is skipped unread", "PD10-20;", {{0, {{0, 0}, {1, 2}}}}},
      {"SP and LT without a number take none of the next instruction",
       "SP5;PU10,10;PD20,20;LT;SP;PD30,30;", {{5, {{1, 1}, {2, 2}}}, {0, {{2, 2}, {3, 3}}}}},
      {"one point", "SP7;PU70,80;PD;", {{7, {{7, 8}}}}},
      {"unknown mnemonics and their numbers are skipped", "XY12,34;LT2;DF;PA;PD10,10;",
       {{0, {{0, 0}, {1, 1}}}}},
      {"incomplete pair is dropped", "PD10,20,30;", {{0, {{0, 0}, {1, 2}}}}},
      {"truncated file", "PD10,2", {{0, {{0, 0}, {1, 0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineList out;
    ReadHpgl(c.bytes, out);
    // Stops the test on a wrong count, because the loop below indexes c.expected by the reader's
    // count.
    ASSERT_EQ(out.Count(), c.expected.size());
    for (std::size_t i = 0; i < out.Count(); ++i) {
      EXPECT_EQ(out.Colour(i), c.expected[i].first);
      EXPECT_EQ(PointsOf(out, i), c.expected[i].second);
    }
  }
}

// The start position counts toward the 999 points, so only 998 of the 1200 pairs are kept. The
// other 202 are dropped without moving the pen: the next PD starts at the last kept point, (998,
// 0), not at (1200, 0).
TEST(HpglReaderTest, LongPenDownKeeps999Points) {
  std::string bytes = "PU0,0;PD";
  // Multiplying by 10 cancels the reader's division, so a point's x equals its index in the
  // polyline.
  for (int i = 1; i <= 1200; ++i) bytes.append(",").append(std::to_string(i * 10)).append(",0");
  bytes += ";PD10,10;";
  PolylineList out;
  ReadHpgl(bytes, out);
  ASSERT_EQ(out.Count(), 2u);
  EXPECT_EQ(out.Points(0).size(), 999u);
  EXPECT_EQ(out.Points(0).back(), (ChainPoint{998, 0}));
  EXPECT_EQ(out.Points(1).front(), (ChainPoint{998, 0}));
}

TEST(TextPolylineReaderTest, ReadsLinesWithOptionalColour) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<std::uint8_t, Points>> expected;
  };
  // Without a prefix the colour is 10, so written text comes back in that colour whatever it had
  // before. After an unexpected character such as ";" the rest of the line is dropped, not read as
  // another polyline. Lines without points add nothing.
  const Case cases[] = {
      {"colour prefix", "7: 5,6 8,9\r\n", {{7, {{5, 6}, {8, 9}}}}},
      {"written layout", "10,20  30,40 \r\n5,6  \r\n", {{10, {{10, 20}, {30, 40}}}, {10, {{5, 6}}}}},
      {"LF and CR line ends, empty lines", "1,2 3,4\n\n5,6\r7,8", {{10, {{1, 2}, {3, 4}}}, {10, {{5, 6}}}, {10, {{7, 8}}}}},
      {"negative numbers", "-1,-2 3,-4\r\n", {{10, {{-1, -2}, {3, -4}}}}},
      {"a minus after a number is skipped unread", "5-6 7,8\r\n", {{10, {{5, 6}, {7, 8}}}}},
      {"other character ends the line", "1,2 3,4;5,6 7,8\r\n", {{10, {{1, 2}, {3, 4}}}}},
      {"no numbers", "hello\r\n\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolylineList out;
    ReadTextPolylines(c.bytes, out);
    ASSERT_EQ(out.Count(), c.expected.size());
    for (std::size_t i = 0; i < out.Count(); ++i) {
      EXPECT_EQ(out.Colour(i), c.expected[i].first);
      EXPECT_EQ(PointsOf(out, i), c.expected[i].second);
    }
  }
  // One line of 1500 points gives a single polyline of 1001; the remaining 499 points do not start
  // a second one, unlike in the ASC reader.
  std::string longLine;
  for (int i = 0; i < 1500; ++i) longLine += std::to_string(i) + ",1 ";
  PolylineList out;
  ReadTextPolylines(longLine, out);
  ASSERT_EQ(out.Count(), 1u);
  EXPECT_EQ(out.Points(0).size(), 1001u);
}

// Halves round away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5 gives -1, while 10.49 gives 10.
// Lines without two numbers are passed over inside a block. END closes a block when it stands
// among the points, but ends the whole file when it stands where a header is expected, so the
// final "1 1" is not read.
TEST(AscReaderTest, ReadsBlocksOfRealPoints) {
  const std::string bytes =
      "block one\r\n"
      "  1.4  2.5\r\n"
      "-2.5 3e1\r\n"
      "no number\r\n"
      "7\r\n"
      "END\r\n"
      "block two\n"
      "+10.49 -0.5\n"
      "END\n"
      "  \tEND of file\n"
      "header of a block never read\n"
      "1 1\n";
  PolylineList out;
  ReadAscBlocks(bytes, out);
  ASSERT_EQ(out.Count(), 2u);
  EXPECT_EQ(PointsOf(out, 0), (Points{{1, 3}, {-3, 30}}));
  EXPECT_EQ(PointsOf(out, 1), (Points{{10, -1}}));
  EXPECT_EQ(out.Colour(0), 10);

  // A block ends after 1001 points and at the end of the file.
  std::string many = "header\n";
  for (int i = 0; i < 1005; ++i) many += std::to_string(i) + " 0\n";
  PolylineList more;
  ReadAscBlocks(many, more);
  ASSERT_EQ(more.Count(), 2u);
  EXPECT_EQ(more.Points(0).size(), 1001u);
  EXPECT_EQ(more.Points(1).size(), 3u);  // the line after the block is a header
}

TEST(VectorFilesTest, HpglAndTextOfTheSameInputGiveTheSamePointLists) {
  // The fixed seed gives the same polylines on each run.
  std::mt19937 random(3);
  PolylineList list;
  for (int i = 0; i < 50; ++i) {
    // At least one point, since readers drop empty polylines and the counts would differ; at most
    // 30, far below the reader limits.
    Points points(1 + random() % 30);
    for (ChainPoint& p : points)
      p = {static_cast<int>(random() % 5000) - 10, static_cast<int>(random() % 5000) - 10};
    list.Add(static_cast<std::uint8_t>(random() % 3 ? 250 : 10), points);
  }
  std::string hpgl, text;
  WriteHpgl(list, hpgl);
  WriteTextPolylines(list, text);
  PolylineList fromText, fromHpgl;
  ReadTextPolylines(text, fromText);
  ReadHpgl(hpgl, fromHpgl);
  // PlotterLines keeps the coordinates as written, so its result is compared with the unscaled
  // list, while ReadHpgl divides by 10.
  const std::vector<Points> plotted = hpgl_plot::PlotterLines(hpgl);
  ASSERT_EQ(fromText.Count(), list.Count());
  ASSERT_EQ(fromHpgl.Count(), list.Count());
  ASSERT_EQ(plotted.size(), list.Count());
  for (std::size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(PointsOf(fromText, i), PointsOf(list, i));
    EXPECT_EQ(plotted[i], PointsOf(list, i));
    EXPECT_EQ(fromHpgl.Colour(i), list.Colour(i));
    Points scaled = PointsOf(list, i);
    // Integer division truncates as the reader does: -7 gives 0 and 4989 gives 498.
    for (ChainPoint& p : scaled) p = {p.x / 10, p.y / 10};
    EXPECT_EQ(PointsOf(fromHpgl, i), scaled);
  }
}

// The first read skips "ab", takes the minus and stops on "x". The second skips that "x" and meets
// ";" before any digit, so digits is false. The last number exceeds 32 bits and saturates at the
// largest value instead of wrapping.
TEST(NumberCursorTest, SkipsToDigitsAndStopsAtLineEnds) {
  NumberCursor in("ab-12x;34");
  NumberCursor::Number n = in.ReadSignedNumber();
  EXPECT_TRUE(n.digits);
  EXPECT_EQ(n.value, -12);
  EXPECT_EQ(in.current(), 'x');  // digits end on the byte as it is
  n = in.ReadSignedNumber();
  EXPECT_FALSE(n.digits);
  EXPECT_EQ(in.current(), ';');
  NumberCursor big("99999999999999");
  EXPECT_EQ(big.ReadSignedNumber().value, 2147483647);
}

}  // namespace

namespace {

// Readers take untrusted bytes: random data and mutations of valid files
// never crash, never loop, and keep to the point limits.
TEST(VectorReadersTest, ArbitraryBytesAreReadSafely) {
  std::mt19937 random(11);
  PolylineList sample;
  for (int i = 0; i < 20; ++i) {
    Points points(1 + random() % 15);
    for (ChainPoint& p : points) p = {static_cast<int>(random() % 900) - 50, static_cast<int>(random() % 900)};
    sample.Add(static_cast<std::uint8_t>(random()), points);
  }
  std::string hpgl, text;
  WriteHpgl(sample, hpgl);
  WriteTextPolylines(sample, text);
  const std::string asc = "h\n1.5 2\n-3e2 4\nEND\nh\n5 6\n";
  const std::string seeds[] = {hpgl, text, asc, std::string()};
  // Characters that mean something to the readers, plus some that do not. About two of three edits
  // draw from here, so that many inputs stay close to the formats; the others use an arbitrary
  // byte.
  const std::string alphabet = "0123456789,.;:- \r\n\t+eEPUDSINLTFxyz\x1b\x80\xff";
  for (int trial = 0; trial < 3000; ++trial) {
    std::string bytes = seeds[trial % 4];
    const int edits = 1 + static_cast<int>(random() % 20);
    for (int e = 0; e < edits; ++e) {
      // Erasing can empty the string, and a remainder by zero is undefined; position 0 is still
      // valid for the insert.
      const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
      const char c = random() % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
      switch (random() % 3) {
        case 0: bytes.insert(bytes.begin() + static_cast<long>(at), c); break;
        case 1: if (!bytes.empty()) bytes.erase(at, 1); break;
        default: if (!bytes.empty()) bytes[at] = c; break;
      }
    }
    PolylineList a, b, c;
    // All three readers get the same bytes, so each also meets the other formats.
    ReadHpgl(bytes, a);
    ReadTextPolylines(bytes, b);
    ReadAscBlocks(bytes, c);
    for (std::size_t i = 0; i < a.Count(); ++i) ASSERT_LE(a.Points(i).size(), kHpglMaxPoints);
    for (std::size_t i = 0; i < b.Count(); ++i) ASSERT_LE(b.Points(i).size(), kTextMaxPoints);
    for (std::size_t i = 0; i < c.Count(); ++i) ASSERT_LE(c.Points(i).size(), kAscMaxPoints);
    for (const PolylineList* list : {&a, &b, &c})
      for (std::size_t i = 0; i < list->Count(); ++i) ASSERT_FALSE(list->Points(i).empty());
  }
}

}  // namespace
