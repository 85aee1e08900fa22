// X pixmaps for the picture library: LoadXPM (XPM3), LoadXPM2 and SaveXPM
// (XPM3), with the colour parser and colour-name table both readers use.
#include "formats/xpm.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/dyn_string.h"
#include "base/memory.h"
#include "base/tokenizer.h"
#include "formats/format_helpers.h"
#include "raster/palette.h"
#include "raster/raster2d.h"

// Alphabetical by the base name, a "Web" variant right after its plain name,
// "None" last. "Gainsboro*" carries its asterisk, so the word Gainsboro alone
// matches nothing.
const XpmColourName ColourNameTable[146] = {
    {"Alice Blue", 0xF0F8FF},
    {"Antique White", 0xFAEBD7},
    {"Aqua", 0x00FFFF},
    {"Aquamarine", 0x7FFFD4},
    {"Azure", 0xF0FFFF},
    {"Beige", 0xF5F5DC},
    {"Bisque", 0xFFE4C4},
    {"Black", 0x000000},
    {"Blanched Almond", 0xFFEBCD},
    {"Blue", 0x0000FF},
    {"Blue Violet", 0x8A2BE2},
    {"Brown", 0xA52A2A},
    {"Burlywood", 0xDEB887},
    {"Cadet Blue", 0x5F9EA0},
    {"Chartreuse", 0x7FFF00},
    {"Chocolate", 0xD2691E},
    {"Coral", 0xFF7F50},
    {"Cornflower Blue", 0x6495ED},
    {"Cornsilk", 0xFFF8DC},
    {"Crimson", 0xDC143C},
    {"Cyan", 0x00FFFF},
    {"Dark Blue", 0x00008B},
    {"Dark Cyan", 0x008B8B},
    {"Dark Goldenrod", 0xB8860B},
    {"Dark Gray", 0xA9A9A9},
    {"Dark Green", 0x006400},
    {"Dark Khaki", 0xBDB76B},
    {"Dark Magenta", 0x8B008B},
    {"Dark Olive Green", 0x556B2F},
    {"Dark Orange", 0xFF8C00},
    {"Dark Orchid", 0x9932CC},
    {"Dark Red", 0x8B0000},
    {"Dark Salmon", 0xE9967A},
    {"Dark Sea Green", 0x8FBC8F},
    {"Dark Slate Blue", 0x483D8B},
    {"Dark Slate Gray", 0x2F4F4F},
    {"Dark Turquoise", 0x00CED1},
    {"Dark Violet", 0x9400D3},
    {"Deep Pink", 0xFF1493},
    {"Deep Sky Blue", 0x00BFFF},
    {"Dim Gray", 0x696969},
    {"Dodger Blue", 0x1E90FF},
    {"Firebrick", 0xB22222},
    {"Floral White", 0xFFFAF0},
    {"Forest Green", 0x228B22},
    {"Fuchsia", 0xFF00FF},
    {"Gainsboro*", 0xDCDCDC},
    {"Ghost White", 0xF8F8FF},
    {"Gold", 0xFFD700},
    {"Goldenrod", 0xDAA520},
    {"Gray", 0xBEBEBE},
    {"Web Gray", 0x808080},
    {"Green", 0x00FF00},
    {"Web Green", 0x008000},
    {"Green Yellow", 0xADFF2F},
    {"Honeydew", 0xF0FFF0},
    {"Hot Pink", 0xFF69B4},
    {"Indian Red", 0xCD5C5C},
    {"Indigo", 0x4B0082},
    {"Ivory", 0xFFFFF0},
    {"Khaki", 0xF0E68C},
    {"Lavender", 0xE6E6FA},
    {"Lavender Blush", 0xFFF0F5},
    {"Lawn Green", 0x7CFC00},
    {"Lemon Chiffon", 0xFFFACD},
    {"Light Blue", 0xADD8E6},
    {"Light Coral", 0xF08080},
    {"Light Cyan", 0xE0FFFF},
    {"Light Goldenrod", 0xFAFAD2},
    {"Light Gray", 0xD3D3D3},
    {"Light Green", 0x90EE90},
    {"Light Pink", 0xFFB6C1},
    {"Light Salmon", 0xFFA07A},
    {"Light Sea Green", 0x20B2AA},
    {"Light Sky Blue", 0x87CEFA},
    {"Light Slate Gray", 0x778899},
    {"Light Steel Blue", 0xB0C4DE},
    {"Light Yellow", 0xFFFFE0},
    {"Lime", 0x00FF00},
    {"Lime Green", 0x32CD32},
    {"Linen", 0xFAF0E6},
    {"Magenta", 0xFF00FF},
    {"Maroon", 0xB03060},
    {"Web Maroon", 0x800000},
    {"Medium Aquamarine", 0x66CDAA},
    {"Medium Blue", 0x0000CD},
    {"Medium Orchid", 0xBA55D3},
    {"Medium Purple", 0x9370DB},
    {"Medium Sea Green", 0x3CB371},
    {"Medium Slate Blue", 0x7B68EE},
    {"Medium Spring Green", 0x00FA9A},
    {"Medium Turquoise", 0x48D1CC},
    {"Medium Violet Red", 0xC71585},
    {"Midnight Blue", 0x191970},
    {"Mint Cream", 0xF5FFFA},
    {"Misty Rose", 0xFFE4E1},
    {"Moccasin", 0xFFE4B5},
    {"Navajo White", 0xFFDEAD},
    {"Navy Blue", 0x000080},
    {"Old Lace", 0xFDF5E6},
    {"Olive", 0x808000},
    {"Olive Drab", 0x6B8E23},
    {"Orange", 0xFFA500},
    {"Orange Red", 0xFF4500},
    {"Orchid", 0xDA70D6},
    {"Pale Goldenrod", 0xEEE8AA},
    {"Pale Green", 0x98FB98},
    {"Pale Turquoise", 0xAFEEEE},
    {"Pale Violet Red", 0xDB7093},
    {"Papaya Whip", 0xFFEFD5},
    {"Peach Puff", 0xFFDAB9},
    {"Peru", 0xCD853F},
    {"Pink", 0xFFC0CB},
    {"Plum", 0xDDA0DD},
    {"Powder Blue", 0xB0E0E6},
    {"Purple", 0xA020F0},
    {"Web Purple", 0x800080},
    {"Rebecca Purple", 0x663399},
    {"Red", 0xFF0000},
    {"Rosy Brown", 0xBC8F8F},
    {"Royal Blue", 0x4169E1},
    {"Saddle Brown", 0x8B4513},
    {"Salmon", 0xFA8072},
    {"Sandy Brown", 0xF4A460},
    {"Sea Green", 0x2E8B57},
    {"Seashell", 0xFFF5EE},
    {"Sienna", 0xA0522D},
    {"Silver", 0xC0C0C0},
    {"Sky Blue", 0x87CEEB},
    {"Slate Blue", 0x6A5ACD},
    {"Slate Gray", 0x708090},
    {"Snow", 0xFFFAFA},
    {"Spring Green", 0x00FF7F},
    {"Steel Blue", 0x4682B4},
    {"Tan", 0xD2B48C},
    {"Teal", 0x008080},
    {"Thistle", 0xD8BFD8},
    {"Tomato", 0xFF6347},
    {"Turquoise", 0x40E0D0},
    {"Violet", 0xEE82EE},
    {"Wheat", 0xF5DEB3},
    {"White", 0xFFFFFF},
    {"White Smoke", 0xF5F5F5},
    {"Yellow", 0xFFFF00},
    {"Yellow Green", 0x9ACD32},
    {"None", 0x000000},
};

