// Exact PostScript of raster images, and the colour-map block stream.

#include "vecimage/raster_ps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"
#include "vecimage/vector_raster.h"

namespace {

// Runs the writer on a temporary file and returns what it wrote. Without a file the failure is
// recorded and the writer isn't called.
std::string Capture(const std::function<void(std::FILE*)>& write) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return {};
  write(f);
  std::fflush(f);
  std::string text;
  std::rewind(f);
  // c is an int so that EOF stays distinct from a byte of value 0xFF.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// Owns a raster or palette for the length of a test.
template <class T>
struct Held {
  // Pairs one Take with one Release. Keep it a named local: a copy would call Release again
  // without a Take of its own.
  explicit Held(T* p) : ptr(shared_ref::Take(p)) {}
  ~Held() { shared_ref::Release(ptr); }
  T* operator->() const { return ptr; }
  T* ptr;
};

// The text before the image: pix is the number of bytes in a row and width the number of pixels.
// Ten 1-bit pixels need Header(2, 10), two RGB pixels Header(6, 2).
std::string Header(unsigned pix, unsigned width) {
  return "\n% define string to hold a scanline's worth of data\n/pix " + std::to_string(pix) +
         " string def\n\n% define space for color conversions\n/grays " + std::to_string(width) +
         " string def  % space for gray scale line\n/npixls 0 def\n/rgbindx 0 def\n";
}

// x and y are the centre, w and h half the size on paper: 50, 40, 10, 5 covers 40 to 60 by 35 to
// 45. Success is expected on each call, so a test for failure has to call WriteRasterPS itself.
std::string Write(Raster2DAbstract* raster, APalette* palette, float x, float y, float w, float h,
                  float angle, int kind) {
  return Capture([&](std::FILE* f) {
    EXPECT_TRUE(WriteRasterPS(f, raster, palette, x, y, w, h, angle, kind));
  });
}

// The text after the image operator line up to the closing grestore.
std::string DataOf(const std::string& ps, const std::string& op) {
  // Takes the first match of op and the last grestore. The newline that ends the last data row
  // stays in the result, because the search text begins with the blank line after it. A short op
  // such as "image\n" also matches the end of "colorimage\n", so tests that must tell the
  // operators apart pass the line before it too. If either mark is missing the result is empty.
  const std::size_t start = ps.find(op);
  const std::size_t end = ps.rfind("\ngrestore\n");
  if (start == std::string::npos || end == std::string::npos) return {};
  return ps.substr(start + op.size(), end - start - op.size());
}

TEST(RasterPsTest, OneBitWithoutPalette) {
  Held<Raster2DAbstract> r(CreateRaster2D(10, 2, 1));
  // Ten set bits padded to two bytes give FFC0; the single first pixel of row 1 gives 8000.
  for (unsigned x = 0; x < 10; ++x) r->SetValue2D(x, 0, 1);
  r->SetValue2D(0, 1, 1);
  ASSERT_EQ(RasterPsKind(r.ptr, nullptr), 256);
  // The centre (5, 1) less the half sizes 5 and 1 is the origin, so no translate is written. The
  // -2 and 2 in the matrix put row 0 at the top, since PostScript's y axis points up.
  EXPECT_EQ(Write(r.ptr, nullptr, 5, 1, 5, 1, 0, 256),
            Header(2, 10) +
                "\ngsave\n% size of image (on paper, in 1/72inch coords)\n10.00 2.00 scale\n\n"
                "% dimensions of data\n10 2 1\n% mapping matrix\n[ 10 0 0 -2 0 2]\n\n"
                "{currentfile pix readhexstring pop}\nimage\nFFC0\n8000\n\ngrestore\n");
}

TEST(RasterPsTest, PlacementTurnAndLowerLeftCorner) {
  Held<Raster2DAbstract> r(CreateRaster2D(1, 1, 8));
  // The turn is about the centre: move there, rotate, move back. Then comes the corner at 50 - 10
  // and 40 - 5, and a scale of twice the half sizes.
  const std::string ps = Write(r.ptr, nullptr, 50, 40, 10, 5, 30, 256);
  EXPECT_NE(ps.find("\ngsave\n50.00 40.00 translate\n30 rotate\n-50.00 -40.00 translate\n% lower "
                    "left corner\n40.00 35.00 translate\n\n% size of image (on paper, in 1/72inch "
                    "coords)\n20.00 10.00 scale\n\n"),
            std::string::npos)
      << ps;
}

TEST(RasterPsTest, PaletteThroughTheColourMapBlocks) {
  Held<Raster2DAbstract> r(CreateRaster2D(300, 1, 8));
  Held<APalette> pal(BuildPalette(256, 8));
  // Packed colours hold red in the low byte, then green, then blue. Entry 0 is written as FF0007
  // and entry 1 as FE0107.
  for (unsigned i = 0; i < 256; ++i) pal->SetValue1D(i, (255 - i) | (i << 8) | (7u << 16));
  // Steps of 7 modulo 256 make neighbouring indices differ, so no run can form and the stream must
  // be literal blocks.
  for (unsigned x = 0; x < 300; ++x) r->SetValue2D(x, 0, (x * 7) & 0xFF);
  ASSERT_EQ(RasterPsKind(r.ptr, pal.ptr), 512);
  const std::string ps = Write(r.ptr, pal.ptr, 150, 0.5f, 150, 0.5f, 0, 512);

  std::string map =
      "% define the colormap\n/cmap 768 string def\n% load up the colormap\n"
      "currentfile cmap readhexstring";
  char entry[16];
  for (unsigned i = 0; i < 256; ++i) {
    // Sixteen entries to a line, with the line break ahead of each group, the first included. The
    // 256 entries of 3 bytes make the 768 of cmap.
    if (i % 16 == 0) map += '\n';
    std::snprintf(entry, sizeof entry, "%.2X%.2X07 ", 255 - i, i);
    map += entry;
  }
  map += "\npop pop  % lose return values from readhexstring\n";
  ASSERT_EQ(ps.substr(0, map.size()), map);
  EXPECT_EQ(ps.substr(map.size(), Header(300, 300).size()), Header(300, 300));
  EXPECT_NE(ps.find("% dimensions of data\n300 1 8\n% mapping matrix\n[ 300 0 0 -1 0 1]\n\n"
                    "rlecmapimage\n"),
            std::string::npos);

  // Literal blocks of 128, 128 and 44 indices, in lines of at most 252
  // characters.
  const std::string data = DataOf(ps, "rlecmapimage\n");
  // The digits are joined without line breaks, so that a block can be found by its offset even
  // where it crosses a line.
  std::string hex;
  std::size_t line = 0;
  for (char c : data) {
    if (c == '\n') {
      EXPECT_LE(line, 252u);
      line = 0;
      continue;
    }
    ++line;
    hex += c;
  }
  // 300 indices plus three block headers, at two digits a byte.
  ASSERT_EQ(hex.size(), 2u * (300 + 3));
  // A header is the count plus 127: 128 gives FF and the last 44 give AB. A full block takes 129
  // bytes, which puts the headers at bytes 0, 129 and 258.
  EXPECT_EQ(hex.substr(0, 2), "FF");
  EXPECT_EQ(hex.substr(2 * 129, 2), "FF");
  EXPECT_EQ(hex.substr(2 * 258, 2), "AB");
  // The length check above runs at a newline, so this also ensures that the last line was
  // measured.
  EXPECT_EQ(data.back(), '\n');
}

// Decodes the block format the rlecmapimage procedure reads: a header
// h >= 128 before h - 127 indices, h < 128 before one index repeated h + 1
// times.
std::vector<unsigned> DecodeBlocks(const std::string& data) {
  std::vector<unsigned> bytes;
  std::string digits;
  for (char c : data) {
    // Line breaks are skipped, and a pair of digits may straddle one because digits outlives the
    // step.
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    if (digits.size() == 2) {
      bytes.push_back(static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16)));
      digits.clear();
    }
  }
  std::vector<unsigned> indices;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned h = bytes[i++];
    if (h >= 128) {
      // The header AB, 171, is followed by 171 - 127 = 44 indices. The bound on i stops a
      // truncated stream from reading past the end.
      for (unsigned k = 0; k < h - 127 && i < bytes.size(); ++k) indices.push_back(bytes[i++]);
    } else if (i < bytes.size()) {
      // The bytes 02 05 stand for index 5 three times.
      indices.insert(indices.end(), h + 1, bytes[i++]);
    }
  }
  return indices;
}

