#pragma once
// The text console of vector: standard input and output bound to the screen
// and the keyboard, a text window and attribute (with the in-band attribute
// escape: byte 3 makes the next byte the attribute), edited line input, the
// cursor, the speaker, waits, and Ctrl-Break as an orderly end with exit
// code 255.
//
// Coordinates of the window corners are 0-based screen cells; the cursor
// services take and give 1-based positions relative to the window.
//
// After InitConsole, program messages go to dos::Output() (WriteText,
// WriteLine: the line end is CR LF) and lines are read from dos::Input()
// (ReadLine), which edits them with these keys: backspace or Ctrl-S deletes
// the last character, Esc or Ctrl-A the whole line, Ctrl-D brings back one
// character of the previous line and Ctrl-F the rest of it, Enter ends the
// line (Ctrl-Z too with EofCheck); other control and cursor keys are ignored,
// and at most 126 characters are kept.

#include <csignal>
#include <cstdint>

#include "platform/text_file.h"

struct CellPosition {
  std::uint8_t column;
  std::uint8_t row;
};

// Unit state.
extern std::uint16_t ScreenMode;  // text mode at start, +100h above 25 lines
extern CellPosition WindowTopLeft;
extern CellPosition WindowBottomRight;
extern std::uint8_t TextAttribute;
extern std::uint8_t NormalAttribute;
extern bool DirectOutput;  // true: text memory; false: the video BIOS path
extern bool BreakCheck;    // Ctrl-Break ends the program
extern bool EofCheck;      // Ctrl-Z ends an input line
extern volatile std::sig_atomic_t BreakFlag;
extern std::uint8_t PendingScanCode;
extern bool AttributeEscape;
// Cursor procedures (the BIOS calls at start): 0-based screen coordinates.
extern void (*GetCursorProc)(std::uint8_t& column, std::uint8_t& row);
extern void (*SetCursorProc)(std::uint8_t column, std::uint8_t row);

// Unit start-up: screen detection, window, attributes, Ctrl-Break handler,
// standard input and output bound to the console.
void InitConsole();
// Prepares a closed text file for the console (128-byte buffer, console open
// function: reading gets line input, writing the output routine).
void AssignConsole(dos::TextFile& file);

// Blanks from the cursor to the window's right edge with TextAttribute.
void ClearToLineEnd();
std::uint8_t CursorColumn();
std::uint8_t CursorRow();
// Positions outside the window are ignored.
void MoveCursor(std::uint8_t column, std::uint8_t row);

// Speaker tone of `hz` (nothing for 18 Hz or less) until StopTone.
void StartTone(std::uint16_t hz);
void StopTone();
// One key: its character, or 0 and then its scan code for cursor and
// function keys; Ctrl-Break reads as 3. Runs the Ctrl-Break check.
char ReadKeyCode();
void WaitMs(std::uint16_t ms);

// The two output paths and the break check, as the console file uses them.
// CheckBreak ends the program (exit code 255, after "^C") when BreakFlag and
// BreakCheck are both set.
void WriteCharBios(std::uint8_t c);
void WriteBufferDirect(const std::uint8_t* bytes, std::size_t count);
void CheckBreak();
