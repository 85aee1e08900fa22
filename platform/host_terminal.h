#pragma once
// Platform-internal: the host terminal behind the console, keyboard and
// program end. Nothing outside platform/ includes this.

#include <cstddef>

namespace host {

// Whether standard input / output is a terminal (asked once).
bool StdinIsTerminal();
bool StdoutIsTerminal();

// Switches a terminal on standard input to non-canonical input without echo
// (signals stay on, so Ctrl-C still raises SIGINT). The old settings come
// back with RestoreInputMode, which is async-signal-safe.
void EnterRawInput();
void RestoreInputMode();

// Writes all bytes to standard output (retrying short writes).
void WriteAll(const char* bytes, std::size_t count);

// Installs the handlers that restore the terminal when a fatal signal ends
// the program (once).
void InstallFatalSignalHandlers();

// Called by the platform parts that must be undone at any exit.
void RegisterCleanup(void (*routine)());

// Set by SIGINT; the keyboard turns it into the Ctrl-Break key 0000h.
bool TakeBreakKey();

// Keys typed into the graphics window join the keyboard's queue.
void PushKey(unsigned short code);

}  // namespace host
