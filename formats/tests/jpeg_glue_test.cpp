// The libjpeg glue on its own: pixels against djpeg, Exif markers, errors.
#include "formats/jpeg_glue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory.h"
#include "formats/tests/tool_helpers.h"

namespace {

using test_tools::ScratchPath;

// Decode target held in plain memory.
struct PlainTarget {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  std::vector<std::vector<uint8_t>> exif;
  // A test sets this to make Begin turn the picture down.
  bool refuse = false;
};

// Returning 0 refuses the picture before the target is touched. Returning 1 lets the decode go on
// with a buffer of width * height * 3 bytes, which Row then hands out in slices.
int Begin(void* context, unsigned width, unsigned height) {
  auto* target = static_cast<PlainTarget*>(context);
  if (target->refuse) return 0;
  target->width = width, target->height = height;
  // The 0xCD fill makes a row that the decoder leaves unwritten differ from the expected picture.
  // The size_t cast comes first, so the product is not computed in 32 bits.
  target->rgb.assign(size_t(width) * height * 3, 0xCD);
  return 1;
}

// The pointers go straight into target->rgb, so that vector must keep its storage from Begin to
// the end of the decode. A row at or past the height gives null, not an address outside the
// buffer.
unsigned char* Row(void* context, unsigned y) {
  auto* target = static_cast<PlainTarget*>(context);
  return y < target->height ? target->rgb.data() + size_t(y) * target->width * 3 : nullptr;
}

// The callback owns the block it is given: it copies the bytes and returns the memory through
// JpegGlueFree, without which the block would leak. Blocks are appended as they arrive, so
// exif.size() is the number of separate blocks delivered.
void Exif(void* context, unsigned char* data, size_t size) {
  auto* target = static_cast<PlainTarget*>(context);
  target->exif.emplace_back(data, data + size);
  JpegGlueFree(data);
}

// Returns -100 when the file cannot be opened, otherwise the result of the glue. Nothing here
// clears the target, so tests that look at the Exif blocks start from a new PlainTarget.
int DecodeFile(const std::string& path, PlainTarget& target, int keepExif = 1, size_t memoryBudget = 0) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -100;
  // The fields are filled by position, so this list has to follow the order in JpegDecodeFrame.
  // The address of the target comes back to the three callbacks as their context.
  JpegDecodeFrame frame{&target, 0, keepExif, Begin, Row, Exif, memoryBudget};
  int result = JpegGlueDecode(file, &frame);
  std::fclose(file);
  return result;
}

// The name goes into the scratch file names and into the GoogleTest name, so it has to be unique
// and made of letters, digits and underscores.
struct DjpegCase {
  const char* name;
  unsigned width, height;
  const char* cjpegOptions;
  bool gray;
};

class DjpegAgreement : public ::testing::TestWithParam<DjpegCase> {};

// cjpeg makes one lossy file and both decoders read that same file. The loss is therefore equal on
// both sides, and the pixels can be compared exactly, without a tolerance.
TEST_P(DjpegAgreement, PixelsEqualDjpegOutput) {
  if (!test_tools::HaveTool("cjpeg") || !test_tools::HaveTool("djpeg"))
    GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed";
  const DjpegCase& c = GetParam();
  std::string ppm = ScratchPath(std::string("glue_") + c.name + ".ppm");
  std::string jpg = ScratchPath(std::string("glue_") + c.name + ".jpg");
  std::string ref = ScratchPath(std::string("glue_") + c.name + "_ref.pnm");
  test_tools::WritePpm(ppm, c.width, c.height, test_tools::PatternRgb(c.width, c.height));
  ASSERT_TRUE(test_tools::Run(std::string("cjpeg ") + c.cjpegOptions + (c.gray ? " -grayscale" : "") +
                              " -outfile " + jpg + " " + ppm));
  // For a gray JPEG djpeg writes a one-channel PGM here, while the target holds three bytes a
  // pixel. The comparison at the end relies on ReadPnm giving RGB triples for both kinds.
  ASSERT_TRUE(test_tools::Run("djpeg -ppm -outfile " + ref + " " + jpg));
  test_tools::RgbPicture expected;
  ASSERT_TRUE(test_tools::ReadPnm(ref, expected));

  PlainTarget target;
  ASSERT_EQ(DecodeFile(jpg, target), JPEG_GLUE_OK);
  ASSERT_EQ(target.width, c.width);
  ASSERT_EQ(target.height, c.height);
  EXPECT_EQ(target.rgb, expected.rgb);
}

