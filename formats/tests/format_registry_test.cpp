// The registry with logged stub readers: the extension rule, both load passes
// and their order, saving by extension, and the list operations.
#include "formats/format_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/art.h"
#include "formats/bmp.h"
#include "formats/cut.h"
#include "formats/eps.h"
#include "formats/fits.h"
#include "formats/gif.h"
#include "formats/hrz.h"
#include "formats/ico.h"
#include "formats/jpeg.h"
#include "formats/macpaint.h"
#include "formats/mat.h"
#include "formats/oko.h"
#include "formats/pcx.h"
#include "formats/pnm.h"
#include "formats/qkg.h"
#include "formats/raw.h"
#include "formats/sun_raster.h"
#include "formats/text_raster.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "formats/topol.h"
#include "formats/wmf.h"
#include "formats/wpg.h"
#include "formats/xpm.h"
#include "raster/raster2d.h"

namespace {

// Every stub call is logged as "<format>:<name>".
std::vector<std::string> calls;

// A picture of 1 x 1 pixels (not empty).
Image Picture() {
  Image image;
  image.SetRaster(CreateRaster2D(1, 1, 8));
  return image;
}

// A loader has no error code: an empty Image is how it says that it did not accept the file.
// kAccepts picks between that and a one-pixel picture, which ends the search in LoadPicture.
template <const char* kTag, bool kAccepts>
Image StubLoader(const char* name) {
  calls.push_back(std::string(kTag) + ":" + name);
  return kAccepts ? Picture() : Image();
}

// Logs its call and returns a picture whose raster has no columns: empty by
// Image::IsEmpty, yet with a raster.
template <const char* kTag>
Image NoColumnsLoader(const char* name) {
  calls.push_back(std::string(kTag) + ":" + name);
  Image image;
  image.SetRaster(CreateRaster2D(0, 3, 8));
  return image;
}

// kResult comes back unchanged, so a test can tell whether SavePicture passes on the writer's own
// code.
template <const char* kTag, int kResult>
int StubSaver(const char* name, const Image&) {
  calls.push_back(std::string(kTag) + ":" + name);
  return kResult;
}

// These are named arrays because a string literal cannot be a template argument; an array with
// static storage can.
constexpr char kArt[] = "art", kGm[] = "gm", kPlain[] = "plain";
constexpr char kBmp[] = "bmp", kJpeg[] = "jpeg", kJpg[] = "jpg", kQkg[] = "qkg", kSun[] = "sun", kTopo[] = "topo";

// Swaps the built-in list for a list of stubs for the length of a test.
class RegistryTest : public ::testing::Test {
 protected:
  // Only the head pointer is set aside. The built-in nodes keep their links to each other, and
  // stubs registered from here on form a separate list. The call log is shared by all tests, so it
  // must be cleared too.
  void SetUp() override {
    saved_ = FormatList;
    FormatList = nullptr;
    calls.clear();
  }
  // The stubs must unregister while FormatList still heads their own list, so the saved head goes
  // back last. Leaving this to the destructor of nodes_ would unlink them after the built-in list
  // is back in place.
  void TearDown() override {
    while (!nodes_.empty()) nodes_.pop_back();  // unregister, last first
    EXPECT_EQ(FormatList, nullptr);
    FormatList = saved_;
  }
  // An ImageFormat links its own address into the list when constructed. Holding each one through
  // a unique_ptr keeps that address, and the returned reference, valid when the vector grows.
  ImageFormat& Add(const char* extension, ImageLoader loader, ImageSaver saver, const char* variant = nullptr) {
    nodes_.push_back(std::make_unique<ImageFormat>(extension, loader, saver, variant));
    return *nodes_.back();
  }
  // Registration in the order of the built-in table: BMP first, QKG last.
  void AddSampleFormats() {
    // New nodes go to the head, so the list reads QKG, JPEG, JPG, RLE, topoL, SUN, BMP. The
    // expected call orders in the tests follow from this.
    Add(".BMP", StubLoader<kBmp, false>, StubSaver<kBmp, 0>);
    Add(".RAS", nullptr, StubSaver<kSun, 0>, "SUN");
    Add(".RAS", nullptr, StubSaver<kTopo, -3>, "topoL");
    Add(".RLE", StubLoader<kBmp, false>, nullptr);
    Add(".JPG", StubLoader<kJpg, true>, StubSaver<kJpg, 0>);
    Add(".JPEG", StubLoader<kJpeg, true>, StubSaver<kJpeg, 0>);
    Add(".QKG", StubLoader<kQkg, false>, nullptr);
  }

