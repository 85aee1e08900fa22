/*
 * Wraps the run time's file calls so that a reader can work through a file and judge errors once
 * at the end. Reads, seeks and position queries move a failure into io_error_, which stays set
 * until Open or ClearIoError resets it. FinishRead closes the file and folds that flag into the
 * reader's result.
 */
#include "vector/picture/reader_frame.h"

#include <cerrno>

#include "vector/picture/file_helpers.h"
#include "vector/picture/progress.h"

PictureResult ReaderFile::Open(const std::string& name) {
  // Close may set the flag for the previous file, so the flag is cleared after it.
  Close();
  io_error_ = false;
  dos::IoResult();  // a stale result must not stop this open
  AssignLongName(file_, name.c_str());
  dos::Reset(file_, 1);
  const int code = dos::IoResult();
  if (code != 0) return static_cast<PictureResult>(code);
  open_ = true;
  return 0;
}

void ReaderFile::Collect() {
  if (dos::IoResult() != 0) io_error_ = true;
}

std::size_t ReaderFile::Read(void* buffer, std::size_t count) {
  if (!open_ || count > UINT32_MAX) {
    io_error_ = true;
    return 0;
  }
  std::uint32_t done = 0;
  dos::BlockRead(file_, buffer, static_cast<std::uint32_t>(count), &done);
  Collect();
  // A short read counts as a failure even when the run time reports none.
  if (done != count) io_error_ = true;
  return done;
}

bool ReaderFile::Seek(std::uint64_t position) {
  if (!open_ || position > UINT32_MAX) {
    io_error_ = true;
    return false;
  }
  dos::Seek(file_, static_cast<std::uint32_t>(position));
  const bool failed = dos::IoResult() != 0;
  if (failed) io_error_ = true;
  return !failed;
}

std::uint64_t ReaderFile::Position() {
  if (!open_) return 0;
  const std::uint32_t p = dos::FilePos(file_);
  Collect();
  return p;
}

std::uint64_t ReaderFile::Size() {
  if (!open_) return 0;
  const std::uint32_t s = dos::FileSize(file_);
  Collect();
  return s;
}

bool ReaderFile::AtEnd() { return !open_ || Position() >= Size(); }

bool ReaderFile::Close() {
  // A second call, such as the destructor's, finds open_ false and just reports the flag.
  if (open_) {
    dos::Close(file_);
    Collect();
    open_ = false;
  }
  return !io_error_;
}

PictureResult OpenReaderStream(const std::string& name, std::FILE*& stream) {
  dos::File named;
  AssignLongName(named, name.c_str());
  errno = 0;
  stream = std::fopen(named.name.c_str(), "rb");
  if (!stream) return static_cast<PictureResult>(dos::DosErrorFromErrno(errno));
  return 0;
}

std::string SideFileName(std::string_view name, std::string_view suffix) {
  // PIC.RAS with LUT gives PIC.LUT: four characters are kept, the dot among them.
  const std::size_t keep = name.size() >= 3 ? name.size() - 3 : 0;
  std::string side(name.substr(0, keep));
  side += suffix;
  return side;
}

void StartProgress(PercentProgress* progress, std::uint16_t total, const char* caption) {
  if (progress) progress->Start(total, caption);
}

void StepProgress(PercentProgress* progress) {
  if (progress) progress->Step();
}

PictureResult FinishRead(ReaderFile& file, PictureResult result) {
  const bool clean = file.Close();
  // A reader's own error code wins over the general input/output error.
  if (!clean && result == picture_result::Done) return picture_result::IoError;
  return result;
}
