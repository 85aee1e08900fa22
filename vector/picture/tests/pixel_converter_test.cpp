/*
 * Checks the conversion of single pixel rows between gray, colour and palette layouts. A table of
 * cases gives both layouts with the source and expected bytes; for each case a converter is made,
 * given a palette if there is one, and run through its stored routine. Further tests compare the
 * table of routines entry by entry, check the depth classes, and send random rows to 16 bits and
 * back. The caller owns the converter it gets from MakeConverter and has to attach a palette
 * before running the routine.
 */
#include "vector/picture/pixel_converter.h"

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One row of the case table, filled by position. A new field therefore belongs at the end with a
// default value, since one in the middle would shift the values of the existing rows.
struct Case {
  const char* name;
  std::uint16_t width;
  char src_kind;
  std::uint8_t src_bpp;
  char dst_kind;
  std::uint8_t dst_bpp;
  // Without a flag, gray values keep their relative brightness: the 4-bit 9 becomes 9 * 16 = 144
  // at 8 bits, and the 16-bit 7 becomes 0 at 2 bits. With kUnscaledGray the number itself is kept:
  // 9 stays 9, and 7 is limited to 3, the most that 2 bits hold.
  std::uint8_t flags;
  // Values of more than one byte are written low byte first, and pixels narrower than a byte start
  // at its high bits.
  Bytes source;
  // Colour to gray takes the mean for 8-bit targets, (30 + 60 + 90) / 3 = 60, but the plain sum
  // for 16 and 32 bits: three times 255 is 765 or 0x02FD, written as FD 02.
  Bytes expected;
  Bytes palette = {};  // R, G, B per entry
  ConvertProc chosen = nullptr;  // the routine MakeConverter must pick, when given
  bool general_routine = false;  // call ConvertRowFormat instead of the chosen routine
};

// Named in a case, this demands that MakeConverter falls back to the general routine.
const ConvertProc kGeneral = ConvertRowFormat;

