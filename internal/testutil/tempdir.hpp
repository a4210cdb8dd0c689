// A temporary folder for tests: fresh and empty when made, removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quarvel::testutil {

class TempDir {
 public:
  // A new folder "<prefix>-XXXXXX" under the system's temporary folder.
  // Throws std::runtime_error when it cannot be made.
  explicit TempDir(std::string_view prefix = "quarvel");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return dir_; }
  // `name` inside the folder.
  std::string Path(std::string_view name) const;

 private:
  std::string dir_;
};

// Makes a folder the current directory for its lifetime and then goes back
// to the one before.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::string& dir);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace quarvel::testutil