 private:
  ImageFormat* saved_ = nullptr;
  std::vector<std::unique_ptr<ImageFormat>> nodes_;
};

TEST(FileExtension, TheExtensionRule) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // The text after the last dot counts, but only within the last path part, which starts after a
  // slash, backslash or colon. A dot that opens the whole string gives no extension, while in
  // "c:.bmp" the dot follows the drive and does give one.
  for (const Case& c : {Case{"photo.jpg", "jpg"}, Case{"a.b.gif", "gif"}, Case{".bmp", ""}, Case{"dir.x/file", ""},
                        Case{"dir.x\\file", ""}, Case{"C:name", ""}, Case{"name.", ""}, Case{"x", ""},
                        Case{"", ""}, Case{"/pics/a.BMP", "BMP"}, Case{"c:.bmp", "bmp"}, Case{"..", ""}}) {
    SCOPED_TRACE(c.path);
    const char* extension = FileExtension(c.path);
    ASSERT_NE(extension, nullptr);
    EXPECT_STREQ(extension, c.extension);
    // The result points into the path itself, so it is valid only as long as the path is.
    EXPECT_GE(extension, c.path);
  }
  EXPECT_EQ(FileExtension(nullptr), nullptr);
  const char* name = "name.";
  // With nothing after the dot the result is the terminating zero, at offset 5 of "name.". Null is
  // returned only for a null path, which keeps the two cases apart.
  EXPECT_EQ(FileExtension(name), name + 5);
}

TEST_F(RegistryTest, ExtensionsCompareCaseInsensitively) {
  ImageFormat& jpg = Add(".JPG", nullptr, nullptr);
  ImageFormat& bare = Add("tif", nullptr, nullptr);
  ImageFormat& none = Add(nullptr, nullptr, nullptr);
  // The searched extension comes without a dot, while a registered one may have it or not: ".JPG"
  // and "tif" both match. A null registered extension matches nothing, not even an empty string.
  EXPECT_TRUE(ExtensionMatches(jpg, "jpg"));
  EXPECT_TRUE(ExtensionMatches(jpg, "Jpg"));
  EXPECT_FALSE(ExtensionMatches(jpg, "jpeg"));
  EXPECT_FALSE(ExtensionMatches(jpg, ""));
  EXPECT_TRUE(ExtensionMatches(bare, "TIF"));
  EXPECT_FALSE(ExtensionMatches(none, ""));
  EXPECT_FALSE(ExtensionMatches(none, "jpg"));
  // Only ASCII letters fold; other bytes compare as they are.
  ImageFormat& accented = Add(".\xC9_1", nullptr, nullptr);
  EXPECT_TRUE(ExtensionMatches(accented, "\xC9_1"));
  // 0xC9 and 0xE9 differ by 0x20, just as 'A' and 'a' do, so folding by that bit without a check
  // for letters would make them equal.
  EXPECT_FALSE(ExtensionMatches(accented, "\xE9_1"));
  EXPECT_FALSE(ExtensionMatches(accented, "\xC9-1"));
}

TEST_F(RegistryTest, ReadersOfOneExtensionRunLastRegisteredFirst) {
  Add(".TXT", StubLoader<kPlain, true>, nullptr, "plain");
  Add(".TXT", StubLoader<kGm, false>, nullptr, "gm");
  // The gm reader returns an empty image, so the search goes on to the older plain reader within
  // the same pass.
  EXPECT_FALSE(LoadPicture("a.txt").IsEmpty());
  EXPECT_EQ(calls, (std::vector<std::string>{"gm:a.txt", "plain:a.txt"}));
}

TEST_F(RegistryTest, NothingAcceptsTheFile) {
  // Pass 2 calls the failed reader of pass 1 again; the result is what the
  // last reader left, here a raster without columns (empty, yet present).
  Add(".ART", NoColumnsLoader<kArt>, nullptr);
  Add(".BMP", StubLoader<kBmp, false>, nullptr);
  Add(".RAW", nullptr, StubSaver<kSun, 0>);
  Add(".JPG", StubLoader<kJpg, false>, nullptr);
  Add(".QKG", StubLoader<kQkg, false>, nullptr);
  Image image = LoadPicture("x.bmp");
  // Pass 1 calls only bmp. Pass 2 then walks the whole list from the head and skips .RAW, which
  // has no loader. ART was registered first, so it runs last and its image is the one returned.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"bmp:x.bmp", "qkg:x.bmp", "jpg:x.bmp", "bmp:x.bmp", "art:x.bmp"}));
  EXPECT_TRUE(image.IsEmpty());
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetSize1D(), 0u);
}

TEST_F(RegistryTest, PassOneTriesTheReadersOfTheExtension) {
  AddSampleFormats();
  for (const char* name : {"photo.jpg", "photo.JPG", "photo.Jpg"}) {
    calls.clear();
    Image image = LoadPicture(name);
    EXPECT_FALSE(image.IsEmpty());
    // The reader gets the name in its original case; folding affects only the comparison. Since
    // the first match accepts, neither .JPEG nor pass 2 is reached.
    EXPECT_EQ(calls, std::vector<std::string>{std::string("jpg:") + name});
  }
}

