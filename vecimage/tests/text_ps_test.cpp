// Text runs, accent markup and the exact PostScript of texts.

#include <gtest/gtest.h>

#include <string>

#include "base/memory.h"
#include "vecimage/ps_writer.h"
#include "vecimage/vector_text.h"

namespace {

std::string Str(const String& s) { return s.CStr(); }

// Only the size is set. The other fields keep their defaults, which give Times-Roman through
// AddText and a black pen that needs no colour line.
PsState SizedState(float size) {
  PsState state;
  state.FontSize = size;
  return state;
}

// A text at (1, 2) with the runs added in the state's font.
struct TextFixture {
  explicit TextFixture(float size = 10) : state(SizedState(size)) {
    text.TextX = 1;
    text.TextY = 2;
  }
  // AddText reads the fixture's current state, so a test that changes f.state between two calls
  // gets a second run instead of a longer first one.
  void Add(const char* s) { AddText(text, s, state); }

  VectorText text;
  PsState state;
};

// Written size is the font size times 2.66, so this line fits only texts at the fixture's default
// size: 10 x 2.66 = 26.60.
const char* const kFontLine = "\n/Times-Roman findfont 26.60 scalefont setfont";
const char* const kMoveTo = "\nnewpath 1.00 2.00 moveto";

TEST(TextExportTest, OneRunLeftAligned) {
  TextFixture f;
  f.Add("abc");
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), std::string(kFontLine) + kMoveTo + "\n(abc)\nshow");
}

TEST(TextExportTest, RightAlignedAndCentred) {
  TextFixture f;
  f.Add("abc");
  // stringwidth consumes the string, so dup keeps a copy for show. The first pop drops the
  // vertical width, and -1 mul moves back by the whole width.
  f.text.TextAlign = 2;
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), std::string(kFontLine) + kMoveTo +
                                           "\n(abc)\ndup stringwidth pop -1 mul 0 rmoveto\nshow");
  // 6 is 2 plus 4: the 2 asks for a shift and the 4 halves it, hence -2 div in place of -1 mul.
  f.text.TextAlign = 6;
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), std::string(kFontLine) + kMoveTo +
                                           "\n(abc)\ndup stringwidth pop -2 div 0 rmoveto\nshow");
  f.text.TextAlign = 4;  // bit 2 alone is left-aligned
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), std::string(kFontLine) + kMoveTo + "\n(abc)\nshow");
}

TEST(TextExportTest, AccentInTheMiddleAndAtTheEnd) {
  TextFixture f;
  // The export wraps a run in one pair of parentheses, so the rewritten markup has to close that
  // string, draw the accent with accentshow and open a new string for the rest. Octal 302 is the
  // acute accent in Adobe's standard encoding.
  f.Add("caf\\'{e}s");
  EXPECT_EQ(Str(f.text.ToPS(nullptr)),
            std::string(kFontLine) + kMoveTo + "\n(caf) show (\\302)(e) accentshow (s)\nshow");
  // ToPS changes the run itself. The stored text has no outer parentheses, which is why it starts
  // and ends inside an open string.
  EXPECT_EQ(Str(f.text.Runs[0]->RunText), "caf) show (\\302)(e) accentshow (s");
  // Rewritten once: a second export finds nothing left and writes the same.
  EXPECT_EQ(Str(f.text.ToPS(nullptr)),
            std::string(kFontLine) + kMoveTo + "\n(caf) show (\\302)(e) accentshow (s)\nshow");

  TextFixture tail;
  // With nothing after the accent, the rewritten run ends in an open, empty string. The export
  // drops that string together with its show, so the output stops at accentshow.
  tail.Add("caf\\'{e}");
  EXPECT_EQ(Str(tail.text.ToPS(nullptr)),
            std::string(kFontLine) + kMoveTo + "\n(caf) show (\\302)(e) accentshow");
}

