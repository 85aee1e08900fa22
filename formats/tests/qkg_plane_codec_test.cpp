/*
 * Checks that bit planes survive being coded and decoded, in the library's and vector's variants
 * and across the two. WriteRaster codes a raster from the top plane down and ExpectReadBack
 * decodes in the same order, because a plane may be predicted from those above it. Other tests pin
 * the exact bits of small planes, carry a library raster into packed rows, and build streams by
 * hand whose gaps run past the plane. Damaged streams only have to end with a result.
 */
#include "formats/qkg_plane_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/tests/qkg_test_support.h"

namespace {

using qkg_test::MemoryReader;
using qkg_test::MemoryWriter;
using qkg_test::OwnedPlane;
using qkg_test::PlaneStack;
using qkg_test::StreamBits;

QkgPlaneCoding Library(std::uint8_t method = 0x13) { return {0x13, method, QkgVariant::kLibrary}; }
// The parameters run method, then options, the reverse of the order in QkgPlaneCoding:
// Vector(0x93, 0x13) has method 0x93 and options 0x13.
QkgPlaneCoding Vector(std::uint8_t method = 0x13, std::uint8_t options = 0x13) {
  return {options, method, QkgVariant::kVector};
}

// Every plane from the top down, as a writer sends them.
std::vector<std::uint8_t> WriteRaster(const PlaneStack& raster, const QkgPlaneCoding& coding) {
  MemoryWriter w(coding.Variant == QkgVariant::kLibrary, 64);
  for (int n = raster.Depth(); n >= 1; --n) {
    // Plane n is planes[n - 1]. The coder gets a copy to work on, since prediction replaces pixels
    // by residuals in place, while `raster` must keep the pixels that lower planes take their
    // context from.
    OwnedPlane work(raster.planes[static_cast<std::size_t>(n - 1)]);
    WriteCodedPlane(w.writer, raster, work.plane, n, coding);
  }
  return w.Finish();
}

void ExpectReadBack(const std::vector<std::uint8_t>& bytes, const PlaneStack& original,
                    const QkgPlaneCoding& coding) {
  MemoryReader r(bytes, 32);
  const QkgPlane& first = original.planes[0].plane;
  PlaneStack decoded(first.Width, first.Height, original.Depth());
  for (int n = original.Depth(); n >= 1; --n) {
    // Decoding goes straight into `decoded`, so each finished plane is there as context for the
    // next one down. A mismatch ends the helper at once, as the lower planes could be wrong
    // because of it.
    OwnedPlane& plane = decoded.planes[static_cast<std::size_t>(n - 1)];
    ASSERT_EQ(ReadCodedPlane(r.reader, decoded, plane.plane, n, coding), QkgPlaneResult::kDone) << n;
    ASSERT_TRUE(plane == original.planes[static_cast<std::size_t>(n - 1)]) << "plane " << n;
  }
}

PlaneStack TestRaster(std::uint32_t w, std::uint32_t h, int depth, std::mt19937& rng) {
  PlaneStack raster(w, h, depth);
  for (int i = 0; i < depth; ++i) {
    QkgPlane& p = raster.planes[static_cast<std::size_t>(i)].plane;
    switch (i % 3) {
      case 0: qkg_test::FillStructured(p, rng, 20); break;
      case 1: qkg_test::FillRandom(p, rng, 500); break;
      default: qkg_test::FillRandom(p, rng, 15); break;
    }
  }
  return raster;
}

TEST(QkgPlaneCodec, FilesCrossBetweenTheTwoProgramsWithoutChains) {
  std::mt19937 rng(14);
  struct Case {
    std::uint32_t w, h;
    int depth;
  };
  for (const Case& c : {Case{8, 1, 2}, Case{1, 8, 1}, Case{9, 9, 3}, Case{40, 30, 8},
                        Case{129, 17, 4}, Case{16, 64, 2}}) {
    PlaneStack raster = TestRaster(c.w, c.h, c.depth, rng);
    for (std::uint8_t method : {std::uint8_t{0x13}, std::uint8_t{0x11}, std::uint8_t{0x12}}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.depth << " method " << int(method));
      // Each variant reads its own bytes and the other's, so a difference between the two formats
      // shows up as a failed read or a wrong plane.
      std::vector<std::uint8_t> library = WriteRaster(raster, Library(method));
      std::vector<std::uint8_t> vector = WriteRaster(raster, Vector(method));
      ExpectReadBack(library, raster, Library(method));
      ExpectReadBack(library, raster, Vector(method));
      ExpectReadBack(vector, raster, Vector(method));
      ExpectReadBack(vector, raster, Library(method));
    }
  }
}

