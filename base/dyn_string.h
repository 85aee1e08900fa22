#pragma once
// String: the library's growable, NUL-terminated text, and null-safe helpers
// on plain C texts.
//
// A String is {text, capacity, length}. The empty form holds no text and owns
// no buffer; operations that produce no characters give it and allocate
// nothing. A buffer made for n characters is (n + 2) rounded down to an even
// number of bytes, and capacity is that size - 1 (room without the
// terminator); growing an owned buffer in place makes it exactly n + 1 bytes.
//
// Ownership is explicit: a String either owns its buffer (it came from the
// allocation hook and is freed by Erase) or borrows a text it was handed with
// String::Borrow. A borrowed text is never written, freed or grown: every
// operation that must change it first makes an owned copy, and appending to it
// reports 0x106, as for any text that cannot grow.
//
// Failures never throw. Running out of memory reports 0x101 ("Strings"): a
// constructor, assignment, Printf or new-String operation then gives the empty
// form, while a failed growth (Reserve, appends) keeps the old text. An append
// that cannot get room reports 0x106 and leaves the String unchanged. A length
// that would pass UINT32_MAX counts as memory that cannot be had.

#include <cstdarg>
#include <cstdint>

#include "base/error.h"

// Helpers on C texts; a null pointer counts as a missing text.
const char* StrChr(const char* text, int ch);           // null for no text
const char* StrStr(const char* text, const char* what);  // null when either is null
// strcmp/strncmp with null counting as "": null vs non-empty is -1, vs empty 0;
// non-empty vs null is 1.
int StrCmp(const char* a, const char* b);
int StrNCmp(const char* a, const char* b, std::uint32_t n);
std::uint32_t StrLen(const char* text);  // 0 for null

namespace string_error {
inline constexpr ErrorCode kOutOfMemory = 0x101;
inline constexpr ErrorCode kLengthMismatch = 0x102;  // Check: length did not match the text
inline constexpr ErrorCode kCapacityWithoutText = 0x103;
inline constexpr ErrorCode kLengthOverCapacity = 0x104;
inline constexpr ErrorCode kUnterminated = 0x105;
inline constexpr ErrorCode kNoRoom = 0x106;  // an append could not get room
}  // namespace string_error

class String {
 public:
  // Constructor argument that asks for an empty text with room for `chars`.
  struct Room {
    std::uint32_t chars;
  };

  String() = default;
  String(const char* text);  // NOLINT: a C text converts implicitly, as a literal does
  String(const String& other);
  String(String&& other) noexcept;
  explicit String(char ch);                       // the zero character gives the empty form
  explicit String(Room room);                     // "" with a buffer for room.chars characters
  String(const char* bytes, std::uint32_t count);  // count bytes, length up to the first zero byte
  ~String() { Erase(); }

  // A String that refers to `text` without owning it; `text` must outlive it
  // and is never modified through it. Null or "" gives the empty form.
  static String Borrow(const char* text);

  String& operator=(const char* text);
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  String& operator=(char ch);
  String& operator=(long value);    // "%ld"
  String& operator=(int value) { return *this = static_cast<long>(value); }
  String& operator=(unsigned long value);  // "%lu"
  String& operator=(unsigned value) { return *this = static_cast<unsigned long>(value); }
  String& operator=(double value);  // "%g", always with a decimal point "."

  String& operator+=(const char* text);
  String& operator+=(const String& other);
  String& operator+=(char ch);
  String& operator+=(long value);  // "%ld"
  String& operator+=(int value) { return *this += static_cast<long>(value); }
  String& operator+=(unsigned long value);  // "%lu"
  String& operator+=(unsigned value) { return *this += static_cast<unsigned long>(value); }
  String& operator+=(double value);  // "%g", always with a decimal point "."