// With 2x2 sampling a coding unit covers 16 x 16 pixels. 33 x 17 is one pixel more than 2 x 1
// units, so the last column and row of units hold a single line of real pixels; 50 x 30 ends in
// partly filled units too.
INSTANTIATE_TEST_SUITE_P(
    Files, DjpegAgreement,
    ::testing::Values(DjpegCase{"baseline", 64, 48, "-baseline -quality 90", false},
                      DjpegCase{"progressive", 80, 40, "-progressive", false},
                      DjpegCase{"restart", 96, 64, "-restart 1", false},
                      DjpegCase{"subsampled420", 50, 30, "-sample 2x2", false},
                      DjpegCase{"odd_size", 33, 17, "-sample 2x2", false},
                      DjpegCase{"gray", 41, 23, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A minimal JPEG written through the glue, for the marker tests below.
struct PlainSource {
  unsigned width, height;
};

// Writes 3 * width bytes for row y. The products wrap at 256, which is harmless in a test picture:
// at x = 29 the first channel is 261 - 256 = 5. The 16 pixel wide pictures stay below that, at 15
// * 9 = 135.
void FillGradient(void* context, unsigned y, unsigned char* rgb) {
  auto* source = static_cast<PlainSource*>(context);
  for (unsigned x = 0; x < source->width; ++x) {
    rgb[3 * x] = static_cast<unsigned char>(x * 9);
    rgb[3 * x + 1] = static_cast<unsigned char>(y * 11);
    rgb[3 * x + 2] = 128;
  }
}

// Besides the results of the glue there are two codes of this helper: -100 if the file cannot be
// created and -101 if closing it fails.
int EncodeFile(const std::string& path, unsigned width, unsigned height,
               const std::vector<std::vector<uint8_t>>& exif) {
  PlainSource source{width, height};
  std::vector<const unsigned char*> data;
  std::vector<size_t> sizes;
  // Just pointers and sizes are collected. The blocks stay in the caller's vector, which has to
  // outlive the JpegGlueEncode call.
  for (const auto& block : exif) data.push_back(block.data()), sizes.push_back(block.size());
  JpegEncodeFrame frame{&source, 0, width, height, 75, exif.size(), data.data(), sizes.data(), FillGradient};
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return -100;
  int result = JpegGlueEncode(file, &frame);
  // Buffered bytes may reach the disk as late as fclose, so a failure here counts as a failed
  // write even if the encoder reported success.
  if (std::fclose(file) != 0) return -101;
  return result;
}

// i * 31 repeats after 256 bytes, and i >> 8 shifts the pattern by one for the next 256. With seed
// 7, byte 0 is 7 and byte 256 is 8, so a lost or swapped piece of a long payload shows up.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return data;
}

// Lengths of the APP1 markers of a JPEG file, in file order.
std::vector<size_t> App1Lengths(const std::vector<uint8_t>& file) {
  std::vector<size_t> lengths;
  // Starts after the two bytes of SOI. The walk ends at SOS (0xDA), because the entropy-coded data
  // after it is no longer a chain of markers with lengths.
  size_t at = 2;
  while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA) {
    size_t length = (size_t(file[at + 2]) << 8) | file[at + 3];
    if (file[at + 1] == 0xE1) lengths.push_back(length);
    // The length field counts its own two bytes but not the 0xFF and the code before it, hence the
    // extra 2. A field of 20000 moves the position by 20002.
    at += 2 + length;
  }
  return lengths;
}

TEST(JpegGlueExif, PayloadsSurviveAWriteAndARead) {
  struct Case {
    size_t size;
    std::vector<size_t> app1Lengths;  // length fields, data + 2
  };
  // The first marker loses 6 of its 65533 data bytes to the Exif header, so it carries 65527 of
  // the payload. From 70000 bytes that leaves 4473 for a second marker; 200000 bytes take 65527 +
  // 65533 + 65533 + 3407. The plain 65535 is the same full length as 65533 + 2.
  for (const Case& c : {Case{19992, {19998 + 2}}, Case{70000, {65533 + 2, 4473 + 2}},
                        Case{200000, {65535, 65533 + 2, 65533 + 2, 3407 + 2}}}) {
    SCOPED_TRACE(c.size);
    std::string path = ScratchPath("glue_exif.jpg");
    std::vector<uint8_t> payload = Bytes(c.size, 7);
    ASSERT_EQ(EncodeFile(path, 16, 8, {payload}), JPEG_GLUE_OK);
    // The marker layout is checked apart from the round trip, since a writer and a reader that
    // share one wrong layout would still agree with each other.
    EXPECT_EQ(App1Lengths(test_tools::ReadFileBytes(path)), c.app1Lengths);
    PlainTarget target;
    ASSERT_EQ(DecodeFile(path, target), JPEG_GLUE_OK);
    // The continuation markers join the one with the Exif header.
    ASSERT_EQ(target.exif.size(), 1u);
    EXPECT_EQ(target.exif[0], payload);
  }
}

// Builds a JPEG with extra markers spliced in after SOI.
std::vector<uint8_t> WithMarkers(const std::vector<std::vector<uint8_t>>& markers) {
  std::string path = ScratchPath("glue_plain.jpg");
  // An ASSERT macro needs a function returning void, so this helper has to use EXPECT and carries
  // on after a failure.
  EXPECT_EQ(EncodeFile(path, 16, 8, {}), JPEG_GLUE_OK);
  std::vector<uint8_t> file = test_tools::ReadFileBytes(path);
  // SOI must stay first in the file. The extra markers go directly behind it, ahead of whatever
  // the encoder wrote there.
  std::vector<uint8_t> out(file.begin(), file.begin() + 2);
  for (const auto& m : markers) out.insert(out.end(), m.begin(), m.end());
  out.insert(out.end(), file.begin() + 2, file.end());
  return out;
}

// Builds one marker whose length is patched in once the body is known. Head and extra may hold at
// most 0xFFFD bytes together: with the two length bytes that makes 0xFFFF, and a larger sum would
// lose its upper bits in the cast.
std::vector<uint8_t> Marker(uint8_t code, const std::string& head, size_t extra) {
  std::vector<uint8_t> m{0xFF, code, 0, 0};
  for (char c : head) m.push_back(static_cast<uint8_t>(c));
  for (size_t i = 0; i < extra; ++i) m.push_back(static_cast<uint8_t>(i));
  size_t length = m.size() - 2;
  m[2] = static_cast<uint8_t>(length >> 8), m[3] = static_cast<uint8_t>(length);
  return m;
}

TEST(JpegGlueExif, OtherMarkersAreSkippedWithoutDisturbingTheDecode) {
  PlainTarget reference;
  std::string plain = ScratchPath("glue_plain.jpg");
  ASSERT_EQ(EncodeFile(plain, 16, 8, {}), JPEG_GLUE_OK);
  ASSERT_EQ(DecodeFile(plain, reference), JPEG_GLUE_OK);

  // The explicit 6 keeps the two zero bytes. Built from the literal alone, the string would stop
  // after the four letters.
  std::string exifHead("Exif\0\0", 6);
  // Three markers come close to Exif: an APP1 with another header, an APP12, and an APP3 that does
  // carry the Exif header. Just the last one has both the right code and the right header, so a
  // single block of five bytes is expected, without its header.
  std::vector<uint8_t> file = WithMarkers({Marker(0xE1, "http://ns.adobe.com/xap/1.0/", 40),
                                           Marker(0xEC, "Ducky", 10), Marker(0xE3, exifHead, 20),
                                           Marker(0xE1, exifHead, 5)});
  std::string path = ScratchPath("glue_markers.jpg");
  test_tools::WriteFileBytes(path, file);
  PlainTarget target;
  ASSERT_EQ(DecodeFile(path, target), JPEG_GLUE_OK);
  EXPECT_EQ(target.rgb, reference.rgb);
  ASSERT_EQ(target.exif.size(), 1u);
  EXPECT_EQ(target.exif[0], (std::vector<uint8_t>{0, 1, 2, 3, 4}));
}

// The data of a Marker(code, head, extra) after its head.
std::vector<uint8_t> Counting(size_t extra) {
  std::vector<uint8_t> data(extra);
  for (size_t i = 0; i < extra; ++i) data[i] = static_cast<uint8_t>(i);
  return data;
}

// Counts from 0 again for each part, as Marker does for its extra bytes. A full first part of
// 0xFFF7 bytes ends in 246 and the next starts at 0, so a wrong seam changes the result.
std::vector<uint8_t> Joined(std::initializer_list<size_t> parts) {
  std::vector<uint8_t> data;
  for (size_t part : parts) {
    std::vector<uint8_t> more = Counting(part);
    data.insert(data.end(), more.begin(), more.end());
  }
  return data;
}

TEST(JpegGlueExif, OnlyHeaderlessApp1RightAfterAFullSizeMarkerContinuesABlock) {
  const std::string exifHead("Exif\0\0", 6);
  // 0xFFF7 data bytes, 6 of header and 2 of length add up to 0xFFFF, the largest value the field
  // can hold.
  const std::vector<uint8_t> fullExif = Marker(0xE1, exifHead, 0xFFF7);  // length field 0xFFFF
  ASSERT_EQ(fullExif[2], 0xFF);
  ASSERT_EQ(fullExif[3], 0xFF);
  // Without a header a full marker has room for 0xFFFD data bytes, since just the two length bytes
  // are added.
  const std::vector<uint8_t> fullPlain = Marker(0xE1, "", 0xFFFD);
  const std::vector<uint8_t> comment{0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> markers;
    std::vector<std::vector<uint8_t>> exif;
  };
  // A block goes on while the marker before was full and the next one is an APP1 without a known
  // header. A short continuation is still joined but closes the block, so the 7 bytes in the third
  // case are dropped. Another marker in between also closes it, even if a headerless APP1 follows.
  const Case cases[] = {
      {"continuation", {fullExif, Marker(0xE1, "", 10)}, {Joined({0xFFF7, 10})}},
      {"two continuations", {fullExif, fullPlain, Marker(0xE1, "", 5)}, {Joined({0xFFF7, 0xFFFD, 5})}},
      {"a short continuation ends the block",
       {fullExif, Marker(0xE1, "", 5), Marker(0xE1, "", 7)},
       {Joined({0xFFF7, 5})}},
      {"XMP", {fullExif, Marker(0xE1, "http://ns.adobe.com/xap/1.0/", 40)}, {Counting(0xFFF7)}},
      {"extended XMP", {fullExif, Marker(0xE1, "http://ns.adobe.com/xmp/extension/", 40)}, {Counting(0xFFF7)}},
      {"after a short Exif marker", {Marker(0xE1, exifHead, 100), Marker(0xE1, "", 10)}, {Counting(100)}},
      {"a new Exif marker", {fullExif, Marker(0xE1, exifHead, 5)}, {Counting(0xFFF7), Counting(5)}},
      {"APP3", {fullExif, Marker(0xE3, "", 10)}, {Counting(0xFFF7)}},
      {"APP12 between", {fullExif, Marker(0xEC, "Ducky", 10), Marker(0xE1, "", 10)}, {Counting(0xFFF7)}},
      {"a comment between", {fullExif, comment, Marker(0xE1, "", 10)}, {Counting(0xFFF7)}},
      {"a short continuation of two bytes", {fullExif, Marker(0xE1, "", 2)}, {Joined({0xFFF7, 2})}},
  };
  PlainTarget reference;
  std::string plain = ScratchPath("glue_plain.jpg");
  ASSERT_EQ(EncodeFile(plain, 16, 8, {}), JPEG_GLUE_OK);
  ASSERT_EQ(DecodeFile(plain, reference), JPEG_GLUE_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = ScratchPath("glue_chain.jpg");
    test_tools::WriteFileBytes(path, WithMarkers(c.markers));
    PlainTarget target;
    ASSERT_EQ(DecodeFile(path, target), JPEG_GLUE_OK);
    EXPECT_EQ(target.rgb, reference.rgb);
    EXPECT_EQ(target.exif, c.exif);
    // The second decode turns keepExif off on the same file: it must still succeed, and no block
    // may reach the callback.
    PlainTarget without;
    ASSERT_EQ(DecodeFile(path, without, 0), JPEG_GLUE_OK);
    EXPECT_TRUE(without.exif.empty());
  }
}

// A block cut short (by the end of the file or a failed allocation) keeps
// the markers read whole, and nothing leaks.
bool IsWholeMarkerPrefix(const std::vector<uint8_t>& block, const std::vector<uint8_t>& payload) {
  // The size test has to come first, because std::equal reads as many payload bytes as the block
  // has.
  if (block.size() > payload.size() || !std::equal(block.begin(), block.end(), payload.begin())) return false;
  // For a payload of 200000 bytes the accepted sizes are 65527, 131060, 196593 and the full
  // 200000. A block that ends inside a marker falls between them and is rejected.
  return block.size() == payload.size() || (block.size() >= 0xFFF7 && (block.size() - 0xFFF7) % 0xFFFD == 0);
}

TEST(JpegGlueErrors, BlocksCutInTheirContinuationsKeepTheWholeMarkers) {
  std::string path = ScratchPath("glue_exif_long.jpg");
  const std::vector<uint8_t> payload = Bytes(200000, 5);
  ASSERT_EQ(EncodeFile(path, 24, 16, {payload}), JPEG_GLUE_OK);
  std::vector<uint8_t> whole = test_tools::ReadFileBytes(path);
  std::string cut = ScratchPath("glue_exif_long_cut.jpg");
  // The first cut, at 65520 bytes, lies inside the first Exif marker, and the last one is at
  // 195494. Both are below the file size, as the payload alone has 200000 bytes, so begin() + size
  // stays in range.
  for (size_t size = 0xFFF0; size < 200100; size += 4999) {
    SCOPED_TRACE(size);
    test_tools::WriteFileBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + size));
    PlainTarget target;
    int result = DecodeFile(cut, target);
    EXPECT_TRUE(result == JPEG_GLUE_OK || result == JPEG_GLUE_ERROR);
    for (const auto& block : target.exif) EXPECT_TRUE(IsWholeMarkerPrefix(block, payload)) << block.size();
  }
  for (long n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    PlainTarget target;
    int result;
    {
      // The hook is armed just for the decode; the checks below run with normal allocation again.
      alloc_hook::Scope failing(n);
      result = DecodeFile(path, target);
    }
    // Success is accepted as well: a failed allocation may cost no more than the tail of the Exif
    // block, and n may lie beyond the allocations the decode makes.
    EXPECT_TRUE(result == JPEG_GLUE_OK || result == JPEG_GLUE_NO_MEMORY);
    for (const auto& block : target.exif) EXPECT_TRUE(IsWholeMarkerPrefix(block, payload)) << block.size();
  }
}

