#pragma once
// Field-by-field record I/O driven by layout strings, and single-value
// little- and big-endian helpers.
//
// A layout is a text of letters, one per field, walked left to right; lower
// case is little-endian, upper case big-endian:
//   a<n>/A<n>  n raw bytes (n = 0 without digits)  read: pointer     write: pointer
//   b/B        1 byte                              read: pointer     write: integer (low byte)
//   w/W        16 bits                             read: pointer     write: integer (low 16 bits)
//   d/D        32 bits                             read: pointer     write: integer (low 32 bits) or float
//   q/Q        64 bits                             read: pointer     write: integer
//   e/E        64-bit double (writing only)                          write: float or double
// A reader of a record holding doubles uses q/Q with a pointer to the double;
// the writer uses e/E with its value. Every field moves with one stdio call of
// element size 1 (W writes as two one-byte writes, the second skipped when the
// first fails); the walk never stops early, so a short file shows only in the
// returned byte count, which every caller compares with the record size.
// Fields not delivered keep what the variables held, except that a reversing
// letter still reverses its variable.
//
// The argument list is checked against the layout letter by letter: the
// pointee of a numeric letter must be an arithmetic or enum type of exactly
// the field's width, an a<n> field needs a pointer to bytes (char, unsigned
// char, signed char, std::byte, void) or to an object of at least n bytes, and
// reading needs pointers to non-const. With a literal layout a mismatch, an
// unknown letter or a wrong argument count is a compile error. A layout known
// only at run time is passed as FieldLayout(text): it is checked before
// anything moves, and a mismatch gives -1 with nothing read or written; an
// unknown letter prints "Error: Unknown character '%c'!" (ReadFields) or
// "Error: Unknown character %c !" (WriteFields) on standard output, takes no
// argument, and the walk goes on.
//
// The functions do not check the stream pointer: it must be an open file.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// A layout text known only at run time (checked when the call runs).
struct FieldLayout {
  explicit FieldLayout(const char* layout) : text(layout) {}
  const char* text;
};

namespace record_io {

enum class Direction : std::uint8_t { kRead, kWrite };

// What a layout letter may take from one argument type.
struct ArgShape {
  enum Kind : std::uint8_t { kUnusable, kPointer, kInteger, kFloating };
  Kind kind = kUnusable;
  bool writable = false;    // pointer to non-const
  bool any_bytes = false;   // pointer to a byte type: any a<n> fits
  bool number = false;      // pointee is arithmetic (not bool) or enum
  std::uint32_t size = 0;   // pointee size for pointers, value size otherwise
};

template <class T>
inline constexpr bool kIsByteType =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
    std::is_same_v<T, unsigned char> || std::is_same_v<T, std::byte>;

template <class T>
consteval ArgShape ShapeOf() {
  using U = std::remove_cvref_t<T>;
  ArgShape s;
  if constexpr (std::is_pointer_v<U>) {
    using P = std::remove_pointer_t<U>;
    using E = std::remove_cv_t<P>;
    s.kind = ArgShape::kPointer;
    s.writable = !std::is_const_v<P>;
    if constexpr (std::is_void_v<E>) {
      s.any_bytes = true;
    } else if constexpr (std::is_same_v<E, bool> || std::is_function_v<E>) {
      // Neither takes raw bytes soundly.
    } else {
      if constexpr (kIsByteType<E>) s.any_bytes = true;
      if constexpr (std::is_arithmetic_v<E> || std::is_enum_v<E>) s.number = true;
      if constexpr (std::is_trivially_copyable_v<E>) s.size = sizeof(E);
    }
  } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    s.kind = ArgShape::kInteger;
    s.size = sizeof(U);
  } else if constexpr (std::is_floating_point_v<U>) {
    s.kind = ArgShape::kFloating;
    s.size = sizeof(U);
  }
  return s;
}

enum class LayoutCheck : std::uint8_t {
  kMatches,
  kUnknownLetter,
  kWrongArgument,
  kTooFewArguments,
  kTooManyArguments,
};

// Reads the decimal count after an a/A letter (0 without digits), saturating
// at UINT32_MAX; returns the position after the digits.
constexpr const char* ParseByteCount(const char* p, std::uint32_t& count) {
  std::uint64_t n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + static_cast<std::uint64_t>(*p - '0');
    if (n > UINT32_MAX) n = UINT32_MAX;
    ++p;
  }
  count = static_cast<std::uint32_t>(n);
  return p;
}

