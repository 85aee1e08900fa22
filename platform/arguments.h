#pragma once
// Command-line arguments as a DOS program of this system expects them: a
// response-file argument "@name" is replaced by the words of that file, and
// a wildcard pattern that reached the program unexpanded is replaced by the
// matching names.

#include <string>
#include <vector>

namespace dos {

struct ExpandOptions {
  bool response_files = true;
  bool wildcards = true;
};

// Returns argv[0] followed by the expanded arguments.
//  - "@name": the file's words (separated by white space; a word in double
//    quotes may hold spaces and is never expanded further) take its place;
//    response files may name further response files, up to 8 levels. A file
//    that cannot be read leaves the argument as it is.
//  - An argument holding "*" or "?" in its last path component is replaced by
//    the matching files (directory search order, sorted, the directory part
//    kept in front); when nothing matches it stays as it is.
std::vector<std::string> ExpandArguments(int argc, const char* const* argv,
                                         const ExpandOptions& options = {});

}  // namespace dos