TEST(JpegGlueErrors, NotAJpegAndEmptyFilesReturnAnError) {
  std::string path = ScratchPath("glue_not.jpg");
  test_tools::WriteFileBytes(path, {'B', 'M', 1, 2, 3, 4});
  PlainTarget target;
  EXPECT_EQ(DecodeFile(path, target), JPEG_GLUE_ERROR);
  test_tools::WriteFileBytes(path, {});
  EXPECT_EQ(DecodeFile(path, target), JPEG_GLUE_ERROR);
}

TEST(JpegGlueErrors, RefusedTargetStopsBeforeDecoding) {
  std::string path = ScratchPath("glue_plain.jpg");
  ASSERT_EQ(EncodeFile(path, 16, 8, {}), JPEG_GLUE_OK);
  PlainTarget target;
  target.refuse = true;
  // A refusal by Begin has a code of its own, so callers can tell it from a damaged file.
  EXPECT_EQ(DecodeFile(path, target), JPEG_GLUE_NO_TARGET);
}

// A progressive file keeps the coefficients of the whole image (2 bytes a
// sample, here 80 x 400 x 3 x 2 = 192000 bytes) besides the target's pixels:
// a budget that leaves libjpeg less fails before that buffer is allocated,
// while a baseline file of the same size needs no such buffer.
TEST(JpegGlueErrors, MemoryBudgetBoundsWholeImageBuffers) {
  if (!test_tools::HaveTool("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) not installed";
  const std::string ppm = ScratchPath("glue_budget.ppm");
  test_tools::WritePpm(ppm, 80, 400, test_tools::PatternRgb(80, 400));
  const size_t pixels = 80 * 400 * 3;
  for (const char* mode : {"-progressive", "-baseline"}) {
    const std::string jpg = ScratchPath(std::string("glue_budget") + mode + ".jpg");
    // 1x1 sampling keeps both chroma planes at full size, which the 192000 bytes above depend on.
    // With 2x2 sampling the coefficients would take 96000.
    ASSERT_TRUE(test_tools::Run(std::string("cjpeg ") + mode + " -sample 1x1 -outfile " + jpg + " " + ppm));
    const bool progressive = std::string(mode) == "-progressive";
    PlainTarget tight, roomy;
    // The budget includes the 96000 bytes of target pixels. The tight one leaves 4096 bytes beside
    // them, far below 192000, and the roomy one leaves 400000.
    EXPECT_EQ(DecodeFile(jpg, tight, 0, pixels + 4096), progressive ? JPEG_GLUE_ERROR : JPEG_GLUE_OK) << mode;
    EXPECT_EQ(DecodeFile(jpg, roomy, 0, pixels + 400000), JPEG_GLUE_OK) << mode;
  }
}

TEST(JpegGlueErrors, TruncationAtEveryFewBytesNeverCrashesOrLeaks) {
  std::string path = ScratchPath("glue_exif_full.jpg");
  ASSERT_EQ(EncodeFile(path, 40, 24, {Bytes(300, 3)}), JPEG_GLUE_OK);
  std::vector<uint8_t> whole = test_tools::ReadFileBytes(path);
  std::string cut = ScratchPath("glue_cut.jpg");
  // Starts with an empty file and stops short of the whole one. The 300 byte payload makes many of
  // the cuts fall inside the Exif marker.
  for (size_t size = 0; size < whole.size(); size += 7) {
    test_tools::WriteFileBytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + size));
    PlainTarget target;
    int result = DecodeFile(cut, target);
    EXPECT_TRUE(result == JPEG_GLUE_OK || result == JPEG_GLUE_ERROR) << size;
  }
}