// GoogleTest finds this function by its argument type and prints the case's name in messages
// instead of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One table over the cases of every layout pair. The target row is filled
// with 0xAA first, so stale bytes would show.
const Case kCases[] = {
    // The fast routines, as MakeConverter picks them.
    {"1 to 16", 3, 'G', 1, 'G', 16, 0, {0xA0}, {1, 0, 0, 0, 1, 0}, {}, Unpack1To16},
    {"2 to 16", 3, 'G', 2, 'G', 16, 0, {0xD8}, {3, 0, 1, 0, 2, 0}, {}, Unpack2To16},
    {"4 to 16", 3, 'G', 4, 'G', 16, 0, {0x9A, 0xF0}, {9, 0, 10, 0, 15, 0}, {}, Unpack4To16},
    {"8 to 16", 2, 'B', 8, 'G', 16, 0, {200, 7}, {200, 0, 7, 0}, {}, Widen8To16},
    {"16 to 1", 3, 'G', 16, 'G', 1, 0, {0, 0, 5, 0, 0, 1}, {0x60}, {}, Pack16To1},
    {"16 to 4", 3, 'G', 16, 'G', 4, 0, {0x12, 0, 0x0F, 0, 0x34, 0x12}, {0x2F, 0x40}, {}, Pack16To4},
    {"16 to 8 keeps the low byte", 2, 'G', 16, 'G', 8, 0, {0x2C, 0x01, 5, 0}, {44, 5}, {}, Narrow16To8},
    {"24 to 8 keeps the top byte", 2, 'G', 24, 'G', 8, 0, {1, 2, 3, 4, 5, 6}, {3, 6}, {}, Narrow24To8},
    {"8 to 8 copies", 3, 'G', 8, 'B', 8, 0, {1, 2, 3}, {1, 2, 3}, {}, CopyRow},
    {"32 to 32 copies", 1, 'G', 32, 'G', 32, 0, {1, 2, 3, 4}, {1, 2, 3, 4}, {}, CopyRow},
    // Gray to gray through the general routine: scaled unless the flag is set.
    {"4 to 8 scaled", 2, 'G', 4, 'G', 8, 0, {0x9F}, {144, 240}, {}, kGeneral},
    {"4 to 8 unscaled", 2, 'G', 4, 'G', 8, kUnscaledGray, {0x9F}, {9, 15}, {}, kGeneral},
    {"16 to 8 general keeps the high byte", 2, 'G', 16, 'G', 8, 0, {0x2C, 0x01, 5, 0}, {1, 0}, {}, nullptr, true},
    {"16 to 8 general unscaled keeps the low byte", 1, 'G', 16, 'G', 8, kUnscaledGray, {0x2C, 0x01}, {44}, {},
     nullptr, true},
    {"16 to 2 unscaled saturates", 1, 'G', 16, 'G', 2, kUnscaledGray, {7, 0}, {0xC0}, {}, kGeneral},
    {"16 to 2 scaled", 1, 'G', 16, 'G', 2, 0, {7, 0}, {0x00}, {}, kGeneral},
    {"8 to 1 scaled", 2, 'G', 8, 'G', 1, 0, {200, 100}, {0x80}, {}, kGeneral},
    {"1 to 8 scaled", 1, 'G', 1, 'G', 8, 0, {0x80}, {128}, {}, kGeneral},
    {"8 to 32 scaled", 1, 'G', 8, 'G', 32, 0, {1}, {0, 0, 0, 1}, {}, kGeneral},
    {"32 to 16 scaled", 2, 'G', 32, 'G', 16, 0, {0, 0, 0x34, 0x12, 0xFF, 0xFF, 0, 0}, {0x34, 0x12, 0, 0}, {},
     kGeneral},
    {"32 to 8 unscaled keeps the low byte", 1, 'G', 32, 'G', 8, kUnscaledGray, {0x21, 0x43, 0x65, 0x87}, {0x21},
     {}, kGeneral},
    {"2 to 4 odd width", 5, 'G', 2, 'G', 4, kUnscaledGray, {0x1B, 0xC0}, {0x01, 0x23, 0x30}, {}, kGeneral},
    // Gray to colour: the value widened to 8 bits.
    {"gray 8 to colour 24", 1, 'G', 8, 'C', 24, 0, {200}, {200, 200, 200}, {}, kGeneral},
    {"gray 1 to colour 24", 2, 'G', 1, 'C', 24, 0, {0x80}, {128, 128, 128, 0, 0, 0}, {}, kGeneral},
    {"gray 16 to colour 24", 1, 'G', 16, 'C', 24, 0, {0x00, 0x80}, {128, 128, 128}, {}, kGeneral},
    {"gray 32 to colour 24 takes the top byte", 1, 'G', 32, 'C', 24, 0, {1, 2, 3, 0x9C}, {0x9C, 0x9C, 0x9C}, {},
     kGeneral},
    {"gray 8 to colour 8 is not black", 3, 'G', 8, 'C', 8, 0, {255, 128, 0}, {0xFF, 0x92, 0x00}, {}, kGeneral},
    {"gray 4 to colour 8", 1, 'G', 4, 'C', 8, 0, {0xF0}, {0xFF}, {}, kGeneral},
    // Colour to colour.
    {"colour 24 to 8", 2, 'C', 24, 'C', 8, 0, {255, 255, 255, 255, 0, 0}, {0xFF, 0xE0}, {}, kGeneral},
    {"colour 8 to 24", 1, 'C', 8, 'C', 24, 0, {0xFF}, {224, 224, 192}, {}, kGeneral},
    {"colour 24 to 24 copies", 1, 'C', 24, 'C', 24, 0, {1, 2, 3}, {1, 2, 3}, {}, kGeneral},
    // Colour to gray: plain sum at 16 and 32 bits, mean scaled to narrower depths.
    {"colour to gray 16 sums", 1, 'C', 24, 'G', 16, 0, {255, 255, 255}, {0xFD, 0x02}, {}, kGeneral},
    {"colour to gray 32 sums", 1, 'C', 24, 'G', 32, 0, {1, 2, 3}, {6, 0, 0, 0}, {}, kGeneral},
    {"colour to gray 8 mean", 2, 'C', 24, 'G', 8, 0, {30, 60, 90, 255, 255, 255}, {60, 255}, {}, kGeneral},
    {"colour to gray 4 mean", 2, 'C', 24, 'G', 4, 0, {255, 255, 255, 0, 0, 48}, {0xF1}, {}, kGeneral},
    {"colour to gray 2 mean", 2, 'C', 24, 'G', 2, 0, {255, 255, 255, 0, 0, 3}, {0xC0}, {}, kGeneral},
    {"colour to gray 1 non-black", 3, 'C', 24, 'G', 1, 0, {0, 0, 1, 0, 0, 0, 9, 9, 9}, {0xA0}, {}, kGeneral},
    {"colour 8 to gray 8", 1, 'C', 8, 'G', 8, 0, {0xFF}, {213}, {}, kGeneral},
    // Palette sources.
    {"palette to colour", 2, 'P', 8, 'C', 24, 0, {5, 9}, {10, 20, 30, 0, 0, 0},
     {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 10, 20, 30}, kGeneral},
    {"palette to colour 8", 1, 'P', 4, 'C', 8, 0, {0x10}, {0xE0}, {0, 0, 0, 255, 0, 0}, kGeneral},
    {"palette to gray takes the entry's gray", 2, 'P', 4, 'G', 8, 0, {0x10}, {60, 0},
     {0, 0, 0, 30, 60, 90}, kGeneral},
    {"palette to gray 16 sums", 1, 'P', 8, 'G', 16, 0, {1}, {180, 0}, {0, 0, 0, 30, 60, 90}, kGeneral},
    {"indices without palette are gray", 1, 'P', 8, 'G', 8, 0, {7}, {7}, {}, kGeneral},
    {"indices without palette unscaled", 1, 'P', 8, 'G', 16, kUnscaledGray, {7}, {7, 0}, {}, kGeneral},
    // Layouts without reader or writer give zeros.
    {"gray 24 source", 1, 'G', 24, 'G', 16, 0, {1, 2, 3}, {0, 0}, {}, kGeneral},
    {"gray 24 target", 1, 'G', 8, 'G', 24, 0, {9}, {0, 0, 0}, {}, kGeneral},
    {"colour 16 source", 1, 'C', 16, 'G', 8, 0, {1, 2}, {0}, {}, kGeneral},
    {"unknown target kind", 1, 'G', 8, 'X', 8, 0, {1}, {0}, {}, kGeneral},
    {"palette target", 2, 'G', 8, 'P', 8, 0, {1, 2}, {0, 0}, {}, kGeneral},
};

