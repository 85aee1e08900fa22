#pragma once
// The frame every vector reader follows: the picture is emptied first, the
// file is opened through the long-name helper with record size 1, an open
// error comes back as its system error code, and any short or failed read
// leaves an input/output error that turns a Done result into -3 at the close.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "vector/picture/picture.h"

class ReaderFile {
 public:
  ReaderFile() = default;
  ReaderFile(const ReaderFile&) = delete;
  ReaderFile& operator=(const ReaderFile&) = delete;
  ~ReaderFile() { Close(); }

  // 0 when the file is open for reading; otherwise the system error code of
  // the open (2 for a file that does not exist).
  PictureResult Open(const std::string& name);
  bool IsOpen() const { return open_; }
  dos::File& Handle() { return file_; }

  // Reads up to `count` bytes; a short read leaves an error behind.
  std::size_t Read(void* buffer, std::size_t count);
  // True when all `count` bytes came.
  bool ReadAll(void* buffer, std::size_t count) { return Read(buffer, count) == count; }
  bool Seek(std::uint64_t position);
  std::uint64_t Position();
  std::uint64_t Size();
  bool AtEnd();

  bool IoErrorPending() const { return io_error_; }
  void ClearIoError() { io_error_ = false; }
  void SetIoError() { io_error_ = true; }

  // Closes the file; true when no input/output error is left.
  bool Close();

 private:
  // Takes the run time's pending result into this file's error flag, so that
  // one failure does not block the operations that follow it.
  void Collect();

  dos::File file_;
  bool open_ = false;
  bool io_error_ = false;
};

// Opens the named file for reading as a C stream, for the format code of
// formats/ (through RasterPictureFrame), with the same long-name helper; 0
// or the system error code of the open (the stream stays null then).
PictureResult OpenReaderStream(const std::string& name, std::FILE*& stream);

// `name` with its last three characters replaced by `suffix` (side files:
// PAL, MEZ, LUT). A name shorter than three characters is replaced whole.
std::string SideFileName(std::string_view name, std::string_view suffix);

// Start and Step of an optional progress indicator.
void StartProgress(PercentProgress* progress, std::uint16_t total, const char* caption);
void StepProgress(PercentProgress* progress);

// Closes `file` and returns `result`, or -3 when an input/output error was
// left behind and the result was Done.
PictureResult FinishRead(ReaderFile& file, PictureResult result);
