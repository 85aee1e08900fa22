#include "base/tokenizer.h"

#include <sys/stat.h>

#include "base/c_locale.h"
#include "base/dyn_string.h"

namespace {

// The C locale's classification: the readers never change with the user's locale.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(int c) { return c == '\n' || c == '\r'; }
int UpperOf(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
bool IsNumberChar(int c) { return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// Where a reader leaves the character that ended its token: in the caller's
// variable, or pushed back into the file. The end of the file is never pushed back.
class CurrentChar {
 public:
  CurrentChar(std::FILE* file, int* current) : file_(file), current_(current) {}
  int Start() const { return current_ ? *current_ : ' '; }
  void HandBack(int c) const {
    if (current_)
      *current_ = c;
    else if (c != EOF)
      std::ungetc(c, file_);
  }
  // The character is consumed in either style (only the variable sees it).
  void Keep(int c) const {
    if (current_) *current_ = c;
  }
  bool HasVariable() const { return current_ != nullptr; }

 private:
  std::FILE* file_;
  int* current_;
};

}  // namespace

std::int32_t ReadInt(std::FILE* file, int* current, bool* ok) {
  const CurrentChar cur(file, current);
  if (ok) *ok = false;
  int c = cur.Start();
  while (IsSpace(c) || c == 0) {
    c = std::getc(file);
    if (c == EOF || IsLineEnd(c)) {  // no number is looked for on the next line
      cur.HandBack(c);
      return 0;
    }
  }
  const bool negative = c == '-';
  if (negative) c = std::getc(file);
  if (!IsDigit(c)) {
    cur.HandBack(c);
    return 0;
  }
  // Unsigned arithmetic: a long digit string wraps instead of overflowing.
  std::uint32_t value = 0;
  while (IsDigit(c)) {
    value = value * 10u + static_cast<std::uint32_t>(c - '0');
    c = std::getc(file);
  }
  cur.HandBack(c);
  if (ok) *ok = true;
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

double ReadDouble(std::FILE* file, int* current) {
  const CurrentChar cur(file, current);
  constexpr int kMaxText = 31;
  char text[kMaxText + 1];
  int n = 0;
  if (cur.HasVariable() && *current != EOF) text[n++] = static_cast<char>(*current);
  bool full = false;
  for (;;) {
    const int c = std::getc(file);
    if (!IsNumberChar(c)) {
      cur.HandBack(c);
      break;
    }
    text[n++] = static_cast<char>(c);
    if (n == kMaxText) {
      full = true;
      break;
    }
  }
  // A full text keeps its last character to itself (it is not handed back
  // as well); the variable style still receives the character after it.
  if (full && cur.HasVariable()) *current = std::getc(file);
  text[n] = '\0';
  return n == 0 ? 0.0 : ParseDoubleC(text);
}

void ReadToken(std::FILE* file, char* buffer, int max_len, int* current) {
  if (!buffer || max_len <= 0) return;
  const CurrentChar cur(file, current);
  int c = cur.Start();
  while (IsSpace(c) || c == 0) {
    c = std::getc(file);
    if (c == EOF) {
      buffer[0] = '\0';
      cur.HandBack(c);
      return;
    }
  }
  int n = 0;
  while (c != EOF && !IsSpace(c) && n < max_len - 1) {
    buffer[n++] = static_cast<char>(c);
    c = std::getc(file);
  }
  cur.HandBack(c);
  buffer[n] = '\0';
}

void SkipLine(std::FILE* file, int* current) {
  const CurrentChar cur(file, current);
  int c = cur.Start();
  while (!IsLineEnd(c) && c != EOF) c = std::getc(file);
  cur.Keep(c);
}

String& ReadLine(std::FILE* file, String& s, int count) {
  s.Erase();
  char chunk[256];
  std::uint32_t held = 0;
  for (long taken = 0; count <= 0 || taken < count; ++taken) {
    const int c = std::getc(file);
    if (c == EOF || c == '\n') break;
    if (c == '\r' || c == 0) continue;
    chunk[held++] = static_cast<char>(c);
    if (held == sizeof chunk) {
      s.Append(chunk, held);
      held = 0;
    }
  }
  if (held != 0) s.Append(chunk, held);
  return s;
}

std::uint8_t ReadHexByte(std::FILE* file) {
  int c;
  do {
    c = std::getc(file);
    if (c == EOF) return 0;
    c = UpperOf(c);
  } while (!IsDigit(c) && !(c >= 'A' && c <= 'F'));
  const int high = IsDigit(c) ? c - '0' : c - 'A' + 10;
  const int next = std::getc(file);
  int low = 0;
  if (next != EOF) {
    low = UpperOf(next) - 48;
    if (low > 9) low -= 7;
  }
  return static_cast<std::uint8_t>(((high << 4) | low) & 0xFF);
}

long FileSize(std::FILE* file) {
  struct stat info;
  if (!file || fstat(fileno(file), &info) != 0) return -1;
  return static_cast<long>(info.st_size);
}
