// A temporary working folder for the file-store tests: created empty, made
// the current directory, removed afterwards.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "internal/testutil/tempdir.hpp"

namespace quarvel::config {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testutil::TempDir>("config");
    cwd_ = std::make_unique<testutil::ScopedCurrentDir>(dir_->Path());
    // A fixed umask of 022 makes the modes of created files predictable; TearDown restores the
    // previous one.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    // The working directory is restored before the temporary directory is removed.
    cwd_.reset();
    dir_.reset();
  }
  // Overwrites the path with the content in binary mode, so no newline translation happens.
  static void put(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Returns the file's bytes as they are, read in binary mode.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::unique_ptr<testutil::TempDir> dir_;
  std::unique_ptr<testutil::ScopedCurrentDir> cwd_;
  mode_t old_umask_ = 0;
};

}  // namespace quarvel::config
