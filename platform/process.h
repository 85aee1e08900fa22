#pragma once
// Program end, Ctrl-Break and the terminal's state.
//
// Ctrl-Break is the host's SIGINT: the handler only calls the installed
// break routine (which must do nothing but set a flag). Every way out of
// the program restores the terminal settings the platform changed.

namespace dos {

using BreakRoutine = void (*)();

// Installs the routine SIGINT calls (int 1Bh) and returns the previous one
// (null at start). A null routine leaves SIGINT ignored-by-flag: nothing runs.
BreakRoutine SetBreakVector(BreakRoutine routine);

// int 21h function 4Ch: ends the program at once with the code. The terminal
// is restored, the graphics window closed and console output flushed; no
// other clean-up runs (no static destructors, no exit handlers).
[[noreturn]] void TerminateProgram(int code);

// Runs the platform's clean-up now: the terminal's input mode and output
// attributes are restored, pending console output is written and the
// graphics window closed. Safe to call more than once; also runs at normal exit.
void RestoreTerminal();

// Routines TerminateProgram and the normal exit run before the end (the
// platform's own: terminal, window). At most a handful are registered.
void AtTerminate(void (*routine)());

}  // namespace dos
