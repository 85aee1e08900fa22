// Text runs and their PostScript: fonts, colours, line breaks, alignment,
// the background box, rotation, and the accent markup that becomes calls of
// the accentshow and ACCENTSHOW prolog procedures.

#include <cmath>
#include <cstring>
#include <utility>

#include "base/memory.h"
#include "vecimage/ps_writer.h"
#include "vecimage/vector_text.h"

namespace {

constexpr float kFontScale = 2.66f;
constexpr float kByteToUnit = 0.00390625f;

bool IsUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

// Number of backslashes that end chars[0, n).
std::uint32_t TrailingBackslashes(const char* chars, std::uint32_t n) {
  std::uint32_t count = 0;
  while (count < n && chars[n - 1 - count] == '\\') ++count;
  return count;
}

// Appends chars[0, n), which stand inside a PostScript string that is closed
// right after them. An odd run of backslashes at their end would escape the
// closing ")" and swallow the rest of the file: it gets one backslash more,
// so that it prints as it reads.
void AppendClosable(String& out, const char* chars, std::uint32_t n) {
  out.Append(chars, n);
  if (TrailingBackslashes(chars, n) % 2 == 1) out += '\\';
}

// An escape the run text carries for PostScript: \( \) or \\ (one character).
bool IsEscapePair(const char* p) {
  return p[0] == '\\' && (p[1] == '(' || p[1] == ')' || p[1] == '\\');
}

struct AccentMarkup {
  const char* markup;
  const char* glyph;  // the accent's string, with its leading "("
  bool braces;        // letters in braces, or (false) the one character after
};

// In rewriting order.
constexpr AccentMarkup kAccentMarkups[] = {
    {"\\'{", "(\\302)", true}, {"\\v{", "(\\317)", true},  {"\\r{", "(\\312)", true},
    {"\\`{", "(\\301)", true}, {"\\\"{", "(\\310)", true}, {"\\accent39", "( \\47)", false},
};

// The text before markup position pos, ending where the accent's own string
// may begin: a "(" just before the markup (the seam left by the previous
// accent, not an escaped parenthesis) is reused, any other text is closed
// and shown.
void AppendShownPrefix(String& out, const char* text, std::uint32_t pos) {
  if (pos == 0) return;
  const bool seam = text[pos - 1] == '(' && !(pos >= 2 && text[pos - 2] == '\\');
  if (seam) {
    out.Append(text, pos - 1);
  } else {
    AppendClosable(out, text, pos);
    out += ") show ";
  }
}

// Rewrites the first occurrence of the markup; false when there is none.
bool RewriteFirst(String& text, const AccentMarkup& m) {
  const char* t = text.CStr();
  const char* q = std::strstr(t, m.markup);
  if (q == nullptr) return false;
  String out;
  AppendShownPrefix(out, t, static_cast<std::uint32_t>(q - t));
  out += out.IsEmpty() ? m.glyph + 1 : m.glyph;
  out += "(";
  const char* after = q + std::strlen(m.markup);
  if (m.braces) {
    const char* close = std::strchr(after, '}');
    const std::uint32_t n =
        static_cast<std::uint32_t>(close != nullptr ? close - after : std::strlen(after));
    bool upper = false;
    for (std::uint32_t i = 0; i < n; ++i) upper = upper || IsUpperAscii(after[i]);
    AppendClosable(out, after, n);
    out += upper ? ") ACCENTSHOW" : ") accentshow";
    out += " (";
    if (close != nullptr) out += close + 1;
  } else {
    // The character drawn under the accent: an escaped parenthesis or
    // backslash is one character of the text, and cut apart it would leave
    // a bare parenthesis that unbalances the strings after it.
    const std::uint32_t n = *after == '\0' ? 0 : (IsEscapePair(after) ? 2 : 1);
    AppendClosable(out, after, n);
    after += n;
    out += ") accentshow (";
    out += after;
  }
  text = out;
  return true;
}

// The plain letters of a piece, for measuring its width.
String StripShows(const String& piece) {
  static const char* const kSeams[] = {") show (", ") accentshow (", ") ACCENTSHOW (",
                                       "\\302)(",  "\\317)(",        "\\312)(",
                                       "\\301)(",  "\\310)(",        "\\47)("};
  String plain = piece;
  for (const char* seam : kSeams) plain = Replace(plain, seam, "");
  return plain;
}

// Whether a piece ends in the empty string after an accent seam: everything
// before it has been shown by its seams.
bool EndsInEmptyString(const String& piece) {
  const char* p = piece.CStr();
  const std::uint32_t len = piece.Length();
  return len > 2 && p[len - 2] == '(' && p[len - 1] == ')' && p[len - 3] != '\\';
}

// The PostScript that lays a piece's strings out as glyph outlines instead
// of showing them: each accent lands where accentshow (ACCENTSHOW: 3 units
// higher) draws it, the current point moves as the shown text moves it.
String OutlineCode(const String& piece) {
  auto accent = [](const char* rise) {
    String code(") currentpoint 4 2 roll dup stringwidth pop 2 div 2 index stringwidth pop 2 div sub ");
    code += rise;
    code += " rmoveto 1 index true charpath 4 2 roll moveto true charpath pop (";
    return code;
  };
  String code = Replace(piece, ") show (", ") true charpath (");
  code = Replace(code, ") accentshow (", accent("0").CStr());
  code = Replace(code, ") ACCENTSHOW (", accent("3").CStr());
  code += " true charpath";
  return code;
}

// One line of a text while it is written: its pieces (one for each run with
// text on the line) and the colours and fonts written between them. A right
// or centred line moves back by the width of the whole line, accents and
// later runs included; the background box covers the whole line, measured
// in the text's own frame (a turned frame's pathbbox of the shown glyphs
// would give the box of their turned box, which covers the lines around).
class LineWriter {
 public:
  // boxColour: the colour line of the background box, empty for none; turn:
  // the text's rotation in degrees.
  LineWriter(String& out, std::uint8_t align, String boxColour, float turn)
      : out_(out), mode_(align & 6), boxColour_(std::move(boxColour)), turn_(turn) {}

