#pragma once
// Base fixture of the reader tests: an empty error log and a scratch
// directory of the running test to write its files into.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "vector/picture/picture.h"
#include "vector/picture/tests/test_files.h"

class PictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearErrorLog();
    dir = test_files::ScratchDir();
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  std::string Write(const std::string& name, const test_files::Bytes& bytes) const {
    test_files::WriteFile(dir / name, bytes);
    return Path(name);
  }
  std::filesystem::path dir;
};
