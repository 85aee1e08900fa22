#pragma once
// The run time's heap. A failed request here ends the program with run-time
// error 203 (heap overflow) after a message on standard error; code that
// checks its requests uses MemAlloc (base/memory.h) and MaxAvail() instead.

#include <cstddef>
#include <optional>

namespace dos {

inline constexpr int kHeapOverflowExitCode = 203;

// Takes a block; never returns null (ends the program on failure).
void* GetMem(std::size_t bytes);
// Releases a block of GetMem with the size it was taken with.
void FreeMem(void* block, std::size_t bytes);

// Largest block that can still be taken. Without a budget this is a large
// constant; with one it is the budget minus what GetMem holds.
std::size_t MaxAvail();
// Tests give the heap a budget (none = unlimited). GetMem fails beyond it.
void SetHeapBudget(std::optional<std::size_t> bytes);

// Makes a failed `new` end the program the same way.
void InstallHeapErrorHandler();

// Prints "Runtime error <code>" and ends the program with that exit code.
[[noreturn]] void RunError(int code);

}  // namespace dos
