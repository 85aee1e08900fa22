#pragma once
// Helpers of the base tests: captured error reports and files with given bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace test_support {

// Runs f and returns what it wrote to standard error.
template <class F>
std::string StderrOf(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Runs f and returns what it wrote to standard output.
template <class F>
std::string StdoutOf(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Number of times `needle` occurs in `text`.
inline int Occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + needle.size())) ++n;
  return n;
}

// The exact line ReportError prints for a code with a number form.
inline std::string ReportLine(const char* klass, int low, const void* object) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s::Error %d (%p)\n", klass, low, object);
  return buf;
}

inline std::string OutOfMemoryLine(const char* klass, const void* object) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s::Error \"Not enough memory\" (%p)\n", klass, object);
  return buf;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A temporary binary file holding `bytes`, positioned at its start.
inline File FileWith(const std::string& bytes) {
  File f(std::tmpfile());
  if (f && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  if (f) std::rewind(f.get());
  return f;
}

// Every byte of the file, from its start; the position is left at its end.
inline std::string ContentsOf(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) out.push_back(static_cast<char>(c));
  return out;
}

// The rest of the file from the current position.
inline std::string RestOf(std::FILE* f) {
  std::string out;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace test_support