namespace {

// unique_ptr calls this deleter only for a non-null pointer, so a File that failed to open never
// reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A null name and a failed fopen both give an empty File, so callers need a single test for either
// case.
File OpenFile(const char* name, const char* mode) { return File(name ? std::fopen(name, mode) : nullptr); }

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// The -1 for any other character also covers the terminating zero, so a digit scan built on this
// stops at the end of a string.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
int FoldAscii(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The leading hexadecimal digits of the first `digits` characters (as a
// scanf field of that width reads them).
unsigned HexField(const char* text, int digits) {
  unsigned value = 0;
  // The scan stops at the first character that is no hex digit and keeps what it has: "1G" read
  // with two digits gives 1. A string that ends early is therefore not read past its end.
  for (int i = 0; i < digits && HexValue(static_cast<unsigned char>(text[i])) >= 0; ++i)
    value = value * 16 + unsigned(HexValue(static_cast<unsigned char>(text[i])));
  return value;
}

// Only case is folded; blanks count. "alice blue" matches "Alice Blue" but "AliceBlue" does not,
// and a mere prefix fails because both strings must end together.
bool EqualFolded(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (FoldAscii(static_cast<unsigned char>(*a)) != FoldAscii(static_cast<unsigned char>(*b))) return false;
  return *a == '\0' && *b == '\0';
}

// ---- header values ----------------------------------------------------------

// Width, height, colour count and characters per pixel of a values line made
// of blanks and digits only; false for any other line or fewer than four
// numbers. Numbers above 16 bits are kept as they are for the caller to
// refuse.
struct XpmValues {
  // 64 bits leave room for numbers too large for a raster, so AcceptableSize and IndexDepth can
  // see and refuse them before any cast narrows them.
  std::uint64_t width = 0, height = 0, colours = 0, cpp = 0;
};

// Only the blank separates numbers; a tab or a letter anywhere refuses the line. On false,
// `values` is left untouched.
bool ParseValues(const std::string& line, XpmValues& values) {
  std::uint64_t numbers[4] = {};
  int count = 0;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    if (!IsDigit(static_cast<unsigned char>(line[i]))) return false;
    std::uint64_t value = 0;
    // The value saturates at 2^32, so a long run of digits cannot wrap round to a small,
    // acceptable number. The cap lies above every limit the callers apply, so a saturated width,
    // height, colour count or code length is still refused.
    for (; i < line.size() && IsDigit(static_cast<unsigned char>(line[i])); ++i)
      value = std::min<std::uint64_t>(value * 10 + unsigned(line[i] - '0'), UINT32_MAX + std::uint64_t(1));
    // Numbers after the fourth must still be digits but are dropped: "16 16 2 1 0 0" gives width
    // 16, height 16, 2 colours and 1 character per pixel.
    if (count < 4) numbers[count] = value;
    ++count;
  }
  if (count < 4) return false;
  values = {numbers[0], numbers[1], numbers[2], numbers[3]};
  return true;
}

// Raster depth for a colour count; 0 when more than `maxColours`.
int IndexDepth(std::uint64_t colours, std::uint64_t maxColours) {
  // The depth is the smallest of 1, 2, 4, 8 and 16 bits that holds the highest index: 16 colours
  // take 4 bits, 17 take 8 and 257 take 16. A count of zero still gives depth 1.
  if (colours > maxColours) return 0;
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  if (colours <= 256) return 8;
  return 16;
}

// Whether the header is one the readers take. Sides above 16 bits are
// refused rather than cut to 16 bits, a code needs at least one character,
// and the raster may not be larger than the file could plausibly describe.
bool AcceptableSize(const XpmValues& v, std::uint64_t maxCpp, std::FILE* file) {
  if (v.width == 0 || v.height == 0 || v.width > 0xFFFF || v.height > 0xFFFF) return false;
  // `maxCpp` must not exceed the caller's `code` buffer (4 in LoadXPM, 2 in LoadXPM2), nor the
  // four characters that fit into a CodeTable key.
  if (v.cpp == 0 || v.cpp > maxCpp) return false;
  return v.width * v.height <= TextPixelLimit(file);
}

// ---- colour codes -----------------------------------------------------------

// The codes of the colours, for looking up pixels: the lowest colour index
// of each code, as a search of the codes in increasing order finds it.
class CodeTable {
 public:
  explicit CodeTable(unsigned cpp) : cpp_(cpp) {}
  // emplace leaves an existing entry alone, so the lowest index wins for a repeated code only
  // because both readers add colours in increasing order.
  void Add(const char* code, std::uint32_t index) { indices_.emplace(Key(code), index); }
  // Index of the code of cpp characters; 0 when no colour has it.
  std::uint32_t Find(const char* code) const {
    // An unknown code cannot be told from that of colour 0: such pixels take the first colour
    // instead of stopping the load.
    const auto found = indices_.find(Key(code));
    return found == indices_.end() ? 0 : found->second;
  }

 private:
  // The characters are packed into one number, first one highest: "ab" gives 0x6162. Four
  // characters fill the 32 bits exactly, so different codes never share a key. The unsigned cast
  // keeps bytes above 127 from spreading sign bits over the earlier characters. `code` must hold
  // at least cpp_ characters.
  std::uint32_t Key(const char* code) const {
    std::uint32_t key = 0;
    for (unsigned i = 0; i < cpp_; ++i) key = (key << 8) | static_cast<unsigned char>(code[i]);
    return key;
  }
  unsigned cpp_;
  std::unordered_map<std::uint32_t, std::uint32_t> indices_;
};

// ---- XPM3 strings -----------------------------------------------------------

// The characters between double quotes of a C source, outside comments.
class QuotedText {
 public:
  explicit QuotedText(std::FILE* file) : file_(file) {}

  // The quoted text of the next line that holds some; false at the end of
  // the file with nothing collected.
  bool NextString(std::string& out) {
    out.clear();
    for (;;) {
      const int c = Raw();
      // Text collected before the end of the file is still returned once; the call after that
      // finds nothing and gives false.
      if (c == EOF) return !out.empty();
      // Only a line end finishes a string, so several strings on one line come back joined: "ab",
      // "cd" gives abcd. Lines without quoted text, such as comments or blank lines, are passed
      // over because nothing has been collected yet.
      if (c == '\n' && !out.empty()) return true;
      if (c == '"') {
        inQuote_ = !inQuote_;
        continue;
      }
      // Quoted characters never reach SkipComment, so "/" and "*" can serve as pixel codes.
      if (inQuote_) {
        if (c != '\n' && c != '\r') out.push_back(static_cast<char>(c));
        continue;
      }
      SkipComment(c);
    }
  }

  // The next character inside quotes, line ends skipped; 0 at the end of
  // the file.
  int NextChar() {
    // Row ends are invisible here: quotes, commas and line ends between rows are swallowed, and
    // the caller counts the pixels itself. Raw's EOF becomes 0, which LoadXPM takes as the end of
    // the data.
    for (;;) {
      const int c = Raw();
      if (c == EOF) return 0;
      if (c == '"') {
        inQuote_ = !inQuote_;
        continue;
      }
      if (inQuote_) {
        if (c != '\n' && c != '\r') return c;
        continue;
      }
      SkipComment(c);
    }
  }

 private:
  int Raw() { return std::getc(file_); }

  // Outside quotes: "/*" opens a comment that "*/" closes.
  void SkipComment(int c) {
    if (c != '/') return;
    const int next = Raw();
    if (next != '*') {
      // The character after a lone "/" goes back to the stream, since it may be the quote that
      // opens the next string.
      if (next != EOF) std::ungetc(next, file_);
      return;
    }
    for (int previous = 0, d; (d = Raw()) != EOF; previous = d)
      if (previous == '*' && d == '/') return;
  }

  // Borrowed: the caller's File closes it and must outlive this object.
  std::FILE* file_;
  // Kept between calls, so LoadXPM can change from NextString for header and colours to NextChar
  // for pixels on the same object without losing its place.
  bool inQuote_ = false;
};

// "static char *" (or "static const char *", as most of today's files
// have it), blanks, a name of letters, digits and "_", then "[] = {".
bool IsDeclaration(const char* line) {
  static const char kStatic[] = "static ";
  static const char kConst[] = "const ";
  static const char kStart[] = "char *";
  if (std::strncmp(line, kStatic, sizeof kStatic - 1) != 0) return false;
  line += sizeof kStatic - 1;
  // The word is optional: both "static char *x[] = {" and "static const char *x[] = {" pass.
  if (std::strncmp(line, kConst, sizeof kConst - 1) == 0) line += sizeof kConst - 1;
  if (std::strncmp(line, kStart, sizeof kStart - 1) != 0) return false;
  line += sizeof kStart - 1;
  while (*line == ' ') ++line;
  while (*line == '_' || IsDigit(static_cast<unsigned char>(*line)) ||
         (FoldAscii(static_cast<unsigned char>(*line)) >= 'A' && FoldAscii(static_cast<unsigned char>(*line)) <= 'Z'))
    ++line;
  // The rest must match exactly, so a blank before the brackets or text after the brace refuses
  // the line.
  return std::strcmp(line, "[] = {") == 0;
}

// The samples lie interleaved, three to a colour: colour 5 occupies samples 15, 16 and 17.
void SetEntry(APalette& palette, std::uint32_t index, const ColorQuad& q) {
  palette.SetSample(3 * index, q.R);
  palette.SetSample(3 * index + 1, q.G);
  palette.SetSample(3 * index + 2, q.B);
}

// The palette as the XPM3 colours left it: 8-bit channels when no colour had
// 16-bit ones, else 16-bit channels with the 8-bit colours widened.
APalette* FinishPalette(APalette* palette16, const std::vector<bool>& wide, std::uint32_t colours) {
  // Takes over `palette16`: it is either returned or deleted here, so the caller must go on with
  // the result alone.
  const bool anyWide = std::find(wide.begin(), wide.end(), true) != wide.end();
  if (anyWide) {
    for (std::uint32_t j = 0; j < colours; ++j) {
      // Colours that came with 16-bit channels are already at full scale; shifting them as well
      // would push their high bytes out.
      if (wide[j]) continue;
      ColorQuad q;
      palette16->GetColor1D(j, &q);
      // Moves the 8-bit value into the high byte, so 0x80 becomes 0x8000.
      q.R <<= 8, q.G <<= 8, q.B <<= 8;
      SetEntry(*palette16, j, q);
    }
    return palette16;
  }
  APalette* palette8 = BuildPalette(colours, 8);
  if (palette8 == nullptr) {
    delete palette16;
    return nullptr;
  }
  for (std::uint32_t j = 0; j < colours; ++j) {
    ColorQuad q;
    palette16->GetColor1D(j, &q);
    SetEntry(*palette8, j, q);
  }
  delete palette16;
  return palette8;
}

// Makes the raster and hands the Image raster and palette; null when the
// raster cannot be made (the palette is then released).
Raster2DAbstract* AttachIndexed(Image& image, const XpmValues& v, int depth, APalette* palette) {
  const auto width = uint32_t(v.width), height = uint32_t(v.height);
  // The size test comes first, so CreateRaster2D is not called for dimensions RasterBytesFit
  // refuses.
  Raster2DAbstract* raster = RasterBytesFit(width, height, depth) ? CreateRaster2D(width, height, depth) : nullptr;
  if (raster == nullptr) {
    delete palette;
    return nullptr;
  }
  image.AttachRaster(raster);
  // A null palette is a valid argument: LoadXPM passes it when the colours are just the gray ramp
  // of this depth.
  if (palette != nullptr) image.SetPalette(palette);
  return raster;
}

// ---- writer -----------------------------------------------------------------

// Character of base-92 digit v: blank to "}" without '"' and '\'.
char CodeChar(unsigned v) { return static_cast<char>(v < 2 ? v + 32 : v <= 58 ? v + 33 : v + 34); }

// Up to 92 colours need 1 character, 93 to 8464 need 2 and more need 3, which covers the 65536
// that SaveXPM can reach. The 64-bit `reach` keeps the multiplication from wrapping.
unsigned CharsPerPixel(std::uint32_t colours) {
  // At least one character: a code of none would leave the rows empty.
  unsigned k = 1;
  for (std::uint64_t reach = 92; reach < colours; reach *= 92) ++k;
  return k;
}

// Owns one zeroed block; `data` is null when the allocation failed, which callers must test.
// Copying is barred because two owners would free the same block.
struct MemBlock {
  explicit MemBlock(size_t bytes) : data(static_cast<std::uint8_t*>(MemAllocZeroed(bytes, 1))) {}
  ~MemBlock() { MemFree(data); }
  MemBlock(const MemBlock&) = delete;
  MemBlock& operator=(const MemBlock&) = delete;
  std::uint8_t* data;
};

}  // namespace

// Takes the text right after a pixel code. The result tells the kind: 0 no colour (`out`
// untouched), 1 hex with 8-bit channels, 2 hex with 16-bit channels, 3 a name from the table with
// 8-bit channels. Callers need the 2 to scale the channels.
int ParseXPMColour(const char* text, ColorQuad& out) {
  if (text == nullptr || *text == '\0') return 0;
  // The first character is skipped unseen as the separator after the code, so the colour must not
  // start there.
  const char* p = text + 1;
  while (IsSpace(static_cast<unsigned char>(*p))) ++p;
  // The key letter counts only with a blank behind it; otherwise "cyan" would lose its first
  // letter.
  if ((*p == 'c' || *p == 's') && IsSpace(static_cast<unsigned char>(p[1]))) {
    p += 2;
    while (IsSpace(static_cast<unsigned char>(*p))) ++p;
  }
  if (*p == '\0') return 0;
  if (*p == '#') {
    ++p;
    const size_t length = std::strlen(p);
    // Length alone does not show 16-bit channels, since other text may follow the digits. In
    // "#FF0000 s mask" 13 characters follow the "#", but the seventh is a blank, so it is read
    // below as 8-bit FF, 00, 00.
    if (length > 11 && HexValue(static_cast<unsigned char>(p[6])) >= 0) {
      out = {HexField(p, 4), HexField(p + 4, 4), HexField(p + 8, 4), 0};
      return 2;
    }
    if (length > 5) {
      out = {HexField(p, 2), HexField(p + 2, 2), HexField(p + 4, 2), 0};
      return 1;
    }
    return 0;
  }
  // The whole remaining text must equal a name, so anything after the name makes the colour
  // unknown. "None" yields plain black, with no mark of transparency.
  for (const XpmColourName& entry : ColourNameTable) {
    if (!EqualFolded(p, entry.name)) continue;
    out = {(entry.rgb >> 16) & 0xFF, (entry.rgb >> 8) & 0xFF, entry.rgb & 0xFF, 0};
    return 3;
  }
  return 0;
}

Image LoadXPM(const char* name) {
  Image image;
  File file = OpenFile(name, "rb");
  if (!file) return image;
  String line;
  ReadLine(file.get(), line, 80);
  // The leading comment line is optional; without it the first line itself must be the
  // declaration.
  if (std::strcmp(line.CStr(), "/* XPM */") == 0) ReadLine(file.get(), line, 80);
  if (!IsDeclaration(line.CStr())) return image;

  QuotedText text(file.get());
  std::string values;
  XpmValues v;
  if (!text.NextString(values) || !ParseValues(values, v) || !AcceptableSize(v, 4, file.get())) return image;
  const int depth = IndexDepth(v.colours, 65536);
  if (depth == 0) return image;
  const std::uint32_t colours = uint32_t(v.colours);
  const unsigned cpp = unsigned(v.cpp);

  // The colours are collected in 16-bit channels because the need for them is known only after the
  // last one; FinishPalette then settles the width.
  APalette* palette = BuildPalette(colours, 16);
  if (palette == nullptr) return image;
  CodeTable codes(cpp);
  std::vector<bool> wide(colours, false);
  std::string colour;
  for (std::uint32_t j = 0; j < colours; ++j) {
    if (!text.NextString(colour)) break;
    // A line too short for a code is skipped but still uses up its index, so later colours keep
    // their positions.
    if (colour.size() < cpp) continue;
    // The code is entered before its colour is parsed, so pixels of a colour that cannot be read
    // still get their own index and not 0.
    codes.Add(colour.data(), j);
    ColorQuad q;
    const int kind = ParseXPMColour(colour.c_str() + cpp, q);
    if (kind == 0) continue;
    wide[j] = kind == 2;
    SetEntry(*palette, j, q);
  }
  palette = FinishPalette(palette, wide, colours);
  if (palette == nullptr) return image;
  // A palette equal to the gray ramp of the raster's depth adds nothing, so the Image goes without
  // one.
  if (IsGrayRamp(palette, depth)) {
    delete palette;
    palette = nullptr;
  }
  Raster2DAbstract* raster = AttachIndexed(image, v, depth, palette);
  if (raster == nullptr) return image;

  char code[4];
  for (std::uint32_t y = 0; y < v.height; ++y) {
    for (std::uint32_t x = 0; x < v.width; ++x) {
      for (unsigned i = 0; i < cpp; ++i) code[i] = static_cast<char>(text.NextChar());
      // Testing the last character is enough: once NextChar meets the end of the file, the calls
      // after it give 0 too. The Image is returned with the pixels read so far.
      if (code[cpp - 1] == 0) return image;
      raster->SetValue2D(x, y, codes.Find(code));
    }
    if (std::feof(file.get())) break;
  }
  return image;
}

Image LoadXPM2(const char* name) {
  Image image;
  File file = OpenFile(name, "rb");
  if (!file) return image;
  String line;
  ReadLine(file.get(), line, 80);
  if (std::strcmp(line.CStr(), "! XPM2") == 0) ReadLine(file.get(), line, 80);
  XpmValues v;
  // This format has no quotes, so the values line is parsed as it stands. Codes are limited to 2
  // characters, the size of `code` below.
  if (!ParseValues(line.CStr(), v) || !AcceptableSize(v, 2, file.get())) return image;
  const int depth = IndexDepth(v.colours, 256);
  if (depth == 0) return image;
  const std::uint32_t colours = uint32_t(v.colours);
  const unsigned cpp = unsigned(v.cpp);

  APalette* palette = BuildPalette(colours, 8);
  if (palette == nullptr) return image;
  CodeTable codes(cpp);
  for (std::uint32_t i = 0; i < colours; ++i) {
    ReadLine(file.get(), line, 100);
    if (line.Length() < cpp) continue;
    codes.Add(line.CStr(), i);
    ColorQuad q;
    const int kind = ParseXPMColour(line.CStr() + cpp, q);
    if (kind == 0) continue;
    // The palette here has 8-bit channels, so 16-bit colours keep only their high byte: 0x12AB
    // becomes 0x12.
    if (kind == 2) q.R >>= 8, q.G >>= 8, q.B >>= 8;
    SetEntry(*palette, i, q);
  }
  Raster2DAbstract* raster = AttachIndexed(image, v, depth, palette);
  if (raster == nullptr) return image;

  // Line ends are skipped wherever they fall, so the pixels are taken as one stream and need not
  // break at the raster's width. EOF ends the loop and is passed on.
  auto nextChar = [&file]() {
    int c;
    do c = std::getc(file.get());
    while (c == '\r' || c == '\n');
    return c;
  };
  char code[2];
  for (std::uint32_t y = 0; y < v.height; ++y)
    for (std::uint32_t x = 0; x < v.width; ++x) {
      for (unsigned i = 0; i < cpp; ++i) {
        // Kept as int until tested, because a byte 0xFF cut to char could look like EOF.
        const int c = nextChar();
        if (c == EOF) return image;
        code[i] = static_cast<char>(c);
      }
      raster->SetValue2D(x, y, codes.Find(code));
    }
  return image;
}

int SaveXPM(const char* name, const Image& image) {
  Raster2DAbstract* raster = image.Raster;
  if (raster == nullptr) return -10;
  // IEEE rasters (negative depths) hold no indices either.
  const int planes = raster->GetPlanes();
  // This must come before the shift below, which is undefined for a negative count. It also limits
  // the value table to 65536 entries.
  if (planes > 16 || planes < 0) return -11;
  const std::uint32_t width = raster->GetSize1D();
  const std::uint32_t height = raster->GetSize2D();
  const std::uint32_t values = std::uint32_t(1) << planes;

  // index[v] = 1 + the colour index of a used value v.
  MemBlock marks(size_t(values) * sizeof(std::uint32_t));
  if (marks.data == nullptr) return -12;
  auto* index = reinterpret_cast<std::uint32_t*>(marks.data);
  // First pass: mark each value that occurs. The clamp to the last entry keeps the write inside
  // the table.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) index[std::min(raster->GetValue2D(x, y), values - 1)] = 1;
  std::uint32_t colours = 0;
  // Marks become numbers from 1 upwards in order of value: if 0, 3 and 7 occur, they get 1, 2 and
  // 3. Zero keeps meaning unused, which is why the numbers do not start at 0.
  for (std::uint32_t j = 0; j < values; ++j)
    if (index[j] != 0) index[j] = ++colours;
  // Only 16-plane rasters get here. Each value, used or not, then gets a code by its own position,
  // and the colour table lists all 65536.
  if (colours > 65534) {
    for (std::uint32_t j = 0; j < values; ++j) index[j] = j + 1;
    colours = values;
  }
  const unsigned cpp = CharsPerPixel(colours);
  // The extra byte keeps the request above zero for a raster without pixels, where `colours` is 0.
  MemBlock codeBlock(size_t(colours) * cpp + 1);
  if (codeBlock.data == nullptr) return -12;
  char* codes = reinterpret_cast<char*>(codeBlock.data);
  // Each code is the colour number in base 92, lowest digit first. With two characters colour 93
  // is 1 * 92 + 1 and gives "!!", while colour 2 gives "# ". Codes lie side by side without
  // terminators, so they are found by position and written by length.
  for (std::uint32_t d = 0; d < colours; ++d)
    for (unsigned i = 0, rest = d; i < cpp; ++i, rest /= 92) codes[size_t(d) * cpp + i] = CodeChar(rest % 92);

  // Opened only after the checks and allocations above, so their error returns leave an existing
  // file of this name as it was.
  File file = OpenFile(name, "wb");
  if (!file) return -1;
  std::FILE* f = file.get();
  // The first two lines have exactly the form LoadXPM compares against; its QuotedText skips the
  // comment in the third.
  std::fprintf(f, "/* XPM */\nstatic char *sample[] = {\n/* columns rows colors chars-per-pixel */\n\"%u %u %u %u\",\n",
               width, height, colours, cpp);

  const APalette* palette = image.Palette;
  std::unique_ptr<APalette> ramp;
  if (palette == nullptr) {
    // More than 256 gray steps cannot differ in 8-bit channels, so deeper rasters get a ramp with
    // 16-bit ones.
    ramp.reset(BuildPalette(values, planes > 8 ? 16 : 8));
    if (ramp == nullptr || !FillGrayRamp(ramp.get(), 0)) return 0;
    palette = ramp.get();
  }
  // GetPlanes counts the bits of all channels together: three channels of 16 bits make 48, above 3
  // * 8 = 24.
  const bool wide = palette->GetPlanes() > 8 * palette->Channels();
  std::string code(cpp, ' ');
  for (std::uint32_t j = 0; j < values; ++j) {
    if (index[j] == 0) continue;
    code.assign(codes + size_t(index[j] - 1) * cpp, cpp);
    // The palette is asked for the raster value j, not the new colour number; only the code comes
    // from the renumbering.
    ColorQuad q;
    palette->GetColor1D(j, &q);
    if (wide)
      std::fprintf(f, "\"%s c #%4.4X%4.4X%4.4X\",\n", code.c_str(), q.R, q.G, q.B);
    else
      std::fprintf(f, "\"%s\tc #%2.2X%2.2X%2.2X\",\n", code.c_str(), q.R, q.G, q.B);
  }
  std::fputs("/* pixels */\n", f);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fputc('"', f);
    for (std::uint32_t x = 0; x < width; ++x) {
      // The same clamp as in the marking pass, so the entry is never 0 and taking 1 off cannot
      // wrap.
      const std::uint32_t d = index[std::min(raster->GetValue2D(x, y), values - 1)] - 1;
      std::fwrite(codes + size_t(d) * cpp, 1, cpp, f);
    }
    std::fputs(y + 1 < height ? "\",\n" : "\"\n", f);
  }
  std::fputs("};", f);
  // Read before fclose, after which the stream may no longer be used.
  const bool clean = std::ferror(f) == 0;
  // release() gives up ownership so that FileCloser does not close the stream a second time. The
  // result of fclose counts too, since buffered data may fail to be written only then.
  return std::fclose(file.release()) == 0 && clean ? 0 : -1;
}
