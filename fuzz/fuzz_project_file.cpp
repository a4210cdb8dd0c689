// Loading a project file from the disk: the load of preview and deploy and
// the analysis of init.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "internal/config/config.hpp"

namespace {

const std::string& scratchFile() {
  static const std::string path = [] {
    char name[] = "/tmp/quarvel-fuzz-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  (void)quarvel::config::Load(path);
  (void)quarvel::config::AnalyzeCustomizations(path);
  return 0;
}
