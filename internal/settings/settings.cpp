#include "internal/settings/settings.hpp"

#include <cctype>
#include <cstdlib>

#include "internal/fsutil/fsutil.hpp"
#include "internal/text/text.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::settings {

namespace {

const char* const kNotFound = "config file not found";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string extensionOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

// Records every scalar of the tree under its dotted key path; keys are
// matched without regard to case, as settings keys are.
void flatten(const yaml::Value& value, const std::string& prefix,
             std::map<std::string, std::string>& out) {
  if (value.Is<yaml::Map>()) {
    for (const auto& [key, child] : value.As<yaml::Map>()) {
      flatten(child, prefix.empty() ? text::ToLower(key) : prefix + "." + text::ToLower(key), out);
    }
  } else if (value.Is<std::string>()) {
    out[prefix] = value.As<std::string>();
  } else if (value.Is<bool>()) {
    out[prefix] = value.As<bool>() ? "true" : "false";
  } else if (value.Is<std::int64_t>()) {
    out[prefix] = std::to_string(value.As<std::int64_t>());
  } else if (value.Is<double>()) {
    out[prefix] = fmt::format("{}", value.As<double>());
  }
}

}  // namespace

void Store::BindOption(const std::string& key, std::function<bool()> given,
                       std::function<std::string()> value) {
  bindings_[key] = Binding{std::move(given), std::move(value)};
}

void Store::AutomaticEnv() { automatic_env_ = true; }

Status Store::ReadConfigFile(const std::string& path) {
  std::string ext = extensionOf(path);
  if (ext != "yaml" && ext != "yml") {
    return Error::Format("unsupported config type \"{}\"", ext);
  }
  auto text = fsutil::ReadFile(path);
  // A named file that cannot be read is a failure to report, even when it is
  // missing: only the search may find no file at all.
  if (!text) return text.error().withKind(ErrorKind::Io);
  auto tree = yaml::DecodeGeneric(*text);
  if (!tree) return tree.error();
  std::map<std::string, std::string> values;
  flatten(*tree, "", values);
  file_values_ = std::move(values);
  return Ok();
}

Status Store::SearchAndRead(const std::string& dir, const std::string& name) {
  for (const char* ext : {"yaml", "yml"}) {
    std::string path = (dir.empty() ? "" : dir + "/") + name + "." + ext;
    if (fsutil::Exists(path)) return ReadConfigFile(path);
  }
  return Error(kNotFound, ErrorKind::NotFound);
}

bool Store::IsNotFound(const Error& error) { return error.kind() == ErrorKind::NotFound; }

std::string Store::GetString(const std::string& key) const {
  auto binding = bindings_.find(key);
  if (binding != bindings_.end() && binding->second.given()) return binding->second.value();
  if (automatic_env_) {
    const char* env = std::getenv(upper(key).c_str());
    if (env != nullptr && *env != '\0') return env;
  }
  if (auto it = file_values_.find(text::ToLower(key)); it != file_values_.end()) return it->second;
  if (binding != bindings_.end()) return binding->second.value();
  return "";
}

Store& Global() {
  static Store store;
  return store;
}

}  // namespace quarvel::settings
