/*
 * Creates a folder with a unique name under the system temporary directory and deletes it with its
 * contents on destruction, and switches the working directory for one scope before restoring it.
 * Both destructors ignore errors, so cleanup never throws.
 */
#include "internal/testutil/tempdir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quarvel::testutil {

TempDir::TempDir(std::string_view prefix) {
  std::string name = std::string(prefix) + "-XXXXXX";
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  // mkdtemp rewrites the trailing six X characters in place, so `path` holds the real name
  // afterwards; dir_ is set only once creation has succeeded.
  if (::mkdtemp(path.data()) == nullptr) {
    throw std::runtime_error("mkdtemp " + path + ": " + std::strerror(errno));
  }
  dir_ = std::move(path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

ScopedCurrentDir::ScopedCurrentDir(const std::string& dir)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace quarvel::testutil
