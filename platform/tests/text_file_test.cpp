/*
 * Checks text files written and read by line or by character, with errors going to the same shared
 * result as the binary file calls. One test writes a file and reads it back, one reads mixed line
 * ends, and one uses files in the wrong state or direction.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "platform/dos_file.h"
#include "platform/tests/temp_dir.h"

namespace {

// Clears the shared result on both sides of a test, so an error cannot carry over.
class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dos::IoResult(); }
  void TearDown() override { dos::IoResult(); }
  TempDir dir_;
};

TEST_F(TextFileTest, WrittenLinesEndInCrLfAndReadBackAcrossBufferRefills) {
  const std::string path = dir_.File("lines.txt");
  dos::TextFile out;
  dos::AssignText(out, path);
  dos::RewriteText(out);
  const std::string long_line(300, 'x');  // longer than the 128-byte buffer
  dos::WriteLine(out, "first");
  dos::WriteLine(out, long_line);
  dos::WriteText(out, "last");
  dos::CloseText(out);
  ASSERT_EQ(dos::IoResult(), 0);
  EXPECT_EQ(TempDir::Read(path), "first\r\n" + long_line + "\r\nlast");

  dos::TextFile in;
  dos::AssignText(in, path);
  dos::ResetText(in);
  std::string line;
  dos::ReadLine(in, line);
  EXPECT_EQ(line, "first");
  dos::ReadLine(in, line, 1000);
  EXPECT_EQ(line, long_line);
  // Takes one character from the line, so the ReadLine that follows returns only the rest, ast.
  EXPECT_EQ(dos::ReadChar(in), 'l');
  dos::ReadLine(in, line);
  EXPECT_EQ(line, "ast");
  EXPECT_TRUE(dos::TextEof(in));
  // At the end of the file ReadChar gives 26, the DOS end-of-file character, and records no error.
  EXPECT_EQ(dos::ReadChar(in), 26);
  dos::CloseText(in);
  EXPECT_EQ(dos::IoResult(), 0);
}

TEST_F(TextFileTest, LineEndsOfEveryKindAndTheLengthCap) {
  const std::string path = dir_.Write("ends.txt", "a\nbb\rccc\r\ndddddd\n");
  dos::TextFile in;
  dos::AssignText(in, path);
  dos::ResetText(in);
  std::string line;
  for (const char* expected : {"a", "bb", "ccc"}) {
    dos::ReadLine(in, line);
    EXPECT_EQ(line, expected);
  }
  // The cap keeps three of the six characters and the rest of the line is skipped, which is why
  // the end of the file follows.
  dos::ReadLine(in, line, 3);
  EXPECT_EQ(line, "ddd");
  EXPECT_TRUE(dos::TextEof(in));
  dos::CloseText(in);
}

TEST_F(TextFileTest, WrongDirectionAndMissingFilesRecordResults) {
  dos::TextFile file;
  dos::AssignText(file, dir_.File("missing.txt"));
  dos::ResetText(file);
  EXPECT_EQ(dos::IoResult(), dos::kFileNotFound);
  dos::WriteText(file, "x");
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpen);

  dos::AssignText(file, dir_.File("out.txt"));
  dos::RewriteText(file);
  dos::ReadChar(file);
  EXPECT_EQ(dos::IoResult(), dos::kFileNotOpenForInput);
  dos::CloseText(file);
  // The file was created empty above, so the appended word is its whole content.
  dos::AppendText(file);
  dos::WriteText(file, "more");
  dos::CloseText(file);
  EXPECT_EQ(dos::IoResult(), 0);
  EXPECT_EQ(TempDir::Read(dir_.File("out.txt")), "more");
}

}  // namespace
