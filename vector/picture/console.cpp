/*
 * Connects the Input and Output text files to the keyboard and screen, and offers cursor, key,
 * tone and delay routines. AssignConsole installs ConsoleOpen, which picks the line editor or the
 * writer by the file's mode; the writer then sends its buffer through WriteBufferDirect or
 * WriteCharBios, as DirectOutput says. Both paths share the window, the text attribute and the
 * escape state. A break only raises a flag, which CheckBreak acts on after output and after each
 * key. InitConsole has to run first, since it sets the window and opens both files.
 */
#include "vector/picture/console.h"

#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "platform/text_screen.h"
#include "platform/vga_adapter.h"

std::uint16_t ScreenMode = 3;
// Window corners are zero-based screen cells and inclusive, whereas CursorColumn, CursorRow and
// MoveCursor count from 1 inside the window.
CellPosition WindowTopLeft{0, 0};
CellPosition WindowBottomRight{79, 24};
std::uint8_t TextAttribute = 0x07;
std::uint8_t NormalAttribute = 0x07;
bool DirectOutput = true;
bool BreakCheck = true;
bool EofCheck = false;
volatile std::sig_atomic_t BreakFlag = 0;
// Second half of an extended key, handed out by the next ReadKeyCode; 0 means none is waiting.
std::uint8_t PendingScanCode = 0;
// True between the escape byte and the attribute byte after it. It outlives a call, so the pair
// may be split over two buffers.
bool AttributeEscape = false;
void (*GetCursorProc)(std::uint8_t& column, std::uint8_t& row) = bios::GetCursor;
void (*SetCursorProc)(std::uint8_t column, std::uint8_t row) = bios::SetCursor;

namespace {

constexpr std::uint8_t kAttributeEscape = 3;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint32_t kSpeakerClock = 1193181;

dos::BreakRoutine g_previous_break = nullptr;
// The last line entered (without its line end): Ctrl-D and Ctrl-F recall it.
std::string g_previous_line;

void OnBreak() { BreakFlag = 1; }

// Callers take out both bytes of an attribute escape first, so only text and control characters
// are passed on.
void PassPlain(std::uint8_t c) {
  const char byte = static_cast<char>(c);
  bios::PlainOutput(std::string_view(&byte, 1));
}

// On the window's last row the row number stays and the window's contents move up instead. The
// caller still has to set the cursor.
void LineFeed(std::uint8_t& row) {
  if (row < WindowBottomRight.row) {
    ++row;
  } else {
    bios::ScrollUp(1, TextAttribute, WindowTopLeft.column, WindowTopLeft.row, WindowBottomRight.column,
                   WindowBottomRight.row);
  }
}

int ConsoleNop(dos::TextFile&) { return 0; }

int ConsoleOutput(dos::TextFile& file) {
  if (DirectOutput) {
    WriteBufferDirect(file.buffer, file.buffer_pos);
  } else {
    for (std::size_t i = 0; i < file.buffer_pos; ++i) WriteCharBios(file.buffer[i]);
  }
  // Emptied before CheckBreak, which may end the program, so text already shown is not left
  // waiting in the buffer.
  file.buffer_pos = 0;
  bios::FlushScreen();
  CheckBreak();
  return 0;
}

// Character 8 only moves the cursor left, so a space erases the cell and a second 8 steps back
// again.
void EchoRubOut() {
  WriteCharBios(8);
  WriteCharBios(' ');
  WriteCharBios(8);
}

// Edited line input into the file's buffer: at most its size - 2 characters,
// then CR LF (or a stored Ctrl-Z).
int ConsoleLineInput(dos::TextFile& file) {
  const std::size_t capacity = file.buffer_size - 2;
  std::size_t length = 0;
  bool ended_by_eof = false;
  auto store = [&](char c) {
    file.buffer[length++] = static_cast<std::uint8_t>(c);
    WriteCharBios(static_cast<std::uint8_t>(c));
  };
  for (;;) {
    const char key = ReadKeyCode();
    const auto code = static_cast<std::uint8_t>(key);
    if (code == 0) {
      // An extended key: its scan code is not a character of the line.
      ReadKeyCode();
      continue;
    }
    if (code == 8 || code == 19) {
      if (length > 0) {
        EchoRubOut();
        --length;
      }
    } else if (code == 27 || code == 1) {
      while (length > 0) {
        EchoRubOut();
        --length;
      }
    } else if (code == 4) {
      // Recall continues at the current length: with "photo.bmp" as the last line and "ph" typed,
      // Ctrl-D adds "o", while Ctrl-F adds "oto.bmp".
      if (length < g_previous_line.size() && length < capacity) store(g_previous_line[length]);
    } else if (code == 6) {
      while (length < g_previous_line.size() && length < capacity) store(g_previous_line[length]);
    } else if (code == 26) {
      // Ctrl-Z is ignored unless EofCheck is on. It always fits, as length never exceeds capacity,
      // two below the buffer size.
      if (EofCheck) {
        file.buffer[length++] = 26;
        ended_by_eof = true;
        break;
      }
    } else if (code == 13) {
      WriteCharBios(13);
      WriteCharBios(10);
      break;
    } else if (code >= 32) {
      if (length < capacity) store(key);
    }
  }
  // Saved before CR LF is added and without a stored Ctrl-Z, so recall yields typed characters
  // only. An empty line clears the memory too.
  g_previous_line.assign(reinterpret_cast<const char*>(file.buffer), ended_by_eof ? length - 1 : length);
  if (!ended_by_eof) {
    file.buffer[length++] = 13;
    file.buffer[length++] = 10;
  }
  file.buffer_pos = 0;
  file.buffer_end = length;
  bios::FlushScreen();
  return 0;
}

int ConsoleOpen(dos::TextFile& file) {
  if (file.mode == dos::TextFile::Mode::kInput) {
    file.in_out = ConsoleLineInput;
    file.flush = ConsoleNop;
  } else {
    file.in_out = ConsoleOutput;
    // The same routine serves as flush, so text reaches the screen at a flush and not just when
    // the buffer is full.
    file.flush = ConsoleOutput;
  }
  file.close = ConsoleNop;
  return 0;
}

void BindToConsole(dos::TextFile& file, bool input) {
  if (file.mode != dos::TextFile::Mode::kClosed) {
    // An I/O result that was already waiting is kept across the close and put back, while the
    // result of the close itself is dropped.
    const int pending = dos::IoResult();
    dos::CloseText(file);
    dos::IoResult();
    if (pending != 0) dos::SetIoResult(pending);
  }
  AssignConsole(file);
  if (input) dos::ResetText(file);
  else dos::RewriteText(file);
}

}  // namespace