TEST(RasterPsTest, BlockStreamDecodesToTheIndices) {
  for (int depth : {1, 2, 4, 8}) {
    // Wider than the 128 indices one block can hold, so even a single row needs more than one.
    const unsigned width = 133;
    const unsigned rows = 3;
    Held<Raster2DAbstract> r(CreateRaster2D(width, rows, depth));
    Held<APalette> pal(BuildPalette(1u << depth, 8));
    // Shades of red keep the palette from passing as a gray ramp, which would select kind 256 and
    // leave no rlecmapimage data to decode.
    for (unsigned i = 0; i < (1u << depth); ++i) pal->SetValue1D(i, 0x0000FF - i);
    std::vector<unsigned> expected;
    for (unsigned y = 0; y < rows; ++y) {
      for (unsigned x = 0; x < width; ++x) {
        // At depth 2 the first row runs 0, 1, 2, 3, 0, and so on; each further row is shifted by
        // 3.
        const unsigned v = (x * 5 + y * 3) % (1u << depth);
        r->SetValue2D(x, y, v);
        expected.push_back(v);
      }
    }
    const std::string ps = Write(r.ptr, pal.ptr, 0, 0, 1, 1, 0, RasterPsKind(r.ptr, pal.ptr));
    EXPECT_EQ(DecodeBlocks(DataOf(ps, "rlecmapimage\n")), expected) << depth;
  }
}

