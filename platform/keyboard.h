#pragma once
// The keyboard BIOS (int 16h) over standard input.
//
// A terminal on standard input is switched to non-canonical input without
// echo on first use (restored at every exit); otherwise the bytes of
// standard input are read as they come. A key is a 16-bit code, scan code in
// the high byte and character in the low byte; cursor and function keys
// arrive with character 0. The end of input reads as Enter (1C0Dh) whenever
// a key is awaited, and is never reported as a waiting key, so no loop can
// wait for ever. Ctrl-Break during a wait gives the key code 0000h.
// While a graphics window is open its key presses are keys too.

#include <cstdint>
#include <vector>

namespace bios {

inline constexpr std::uint16_t kEnterKey = 0x1C0D;

// Takes a terminal on standard input into the keyboard's input mode now
// (otherwise the first key request does), so typing never echoes.
void StartKeyboard();

// int 16h AH=00h: waits for a key and takes it.
std::uint16_t ReadKey();
// int 16h AH=01h: whether a key waits (true) and, if so, its code, without
// taking it.
bool KeyAvailable(std::uint16_t* code = nullptr);

// Whether no key is waiting and none can come any more (standard input, or
// the test script, has ended): from then on every awaited key is Enter.
bool InputEnded();

// Tests: keys come from this script instead of standard input; after the
// last one the input counts as ended, until EndKeyScriptForTest.
void UseKeyScriptForTest(const std::vector<std::uint16_t>& keys);
void EndKeyScriptForTest();

}  // namespace bios