  // The text; null for the empty form. CStr never gives null ("" instead).
  const char* Text() const { return text_; }
  const char* CStr() const { return text_ ? text_ : ""; }
  std::uint32_t Length() const { return length_; }
  std::uint32_t Capacity() const { return capacity_; }
  bool IsEmpty() const { return length_ == 0; }
  bool OwnsText() const { return owned_; }
  // Character at i; the terminator for i == Length(), 0 beyond it.
  char operator[](std::uint32_t i) const { return i < length_ ? text_[i] : '\0'; }

  // Makes room for `chars` characters (see the capacity rule above). On a
  // failed growth reports 0x101 and keeps the old text, length and capacity.
  // A borrowed text is left as it is (it cannot grow).
  void Reserve(std::uint32_t chars);
  // Appends count characters (which must not include a zero byte, and may
  // lie in this String's own text); 0x106 when room cannot be had.
  String& Append(const char* chars, std::uint32_t count);

  // Frees an owned text; the String becomes the empty form. The destructor does this.
  void Erase();

  // Characters from pos (at most n, cut at the end); the empty form when the
  // String is empty, pos is negative or beyond the length, or n < 1.
  String SubString(long pos, long n) const;
  void ToUpper();  // in place, through the C upper-case table
  void ToLower();
  // Removes leading and trailing white space in place; all white space leaves "".
  void Trim();

  // Replaces the content by the formatted text (numbers with a "." decimal
  // point whatever the locale). A text of length 0 gives the empty form.
  // Returns the new length; when room cannot be had, the empty form and 0.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends the formatted text; returns the characters appended (0 when room
  // cannot be had, nothing appended then).
  int AppendPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int VPrintf(const char* format, std::va_list args);
  int VAppendPrintf(const char* format, std::va_list args);

  // Verifies and repairs the fields, returns 0 or a string_error code; reports nothing.
  ErrorCode Check();

 private:
  friend struct StringTestAccess;

  enum class Growth { kDone, kReported, kCannotGrow };

  // Reserve's work; tells whether it grew, reported a failure, or could not
  // grow without a report (a borrowed text).
  Growth Grow(std::uint32_t chars);
  // Replaces the content by count bytes at `bytes` (which may point into this
  // String's own text). A new buffer is made when the text is not owned, or
  // when count is not below (renew_when_full) or above the capacity.
  // Reports 0x101 and gives the empty form on failure.
  void AssignBytes(const char* bytes, std::uint32_t count, bool renew_when_full);
  // Appends count bytes (which may point into this String's own text). With
  // report_cannot_grow_only a failed reserve gets no 0x106 after its own report.
  void AppendBytes(const char* bytes, std::uint32_t count, bool report_cannot_grow_only);
  // Makes a new owned buffer for `chars` characters by the buffer rule and
  // frees the old owned one; false (nothing changed) when it cannot be had.
  bool MakeBuffer(std::uint32_t chars);
  // Copies a borrowed text into a buffer of its own; false when that failed.
  bool MakeWritable();
  // The empty form without freeing anything.
  void Reset();
  bool IsOwnText(const char* p) const;

  char* text_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t length_ = 0;
  bool owned_ = true;  // false only for a text taken by Borrow
};

String operator+(const String& a, const String& b);
String operator+(const String& a, const char* b);
String operator+(const char* a, const String& b);
String operator+(const String& a, char b);
String operator+(char a, const String& b);

// s repeated count times; the empty form for count <= 0 or an empty s.
String Repeat(const String& s, long count);
String ToUpper(const char* text);
String ToLower(const char* text);
// s without count characters from pos (count cut to what follows pos).
String Delete(const String& s, long pos, long count);
// s[0, pos) + ins + s[pos, end); the empty form when pos < 0 or pos > length.
String Insert(const String& s, const String& ins, long pos);
// Every occurrence of `what`, left to right without overlap, replaced by `with`.
String Replace(const String& s, const String& what, const String& with);
String Replace(const String& s, const char* what, const char* with);
String Trim(const String& s);
String SubString(const char* text, long start, long n);
// 1, 0 or -1 comparing ch with the first character of s (signed 8-bit).
int Compare(char ch, const String& s);