  // A colour or font command: part of the line once a piece has begun it,
  // else written before the line.
  void Command(const String& text, bool font) {
    if (pieces_ == 0) {
      out_ += text;
      return;
    }
    shown_ += text;
    if (font) outline_ += text;
  }

  // Adds the collected piece to the line and empties it.
  void Piece(String& piece) {
    if (piece.IsEmpty()) return;
    const bool tail = EndsInEmptyString(piece);
    if (tail) {
      std::uint32_t keep = piece.Length() - 2;
      if (piece.CStr()[keep - 1] == ' ') --keep;
      shown_.Append(piece.CStr(), keep);
    } else {
      shown_ += piece;
      shown_ += "\nshow";
    }
    outline_ += OutlineCode(piece);
    if (pieces_ == 0) {
      first_ = piece;
      firstTail_ = tail;
    }
    ++pieces_;
    piece.Erase();
  }

  // Writes the line.
  void End() {
    if (pieces_ == 0) return;
    const bool aligned = mode_ == 2 || mode_ == 6;
    const char* const back = mode_ == 2 ? " -1 mul 0 rmoveto" : " -2 div 0 rmoveto";
    if (!aligned && boxColour_.IsEmpty()) {
      out_ += shown_;
    } else if (pieces_ == 1 && !firstTail_ && boxColour_.IsEmpty()) {
      // One piece: measured by its own string, or by its letters when seams
      // split it.
      if (StrStr(first_.CStr(), ") show (") == nullptr) {
        out_ += first_;
        out_ += "\ndup stringwidth pop";
        out_ += back;
      } else {
        out_ += StripShows(first_);
        out_ += "\nstringwidth pop";
        out_ += back;
        out_ += first_;
      }
      out_ += "\nshow";
    } else {
      if (aligned) {
        out_ += "\ngsave newpath 0 0 moveto";
        out_ += outline_;
        out_ += "\ncurrentpoint pop grestore\n";
        out_ += back + 1;
      }
      if (!boxColour_.IsEmpty()) WriteBox();
      out_ += shown_;
    }
    shown_.Erase();
    outline_.Erase();
    first_.Erase();
    pieces_ = 0;
  }

