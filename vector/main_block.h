#pragma once
// The vector program: command line, the per-file flow and the wildcard
// loop. Returns the exit code: 0 when every file was processed and saved;
// 1 when a file cannot be loaded or saved, for a bad number and when the
// input name prompt meets the end of input.

int RunVectorProgram(int argc, const char* const* argv);
