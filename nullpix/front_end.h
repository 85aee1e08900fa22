#pragma once
// The nullpix front end: checks one picture file for its share of zero
// pixels, prints the share above 0.05 and deletes the file above 0.3 when
// asked to. main only expands the arguments and calls RunNullpix.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Raster2DAbstract;

struct NullpixOptions {
  int8_t Verbosity = 0;  // -1 after "s", 1 after "v"; texts print while >= 0
  bool Gray = false;     // convert the picture to gray before counting
  bool Unlink = false;   // delete the file when the share exceeds 0.3
  bool Help = false;     // a help option was met; later arguments were not examined
  const char* InputName = nullptr;
  const char* OutputName = nullptr;  // taken and not used
};

// Examines the arguments from argv[1] on. An argument starting with "-" or
// "/" is an option word when the rest matches one exactly (case-sensitive);
// every other non-empty argument is a name.
NullpixOptions ParseNullpixArguments(int argc, const char* const* argv);

// Banner (while Verbosity >= 0), the registered formats in list order and the
// option summary.
void PrintNullpixHelp(FILE* out, int verbosity);

// Pixels of the raster whose value is 0 as GetValue2D gives it; for float
// rasters a pixel counts when its stored value is 0.0. Null counts nothing.
uint64_t CountZeroPixels(Raster2DAbstract* raster);

// One run of the program; its texts go to `out`, the note on a file kept
// from /unlink to `err`. Returns the exit code: 0 after the help and after a
// completed check, 1 when the input cannot be loaded.
int RunNullpix(int argc, const char* const* argv, FILE* out, FILE* err = stderr);
int RunNullpix(const std::vector<std::string>& arguments, FILE* out, FILE* err = stderr);
