#pragma once
// Small file fixtures for the picture tests: a scratch directory per test,
// byte writers and a runner for the independent tools.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/tests/tool_helpers.h"

namespace test_files {

using Bytes = std::vector<std::uint8_t>;

// A fresh directory under the build tree for the running test.
inline std::filesystem::path ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id in the name keeps test programs that run side by side out of each other's
  // files.
  std::filesystem::path dir = std::filesystem::path(PT_BINARY_DIR) / "picture_scratch" /
                              (std::string(info->test_suite_name()) + "." + info->name() + "." +
                               std::to_string(::getpid()));
  // Each call empties the directory first, so a second call within one test drops the files
  // written after the first.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using test_tools::HavePillow;
using test_tools::HaveTool;
using test_tools::Run;

inline void PutBE32(Bytes& b, std::uint32_t v) {
  // Highest byte first: 0x01020304 is appended as 01 02 03 04.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

inline void PutLE16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void PutLE32(Bytes& b, std::uint32_t v) {
  PutLE16(b, v & 0xFFFF);
  PutLE16(b, v >> 16);
}

}  // namespace test_files
