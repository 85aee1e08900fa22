/*
 * Models a character screen in memory and mirrors it on a terminal. The first call to TheScreen
 * builds the one shared model, sizes it and registers the exit clean-up. Drawing calls change
 * cells first, then DrawCell appends the needed escape sequences to a pending string, using a
 * record of the terminal's cursor and colour to leave out redundant ones. FlushScreen places the
 * cursor and sends the string. Without a terminal the cells still change, but output comes from
 * PlainOutput instead.
 */
#include "platform/text_screen.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host_terminal.h"
#include "platform/process.h"
#include "platform/vga_adapter.h"

namespace bios {
namespace {

constexpr std::uint8_t kBlankAttribute = 0x07;
// Pending output larger than this is sent before the next explicit flush, which bounds the memory
// it takes.
constexpr std::size_t kFlushThreshold = 8192;
constexpr int kCursorReportMs = 300;

// The cells are stored row by row and number columns * rows, so a size change must reassign them.
// The shown_ fields describe the terminal as it will be once `pending` has been sent; -1 means
// unknown and forces a new sequence.
struct Screen {
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::vector<Cell> cells;
  std::uint8_t cursor_column = 0;
  std::uint8_t cursor_row = 0;
  bool terminal = false;
  bool collect = false;       // tests: plain output kept in `collected`
  std::string collected;
  std::string pending;        // bytes waiting for standard output
  int shown_attribute = -1;   // attribute the terminal currently draws with
  int shown_column = -1;      // where the terminal's cursor is
  int shown_row = -1;

  // No range check, so callers clamp first. With 80 columns, column 5 of row 2 is cell 165.
  Cell& At(int column, int row) { return cells[static_cast<std::size_t>(row) * columns + column]; }
};

void Flush(Screen& s);

void OnExit();

// Asks the terminal where its cursor is (the "ESC [ 6 n" report), so the
// program's output starts where the shell left off. False when no answer
// comes in time or standard input is not the same kind of terminal.
bool QueryTerminalCursor(int& column, int& row) {
  if (!host::StdinIsTerminal()) return false;
  // The report carries no line end, so a terminal that hands over input by lines would hold it
  // back.
  host::EnterRawInput();
  host::WriteAll("\x1b[6n", 4);
  std::string answer;
  // Makes at most 30 rounds, each waiting up to 10 ms and taking one byte, so a silent terminal
  // delays the start by about 300 ms.
  for (int waited = 0; waited < kCursorReportMs; waited += 10) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 10) <= 0) continue;
    char c;
    if (read(STDIN_FILENO, &c, 1) != 1) return false;
    answer += c;
    if (c == 'R') break;
    if (answer.size() > 32) return false;
  }
  // Searches from the back, so keys typed before the report are skipped: "ab" followed by ESC
  // [12;40R gives row 11, column 39.
  const std::size_t start = answer.rfind("\x1b[");
  if (start == std::string::npos || answer.back() != 'R') return false;
  int r = 0, c = 0;
  if (std::sscanf(answer.c_str() + start, "\x1b[%d;%dR", &r, &c) != 2 || r < 1 || c < 1) return false;
  row = r - 1;
  column = c - 1;
  return true;
}

