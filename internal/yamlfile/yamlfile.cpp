#include "internal/yamlfile/yamlfile.hpp"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace quarvel::yamlfile {
namespace {

struct Slot {
  std::mutex mutex;
  std::shared_ptr<Parsed> parsed;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

Result<std::shared_ptr<Parsed>> Read(const std::string& path) {
  Result<fsutil::FileReader> file = fsutil::FileReader::Open(path, kMaxFileSize);
  if (!file) return file.error();
  bool read_failed = false;
  Result<std::shared_ptr<yaml::Node>> root = yaml::ParseStream(
      [&](char* buffer, std::size_t size) {
        Result<std::size_t> got = file->Read(buffer, size);
        read_failed = !got;
        return got;
      },
      yaml::Documents::Only);
  // What the file holds is not YAML (the parser's error): invalid input,
  // apart from a file that failed to be read.
  if (!root) return read_failed ? root.error() : root.error().withKind(ErrorKind::InvalidInput);
  // The parser's work buffers for long texts are free now; give their pages
  // back rather than keep them resident next to the texts.
  ::malloc_trim(0);
  auto parsed = std::make_shared<Parsed>();
  parsed->root = std::move(*root);
  // The whole file's size, as a text read at once would have.
  parsed->size = std::max(file->BytesRead(), static_cast<std::size_t>(file->Identity().size));
  parsed->identity = file->Identity();
  return parsed;
}

void Keep(std::shared_ptr<Parsed> parsed) {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  s.parsed = std::move(parsed);
}

std::shared_ptr<Parsed> Take(const std::string& path) {
  Slot& s = slot();
  std::shared_ptr<Parsed> kept;
  {
    std::lock_guard lock(s.mutex);
    if (s.parsed == nullptr) return nullptr;
    std::optional<fsutil::FileIdentity> now = fsutil::IdentityOf(path);
    if (!now) return nullptr;
    const fsutil::FileIdentity& then = s.parsed->identity;
    if (!(*now == then)) {
      // The same file written since: what was kept can serve nobody.
      if (now->device == then.device && now->inode == then.inode) s.parsed.reset();
      return nullptr;
    }
    kept = std::move(s.parsed);
  }
  return kept;
}

Result<std::shared_ptr<Parsed>> TakeOrRead(const std::string& path) {
  if (std::shared_ptr<Parsed> kept = Take(path)) return kept;
  return Read(path);
}

}  // namespace quarvel::yamlfile
