/*
 * Turns polyline lists into HP-GL and plain text, and reads HP-GL, text and ASC blocks back into
 * such lists; readers and writers alike add to their output and keep what is already there. HP-GL
 * and text reading rest on NumberCursor, which holds one current character and moves from number
 * to number, while ASC lines go through ReadReal. Malformed input raises no error, and each reader
 * limits the points of a polyline.
 */
#include "vector/vector_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "vector/rounding.h"

namespace {

// to_chars writes no terminating zero, so the end pointer gives the length. The longest value,
// -2147483648, takes 11 of the 16 characters.
void AppendNumber(std::string& out, std::int32_t value) {
  char text[16];
  auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendPoint(std::string& out, const ChainPoint& p) {
  AppendNumber(out, p.x);
  out += ',';
  AppendNumber(out, p.y);
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The end of the bytes, -1, is not among these characters, so callers have to test AtEnd as well.
bool StopsNumber(int c) { return c == 0 || c == '\n' || c == '\r' || c == ';' || c >= 0x80; }

// Characters that end a mnemonic and that are skipped before one. A minus
// sign is one of them, so that "PU-3,4", as the writer puts a negative
// coordinate, keeps its sign instead of joining the mnemonic.
bool IsHpglSeparator(int c) {
  return IsDigit(c) || c <= ' ' || c == 0x7F || c == ',' || c == '.' || c == ':' || c == ';' ||
         c == '-';
}

}  // namespace

void WriteHpgl(const PolylineList& polylines, std::string& out) {
  out += kHpglHeader;
  // Starts at 0, so leading polylines of colour 0 get no SP.
  std::uint8_t written = 0;
  for (std::size_t i = 0; i < polylines.Count(); ++i) {
    const auto points = polylines.Points(i);
    if (points.empty()) continue;
    const std::uint8_t colour = polylines.Colour(i);
    if (colour != written) {
      out += "SP";
      AppendNumber(out, colour);
      out += ';';
      written = colour;
    }
    out += "PU";
    AppendPoint(out, points[0]);
    out += ";PD";
    for (std::size_t k = 1; k < points.size(); ++k) {
      out += ',';
      AppendPoint(out, points[k]);
    }
    out += ';';
  }
  out += kHpglTrailer;
}

void WriteTextPolylines(const PolylineList& polylines, std::string& out) {
  for (std::size_t i = 0; i < polylines.Count(); ++i) {
    const auto points = polylines.Points(i);
    for (std::size_t k = 0; k < points.size(); ++k) {
      AppendPoint(out, points[k]);
      out += k == 0 ? "  " : " ";
    }
    out += "\r\n";
  }
}

void NumberCursor::Advance() {
  // The cast keeps bytes from 0x80 up positive, so none of them can be taken for the end mark -1.
  current_ = next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : -1;
}

// Skips to the next digit and reads from there, leaving the cursor on the character after the
// digits or on the one that stopped the search. The character under the cursor on entry is often
// where the last number ended, so a minus there counts only on request: "10-20" reads as 10 and
// 20, while "PU-3,4" needs the flag to get -3. A ";" under the cursor on entry does not stop the
// search.
NumberCursor::Number NumberCursor::ReadSignedNumber(bool minusOnEntryCounts) {
  Number number;
  bool negative = minusOnEntryCounts && current_ == '-';
  while (!IsDigit(current_)) {
    if (AtEnd()) return number;
    Advance();
    if (current_ >= 0) current_ = Upper(current_);
    if (StopsNumber(current_)) return number;
    if (current_ == '-') negative = true;
  }
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  number.digits = true;
  while (IsDigit(current_)) {
    // Capping at each digit keeps long digit strings from overflowing 64 bits. The cap is one
    // above the largest 32-bit value so that -2147483648 still comes out exactly; without a minus
    // the clamp below gives 2147483647.
    value = std::min<std::int64_t>(value * 10 + (current_ - '0'), kLimit + 1);
    Advance();
  }
  if (negative) value = -value;
  number.value = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -kLimit - 1, kLimit));
  return number;
}

namespace {

// Pairs "x,y" after an HP-GL mnemonic up to ";"; a pair missing a number
// is dropped.
template <class Take>
void ReadHpglPairs(NumberCursor& in, Take take) {
  bool first = true;
  // A line break or a byte from 0x80 up ends a single read, not the list: the next read steps past
  // it and goes on.
  while (!in.AtEnd() && in.current() != ';') {
    const NumberCursor::Number x = in.ReadSignedNumber(first);
    first = false;
    if (!x.digits) continue;
    const NumberCursor::Number y = in.ReadSignedNumber();
    if (!y.digits) continue;
    take(ChainPoint{x.value / 10, y.value / 10});
  }
}

// The optional single number of a mnemonic such as SP or LT. When the
// mnemonic ends at its ";" there is none: reading on would take the number
// of the next instruction ("LT;SP250;").
NumberCursor::Number ReadHpglNumber(NumberCursor& in) {
  if (in.AtEnd() || in.current() == ';') return {};
  return in.ReadSignedNumber(true);
}

}  // namespace