// Never destroyed: the exit clean-up writes through it after static
// destructors may have run.
Screen& TheScreen() {
  static Screen* screen = [] {
    Screen& s = *new Screen;
    s.terminal = host::StdoutIsTerminal();
    if (s.terminal) {
      winsize size{};
      if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        // The size is kept in bytes, so a wider terminal is cut to 255 instead of wrapping to a
        // small number.
        s.columns = static_cast<std::uint8_t>(std::min<int>(size.ws_col, 255));
        s.rows = static_cast<std::uint8_t>(std::min<int>(size.ws_row, 255));
      }
      int column = 0, row = 0;
      if (QueryTerminalCursor(column, row)) {
        s.cursor_column = static_cast<std::uint8_t>(std::min(column, s.columns - 1));
        s.cursor_row = static_cast<std::uint8_t>(std::min(row, s.rows - 1));
        // Resets the colours but leaves the text already on the terminal.
        s.pending = "\x1b[0m";
      } else {
        s.pending = "\x1b[0m\x1b[H\x1b[2J";  // no answer: start on a cleared screen
      }
      // Matches the reset queued above, so the first cells with the blank attribute need no colour
      // sequence.
      s.shown_attribute = kBlankAttribute;
      s.shown_column = s.cursor_column;
      s.shown_row = s.cursor_row;
    }
    // Must follow the size query, as the number of cells depends on it.
    s.cells.assign(static_cast<std::size_t>(s.columns) * s.rows, Cell{' ', kBlankAttribute});
    dos::AtTerminate(OnExit);
    return &s;
  }();
  return *screen;
}

void OnExit() {
  Screen& s = TheScreen();
  // Keeps the program's last colours from carrying over to what is printed after it ends.
  if (s.terminal) s.pending += "\x1b[0m";
  Flush(s);
}

void Flush(Screen& s) {
  if (s.pending.empty()) return;
  host::WriteAll(s.pending.data(), s.pending.size());
  s.pending.clear();
}

// CGA colour numbers to ANSI colour numbers.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void ShowAttribute(Screen& s, std::uint8_t attribute) {
  // Neighbouring cells with the same colours share one sequence.
  if (s.shown_attribute == attribute) return;
  s.shown_attribute = attribute;
  // The blank attribute becomes a plain reset, giving the terminal's own default colours rather
  // than explicit gray on black.
  if (attribute == kBlankAttribute) {
    s.pending += "\x1b[0m";
    return;
  }
  // The low three bits are the foreground, bit 3 adds bold and bits 4 to 6 are the background; bit
  // 7 is not shown. Attribute 1Eh has foreground 6, background 1 and bold, giving ESC [0;1;33;44m.
  const int fg = attribute & 7, bg = (attribute >> 4) & 7;
  s.pending += "\x1b[0;";
  if (attribute & 8) s.pending += "1;";
  s.pending += std::to_string(30 + kAnsiColour[fg]) + ";" + std::to_string(40 + kAnsiColour[bg]) + "m";
}

void MoveTerminalCursor(Screen& s, int column, int row) {
  // Cells drawn from left to right follow the terminal's own cursor advance, so a run within a row
  // needs one positioning sequence.
  if (s.shown_column == column && s.shown_row == row) return;
  // Terminal positions count from 1, so the top left cell is sent as 1;1.
  s.pending += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  s.shown_column = column;
  s.shown_row = row;
}

void DrawCell(Screen& s, int column, int row) {
  if (!s.terminal) return;
  const Cell cell = s.At(column, row);
  MoveTerminalCursor(s, column, row);
  ShowAttribute(s, cell.attribute);
  // Control bytes would move the terminal's cursor and upset the tracking, so characters outside
  // printable ASCII appear as '?' and 0 as a space. The cell itself keeps the original value.
  const char glyph = cell.character >= 32 && cell.character < 127 ? static_cast<char>(cell.character)
                     : cell.character == 0 ? ' '
                                           : '?';
  s.pending += glyph;
  // The terminal's cursor stays on the last column after writing there.
  s.shown_column = column + 1 < s.columns ? column + 1 : -1;
  if (s.pending.size() > kFlushThreshold) Flush(s);
}

void DrawRows(Screen& s, int left, int top, int right, int bottom) {
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column) DrawCell(s, column, row);
}

}  // namespace

std::uint8_t TextColumns() { return TheScreen().columns; }
std::uint8_t TextRows() { return TheScreen().rows; }

