#pragma once
// The PC text screen as the video BIOS and the text memory present it.
//
// A model holds the screen cells (character and attribute), the cursor and
// the BIOS data words for the video mode and the column count. When
// standard output is a terminal the model is shown on it with cursor
// positioning escape sequences; otherwise nothing of the model is written,
// and the console hands the bytes it interprets to PlainOutput(), which
// passes them to standard output unchanged so that output can be compared
// byte for byte. On a terminal the model starts at the terminal's cursor
// (asked with a cursor report; without an answer the terminal is cleared),
// and the terminal's cursor follows the model's at every flush (each console
// write, key wait and BIOS wait).

#include <cstdint>
#include <string_view>

namespace bios {

struct Cell {
  std::uint8_t character;
  std::uint8_t attribute;
};

// Video mode and the text memory segment it implies (B000h for mode 7).
inline constexpr std::uint8_t kTextMode = 3;

// Screen size in cells; the terminal's size when standard output is one
// (at most 255 x 255), 80 x 25 otherwise.
std::uint8_t TextColumns();
std::uint8_t TextRows();

// int 10h AH=02h / 03h: cursor of page 0 (column, row, 0-based screen
// coordinates). Positions are clamped to the screen.
void SetCursor(std::uint8_t column, std::uint8_t row);
void GetCursor(std::uint8_t& column, std::uint8_t& row);

// int 10h AH=06h: scrolls the window up by `lines` (0 clears it) and fills
// the freed rows with blanks of `attribute`.
void ScrollUp(std::uint8_t lines, std::uint8_t attribute, std::uint8_t left,
              std::uint8_t top, std::uint8_t right, std::uint8_t bottom);

// int 10h AH=08h: character (low byte) and attribute (high byte) at the cursor.
std::uint16_t ReadCharAttr();

// int 10h AH=09h: writes the character `count` times from the cursor with
// the attribute; the cursor does not move. Cells past the screen end are dropped.
void WriteCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);

// int 10h AH=0Eh: teletype output. The console uses it for the bell only;
// character 7 rings the terminal bell (nothing without a terminal).
void Teletype(std::uint8_t character);

// int 10h AX=1130h: DL = rows - 1.
std::uint8_t FontInfoLastRow();

// BIOS data area 0040h:0049h (the current video mode) and 0040h:004Ah
// (columns of the text screen).
std::uint8_t BiosDataVideoMode();
std::uint16_t BiosDataColumns();

// Text memory at B800h (B000h in mode 7): two bytes per cell, character
// then attribute. Offsets outside the screen are dropped (reads give 0).
void TextMemoryWrite(std::uint32_t offset, std::uint8_t value);
std::uint8_t TextMemoryRead(std::uint32_t offset);

// A note of the platform itself (not the program's output): on a terminal it
// is written at the cursor through the model, followed by a line end;
// otherwise it goes to standard error, so that standard output keeps only
// the program's bytes.
void WriteNote(std::string_view text);

// Byte stream view of console output (see above). Ignored on a terminal.
void PlainOutput(std::string_view bytes);
// Writes what is waiting for the terminal or standard output.
void FlushScreen();

// Whether standard output is a terminal showing the model.
bool ScreenIsTerminal();

// Tests: the cell at (column, row), and a fresh model of the given size
// with every cell blank (attribute 07h), the cursor at (0, 0) and plain
// output collected in memory instead of standard output.
Cell ScreenCell(std::uint8_t column, std::uint8_t row);
void ResetTextScreenForTest(std::uint8_t columns, std::uint8_t rows);
// Plain output collected since ResetTextScreenForTest (emptied by the call).
std::string_view TakePlainOutputForTest();

}  // namespace bios
