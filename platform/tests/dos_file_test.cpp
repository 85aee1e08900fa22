/*
 * Exercises the DOS-style file layer against real files in a temporary directory: error mapping,
 * opening, record transfers, seeking, erasing and file identity. The record calls report through
 * one shared result: a failure stays pending, PendingIoResult looks at it without clearing, and
 * IoResult returns it and resets it to 0. A test therefore has to collect an expected error before
 * the next operation that must really run.
 */
#include "platform/dos_file.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"

namespace {

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called for its side effect: it clears a result left pending earlier, which would otherwise
    // turn the test's first file operations into no-ops.
    dos::IoResult();
    dos::FileMode = 2;
  }
  void TearDown() override {
    dos::IoResult();
    dos::FileMode = 2;
  }
  TempDir dir_;
};

TEST(DosErrorFromErrno, MapsHostErrorsToDosCodes) {
  const struct {
    int host;
    int dos;
  } cases[] = {{0, 0},        {ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4},   {EACCES, 5},
               {EISDIR, 5},   {EBADF, 6},  {ENOMEM, 8},  {EROFS, 19},   {EEXIST, 80},
               {ENOSPC, 101}, {EIO, 30}};
  for (const auto& c : cases) EXPECT_EQ(dos::DosErrorFromErrno(c.host), c.dos) << std::strerror(c.host);
}

TEST_F(DosFileTest, MissingFileGivesFileNotFoundAndTheResultIsSticky) {
  dos::File file;
  dos::Assign(file, dir_.File("absent.bmp"));
  dos::Reset(file, 1);
  EXPECT_EQ(dos::PendingIoResult(), dos::kFileNotFound);

  // While the result is pending nothing else happens and nothing overwrites it.
  dos::File other;
  dos::Assign(other, dir_.File("new.bin"));
  dos::Rewrite(other, 1);
  EXPECT_EQ(other.state, dos::File::State::kClosed);
  EXPECT_EQ(dos::IoResult(), dos::kFileNotFound);
  // The call above cleared the result, so a second one finds 0.
  EXPECT_EQ(dos::IoResult(), 0);

  // Fails again on the absent file, so the Assign below runs with an error pending; the path error
  // at the end shows that the new name was taken even so.
  dos::Reset(file, 1);
  dos::Assign(file, dir_.path() + "/no_dir/x.bmp");
  dos::IoResult();
  dos::Reset(file, 1);
  // The host reports ENOENT for a missing directory as well, which the plain mapping turns into 2,
  // so Reset has to tell the two cases apart.
  EXPECT_EQ(dos::IoResult(), dos::kPathNotFound);
}

TEST_F(DosFileTest, WritesReadsSeeksAndCountsRecords) {
  dos::File file;
  dos::Assign(file, dir_.File("data.bin"));
  // Records of 2 bytes: five records are the ten letters without the terminating zero, Seek to
  // record 1 lands on byte 2, and reading two records gives "cdef", leaving the position at 3 of
  // 5.
  dos::Rewrite(file, 2);
  const char bytes[] = "abcdefghij";
  dos::BlockWrite(file, bytes, 5);
  EXPECT_EQ(dos::FilePos(file), 5u);
  EXPECT_EQ(dos::FileSize(file), 5u);
  dos::Seek(file, 1);
  char got[4] = {};
  dos::BlockRead(file, got, 2);
  EXPECT_EQ(std::string(got, 4), "cdef");
  EXPECT_FALSE(dos::Eof(file));
  dos::Close(file);
  EXPECT_EQ(dos::IoResult(), 0);
  EXPECT_EQ(TempDir::Read(dir_.File("data.bin")), "abcdefghij");
}

TEST_F(DosFileTest, ShortReadIsAnErrorOnlyWithoutACount) {
  const std::string path = dir_.Write("short.bin", "12345");
  dos::File file;
  dos::Assign(file, path);
  // Must be set before Reset, which opens the file in this mode; 0 is read-only.
  dos::FileMode = 0;
  dos::Reset(file, 1);
  char buffer[10];
  // Starts at a value the read cannot produce, so 5 proves that the count was stored.
  std::uint32_t done = 99;
  dos::BlockRead(file, buffer, 10, &done);
  EXPECT_EQ(done, 5u);
  EXPECT_EQ(dos::PendingIoResult(), 0);
  EXPECT_TRUE(dos::Eof(file));
  dos::Seek(file, 0);
  dos::BlockRead(file, buffer, 10);
  // Collecting the error here also lets the Close below take effect.
  EXPECT_EQ(dos::IoResult(), dos::kDiskReadError);
  dos::Close(file);
  EXPECT_EQ(dos::IoResult(), 0);
}

