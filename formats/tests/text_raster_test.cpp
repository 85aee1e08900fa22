// CSV, plain and pixel-list text rasters: depth choice, comments, refused
// files, golden output, pages, truncation, and ImageMagick's pixel lists.
#include "formats/text_raster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <cmath>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/format_helpers.h"
#include "formats/format_registry.h"
#include "formats/tests/tool_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

namespace {

using test_tools::ReadText;
using test_tools::ScratchPath;
using test_tools::WriteText;

// The values run row after row and the height is their count divided by the width, so a whole
// number of rows must be given and the width may not be 0. Six values of width 3 make 3 x 2, and
// the one at index 4 lands at x 1, y 1. No palette is set, so the pixel-list writer treats the
// page as gray.
Image Gray8(const std::vector<uint32_t>& values, uint32_t width) {
  Image image;
  Raster2DAbstract* raster = CreateRaster2D(width, uint32_t(values.size()) / width, 8);
  for (size_t i = 0; i < values.size(); ++i) raster->SetValue2D(uint32_t(i % width), uint32_t(i / width), values[i]);
  image.AttachRaster(raster);
  return image;
}

// One text with the result its reader must give. `csv` picks LoadCSV or LoadTXT, and `depth` is
// compared with GetPlanes(), where -64 stands for a raster of doubles. With a depth of 0 the width
// and height are not looked at.
struct MatrixCase {
  const char* what;
  bool csv;
  const char* text;
  uint32_t width, height;
  int depth;  // 0: no raster
};

TEST(TextMatrix, ChoosesSizeAndDepth) {
  // An integer raster gets the smallest of the depths 1, 2, 4, 8, 16 and 32 that holds the largest
  // value: 6 needs three bits and gets 4, 255 still gets 8, 300 gets 16 and 65536 is the first to
  // need 32. In CSV a minus sign, an exponent or a fraction other than zero switches the whole
  // raster to doubles. The plain reader skips a minus sign, so "1 -2" is 1 and 2 and fits in 2
  // bits.
  const MatrixCase cases[] = {
      {"small integers", true, "1, 2, 3\n4, 5, 6\n", 3, 2, 4},
      {"one value 300", true, "1, 2, 300\n4, 5, 6\n", 3, 2, 16},
      {"a fraction", true, "1, 2, 3\n4, 1.5, 6\n", 3, 2, -64},
      {"a zero fraction stays integer", true, "1, 2.0\n", 2, 1, 2},
      {"a negative value", true, "1, -1\n", 2, 1, -64},
      {"an exponent", true, "1e2, 1\n", 2, 1, -64},
      {"exponents with either sign", true, "1.5e+00,2.0e-01\n-3e+2, 4e1\n", 2, 2, -64},
      {"a capital E is a letter", true, "1E2, 1\n", 0, 0, 0},
      {"largest 65536", true, "65536\n", 1, 1, 32},
      {"largest 255", true, "255 1\n", 2, 1, 8},
      {"ones and zeros", true, "0,1\r\n1,0\r\n", 2, 2, 1},
      {"comment after a semicolon", true, "1, 2 ; a comment of words\n3, 4\n", 2, 2, 4},
      {"a word at the start", true, "x, y\n1, 2\n", 0, 0, 0},
      {"a letter after numbers", true, "1, 2 q\n", 0, 0, 0},
      {"a high byte", true, "1, 2\n\xC8\n", 0, 0, 0},
      {"ragged lines", true, "1\n2, 3, 4\n", 3, 2, 4},
      {"plain matrix", false, "1 2 3\n4 5 6\n", 3, 2, 4},
      {"plain one number a line", false, "1\n2\n3\n", 0, 0, 0},
      {"plain minus is no sign", false, "1 -2\n", 2, 1, 2},
      {"plain fraction", false, "1 2.5\n", 2, 1, -64},
      {"plain exponent is a letter", false, "1 2e3\n", 0, 0, 0},
      {"plain digits past 2^31 are no negative", false, "3000000000 1\n", 2, 1, 32},
  };
  for (const MatrixCase& c : cases) {
    const std::string path = WriteText(c.csv ? "m.csv" : "m.txt", c.text);
    const Image image = c.csv ? LoadCSV(path.c_str()) : LoadTXT(path.c_str());
    // A refused text leaves no raster, so the size checks below, which go through the pointer,
    // must be passed over.
    if (c.depth == 0) {
      EXPECT_EQ(image.Raster, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(image.Raster, nullptr) << c.what;
    EXPECT_EQ(image.Raster->GetSize1D(), c.width) << c.what;
    EXPECT_EQ(image.Raster->GetSize2D(), c.height) << c.what;
    EXPECT_EQ(image.Raster->GetPlanes(), c.depth) << c.what;
  }
}

TEST(TextMatrix, StoresValuesUnscaled) {
  // The 300 makes the raster 16 bits deep, yet 4 and 6 must come back as they are, not stretched
  // to the range of that depth. The x would refuse the file if it did not stand behind a
  // semicolon.
  Image csv = LoadCSV(WriteText("v.csv", "1, 2, 300 ;x\n4,5,6\n").c_str());
  ASSERT_NE(csv.Raster, nullptr);
  EXPECT_EQ(csv.Raster->GetValue2D(2, 0), 300u);
  EXPECT_EQ(csv.Raster->GetValue2D(0, 1), 4u);
  EXPECT_EQ(csv.Raster->GetValue2D(2, 1), 6u);

  // One sign or fraction decides for the whole matrix, so the plain 2 is stored as a double too.
  // The four values have exact binary forms.
  Image doubles = LoadCSV(WriteText("d.csv", "-1.5, 2\n1.5e3, 0.25\n").c_str());
  ASSERT_NE(doubles.Raster, nullptr);
  EXPECT_DOUBLE_EQ(doubles.Raster->GetValue2Dd(0, 0), -1.5);
  EXPECT_DOUBLE_EQ(doubles.Raster->GetValue2Dd(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(doubles.Raster->GetValue2Dd(0, 1), 1500.0);
  EXPECT_DOUBLE_EQ(doubles.Raster->GetValue2Dd(1, 1), 0.25);

  // A single number goes into the current row, which the next line overwrites.
  Image plain = LoadTXT(WriteText("p.txt", "7 8\n9\n1 2\n").c_str());
  ASSERT_NE(plain.Raster, nullptr);
  // Three lines give two rows: the 9 was put in row 1 without the row being counted, and "1 2"
  // then took its place. This is also why a text with one number on every line is refused in the
  // table above.
  ASSERT_EQ(plain.Raster->GetSize2D(), 2u);
  EXPECT_EQ(plain.Raster->GetValue2D(0, 0), 7u);
  EXPECT_EQ(plain.Raster->GetValue2D(0, 1), 1u);
  EXPECT_EQ(plain.Raster->GetValue2D(1, 1), 2u);

  // Ragged lines may not make a raster far beyond what the file holds.
  std::string ragged;
  // The first line has 2000 numbers, its closing comma adding no column, and 2000 lines of a
  // single number follow. Filled up to the widest line, these 8000 bytes would need 2000 x 2001,
  // about four million samples.
  for (int i = 0; i < 2000; ++i) ragged += "1,";
  for (int i = 0; i < 2000; ++i) ragged += "\n1";
  EXPECT_EQ(LoadCSV(WriteText("ragged.csv", ragged).c_str()).Raster, nullptr);
  // The same first line of 4000 characters with 400 short lines of two characters behind it. Its
  // 2000 x 401 samples are still accepted, so the bound has to lie between the two texts.
  Image wideRow = LoadCSV(WriteText("wide.csv", ragged.substr(0, 4000 + 2 * 400)).c_str());
  ASSERT_NE(wideRow.Raster, nullptr);
  EXPECT_EQ(wideRow.Raster->GetSize1D(), 2000u);
  EXPECT_EQ(wideRow.Raster->GetSize2D(), 401u);

  // An integer raster skips the fraction of "2.0".
  Image zero = LoadCSV(WriteText("z.csv", "1, 2.0, 3\n").c_str());
  ASSERT_NE(zero.Raster, nullptr);
  EXPECT_EQ(zero.Raster->GetValue2D(1, 0), 2u);
  // The 3 has to stay in column 2: if the digits after the point were read as a number of their
  // own, it would move one column on.
  EXPECT_EQ(zero.Raster->GetValue2D(2, 0), 3u);
}

TEST(TextMatrix, WritesGoldenRows) {
  const Image image = Gray8({7, 200}, 2);
  const std::string csv = ScratchPath("g.csv"), txt = ScratchPath("g.txt"), gm = ScratchPath("gm.txt");
  ASSERT_EQ(SaveCSV(csv.c_str(), image), 0);
  ASSERT_EQ(SaveTXT(txt.c_str(), image), 0);
  ASSERT_EQ(SaveTXTgm(gm.c_str(), image), 0);
  // The three writers separate differently, and the golden strings fix it: CSV puts a comma and a
  // space between numbers, the plain form puts a space behind every number, the last included, and
  // the pixel list ends its page with an empty line.
  EXPECT_EQ(ReadText(csv), "7, 200\n");
  EXPECT_EQ(ReadText(txt), "7 200 \n");
  EXPECT_EQ(ReadText(gm), "0,0: (7,7,7) #070707\n1,0: (200,200,200) #C8C8C8\n\n");

  Image doubles;
  Raster2DAbstract* raster = CreateRaster2D(2, 1, -64);
  raster->SetValue2Dd(0, 0, 1.5);
  raster->SetValue2Dd(1, 0, -2);
  doubles.AttachRaster(raster);
  ASSERT_EQ(SaveCSV(csv.c_str(), doubles), 0);
  EXPECT_EQ(ReadText(csv), "1.500000, -2.000000\n");
  // Both the fraction of 1.500000 and the minus sign make LoadCSV choose doubles again, so -2
  // survives the way through the text.
  Image back = LoadCSV(csv.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_DOUBLE_EQ(back.Raster->GetValue2Dd(1, 0), -2.0);
}

TEST(TextMatrix, DoubleRowsUseADecimalPointWhateverTheLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  const char* set = nullptr;
  // setlocale returns null for a locale that is not installed and leaves the current one in force.
  // The first name that succeeds therefore stays active when the loop ends.
  for (const char* name : names)
    if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
  if (!set) GTEST_SKIP() << "no locale with a decimal comma is installed (package locales-all)";
  Image doubles;
  Raster2DAbstract* raster = CreateRaster2D(2, 1, -64);
  raster->SetValue2Dd(0, 0, 1.5);
  raster->SetValue2Dd(1, 0, 0.25);
  doubles.AttachRaster(raster);
  const std::string csv = ScratchPath("l.csv"), txt = ScratchPath("l.txt");
  // The results are kept and checked later, because a failing ASSERT leaves the function at once
  // and the decimal comma would stay set for the tests that run after it in this process. With a
  // comma, 1.5 would become "1,500000", which a CSV reader takes for two numbers.
  const int csvResult = SaveCSV(csv.c_str(), doubles);
  const int txtResult = SaveTXT(txt.c_str(), doubles);
  std::setlocale(LC_NUMERIC, "C");
  ASSERT_EQ(csvResult, 0);
  ASSERT_EQ(txtResult, 0);
  EXPECT_EQ(ReadText(csv), "1.500000, 0.250000\n");
  EXPECT_EQ(ReadText(txt), "1.500000 0.250000 \n");
}

TEST(TextMatrix, WriterResults) {
  const Image empty;
  EXPECT_EQ(SaveCSV(ScratchPath("e.csv").c_str(), empty), -10);
  EXPECT_EQ(SaveTXT(ScratchPath("e.txt").c_str(), empty), -10);
  EXPECT_EQ(SaveTXTgm(ScratchPath("e.txt").c_str(), empty), -10);
  const Image image = Gray8({1}, 1);
  const std::string bad = ScratchPath("no/such/dir.txt");
  EXPECT_EQ(SaveCSV(bad.c_str(), image), -1);
  EXPECT_EQ(SaveTXT(bad.c_str(), image), -1);
  EXPECT_EQ(SaveTXTgm(bad.c_str(), image), -1);
  // A file that cannot be written whole is no success.
  if (access("/dev/full", W_OK) == 0) {
    // /dev/full can be opened but fails writes for lack of space. The 4096 pixels take over 80 KB
    // of text, so the failure can show up in the middle of writing as well as when the file is
    // closed.
    EXPECT_EQ(SaveTXTgm("/dev/full", Gray8(std::vector<uint32_t>(4096, 9), 64)), -1);
  }
  EXPECT_EQ(LoadCSV(nullptr).Raster, nullptr);
  EXPECT_EQ(LoadTXTgm(ScratchPath("missing.txt").c_str()).Raster, nullptr);
}

// ---- pixel lists --------------------------------------------------------------

TEST(PixelList, PagesRoundTrip) {
  Image image = Gray8({0, 3, 200, 255, 9, 10}, 3);
  // The second page has another size than the first, 1 x 2 against 3 x 2, so the reader has to
  // work out the size page by page.
  image.Next = new Image(Gray8({5, 6}, 1), false);
  const std::string path = ScratchPath("pages.txt");
  ASSERT_EQ(SaveTXTgm(path.c_str(), image), 0);
  const Image back = LoadTXTgm(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  ASSERT_NE(back.Next, nullptr);
  EXPECT_EQ(back.Next->Next, nullptr);
  EXPECT_EQ(back.Raster->GetSize1D(), 3u);
  EXPECT_EQ(back.Raster->GetSize2D(), 2u);
  // The list holds three samples a pixel even for a gray picture, so 8-bit gray comes back as
  // 24-bit RGB with equal channels: 200 is read as 0xC8C8C8.
  EXPECT_EQ(back.Raster->GetPlanes(), 24);
  EXPECT_EQ(back.GetPixelRGB(2, 0), 0xC8C8C8u);
  EXPECT_EQ(back.GetPixelRGB(1, 1), 0x090909u);
  EXPECT_EQ(back.Next->Raster->GetSize1D(), 1u);
  EXPECT_EQ(back.Next->Raster->GetSize2D(), 2u);
  EXPECT_EQ(back.Next->GetPixelRGB(0, 1), 0x060606u);
  // The registry loads .TXT as a pixel list first and saves it as one.
  const Image viaRegistry = LoadPicture(path.c_str());
  ASSERT_NE(viaRegistry.Next, nullptr);
  EXPECT_EQ(SavePicture(ScratchPath("r.txt").c_str(), image), 0);
  EXPECT_EQ(ReadText(ScratchPath("r.txt")), ReadText(path));
}

TEST(PixelList, SampleLimits) {
  // The size comes from the largest coordinates, so two listed pixels give 2 x 2. The sample 300
  // does not fit in 8 bits and raises all three channels to 16, hence 48 planes. The "#x" behind
  // the samples is no valid colour and does no harm.
  Image deep = LoadTXTgm(WriteText("d.txt", "# comment\n0,0: (1,2,300) #x\n1,1: (0,0,0)\n").c_str());
  ASSERT_NE(deep.Raster, nullptr);
  EXPECT_EQ(deep.Raster->GetPlanes(), 48);
  EXPECT_EQ(deep.Raster->GetSize1D(), 2u);
  EXPECT_EQ(deep.Raster->GetSize2D(), 2u);
  auto* rgb = dynamic_cast<Raster2DRGBAbstract*>(deep.Raster);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->GetB(0, 0), 300u);
  // Samples end at 16 bits: 65535 would be the largest, and one more refuses the file.
  EXPECT_EQ(LoadTXTgm(WriteText("t.txt", "0,0: (1,2,65536)\n").c_str()).Raster, nullptr);
  // A matrix is no pixel list: the line ends before the comma.
  EXPECT_EQ(LoadTXTgm(WriteText("m.txt", "1 2 3\n4 5 6\n").c_str()).Raster, nullptr);
  // A coordinate far beyond what the file could list is refused, not allocated.
  EXPECT_EQ(LoadTXTgm(WriteText("huge.txt", "0,0: (1,1,1)\n2000000000,2000000000: (1,1,1)\n").c_str()).Raster,
            nullptr);
  // Negative coordinates store nothing.
  Image negative = LoadTXTgm(WriteText("n.txt", "0,0: (1,1,1)\n-5,1: (9,9,9)\n").c_str());
  ASSERT_NE(negative.Raster, nullptr);
  // The pixel at -5,1 is not stored, but its row still counts for the height.
  EXPECT_EQ(negative.Raster->GetSize2D(), 2u);
}

// Only lines of coordinates, a colon and samples in parentheses are pixels:
// vector's text polylines are none, so the next ".TXT" reader gets the file.
TEST(PixelList, OnlyLinesOfItsLayoutArePixels) {
  const std::string polylines = "20,20  130,20 130,100 20,100 20,20 \r\n40,220  150,215 140,130 40,220 \r\n";
  const std::string path = WriteText("polylines.txt", polylines);
  // The pairs of numbers have neither a colon nor parentheses, so no line counts as a pixel. The
  // result must be empty, as LoadPicture moves on to the next reader of the extension only then.
  EXPECT_TRUE(LoadTXTgm(path.c_str()).IsEmpty());
  const Image viaRegistry = LoadPicture(path.c_str());
  ASSERT_NE(viaRegistry.Raster, nullptr);
  EXPECT_EQ(viaRegistry.Raster->GetPlanes(), 8);  // the plain matrix: values up to 220
  EXPECT_EQ(viaRegistry.Raster->GetValue2D(0, 0), 20u);

  // Other lines among the pixels give neither size nor pixels nor pages.
  const Image mixed = LoadTXTgm(WriteText("mixed.txt",
                                          "0,0: (1,2,3)\n"
                                          "50,60  70,80\n"
                                          "0,0 (9,9,9)\n"
                                          "1,0 : ( 4,5,6)\n").c_str());
  // Taken as a pixel, "50,60" would make the raster 51 x 61, and the second "0,0", which lacks its
  // colon, would start a page or overwrite the first pixel. Spaces around the colon and inside the
  // parenthesis are allowed, so the last line counts and gives the width of 2.
  ASSERT_NE(mixed.Raster, nullptr);
  EXPECT_EQ(mixed.Next, nullptr);
  EXPECT_EQ(mixed.Raster->GetSize1D(), 2u);
  EXPECT_EQ(mixed.Raster->GetSize2D(), 1u);
  EXPECT_EQ(mixed.GetPixelRGB(0, 0), 0x030201u);
  EXPECT_EQ(mixed.GetPixelRGB(1, 0), 0x060504u);
}

TEST(PixelList, WriterForms) {
  // A palette picture: the palette's colours.
  Image palette;
  Raster2DAbstract* raster = CreateRaster2D(2, 1, 4);
  raster->SetValue2D(1, 0, 1);
  palette.AttachRaster(raster);
  APalette* entries = BuildPalette(16, 8);
  // Palette entries keep red in the lowest byte: 0x302010 is red 16, green 32, blue 48. The text
  // names red first, so the same colour is written as #102030.
  entries->SetValue1D(1, 0x302010);
  palette.SetPalette(entries);
  const std::string path = ScratchPath("p.txt");
  ASSERT_EQ(SaveTXTgm(path.c_str(), palette), 0);
  EXPECT_EQ(ReadText(path), "0,0: (0,0,0) #000000\n1,0: (16,32,48) #102030\n\n");

  // A 2-bit gray picture: gray levels of its depth.
  Image gray;
  raster = CreateRaster2D(2, 1, 2);
  // The levels of 2 bits are spread over 0 to 255 in steps of 85, so level 2 becomes 170, or AA.
  raster->SetValue2D(1, 0, 2);
  gray.AttachRaster(raster);
  ASSERT_EQ(SaveTXTgm(path.c_str(), gray), 0);
  EXPECT_EQ(ReadText(path), "0,0: (0,0,0) #000000\n1,0: (170,170,170) #AAAAAA\n\n");

  // Without memory for the gray levels the writing stops there, still 0.
  {
    // The hook lives in a block of its own, so that it is gone before ReadText needs memory.
    alloc_hook::Scope fail(1, true);
    EXPECT_EQ(SaveTXTgm(path.c_str(), gray), 0);
  }
  // The text of the write before is gone as well: the file is opened and emptied before the memory
  // for the gray levels is asked for.
  EXPECT_EQ(ReadText(path), "");

  // Four channels of 8 bits, and three of 16.
  Image rgba;
  Raster2DRGBAAbstract* four = CreateRaster2DRGBA(1, 1, 8);
  four->SetR(0, 0, 1), four->SetG(0, 0, 2), four->SetB(0, 0, 3), four->SetA(0, 0, 4);
  rgba.AttachRaster(four);
  ASSERT_EQ(SaveTXTgm(path.c_str(), rgba), 0);
  EXPECT_EQ(ReadText(path), "0,0: (1,2,3,4) #1020304\n\n");
  Image wide;
  Raster2DRGBAbstract* three = CreateRaster2DRGB(1, 1, 16);
  // Channels of 16 bits take four hex digits each, with leading zeros: 0x1234 is 4660 in decimal,
  // and 5 is written as 0005. As 4660 is above 255, the reader chooses 16 bits again and the value
  // comes back whole.
  three->SetR(0, 0, 0x1234), three->SetG(0, 0, 5), three->SetB(0, 0, 0xFFFF);
  wide.AttachRaster(three);
  ASSERT_EQ(SaveTXTgm(path.c_str(), wide), 0);
  EXPECT_EQ(ReadText(path), "0,0: (4660,5,65535) #12340005FFFF\n\n");
  const Image back = LoadTXTgm(path.c_str());
  ASSERT_NE(back.Raster, nullptr);
  EXPECT_EQ(dynamic_cast<Raster2DRGBAbstract*>(back.Raster)->GetR(0, 0), 0x1234u);

  // Double rasters are written by their value, never through a shift by a
  // negative depth.
  Image doubles;
  raster = CreateRaster2D(1, 1, -64);
  raster->SetValue2Dd(0, 0, 3.0);
  doubles.AttachRaster(raster);
  EXPECT_EQ(SaveTXTgm(path.c_str(), doubles), 0);
}

TEST(TextRaster, TruncatedFilesAreSafe) {
  Image source = Gray8({0, 3, 200, 255, 9, 10, 1, 2, 3}, 3);
  source.Next = new Image(Gray8({5, 6}, 2), false);
  const std::string gm = ScratchPath("gm.txt"), csv = ScratchPath("c.csv");
  ASSERT_EQ(SaveTXTgm(gm.c_str(), source), 0);
  // The text mixes a comment, a fraction, a sign and an exponent so that cuts fall inside them: 14
  // bytes end at "4.", 18 at the lone minus and 23 at "7e".
  const std::string csvText = "1, 2, 3 ; c\n4.5, -6, 7e1\n8,9\n";
  const std::vector<uint8_t> gmBytes = test_tools::ReadFileBytes(gm);
  const std::string cut = ScratchPath("cut.txt");
  // Every shorter length, from the empty file on, goes through all three readers, including those
  // the text was not written for. The results are dropped: the readers have to return, whatever
  // they make of the piece.
  for (size_t n = 0; n < gmBytes.size(); ++n) {
    test_tools::WriteFileBytes(cut, std::vector<uint8_t>(gmBytes.begin(), gmBytes.begin() + long(n)));
    LoadTXTgm(cut.c_str());
    LoadTXT(cut.c_str());
    LoadCSV(cut.c_str());
  }
  for (size_t n = 0; n < csvText.size(); ++n) {
    WriteText("cut.csv", csvText.substr(0, n));
    LoadCSV(ScratchPath("cut.csv").c_str());
    LoadTXT(ScratchPath("cut.csv").c_str());
    LoadTXTgm(ScratchPath("cut.csv").c_str());
  }
}

// ImageMagick's pixel enumeration has the pixel-list layout after its header
// comment line.
TEST(TextMatrix, NumpyFilesReadAsNumpyWroteThem) {
  // Importing the module is the probe, since Python may be installed without it.
  if (!test_tools::Run(std::string(test_tools::kPython) + " -c 'import numpy'"))
    GTEST_SKIP() << "numpy is not installed";
  // savetxt's default form (%.18e) signs every exponent.
  const std::string path = ScratchPath("numpy.csv");
  // mgrid gives y by rows and x by columns, so savetxt writes 23 lines of 37 numbers. The powers
  // run from 10^-2 to 10^2, which brings exponents of both signs into the file.
  ASSERT_TRUE(test_tools::Run(std::string(test_tools::kPython) +
                              " -c \"import numpy as np; y, x = np.mgrid[0:23, 0:37]; "
                              "np.savetxt('" + path + "', (x * 3 - y * 0.25) * 10.0 ** (x % 5 - 2), delimiter=',')\""));
  const Image image = LoadCSV(path.c_str());
  ASSERT_NE(image.Raster, nullptr);
  ASSERT_EQ(image.Raster->GetSize1D(), 37u);
  ASSERT_EQ(image.Raster->GetSize2D(), 23u);
  ASSERT_EQ(image.Raster->GetPlanes(), -64);
  // The expected value repeats the Python formula. The remainder is cast to int before 2 is taken
  // away, because in unsigned arithmetic 0 - 2 would wrap to 4294967294. EXPECT_DOUBLE_EQ leaves
  // room for a last-digit difference between the two power functions.
  for (uint32_t y = 0; y < 23; ++y)
    for (uint32_t x = 0; x < 37; ++x)
      EXPECT_DOUBLE_EQ(image.Raster->GetValue2Dd(x, y), (x * 3 - y * 0.25) * std::pow(10.0, int(x % 5) - 2))
          << x << "," << y;
}

TEST(TextMatrix, NumpyReadsOurFiles) {
  if (!test_tools::Run(std::string(test_tools::kPython) + " -c 'import numpy'"))
    GTEST_SKIP() << "numpy is not installed";
  for (int depth : {1, 4, 8, 16, 32, -64}) {
    SCOPED_TRACE(depth);
    Image image;
    Raster2DAbstract* raster = CreateRaster2D(37, 23, depth);
    for (uint32_t y = 0; y < 23; ++y)
      for (uint32_t x = 0; x < 37; ++x) {
        // The shift keeps the top `depth` bits of a 32-bit product, so the values spread over the
        // full range of the depth: at depth 8, x 1, y 0 gives 2654435761 >> 24 = 158. Depth -64
        // must not get there, as it would shift by 96. Its values are multiples of 0.25, which six
        // decimals write exactly.
        if (depth < 0)
          raster->SetValue2Dd(x, y, x * 1.25 - y * 3.5);
        else
          raster->SetValue2D(x, y, (x * 2654435761u + y * 40503u) >> (32 - depth));
      }
    image.AttachRaster(raster);
    const std::string path = ScratchPath("ours.csv"), dump = ScratchPath("ours.txt");
    ASSERT_EQ(SaveCSV(path.c_str(), image), 0);
    // A wrong shape fails the Python assert, and with it the command. repr writes enough digits to
    // restore the same double, so the values can be compared below for equality without a
    // tolerance.
    ASSERT_TRUE(test_tools::Run(std::string(test_tools::kPython) + " -c \"import numpy as np; a = np.loadtxt('" +
                                path + "', delimiter=',', ndmin=2); assert a.shape == (23, 37), a.shape; "
                                "open('" + dump + "', 'w').write(' '.join(repr(float(v)) for v in a.ravel()))\""));
    std::ifstream in(dump);
    for (uint32_t y = 0; y < 23; ++y)
      for (uint32_t x = 0; x < 37; ++x) {
        double theirs = 0;
        ASSERT_TRUE(in >> theirs);
        // `raster` is still valid here because `image`, which it was attached to, lives until the
        // end of the round.
        ASSERT_EQ(theirs, raster->GetValue2Dd(x, y)) << x << "," << y;
      }
  }
}

TEST(PixelList, ImageMagickRoundTrip) {
  if (!test_tools::HaveTool("convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string ppm = ScratchPath("src.ppm"), theirs = ScratchPath("im.txt");
  test_tools::WritePpm(ppm, 13, 7, test_tools::PatternRgb(13, 7));
  // Eight bits and TrueColor ask for three samples of at most 255 a pixel, the form that can be
  // compared with the PPM channel by channel.
  ASSERT_TRUE(test_tools::Run(std::string("convert-im6.q16 '") + ppm + "' -depth 8 -type TrueColor 'txt:" +
                              theirs + "'"));
  const Image image = LoadTXTgm(theirs.c_str());
  ASSERT_NE(image.Raster, nullptr);
  test_tools::RgbPicture want;
  ASSERT_TRUE(test_tools::ReadPnm(ppm, want));
  ASSERT_EQ(image.Raster->GetSize1D(), 13u);
  ASSERT_EQ(image.Raster->GetSize2D(), 7u);
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 13; ++x)
      ASSERT_EQ(image.GetPixelRGB(x, y),
                want.At(x, y, 0) | (want.At(x, y, 1) << 8) | (uint32_t(want.At(x, y, 2)) << 16))
          << x << "," << y;

  // Ours, behind ImageMagick's header line, reads back in ImageMagick.
  const std::string ours = ScratchPath("ours.txt"), listed = ScratchPath("listed.txt");
  const std::string back = ScratchPath("back.ppm");
  ASSERT_EQ(SaveTXTgm(ours.c_str(), image), 0);
  // Our writer puts no header into the file, while ImageMagick takes the size, the largest sample
  // and the colour space from this line. The 13, 7 and 255 must therefore match the picture made
  // above.
  WriteText("listed.txt", "# ImageMagick pixel enumeration: 13,7,255,srgb\n" + ReadText(ours));
  ASSERT_TRUE(test_tools::Run(std::string("convert-im6.q16 'txt:") + listed + "' 'ppm:" + back + "'"));
  test_tools::RgbPicture got;
  ASSERT_TRUE(test_tools::ReadPnm(back, got));
  EXPECT_EQ(got.rgb, want.rgb);
}

}  // namespace

// Every page may claim up to the text bound of the whole file; the pages of
// one file share the raster bound, so a few kilobytes of pages cannot make
// the reader take gigabytes (600 pages of 1001 x 1001 would be 1.8 GB).
TEST(PixelList, PagesShareOneRasterBound) {
  std::string text;
  // Coordinates that return to 0,0 start a new page, without an empty line between them. Two
  // corner pixels of 48 bytes of text claim 1001 x 1001 pixels, about 3 MB at 24 bits, so the
  // whole file has under 29 KB.
  for (int i = 0; i < 600; ++i) text += "0,0: (1,2,3) #010203\n1000,1000: (1,2,3) #010203\n";
  const Image pages = LoadTXTgm(WriteText("pages.txt", text).c_str());
  ASSERT_NE(pages.Raster, nullptr);
  uint64_t cost = 0;
  int count = 0;
  // Pages without a raster are counted but add no cost.
  for (const Image* page = &pages; page != nullptr; page = page->Next, ++count)
    if (page->Raster != nullptr)
      cost += RasterCost(page->Raster->GetSize1D(), page->Raster->GetSize2D(), page->Raster->GetPlanes());
  EXPECT_LE(cost, kMaxRasterBytes);
  // The lower limit shows that the pages within the bound are kept, not the whole file refused:
  // 300 of them take about 900 MB. The upper one shows that reading stopped before the last page.
  EXPECT_GT(count, 300);
  EXPECT_LT(count, 600);
}