// Field width in bytes of a fixed-width letter (0 for a/A and unknown letters).
constexpr std::uint32_t FixedWidth(char letter, Direction dir) {
  switch (letter) {
    case 'b': case 'B': return 1;
    case 'w': case 'W': return 2;
    case 'd': case 'D': return 4;
    case 'q': case 'Q': return 8;
    case 'e': case 'E': return dir == Direction::kWrite ? 8 : 0;
    default: return 0;
  }
}

// Whether one argument of `shape` may serve the letter (with count for a/A).
constexpr bool ArgumentFits(Direction dir, char letter, std::uint32_t count, const ArgShape& shape) {
  if (letter == 'a' || letter == 'A') {
    if (shape.kind != ArgShape::kPointer) return false;
    if (dir == Direction::kRead && !shape.writable) return false;
    return shape.any_bytes || shape.size >= count;
  }
  const std::uint32_t width = FixedWidth(letter, dir);
  if (dir == Direction::kRead)
    return shape.kind == ArgShape::kPointer && shape.writable && shape.number && shape.size == width;
  switch (letter) {
    case 'b': case 'B': case 'w': case 'W': case 'q': case 'Q':
      return shape.kind == ArgShape::kInteger;
    case 'd': case 'D':
      return shape.kind == ArgShape::kInteger || (shape.kind == ArgShape::kFloating && shape.size == 4);
    default:  // e, E
      return shape.kind == ArgShape::kFloating;
  }
}

constexpr bool IsKnownLetter(char letter, Direction dir) {
  return letter == 'a' || letter == 'A' || FixedWidth(letter, dir) != 0;
}

// Matches the layout against the argument shapes, letter by letter;
// shape_at(i) gives the shape of argument i.
template <class ShapeAt>
constexpr LayoutCheck CheckLayoutWith(Direction dir, const char* layout, std::size_t count,
                                      bool unknown_letters_allowed, ShapeAt shape_at) {
  if (layout == nullptr) return count == 0 ? LayoutCheck::kMatches : LayoutCheck::kTooManyArguments;
  std::size_t next = 0;
  for (const char* p = layout; *p != '\0';) {
    const char letter = *p++;
    if (!IsKnownLetter(letter, dir)) {
      if (!unknown_letters_allowed) return LayoutCheck::kUnknownLetter;
      continue;
    }
    std::uint32_t bytes = FixedWidth(letter, dir);
    if (letter == 'a' || letter == 'A') p = ParseByteCount(p, bytes);
    if (next == count) return LayoutCheck::kTooFewArguments;
    if (!ArgumentFits(dir, letter, bytes, shape_at(next))) return LayoutCheck::kWrongArgument;
    ++next;
  }
  return next == count ? LayoutCheck::kMatches : LayoutCheck::kTooManyArguments;
}

constexpr LayoutCheck CheckLayout(Direction dir, const char* layout, const ArgShape* shapes,
                                  std::size_t count, bool unknown_letters_allowed) {
  return CheckLayoutWith(dir, layout, count, unknown_letters_allowed,
                         [shapes](std::size_t i) { return shapes[i]; });
}

// Called only from the compile-time check, so that a mismatch stops the
// build with the name of the fault in the message.
void LayoutHasUnknownLetter();
void LayoutLetterDoesNotFitItsArgument();
void LayoutNeedsMoreArguments();
void LayoutHasFewerLettersThanArguments();

// A layout bound to its argument types: a literal is checked while compiling,
// a FieldLayout when the call runs.
template <Direction kDir, class... Args>
class CheckedLayout {
 public:
  consteval CheckedLayout(const char* literal) : text_(literal), checked_(true) {  // NOLINT
    switch (CheckLayout(kDir, literal, kShapes, sizeof...(Args), false)) {
      case LayoutCheck::kMatches: break;
      case LayoutCheck::kUnknownLetter: LayoutHasUnknownLetter(); break;
      case LayoutCheck::kWrongArgument: LayoutLetterDoesNotFitItsArgument(); break;
      case LayoutCheck::kTooFewArguments: LayoutNeedsMoreArguments(); break;
      case LayoutCheck::kTooManyArguments: LayoutHasFewerLettersThanArguments(); break;
    }
  }
  CheckedLayout(FieldLayout runtime) : text_(runtime.text), checked_(false) {}  // NOLINT

  const char* Text() const { return text_; }
  bool Checked() const { return checked_; }
  static constexpr ArgShape kShapes[sizeof...(Args) + 1] = {ShapeOf<Args>()..., ArgShape{}};

 private:
  const char* text_;
  bool checked_;
};

