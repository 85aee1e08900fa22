// The load and save dispatchers over a table of stub readers and writers that
// log their calls and return scripted results.

#include "vector/picture/dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

using F = PictureFormat;
namespace pr = picture_result;

// The default is a reader that declines and leaves no rows, which is also how a format without a
// script entry behaves.
struct Script {
  PictureResult result = pr::NotThisFormat;
  bool loads = false;  // allocate rows before answering
};

// Readers and writers append here in the order they are called. The tests compare the whole list,
// so a repeated or misplaced call fails as well as a missing one.
std::vector<F> g_calls;
std::map<F, Script> g_script;

template <F Format>
PictureResult StubReader(RasterPicture& picture, PercentProgress*) {
  // Rows from an earlier load go first, so HasData afterwards speaks for the latest reader alone.
  picture.FreeData();
  g_calls.push_back(Format);
  // Looks before indexing, since operator[] on the map would insert an entry for a format that has
  // no script.
  const Script s = g_script.count(Format) ? g_script[Format] : Script{};
  // Rows are allocated whatever the result is, so a script such as {IoError, true} plays a file
  // that breaks off halfway through.
  if (s.loads) picture.Allocate(4, 3, 8);
  return s.result;
}

template <F Format>
bool StubWriter(RasterPicture&, PercentProgress*) {
  g_calls.push_back(Format);
  return true;
}

template <int... I>
PictureFormatTable StubTable(std::integer_sequence<int, I...>) {
  // Each slot gets its own instantiation. The reader and writer signatures carry no format, so the
  // template argument is how a stub knows which one it stands for.
  PictureFormatTable t;
  ((t.readers[I] = &StubReader<static_cast<F>(I)>), ...);
  ((t.writers[I] = &StubWriter<static_cast<F>(I)>), ...);
  return t;
}

const PictureFormatTable& Stubs() {
  static const PictureFormatTable t = StubTable(std::make_integer_sequence<int, kPictureFormatCount>{});
  return t;
}

// The expected probe order. Formats missing here, such as Jpeg and Png, are reached through their
// key; Hrz and PlainRas are additionally probed after this list, and just for certain keys.
const std::vector<F> kAllProbes = {F::Bmp,    F::Oko,        F::Pcx,  F::PostScript, F::SunRas,
                                   F::Qkg,    F::Gif,        F::Netpbm, F::TextRaster, F::Tiff,
                                   F::Wpg,    F::Targa,      F::TopolRas, F::Cut};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_script.clear();
    ClearErrorLog();
  }
  // Calls the dispatcher directly with the stub table, so no file has to exist: the name serves to
  // derive the key.
  void Load(const std::string& name) {
    picture.SetName(name);
    DispatchLoad(picture, ExtensionKey(name), nullptr, Stubs());
  }
  std::vector<PictureResult> Log() const {
    std::vector<PictureResult> codes;
    // Log entries are numbered from 1.
    for (int i = 1; i <= ErrorLogCount(); ++i) codes.push_back(ErrorLogEntry(i));
    return codes;
  }
  RasterPicture picture;
};

// The key is the last three characters, less a leading dot: "IMAGE.PS" gives ".PS" and then "PS".
// In "X.P" the dot is in the middle and stays, and "noext" yields "EXT" although it has no
// extension.
TEST(ExtensionKeyTest, LastThreeOrTwoCharactersUpperCased) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"PHOTO.bmp", "BMP"}, {"IMAGE.PS", "PS"}, {"X.P", "X.P"}, {"AB", "AB"},
      {"a", "A"},           {"", ""},           {".ps", "PS"},  {"noext", "EXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionKey(c.name), c.key) << c.name;
}

TEST_F(DispatchTest, KeyedReaderThatLoadsEndsTheCall) {
  g_script[F::Bmp] = {pr::Done, true};
  Load("PHOTO.bmp");
  EXPECT_EQ(g_calls, (std::vector<F>{F::Bmp}));
  EXPECT_TRUE(picture.HasData());
  EXPECT_TRUE(Log().empty());
}

TEST_F(DispatchTest, EveryKeyReachesItsReader) {
  const struct {
    const char* name;
    F format;
  } cases[] = {
      {"a.art", F::Art}, {"a.rle", F::Bmp},  {"a.cut", F::Cut},  {"a.qkg", F::Qkg},
      {"a.gif", F::Gif}, {"a.hrz", F::Hrz},  {"a.ico", F::Ico},  {"a.jpg", F::Jpeg},
      {"a.mac", F::MacPaint}, {"a.mat", F::Matlab}, {"a.oko", F::Oko}, {"a.pcx", F::Pcx},
      {"a.png", F::Png}, {"a.ras", F::SunRas}, {"a.pbm", F::Netpbm}, {"a.pgm", F::Netpbm},
      {"a.ppm", F::Netpbm}, {"a.ps", F::PostScript}, {"a.eps", F::PostScript},
      {"a.tga", F::Targa}, {"a.tif", F::Tiff}, {"a.txt", F::TextRaster}, {"a.wpg", F::Wpg},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    g_script.clear();
    g_script[c.format] = {pr::Done, true};
    Load(c.name);
    ASSERT_FALSE(g_calls.empty()) << c.name;
    // The front entry shows that the key's own reader came first, and the size that no probe ran
    // after it had loaded.
    EXPECT_EQ(g_calls.front(), c.format) << c.name;
    EXPECT_EQ(g_calls.size(), 1u) << c.name;
  }
}

