// The console on a real terminal: a child writes through it inside tmux,
// and the terminal's screen must show what the console's model holds.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

TEST(ConsoleOnTerminal, TmuxScreenShowsTheWrittenText) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  const std::string socket = "pt_console_" + std::to_string(getpid());
  const std::string tmux = "/usr/bin/tmux -L " + socket + " -f /dev/null ";
  const std::string done = "/tmp/" + socket + ".done";
  std::remove(done.c_str());
  ASSERT_EQ(std::system((tmux + "new-session -d -s t -x 40 -y 6 '" CONSOLE_SCREEN_CHILD "; touch " + done +
                         "; sleep 30'")
                            .c_str()),
            0);
  for (int i = 0; i < 200 && access(done.c_str(), F_OK) != 0; ++i) usleep(50000);
  const std::string screen = RunCommand(tmux + "capture-pane -p -t t");
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  std::remove(done.c_str());
  // Six rows: the first line scrolled away when "six" needed the last row.
  EXPECT_EQ(screen,
            "two\n"
            "three\n"
            "0123456789012345678901234567890123456789\n"
            "wrap\n"
            "five\n"
            "six!\n");
}

// The same child with standard output on a pipe: the program's bytes come
// out unchanged (tab, CR LF, no wrap or scroll of their own), without the
// attribute escapes, the cursor moves and the cleared cells.
TEST(ConsoleOnAPipe, StandardOutputGetsThePlainBytes) {
  const std::string out = RunCommand(CONSOLE_SCREEN_CHILD " </dev/null 2>/dev/null");
  EXPECT_EQ(out,
            "one\ttab\r\n"
            "two\r\n"
            "three\r\n"
            "0123456789012345678901234567890123456789wrap\r\n"
            "five\r\n"
            "six is cleared!");
}

}  // namespace
