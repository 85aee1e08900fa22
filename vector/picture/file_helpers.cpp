/*
 * Gives picture readers and writers their file-name, text and byte-order helpers. InitFileHelpers
 * has to run before names are assigned, because LongNames starts false and NameToOpen then passes
 * names through as given. The text routines work on the buffer_pos and buffer_end of the TextFile
 * itself, so character reads, block reads and seeks can be mixed on one file without losing data.
 */
#include "vector/picture/file_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>

bool LongNames = false;

namespace {

constexpr std::uint16_t kNoLongNameService = 0x7100;

// Leaves value untouched when c is no digit of the base, so in base 10 a letter ends the number.
bool IsDigitOfBase(char c, int base, int& value) {
  if (c >= '0' && c <= '9') {
    value = c - '0';
    return true;
  }
  if (base == 16) {
    if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
      return true;
    }
    if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
      return true;
    }
  }
  return false;
}

// The name a file record keeps: the short path form when long names are
// available and the service answers, the name as given otherwise.
std::string NameToOpen(const char* name) {
  std::string assigned = name ? name : "";
  if (!LongNames) return assigned;
  std::string short_name;
  if (dos::LongNameShortPath(assigned, short_name) == 0) return short_name;
  return assigned;
}

}  // namespace

bool DetectLongNames() {
  if (dos::DosVersion().major < 7) return false;
  std::string directory;
  // Any answer other than the "no such service" code, even a different error, shows that the
  // service exists.
  return dos::LongNameCurrentDirectory(0, directory) != kNoLongNameService;
}

void InitFileHelpers() { LongNames = DetectLongNames(); }

void AssignLongName(dos::File& file, const char* name) { dos::Assign(file, NameToOpen(name)); }

void AssignTextLongName(dos::TextFile& file, const char* name) {
  dos::AssignText(file, NameToOpen(name));
}

std::int32_t TextFilePos(dos::TextFile& file) {
  std::uint32_t position = 0;
  if (dos::MovePointer(file.handle, 0, 1, position) != 0) return -1;
  // The handle already stands behind the whole buffer, so the unread part is taken off: handle at
  // 256, buffer_pos 100 and buffer_end 128 give 228.
  const std::size_t unread = file.buffer_end > file.buffer_pos ? file.buffer_end - file.buffer_pos : 0;
  return static_cast<std::int32_t>(position - unread);
}

std::int32_t TextSeek(dos::TextFile& file, std::int32_t position) {
  // Emptying the buffer first makes the next read refill from the new position; it stays empty
  // even if the move fails.
  file.buffer_pos = 0;
  file.buffer_end = 0;
  std::uint32_t at = 0;
  const int error = dos::MovePointer(file.handle, position, 0, at);
  if (error != 0) {
    dos::SetIoResult(error);
    return -1;
  }
  return static_cast<std::int32_t>(at);
}

std::uint32_t TextBlockRead(dos::TextFile& file, void* target, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(target);
  std::uint32_t copied = 0;
  while (copied < count) {
    if (file.buffer_pos >= file.buffer_end) {
      if (dos::PendingIoResult() != 0 || !dos::FillTextBuffer(file)) break;
    }
    const std::size_t available = file.buffer_end - file.buffer_pos;
    const std::size_t take = std::min<std::size_t>(available, count - copied);
    std::memcpy(out + copied, file.buffer + file.buffer_pos, take);
    file.buffer_pos += take;
    copied += static_cast<std::uint32_t>(take);
  }
  if (copied < count) std::memset(out + copied, 0, count - copied);
  return copied;
}

char ReadTextChar(dos::TextFile& file) { return dos::ReadChar(file); }

std::uint16_t ReadNumber(dos::TextFile& file, char& current) {
  int digit = 0;
  // The character is tested before the end of file, so a digit that is the file's last character
  // still counts. A minus sign is skipped like other text.
  while (!(current >= '0' && current <= '9')) {
    if (dos::TextEof(file)) return 0;
    current = ReadTextChar(file);
  }
  int base = 10;
  std::uint16_t value = 0;
  // At the end of the file ReadTextChar gives Ctrl-Z, which ends the number.
  if (current == '0') {
    current = ReadTextChar(file);
    if (current == 'x') {
      base = 16;
      current = ReadTextChar(file);
    }
  }
  while (IsDigitOfBase(current, base, digit)) {
    // The cast wraps modulo 65536, so "65537" gives 1.
    value = static_cast<std::uint16_t>(value * base + digit);
    current = ReadTextChar(file);
  }
  return value;
}

void WriteHexByte(dos::TextFile& file, std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  const char text[2] = {kDigits[value >> 4], kDigits[value & 15]};
  dos::WriteText(file, std::string_view(text, 2));
}

std::uint16_t SameWord(std::uint16_t value) { return value; }
std::uint16_t SwapWord(std::uint16_t value) {
  return static_cast<std::uint16_t>(value << 8 | value >> 8);
}
std::uint32_t SameLong(std::uint32_t value) { return value; }
// 0x12345678 becomes 0x78563412.
std::uint32_t SwapLong(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
std::int16_t MinInt(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