TEST(TextExportTest, AccentRewriting) {
  // Each result is meant to stand between an outer "(" and ")". Markup at the very start gets no
  // ") show (" because no text precedes it, and a capital base letter selects ACCENTSHOW. The
  // number after \accent is decimal and written in octal: 39 = 4 x 8 + 7 gives \47, and the next
  // character becomes the base. A brace left open takes the rest of the text as its base.
  const struct {
    const char* in;
    const char* out;
  } kCases[] = {
      {"\\'{e}s", "\\302)(e) accentshow (s"},
      {"a\\v{c}", "a) show (\\317)(c) accentshow ("},
      {"\\r{A}", "\\312)(A) ACCENTSHOW ("},
      {"x\\`{a}\\\"{o}", "x) show (\\301)(a) accentshow (\\310)(o) accentshow ("},
      {"it\\accent39s", "it) show ( \\47)(s) accentshow ("},
      {"\\accent39", " \\47)() accentshow ("},
      {"\\'{open", "\\302)(open) accentshow ("},
      {"plain", "plain"},
      // An escaped parenthesis before the markup is text, not a seam.
      {"x\\(\\'{e}", "x\\() show (\\302)(e) accentshow ("},
      // A backslash ending a piece of text keeps the string it ends closable.
      {"\\'{a\\}", "\\302)(a\\\\) accentshow ("},
      {"a\\\\'{e}", "a\\\\) show (\\302)(e) accentshow ("},
      {"\\accent39\\", " \\47)(\\\\) accentshow ("},
      // An escaped parenthesis after it is the one character, kept whole.
      {"\\accent39\\(x", " \\47)(\\() accentshow (x"},
      {"\\accent39\\\\\\(", " \\47)(\\\\) accentshow (\\("},
  };
  for (const auto& c : kCases) {
    String text = c.in;
    // RewriteAccents works in place, so each row starts from a fresh String.
    RewriteAccents(text);
    EXPECT_EQ(Str(text), c.out) << c.in;
  }
}

TEST(TextExportTest, RightAlignedPieceWithSeamsIsMeasuredByItsLetters) {
  TextFixture f;
  f.Add("caf\\'{e}s");
  // Once a piece has seams, dup stringwidth would measure just one of its strings. The plain
  // letters "cafes" are measured first as a string of their own, which needs no dup because it is
  // never shown.
  f.text.TextAlign = 2;
  EXPECT_EQ(Str(f.text.ToPS(nullptr)),
            std::string(kFontLine) + kMoveTo +
                "\n(cafes)\nstringwidth pop -1 mul 0 rmoveto\n(caf) show (\\302)(e) accentshow "
                "(s)\nshow");
}

TEST(TextExportTest, LinesMoveTheBaseline) {
  TextFixture f;
  // The newline ends the string and restarts at the text's own x, 1.00, with the baseline lowered.
  f.Add("ab\ncd");
  // 10 x 1.01 x 2.66 = 26.866 below 2.
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), std::string(kFontLine) + kMoveTo +
                                           "\n(ab)\nshow newpath 1.00 -24.87 moveto\n(cd)\nshow");
  // The count is newlines plus one, so a trailing newline opens a third, empty line.
  EXPECT_EQ(CountLines("ab\ncd\n"), 3);
  EXPECT_EQ(CountLines("abc"), 1);
}

TEST(TextExportTest, FontSizeNumbers) {
  const struct {
    float size;
    const char* line;
  } kCases[] = {
      {10, "/F findfont 26.60 scalefont setfont"},
      {20, "/F findfont 53 scalefont setfont"},
      {0.001f, "/F findfont setfont"},
      {0.25f, "/F findfont 0.67 scalefont setfont"},
      {1000000, "/F findfont 2660000 scalefont setfont"},
  };
  for (const auto& c : kCases) {
    String out;
    // The size arrives already scaled. 26.6 keeps two decimals, 53.2 is above 50 and is written as
    // 53, and 0.00266 is too small to print, so scalefont is left out altogether.
    WriteFontPS(out, c.size * 2.66f, "F");
    EXPECT_EQ(Str(out), c.line) << c.size;
  }
  String out;
  WriteFontPS(out, 5.0f, "F");  // a whole number at or below 50
  EXPECT_EQ(Str(out), "/F findfont 5 scalefont setfont");
  String colour;
  // Components are divided by 255 and rounded: 128 / 255 = 0.502 is written as 0.5.
  const unsigned char rgb[3] = {255, 128, 0};
  WriteColorPS(colour, rgb);
  EXPECT_EQ(Str(colour), "1 0.5 0 setrgbcolor");
}