// One argument with its type erased: the walk is one non-template routine.
struct FieldArg {
  ArgShape shape;
  void* out = nullptr;
  const void* in = nullptr;
  std::uint64_t integer = 0;
  double real = 0;
};

template <class T>
FieldArg EraseArg(T arg) {
  FieldArg f;
  f.shape = ShapeOf<T>();
  if constexpr (std::is_pointer_v<T>) {
    f.in = static_cast<const void*>(arg);
    if constexpr (!std::is_const_v<std::remove_pointer_t<T>>)
      f.out = const_cast<void*>(static_cast<const volatile void*>(arg));
  } else if constexpr (std::is_enum_v<T>) {
    f.integer = static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(arg));
  } else if constexpr (std::is_integral_v<T>) {
    f.integer = static_cast<std::uint64_t>(arg);
  } else if constexpr (std::is_floating_point_v<T>) {
    f.real = static_cast<double>(arg);
  }
  return f;
}

long ReadWalk(std::FILE* file, const char* layout, bool checked, const FieldArg* args, std::size_t count);
long WriteWalk(std::FILE* file, const char* layout, bool checked, const FieldArg* args, std::size_t count);

template <class... Args>
using ReadLayout = CheckedLayout<Direction::kRead, std::remove_cvref_t<Args>...>;
template <class... Args>
using WriteLayout = CheckedLayout<Direction::kWrite, std::remove_cvref_t<Args>...>;

}  // namespace record_io

// Reads one record into the variables pointed to; returns the bytes the
// fields' reads delivered, or -1 (nothing read) when a run-time layout does
// not match the arguments.
template <class... Args>
long ReadFields(std::FILE* file, record_io::ReadLayout<std::type_identity_t<Args>...> layout, Args... args) {
  const record_io::FieldArg erased[sizeof...(Args) + 1] = {record_io::EraseArg(args)..., {}};
  return record_io::ReadWalk(file, layout.Text(), layout.Checked(), erased, sizeof...(Args));
}

// Writes one record from the values given; returns the bytes the fields'
// writes accepted, or -1 (nothing written) when a run-time layout does not
// match the arguments.
template <class... Args>
long WriteFields(std::FILE* file, record_io::WriteLayout<std::type_identity_t<Args>...> layout, Args... args) {
  const record_io::FieldArg erased[sizeof...(Args) + 1] = {record_io::EraseArg(args)..., {}};
  return record_io::WriteWalk(file, layout.Text(), layout.Checked(), erased, sizeof...(Args));
}

// Single values; each returns the bytes moved. The 16- and 32-bit readers of
// one byte order form a pair a reader can choose once per file:
//   ReadU16Fn read16 = big ? ReadBE16 : ReadLE16;
using ReadU16Fn = int (*)(std::uint16_t* value, std::FILE* file);
using ReadU32Fn = int (*)(std::uint32_t* value, std::FILE* file);

int ReadLE16(std::uint16_t* value, std::FILE* file);  // 2 bytes as stored
int ReadLE32(std::uint32_t* value, std::FILE* file);
int ReadBE16(std::uint16_t* value, std::FILE* file);  // 2 bytes, then exchanged
int ReadBE32(std::uint32_t* value, std::FILE* file);
int ReadLE16(std::int16_t* value, std::FILE* file);
int ReadLE32(std::int32_t* value, std::FILE* file);
int ReadBE16(std::int16_t* value, std::FILE* file);
int ReadBE32(std::int32_t* value, std::FILE* file);
int ReadLE64(std::uint64_t* value, std::FILE* file);  // 8 bytes as stored
int ReadBE64(std::uint64_t* value, std::FILE* file);  // 8 bytes, then reversed
int ReadLE64(std::int64_t* value, std::FILE* file);
int ReadBE64(std::int64_t* value, std::FILE* file);
int ReadLE64(double* value, std::FILE* file);
int ReadBE64(double* value, std::FILE* file);

int WriteLE16(std::uint16_t value, std::FILE* file);  // low byte first
// High byte, then low byte, as two one-byte writes: 0 when the first fails, else 1 or 2.
int WriteBE16(std::uint16_t value, std::FILE* file);
int WriteLE32(std::uint32_t value, std::FILE* file);
int WriteBE32(std::uint32_t value, std::FILE* file);
int WriteLE64(std::uint64_t value, std::FILE* file);
int WriteBE64(std::uint64_t value, std::FILE* file);

// The 16- and 32-bit values stored at an address, in the machine's order
// (no alignment needed).
std::uint16_t LoadWord16(const void* address);
std::uint32_t LoadWord32(const void* address);
