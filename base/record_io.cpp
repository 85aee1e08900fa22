/*
 * Moves records between a stdio stream and variables, one field per layout letter, and offers the
 * same transfers for single values. ReadFields and WriteFields reach ReadWalk and WriteWalk with
 * type-erased arguments; a layout not checked at compile time is first matched against them, and
 * only then do bytes move. Numbers go through ReadNumber and WriteNumber, which settle the byte
 * order, except that 16-bit big-endian writes have their own routine.
 */
#include "base/record_io.h"

#include <cstring>

namespace record_io {
namespace {

constexpr bool kHostLittle = std::endian::native == std::endian::little;

bool IsUpperLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

// Swaps from both ends towards the middle: for n = 4 it exchanges bytes 0 and 3, then 1 and 2. A
// single byte stays as it is.
void ReverseBytes(void* data, std::size_t n) {
  auto* b = static_cast<unsigned char*>(data);
  for (std::size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    const unsigned char t = b[i];
    b[i] = b[j - 1];
    b[j - 1] = t;
  }
}

std::size_t ReadBytes(std::FILE* file, void* out, std::size_t n) {
  return n == 0 ? 0 : std::fread(out, 1, n, file);
}

std::size_t WriteBytes(std::FILE* file, const void* in, std::size_t n) {
  return n == 0 ? 0 : std::fwrite(in, 1, n, file);
}

// Reads a width-byte value into out; a big-endian field (or a little-endian
// one on a big-endian host) is reversed afterwards, delivered or not.
std::size_t ReadNumber(std::FILE* file, void* out, std::size_t width, bool big_endian) {
  const std::size_t got = ReadBytes(file, out, width);
  // True when field and host order differ: a big-endian field on a little-endian host, or the
  // reverse.
  if (big_endian == kHostLittle) ReverseBytes(out, width);
  return got;
}

// Writes the low width bytes of value in the given order, in one call.
std::size_t WriteNumber(std::FILE* file, std::uint64_t value, std::size_t width, bool big_endian) {
  unsigned char bytes[8];
  for (std::size_t i = 0; i < width; ++i) {
    // Shifting makes the result independent of the host's byte order. For 0x1234 with width 2, the
    // low byte 0x34 goes to index 0 in little-endian and to index 1 in big-endian order.
    const unsigned char b = static_cast<unsigned char>(value >> (8 * i));
    bytes[big_endian ? width - 1 - i : i] = b;
  }
  return WriteBytes(file, bytes, width);
}

// The big-endian 16-bit write: two one-byte writes, the second only after
// the first succeeded.
std::size_t WriteBigEndian16(std::FILE* file, std::uint64_t value) {
  const unsigned char high = static_cast<unsigned char>(value >> 8);
  const unsigned char low = static_cast<unsigned char>(value);
  if (WriteBytes(file, &high, 1) != 1) return 0;
  return 1 + WriteBytes(file, &low, 1);
}

// Unknown letters are let through here, unlike in the compile-time check, because the walks print
// a message for them and go on.
bool Matches(Direction dir, const char* layout, const FieldArg* args, std::size_t count) {
  return CheckLayoutWith(dir, layout, count, true, [args](std::size_t i) { return args[i].shape; }) ==
         LayoutCheck::kMatches;
}

}  // namespace

long ReadWalk(std::FILE* file, const char* layout, bool checked, const FieldArg* args, std::size_t count) {
  // This test is what keeps args[next] in range and each pointer large enough for its field, so it
  // must come before any transfer.
  if (!checked && !Matches(Direction::kRead, layout, args, count)) return -1;
  if (!layout) return 0;
  long total = 0;
  std::size_t next = 0;
  for (const char* p = layout; *p != '\0';) {
    const char letter = *p++;
    if (!IsKnownLetter(letter, Direction::kRead)) {
      std::printf("Error: Unknown character '%c'!", letter);
      // Skipping before next++ keeps letters and arguments in step, just as the layout check
      // counts them. A digit counts as a letter unless it follows a or A, so "w2" reads one word
      // and then complains about '2'.
      continue;
    }
    void* out = args[next++].out;
    if (letter == 'a' || letter == 'A') {
      std::uint32_t n = 0;
      // Moves p past the digits, so that they aren't taken for letters. The layout "a4wD" asks for
      // 4 + 2 + 4 = 10 bytes.
      p = ParseByteCount(p, n);
      total += static_cast<long>(ReadBytes(file, out, n));
    } else {
      total += static_cast<long>(ReadNumber(file, out, FixedWidth(letter, Direction::kRead), IsUpperLetter(letter)));
    }
  }
  return total;
}

long WriteWalk(std::FILE* file, const char* layout, bool checked, const FieldArg* args, std::size_t count) {
  if (!checked && !Matches(Direction::kWrite, layout, args, count)) return -1;
  if (!layout) return 0;
  long total = 0;
  std::size_t next = 0;
  for (const char* p = layout; *p != '\0';) {
    const char letter = *p++;
    if (!IsKnownLetter(letter, Direction::kWrite)) {
      std::printf("Error: Unknown character %c !", letter);
      continue;
    }
    // Bound once per known letter; the argument's shape decides below whether its integer or its
    // real member holds the value.
    const FieldArg& arg = args[next++];
    const bool big = IsUpperLetter(letter);
    std::size_t moved = 0;
    switch (letter) {
      case 'a': case 'A': {
        std::uint32_t n = 0;
        p = ParseByteCount(p, n);
        moved = WriteBytes(file, arg.in, n);
        break;
      }
      case 'W':
        moved = WriteBigEndian16(file, arg.integer);
        break;
      case 'd': case 'D': {
        // A floating argument passes the check for d only if it is 4 bytes wide, so converting the
        // stored double back to float gives the original value. Integers keep their low 32 bits;
        // -1 is written as four 0xFF bytes.
        const std::uint64_t bits = arg.shape.kind == ArgShape::kFloating
                                       ? std::bit_cast<std::uint32_t>(static_cast<float>(arg.real))
                                       : arg.integer;
        moved = WriteNumber(file, bits, 4, big);
        break;
      }
      case 'e': case 'E':
        // A float argument was already widened to double by EraseArg, so the field takes 8 bytes
        // either way.
        moved = WriteNumber(file, std::bit_cast<std::uint64_t>(arg.real), 8, big);
        break;
      default:  // b, B, w, q, Q
        moved = WriteNumber(file, arg.integer, FixedWidth(letter, Direction::kWrite), big);
        break;
    }
    total += static_cast<long>(moved);
  }
  return total;
}

}  // namespace record_io