TEST(TextExportTest, RunsShareTheFontLineWhenSizesAgree) {
  TextFixture f;
  f.Add("a");
  f.state.TextColor = {255, 0, 0};
  // The colour already forces a second run. The size differs by 0.0005, too little for a new font
  // line.
  f.state.FontSize = 10.0005f;
  f.Add("b");
  ASSERT_EQ(f.text.RunCount, 2);
  // With a null state no colour is written, so the red of the second run does not appear here.
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), std::string(kFontLine) + kMoveTo + "\n(a)\nshow\n(b)\nshow");

  f.state.FontSize = 12;
  f.Add("c");
  ASSERT_EQ(f.text.RunCount, 3);
  EXPECT_EQ(Str(f.text.ToPS(nullptr)),
            std::string(kFontLine) + kMoveTo +
                "\n(a)\nshow\n(b)\nshow\n/Times-Roman findfont 31.92 scalefont setfont\n(c)\nshow");
}

TEST(TextExportTest, StateKeepsFontAndColourBetweenTexts) {
  TextFixture f;
  f.state.TextColor = {255, 0, 0};
  f.Add("a");
  PsState state;
  EXPECT_EQ(Str(f.text.ToPS(&state)),
            std::string("\n1 0 0 setrgbcolor") + kFontLine + kMoveTo + "\n(a)\nshow");
  // The state records the run's own size, not the scaled 26.60 that was written.
  EXPECT_EQ(state.FontSize, 10);
  EXPECT_EQ(Str(state.FontName), "Times-Roman");
  EXPECT_EQ(state.ChangeFlags, 0);
  // The same text again: colour and font are in force already.
  EXPECT_EQ(Str(f.text.ToPS(&state)), std::string(kMoveTo) + "\n(a)\nshow");
}

TEST(TextExportTest, TurnedTextRestoresTheState) {
  TextFixture f;
  f.state.TextColor = {0, 0, 255};
  f.Add("a");
  f.text.TextAngle = 90;
  // The pivot is the text position plus its offset: 1 + 1 = 2 across and 2 + 0 = 2 up. The text is
  // turned about that point by moving it to the origin, rotating and moving back.
  f.text.PivotDX = 1;
  PsState state;
  EXPECT_EQ(Str(f.text.ToPS(&state)),
            std::string("\ngsave\n2.00 2.00 translate\n90 rotate\n-2.00 -2.00 translate") +
                "\n0 0 1 setrgbcolor" + kFontLine + kMoveTo + "\n(a)\nshow\ngrestore");
  // grestore brings back the earlier colour and font in the output, so the tracked state must go
  // back too. If it kept blue and Times-Roman, the next text would omit lines it still needs.
  EXPECT_EQ(state.PenColor, (RGBTriple{0, 0, 0}));
  EXPECT_TRUE(state.FontName.IsEmpty());
  EXPECT_EQ(state.FontSize, 0);

  f.text.TextAngle = 360.005f;  // normalises to almost nothing: not turned
  EXPECT_EQ(Str(f.text.ToPS(nullptr)).find("rotate"), std::string::npos);
}

TEST(TextExportTest, BackgroundBox) {
  TextFixture f;
  f.Add("a");
  f.text.TextBackground = 2;
  PsState state;
  // pathbbox leaves left, bottom, right and top on the operand stack, which grestore does not
  // touch. The index operators copy them pairwise into the four corners, and four pops then clear
  // the originals.
  state.BackColor = {0, 255, 0};
  // The line's glyph box, measured from the current point, filled behind it.
  EXPECT_EQ(Str(f.text.ToPS(&state)),
            std::string(kFontLine) + kMoveTo +
                "\ngsave currentpoint translate newpath 0 0 moveto\n(a) true charpath\npathbbox grestore"
                "\ngsave currentpoint translate newpath\n3 index 3 index\nmoveto\n1 index 3 "
                "index\nlineto\n1 index 1 index\nlineto\n3 index 1 index\nlineto\npop pop pop "
                "pop\nclosepath\n0 1 0 setrgbcolor\nfill grestore\n(a)\nshow");
  // A turned text measures its lines in a frame turned back to the page.
  f.text.TextAngle = 30;
  EXPECT_NE(Str(f.text.ToPS(&state)).find("\ngsave currentpoint translate\n-30 rotate newpath 0 0 moveto\n(a) true charpath"),
            std::string::npos);
}

