#pragma once
// The file formats of the vector picture, as bytes: HP-GL and text polylines
// written; HP-GL, text polylines and ASC point blocks read.
//
// Writers append the whole file to a string; readers take the whole file's
// bytes and append the polylines they find. Reading never fails: what cannot
// be understood gives no points, and a polyline without points is dropped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vector/polyline_list.h"

// HP-GL on one line: the header, "SP<colour>;" whenever the colour changes
// (0 counts as written at the start), "PU<x>,<y>;PD" and ",<x>,<y>" for the
// further points, ";" after the last point, then the trailer.
inline constexpr std::string_view kHpglHeader = "\x1b.@;3:\x1b.I:IN;DF;PU0,0;LT;";
inline constexpr std::string_view kHpglTrailer = "SP0;PU0,0;";
void WriteHpgl(const PolylineList& polylines, std::string& out);

// One line per polyline: "<x>,<y> " per point with one extra blank after
// the first point, ended by CR LF. No colour is written.
void WriteTextPolylines(const PolylineList& polylines, std::string& out);

// Most points one HP-GL "PD" or one text line gives.
inline constexpr std::size_t kHpglMaxPoints = 999;
inline constexpr std::size_t kTextMaxPoints = 1001;
inline constexpr std::size_t kAscMaxPoints = 1001;
// Default colour of text and ASC polylines.
inline constexpr std::uint8_t kReadColour = 10;

// HP-GL: PU moves, PD draws from the current position, SP selects the
// colour (pen 1 is colour 0), IN resets colour 10 and position (0, 0); LT
// and DF and every other mnemonic are ignored. Coordinates are divided by
// 10, truncating toward zero.
void ReadHpgl(std::string_view bytes, PolylineList& out);
// Text polylines: per line an optional "<colour>:" prefix, then points
// "<x>,<y>" separated by blanks; colour 10 by default.
void ReadTextPolylines(std::string_view bytes, PolylineList& out);
// ASC: blocks of a header line (one starting with "END" after blanks and
// control characters ends the file) and lines of two real numbers, ended by
// a line starting with "END", by 1001 points or by the end of the file.
// Numbers are rounded half away from zero; colour 10.
void ReadAscBlocks(std::string_view bytes, PolylineList& out);

// The number reader of the HP-GL and text readers over a byte cursor.
//
// `current` is the current character (-1 = end of the input). While it is
// not a digit: at the end the result is 0; the next character is read and
// upper-cased; NUL, LF, CR, ";" or a byte of 0x80 or above give 0 (that
// character becomes current); a "-" makes the result negative. Then digits
// are read until a non-digit, which stays current. The character current on
// entry is skipped unread, a "-" too, unless `minusOnEntryCounts`: the HP-GL
// reader passes that for the first number after a mnemonic, whose sign ended
// the mnemonic ("PU-3,4", as the writer puts a negative coordinate). Values
// saturate at the 32-bit limits.
class NumberCursor {
 public:
  explicit NumberCursor(std::string_view bytes) : bytes_(bytes) {}

  // Reads the next byte into current() (-1 at the end).
  void Advance();
  int current() const { return current_; }
  bool AtEnd() const { return current_ < 0; }

  struct Number {
    std::int32_t value = 0;
    bool digits = false;  // false: the reader stopped before any digit
  };
  Number ReadSignedNumber(bool minusOnEntryCounts = false);

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
  int current_ = ' ';
};
