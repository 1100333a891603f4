// DOS names are relative to the current directory: tests of the DOS services run in a
// fresh temporary directory made current for the test, the previous one restored after.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/test_util.h"

namespace testutil {

class InTempDir : public ::testing::Test {
 protected:
  InTempDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  ~InTempDir() override { std::filesystem::current_path(previous_); }

  // A file (parent directories made as needed) with the given mode bits.
  static void MakeFile(const std::filesystem::path& path, std::string_view bytes = "x",
                       mode_t mode = 0644) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    testutil::WriteFile(path, bytes);
    chmod(path.c_str(), mode);
  }

  testutil::TempDir dir_;
  std::filesystem::path previous_;
};

}  // namespace testutil
