// Opens the adapter's window on a virtual X display and checks that a
// screenshot taken by an independent tool shows the drawn pixels.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/tests/temp_dir.h"
#include "platform/vga_adapter.h"

namespace {

// Tests for execute permission, not just that the file exists.
bool ToolExists(const char* path) { return access(path, X_OK) == 0; }

// An Xvfb server started for this test and stopped with it.
class VirtualDisplay {
 public:
  // Tries up to 20 display numbers, beginning at one derived from the process id so that parallel
  // runs tend not to collide: id 1234 starts at 104.
  bool Start() {
    for (int n = 70 + getpid() % 100, tries = 0; tries < 20; ++n, ++tries) {
      const std::string number = std::to_string(n);
      const std::string socket = std::string("/tmp/.X11-unix/X").append(number);
      const std::string lock = std::string("/tmp/.X").append(number).append("-lock");
      // Either file marks the number as taken by another server, or left behind by one.
      if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
      name_ = std::string(":").append(number);
      pid_ = fork();
      // The forked child must not return from here: if exec fails, _exit keeps it from running the
      // rest of the test as a second copy.
      if (pid_ == 0) {
        std::freopen("/dev/null", "w", stderr);
        execl("/usr/bin/Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
      }
      // Waits up to about 5 seconds, 100 checks 50 ms apart, for the socket that shows the server
      // is up.
      for (int wait = 0; wait < 100; ++wait) {
        if (access(socket.c_str(), F_OK) == 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          // The server has ended and waitpid has already collected it, so its id is forgotten;
          // Stop must not signal a number the system may reuse.
          pid_ = -1;
          break;
        }
        usleep(50000);
      }
      // Ends a server that never made its socket before the next number is tried.
      Stop();
    }
    return false;
  }
  void Stop() {
    // The test for a positive id matters, as kill with -1 would signal every process this user may
    // signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~VirtualDisplay() { Stop(); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// Reads a binary PPM (P6, maxval 255); header comments are skipped.
bool ReadPpm(const std::string& bytes, Image& image) {
  std::size_t at = 0;
  // Returns the next word after white space and comment lines. At the end of the data it gives an
  // empty string, which atoi turns into 0, so a cut-off header is rejected below.
  auto token = [&]() {
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        continue;
      }
      break;
    }
    std::string text;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) text += bytes[at++];
    return text;
  };
  if (token() != "P6") return false;
  image.width = std::atoi(token().c_str());
  image.height = std::atoi(token().c_str());
  if (token() != "255" || image.width <= 0 || image.height <= 0) return false;
  ++at;  // the single white-space byte before the pixels
  // Widening the first factor makes the product a size_t instead of an int.
  const std::size_t size = std::size_t(image.width) * image.height * 3;
  if (bytes.size() < at + size) return false;
  image.rgb.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
  return true;
}

// Counts exact matches only, so a pixel blended or rounded by even one step is not counted.
std::size_t CountColour(const Image& image, unsigned char r, unsigned char g, unsigned char b) {
  std::size_t count = 0;
  // The bound leaves out an incomplete last triple.
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    count += image.rgb[i] == r && image.rgb[i + 1] == g && image.rgb[i + 2] == b;
  return count;
}

// Keeps the window refreshed until the parent writes a byte or closes the pipe.
void RefreshUntilParentSays(int done_fd) {
  for (;;) {
    pollfd fd{done_fd, POLLIN, 0};
    // The 50 ms timeout sets the refresh pace. A closed pipe also makes poll return a positive
    // number, so the loop ends even if the parent dies.
    if (poll(&fd, 1, 50) > 0) {
      char byte;
      [[maybe_unused]] const ssize_t ignored = read(done_fd, &byte, 1);
      return;
    }
    // The same red and green as already set, so the picture does not change.
    const std::uint8_t dac[] = {63, 0, 0, 0, 63, 0};
    vga::SetDacBlock(1, 2, dac);  // marks the screen for the next refresh
    vga::RefreshWindow();
  }
}

// The upper bounds are exclusive, which makes it exactly 100 x 100 pixels.
bool InSquare(int x, int y) { return x >= 200 && x < 300 && y >= 50 && y < 150; }

// Child: mode 101h with DAC entry 1 (red) everywhere and a 100 x 100 square
// of entry 2 (green) across several banks; then true-colour mode 112h with
// the square in blue (memory order B, G, R) on black.
[[noreturn]] void DrawInChild(const std::string& display, int ready_fd, int done_fd) {
  // Must come before the mode set, because the window code looks for the display in the
  // environment.
  setenv("DISPLAY", display.c_str(), 1);
  vga::SetWindowEnabled(true);
  vga::ConfigureAdapter(vga::DefaultModes());
  // Each failing step has its own exit code, so the status the parent collects tells which one it
  // was.
  if (vga::VesaSetMode(0x101) != 0x004F || !vga::WindowIsOpen()) _exit(3);
  const std::uint8_t dac[] = {63, 0, 0, 0, 63, 0};
  vga::SetDacBlock(1, 2, dac);
  for (std::uint32_t address = 0; address < 640u * 480u; ++address) {
    // The high part of the address is the bank and the low 16 bits the offset in the window. The
    // last pixel, 307199 or 0x4AFFF, is in bank 4.
    vga::VesaSetWindow(0, static_cast<std::uint16_t>(address >> 16));
    vga::WindowWrite8(static_cast<std::uint16_t>(address & 0xFFFF),
                      InSquare(address % 640, address / 640) ? 2 : 1);
  }
  vga::RefreshWindow();
  // This byte tells the parent that the picture is drawn and may be photographed.
  if (write(ready_fd, "r", 1) != 1) _exit(4);
  RefreshUntilParentSays(done_fd);

  if (vga::VesaSetMode(0x112) != 0x004F || !vga::WindowIsOpen()) _exit(5);
  for (int y = 50; y < 150; ++y)
    for (int x = 200; x < 300; ++x) {
      // Four bytes to a pixel: x 200, y 50 is at 128800 or 0x1F720, so bank 1 and offset 0xF720.
      // Only the blue byte is written; the others are still zero from the mode set.
      const std::uint32_t address = (std::uint32_t(y) * 640 + x) * 4;
      vga::VesaSetWindow(0, static_cast<std::uint16_t>(address >> 16));
      vga::WindowWrite8(static_cast<std::uint16_t>(address & 0xFFFF), 0xFF);  // blue
    }
  vga::RefreshWindow();
  if (write(ready_fd, "r", 1) != 1) _exit(6);
  RefreshUntilParentSays(done_fd);
  vga::SetMode(3);
  // Going back to text mode must also have closed the window.
  _exit(vga::WindowIsOpen() ? 7 : 0);
}

// Takes screenshots until the counts of the two colours are as expected
// (the window may need a moment to appear); returns the last counts.
std::pair<std::size_t, std::size_t> CountOnScreen(const VirtualDisplay& display, const std::string& shot,
                                                  const unsigned char first[3], std::size_t first_count,
                                                  const unsigned char second[3], std::size_t second_count) {
  std::pair<std::size_t, std::size_t> counts{0, 0};
  for (int attempt = 0; attempt < 20; ++attempt) {
    usleep(200000);
    const std::string command = "/usr/bin/xwd -root -silent -display " + display.name() +
                                " | /usr/bin/convert-im6.q16 xwd:- " + shot + " 2>/dev/null";
    Image image;
    // A failed command or an incomplete picture just uses up one of the 20 attempts.
    if (std::system(command.c_str()) != 0 || !ReadPpm(TempDir::Read(shot), image)) continue;
    counts = {CountColour(image, first[0], first[1], first[2]),
              CountColour(image, second[0], second[1], second[2])};
    // Stops early on a match; otherwise the last counts go back and the caller's checks show how
    // far off they were.
    if (counts.first == first_count && counts.second == second_count) break;
  }
  return counts;
}

TEST(AdapterWindow, ScreenshotShowsTheDrawnPixels) {
  // A missing tool skips the test instead of failing it.
  if (!ToolExists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  if (!ToolExists("/usr/bin/xwd")) GTEST_SKIP() << "xwd is not installed (Debian package x11-apps)";
  if (!ToolExists("/usr/bin/convert-im6.q16")) GTEST_SKIP() << "ImageMagick is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(display.Start()) << "Xvfb did not start";

  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The child does the drawing and opens the window, while this process only takes the
  // screenshots.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(done[1]);
    DrawInChild(display.name(), ready[1], done[0]);
  }
  // The parent gives up its copy of the write end, so that a child that dies makes the read below
  // return 0 instead of blocking for good.
  close(ready[1]);
  close(done[0]);
  TempDir dir;
  const std::string shot = dir.File("shot.ppm");
  const unsigned char red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, blue[3] = {0, 0, 255},
                      black[3] = {0, 0, 0};
  constexpr std::size_t kSquare = 100 * 100, kScreen = 640 * 480, kRoot = 800 * 600;

  char byte = 0;
  const bool first_ready = read(ready[0], &byte, 1) == 1;
  std::pair<std::size_t, std::size_t> palette_counts{0, 0}, true_colour_counts{0, 0};
  // Expects 10000 green pixels and 307200 - 10000 = 297200 red ones.
  if (first_ready) palette_counts = CountOnScreen(display, shot, green, kSquare, red, kScreen - kSquare);
  // Each step runs only if the one before succeeded. The byte sent releases the child from its
  // refresh loop into the true-colour mode, and the read waits for its second picture.
  const bool second_ready = first_ready && write(done[1], "n", 1) == 1 && read(ready[0], &byte, 1) == 1;
  // The root window is black around the window too.
  if (second_ready) true_colour_counts = CountOnScreen(display, shot, blue, kSquare, black, kRoot - kSquare);
  // Closing the pipe ends the child's refresh loop. It has to come before waitpid, or each process
  // would wait for the other.
  close(done[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // The assertions wait until the child has been collected, so a failure does not leave it
  // running.
  ASSERT_TRUE(first_ready) << "the child could not open the window";
  ASSERT_TRUE(second_ready) << "the child could not set the true-colour mode";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(palette_counts.first, kSquare);
  EXPECT_EQ(palette_counts.second, kScreen - kSquare);
  EXPECT_EQ(true_colour_counts.first, kSquare);
  EXPECT_EQ(true_colour_counts.second, kRoot - kSquare);
}

TEST(AdapterWindow, WithoutADisplayEverythingWorksWithoutAWindow) {
  // Runs in a child process, so clearing the variables does not affect other tests. The pattern is
  // anchored at both ends and so demands the note exactly once, despite two mode sets. The 42
  // written in the first mode must read as 0 after the second, which clears memory even without a
  // window.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        vga::SetWindowEnabled(true);
        vga::ConfigureAdapter(vga::DefaultModes());
        if (vga::VesaSetMode(0x101) != 0x004F || vga::WindowIsOpen()) _exit(1);
        vga::WindowWrite8(7, 42);
        vga::VesaSetMode(0x103);  // the note is not repeated
        _exit(vga::MemoryByte(7) == 0 && vga::InGraphicsMode() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "^No display \\(none named\\): the graphics screen is drawn without a window.\n$");
}

}  // namespace