TEST(RasterPsTest, ShortPaletteGrowsToTheLargestIndex) {
  Held<Raster2DAbstract> r(CreateRaster2D(2, 1, 8));
  // Index 200 lies beyond the four palette entries. The map must reach it, so it holds 201 entries
  // of 3 bytes, 603 in all, with black where no colour was set.
  r->SetValue2D(1, 0, 200);
  Held<APalette> pal(BuildPalette(4, 8));
  pal->SetValue1D(0, 0x0000FF);
  const std::string ps = Write(r.ptr, pal.ptr, 1, 0.5f, 1, 0.5f, 0, 512);
  EXPECT_NE(ps.find("/cmap 603 string def"), std::string::npos);  // entries 0 to 200
  EXPECT_NE(ps.find("\nFF0000 000000 000000 000000 000000 "), std::string::npos);
  EXPECT_EQ(DecodeBlocks(DataOf(ps, "rlecmapimage\n")), (std::vector<unsigned>{0, 200}));
}

TEST(RasterPsTest, PaletteCoveringEveryIndexIsWrittenAsItIs) {
  Held<Raster2DAbstract> r(CreateRaster2D(2, 1, 8));
  // Index 3 is the last of four entries, so 4 * 3 = 12 bytes suffice and nothing is added.
  r->SetValue2D(1, 0, 3);
  Held<APalette> pal(BuildPalette(4, 8));
  pal->SetValue1D(3, 0x0000FF);
  const std::string ps = Write(r.ptr, pal.ptr, 1, 0.5f, 1, 0.5f, 0, 512);
  EXPECT_NE(ps.find("/cmap 12 string def\n% load up the colormap\ncurrentfile cmap readhexstring\n"
                    "000000 000000 000000 FF0000 \npop pop"),
            std::string::npos);
}

