// The rules of the environments section that no single field carries: one
// way of naming the cluster, and values whose paths name a field of the
// project file outside environments.
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "internal/text/text.hpp"
#include "internal/validate/impl.hpp"

namespace quarvel::validate::detail {

namespace {

bool isIndex(std::string_view key) {
  return !key.empty() && key.find_first_not_of("0123456789") == std::string_view::npos;
}

// Why `path` names no single value of the project file, or "" when it names
// one: the reading of --set, on the field descriptions alone.
std::string pathProblem(std::string_view path) {
  const std::vector<std::string> keys = text::SplitPath(path);
  if (!keys.empty() && keys.front() == "environments") {
    return "an environment's values cannot change environments";
  }
  const reflect::Type* type = &types::ProjectConfig::Reflect();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (type->kind == reflect::Kind::Optional) type = type->elem;
    const std::string& key = keys[i];
    switch (type->kind) {
      case reflect::Kind::Record: {
        const reflect::Field* field = type->FieldByKey(key);
        if (field == nullptr) {
          std::vector<std::string_view> known;
          for (const reflect::Field& f : type->fields) known.push_back(f.key);
          const std::string near = Nearest(key, known);
          const std::string here = fmt::format("{:?}", text::JoinKeys(keys, i + 1));
          if (near.empty()) return fmt::format("{} names no field", here);
          return fmt::format("{} names no field; did you mean {}{}?", here,
                             text::JoinKeys(keys, i) + (i > 0 ? "." : ""), near);
        }
        type = field->type;
        break;
      }
      case reflect::Kind::StringMap:
        return "";  // the rest of the path is the map's key
      case reflect::Kind::RecordMap:
        type = type->elem;
        break;
      case reflect::Kind::List:
        if (!isIndex(key))
          return fmt::format("{:?} is not an index of {}", key, text::JoinKeys(keys, i));
        type = type->elem;
        break;
      default:
        return fmt::format("{} holds a single value, not {:?}", text::JoinKeys(keys, i), key);
    }
  }
  if (type->kind == reflect::Kind::Optional) type = type->elem;
  switch (type->kind) {
    case reflect::Kind::String:
    case reflect::Kind::Int:
    case reflect::Kind::Bool:
      return "";
    case reflect::Kind::List:
      return fmt::format("{} is a list: name one of its items", path);
    case reflect::Kind::StringMap:
    case reflect::Kind::RecordMap:
      return fmt::format("{} is a map: name one of its keys", path);
    default:
      return fmt::format("{} is a section: name one of its keys", path);
  }
}

}  // namespace

void CheckEnvironmentRules(const types::ProjectConfig& config, const Origins& origins,
                           Report& report) {
  for (const auto& [name, environment] : config.Environments) {
    const std::string at = "environments." + name;
    if (!environment.Context.empty() && !environment.Contexts.empty()) {
      report.Error(origins.Key(at + ".contexts"), at + ".contexts",
                   "set context or contexts, not both");
    }
    for (const auto& [path, value] : environment.Set) {
      if (std::string problem = pathProblem(path); !problem.empty()) {
        const std::string entry = fmt::format("{}.set.{}", at, path);
        report.Error(origins.Key(entry), entry, std::move(problem));
      }
    }
  }
}

}  // namespace quarvel::validate::detail
