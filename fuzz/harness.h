#pragma once
// The fuzz targets of the project: every reader of the picture library, every
// reader of vector's picture layer, the registry's second pass and vector's
// vector-file readers, each a function of the bytes of one input file.
//
// The same table serves the libFuzzer targets (fuzz_target.cpp, one program
// per target, built with clang) and the replay program of the tests
// (replay_main.cpp), so a case found once keeps being run by the tests.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Runs target `name` on one input; false when no target has that name.
bool RunTarget(const char* name, const std::uint8_t* data, std::size_t size);

// Whether `name` is a target of the table.
bool IsTarget(const char* name);

}  // namespace fuzz