void SetCursor(std::uint8_t column, std::uint8_t row) {
  Screen& s = TheScreen();
  s.cursor_column = std::min<std::uint8_t>(column, s.columns - 1);
  s.cursor_row = std::min<std::uint8_t>(row, s.rows - 1);
  // The terminal's own cursor follows at the next flush: moving it for every
  // character would cost a sequence per character.
}

void GetCursor(std::uint8_t& column, std::uint8_t& row) {
  Screen& s = TheScreen();
  column = s.cursor_column;
  row = s.cursor_row;
}

void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t left, std::uint8_t top,
              std::uint8_t right, std::uint8_t bottom) {
  Screen& s = TheScreen();
  right = std::min<std::uint8_t>(right, s.columns - 1);
  bottom = std::min<std::uint8_t>(bottom, s.rows - 1);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  // A shift of the full height leaves no source rows, so the window is cleared. On rows 0 to 24,
  // lines = 0 and lines = 30 both give 25.
  const int shift = lines == 0 || lines >= height ? height : lines;
  // Going from the top down is needed because each source row lies below its target and must be
  // read before it is overwritten.
  for (int row = top; row <= bottom; ++row)
    for (int column = left; column <= right; ++column)
      s.At(column, row) = row + shift <= bottom ? s.At(column, row + shift) : Cell{' ', attribute};
  if (!s.terminal) return;
  // Terminal scroll margins span whole rows, so a narrower window has to be redrawn cell by cell,
  // as does a full clear.
  if (left == 0 && right == s.columns - 1 && shift < height) {
    // Let the terminal scroll the region itself (keeps its scroll-back for a
    // full screen), then draw the freed rows.
    s.pending += "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
    // A line feed scrolls just when the cursor is on the bottom row of the region.
    s.pending += "\x1b[" + std::to_string(bottom + 1) + ";1H";
    // Some terminals fill new rows with the current background colour, so the default is restored
    // first.
    ShowAttribute(s, kBlankAttribute);
    s.pending.append(static_cast<std::size_t>(shift), '\n');
    s.pending += "\x1b[r";
    // Setting the margins moves the terminal's cursor, so its position is treated as unknown.
    s.shown_column = s.shown_row = -1;
    DrawRows(s, left, bottom - shift + 1, right, bottom);
  } else {
    DrawRows(s, left, top, right, bottom);
  }
}

std::uint16_t ReadCharAttr() {
  Screen& s = TheScreen();
  const Cell cell = s.At(s.cursor_column, s.cursor_row);
  // An 'A' (41h) with attribute 07h gives 0741h.
  return static_cast<std::uint16_t>(cell.attribute << 8 | cell.character);
}

void WriteCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
  Screen& s = TheScreen();
  // Counts cells through the screen, so a run continues on the next row: with 80 columns, two
  // cells from column 79 of row 0 fill index 79 and then 80, the start of row 1.
  std::size_t index = static_cast<std::size_t>(s.cursor_row) * s.columns + s.cursor_column;
  for (std::uint16_t i = 0; i < count && index < s.cells.size(); ++i, ++index) {
    s.cells[index] = Cell{character, attribute};
    DrawCell(s, static_cast<int>(index % s.columns), static_cast<int>(index / s.columns));
  }
}

void Teletype(std::uint8_t character) {
  Screen& s = TheScreen();
  if (character == 7) {
    if (s.terminal) {
      s.pending += '\a';
      // Sent at once, so the bell sounds now and not with some later output.
      Flush(s);
    }
    return;
  }
  // Other characters: written at the cursor, which advances (the console
  // itself only rings the bell this way).
  WriteCharAttr(character, s.At(s.cursor_column, s.cursor_row).attribute, 1);
  // The cursor stops at the last column; there is no wrap or scroll here.
  if (s.cursor_column + 1 < s.columns) SetCursor(s.cursor_column + 1, s.cursor_row);
}

std::uint8_t FontInfoLastRow() { return static_cast<std::uint8_t>(TheScreen().rows - 1); }