TEST(JpegGlueErrors, MarkerLengthBelowTwoSkipsNothing) {
  // An APP1 marker whose length field is 1: the decoder then meets the bytes
  // after the field as the next marker and fails cleanly instead of skipping
  // a huge count.
  std::vector<uint8_t> file = WithMarkers({{0xFF, 0xE1, 0x00, 0x01}});
  std::string path = ScratchPath("glue_short_marker.jpg");
  test_tools::WriteFileBytes(path, file);
  PlainTarget target;
  int result = DecodeFile(path, target);
  // Whether the decoder recovers after the odd bytes is left open; the test insists on an ordinary
  // return and on no Exif block.
  EXPECT_TRUE(result == JPEG_GLUE_OK || result == JPEG_GLUE_ERROR);
  EXPECT_TRUE(target.exif.empty());
}

TEST(JpegGlueEncodeErrors, ZeroRowsAndWriteFailuresReturnErrors) {
  std::string path = ScratchPath("glue_empty.jpg");
  EXPECT_EQ(EncodeFile(path, 16, 0, {}), JPEG_GLUE_ERROR);
  EXPECT_EQ(EncodeFile(path, 0, 4, {}), JPEG_GLUE_ERROR);
  // Opening /dev/full works, but writing to it fails for lack of space, which gives a write error
  // without filling a disk.
  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "/dev/full not available";
  PlainSource source{64, 64};
  JpegEncodeFrame frame{&source, 0, 64, 64, 75, 0, nullptr, nullptr, FillGradient};
  // Since stdio buffers the output, the encoder has to notice the failure itself, before the
  // fclose below. No Exif blocks are passed, so the count is 0 and both arrays are null.
  EXPECT_EQ(JpegGlueEncode(full, &frame), JPEG_GLUE_ERROR);
  std::fclose(full);
}

TEST(JpegGlueEncodeErrors, AllocationFailuresReturnAndFreeEverything) {
  std::string path = ScratchPath("glue_nomem.jpg");
  // Without Exif blocks the vectors in EncodeFile stay empty and allocate nothing. Both failures
  // must therefore hit the encoder, which has to report them as lack of memory.
  for (long n = 1; n <= 2; ++n) {
    alloc_hook::Scope failing(n);
    EXPECT_EQ(EncodeFile(path, 16, 8, {}), JPEG_GLUE_NO_MEMORY) << n;
  }
  PlainTarget target;
  ASSERT_EQ(EncodeFile(path, 16, 8, {Bytes(100, 1)}), JPEG_GLUE_OK);
  for (long n = 1; n <= 2; ++n) {
    alloc_hook::Scope failing(n);
    int result = DecodeFile(path, target);
    // A failed allocation may also cost just the Exif block while the picture still decodes, so
    // both results are accepted.
    EXPECT_TRUE(result == JPEG_GLUE_NO_MEMORY || result == JPEG_GLUE_OK) << n;
  }
}

}  // namespace