TEST_F(RegistryTest, PassTwoProbesEveryReaderFromTheHead) {
  AddSampleFormats();
  // A JPEG file named .bmp: the BMP reader fails in pass 1, then pass 2 runs
  // from the head (QKG) and the JPEG reader, second in the list, accepts it.
  Image image = LoadPicture("photo.bmp");
  EXPECT_FALSE(image.IsEmpty());
  // .BMP and .RLE both log as "bmp". The one entry here is .BMP from pass 1, since pass 2 stops at
  // JPEG before it gets to either of them.
  EXPECT_EQ(calls, (std::vector<std::string>{"bmp:photo.bmp", "qkg:photo.bmp", "jpeg:photo.bmp"}));
}

TEST_F(RegistryTest, NoExtensionGoesStraightToPassTwo) {
  Add(".BMP", StubLoader<kBmp, false>, nullptr);
  Add(".QKG", StubLoader<kQkg, false>, nullptr);
  // The dot belongs to the directory, so there is no extension to match and each reader is called
  // once.
  Image image = LoadPicture("dir.x/file");
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(calls, (std::vector<std::string>{"qkg:dir.x/file", "bmp:dir.x/file"}));
}

TEST_F(RegistryTest, EmptyListAndMissingNames) {
  EXPECT_TRUE(LoadPicture("a.bmp").IsEmpty());
  EXPECT_EQ(SavePicture("a.bmp", Picture()), -1);
  AddSampleFormats();
  // A null name is turned down before any reader or writer runs, even with formats registered, as
  // the empty log shows.
  EXPECT_TRUE(LoadPicture(nullptr).IsEmpty());
  EXPECT_EQ(SavePicture(nullptr, Picture()), -1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(RegistryTest, SaveGoesToTheFirstWriterOfTheExtension) {
  AddSampleFormats();
  // TopoL was registered after Sun, so it comes first; its result is returned
  // as it is, and no other writer is tried.
  EXPECT_EQ(SavePicture("out.ras", Picture()), -3);
  EXPECT_EQ(calls, std::vector<std::string>{"topo:out.ras"});
  calls.clear();
  // Here .RLE is registered with a reader only and .WMF not at all; both give -1 without a call.
  EXPECT_EQ(SavePicture("out.rle", Picture()), -1);
  EXPECT_EQ(SavePicture("out.wmf", Picture()), -1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(SavePicture("OUT.JPEG", Picture()), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"jpeg:OUT.JPEG"});
}

TEST_F(RegistryTest, UnregisteringHeadAndMiddleNodes) {
  auto a = std::make_unique<ImageFormat>(".A", nullptr, nullptr);
  auto b = std::make_unique<ImageFormat>(".B", nullptr, nullptr);
  auto c = std::make_unique<ImageFormat>(".C", nullptr, nullptr);
  // The list is now c, b, a: next leads to older nodes, prev to newer ones, and the head has a
  // null prev.
  ASSERT_EQ(FormatList, c.get());
  EXPECT_EQ(c->next, b.get());
  EXPECT_EQ(b->prev, c.get());
  EXPECT_EQ(a->prev, b.get());
  b.reset();  // a middle node: its neighbours join
  EXPECT_EQ(c->next, a.get());
  EXPECT_EQ(a->prev, c.get());
  c.reset();  // the head: its successor becomes the head
  EXPECT_EQ(FormatList, a.get());
  EXPECT_EQ(a->prev, nullptr);
  a.reset();
  EXPECT_EQ(FormatList, nullptr);
}

// The built-in list: 38 nodes, QKG first, ART last, in the table's order.
TEST(BuiltinFormats, ListRunsFromTheLastRegisteredToTheFirst) {
  // Order matters where an extension appears twice: for .TXT the gm reader is tried before plain,
  // and for .RAS topoL comes before SUN. Moving a row in the table therefore changes which reader
  // or writer is chosen.
  const char* expected[][2] = {
      {".QKG", nullptr}, {".JPEG", nullptr}, {".JPG", nullptr},  {".XPM", "2"},       {".XPM", "3"},
      {".WPG", nullptr}, {".WMF", nullptr},  {".TXT", "gm"},     {".TXT", "plain"},   {".TIFF", nullptr},
      {".TIF", nullptr}, {".VST", nullptr},  {".VDA", nullptr},  {".ICB", nullptr},   {".TGA", nullptr},
      {".RAW", nullptr}, {".RAS", "topoL"},  {".RAS", "SUN"},    {".PCX", nullptr},   {".PPM", nullptr},
      {".PBM", nullptr}, {".OKO", nullptr},  {".MAT", "r4"},     {".MAT", nullptr},   {".MAC", nullptr},
      {".ICO", nullptr}, {".HRZ", nullptr},  {".GIF", nullptr},  {".FTS", nullptr},   {".FITS", nullptr},
      {".PS", nullptr},  {".EPS", nullptr},  {".DIB", nullptr},  {".CUT", nullptr},   {".CSV", nullptr},
      {".RLE", nullptr}, {".BMP", nullptr},  {".ART", nullptr}};
  size_t i = 0;
  for (const ImageFormat* node = FormatList; node != nullptr; node = node->next, ++i) {
    // Stops the test before expected is read past its end, which also ends the loop should the
    // links ever form a ring.
    ASSERT_LT(i, 38u);
    EXPECT_STREQ(node->extension, expected[i][0]) << i;
    if (expected[i][1] == nullptr)
      EXPECT_EQ(node->variant, nullptr) << i;
    else
      EXPECT_STREQ(node->variant, expected[i][1]) << i;
    // Each successor must point back to this node; a one-way link would break later unregistering.
    EXPECT_EQ(node->next == nullptr || node->next->prev == node, true) << i;
  }
  EXPECT_EQ(i, 38u);
  EXPECT_EQ(FormatList->prev, nullptr);
}

// The rows whose formats the library holds so far carry exactly their reader
// and writer; every other row has none yet.
TEST(BuiltinFormats, RowsCarryTheirReadersAndWriters) {
  // An empty variant here stands for a null one in the node, so that both can be compared as
  // strings.
  struct Row {
    const char* extension;
    ImageLoader loader;
    ImageSaver saver;
    const char* variant = "";
  };
  const Row built[] = {{".JPEG", LoadPictureJPG, SavePictureJPG},
                       {".JPG", LoadPictureJPG, SavePictureJPG},
                       {".WMF", LoadWMF, nullptr},
                       {".RAW", nullptr, SaveRAW},
                       {".MAC", LoadMAC, nullptr},
                       {".ICO", LoadICO, SaveICO},
                       {".HRZ", LoadHRZ, nullptr},
                       {".DIB", LoadDIB, nullptr},
                       {".CUT", LoadCUT, nullptr},
                       {".RLE", LoadBMP, nullptr},
                       {".BMP", LoadBMP, SaveBMP},
                       {".ART", LoadART, SaveART},
                       {".GIF", LoadPictureGIF, SavePictureGIF},
                       {".PCX", LoadPCX, SavePCX},
                       {".OKO", LoadOKO, SaveOKO},
                       {".PBM", LoadPNM, nullptr},
                       {".PPM", LoadPNM, nullptr},
                       {".TIF", LoadTIFF, SaveTIFF},
                       {".TIFF", LoadTIFF, SaveTIFF},
                       {".EPS", LoadEPS, SaveEPS},
                       {".PS", LoadEPS, SaveEPS},
                       {".FITS", LoadFITS, SaveFITS},
                       {".FTS", LoadFITS, SaveFITS},
                       {".CSV", LoadCSV, SaveCSV},
                       {".TXT", LoadTXT, SaveTXT, "plain"},
                       {".TXT", LoadTXTgm, SaveTXTgm, "gm"},
                       {".XPM", LoadXPM, SaveXPM, "3"},
                       {".XPM", LoadXPM2, nullptr, "2"},
                       {".TGA", LoadTGA, SaveTGA},
                       {".ICB", LoadTGA, nullptr},
                       {".VDA", LoadTGA, nullptr},
                       {".VST", LoadTGA, nullptr},
                       {".QKG", LoadPictureQKG, SavePictureQKG},
                       {".RAS", LoadSunRas, SaveSunRas, "SUN"},
                       {".RAS", LoadTopoL, SaveTopoL, "topoL"},
                       {".WPG", LoadWPG, SaveWPG},
                       {".MAT", LoadMAT, SaveMAT},
                       {".MAT", LoadMAT4, nullptr, "r4"}};
  for (const ImageFormat* node = FormatList; node != nullptr; node = node->next) {
    SCOPED_TRACE(node->extension);
    const Row* row = nullptr;
    // Extension and variant together identify a row, since .TXT, .XPM, .RAS and .MAT occur twice.
    // They are compared as text because equal literals in different source files need not share an
    // address. The order of built does not matter.
    for (const Row& r : built)
      if (std::string(r.extension) == node->extension &&
          std::string(r.variant) == (node->variant ? node->variant : ""))
        row = &r;
    // A node without a row in built must have neither reader nor writer, so adding a format to the
    // library means adding its row here.
    EXPECT_EQ(node->loader, row ? row->loader : nullptr);
    EXPECT_EQ(node->saver, row ? row->saver : nullptr);
  }
}

}  // namespace
