// Ctrl-Break in a child process: on a pseudo-terminal (the terminal's input
// mode must come back) and on a pipe (the output must end in "^C").

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Reads from fd until `marker` shows up (or the stream ends / 10 s pass).
bool ReadUntil(int fd, std::string& seen, const std::string& marker) {
  for (int waited = 0; waited < 10000 && seen.find(marker) == std::string::npos; waited += 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen.find(marker) != std::string::npos;
}

void ReadToEnd(int fd, std::string& seen) {
  for (int waited = 0; waited < 10000; waited += 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;  // EOF on a pipe, EIO on a pty master
    seen.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs the child on a pseudo-terminal, sends SIGINT once it is busy and
// checks the end: "^C", exit code 255 and the terminal's input mode back.
void BreakChildOnTerminal(const char* mode) {
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child keeps an ignored SIGINT ignored, as a program should; this
    // test may itself have been started with SIGINT ignored.
    signal(SIGINT, SIG_DFL);
    execl(CONSOLE_BREAK_CHILD, CONSOLE_BREAK_CHILD, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  termios before{};
  ASSERT_EQ(tcgetattr(master, &before), 0);
  std::string seen;
  ASSERT_TRUE(ReadUntil(master, seen, "tick")) << seen;
  termios during{};
  ASSERT_EQ(tcgetattr(master, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the child did not take the terminal";
  kill(child, SIGINT);
  ReadUntil(master, seen, "^C");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_NE(seen.find("^C"), std::string::npos);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
}

TEST(CtrlBreak, OnATerminalEndsWithCaretCExit255AndTheTerminalRestored) { BreakChildOnTerminal("write"); }

TEST(CtrlBreak, DuringALineWaitOnATerminalEndsTheSameWay) { BreakChildOnTerminal("read"); }

TEST(CtrlBreak, OnAPipeTheOutputEndsInCaretC) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, STDIN_FILENO);
    signal(SIGINT, SIG_DFL);
    execl(CONSOLE_BREAK_CHILD, CONSOLE_BREAK_CHILD, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string seen;
  ASSERT_TRUE(ReadUntil(out[0], seen, "tick")) << seen;
  kill(child, SIGINT);
  ReadToEnd(out[0], seen);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(seen.rfind("ready\r\n", 0), 0u) << seen.substr(0, 40);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.substr(seen.size() - 2), "^C");
}

}  // namespace
