// vector: turns edge images into HP-GL or text polylines.
#include "platform/heap.h"
#include "vector/main_block.h"
#include "vector/picture/console.h"
#include "vector/picture/file_helpers.h"
#include "vector/picture/screen_graphics.h"

int main(int argc, char** argv) {
  // The units start in this order before the main block runs.
  dos::InstallHeapErrorHandler();
  InitConsole();
  InitGraphics();
  InitFileHelpers();
  return RunVectorProgram(argc, argv);
}