// Needs no state of its own, because each case builds its converter and buffers anew.
class ConverterCase : public ::testing::TestWithParam<Case> {};

TEST_P(ConverterCase, ConvertsTheRow) {
  const Case& c = GetParam();
  std::unique_ptr<PixelConverter> converter(
      MakeConverter(c.width, c.src_kind, c.src_bpp, c.dst_kind, c.dst_bpp, c.flags));
  // The routine is compared separately, since the general one could give the same bytes as a fast
  // one and hide a wrong choice.
  if (c.chosen) {
    EXPECT_EQ(converter->Procedure, c.chosen);
  }
  if (!c.palette.empty()) {
    // The converter only points to the case's bytes, which live as long as the table. The count is
    // in entries, so 18 bytes make 6, and the index 9 in the first palette case lies beyond them
    // and gives black.
    converter->ConvPalette = c.palette.data();
    converter->ConvPaletteCount = static_cast<std::uint16_t>(c.palette.size() / 3);
  }
  // Four extra bytes behind the row keep their 0xAA unless the routine writes too far.
  Bytes target(c.expected.size() + 4, 0xAA);
  // Some layout pairs never reach the general routine through MakeConverter. For 16 to 8 bits the
  // fast routine keeps the low byte, 0x012C giving 0x2C, while the general one keeps the high
  // byte, 1, so it has to be called directly.
  const ConvertProc routine = c.general_routine ? ConvertRowFormat : converter->Procedure;
  routine(converter.get(), c.source.data(), target.data());
  EXPECT_EQ(Bytes(target.begin(), target.begin() + static_cast<long>(c.expected.size())), c.expected);
  // Nothing is written past the row.
  for (std::size_t i = c.expected.size(); i < target.size(); ++i) EXPECT_EQ(target[i], 0xAA);
}

INSTANTIATE_TEST_SUITE_P(EveryLayoutPair, ConverterCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "4 to 8 scaled" becomes "4_to_8_scaled". Two case names
                           // must still differ after this replacement.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(ConvertRowFormat, PaletteWithoutEntriesBecomesGrayInTheRecord) {
  // The record is filled by hand with a palette kind but neither palette nor entries.
  PixelConverter c{1, 'P', 8, 'G', 8, nullptr, 0, 0, ConvertRowFormat};
  const std::uint8_t source = 3;
  std::uint8_t target = 0;
  // The routine changes the record itself: the source kind turns from 'P' to 'G' and stays so for
  // later rows. The index 3 is then read as the gray value 3.
  ConvertRowFormat(&c, &source, &target);
  EXPECT_EQ(c.SrcKind, 'G');
  EXPECT_EQ(target, 3);
  ConvertRowFormat(&c, nullptr, &target);  // absent rows: nothing happens
  ConvertRowFormat(&c, &source, nullptr);
}

