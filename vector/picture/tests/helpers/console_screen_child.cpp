// Child program of the terminal rendering test: writes a known screen
// through the console (both output paths, wrap, scroll, clear to line end)
// and ends.

#include "platform/text_file.h"
#include "platform/vga_adapter.h"
#include "vector/picture/console.h"

int main() {
  vga::SetWindowEnabled(false);
  InitConsole();
  dos::Output();
  DirectOutput = false;
  dos::WriteLine(dos::Output(), "one\ttab");
  dos::WriteLine(dos::Output(), "\x03\x1e" "two" "\x03\x07");
  DirectOutput = true;
  dos::WriteLine(dos::Output(), "three");
  dos::WriteText(dos::Output(), "0123456789012345678901234567890123456789wrap");
  dos::WriteLine(dos::Output());
  DirectOutput = false;
  dos::WriteLine(dos::Output(), "five");
  dos::WriteText(dos::Output(), "six is cleared");
  MoveCursor(4, CursorRow());
  ClearToLineEnd();
  dos::WriteText(dos::Output(), "!");
  return 0;
}