TEST(QkgPlaneCodec, VectorReadsChainedPlanes) {
  std::mt19937 rng(15);
  PlaneStack raster(150, 100, 2);
  for (std::uint32_t y = 10; y < 90; y += 7) {
    // Broken lines, seven rows apart: each runs over x = 5 to 139 and sits one row lower for x =
    // 40 to 79 and 120 to 139.
    for (std::uint32_t x = 5; x < 140; ++x) raster.planes[1].plane.Set(x, y + (x / 40) % 2);
  }
  qkg_test::FillRandom(raster.planes[0].plane, rng, 40);
  std::vector<std::uint8_t> chained = WriteRaster(raster, Vector(0x93, 0x93));
  ExpectReadBack(chained, raster, Vector(0x93, 0x93));
  // The 2-bit mode field without chains.
  ExpectReadBack(WriteRaster(raster, Vector(0x93, 0x13)), raster, Vector(0x93, 0x13));
}

TEST(QkgPlaneCodec, PlainRowsAreSentInTheirOrder) {
  // Width 16: byte 0 rightmost pixel first, byte 1 leftmost first. Width 3:
  // left to right.
  for (auto [width, pixels, expected] :
       {std::tuple<std::uint32_t, std::vector<std::uint32_t>, std::string>{
            16, {0, 9}, "0" "00000001" "01000000"},
        {3, {0, 2}, "0" "101"}}) {
    PlaneStack raster(width, 1, 1);
    for (std::uint32_t x : pixels) raster.planes[0].plane.Set(x, 0);
    std::vector<std::uint8_t> bytes = WriteRaster(raster, Library());
    // After the flag 0, byte 0 goes out as pixels 7 to 0, so pixel 0 is its eighth bit; byte 1
    // goes out as pixels 8 to 15, so pixel 9 is its second.
    EXPECT_EQ(StreamBits(bytes).substr(0, expected.size()), expected) << width;
    EXPECT_EQ(bytes.size() % 2, 0u);
    ExpectReadBack(bytes, raster, Library());
  }
}

TEST(QkgPlaneCodec, EmptyPredictedPlaneIsOneGap) {
  // A 20 x 20 all-zero plane with method 0x11 (fixed mask 0x00FF) is
  // predicted: flag 1, mask bit 0, 8 table bits, the two edge predictors,
  // Huffman flag 0 and the run value 401, the single gap 20 x 20 + 1.
  PlaneStack raster(20, 20, 1);
  std::vector<std::uint8_t> bytes = WriteRaster(raster, Library(0x11));
  std::string bits = StreamBits(bytes);
  // a = 400 = 0b110010000: eight ones, a zero, the low 8 bits least
  // significant first.
  std::string runValue401 = "11111111" "0" "00001001";
  std::string expected = std::string("1") + "0" + "00000000" + "00" + "00" + "0" + runValue401;
  EXPECT_EQ(bits.substr(0, expected.size()), expected);
  // Flag, mask bit, table, predictors and Huffman flag take 15 bits and the run value 17, which
  // makes 32; whatever follows has to be zero padding.
  EXPECT_EQ(bits.find('1', expected.size()), std::string::npos);
  ExpectReadBack(bytes, raster, Library(0x11));
}

TEST(QkgPlaneCodec, DamagedStreamsEndWithAResult) {
  std::mt19937 rng(16);
  PlaneStack raster = TestRaster(30, 20, 3, rng);
  for (const QkgPlaneCoding& coding : {Library(), Vector(), Vector(0x93, 0x93)}) {
    std::vector<std::uint8_t> good = WriteRaster(raster, coding);
    for (int round = 0; round < 150; ++round) {
      // A third of the rounds cut the stream, possibly to nothing; up to three bits are flipped,
      // and every tenth round sets all bytes to 0xFF. Reading stops at the first plane that fails,
      // as the next would take its context from it.
      std::vector<std::uint8_t> bytes = good;
      if (round % 3 == 0) bytes.resize(rng() % (bytes.size() + 1));
      for (int flips = 0; flips < 3 && !bytes.empty(); ++flips) bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      if (round % 10 == 0) std::fill(bytes.begin(), bytes.end(), 0xFF);
      MemoryReader r(bytes);
      PlaneStack decoded(30, 20, 3);
      for (int n = 3; n >= 1; --n) {
        if (ReadCodedPlane(r.reader, decoded, decoded.planes[static_cast<std::size_t>(n - 1)].plane, n, coding) !=
            QkgPlaneResult::kDone) {
          break;
        }
      }
    }
  }
}

}  // namespace

#include <memory>

#include "formats/qkg_packed_rows.h"
#include "formats/qkg_raster_planes.h"

