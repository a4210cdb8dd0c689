#include "internal/config/config.hpp"
#include "internal/yaml/yaml.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::config {

Result<types::ProjectConfig> Load(const std::string& path) {
  // The start-up read has usually parsed this very file already.
  auto parsed = yamlfile::TakeOrRead(path);
  if (!parsed) return Unexpected(parsed.error());
  // A loaded file starts from zero values, not from NewProjectConfig: what
  // the file leaves out stays empty.
  types::ProjectConfig config;
  if (yaml::Node* root = (*parsed)->root.get()) {
    // The parse is ours alone: its texts move into the record.
    Status decoded = yaml::DecodeNodeTaking(*root, (*parsed)->size, reflect::RefOf(config));
    if (!decoded) return Unexpected(decoded.error());
  }
  return config;
}

}  // namespace quarvel::config