 private:
  // The box of the line's glyphs, laid out from the current point in a frame
  // turned back to the page's axes, and filled in the text's frame there.
  void WriteBox() {
    out_ += "\ngsave currentpoint translate";
    if (turn_ != 0) out_.AppendPrintf("\n%g rotate", -turn_);
    out_ += " newpath 0 0 moveto";
    out_ += outline_;
    out_ +=
        "\npathbbox grestore\ngsave currentpoint translate newpath\n3 index 3 index\nmoveto\n1 index 3 "
        "index\nlineto\n1 index 1 index\nlineto\n3 index 1 index\nlineto\npop pop pop pop\nclosepath\n";
    out_ += boxColour_;
    out_ += "\nfill grestore";
  }

  String& out_;
  const int mode_;
  const String boxColour_;
  const float turn_;
  String shown_;    // the line as written: pieces with their shows, commands
  String outline_;  // the line as glyph outlines, with its font changes
  String first_;    // the first piece as collected
  bool firstTail_ = false;
  int pieces_ = 0;
};

// The body of a PostScript string for s: "(" and ")" escaped. Backslashes
// stay as they are (they start the accent markup), except that an odd run of
// them before a parenthesis, a newline or the end gets one more, so that it
// can neither pair with the escape of the parenthesis (leaving it bare and
// the string unbalanced) nor escape the ")" that closes a line. The empty
// form when the text could not be made whole.
String EscapeRunText(const String& s) {
  const char* t = s.CStr();
  const std::uint32_t n = s.Length();
  String out;
  out.Reserve(2 * n + 1);
  std::uint32_t expected = 0;
  std::uint32_t slashes = 0;
  auto put = [&](char c) {
    out += c;
    ++expected;
  };
  for (std::uint32_t i = 0; i <= n; ++i) {
    const char c = i < n ? t[i] : '\0';
    const bool closesRun = c == '(' || c == ')' || c == '\n' || c == '\0';
    if (closesRun && slashes % 2 == 1) put('\\');
    if (c == '(' || c == ')') put('\\');
    if (c != '\0') put(c);
    slashes = c == '\\' ? slashes + 1 : 0;
  }
  if (out.Length() != expected) return String();
  return out;
}

}  // namespace

void RewriteAccents(String& text) {
  for (const AccentMarkup& m : kAccentMarkups) {
    // Every rewrite consumes one occurrence; the bound only guards against a
    // text that could not be replaced for lack of memory.
    for (std::uint32_t guard = text.Length() + 1; guard > 0 && RewriteFirst(text, m); --guard) {
    }
  }
}

void ReplaceMarkup(String& text, const char* markup, char c, const String& after,
                   const String& before) {
  const std::uint32_t markupLength = StrLen(markup);
  if (markupLength == 0) return;
  std::uint32_t from = 0;
  for (std::uint32_t guard = text.Length() + 1; guard > 0; --guard) {
    const char* t = text.CStr();
    const char* q = std::strstr(t + from, markup);
    if (q == nullptr) return;
    const std::uint32_t pos = static_cast<std::uint32_t>(q - t);
    String out;
    if (pos == 0) {
      out += ") show ";
    } else {
      AppendShownPrefix(out, t, pos);
    }
    out += before;
    out += "(";
    out += c;
    out += ") show\n";
    out += after;
    out += " (";
    from = out.Length();
    out += q + markupLength;
    text = out;
  }
}