std::uint8_t BiosDataVideoMode() { return vga::GetMode(); }
std::uint16_t BiosDataColumns() { return TheScreen().columns; }

void TextMemoryWrite(std::uint32_t offset, std::uint8_t value) {
  Screen& s = TheScreen();
  // Two offsets share a cell, even for the character and odd for the attribute. With 80 columns,
  // offset 161 is the attribute of cell 80, the first of row 1.
  const std::uint32_t index = offset / 2;
  if (index >= s.cells.size()) return;
  Cell& cell = s.cells[index];
  if (offset % 2 == 0) cell.character = value;
  else cell.attribute = value;
  DrawCell(s, static_cast<int>(index % s.columns), static_cast<int>(index / s.columns));
}

std::uint8_t TextMemoryRead(std::uint32_t offset) {
  Screen& s = TheScreen();
  const std::uint32_t index = offset / 2;
  if (index >= s.cells.size()) return 0;
  return offset % 2 == 0 ? s.cells[index].character : s.cells[index].attribute;
}

void WriteNote(std::string_view text) {
  Screen& s = TheScreen();
  if (!s.terminal) {
    // A string_view need not end in a zero byte, so the length is passed along.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    return;
  }
  auto new_line = [&s] {
    s.cursor_column = 0;
    if (s.cursor_row + 1 < s.rows) ++s.cursor_row;
    else ScrollUp(1, kBlankAttribute, 0, 0, s.columns - 1, s.rows - 1);
  };
  // Starts a fresh row unless the cursor is already at the start of one, so the note does not run
  // on after program output.
  if (s.cursor_column != 0) new_line();
  for (const char c : text) {
    WriteCharAttr(static_cast<std::uint8_t>(c), kBlankAttribute, 1);
    // WriteCharAttr leaves the cursor alone, so it is advanced here and wrapped before the next
    // character is written.
    if (++s.cursor_column >= s.columns) new_line();
  }
  new_line();
  FlushScreen();
}

void PlainOutput(std::string_view bytes) {
  Screen& s = TheScreen();
  // On a terminal the cells already show this output, and sending the bytes as well would print it
  // twice.
  if (s.terminal) return;
  if (s.collect) {
    s.collected.append(bytes);
    return;
  }
  s.pending.append(bytes);
  if (s.pending.size() > kFlushThreshold) Flush(s);
}

void FlushScreen() {
  Screen& s = TheScreen();
  // The cursor is placed just before sending, so many SetCursor calls between two flushes cost at
  // most one sequence.
  if (s.terminal) MoveTerminalCursor(s, s.cursor_column, s.cursor_row);
  Flush(s);
}

bool ScreenIsTerminal() { return TheScreen().terminal; }

Cell ScreenCell(std::uint8_t column, std::uint8_t row) {
  Screen& s = TheScreen();
  if (column >= s.columns || row >= s.rows) return Cell{0, 0};
  return s.At(column, row);
}

void ResetTextScreenForTest(std::uint8_t columns, std::uint8_t rows) {
  Screen& s = TheScreen();
  // At least one column and row, since the clamps elsewhere subtract 1 from the size.
  s.columns = std::max<std::uint8_t>(columns, 1);
  s.rows = std::max<std::uint8_t>(rows, 1);
  s.cells.assign(static_cast<std::size_t>(s.columns) * s.rows, Cell{' ', kBlankAttribute});
  s.cursor_column = s.cursor_row = 0;
  s.terminal = false;
  s.collect = true;
  s.collected.clear();
  // Drops output queued earlier, so it does not reach standard output during a test.
  s.pending.clear();
}

std::string_view TakePlainOutputForTest() {
  static std::string taken;
  Screen& s = TheScreen();
  // The returned view points into `taken` and holds until the next call. The swap hands the
  // previous text back to `collected`, hence the clear below.
  taken.swap(s.collected);
  s.collected.clear();
  return taken;
}

}  // namespace bios
