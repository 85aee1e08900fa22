// nullpix: checks a picture file for its share of zero pixels. Response files
// (@name) and wildcard patterns that reach the program unexpanded are
// expanded first, as the DOS start-up did.
#include <cstdio>

#include "nullpix/front_end.h"
#include "platform/arguments.h"
#include "platform/heap_growth.h"

int main(int argc, char** argv) {
  // The picture's rows are the run's one large allocation.
  dos::PrepareHeapForLargePictures();
  return RunNullpix(dos::ExpandArguments(argc, argv), stdout);
}