bool VectorText::IsEmpty() const {
  if (Runs == nullptr) return true;
  for (std::int32_t i = 0; i < RunCount; ++i) {
    if (Runs[i] != nullptr && !Runs[i]->RunText.IsEmpty()) return false;
  }
  return true;
}

void AddText(VectorText& text, String s, const PsState& state) {
  const bool bold = state.FontWeight >= 500;
  const char* font = state.Italic != 0 ? (bold ? "Times-BoldItalic" : "Times-Italic")
                                       : (bold ? "Times-Bold" : "Times-Roman");
  AddRun(text, std::move(s), font, state);
}

void AddRun(VectorText& text, String s, const char* font, const PsState& state) {
  if (s.IsEmpty()) return;
  s = EscapeRunText(s);
  if (s.IsEmpty()) return;  // the escaped text could not be made
  if (text.Runs != nullptr && text.RunCount > 0) {
    TextRun* last = text.Runs[text.RunCount - 1];
    if (last != nullptr && StrCmp(last->RunFont.Text(), font) == 0 &&
        std::fabs(last->RunSize - state.FontSize) < 0.0001f && last->RunColor == state.TextColor) {
      last->RunText += s;
      return;
    }
  }
  const std::int32_t count = text.Runs != nullptr && text.RunCount > 0 ? text.RunCount : 0;
  auto* grown = static_cast<TextRun**>(MemRealloc(
      count > 0 ? text.Runs : nullptr, (static_cast<std::size_t>(count) + 1) * sizeof(TextRun*)));
  if (grown == nullptr) return;
  if (count == 0 && text.Runs != nullptr) MemFree(text.Runs);
  text.Runs = grown;
  auto* run = new TextRun;
  run->RunFont = font;
  run->RunText = s;
  run->RunSize = state.FontSize;
  run->RunColor = state.TextColor;
  if (run->RunText.Length() != s.Length() || run->RunFont.Length() != StrLen(font)) {
    delete run;  // a run without its text or font would write a broken string
    return;
  }
  grown[count] = run;
  text.RunCount = count + 1;
}

void WriteFontPS(String& out, float size, const char* name) {
  out.AppendPrintf("/%s findfont", name != nullptr ? name : "");
  if (size > 0.005f) {
    const float whole = std::trunc(size);
    if (size > 50 || (size > 1 && std::fabs(size - whole) < 0.00999f)) {
      // "%.0f" of a whole number prints as "%d" would, at any magnitude.
      out.AppendPrintf(" %.0f", static_cast<double>(whole));
    } else {
      out.AppendPrintf(" %.2f", size);
    }
    out += " scalefont";
  }
  out += " setfont";
}

void WriteColorPS(String& out, const unsigned char rgb[3]) {
  out.AppendPrintf("%0.2g %0.2g %0.2g setrgbcolor", rgb[0] * kByteToUnit, rgb[1] * kByteToUnit,
                   rgb[2] * kByteToUnit);
}

int CountLines(const char* s) {
  int lines = 1;
  for (const char* p = s; p != nullptr && *p != '\0'; ++p) lines += *p == '\n';
  return lines;
}

void TextExtent(const VectorText& text, float& width, float& height) {
  width = 0;
  height = 0;
  float line = 0;
  float size = 0;
  auto addLetter = [&](char c) {
    if (c == '\n') {
      width = std::fmax(width, line);
      line = 0;
      height += size;
    } else if (c == 'l' || c == 'i') {
      line += 0.26f * size;
    } else if (c == 'm') {
      line += 0.71f * size;
    } else if (IsUpperAscii(c)) {
      line += 0.5f * size;
    } else {
      line += 0.44f * size;
    }
  };
  for (std::int32_t i = 0; text.Runs != nullptr && i < text.RunCount; ++i) {
    const TextRun* run = text.Runs[i];
    if (run == nullptr) continue;
    size = run->RunSize;
    const char* p = run->RunText.CStr();
    while (*p != '\0') {
      if (*p != '\\') {
        addLetter(*p++);
        continue;
      }
      while (*p != '\0' && *p != '{' && *p != ' ') ++p;  // the markup's name
      if (*p == ' ') {
        ++p;
      } else if (*p == '{') {
        for (++p; *p != '\0' && *p != '}'; ++p) addLetter(*p);
        if (*p == '}') ++p;
      }
    }
  }
  width = std::fmax(width, line);
  height += size;
}

