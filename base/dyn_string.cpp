/*
 * Stores, edits and joins NUL-terminated texts with 32-bit lengths. Whole texts are copied in by
 * AssignBytes and added by AppendBytes; beneath them MakeBuffer obtains a new block and Grow
 * enlarges the one in use. Operations that give a new String work out its total length in 64 bits
 * first, then append the parts into one buffer of that size. Numbers and printf output are
 * produced in temporaries before the target changes. The owned_ flag decides whether text_ may be
 * written, reallocated or freed, so it has to change together with text_.
 */
#include "base/dyn_string.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "base/c_locale.h"
#include "base/memory.h"

using string_error::kNoRoom;
using string_error::kOutOfMemory;

namespace {

// A 64-bit constant, so sums of 32-bit lengths can be compared with it before they are narrowed,
// without wrapping first.
constexpr std::uint64_t kMaxLength = UINT32_MAX;

// The C locale's white-space and case tables: texts of the library never
// change meaning with the user's locale.
bool IsSpace(char c) {
  // Comparing characters directly also works where char is signed and the value is negative, which
  // std::isspace must not be given.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
// Only the 26 ASCII letters change; bytes from 128 up, such as the parts of a UTF-8 character,
// pass through as they are.
char UpperOf(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char LowerOf(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Formatted text of a printf call, measured and produced in one pass when it
// is short. It is produced before the target String changes, so arguments may
// point into that String's own text.
class FormattedText {
 public:
  FormattedText(const char* format, std::va_list args) {
    std::va_list again;
    // The first formatting pass uses up args, so a second pass over the same arguments needs its
    // own copy, taken beforehand.
    va_copy(again, args);
    const int n = VFormatC(local_, sizeof local_, format, args);
    // A negative result, a formatting error, leaves length_ at 0 and is thus handled like an empty
    // text.
    if (n > 0) {
      length_ = static_cast<std::uint32_t>(n);
      // n does not count the terminator: 255 characters just fit the 256 bytes of local_, while
      // 256 need a heap block of 257.
      if (length_ >= sizeof local_) {
        heap_ = static_cast<char*>(MemAlloc(length_ + std::size_t{1}));
        if (heap_)
          VFormatC(heap_, length_ + std::size_t{1}, format, again);
        else
          failed_ = true;
      }
    }
    va_end(again);
  }
  ~FormattedText() { MemFree(heap_); }
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  std::uint32_t Length() const { return length_; }
  bool Failed() const { return failed_; }
  // Callers look at Length and Failed first: after a failed allocation length_ still holds the
  // full length, but local_ has only the cut-off beginning.
  const char* Data() const { return heap_ ? heap_ : local_; }

 private:
  char local_[256];
  char* heap_ = nullptr;
  std::uint32_t length_ = 0;
  bool failed_ = false;
};

// The text printf gives for "%ld", "%lu" and "%g" in the C locale, made
// without consulting any locale.
class NumberText {
 public:
  template <class T>
  explicit NumberText(T value) {
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
      r = std::to_chars(chars_, chars_ + sizeof chars_, value, std::chars_format::general, 6);
    else
      r = std::to_chars(chars_, chars_ + sizeof chars_, value);
    // to_chars writes no terminator, so the text is only usable together with its length.
    length_ = static_cast<std::uint32_t>(r.ptr - chars_);
  }
  const char* Chars() const { return chars_; }
  std::uint32_t Length() const { return length_; }

 private:
  char chars_[32];  // "-1.79769e+308" and every 64-bit integer fit
  std::uint32_t length_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- C texts

const char* StrChr(const char* text, int ch) { return text ? std::strchr(text, ch) : nullptr; }

const char* StrStr(const char* text, const char* what) {
  return (text && what) ? std::strstr(text, what) : nullptr;
}

int StrCmp(const char* a, const char* b) {
  // A null a equals a null or empty b and sorts before anything else; strcmp itself must not be
  // given null.
  if (!a) return (b && *b) ? -1 : 0;
  if (!b) return *a ? 1 : 0;
  return std::strcmp(a, b);
}

int StrNCmp(const char* a, const char* b, std::uint32_t n) {
  if (!a) return (b && *b) ? -1 : 0;
  if (!b) return *a ? 1 : 0;
  return std::strncmp(a, b, n);
}

std::uint32_t StrLen(const char* text) {
  if (!text) return 0;
  const std::size_t n = std::strlen(text);
  // A longer text is given as UINT32_MAX instead of being wrapped to a small, plausible length.
  return n > kMaxLength ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

// ---------------------------------------------------------------- String

namespace {

// A run of characters that goes into a new String.
struct Piece {
  const char* chars = nullptr;
  std::uint64_t count = 0;
};

// The pieces joined into a new String with a buffer for exactly their total;
// an overlong total is an out-of-memory failure. No characters: the empty form.
String Joined(std::initializer_list<Piece> pieces) {
  std::uint64_t total = 0;
  // The 64-bit sum of a few 32-bit counts cannot overflow, so the limit test that follows sees the
  // true total.
  for (const Piece& p : pieces) total += p.count;
  String s;
  if (total > kMaxLength) {
    ReportError(kOutOfMemory, &s);
    return s;
  }
  if (total == 0) return s;
  // The capacity is at least the total, so the appends below neither reallocate nor run out of
  // room. "Hel" and "lo" give a total of 5 and a block of 6 bytes.
  String joined(String::Room{static_cast<std::uint32_t>(total)});
  if (!joined.Text()) return s;  // reported while making the room
  // A piece with count 0 may have null chars, as the empty form does; Append ignores it.
  for (const Piece& p : pieces) joined.Append(p.chars, static_cast<std::uint32_t>(p.count));
  return joined;
}

}  // namespace

String::String(const char* text) { AssignBytes(text, StrLen(text), true); }

// The copy of a borrowed text owns its buffer, and the copy of an "" that has a buffer is the
// empty form without one.
String::String(const String& other) { AssignBytes(other.text_, other.length_, true); }

String::String(String&& other) noexcept
    : text_(other.text_), capacity_(other.capacity_), length_(other.length_), owned_(other.owned_) {
  // Without this both Strings would free the same buffer. A borrowed text stays borrowed after the
  // move.
  other.Reset();
}

String::String(char ch) {
  if (ch != '\0') AssignBytes(&ch, 1, true);
}

String::String(Room room) {
  if (MakeBuffer(room.chars))
    text_[0] = '\0';
  else
    ReportError(kOutOfMemory, this);
}

String::String(const char* bytes, std::uint32_t count) {
  if (!bytes) return;
  // The text ends at the first zero byte, so that length_ agrees with what strlen would find.
  const void* zero = std::memchr(bytes, '\0', count);
  const std::uint32_t length =
      zero ? static_cast<std::uint32_t>(static_cast<const char*>(zero) - bytes) : count;
  if (length == 0) return;
  // The buffer is sized for count, not for the shorter length: the 5 bytes a, b, zero, c, d give
  // length 2 and capacity 5.
  if (!MakeBuffer(count)) {
    ReportError(kOutOfMemory, this);
    return;
  }
  std::memcpy(text_, bytes, length);
  text_[length] = '\0';
  length_ = length;
}

String String::Borrow(const char* text) {
  String s;
  const std::uint32_t length = StrLen(text);
  if (length == 0) return s;
  s.text_ = const_cast<char*>(text);  // never written: owned_ is false
  s.length_ = length;
  s.owned_ = false;
  return s;
}

void String::Reset() {
  // Whoever calls this has already freed the buffer, handed it on, or never owned it; otherwise
  // the block is lost.
  text_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  owned_ = true;
}

void String::Erase() {
  // A borrowed text is merely forgotten, since its memory belongs to someone else.
  if (owned_) MemFree(text_);
  Reset();
}

bool String::IsOwnText(const char* p) const {
  // Compared as addresses: p may belong to another object entirely.
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  const auto begin = reinterpret_cast<std::uintptr_t>(text_);
  // The end is included, so a pointer to the terminator counts as own text too.
  return text_ && addr >= begin && addr <= begin + length_;
}

bool String::MakeBuffer(std::uint32_t chars) {
  // Adding in 64 bits keeps the largest length from wrapping. For 4 characters 6 & ~1 gives 6
  // bytes, for 5 characters 7 & ~1 gives 6 as well; both have capacity 5.
  const std::size_t bytes = static_cast<std::size_t>((std::uint64_t{chars} + 2) & ~std::uint64_t{1});
  char* buffer = static_cast<char*>(MemAlloc(bytes));
  if (!buffer) return false;
  // The old block is released only once the new one exists, so a failure changes nothing. The new
  // block is uninitialized, and the caller must write text and terminator.
  if (owned_) MemFree(text_);
  text_ = buffer;
  capacity_ = static_cast<std::uint32_t>(bytes - 1);
  length_ = 0;
  owned_ = true;
  return true;
}

String::Growth String::Grow(std::uint32_t chars) {
  if (capacity_ >= chars) return Growth::kDone;
  if (!owned_) return Growth::kCannotGrow;  // a borrowed text is never reallocated
  if (capacity_ != 0) {
    // Growth is exact, without spare room: going from capacity 5 to 8 asks for 9 bytes, and the
    // next longer append reallocates again. Code that knows its final size saves this by reserving
    // first.
    void* grown = MemRealloc(text_, std::uint64_t{chars} + 1);
    if (!grown) {
      ReportError(kOutOfMemory, this);  // the old text stays as it was
      return Growth::kReported;
    }
    text_ = static_cast<char*>(grown);
    capacity_ = chars;
    return Growth::kDone;
  }
  // An owned text without capacity holds nothing worth keeping.
  Erase();
  if (!MakeBuffer(chars)) {
    if (chars != 0) {
      ReportError(kOutOfMemory, this);
      return Growth::kReported;
    }
    return Growth::kCannotGrow;
  }
  text_[0] = '\0';
  return Growth::kDone;
}

// The result can be dropped because Grow has already reported a lack of memory.
void String::Reserve(std::uint32_t chars) { Grow(chars); }

void String::AssignBytes(const char* bytes, std::uint32_t count, bool renew_when_full) {
  if (count == 0 || !bytes) {
    // An owned buffer is kept for reuse and holds "", so Text is not null afterwards; a borrowed
    // text is let go, which gives the empty form.
    if (owned_ && text_) {
      text_[0] = '\0';
      length_ = 0;
    } else {
      Erase();
    }
    return;
  }
  // With capacity 5 and 5 new characters, renew_when_full makes a new buffer, while without it the
  // present one is reused. A borrowed text always needs a new one.
  const bool renew =
      !owned_ || !text_ || (renew_when_full ? count >= capacity_ : count > capacity_);
  if (owned_ && IsOwnText(bytes)) {  // a part of this text
    if (!renew) {
      // Source and target lie in the same buffer and may overlap, which memcpy does not allow.
      std::memmove(text_, bytes, count);
      text_[count] = '\0';
      length_ = count;
      return;
    }
    // The new buffer is filled before the old one, which holds the bytes, is freed.
    String renewed;
    if (!renewed.MakeBuffer(count)) {
      Erase();
      ReportError(kOutOfMemory, this);
      return;
    }
    std::memcpy(renewed.text_, bytes, count);
    renewed.text_[count] = '\0';
    renewed.length_ = count;
    *this = std::move(renewed);
    return;
  }
  // Bytes from a borrowed text remain readable here even when they are this String's own, because
  // MakeBuffer frees only owned blocks.
  if (renew && !MakeBuffer(count)) {
    Erase();
    ReportError(kOutOfMemory, this);
    return;
  }
  std::memcpy(text_, bytes, count);
  text_[count] = '\0';
  length_ = count;
}

void String::AppendBytes(const char* bytes, std::uint32_t count, bool report_cannot_grow_only) {
  if (count == 0 || !bytes) return;
  if (std::uint64_t{length_} + count > kMaxLength) {
    // The length cannot be represented: as for memory that cannot be had.
    ReportError(kOutOfMemory, this);
    ReportError(kNoRoom, this);
    return;
  }
  const std::uint32_t new_length = length_ + count;
  const bool own = owned_ && IsOwnText(bytes);
  // The position is kept as an offset because Grow may move the block and leave the pointer
  // dangling, as in s += s.
  const std::size_t offset = own ? static_cast<std::size_t>(bytes - text_) : 0;
  const Growth growth = Grow(new_length);
  if (!text_ || capacity_ < new_length) {
    // Without report_cannot_grow_only a lack of memory gives two reports, 0x101 from Grow and then
    // 0x106; with it, 0x106 comes only when Grow stayed silent.
    if (!report_cannot_grow_only || growth == Growth::kCannotGrow) ReportError(kNoRoom, this);
    return;
  }
  if (own) bytes = text_ + offset;  // the text may have moved while growing
  std::memmove(text_ + length_, bytes, count);
  length_ = new_length;
  text_[length_] = '\0';
}

String& String::operator=(const char* text) {
  AssignBytes(text, StrLen(text), true);
  return *this;
}

String& String::operator=(const String& other) {
  // Equal pointers occur with two empty forms or when one String borrows the other's text; nothing
  // needs copying then, and the borrower goes on borrowing.
  if (&other == this || other.text_ == text_) return *this;
  AssignBytes(other.text_, other.length_, false);
  return *this;
}

String& String::operator=(String&& other) noexcept {
  if (&other == this) return *this;
  // The present text has to be freed before the fields are overwritten, as no other pointer to it
  // exists.
  Erase();
  text_ = other.text_;
  capacity_ = other.capacity_;
  length_ = other.length_;
  owned_ = other.owned_;
  other.Reset();
  return *this;
}

String& String::operator=(char ch) {
  if (ch == '\0') return *this = "";
  // Any owned buffer with room for one character is reused; MakeBuffer(1) otherwise takes 2 bytes,
  // for the character and its terminator.
  if (!owned_ || !text_ || capacity_ < 1) {
    if (!MakeBuffer(1)) {
      Erase();
      ReportError(kOutOfMemory, this);
      return *this;
    }
  }
  text_[0] = ch;
  text_[1] = '\0';
  length_ = 1;
  return *this;
}

String& String::operator=(long value) {
  const NumberText number(value);
  AssignBytes(number.Chars(), number.Length(), true);
  return *this;
}

String& String::operator=(unsigned long value) {
  const NumberText number(value);
  AssignBytes(number.Chars(), number.Length(), true);
  return *this;
}

String& String::operator=(double value) {
  const NumberText number(value);
  AssignBytes(number.Chars(), number.Length(), true);
  return *this;
}

String& String::operator+=(const char* text) {
  AppendBytes(text, StrLen(text), false);
  return *this;
}

String& String::operator+=(const String& other) {
  AppendBytes(other.text_, other.length_, false);
  return *this;
}

String& String::Append(const char* chars, std::uint32_t count) {
  AppendBytes(chars, count, false);
  return *this;
}

String& String::operator+=(char ch) {
  // Appending a zero byte would make length_ count a character that C functions do not see, so it
  // is ignored.
  if (ch != '\0') AppendBytes(&ch, 1, true);
  return *this;
}

String& String::operator+=(long value) {
  const NumberText number(value);
  AppendBytes(number.Chars(), number.Length(), false);
  return *this;
}

String& String::operator+=(unsigned long value) {
  const NumberText number(value);
  AppendBytes(number.Chars(), number.Length(), false);
  return *this;
}

String& String::operator+=(double value) {
  const NumberText number(value);
  AppendBytes(number.Chars(), number.Length(), false);
  return *this;
}

String String::SubString(long pos, long n) const {
  if (length_ == 0 || pos < 0 || pos > static_cast<long>(length_) || n < 1) return String();
  // pos may equal the length: rest is then 0 and the result is the empty form. For "hello", pos 3
  // and n 10, rest is 2 and the result "lo".
  const std::uint64_t rest = length_ - static_cast<std::uint64_t>(pos);
  const std::uint64_t count = static_cast<std::uint64_t>(n) < rest ? static_cast<std::uint64_t>(n) : rest;
  return Joined({{text_ + pos, count}});
}

bool String::MakeWritable() {
  if (owned_) return true;
  // AssignBytes makes a new buffer here whatever the length, because the text is not owned, and
  // the borrowed original stays unchanged.
  AssignBytes(text_, length_, true);  // copies the borrowed text into a buffer of its own
  return owned_;
}

void String::ToUpper() {
  if (length_ == 0 || !MakeWritable()) return;
  for (std::uint32_t i = 0; i < length_; ++i) text_[i] = UpperOf(text_[i]);
}

void String::ToLower() {
  if (length_ == 0 || !MakeWritable()) return;
  for (std::uint32_t i = 0; i < length_; ++i) text_[i] = LowerOf(text_[i]);
}

void String::Trim() {
  if (!text_) return;
  std::uint32_t begin = 0;
  std::uint32_t end = length_;
  while (begin < end && IsSpace(text_[begin])) ++begin;
  while (end > begin && IsSpace(text_[end - 1])) --end;
  // Returning early keeps a borrowed text borrowed when there is nothing to remove.
  if (begin == 0 && end == length_) return;
  // In an owned buffer the remaining part moves to the front: " ab " has begin 1 and end 3, so 2
  // characters move down by one. A borrowed text is replaced by an owned copy of that part.
  AssignBytes(text_ + begin, end - begin, false);
}

int String::Printf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = VPrintf(format, args);
  va_end(args);
  return n;
}

int String::AppendPrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const int n = VAppendPrintf(format, args);
  va_end(args);
  return n;
}

int String::VPrintf(const char* format, std::va_list args) {
  const FormattedText formatted(format, args);
  const std::uint32_t n = formatted.Length();
  if (n == 0 || formatted.Failed()) {
    Erase();
    if (formatted.Failed()) ReportError(kOutOfMemory, this);
    return 0;
  }
  // Grow refuses a borrowed text, so the String first becomes an owned empty form.
  if (!owned_) Reset();  // the borrowed text is left alone, not replaced in place
  Grow(n + 1);
  // Tests for n, not the n + 1 asked for: capacity n already leaves a byte for the terminator, so
  // a failed growth does no harm if the old buffer suffices.
  if (!text_ || capacity_ < n) {
    Erase();
    return 0;
  }
  std::memcpy(text_, formatted.Data(), std::size_t{n} + 1);
  length_ = n;
  return static_cast<int>(n);
}

int String::VAppendPrintf(const char* format, std::va_list args) {
  const FormattedText formatted(format, args);
  const std::uint32_t n = formatted.Length();
  // This cannot hide a failed allocation, since one is attempted only for texts of 256 characters
  // or more.
  if (n == 0) return 0;
  // Evaluated in 64 bits, so that the 32-bit sum passed to Grow below cannot wrap.
  if (formatted.Failed() || std::uint64_t{length_} + n + 1 > kMaxLength) {
    ReportError(kOutOfMemory, this);
    return 0;
  }
  const Growth growth = Grow(length_ + n + 1);
  if (!text_ || capacity_ < length_ + n) {
    // Only the borrowed case is reported here; when memory ran out Grow has already reported
    // 0x101.
    if (growth == Growth::kCannotGrow) ReportError(kNoRoom, this);
    return 0;
  }
  std::memcpy(text_ + length_, formatted.Data(), std::size_t{n} + 1);
  length_ += n;
  return static_cast<int>(n);
}

ErrorCode String::Check() {
  ErrorCode code = 0;
  if (!text_) {
    if (length_ != 0) code = string_error::kLengthMismatch;
    // A later finding replaces an earlier one, here and below, so the code returned names the last
    // problem found.
    if (capacity_ != 0) code = string_error::kCapacityWithoutText;
    Reset();
    return code;
  }
  if (!owned_) {  // never written: only the length can be repaired
    const std::uint32_t actual = StrLen(text_);
    if (actual != length_) code = string_error::kLengthMismatch;
    length_ = actual;
    if (length_ == 0) Reset();
    return code;
  }
  if (length_ > capacity_) {
    code = string_error::kLengthOverCapacity;
    length_ = capacity_;
  }
  // A zero planted in the last byte of the buffer stops StrLen from running past it. With capacity
  // 5 and no zero in the 6 bytes, actual is 5 and the remembered byte is not zero, which gives
  // kUnterminated; the planted zero stays as the repair.
  const char remembered = text_[capacity_];
  text_[capacity_] = '\0';
  const std::uint32_t actual = StrLen(text_);
  if (actual != length_) code = string_error::kLengthMismatch;
  if (actual == capacity_ && remembered != '\0') code = string_error::kUnterminated;
  length_ = actual;
  return code;
}

// ---------------------------------------------------------------- new Strings

String operator+(const String& a, const String& b) {
  return Joined({{a.Text(), a.Length()}, {b.Text(), b.Length()}});
}
String operator+(const String& a, const char* b) { return Joined({{a.Text(), a.Length()}, {b, StrLen(b)}}); }
String operator+(const char* a, const String& b) { return Joined({{a, StrLen(a)}, {b.Text(), b.Length()}}); }
String operator+(const String& a, char b) {
  // The address of the parameter is good for the whole call, and Joined copies the character
  // before returning. A zero character counts as no characters.
  return Joined({{a.Text(), a.Length()}, {&b, b != '\0' ? 1u : 0u}});
}
String operator+(char a, const String& b) {
  return Joined({{&a, a != '\0' ? 1u : 0u}, {b.Text(), b.Length()}});
}

String Repeat(const String& s, long count) {
  String result;
  if (count <= 0 || s.IsEmpty()) return result;
  // Dividing avoids an overflowing product, and the test above rules out a length of 0. With
  // length 3, counts up to 1431655765 pass.
  if (static_cast<std::uint64_t>(count) > kMaxLength / s.Length()) {
    ReportError(kOutOfMemory, &result);
    return result;
  }
  String repeated(String::Room{static_cast<std::uint32_t>(s.Length() * static_cast<std::uint64_t>(count))});
  if (!repeated.Text()) return result;
  for (long i = 0; i < count; ++i) repeated += s;
  return repeated;
}

String ToUpper(const char* text) {
  String s(text);
  s.ToUpper();
  return s;
}

String ToLower(const char* text) {
  String s(text);
  s.ToLower();
  return s;
}

String Delete(const String& s, long pos, long count) {
  const long length = s.Length();
  if (s.IsEmpty() || pos < 0 || pos >= length || count < 0) return String();
  // Cutting count by subtraction means pos + count below cannot overflow. "hello" with pos 3 and
  // count 10 cuts count to 2 and leaves "hel".
  if (count > length - pos) count = length - pos;
  const char* t = s.Text();
  return Joined({{t, static_cast<std::uint64_t>(pos)},
                 {t + pos + count, static_cast<std::uint64_t>(length - pos - count)}});
}

String Insert(const String& s, const String& ins, long pos) {
  if (pos < 0 || pos > static_cast<long>(s.Length())) return String();
  // Only pos 0 gets here for an empty s, so the result is simply a copy of ins.
  if (s.IsEmpty()) return ins;
  if (ins.IsEmpty()) return s;
  const char* t = s.Text();
  return Joined({{t, static_cast<std::uint64_t>(pos)},
                 {ins.Text(), ins.Length()},
                 {t + pos, s.Length() - static_cast<std::uint64_t>(pos)}});
}

String Replace(const String& s, const char* what, const char* with) {
  const std::uint32_t what_length = StrLen(what);
  const std::uint32_t with_length = StrLen(with);
  if (what_length == 0 || what_length > s.Length()) return s;
  const char* t = s.Text();
  std::uint64_t hits = 0;
  // Counts the hits first so that the result can be allocated once. The search resumes behind each
  // hit, so "aa" is found once in "aaa"; the second loop has to step the same way for the total to
  // be right.
  for (const char* p = std::strstr(t, what); p; p = std::strstr(p + what_length, what)) ++hits;
  if (hits == 0) return s;
  String result;
  const std::uint64_t kept = s.Length() - hits * what_length;
  // A division again, so that hits * with_length is formed only when the total fits.
  if (with_length != 0 && hits > (kMaxLength - kept) / with_length) {
    ReportError(kOutOfMemory, &result);
    return result;
  }
  // For "aXbX" with "X" replaced by "12", hits is 2, kept is 2 and the total is 2 + 2 * 2 = 6, the
  // length of "a12b12".
  const std::uint64_t total = kept + hits * with_length;
  if (total == 0) return result;
  String replaced(String::Room{static_cast<std::uint32_t>(total)});
  if (!replaced.Text()) return result;
  const char* from = t;
  for (const char* p = std::strstr(t, what); p; p = std::strstr(from, what)) {
    replaced.Append(from, static_cast<std::uint32_t>(p - from));
    replaced.Append(with, with_length);
    from = p + what_length;
  }
  // The rest behind the last hit, possibly nothing, completes the total.
  replaced.Append(from, static_cast<std::uint32_t>(t + s.Length() - from));
  return replaced;
}

String Replace(const String& s, const String& what, const String& with) {
  // An empty form passes null here, which counts as "": as what it returns s unchanged, as with it
  // deletes each hit.
  return Replace(s, what.Text(), with.Text());
}

String Trim(const String& s) {
  String trimmed(s);
  trimmed.Trim();
  // Trimming white space in place can leave "" with a buffer; a new String gives that buffer up
  // and returns the empty form.
  if (trimmed.IsEmpty()) return String();
  return trimmed;
}

String SubString(const char* text, long start, long n) {
  const std::uint32_t length = StrLen(text);
  if (length == 0 || start < 0 || start >= static_cast<long>(length) || n < 1) return String();
  const std::uint64_t rest = length - static_cast<std::uint64_t>(start);
  const std::uint64_t count = static_cast<std::uint64_t>(n) < rest ? static_cast<std::uint64_t>(n) : rest;
  return Joined({{text + start, count}});
}

int Compare(char ch, const String& s) {
  if (s.IsEmpty()) return ch != '\0' ? 1 : 0;
  // Fixing the sign makes the order the same on every platform: byte 0x80 counts as -128 and sorts
  // before 'a', even where plain char is unsigned.
  const auto mine = static_cast<signed char>(ch);
  const auto first = static_cast<signed char>(s[0]);
  if (mine > first) return 1;
  if (mine < first) return -1;
  // When the first characters match, a longer s is the greater one: 'a' against "abc" gives -1,
  // against "a" 0.
  return s.Length() > 1 ? -1 : 0;
}
