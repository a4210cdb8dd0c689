#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::config {

Result<types::ProjectConfig> Load(const std::string& path) {
  auto text = fsutil::ReadFile(path);
  if (!text) return Unexpected(text.error());
  // A loaded file starts from zero values, not from NewProjectConfig: what
  // the file leaves out stays empty.
  types::ProjectConfig config;
  if (auto st = yaml::DecodeInto(*text, config); !st) return Unexpected(st.error());
  return config;
}

}  // namespace quarvel::config