void InitConsole() {
  GetCursorProc = bios::GetCursor;
  SetCursorProc = bios::SetCursor;
  std::uint8_t columns = 80;
  ScreenMode = vga::GetMode(&columns);
  const int rows = bios::FontInfoLastRow() + 1;
  // More than 25 rows is marked in the high byte: mode 3 with 50 rows becomes 0x103.
  if (rows > 25) ScreenMode += 0x100;
  WindowTopLeft = {0, 0};
  WindowBottomRight = {static_cast<std::uint8_t>(columns - 1), static_cast<std::uint8_t>(rows - 1)};
  DirectOutput = true;
  // Takes over the colours of the cell read from the screen, without the blink bit: 0x87 becomes
  // 0x07.
  TextAttribute = NormalAttribute = static_cast<std::uint8_t>((bios::ReadCharAttr() >> 8) & ~kBlinkBit);
  EofCheck = false;
  BreakFlag = 0;
  BreakCheck = true;
  AttributeEscape = false;
  PendingScanCode = 0;
  g_previous_break = dos::SetBreakVector(OnBreak);
  bios::StartKeyboard();
  BindToConsole(dos::Input(), true);
  BindToConsole(dos::Output(), false);
}

void AssignConsole(dos::TextFile& file) {
  // Comes first so that the console's buffer and open routine, set below, are the ones that stand.
  dos::AssignText(file, "");
  file.buffer = file.inline_buffer;
  file.buffer_size = dos::kTextInlineBuffer;
  file.open = ConsoleOpen;
}

void WriteCharBios(std::uint8_t c) {
  // Tested before everything else, so any value can be an attribute: the bytes 3, 10, 'X' draw X
  // in attribute 10 and cause no line feed.
  if (AttributeEscape) {
    TextAttribute = c;
    AttributeEscape = false;
    return;
  }
  if (c == kAttributeEscape) {
    AttributeEscape = true;
    return;
  }
  PassPlain(c);
  std::uint8_t column = 0, row = 0;
  GetCursorProc(column, row);
  switch (c) {
    case 7: bios::Teletype(7); break;
    case 8:
      if (column > WindowTopLeft.column) --column;
      break;
    case 13: column = WindowTopLeft.column; break;
    case 10: LineFeed(row); break;
    // Moves to the next multiple of 8 without drawing: column 5 goes to 8, and column 75 to 80,
    // which wraps in an 80-column window.
    case 9: column = static_cast<std::uint8_t>((column + 8) & ~7); break;
    default:
      bios::WriteCharAttr(c, TextAttribute, 1);
      ++column;
      break;
  }
  if (column > WindowBottomRight.column) {
    column = WindowTopLeft.column;
    LineFeed(row);
  }
  SetCursorProc(column, row);
}

