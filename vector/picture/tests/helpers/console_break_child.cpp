// Child program of the Ctrl-Break test: writes through the console until
// SIGINT arrives, which must end it with "^C" and exit code 255. With the
// argument "read" it waits for an input line instead.

#include <unistd.h>

#include "platform/text_file.h"
#include "platform/vga_adapter.h"
#include "vector/picture/console.h"

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  vga::SetWindowEnabled(false);
  InitConsole();
  DirectOutput = false;
  dos::WriteLine(dos::Output(), "ready");
  if (argc > 1 && std::strcmp(argv[1], "read") == 0) {
    dos::WriteText(dos::Output(), "tick ");
    std::string line;
    dos::ReadLine(dos::Input(), line);
    return 0;
  }
  for (;;) {
    dos::WriteText(dos::Output(), "tick ");
    usleep(2000);
  }
}