// A line of several runs, or one that ends in an accent, moves back by the
// width of the whole line: its outlines laid out in a saved state.
TEST(TextExportTest, AlignedLineOfSeveralRuns) {
  TextFixture f;
  f.Add("a");
  PsState state;
  state.FontSize = 10;
  // A different colour keeps the second piece from merging with the first, so no single string
  // holds the whole line.
  state.TextColor = {255, 0, 0};
  AddText(f.text, "b\\'{e}", state);
  f.text.TextAlign = 2;
  const std::string ps = Str(f.text.ToPS(nullptr));
  EXPECT_NE(ps.find("\ngsave newpath 0 0 moveto\n(a) true charpath\n(b) true charpath (\\302)(e) currentpoint"),
            std::string::npos)
      << ps;
  // The outlines start at 0 0, so the x left by "currentpoint pop" is the line's width. It stays
  // on the stack through grestore and feeds the shift before anything is drawn.
  EXPECT_NE(ps.find(" true charpath pop () true charpath\ncurrentpoint pop grestore\n-1 mul 0 rmoveto\n(a)\nshow\n(b)"
                    " show (\\302)(e) accentshow"),
            std::string::npos)
      << ps;
}

TEST(TextExportTest, NullRunsAreSkippedAndTheFirstRealRunOpensThePath) {
  TextFixture f;
  f.Add("a");
  f.state.FontSize = 12;
  f.Add("b");
  ASSERT_EQ(f.text.RunCount, 2);
  delete f.text.Runs[0];
  // The slot is cleared after the delete so that it no longer points to the freed run. RunCount
  // stays 2, and the export has to step over the gap.
  f.text.Runs[0] = nullptr;
  EXPECT_EQ(Str(f.text.ToPS(nullptr)), "\n/Times-Roman findfont 31.92 scalefont setfont" +
                                           std::string(kMoveTo) + "\n(b)\nshow");
  VectorText empty;
  EXPECT_TRUE(empty.ToPS(nullptr).IsEmpty());
  EXPECT_TRUE(empty.IsEmpty());
}

TEST(TextExportTest, RunTextSetDirectlyStillClosesItsStrings) {
  TextFixture f;
  f.Add("x");
  // Assigning RunText bypasses the escaping in AddText, so the export itself must double a
  // backslash that ends a line.
  f.text.Runs[0]->RunText = "a\\\nb\\";
  EXPECT_EQ(Str(f.text.ToPS(nullptr)),
            std::string(kFontLine) + kMoveTo +
                "\n(a\\\\)\nshow newpath 1.00 -24.87 moveto\n(b\\\\)\nshow");
}

TEST(TextExportTest, DuplicateWritesTheSame) {
  TextFixture f;
  f.Add("x\\'{e}");
  // The copy is taken before any export, so it starts from the raw markup. The caller owns it.
  VectorObject* copy = f.text.Duplicate();
  EXPECT_EQ(Str(copy->ToPS(nullptr)), Str(f.text.ToPS(nullptr)));
  delete copy;
}

TEST(TextExportTest, FeaturesFromTheOutput) {
  TextFixture f;
  f.Add("\\'{a}");
  // Lower-case accents report 0x08 and capitals 0x10, matching accentshow and ACCENTSHOW. The
  // flags are cleared before each call so that each check sees one text's bits.
  PsFeature flags = 0;
  f.text.Features(flags);
  EXPECT_EQ(flags, 0x08u);
  TextFixture caps;
  caps.Add("\\'{A}");
  flags = 0;
  caps.text.Features(flags);
  EXPECT_EQ(flags, 0x10u);
}

// ------------------------------------------------------------ runs

TEST(AddRunTest, MergesEqualRunsAndEscapesParentheses) {
  VectorText text;
  PsState state = SizedState(10);
  AddText(text, "a(b", state);
  // Font, size and colour agree, so the text joins the existing run. Both parentheses are escaped
  // because they would otherwise affect where the PostScript string ends.
  AddText(text, ")c", state);
  ASSERT_EQ(text.RunCount, 1);
  EXPECT_EQ(Str(text.Runs[0]->RunText), "a\\(b\\)c");
  AddText(text, "", state);
  EXPECT_EQ(text.RunCount, 1);

  state.TextColor = {1, 2, 3};
  AddText(text, "d", state);
  ASSERT_EQ(text.RunCount, 2);
  EXPECT_EQ(text.Runs[1]->RunColor, (RGBTriple{1, 2, 3}));
  state.FontSize = 10.00005f;  // closer than 0.0001: still the same run
  AddText(text, "e", state);
  EXPECT_EQ(text.RunCount, 2);
  EXPECT_FALSE(text.IsEmpty());
}

