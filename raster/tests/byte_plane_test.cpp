// The strided byte-plane copies of the 24-bit gray row and the 8-bit colour
// rows give what the per-pixel forms of the row interface give.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "raster/raster1d.h"
#include "raster/raster1d_color.h"
#include "raster/row_factory.h"
#include "row_test_util.h"

namespace {

using RowPtr = std::unique_ptr<Raster1DAbstract>;

struct RowKind {
  const char* Name;
  RowPtr (*Make)(std::uint32_t width);
};

const RowKind kKinds[] = {
    {"gray 24", [](std::uint32_t w) { return RowPtr(CreateRaster1D(w, 24)); }},
    {"RGB 24", [](std::uint32_t w) { return RowPtr(CreateRaster1DRGB(w, 8)); }},
    {"RGBA 32", [](std::uint32_t w) { return RowPtr(CreateRaster1DRGBA(w, 8)); }},
};

// Values depend only on x and seed, so two rows of one kind and width start out equal.
void Fill(Raster1DAbstract& row, std::uint32_t seed) {
  for (std::uint32_t x = 0; x < row.Size1D; ++x) row.SetValue1D(x, 0x9E3779B9u * (x + seed) ^ (x << 7));
}

TEST(BytePlaneTest, StridedCopiesMatchThePerPixelForms) {
  for (const RowKind& kind : kKinds) {
    for (std::uint32_t width : {1u, 2u, 7u, 13u, 33u}) {
      // The byte-plane helpers take shifts mod 32: 0, 8 and 16 are whole bytes of every kind, 24
      // only of the 4-byte pixel, 4 and 31 of none, and 40 becomes 8.
      for (int shift : {0, 4, 8, 16, 24, 31, 40}) {
        SCOPED_TRACE(::testing::Message() << kind.Name << " width " << width << " shift " << shift);
        RowPtr fast = kind.Make(width);
        RowPtr slow = kind.Make(width);
        ASSERT_NE(fast, nullptr);
        ASSERT_NE(slow, nullptr);
        Fill(*fast, 3);
        Fill(*slow, 3);
        const auto s = static_cast<std::int8_t>(shift);

        // Equal prefill makes a byte that only one form writes show up as a difference, unless it
        // writes 0xEE.
        std::vector<std::uint8_t> peeledFast(width, 0xEE), peeledSlow(width, 0xEE);
        fast->Peel8Bit(peeledFast.data(), s);
        // The qualified name bypasses virtual dispatch, so the base's per-pixel form runs.
        slow->Raster1DAbstract::Peel8Bit(peeledSlow.data(), s);
        EXPECT_EQ(peeledFast, peeledSlow);

        std::vector<std::uint8_t> bytes(width);
        // 37 is odd, so no byte repeats within 33 pixels.
        for (std::uint32_t x = 0; x < width; ++x) bytes[x] = static_cast<std::uint8_t>(37 * x + 11);
        fast->Join8Bit(bytes.data(), s);
        slow->Raster1DAbstract::Join8Bit(bytes.data(), s);
        // Comparing whole rows also catches a neighbouring channel changed by one form only.
        EXPECT_EQ(row_test::RowBytesOf(*fast), row_test::RowBytesOf(*slow));
      }
    }
  }
}

}  // namespace
