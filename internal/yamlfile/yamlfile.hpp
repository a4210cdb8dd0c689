// YAML files read and parsed once per run: the start-up read keeps its parse
// of the project file, and a later load of the same, unchanged file takes it
// over instead of reading the file again.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "internal/errors/error.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::yamlfile {

// The largest file Read takes. The project file may carry whole files in a
// config map; its bytes are never held at once, only the parsed texts.
inline constexpr std::size_t kMaxFileSize = std::size_t{256} * 1024 * 1024;

// The one document of one version of a file, as parsed.
struct Parsed {
  std::shared_ptr<yaml::Node> root;  // nullptr when the file holds no document
  std::size_t size = 0;              // the file's size: bounds alias expansion in the decoders
  fsutil::FileIdentity identity;     // the file as it was opened
};

// Reads `path` in pieces straight into the parser. Fails with the errors of
// fsutil::ReadFile (limit kMaxFileSize), then with those of yaml::Parse
// (their kind: invalid input); a second document is refused
// (yaml::Documents::Only).
Result<std::shared_ptr<Parsed>> Read(const std::string& path);

// Keeps `parsed` for a Take of the same file; one parse is kept at a time.
void Keep(std::shared_ptr<Parsed> parsed);

// The kept parse when the file at `path` is still the version it was parsed
// from (same device, inode, size, modification and change times), handed
// over: it is no longer kept and the caller may take its texts. nullptr
// when nothing is kept for that file or the file has changed since.
std::shared_ptr<Parsed> Take(const std::string& path);

// Take, or else Read.
Result<std::shared_ptr<Parsed>> TakeOrRead(const std::string& path);

}  // namespace quarvel::yamlfile