// Bold begins at weight 500: 499 still gives the plain italic face.
TEST(AddRunTest, FontFromWeightAndItalic) {
  const struct {
    int italic, weight;
    const char* font;
  } kCases[] = {{0, 400, "Times-Roman"},
                {0, 500, "Times-Bold"},
                {1, 499, "Times-Italic"},
                {1, 700, "Times-BoldItalic"}};
  for (const auto& c : kCases) {
    VectorText text;
    PsState state;
    state.Italic = static_cast<std::uint8_t>(c.italic);
    state.FontWeight = static_cast<std::int16_t>(c.weight);
    AddText(text, "x", state);
    ASSERT_EQ(text.RunCount, 1);
    EXPECT_EQ(Str(text.Runs[0]->RunFont), c.font);
  }
}

// A backslash just before the end of a line would escape the ")" that
// closes the line's string and swallow the rest of the file.
TEST(AddRunTest, TrailingBackslashIsKeptAsText) {
  // A lone backslash at the end of a line is doubled, while a complete pair stays as it is. Before
  // a parenthesis the same pairing comes first and the parenthesis then gets its own escape, so \(
  // and \\( are both stored as \\\(.
  const struct {
    const char* in;
    const char* stored;
  } kCases[] = {
      {"a\\", "a\\\\"},
      {"a\\\\", "a\\\\"},
      {"a\\\nb\\", "a\\\\\nb\\\\"},
      {"\\'{e}", "\\'{e}"},
      // The user's backslash before a parenthesis must not pair with the
      // escape of the parenthesis and leave it bare.
      {"\\(", "\\\\\\("},
      {"a\\)b", "a\\\\\\)b"},
      {"\\\\(", "\\\\\\("},
  };
  for (const auto& c : kCases) {
    VectorText text;
    AddText(text, c.in, SizedState(10));
    ASSERT_EQ(text.RunCount, 1);
    EXPECT_EQ(Str(text.Runs[0]->RunText), c.stored) << c.in;
  }
}

// Whichever allocation fails, the text keeps its old runs or gets the new
// one whole.
TEST(AddRunTest, FailedAllocationsLeaveAConsistentText) {
  for (long n = 1; n <= 12; ++n) {
    VectorText text;
    PsState state = SizedState(10);
    AddText(text, "a", state);
    // The new size rules out merging, so success shows as a second run and failure as an unchanged
    // first one.
    state.FontSize = 11;
    // Built before the hook is active, so this allocation is not among those made to fail.
    const String b("b(");
    {
      alloc_hook::Scope scope(n);
      AddText(text, b, state);
    }
    ASSERT_TRUE(text.RunCount == 1 || text.RunCount == 2) << n;
    EXPECT_EQ(Str(text.Runs[0]->RunText), "a") << n;
    if (text.RunCount == 2) {
      EXPECT_EQ(Str(text.Runs[1]->RunText), "b\\(") << n;
    }
  }
}

TEST(TextExtentTest, LetterWidthsAndLines) {
  TextFixture f;
  f.Add("Mi");
  float w = 0, h = 0;
  TextExtent(f.text, w, h);
  EXPECT_NEAR(w, 7.6f, 1e-4);
  EXPECT_NEAR(h, 10.0f, 1e-4);

  TextFixture lines;
  // The width is that of the widest line, here the first, and the height adds the font size once
  // per line: 2 x 10 = 20.
  lines.Add("lm\nx\\'{e}");
  TextExtent(lines.text, w, h);
  EXPECT_NEAR(w, 9.7f, 1e-4);  // l + m
  EXPECT_NEAR(h, 20.0f, 1e-4);

  VectorText none;
  // w and h still hold 9.7 and 20 here, so the zeros show that an empty text writes both results.
  TextExtent(none, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(ReplaceMarkupTest, ShowsTheCharacterBetweenTheTwoTexts) {
  String text = "ab\\ss";
  // The fourth argument lands after the shown character and the fifth before it. Inside the
  // export's parentheses the result reads (ab) show B(X) show, then A (s).
  ReplaceMarkup(text, "\\s", 'X', String("A"), String("B"));
  EXPECT_EQ(Str(text), "ab) show B(X) show\nA (s");
  String start = "\\s";
  ReplaceMarkup(start, "\\s", 'X', String(""), String(""));
  EXPECT_EQ(Str(start), ") show (X) show\n (");
  // Markup inside the inserted texts is not rewritten again.
  String nested = "\\s\\s";
  // The inserted text contains the markup itself. The search must resume behind it, or each
  // replacement would supply another match without end.
  ReplaceMarkup(nested, "\\s", 'X', String("\\s"), String(""));
  EXPECT_EQ(Str(nested), ") show (X) show\n\\s (X) show\n\\s (");
}

}  // namespace
