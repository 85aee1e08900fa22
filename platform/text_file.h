#pragma once
// Text files of the run time: a buffered record with device functions, so
// that a device (the console) can take the place of a disk file behind the
// same read and write calls.
//
// Results follow dos_file.h: failures record a pending input/output result,
// and every operation does nothing while one is pending.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

struct TextFile;

// A device function returns 0 or a DOS error code, which the caller records
// as the pending result.
using TextFunction = int (*)(TextFile& file);

inline constexpr std::size_t kTextInlineBuffer = 128;

struct TextFile {
  enum class Mode { kClosed, kInput, kOutput };

  int handle = -1;
  Mode mode = Mode::kClosed;
  std::size_t buffer_size = kTextInlineBuffer;
  std::size_t buffer_pos = 0;  // next byte to read, or bytes waiting to be written
  std::size_t buffer_end = 0;  // end of the valid input in the buffer
  std::uint8_t* buffer = inline_buffer;
  // open: called by ResetText/RewriteText (mode already set); it installs
  // in_out, flush and close. in_out fills the buffer (input: buffer_pos = 0,
  // buffer_end = bytes) or empties it (output: writes buffer_pos bytes and
  // sets buffer_pos = 0). flush runs after every read or write call.
  TextFunction open = nullptr;
  TextFunction in_out = nullptr;
  TextFunction flush = nullptr;
  TextFunction close = nullptr;
  std::string name;
  std::uint8_t inline_buffer[kTextInlineBuffer] = {};

  TextFile() = default;
  // The buffer pointer refers into the record itself, so records do not move.
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

// Assigns a disk file name (an empty name means standard input or output)
// and installs the disk device functions.
void AssignText(TextFile& file, std::string_view name);
// Opens for reading / creates for writing / opens at the end for writing.
void ResetText(TextFile& file);
void RewriteText(TextFile& file);
void AppendText(TextFile& file);
void CloseText(TextFile& file);
// Empties the output buffer through the device.
void FlushText(TextFile& file);

// Reading. ReadChar returns the next byte, or 26 (Ctrl-Z) at the end of the
// file, as the run time does. TextEof tells whether no byte is left.
// FillTextBuffer refills an exhausted input buffer (false at the end or on
// an error).
bool FillTextBuffer(TextFile& file);
char ReadChar(TextFile& file);
bool TextEof(TextFile& file);
// Reads up to the line end (CR LF, LF or CR) into `line`, keeping at most
// max_length characters of it, and consumes the line end.
void ReadLine(TextFile& file, std::string& line, std::size_t max_length = 255);

// Writing: bytes go through the buffer and the device; the flush function
// runs after each call.
void WriteText(TextFile& file, std::string_view text);
void WriteChar(TextFile& file, char c);
// WriteText followed by the DOS line end CR LF.
void WriteLine(TextFile& file, std::string_view text = {});

// The run time's standard text files, bound at start to handles 0 and 1 as
// disk files; the console rebinds them to itself.
TextFile& Input();
TextFile& Output();

}  // namespace dos
