#pragma once
// Runs the vector program in a folder, with standard input from /dev/null
// unless a shell input is given, and collects its output and exit code.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program_test {

struct RunResult {
  std::string out;
  std::string err;
  int exitCode = -1;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// `prefix` goes before the program on the command line (environment
// settings, or "xvfb-run ..."); `input` is the shell redirection of
// standard input.
inline RunResult RunVector(const std::filesystem::path& folder, const std::vector<std::string>& args,
                           const std::string& prefix = "env -u DISPLAY",
                           const std::string& input = "< /dev/null") {
  std::string command = "cd " + ShellQuote(folder.string()) + " && " + prefix + " " +
                        ShellQuote(PT_VECTOR_PROGRAM);
  // Appended: GCC 12 at -O2 falsely warns (-Wrestrict) on " " + a temporary.
  for (const std::string& a : args) command.append(" ").append(ShellQuote(a));
  command += " " + input + " > .stdout 2> .stderr; echo $? > .rc";
  RunResult result;
  if (std::system(command.c_str()) != 0) return result;
  result.out = ReadFile(folder / ".stdout");
  result.err = ReadFile(folder / ".stderr");
  result.exitCode = std::stoi(ReadFile(folder / ".rc"));
  std::filesystem::remove(folder / ".stdout");
  std::filesystem::remove(folder / ".stderr");
  std::filesystem::remove(folder / ".rc");
  return result;
}

// A fresh empty folder under the build tree for one test.
inline std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(PT_BINARY_DIR) / "vector_test_runs" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Whether a command is on the PATH.
inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// What the percent indicator prints for steps `from` to `to` after
// Start(total).
inline std::string ProgressText(unsigned total, unsigned from, unsigned to) {
  const unsigned divisor = total - 1 == 0 ? 1 : (total - 1) & 0xFFFF;
  std::string text;
  for (unsigned step = from; step <= to; ++step) {
    const unsigned counter = step & 0xFFFF;
    if (counter % 8 != 1) continue;
    char field[16];
    std::snprintf(field, sizeof field, "%3u%%", counter * 100 / divisor);
    text += field;
  }
  return text;
}

}  // namespace program_test