TEST(RasterPsTest, TrueColourRows) {
  Held<Raster2DAbstract> rgb(CreateRaster2DRGB(2, 1, 8));
  rgb->SetValue2D(0, 0, 0x0000FF);
  rgb->SetValue2D(1, 0, 0x3300CC);  // R CC, G 00, B 33
  const std::string ps =
      Write(rgb.ptr, nullptr, 1, 0.5f, 1, 0.5f, 0, RasterPsKind(rgb.ptr, nullptr));
  EXPECT_NE(ps.find(Header(6, 2)), std::string::npos);
  EXPECT_NE(ps.find("% dimensions of data\n2 1 8\n"), std::string::npos);
  EXPECT_EQ(DataOf(ps, "{currentfile pix readhexstring pop}\nfalse 3 colorimage\n"),
            "FF0000CC0033\n");

  // Rows of other colour layouts are written as 8-bit R, G, B from their
  // packed values, so their samples are 8 bits whatever the layout's own.
  Held<Raster2DAbstract> rgb565(CreateRaster2DRGB(1, 1, 5));
  rgb565->SetValue2D(0, 0, 0x00FFF8);  // R F8, G FC, B 00
  const std::string ps565 = Write(rgb565.ptr, nullptr, 1, 1, 1, 1, 0, 768);
  EXPECT_NE(ps565.find(Header(3, 1)), std::string::npos);
  EXPECT_NE(ps565.find("% dimensions of data\n1 1 8\n"), std::string::npos);
  EXPECT_EQ(DataOf(ps565, "false 3 colorimage\n"), "F8FC00\n");

  Held<Raster2DAbstract> rgba(CreateRaster2DRGBA(1, 1, 8));
  rgba->SetValue2D(0, 0, 0x123456);
  // The packed 0x123456 comes out as 56 34 12. Alpha is not written, so a row takes three bytes a
  // pixel, as for RGB.
  const std::string psa = Write(rgba.ptr, nullptr, 1, 1, 1, 1, 0, RasterPsKind(rgba.ptr, nullptr));
  EXPECT_NE(psa.find(Header(3, 1)), std::string::npos);
  EXPECT_EQ(DataOf(psa, "false 3 colorimage\n"), "563412\n");
}

TEST(RasterPsTest, DeepGrayWritesTheHighByte) {
  Held<Raster2DAbstract> r(CreateRaster2D(2, 1, 16));
  // Just the top byte is kept: 0x1234 gives 12, and for 32 bits 0xFE123456 gives FE. The
  // dimensions must then say 8 bits, to agree with the data.
  r->SetValue2D(0, 0, 0x1234);
  r->SetValue2D(1, 0, 0xABCD);
  const std::string ps = Write(r.ptr, nullptr, 1, 0.5f, 1, 0.5f, 0, 256);
  EXPECT_NE(ps.find(Header(2, 2)), std::string::npos);  // one byte per pixel written
  EXPECT_NE(ps.find("% dimensions of data\n2 1 8\n"), std::string::npos);
  EXPECT_EQ(DataOf(ps, "{currentfile pix readhexstring pop}\nimage\n"), "12AB\n");

  Held<Raster2DAbstract> r32(CreateRaster2D(1, 1, 32));
  r32->SetValue2D(0, 0, 0xFE123456u);
  EXPECT_EQ(DataOf(Write(r32.ptr, nullptr, 1, 1, 1, 1, 0, 256), "image\n"), "FE\n");
}

TEST(RasterPsTest, DeepPaletteComponentsAreBroughtToEightBits) {
  Held<Raster2DAbstract> r(CreateRaster2D(2, 1, 8));
  r->SetValue2D(1, 0, 1);
  Held<APalette> pal(BuildPalette(2, 16));
  // Samples are numbered entry * 3 + component: 0 and 1 are the red and green of entry 0, and 5 is
  // the blue of entry 1.
  pal->SetSample(0, 0xFFFF);
  pal->SetSample(1, 0x8000);
  pal->SetSample(5, 0x1200);
  ASSERT_EQ(RasterPsKind(r.ptr, pal.ptr), 512);
  const std::string ps = Write(r.ptr, pal.ptr, 1, 0.5f, 1, 0.5f, 0, 512);
  // The kind is still 512, but a 16-bit palette is not sent as a colour map: each pixel is looked
  // up and written as RGB.
  EXPECT_EQ(ps.find("cmap"), std::string::npos);
  EXPECT_EQ(DataOf(ps, "{currentfile pix readhexstring pop}\nfalse 3 colorimage\n"),
            "FF8000000012\n");
}