namespace {

// A library raster coded plane by plane (as the library's writer does) is
// read plane by plane into vector's packed rows, and back the other way.
TEST(QkgPlaneCodec, LibraryRastersAndPackedPicturesCross) {
  for (int depth : {1, 4, 8, 16, 24}) {
    const std::uint32_t w = 23, h = 17;
    std::unique_ptr<Raster2DAbstract> raster(CreateRaster2D(w, h, depth));
    ASSERT_NE(raster, nullptr);
    // Shifting a 32-bit value by 32 is undefined, so that depth has a mask of its own.
    const std::uint32_t mask = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) raster->SetValue2D(x, y, ((x / 3) * 37 + y * y * 5) & mask);
    std::unique_ptr<Raster2DAbstract> work(CreateRaster2D(w, h, 1));
    ASSERT_NE(work, nullptr);
    QkgRasterPlanes planes(*raster);
    MemoryWriter writer(true, 64);
    for (int n = depth; n >= 1; --n) {
      QkgPlane plane = PlaneOf(*work);
      for (std::uint32_t y = 0; y < h; ++y) planes.PeelRow(y, n, plane.Rows[y]);
      WriteCodedPlane(writer.writer, planes, plane, n, Library());
    }
    MemoryReader reader(writer.Finish());
    std::size_t stride = (static_cast<std::size_t>(w) * depth + 7) / 8;
    std::vector<std::uint8_t> bytes(stride * h, 0);
    std::vector<std::uint8_t*> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = bytes.data() + y * stride;
    QkgPixelRows packed{rows.data(), w, h, depth};
    // `decoded` reads the same memory that JoinPackedPlane writes. Each plane must therefore be
    // joined before the next lower one is read, or its context would still be zeros.
    QkgPackedPlanes decoded(packed);
    for (int n = depth; n >= 1; --n) {
      OwnedPlane plane(w, h);
      ASSERT_EQ(ReadCodedPlane(reader.reader, decoded, plane.plane, n, Vector()), QkgPlaneResult::kDone);
      JoinPackedPlane(packed, plane.plane, n);
    }
    // Whole bytes are compared, so unused bits at the end of a row have to be zero on both sides.
    for (std::uint32_t y = 0; y < h; ++y)
      ASSERT_EQ(std::vector<std::uint8_t>(rows[y], rows[y] + stride),
                std::vector<std::uint8_t>(raster->GetRowData(y), raster->GetRowData(y) + stride))
          << depth << " row " << y;
  }
}

}  // namespace

namespace {

TEST(QkgPlaneCodec, ResidualEndingInARowIsReported) {
  for (const QkgPlaneCoding& coding : {Library(0x11), Vector(0x11)}) {
    MemoryWriter w;
    w.writer.PutBit(1);     // predicted
    w.writer.PutBit(0);     // mask 0x00FF
    w.writer.Put(8, 0);     // table
    w.writer.Put(4, 0);     // edge predictors
    w.writer.PutBit(0);     // run values
    // A gap counts from just before the first pixel, so 23 lands on index 22 = 4 * 5 + 2, which is
    // row 4, x = 2. A proper end is the value 21: index 20, the start of row 4.
    WriteRunValue(w.writer, 23);  // 5 x 4 plane: lands on x = 2 past the last row
    MemoryReader r(w.Finish());
    PlaneStack raster(5, 4, 1);
    // No column is -9, so the check below also shows that endX was written.
    std::int64_t endX = -9;
    EXPECT_EQ(ReadCodedPlane(r.reader, raster, raster.planes[0].plane, 1, coding, &endX),
              QkgPlaneResult::kWrongEnd);
    EXPECT_EQ(endX, 2);
  }
}

// A damaged gap throws the walk off the plane: the prediction (1 everywhere
// here) is undone only over the rows up to its last pixel, the rest stay as
// they came.
TEST(QkgPlaneCodec, WalkThrownOffThePlaneFillsOnlyTheRowsItSet) {
  for (const QkgPlaneCoding& coding : {Library(0x11), Vector(0x11)}) {
    MemoryWriter w;
    w.writer.PutBit(1);        // predicted
    w.writer.PutBit(0);        // mask 0x00FF
    w.writer.Put(8, 0xFF);     // table: predicts 1
    w.writer.Put(4, 0);        // edge predictors
    w.writer.PutBit(0);        // run values
    WriteRunValue(w.writer, 8);   // 5 x 4 plane: pixel (2, 1)
    // From index 7, 24 more is index 31 = 6 * 5 + 1, hence endX 1. The last pixel set lies in row
    // 1, so two rows are undone.
    WriteRunValue(w.writer, 24);  // to x = 1 past the last row
    MemoryReader r(w.Finish());
    PlaneStack raster(5, 4, 1);
    QkgPlane& plane = raster.planes[0].plane;
    std::int64_t endX = -9;
    std::uint32_t rows = 0;
    EXPECT_EQ(ReadCodedPlane(r.reader, raster, plane, 1, coding, &endX, &rows), QkgPlaneResult::kWrongEnd);
    EXPECT_EQ(endX, 1);
    EXPECT_EQ(rows, 2u);
    // The residual 1 at x = 2 turns the predicted 1 into 0. Column 0 belongs to the edge
    // predictors and is left out.
    for (std::uint32_t x = 1; x < 5; ++x) EXPECT_EQ(plane.Get(x, 1), x == 2 ? 0u : 1u) << x;
    for (std::uint32_t y = 2; y < 4; ++y)
      for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(plane.Get(x, y), 0u) << x << "," << y;
  }
}

}  // namespace