using record_io::ReadNumber;
using record_io::WriteNumber;

// A result below the field width means the stream ended early or failed. The variable may then be
// partly overwritten, so callers must compare the count before using the value.
int ReadLE16(std::uint16_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 2, false)); }
int ReadLE32(std::uint32_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 4, false)); }
int ReadBE16(std::uint16_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 2, true)); }
int ReadBE32(std::uint32_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 4, true)); }
int ReadLE16(std::int16_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 2, false)); }
int ReadLE32(std::int32_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 4, false)); }
int ReadBE16(std::int16_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 2, true)); }
int ReadBE32(std::int32_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 4, true)); }
int ReadLE64(std::uint64_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 8, false)); }
int ReadBE64(std::uint64_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 8, true)); }
int ReadLE64(std::int64_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 8, false)); }
int ReadBE64(std::int64_t* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 8, true)); }
int ReadLE64(double* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 8, false)); }
int ReadBE64(double* value, std::FILE* file) { return static_cast<int>(ReadNumber(file, value, 8, true)); }

int WriteLE16(std::uint16_t value, std::FILE* file) { return static_cast<int>(WriteNumber(file, value, 2, false)); }
int WriteBE16(std::uint16_t value, std::FILE* file) {
  return static_cast<int>(record_io::WriteBigEndian16(file, value));
}
int WriteLE32(std::uint32_t value, std::FILE* file) { return static_cast<int>(WriteNumber(file, value, 4, false)); }
int WriteBE32(std::uint32_t value, std::FILE* file) { return static_cast<int>(WriteNumber(file, value, 4, true)); }
int WriteLE64(std::uint64_t value, std::FILE* file) { return static_cast<int>(WriteNumber(file, value, 8, false)); }
int WriteBE64(std::uint64_t value, std::FILE* file) { return static_cast<int>(WriteNumber(file, value, 8, true)); }

// Copying with memcpy allows any alignment. The value depends on the host: bytes 01 02 give 0x0201
// on a little-endian machine and 0x0102 on a big-endian one.
std::uint16_t LoadWord16(const void* address) {
  std::uint16_t v;
  std::memcpy(&v, address, sizeof v);
  return v;
}

std::uint32_t LoadWord32(const void* address) {
  std::uint32_t v;
  std::memcpy(&v, address, sizeof v);
  return v;
}
