#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "platform/host_terminal.h"
#include "platform/text_screen.h"
#include "platform/vga_adapter.h"

namespace bios {
namespace {

// How long a lone Esc from a terminal waits for the rest of a key sequence.
constexpr int kEscapeSequenceMs = 30;
// How often a wait with an open graphics window refreshes it.
constexpr int kWindowPollMs = 20;
// How often a wait without a window looks for a Ctrl-Break.
constexpr int kBreakPollMs = 100;

struct Keyboard {
  std::deque<std::uint16_t> queue;
  bool ended = false;       // standard input (or the script) has no more bytes
  bool skip_line_feed = false;
  bool script = false;
  bool started = false;
};

Keyboard& TheKeyboard() {
  static Keyboard keyboard;
  if (!keyboard.started) {
    keyboard.started = true;
    host::EnterRawInput();
  }
  return keyboard;
}

std::uint16_t KeyOfByte(std::uint8_t byte) {
  switch (byte) {
    case '\r':
    case '\n': return kEnterKey;
    case 8:
    case 0x7F: return 0x0E08;
    case '\t': return 0x0F09;
    case 27: return 0x011B;
    default: return byte;
  }
}

// Scan codes of the terminal sequences after "ESC [" or "ESC O".
std::uint16_t KeyOfSequence(const std::string& seq) {
  struct Entry {
    const char* text;
    std::uint16_t key;
  };
  static const Entry kTable[] = {
      {"[A", 0x4800}, {"[B", 0x5000}, {"[C", 0x4D00}, {"[D", 0x4B00}, {"[H", 0x4700},
      {"[F", 0x4F00}, {"[1~", 0x4700}, {"[4~", 0x4F00}, {"[2~", 0x5200}, {"[3~", 0x5300},
      {"[5~", 0x4900}, {"[6~", 0x5100}, {"OP", 0x3B00}, {"OQ", 0x3C00}, {"OR", 0x3D00},
      {"OS", 0x3E00}, {"OH", 0x4700}, {"OF", 0x4F00}};
  for (const Entry& e : kTable)
    if (seq == e.text) return e.key;
  return 0xFFFF;
}

bool WaitReadable(int timeout_ms) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int r = poll(&fd, 1, timeout_ms);
  return r > 0;
}

// Reads what standard input holds now (blocking when `block`); turns the
// bytes into keys. Returns false on an interrupted wait.
bool ReadInput(Keyboard& k, bool block) {
  if (k.ended || k.script) return true;
  if (!block && !WaitReadable(0)) return true;
  std::uint8_t bytes[256];
  const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
  if (n < 0) {
    if (errno == EINTR) return false;
    k.ended = true;
    return true;
  }
  if (n == 0) {
    k.ended = true;
    return true;
  }
  std::vector<std::uint8_t> data(bytes, bytes + n);
  const bool terminal = host::StdinIsTerminal();
  // The rest of a key sequence normally arrives with its Esc; wait briefly otherwise.
  if (terminal && data.back() == 27 && WaitReadable(kEscapeSequenceMs)) {
    const ssize_t more = read(STDIN_FILENO, bytes, sizeof bytes);
    if (more > 0) data.insert(data.end(), bytes, bytes + more);
  }
  const std::size_t count = data.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = data[i];
    if (k.skip_line_feed && b == '\n') {
      k.skip_line_feed = false;
      continue;
    }
    k.skip_line_feed = !terminal && b == '\r';
    if (terminal && b == 27 && i + 1 < count && (data[i + 1] == '[' || data[i + 1] == 'O')) {
      std::string seq;
      std::size_t j = i + 1;
      seq.push_back(static_cast<char>(data[j++]));
      while (j < count && seq.size() < 8) {
        const char c = static_cast<char>(data[j++]);
        seq.push_back(c);
        if ((c >= 'A' && c <= 'Z') || c == '~') break;
      }
      const std::uint16_t key = KeyOfSequence(seq);
      if (key != 0xFFFF) k.queue.push_back(key);
      i = j - 1;
      continue;
    }
    k.queue.push_back(KeyOfByte(b));
  }
  return true;
}

bool HaveKey(Keyboard& k) {
  if (host::TakeBreakKey()) k.queue.push_front(0x0000);
  return !k.queue.empty();
}

}  // namespace

void StartKeyboard() { TheKeyboard(); }

std::uint16_t ReadKey() {
  Keyboard& k = TheKeyboard();
  FlushScreen();
  for (;;) {
    if (vga::WindowIsOpen()) vga::RefreshWindow();
    if (HaveKey(k)) break;
    if (k.ended || k.script) return kEnterKey;
    // Waits in slices, never in a blocking read: a Ctrl-Break that lands just
    // before the wait is seen at the end of the slice.
    if (WaitReadable(vga::WindowIsOpen() ? kWindowPollMs : kBreakPollMs)) ReadInput(k, true);
  }
  const std::uint16_t key = k.queue.front();
  k.queue.pop_front();
  return key;
}

bool KeyAvailable(std::uint16_t* code) {
  Keyboard& k = TheKeyboard();
  if (vga::WindowIsOpen()) vga::RefreshWindow();
  if (!HaveKey(k)) ReadInput(k, false);
  if (!HaveKey(k)) return false;
  if (code) *code = k.queue.front();
  return true;
}

bool InputEnded() {
  Keyboard& k = TheKeyboard();
  if (!HaveKey(k)) ReadInput(k, false);
  return !HaveKey(k) && (k.ended || k.script);
}

void UseKeyScriptForTest(const std::vector<std::uint16_t>& keys) {
  Keyboard& k = TheKeyboard();
  k.queue.assign(keys.begin(), keys.end());
  k.script = true;
  k.ended = false;
}

void EndKeyScriptForTest() {
  Keyboard& k = TheKeyboard();
  k.queue.clear();
  k.script = false;
}

}  // namespace bios

namespace host {
void PushKey(unsigned short code) { bios::TheKeyboard().queue.push_back(code); }
}  // namespace host