TEST_F(DispatchTest, NotThisFormatLeadsIntoTheProbes) {
  // A BMP named X.PCX: the PCX reader declines, the BMP probe loads it.
  g_script[F::Bmp] = {pr::Done, true};
  Load("X.PCX");
  EXPECT_EQ(g_calls, (std::vector<F>{F::Pcx, F::Bmp}));
  EXPECT_TRUE(picture.HasData());
  EXPECT_TRUE(Log().empty());
}

TEST_F(DispatchTest, UnknownKeyRunsOnlyTheProbesAndRecordsNothingLoaded) {
  // "X.P" matches no key, so it serves in these tests as the name that goes straight to the
  // probes.
  Load("X.P");
  EXPECT_EQ(g_calls, kAllProbes);
  EXPECT_FALSE(picture.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::NothingLoaded}));
}

TEST_F(DispatchTest, LateProbesOnlyForTheirKeys) {
  std::vector<F> raw = kAllProbes;
  raw.push_back(F::PlainRas);
  // RAW has no reader of its own at the start; its key matters just at the end, where it adds the
  // PlainRas probe.
  Load("X.RAW");
  EXPECT_EQ(g_calls, raw);

  g_calls.clear();
  // The HRZ reader is called twice, first for the key and again after the general probes have all
  // declined.
  std::vector<F> hrz = {F::Hrz};
  hrz.insert(hrz.end(), kAllProbes.begin(), kAllProbes.end());
  hrz.push_back(F::Hrz);
  Load("X.HRZ");
  EXPECT_EQ(g_calls, hrz);
}

TEST_F(DispatchTest, RasKeyTriesTopolAfterSunAndThenThePlainProbe) {
  g_script[F::TopolRas] = {pr::Done, true};
  Load("X.RAS");
  EXPECT_EQ(g_calls, (std::vector<F>{F::SunRas, F::TopolRas}));
  EXPECT_TRUE(picture.HasData());

  // A headerless file passes both and every probe.
  g_calls.clear();
  g_script.clear();
  g_script[F::PlainRas] = {pr::Done, true};
  Load("X.RAS");
  // SunRas and TopolRas appear twice: once for the key and once at their places in the probe list.
  // An earlier refusal does not take a reader out of the probes.
  std::vector<F> expected = {F::SunRas, F::TopolRas};
  expected.insert(expected.end(), kAllProbes.begin(), kAllProbes.end());
  expected.push_back(F::PlainRas);
  EXPECT_EQ(g_calls, expected);
  EXPECT_TRUE(picture.HasData());
}

TEST_F(DispatchTest, HalfReadTopolRasterKeepsNoRows) {
  // The same script answers both TopolRas calls, by key and as a probe. Neither may leave its rows
  // behind, and the log shows NothingLoaded in place of the IoError.
  g_script[F::TopolRas] = {pr::IoError, true};
  Load("X.RAS");
  EXPECT_FALSE(picture.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::NothingLoaded}));
}

// The three are Bmp, Oko and Pcx. Their answer alone decides whether the search goes on; whether
// rows exist plays no part.
TEST_F(DispatchTest, FirstThreeProbesStopOnAnythingButNotThisFormat) {
  // An open error (a positive system code) stops without a record.
  g_script[F::Bmp] = {2, false};
  Load("MISSING.XYZ");
  EXPECT_EQ(g_calls, (std::vector<F>{F::Bmp}));
  EXPECT_TRUE(Log().empty());

  // "Done" without rows stops too.
  g_calls.clear();
  g_script.clear();
  g_script[F::Oko] = {pr::Done, false};
  Load("X.P");
  EXPECT_EQ(g_calls, (std::vector<F>{F::Bmp, F::Oko}));
  EXPECT_TRUE(Log().empty());
}

TEST_F(DispatchTest, LateProbesGoOnUntilOneGivesRows) {
  // From the fourth probe on the test is a different one: "Done" without rows, as PostScript gives
  // here, does not end the search, and Gif ends it by delivering rows.
  g_script[F::PostScript] = {pr::Done, false};
  g_script[F::Gif] = {pr::Done, true};
  Load("X.P");
  EXPECT_EQ(g_calls, (std::vector<F>{F::Bmp, F::Oko, F::Pcx, F::PostScript, F::SunRas, F::Qkg,
                                     F::Gif}));
  EXPECT_TRUE(picture.HasData());
}