// The fast table entry by entry: rows are the source depths 1, 2, 4, 8, 16,
// 24, 32, columns the target depths in the same order.
TEST(ConverterTable, HoldsTheFastRoutinesAndTheGeneralRoutineElsewhere) {
  const ConvertProc C = CopyRow, G = ConvertRowFormat;
  const ConvertProc expected[49] = {
      C,         G, G,         G,           Unpack1To16, G, G,
      G,         C, G,         G,           Unpack2To16, G, G,
      G,         G, C,         G,           Unpack4To16, G, G,
      G,         G, G,         C,           Widen8To16,  G, G,
      Pack16To1, G, Pack16To4, Narrow16To8, C,           G, G,
      G,         G, G,         Narrow24To8, G,           C, G,
      G,         G, G,         G,           G,           G, C,
  };
  const std::uint8_t depths[7] = {1, 2, 4, 8, 16, 24, 32};
  for (int from = 0; from < 7; ++from)
    for (int to = 0; to < 7; ++to) {
      // The index is source class times 7 plus target class. From 8 to 16 bits that is 3 * 7 + 4 =
      // 25, the place of Widen8To16.
      EXPECT_EQ(ConverterTable[from * 7 + to], expected[from * 7 + to]) << from << "," << to;
      // 'G' and 'B' both count as gray, so MakeConverter has to pick by the table here.
      std::unique_ptr<PixelConverter> c(MakeConverter(4, 'G', depths[from], 'B', depths[to], 0));
      EXPECT_EQ(c->Procedure, expected[from * 7 + to]) << int(depths[from]) << " to " << int(depths[to]);
    }
  // Any non-gray kind takes the general routine, whatever the depths.
  for (char kind : {'C', 'P'}) {
    // One side that is not gray is enough to rule out the table. Between gray kinds these two
    // depth pairs would give Widen8To16 and CopyRow.
    std::unique_ptr<PixelConverter> to_gray(MakeConverter(4, kind, 8, 'G', 16, 0));
    std::unique_ptr<PixelConverter> from_gray(MakeConverter(4, 'G', 8, kind, 8, 0));
    EXPECT_EQ(to_gray->Procedure, G);
    EXPECT_EQ(from_gray->Procedure, G);
    EXPECT_EQ(to_gray->ConvPalette, nullptr);
  }
}

TEST(DepthClass, GrayKindsOnly) {
  EXPECT_EQ(DepthClass(1, 'G'), 0);
  EXPECT_EQ(DepthClass(2, 'G'), 1);
  EXPECT_EQ(DepthClass(8, 'B'), 3);
  EXPECT_EQ(DepthClass(32, 'G'), 6);
  // An unknown depth and a kind that is not gray both give 0, the same class as 1 bit. The result
  // alone cannot tell them apart, so the kind has to be checked before the class is used.
  EXPECT_EQ(DepthClass(3, 'G'), 0);
  EXPECT_EQ(DepthClass(8, 'C'), 0);
  EXPECT_EQ(ConverterTable[3 * 7 + 4], Widen8To16);
  EXPECT_EQ(ConverterTable[4 * 7 + 0], Pack16To1);
}

// n bits to 16 and back gives the row unchanged, for odd widths too.
TEST(PixelConverterRoundTrip, ThroughSixteenBits) {
  // The fixed seed gives the same rows in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::uint8_t bpp : {1, 2, 4, 8}) {
    for (std::uint16_t width : {1, 3, 5, 7, 13, 64}) {
      // Rounds up to whole bytes: 3 pixels of 4 bits are 12 bits and take 2 bytes.
      const std::size_t bytes = (std::size_t{bpp} * width + 7) / 8;
      Bytes row(bytes);
      for (auto& b : row) b = static_cast<std::uint8_t>(random());
      const unsigned used_bits = bpp * width % 8;
      // Clears the random bits behind the last pixel, which no conversion carries over. With 12
      // bits, 4 are used in the last byte and the mask is 0xF0. Without this step the comparison
      // would fail on bits that belong to no pixel.
      if (used_bits != 0) row.back() &= static_cast<std::uint8_t>(0xFF << (8 - used_bits));
      // Both directions need the flag, because the 2-bit depth has no fast routine on the way
      // back. Scaling there would turn a small 16-bit value such as 3 into 0.
      std::unique_ptr<PixelConverter> up(MakeConverter(width, 'G', bpp, 'G', 16, kUnscaledGray));
      std::unique_ptr<PixelConverter> down(MakeConverter(width, 'G', 16, 'G', bpp, kUnscaledGray));
      Bytes wide(width * 2u, 0xAA), back(bytes, 0xAA);
      up->Procedure(up.get(), row.data(), wide.data());
      down->Procedure(down.get(), wide.data(), back.data());
      EXPECT_EQ(back, row) << int(bpp) << " bits, width " << width;
    }
  }
}

}  // namespace
