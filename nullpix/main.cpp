// nullpix: checks a picture file for its share of zero pixels.
#include <cstdio>

#include "nullpix/front_end.h"

int main(int argc, char** argv) { return RunNullpix(argc, argv, stdout); }