TEST_F(DispatchTest, ProbeEndingInAnErrorKeepsNoRows) {
  // A truncated file found by a probe is not a loaded picture.
  g_script[F::Gif] = {pr::IoError, true};
  Load("X.P");
  EXPECT_EQ(g_calls, kAllProbes);
  EXPECT_FALSE(picture.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::NothingLoaded}));
}

TEST_F(DispatchTest, KeyedErrorIsRecordedAndLeavesNoRows) {
  const struct {
    PictureResult answer;
    PictureResult recorded;
  } cases[] = {{pr::BadData, pr::BadData}, {pr::Unsupported, pr::Unsupported},
               {pr::IoError, pr::IoError}, {2, pr::IoError}, {5, pr::IoError}};
  for (const auto& c : cases) {
    // Run again for each case, as calls, scripts and log entries would otherwise add up across the
    // loop.
    SetUp();
    g_script[F::Jpeg] = {c.answer, true};
    Load("X.JPG");
    EXPECT_EQ(g_calls, (std::vector<F>{F::Jpeg})) << c.answer;
    EXPECT_FALSE(picture.HasData()) << c.answer;
    EXPECT_EQ(Log(), (std::vector<PictureResult>{c.recorded})) << c.answer;
  }
}

TEST_F(DispatchTest, EarlierRowsNeverPassForANewFile) {
  // The 5 by 5 rows play a picture loaded earlier. If they survived the failed search, the caller
  // would take them for the new file.
  picture.Allocate(5, 5, 8);
  Load("X.P");
  EXPECT_FALSE(picture.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::NothingLoaded}));
}

TEST_F(DispatchTest, MissingFileWithAndWithoutAKnownKey) {
  const auto dir = test_files::ScratchDir();
  // A keyed reader gets the open error: -3, no probes, no rows.
  for (const char* name : {"none.bmp", "none.png", "none.jpg"}) {
    ClearErrorLog();
    RasterPicture p;
    // LoadByName is given no table, so unlike Load this goes through the program's own readers,
    // with a path in the scratch directory where no file was written.
    p.LoadByName((dir / name).string(), nullptr);
    EXPECT_FALSE(p.HasData()) << name;
    EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::IoError})) << name;
  }
  // Without a key the first probe gets the open error and ends the search
  // without a record.
  ClearErrorLog();
  RasterPicture p;
  p.LoadByName((dir / "none.xyz").string(), nullptr);
  EXPECT_FALSE(p.HasData());
  EXPECT_TRUE(Log().empty());
}

TEST_F(DispatchTest, UnwiredSlotAnswersNotThisFormat) {
  // A table with no slot filled must act as if each reader had declined, ending in the usual
  // NothingLoaded.
  const PictureFormatTable empty;
  picture.SetName("X.GIF");
  DispatchLoad(picture, "GIF", nullptr, empty);
  EXPECT_FALSE(picture.HasData());
  EXPECT_EQ(Log(), (std::vector<PictureResult>{pr::NothingLoaded}));
}

TEST_F(DispatchTest, SaveChainPicksTheWriterByKey) {
  picture.SetName("OUT.BMP");
  // Without rows the save fails before a writer is chosen, which the empty call list confirms.
  EXPECT_FALSE(DispatchSave(picture, nullptr, Stubs()));  // no rows
  EXPECT_TRUE(g_calls.empty());

  picture.Allocate(2, 2, 8);
  const struct {
    const char* name;
    bool written;
    std::vector<F> calls;
  } cases[] = {
      {"OUT.BMP", true, {F::Bmp}},        {"OUT.eps", true, {F::PostScript}},
      {"OUT.PS", true, {F::PostScript}},  {"OUT.RAS", true, {F::TopolRas}},
      {"OUT.RAW", true, {F::RawBytes}},   {"OUT.QKG", true, {F::Qkg}},
      {"OUT.GIF", false, {}},             {"OUT.VEC", false, {}},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    picture.SetName(c.name);
    EXPECT_EQ(DispatchSave(picture, nullptr, Stubs()), c.written) << c.name;
    EXPECT_EQ(g_calls, c.calls) << c.name;
  }
  picture.SetName("OUT.BMP");
  // The key is known here but its slot is empty, so the save reports failure and does not call
  // through it.
  EXPECT_FALSE(DispatchSave(picture, nullptr, PictureFormatTable{}));
}

TEST_F(DispatchTest, NamesAreKeptWholeAndLoadByNameNeedsOne) {
  RasterPicture p;
  p.LoadByName("", nullptr);  // no name block: nothing happens
  EXPECT_FALSE(p.Name.has_value());
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(p.SaveByName("", nullptr));

  // 120 + 12 = 132 characters, long enough to show up a name cut to a short fixed length.
  const std::string long_name = std::string(120, 'd') + "/picture.bmp";
  p.SetName(long_name);
  EXPECT_EQ(*p.Name, long_name);
}

}  // namespace
