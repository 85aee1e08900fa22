/*
 * Reads words, line ends and two-digit hexadecimal bytes from a text file, one character at a
 * time. Each read goes through NextChar, which tests for the end of the file first and then leaves
 * its output alone. Nothing but the file position lasts between calls, so a separator that ends a
 * word is already consumed and survives only in `current`.
 */
#include "vector/picture/text_words.h"

namespace {

constexpr char kEndOfFile = 26;

bool IsSeparator(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool NextChar(dos::TextFile& file, char& c) {
  if (dos::TextEof(file)) return false;
  c = dos::ReadChar(file);
  return true;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string ReadWord(dos::TextFile& file, char& current) {
  std::string word;
  char c = 0;
  do {
    if (!NextChar(file, c)) {
      current = kEndOfFile;
      return word;
    }
  } while (IsSeparator(c));
  while (!IsSeparator(c)) {
    if (word.size() < kMaxWordLength) word.push_back(c);
    if (!NextChar(file, c)) {
      current = kEndOfFile;
      return word;
    }
  }
  current = c;
  return word;
}

void SkipTextLine(dos::TextFile& file) {
  char c = 0;
  while (NextChar(file, c))
    if (c == '\n' || c == '\r') return;
}

std::uint8_t ReadTextHexByte(dos::TextFile& file) {
  char c = 0;
  do {
    if (!NextChar(file, c)) return 0;
    c = UpperAscii(c);
  } while (!IsHexDigit(c));
  const int high = c <= '9' ? c - '0' : c - 'A' + 10;
  char next = kEndOfFile;
  NextChar(file, next);
  int low = UpperAscii(next) - 48;
  // Letters lie seven codes beyond the digits: for "3f", 'F' gives 70 - 48 = 22, then 15, and the
  // byte is 0x3F.
  if (low > 9) low -= 7;
  // The second character is not checked, so its bits are ORed in as they
  // come: a non-digit may reach into the high half.
  return static_cast<std::uint8_t>(((high << 4) | low) & 0xFF);
}