// Reads the cursor once, writes the cells straight into text memory and sets the cursor once at
// the end. Only CR, LF and tab act as controls here; bell and backspace codes are stored as
// glyphs, unlike in WriteCharBios.
void WriteBufferDirect(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t column = 0, row = 0;
  GetCursorProc(column, row);
  const std::uint32_t columns = bios::BiosDataColumns();
  auto store = [&](std::uint8_t glyph) {
    // Two bytes per cell, the character and then its attribute: row 1, column 2 of 80 columns
    // gives 164 and 165. The full screen width counts, not the window's.
    const std::uint32_t offset = (std::uint32_t{row} * columns + column) * 2;
    bios::TextMemoryWrite(offset, glyph);
    bios::TextMemoryWrite(offset + 1, TextAttribute);
    if (++column > WindowBottomRight.column) {
      column = WindowTopLeft.column;
      LineFeed(row);
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t c = bytes[i];
    if (AttributeEscape) {
      TextAttribute = c;
      AttributeEscape = false;
      continue;
    }
    if (c == kAttributeEscape) {
      AttributeEscape = true;
      continue;
    }
    PassPlain(c);
    if (c == 13) {
      column = WindowTopLeft.column;
    } else if (c == 10) {
      LineFeed(row);
    } else if (c == 9) {
      // Draws spaces up to the next multiple of 8. The second test ends the tab after a wrap, even
      // when the window's left column is not a multiple of 8.
      do store(' ');
      while (column % 8 != 0 && column != WindowTopLeft.column);
    } else {
      store(c);
    }
  }
  SetCursorProc(column, row);
}

void CheckBreak() {
  // With BreakCheck off the flag stays set, so the break takes effect at the first check after it
  // is turned on again.
  if (!BreakFlag || !BreakCheck) return;
  BreakFlag = 0;
  while (bios::KeyAvailable()) bios::ReadKey();
  WriteCharBios('^');
  WriteCharBios('C');
  bios::FlushScreen();
  dos::TerminateProgram(255);
}

void ClearToLineEnd() {
  std::uint8_t column = 0, row = 0;
  GetCursorProc(column, row);
  // Scrolling by 0 lines blanks the whole rectangle, here from the cursor to the window's right
  // edge; the cursor stays put.
  bios::ScrollUp(0, TextAttribute, column, row, WindowBottomRight.column, row);
}

std::uint8_t CursorColumn() {
  std::uint8_t column = 0, row = 0;
  GetCursorProc(column, row);
  return static_cast<std::uint8_t>(column - WindowTopLeft.column + 1);
}

std::uint8_t CursorRow() {
  std::uint8_t column = 0, row = 0;
  GetCursorProc(column, row);
  return static_cast<std::uint8_t>(row - WindowTopLeft.row + 1);
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  const int x = column - 1 + WindowTopLeft.column;
  const int y = row - 1 + WindowTopLeft.row;
  // A target outside the window is ignored and the cursor stays. The sums are ints, so they cannot
  // wrap at 255 and pass this test.
  if (column < 1 || row < 1 || x > WindowBottomRight.column || y > WindowBottomRight.row) return;
  SetCursorProc(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
}

void StartTone(std::uint16_t hz) {
  // The divisor must fit 16 bits: 18 Hz would need 66287, while 19 Hz needs 62799.
  if (hz <= 18) return;
  const std::uint8_t gate = pc::PortIn(0x61);
  // The timer is set up only when the speaker is off; a tone already sounding just gets a new
  // divisor.
  if ((gate & 3) == 0) {
    pc::PortOut(0x61, static_cast<std::uint8_t>(gate | 3));
    pc::PortOut(0x43, 0xB6);
  }
  const std::uint32_t divisor = kSpeakerClock / hz;
  // Low byte first, then high: 200 Hz gives 5965, or 0x174D, sent as 0x4D and 0x17.
  pc::PortOut(0x42, static_cast<std::uint8_t>(divisor));
  pc::PortOut(0x42, static_cast<std::uint8_t>(divisor >> 8));
}

// Clears the two speaker bits and writes the port's other bits back unchanged.
void StopTone() { pc::PortOut(0x61, static_cast<std::uint8_t>(pc::PortIn(0x61) & ~3)); }

// An extended key takes two calls: 0x4800 returns 0, then 0x48. A key word of 0 is returned as 3,
// the Ctrl-C code. The break test comes after the wait, so a break during it is acted on before
// the caller sees a key.
char ReadKeyCode() {
  char c;
  if (PendingScanCode != 0) {
    c = static_cast<char>(PendingScanCode);
    PendingScanCode = 0;
  } else {
    const std::uint16_t key = bios::ReadKey();
    c = static_cast<char>(key & 0xFF);
    if (key == 0) c = 3;
    else if (c == 0) PendingScanCode = static_cast<std::uint8_t>(key >> 8);
  }
  CheckBreak();
  return c;
}

void WaitMs(std::uint16_t ms) { bios::Wait(std::uint32_t{ms} * 1000); }
