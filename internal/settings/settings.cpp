#include "internal/settings/settings.hpp"

#include <cctype>
#include <cstdlib>

#include <set>
#include <utility>

#include "internal/fsutil/fsutil.hpp"
#include "internal/text/text.hpp"
#include "internal/yaml/yaml.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::settings {

namespace {

const char* const kNotFound = "config file not found";
constexpr std::size_t kMaxUnboundText = 4096;

std::string extensionOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot + 1);
}

// Records every scalar of the tree under its dotted key path; keys are
// matched without regard to case, as settings keys are. A text longer than
// kMaxUnboundText is recorded only for a bound key: settings are short, and
// a long text (a file held in a config map) is no setting.
void flatten(const yaml::MappedScalars& value, const std::string& prefix,
             const std::set<std::string>& bound, std::map<std::string, std::string>& out) {
  if (value.scalar == nullptr) {
    for (const auto& [key, child] : value.entries) {
      std::string path = prefix;
      if (!path.empty()) path += '.';
      path += text::ToLower(key);
      flatten(child, path, bound, out);
    }
    return;
  }
  if (value.scalar->value.size() > kMaxUnboundText && bound.count(prefix) == 0) return;
  yaml::Value scalar = yaml::ScalarValue(*value.scalar);
  if (scalar.Is<std::string>()) {
    out[prefix] = std::move(std::get<std::string>(scalar.data));
  } else if (scalar.Is<bool>()) {
    out[prefix] = scalar.As<bool>() ? "true" : "false";
  } else if (scalar.Is<std::int64_t>()) {
    out[prefix] = std::to_string(scalar.As<std::int64_t>());
  } else if (scalar.Is<double>()) {
    out[prefix] = fmt::format("{}", scalar.As<double>());
  }
}

}  // namespace

void Store::BindOption(const std::string& key, std::function<bool()> given,
                       std::function<std::string()> value) {
  bindings_[key] = Binding{std::move(given), std::move(value)};
}

void Store::NotFromFile(const std::string& key) { not_from_file_.insert(text::ToLower(key)); }

void Store::AutomaticEnv() { automatic_env_ = true; }

Status Store::ReadConfigFile(const std::string& path) {
  std::string ext = extensionOf(path);
  if (ext != "yaml" && ext != "yml") {
    return Error::Format("unsupported config type \"{}\"", ext);
  }
  auto parsed = yamlfile::Read(path);
  if (!parsed) {
    // A named file that cannot be read is a failure to report, even when it
    // is missing: only the search may find no file at all.
    const Error& error = parsed.error();
    return error.kind() == ErrorKind::NotFound ? error.withKind(ErrorKind::Failed) : error;
  }
  std::map<std::string, std::string> values;
  if (const yaml::Node* root = (*parsed)->root.get()) {
    auto mapped = yaml::ToMappedScalars(*root, (*parsed)->size);
    if (!mapped) return mapped.error();
    std::set<std::string> bound;
    for (const auto& [key, binding] : bindings_) bound.insert(text::ToLower(key));
    flatten(*mapped, "", bound, values);
  }
  file_values_ = std::move(values);
  // A load of the same file later in the run takes this parse over.
  yamlfile::Keep(std::move(*parsed));
  return Ok();
}

Status Store::SearchAndRead(const std::string& dir, const std::string& name) {
  for (const char* ext : {"yaml", "yml"}) {
    std::string path = dir.empty() ? std::string() : dir + "/";
    path.append(name).append(".").append(ext);
    if (fsutil::Exists(path)) return ReadConfigFile(path);
  }
  return Error(kNotFound, ErrorKind::NotFound);
}

bool Store::IsNotFound(const Error& error) { return error.kind() == ErrorKind::NotFound; }

std::string Store::GetString(const std::string& key) const {
  auto binding = bindings_.find(key);
  if (binding != bindings_.end() && binding->second.given()) return binding->second.value();
  if (automatic_env_) {
    const char* env = std::getenv(text::ToUpper(key).c_str());
    if (env != nullptr && *env != '\0') return env;
  }
  std::string lower = text::ToLower(key);
  if (not_from_file_.count(lower) == 0) {
    if (auto it = file_values_.find(lower); it != file_values_.end()) return it->second;
  }
  if (binding != bindings_.end()) return binding->second.value();
  return "";
}

Store& Global() {
  static Store store;
  return store;
}

}  // namespace quarvel::settings