TEST_F(DosFileTest, ReadOnlyModeRefusesWritesAndClosedFilesRefuseEverything) {
  const std::string path = dir_.Write("ro.bin", "x");
  dos::File file;
  dos::Assign(file, path);
  dos::FileMode = 0;
  dos::Reset(file, 1);
  dos::BlockWrite(file, "y", 1);
  EXPECT_EQ(dos::IoResult(), dos::kAccessDenied);
  dos::Close(file);
  // The second Close is deliberate: the record is already closed, so it must report an error.
  dos::Close(file);
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpen);
  char c;
  dos::BlockRead(file, &c, 1);
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpen);
  EXPECT_EQ(TempDir::Read(path), "x");
}

TEST_F(DosFileTest, DirectoryCannotBeOpenedAsFile) {
  dos::File file;
  dos::Assign(file, dir_.path());
  dos::Reset(file, 1);
  EXPECT_EQ(dos::IoResult(), dos::kAccessDenied);
  EXPECT_EQ(file.state, dos::File::State::kClosed);
}

TEST_F(DosFileTest, EraseDeletesAClosedFile) {
  const std::string path = dir_.Write("gone.bin", "x");
  dos::File file;
  dos::Assign(file, path);
  dos::Erase(file);
  EXPECT_EQ(dos::IoResult(), 0);
  // The record keeps its name after the first Erase, so this failure shows that the file is gone
  // from the disk.
  dos::Erase(file);
  EXPECT_EQ(dos::IoResult(), dos::kFileNotFound);
}

TEST_F(DosFileTest, MovePointerFromStartCurrentAndEnd) {
  const std::string path = dir_.Write("pos.bin", "0123456789");
  dos::File file;
  dos::Assign(file, path);
  dos::Reset(file, 1);
  std::uint32_t at = 0;
  // The third argument is the origin: 0 start, 1 current position, 2 end. In the ten-byte file the
  // steps give 4, then 4 + 2 = 6, then 10 - 1 = 9. Errors come back as the return value.
  EXPECT_EQ(dos::MovePointer(file.handle, 4, 0, at), 0);
  EXPECT_EQ(at, 4u);
  EXPECT_EQ(dos::MovePointer(file.handle, 2, 1, at), 0);
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(dos::MovePointer(file.handle, -1, 2, at), 0);
  EXPECT_EQ(at, 9u);
  EXPECT_EQ(dos::MovePointer(file.handle, 0, 3, at), dos::kInvalidFunction);
  EXPECT_EQ(dos::MovePointer(-1, 0, 0, at), dos::kInvalidHandle);
  dos::Close(file);
}

TEST(LongNameServices, AnswerAsADosWithLongNamesAndKeepNames) {
  EXPECT_GE(dos::DosVersion().major, 7);
  std::string directory;
  EXPECT_EQ(dos::LongNameCurrentDirectory(0, directory), 0);
  EXPECT_FALSE(directory.empty());
  std::string short_name;
  // The long name comes back unchanged as its own short form.
  EXPECT_EQ(dos::LongNameShortPath("Some Long Name.jpeg", short_name), 0);
  EXPECT_EQ(short_name, "Some Long Name.jpeg");
  EXPECT_EQ(dos::LongNameShortPath("", short_name), dos::kFileNotFound);
}

}  // namespace

namespace {

TEST_F(DosFileTest, SameFileOnDiskComparesTheFilesNotTheirNames) {
  const std::string file = dir_.Write("pic.VEC", "a");
  const std::string other = dir_.Write("other.VEC", "a");
  // A hard link is a second name for the same file, while the other file merely has equal
  // contents; neither names nor bytes can decide the answer.
  std::filesystem::create_hard_link(file, dir_.File("link.vec"));
  EXPECT_TRUE(dos::SameFileOnDisk(file, file));
  EXPECT_TRUE(dos::SameFileOnDisk(file, dir_.path() + "/./pic.VEC"));
  EXPECT_TRUE(dos::SameFileOnDisk(file, dir_.File("link.vec")));
  EXPECT_FALSE(dos::SameFileOnDisk(file, other));
  // A name that does not exist is no file: nothing to compare.
  EXPECT_FALSE(dos::SameFileOnDisk(dir_.File("absent"), dir_.File("absent")));
  EXPECT_EQ(dos::PendingIoResult(), 0);
}

}  // namespace
