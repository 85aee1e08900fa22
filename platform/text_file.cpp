/*
 * Buffers text between callers and a device that is reached through the function pointers in the
 * record. A record is first assigned, then opened for input or output, used, and closed. Reading
 * takes bytes from the buffer and calls in_out when it runs dry, while writing fills the same
 * buffer and calls in_out when it is full. Failures are stored in a shared pending result, which
 * makes later opens, reads, writes and closes return early while it is set.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_file.h"

namespace dos {
namespace {

int DiskInput(TextFile& file) {
  // Emptied before the read, so a failing read leaves no stale bytes to be taken as input.
  file.buffer_pos = 0;
  file.buffer_end = 0;
  for (;;) {
    const ssize_t n = read(file.handle, file.buffer, file.buffer_size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    // At the end of the data read gives 0, so buffer_end stays 0 and the call still succeeds;
    // FillTextBuffer sees the end from the empty buffer.
    file.buffer_end = static_cast<std::size_t>(n);
    return 0;
  }
}

int DiskOutput(TextFile& file) {
  std::size_t done = 0;
  // write may accept fewer bytes than asked. With 128 waiting and 100 taken, the next round sends
  // the remaining 28 from offset 100.
  while (done < file.buffer_pos) {
    const ssize_t n = write(file.handle, file.buffer + done, file.buffer_pos - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The unsent bytes are dropped on failure, which keeps buffer_pos usable and stops a later
      // close from sending them again.
      file.buffer_pos = 0;
      return DosErrorFromErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  file.buffer_pos = 0;
  return 0;
}

int DiskClose(TextFile& file) {
  if (file.handle <= STDERR_FILENO) return 0;  // the standard handles stay open
  return close(file.handle) == 0 ? 0 : DosErrorFromErrno(errno);
}

// Opens by name for the mode the caller set; an empty name is a standard handle.
int DiskOpen(TextFile& file, bool append) {
  const bool standard = file.name.empty();
  if (file.mode == TextFile::Mode::kInput) {
    file.handle = standard ? STDIN_FILENO : open(file.name.c_str(), O_RDONLY | O_CLOEXEC);
    file.in_out = DiskInput;
    file.flush = nullptr;
  } else {
    // Both variants create a missing file. Append places each write at the end, while the other
    // cuts an existing file to zero length.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    file.handle = standard ? STDOUT_FILENO : open(file.name.c_str(), flags, 0666);
    file.in_out = DiskOutput;
    // Output to a standard handle reaches it at once; disk files when the buffer fills.
    file.flush = standard ? DiskOutput : nullptr;
  }
  file.close = DiskClose;
  // errno still belongs to open here, as just pointer assignments come in between.
  if (file.handle < 0) return OpenError(errno, file.name);
  return 0;
}

int DiskOpenNew(TextFile& file) { return DiskOpen(file, false); }
int DiskOpenAppend(TextFile& file) { return DiskOpen(file, true); }

void Record(int code) {
  if (code != 0) SetIoResult(code);
}

void OpenText(TextFile& file, TextFile::Mode mode, bool append) {
  if (PendingIoResult() != 0) return;
  // Reopening an open record closes it first, which also writes out its buffered output.
  if (file.mode != TextFile::Mode::kClosed) CloseText(file);
  if (file.open == nullptr) {
    SetIoResult(kFileNotAssigned);
    return;
  }
  // Set before the open function runs, because DiskOpen chooses the handle and the device
  // functions by it.
  file.mode = mode;
  file.buffer_pos = 0;
  file.buffer_end = 0;
  // The two disk functions are swapped to suit the call, since an earlier open may have left the
  // other one. A device's own open function matches neither and stays in place.
  if (append && file.open == DiskOpenNew) file.open = DiskOpenAppend;
  if (!append && file.open == DiskOpenAppend) file.open = DiskOpenNew;
  const int code = file.open(file);
  if (code != 0) {
    // Back to closed, so later reads and writes are refused by ReadyFor.
    file.mode = TextFile::Mode::kClosed;
    SetIoResult(code);
  }
}

bool ReadyFor(TextFile& file, TextFile::Mode mode) {
  if (PendingIoResult() != 0) return false;
  // A matching mode passes. Otherwise the error depends on the case: reading a record open for
  // output gives kFileNotOpenForInput, and a closed one gives kFileNotOpen.
  if (file.mode == mode) return true;
  SetIoResult(file.mode == TextFile::Mode::kClosed ? kFileNotOpen
              : mode == TextFile::Mode::kInput     ? kFileNotOpenForInput
                                                   : kFileNotOpenForOutput);
  return false;
}

void RunFlush(TextFile& file) {
  if (file.flush != nullptr && PendingIoResult() == 0) Record(file.flush(file));
}

// Next byte without taking it; -1 at the end of the data.
int PeekByte(TextFile& file) {
  if (file.buffer_pos >= file.buffer_end && !FillTextBuffer(file)) return -1;
  // The byte is unsigned, so 255 comes back as 255 and cannot be mistaken for the -1 of the end.
  return file.buffer[file.buffer_pos];
}

}  // namespace

void AssignText(TextFile& file, std::string_view name) {
  // An open record is left alone, which keeps its handle and its buffered bytes from being lost.
  if (file.mode != TextFile::Mode::kClosed) return;
  file.name.assign(name);
  file.handle = -1;
  file.buffer = file.inline_buffer;
  file.buffer_size = kTextInlineBuffer;
  file.buffer_pos = file.buffer_end = 0;
  file.open = DiskOpenNew;
  file.in_out = file.flush = file.close = nullptr;
}

void ResetText(TextFile& file) { OpenText(file, TextFile::Mode::kInput, false); }
void RewriteText(TextFile& file) { OpenText(file, TextFile::Mode::kOutput, false); }
void AppendText(TextFile& file) { OpenText(file, TextFile::Mode::kOutput, true); }

void CloseText(TextFile& file) {
  if (PendingIoResult() != 0) return;
  if (file.mode == TextFile::Mode::kClosed) {
    SetIoResult(kFileNotOpen);
    return;
  }
  int code = 0;
  // Waiting output must go out while the handle is still open.
  if (file.mode == TextFile::Mode::kOutput && file.buffer_pos > 0 && file.in_out != nullptr)
    code = file.in_out(file);
  // Runs even when the write above failed, so the device is still closed; the write's error then
  // takes precedence over the close error.
  const int close_code = file.close != nullptr ? file.close(file) : 0;
  file.mode = TextFile::Mode::kClosed;
  file.handle = -1;
  file.buffer_pos = file.buffer_end = 0;
  Record(code != 0 ? code : close_code);
}

void FlushText(TextFile& file) {
  if (!ReadyFor(file, TextFile::Mode::kOutput)) return;
  // Calls in_out directly, since flush is null for named disk files.
  if (file.buffer_pos > 0 && file.in_out != nullptr) Record(file.in_out(file));
}

bool FillTextBuffer(TextFile& file) {
  if (!ReadyFor(file, TextFile::Mode::kInput)) return false;
  if (file.in_out == nullptr) return false;
  const int code = file.in_out(file);
  if (code != 0) {
    file.buffer_pos = file.buffer_end = 0;
    SetIoResult(code);
    return false;
  }
  // False without a pending result means the end of the data; after a failure the result is
  // pending as well.
  return file.buffer_end > file.buffer_pos;
}

char ReadChar(TextFile& file) {
  // 26 is also returned when the file is not ready. A byte 26 in the data looks the same, so
  // TextEof is what tells them apart.
  if (!ReadyFor(file, TextFile::Mode::kInput)) return 26;
  const int c = PeekByte(file);
  if (c < 0) return 26;
  ++file.buffer_pos;
  return static_cast<char>(c);
}

bool TextEof(TextFile& file) {
  if (!ReadyFor(file, TextFile::Mode::kInput)) return true;
  // May have to fill the buffer to find out, so on a terminal it can wait for input.
  return PeekByte(file) < 0;
}

void ReadLine(TextFile& file, std::string& line, std::size_t max_length) {
  line.clear();
  if (!ReadyFor(file, TextFile::Mode::kInput)) return;
  for (;;) {
    const int c = PeekByte(file);
    if (c < 0) return;
    ++file.buffer_pos;
    if (c == '\n') return;
    if (c == '\r') {
      if (file.buffer_pos < file.buffer_end && file.buffer[file.buffer_pos] == '\n')
        ++file.buffer_pos;
      return;
    }
    // Extra characters are consumed but not kept: with a limit of 3, "abcdef" gives "abc" and the
    // next call starts on the following line.
    if (line.size() < max_length) line.push_back(static_cast<char>(c));
  }
}

void WriteText(TextFile& file, std::string_view text) {
  if (!ReadyFor(file, TextFile::Mode::kOutput)) return;
  for (const char c : text) {
    // Tested before storing, so exactly 128 bytes fit the inline buffer and the 129th sends them.
    // in_out must set buffer_pos back to 0, or the store below would run past the buffer.
    if (file.buffer_pos >= file.buffer_size) {
      if (file.in_out == nullptr) return;
      Record(file.in_out(file));
      if (PendingIoResult() != 0) return;
    }
    file.buffer[file.buffer_pos++] = static_cast<std::uint8_t>(c);
  }
  RunFlush(file);
}

void WriteChar(TextFile& file, char c) { WriteText(file, std::string_view(&c, 1)); }

void WriteLine(TextFile& file, std::string_view text) {
  if (!ReadyFor(file, TextFile::Mode::kOutput)) return;
  // One write call, so the device sees the line and its end together.
  std::string whole(text);
  whole += "\r\n";
  WriteText(file, whole);
}

TextFile& Input() {
  static TextFile* file = [] {
    static TextFile input;
    AssignText(input, "");
    // DiskOpen is called directly rather than through ResetText, so a result that is already
    // pending does not prevent the binding.
    input.mode = TextFile::Mode::kInput;
    DiskOpen(input, false);
    return &input;
  }();
  return *file;
}

TextFile& Output() {
  static TextFile* file = [] {
    static TextFile output;
    AssignText(output, "");
    output.mode = TextFile::Mode::kOutput;
    DiskOpen(output, false);
    return &output;
  }();
  return *file;
}

}  // namespace dos