TEST(RasterPsTest, NegativeSizesTurnTheDataOverAndLeaveTheRaster) {
  Held<Raster2DAbstract> r(CreateRaster2D(2, 2, 8));
  r->SetValue2D(0, 0, 1);
  r->SetValue2D(1, 0, 2);
  r->SetValue2D(0, 1, 3);
  r->SetValue2D(1, 1, 4);
  // A negative height reverses the rows as well as the scale, and a negative width the pixels
  // within each row.
  const std::string flipped = Write(r.ptr, nullptr, 0, 0, 1, -1, 0, 256);
  EXPECT_NE(flipped.find("2.00 -2.00 scale"), std::string::npos);
  EXPECT_EQ(DataOf(flipped, "image\n"), "0304\n0102\n");
  const std::string mirrored = Write(r.ptr, nullptr, 0, 0, -1, 1, 0, 256);
  EXPECT_NE(mirrored.find("-2.00 2.00 scale"), std::string::npos);
  EXPECT_EQ(DataOf(mirrored, "image\n"), "0201\n0403\n");
  // Read after both writes: neither may leave the caller's raster turned over.
  EXPECT_EQ(r->GetValue2D(0, 0), 1u);
  EXPECT_EQ(r->GetValue2D(1, 0), 2u);
  EXPECT_EQ(r->GetValue2D(0, 1), 3u);
  EXPECT_EQ(r->GetValue2D(1, 1), 4u);
}

TEST(RasterPsTest, NothingForNoFileNoRasterOrNoPixels) {
  Held<Raster2DAbstract> empty(CreateRaster2D(0, 0, 8));
  // Nothing to draw counts as success, as Write itself checks.
  EXPECT_EQ(Write(empty.ptr, nullptr, 0, 0, 1, 1, 0, 256), "");
  EXPECT_EQ(Write(nullptr, nullptr, 0, 0, 1, 1, 0, 256), "");
  Held<Raster2DAbstract> r(CreateRaster2D(1, 1, 8));
  // Called directly because Capture supplies a file.
  EXPECT_TRUE(WriteRasterPS(nullptr, r.ptr, nullptr, 0, 0, 1, 1, 0, 256));
}

TEST(RasterPsTest, PaletteKindWithoutPaletteIsWrittenAsThePlainRaster) {
  Held<Raster2DAbstract> r(CreateRaster2D(1, 1, 8));
  r->SetValue2D(0, 0, 0x42);
  for (int kind : {512, 12}) {
    EXPECT_EQ(DataOf(Write(r.ptr, nullptr, 1, 1, 1, 1, 0, kind),
                     "{currentfile pix readhexstring pop}\nimage\n"),
              "42\n")
        << kind;
  }
}

TEST(RasterPsTest, WriteFailureIsReported) {
  // Writing to a stream opened for reading fails at once, which gives an error without filling a
  // disk.
  std::FILE* readOnly = std::fopen("/dev/null", "r");
  ASSERT_NE(readOnly, nullptr);
  Held<Raster2DAbstract> r(CreateRaster2D(4, 4, 8));
  EXPECT_FALSE(WriteRasterPS(readOnly, r.ptr, nullptr, 0, 0, 1, 1, 0, 256));
  std::fclose(readOnly);
}

