// Child program of the Ctrl-Break test: writes through the console until
// SIGINT arrives, which must end it with "^C" and exit code 255.

#include <unistd.h>

#include "platform/text_file.h"
#include "platform/vga_adapter.h"
#include "vector/picture/console.h"

int main() {
  vga::SetWindowEnabled(false);
  InitConsole();
  DirectOutput = false;
  dos::WriteLine(dos::Output(), "ready");
  for (;;) {
    dos::WriteText(dos::Output(), "tick ");
    usleep(2000);
  }
}
