/*
 * Switches the terminal to raw input, routes signals, and undoes the terminal change on the way
 * out. Entering raw input saves the old settings, installs the signal handlers and registers the
 * restore as a cleanup. A normal exit and TerminateProgram run the cleanups, last registered
 * first; a fatal signal only restores the terminal and then raises itself again. SIGINT becomes a
 * pending break key while a break routine is set.
 */
#include "platform/process.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/host_terminal.h"

namespace {

volatile std::sig_atomic_t g_break_routine_set = 0;
volatile std::sig_atomic_t g_break_key = 0;
dos::BreakRoutine g_break_routine = nullptr;

bool g_input_saved = false;
termios g_saved_input{};

constexpr int kMaxCleanups = 8;
void (*g_cleanups[kMaxCleanups])() = {};
int g_cleanup_count = 0;
bool g_atexit_done = false;
bool g_terminating = false;

void RunCleanups() {
  // Stops a cleanup that itself asks for termination from starting the list again. The flag is
  // cleared afterwards and the list kept, so routines must bear being run more than once.
  if (g_terminating) return;
  g_terminating = true;
  for (int i = g_cleanup_count - 1; i >= 0; --i) g_cleanups[i]();
  host::RestoreInputMode();
  g_terminating = false;
}

void OnInterrupt(int) {
  if (g_break_routine_set) {
    g_break_key = 1;
    g_break_routine();
    return;
  }
  host::RestoreInputMode();
  // With the default action back, the raised signal ends the program as a real SIGINT death, which
  // the parent process can see.
  std::signal(SIGINT, SIG_DFL);
  std::raise(SIGINT);
}

void OnFatalSignal(int sig) {
  host::RestoreInputMode();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void InstallInterruptHandler() {
  // A program started with SIGINT ignored (a background job) keeps it ignored.
  static const bool ignored_at_start = [] {
    // A null new action only queries; this must run before the handler below is first installed.
    struct sigaction current {};
    return sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
  }();
  if (ignored_at_start) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns so the break is seen
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

namespace host {

bool StdinIsTerminal() {
  static const bool is_terminal = isatty(STDIN_FILENO) == 1;
  return is_terminal;
}

bool StdoutIsTerminal() {
  static const bool is_terminal = isatty(STDOUT_FILENO) == 1;
  return is_terminal;
}

void EnterRawInput() {
  if (g_input_saved || !StdinIsTerminal()) return;
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return;
  g_saved_input = settings;
  // Set after the copy is complete and before the mode changes, so a signal from here on restores
  // valid settings.
  g_input_saved = true;
  InstallFatalSignalHandlers();
  RegisterCleanup(RestoreInputMode);
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

void RestoreInputMode() {
  if (g_input_saved) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_input);
}

void WriteAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(STDOUT_FILENO, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

void InstallFatalSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT}) std::signal(sig, OnFatalSignal);
  if (!g_break_routine_set) InstallInterruptHandler();
}

void RegisterCleanup(void (*routine)()) {
  // A repeated routine keeps its first place in the order.
  for (int i = 0; i < g_cleanup_count; ++i)
    if (g_cleanups[i] == routine) return;
  if (g_cleanup_count == kMaxCleanups) return;
  g_cleanups[g_cleanup_count++] = routine;
  if (!g_atexit_done) {
    g_atexit_done = true;
    std::atexit(RunCleanups);
  }
}

bool TakeBreakKey() {
  if (!g_break_key) return false;
  g_break_key = 0;
  return true;
}

}  // namespace host

namespace dos {

BreakRoutine SetBreakVector(BreakRoutine routine) {
  const BreakRoutine previous = g_break_routine;
  // Cleared first, so a SIGINT during the swap does not call through a pointer that is being
  // replaced.
  g_break_routine_set = 0;
  g_break_routine = routine;
  g_break_routine_set = routine != nullptr;
  InstallInterruptHandler();
  return previous;
}

void TerminateProgram(int code) {
  RunCleanups();
  // _exit skips atexit routines and stdio flushing, hence the explicit cleanup call; callers flush
  // their own buffered output first.
  _exit(code);
}

void RestoreTerminal() { RunCleanups(); }

void AtTerminate(void (*routine)()) { host::RegisterCleanup(routine); }

}  // namespace dos