String VectorText::ToPS(PsState* state) {
  String out;
  if (Runs == nullptr || RunCount <= 0) return out;
  const bool turns = std::fabs(NormalizeAngle(TextAngle)) > 0.01f;
  String piece;
  String boxColour;
  RGBTriple penBefore;
  if (state != nullptr) {
    WritePenAttributes(out, *state);
    penBefore = state->PenColor;
    if (TextBackground == 2) {
      const RGBTriple& back = state->BackColor;
      boxColour.Printf("%0.2g %0.2g %0.2g setrgbcolor", back.R * kByteToUnit, back.G * kByteToUnit,
                       back.B * kByteToUnit);
    }
  }
  LineWriter line(out, TextAlign, boxColour, turns ? TextAngle : 0.0f);
  if (turns) {
    out += "\ngsave";
    out.AppendPrintf("\n%2.2f %2.2f translate", TextX + PivotDX, TextY + PivotDY);
    out.AppendPrintf("\n%g rotate", TextAngle);
    out.AppendPrintf("\n%2.2f %2.2f translate", -TextX - PivotDX, -TextY - PivotDY);
  }
  float y = TextY;
  // The first run that exists opens the path, whatever null entries come
  // before it: without a current point "show" fails.
  bool first = true;
  for (std::int32_t i = 0; i < RunCount; ++i) {
    TextRun* run = Runs[i];
    if (run == nullptr) continue;
    const TextRun* previous = i > 0 ? Runs[i - 1] : nullptr;
    RewriteAccents(run->RunText);
    if (!first) line.Piece(piece);
    if (state != nullptr && !(run->RunColor == state->PenColor)) {
      state->PenColor = run->RunColor;
      state->ChangeFlags |= ps_change::PenColor;
      String colour;
      WritePenAttributes(colour, *state);
      line.Command(colour, false);
    }
    bool writeFont;
    if (first) {
      writeFont = !(state != nullptr && state->FontSize == run->RunSize &&
                    StrCmp(state->FontName.Text(), run->RunFont.Text()) == 0);
    } else {
      writeFont = previous == nullptr || std::fabs(run->RunSize - previous->RunSize) > 0.001f ||
                  StrCmp(run->RunFont.Text(), previous->RunFont.Text()) != 0;
    }
    if (writeFont) {
      String font("\n");
      WriteFontPS(font, run->RunSize * kFontScale, run->RunFont.CStr());
      line.Command(font, true);
      // Inside a turned text the closing grestore undoes the font.
      if (!turns && state != nullptr) {
        state->FontSize = run->RunSize;
        state->FontName = run->RunFont;
      }
    }
    if (first) out.AppendPrintf("\nnewpath %2.2f %2.2f moveto", TextX, y);
    first = false;

    const char* t = run->RunText.CStr();
    for (const char* nl = std::strchr(t, '\n'); nl != nullptr; nl = std::strchr(t, '\n')) {
      piece += "\n(";
      AppendClosable(piece, t, static_cast<std::uint32_t>(nl - t));
      piece += ")";
      y = static_cast<float>(y - run->RunSize * 1.01 * kFontScale);
      line.Piece(piece);
      line.End();
      out.AppendPrintf(" newpath %2.2f %2.2f moveto", TextX, y);
      t = nl + 1;
    }
    piece += "\n(";
    AppendClosable(piece, t, StrLen(t));
    piece += ")";
  }
  line.Piece(piece);
  line.End();
  if (turns) {
    out += "\ngrestore";
    if (state != nullptr) state->PenColor = penBefore;
  }
  return out;
}
