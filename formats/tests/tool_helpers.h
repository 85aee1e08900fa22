#pragma once
// Shared by the format tests: scratch files, running the independent tools
// (netpbm, ImageMagick, Pillow, libjpeg-turbo's programs) and reading their
// PNM output.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace test_tools {

inline std::string ScratchDir() {
  static const std::string dir = [] {
    std::filesystem::path path = std::filesystem::path(PT_BINARY_DIR) / "formats_scratch";
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

// A scratch file name of the running test, so that tests run in parallel never
// share a file.
inline std::string ScratchPath(const std::string& name) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  for (char& c : prefix)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
  return ScratchDir() + "/" + prefix + "." + name;
}

inline bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HavePillow() {
  return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// The independent tools the round trips run.
inline const char* const kConvert = "convert-im6.q16";
inline const char* const kPython = "/usr/bin/python3";

// Runs a shell command and keeps what it printed. Success is exit status 0;
// a failure names the command, how it ended and its output, so that a failing
// round trip shows what the tool said.
inline ::testing::AssertionResult Run(const std::string& command) {
  std::string output;
  int status = -1;
  if (FILE* pipe = popen(("{ " + command + " ; } 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    status = pclose(pipe);
  }
  if (status == 0) return ::testing::AssertionSuccess();
  constexpr size_t kShownOutput = 2000;
  if (output.size() > kShownOutput) output = output.substr(0, kShownOutput) + "...";
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "`" << command << "` ";
  if (status == -1)
    failure << "could not be started";
  else if (WIFEXITED(status))
    failure << "exited with status " << WEXITSTATUS(status);
  else
    failure << "ended by signal " << WTERMSIG(status);
  return failure << (output.empty() ? ", printing nothing" : ", printing:\n" + output);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Appends v least significant byte first, in 2 or 4 bytes.
inline void PutLE16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLE32(std::vector<uint8_t>& b, uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}

// A file's bytes as a string.
inline std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Writes `text` to the scratch file `name`; returns the file's path.
inline std::string WriteText(const std::string& name, const std::string& text) {
  const std::string path = ScratchPath(name);
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
  return path;
}

// A binary PNM picture (P4, P5 or P6) widened to R, G, B bytes per pixel.
struct RgbPicture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;
  uint8_t At(unsigned x, unsigned y, int channel) const { return rgb[(size_t(y) * width + x) * 3 + channel]; }
};

inline bool ReadPnm(const std::string& path, RgbPicture& out) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  size_t at = 0;
  auto token = [&]() -> long {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
    long value = 0;
    bool any = false;
    while (at < bytes.size() && std::isdigit(bytes[at])) {
      value = value * 10 + (bytes[at++] - '0');
      any = true;
    }
    return any ? value : -1;
  };
  if (bytes.size() < 2 || bytes[0] != 'P') return false;
  char kind = static_cast<char>(bytes[1]);
  at = 2;
  long width = token(), height = token();
  long maxval = kind == '4' ? 1 : token();
  if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 255) return false;
  ++at;  // the single white space before the raster
  out.width = static_cast<unsigned>(width);
  out.height = static_cast<unsigned>(height);
  out.rgb.assign(size_t(width) * height * 3, 0);
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x) {
      uint8_t r, g, b;
      if (kind == '6') {
        size_t p = at + (size_t(y) * width + x) * 3;
        if (p + 2 >= bytes.size()) return false;
        r = bytes[p], g = bytes[p + 1], b = bytes[p + 2];
      } else if (kind == '5') {
        size_t p = at + size_t(y) * width + x;
        if (p >= bytes.size()) return false;
        r = g = b = bytes[p];
      } else if (kind == '4') {
        size_t p = at + size_t(y) * ((width + 7) / 8) + x / 8;
        if (p >= bytes.size()) return false;
        r = g = b = (bytes[p] >> (7 - x % 8)) & 1 ? 0 : 255;
      } else {
        return false;
      }
      size_t q = (size_t(y) * width + x) * 3;
      out.rgb[q] = r, out.rgb[q + 1] = g, out.rgb[q + 2] = b;
    }
  }
  return true;
}

// Runs a tool command that writes the PNM file `pnm` and reads that file.
inline ::testing::AssertionResult ToolPixels(const std::string& command, const std::string& pnm, RgbPicture& out) {
  ::testing::AssertionResult ran = Run(command);
  if (!ran) return ran;
  if (!ReadPnm(pnm, out)) return ::testing::AssertionFailure() << "`" << command << "` left no readable PNM file";
  return ::testing::AssertionSuccess();
}

// A test picture with some structure: gradients, edges and a few flat areas.
inline std::vector<uint8_t> PatternRgb(unsigned width, unsigned height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      size_t p = (size_t(y) * width + x) * 3;
      bool dark = ((x / 8) + (y / 8)) % 5 == 0;
      rgb[p] = dark ? 0 : static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      rgb[p + 1] = dark ? 0 : static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      rgb[p + 2] = dark ? 0 : static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
    }
  return rgb;
}

inline void WritePpm(const std::string& path, unsigned width, unsigned height, const std::vector<uint8_t>& rgb) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

}  // namespace test_tools