void ReadHpgl(std::string_view bytes, PolylineList& out) {
  NumberCursor in(bytes);
  in.Advance();
  std::uint8_t colour = 0;
  ChainPoint position;
  std::string mnemonic;
  std::vector<ChainPoint> line;
  auto execute = [&]() {
    if (mnemonic == "PU") {
      ReadHpglPairs(in, [&](ChainPoint p) { position = p; });
    } else if (mnemonic == "PD") {
      // The line begins where the pen stands, so it has at least one point even when PD has no
      // pairs, and back() below has an element to return. Pairs past the limit are still read, so
      // that the cursor moves on, but position then stays at the last kept point.
      line.assign(1, position);
      ReadHpglPairs(in, [&](ChainPoint p) {
        if (line.size() < kHpglMaxPoints) line.push_back(p);
      });
      position = line.back();
      out.Add(colour, line);
    } else if (mnemonic == "SP") {
      const std::int32_t pen = ReadHpglNumber(in).value;
      // Pen 1 is tested before the cut to 8 bits: 1 gives colour 0, but 257 gives 1.
      colour = pen == 1 ? 0 : static_cast<std::uint8_t>(pen & 0xFF);
    } else if (mnemonic == "IN") {
      colour = kReadColour;
      position = ChainPoint{};
    } else if (mnemonic == "LT") {
      ReadHpglNumber(in);
    }
    // Clearing also lets the main loop move on: with an empty mnemonic it steps over the separator
    // on which execute may have stopped.
    mnemonic.clear();
  };
  while (!in.AtEnd()) {
    const int c = in.current();
    if (IsHpglSeparator(c)) {
      if (!mnemonic.empty()) {
        execute();  // leaves the cursor after the mnemonic's parameters
      } else {
        in.Advance();
      }
      continue;
    }
    mnemonic += static_cast<char>(Upper(c));
    // Keeping only the last three characters bounds the string. A longer word stays at three and
    // so matches none of the two-letter instructions.
    if (mnemonic.size() > 3) mnemonic.erase(0, 1);
    in.Advance();
  }
  if (!mnemonic.empty()) execute();
}

namespace {

// The lines of a text, split at CR LF, LF or CR.
template <class Each>
void ForEachLine(std::string_view bytes, Each each) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    each(bytes.substr(start, end - start));
    start = end;
    // CR LF counts as one line end because CR is tested first; LF LF gives an empty line in
    // between, which is passed on too.
    if (start < bytes.size() && bytes[start] == '\r') ++start;
    if (start < bytes.size() && bytes[start] == '\n') ++start;
  }
}

}  // namespace

void ReadTextPolylines(std::string_view bytes, PolylineList& out) {
  std::vector<ChainPoint> points;
  ForEachLine(bytes, [&](std::string_view text) {
    NumberCursor in(text);
    points.clear();
    std::uint8_t colour = kReadColour;
    NumberCursor::Number x = in.ReadSignedNumber();
    // Only a number directly followed by ":" is a colour, and it is cut to 8 bits, so 300 would
    // become 44.
    if (x.digits && in.current() == ':') {
      colour = static_cast<std::uint8_t>(x.value & 0xFF);
      x = in.ReadSignedNumber();
    }
    while (x.digits) {
      const NumberCursor::Number y = in.ReadSignedNumber();
      if (!y.digits) break;
      if (points.size() < kTextMaxPoints) points.push_back(ChainPoint{x.value, y.value});
      if (in.current() != ' ') break;
      x = in.ReadSignedNumber();
    }
    if (!points.empty()) out.Add(colour, points);
  });
}

namespace {

constexpr std::size_t kAscLineLimit = 255;

bool StartsWithEnd(std::string_view text) { return text.substr(0, 3) == "END"; }

// The longest prefix of `text` (after blanks) that is a decimal real
// number; false when there is none or it does not fit a 32-bit coordinate.
bool ReadReal(std::string_view& text, std::int32_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // from_chars alone would accept "inf", "nan" and a second sign, as in "+-5"; this test refuses
  // them.
  if (digits.empty() || !(IsDigit(digits.front()) || digits.front() == '.')) return false;
  double real = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), real,
                                      std::chars_format::general);
  if (result.ec != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
  if (negative) real = -real;
  const double rounded = RoundHalfAway(real);
  // Tested before the cast, since converting a double outside the 32-bit range is undefined.
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
        rounded <= std::numeric_limits<std::int32_t>::max()))
    return false;
  value = static_cast<std::int32_t>(rounded);
  return true;
}

}  // namespace

void ReadAscBlocks(std::string_view bytes, PolylineList& out) {
  std::vector<ChainPoint> block;
  bool inBlock = false;
  bool ended = false;
  // Runs at END, at the point limit and at the end of the bytes; a block without points adds
  // nothing. Leaving inBlock false makes the next line a header.
  auto finishBlock = [&]() {
    if (!block.empty()) out.Add(kReadColour, block);
    block.clear();
    inBlock = false;
  };
  ForEachLine(bytes, [&](std::string_view line) {
    if (ended) return;
    line = line.substr(0, kAscLineLimit);
    if (!inBlock) {
      // Blanks before END are allowed only here, in place of a header; inside a block END must
      // begin the line.
      std::string_view head = line;
      while (!head.empty() && static_cast<unsigned char>(head.front()) <= ' ') head.remove_prefix(1);
      if (StartsWithEnd(head)) {
        ended = true;
        return;
      }
      inBlock = true;
      return;
    }
    if (StartsWithEnd(line)) {
      finishBlock();
      return;
    }
    std::int32_t x, y;
    std::string_view rest = line;
    if (ReadReal(rest, x) && ReadReal(rest, y)) block.push_back(ChainPoint{x, y});
    if (block.size() >= kAscMaxPoints) finishBlock();
  });
  // Saves a last block that had no END; when the block was already finished this adds nothing.
  finishBlock();
}