TEST(RasterPsKindTest, Table) {
  Held<Raster2DAbstract> gray8(CreateRaster2D(2, 2, 8));
  Held<Raster2DAbstract> int24(CreateRaster2D(2, 2, 24));
  Held<Raster2DAbstract> rgb(CreateRaster2DRGB(2, 2, 8));
  // One zero dimension is enough to make the kind 0.
  Held<Raster2DAbstract> none(CreateRaster2D(0, 2, 8));
  Held<APalette> ramp(BuildPalette(256, 8));
  // A gray ramp adds nothing to 8-bit gray, so that pair is expected as plain 256; the palette
  // with a red entry gives 512.
  FillGrayRamp(ramp.ptr, 0);
  Held<APalette> colours(BuildPalette(256, 8));
  colours->SetValue1D(1, 0x0000FF);
  EXPECT_EQ(RasterPsKind(nullptr, nullptr), 0);
  EXPECT_EQ(RasterPsKind(none.ptr, nullptr), 0);
  EXPECT_EQ(RasterPsKind(gray8.ptr, nullptr), 256);
  EXPECT_EQ(RasterPsKind(gray8.ptr, ramp.ptr), 256);
  EXPECT_EQ(RasterPsKind(gray8.ptr, colours.ptr), 512);
  EXPECT_EQ(RasterPsKind(int24.ptr, nullptr), 768);
  // 24-bit integers count as true colour, and a palette doesn't change that.
  EXPECT_EQ(RasterPsKind(int24.ptr, colours.ptr), 768);
  EXPECT_EQ(RasterPsKind(rgb.ptr, colours.ptr), 768);
}

TEST(VectorRasterPsTest, WriteToPlacesByTheHalfAxes) {
  Held<Raster2DAbstract> r(CreateRaster2D(3, 2, 8));
  // Takes full sizes and radians, while the writer wants half sizes and degrees: 20 and 10 become
  // 10 and 5, pi / 6 becomes 30.
  VectorRaster placed(50, 40, 20, 10, 0.5235988f);  // 30 degrees
  placed.SetRaster(r.ptr);
  const std::string ps = Capture([&](std::FILE* f) { placed.WriteTo(f, nullptr); });
  EXPECT_EQ(ps, Write(r.ptr, nullptr, 50, 40, 10, 5, 30, 256));
  // The image is written through WriteTo alone; ToPS yields no text.
  EXPECT_TRUE(placed.ToPS(nullptr).IsEmpty());

  // The box 0 to 20 by 0 to 10 has its centre at (10, 5) and half sizes of 10 and 5.
  VectorRaster upright(0, 10, 20, 0);  // bottom, top, right, left
  upright.SetRaster(r.ptr);
  EXPECT_EQ(Capture([&](std::FILE* f) { upright.WriteTo(f, nullptr); }),
            Write(r.ptr, nullptr, 10, 5, 10, 5, 0, 256));
}

TEST(VectorRasterPsTest, FeaturesAskForTheColourMapProcedure) {
  Held<Raster2DAbstract> r(CreateRaster2D(2, 2, 8));
  Held<APalette> colours(BuildPalette(4, 8));
  colours->SetValue1D(0, 0x00FF00);
  Held<APalette> deep(BuildPalette(4, 16));
  deep->SetSample(0, 0xFFFF);
  Held<APalette> ramp(BuildPalette(256, 8));
  FillGrayRamp(ramp.ptr, 0);

  VectorRaster placed(0, 1, 1, 0);
  placed.SetRaster(r.ptr);
  PsFeature flags = 0;
  placed.Features(flags);
  EXPECT_EQ(flags, 0u);
  placed.SetPalette(colours.ptr);
  placed.Features(flags);
  // The flag of the rlecmapimage procedure in the prolog table.
  EXPECT_EQ(flags, 0x04u);
  for (APalette* p : {deep.ptr, ramp.ptr}) {
    // Cleared, or the 0x04 from the call before would still be there. The deep palette is written
    // as RGB and the ramp as gray, so neither needs the procedure.
    flags = 0;
    placed.SetPalette(p);
    placed.Features(flags);
    EXPECT_EQ(flags, 0u);
  }
}

}  // namespace
