#include "internal/overrides/overrides.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>

#include "internal/fsutil/fsutil.hpp"
#include "internal/text/text.hpp"
#include "internal/validate/validate.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::overrides {

namespace {

// The known key nearest to `key`, by the rule `validate` suggests keys with.
std::optional<std::string> nearestKey(const reflect::Type& record, std::string_view key) {
  std::vector<std::string_view> known;
  for (const reflect::Field& f : record.fields) known.push_back(f.key);
  std::string near = validate::NearestKey(key, known);
  if (near.empty()) return std::nullopt;
  return near;
}

// Reads `text` as the project file reads a scalar of this field's kind and
// stores it; a text field takes it unread.
Status setScalar(reflect::Ref field, const std::string& text) {
  if (field.kind() == reflect::Kind::String) {
    field.AsString() = text;
    return Ok();
  }
  std::int64_t number = 0;
  bool flag = false;
  reflect::Ref scratch =
      field.kind() == reflect::Kind::Int ? reflect::RefOf(number) : reflect::RefOf(flag);
  // A value that is not one plain scalar (a key, a flow collection) reads
  // back as something else, which the reader's problems report.
  std::vector<yaml::Mismatch> problems;
  auto root = yaml::ParseCollecting(text, problems);
  if (!root) return root.error();
  if (problems.empty() && *root != nullptr) {
    if (Status s = yaml::DecodeNodeCollecting(**root, text.size(), scratch, problems); !s) return s;
  }
  if (!problems.empty()) {
    // A one-line value has its problem told without the report's header; a
    // file's content keeps the lines the report names.
    if (problems.front().line != 1) return Error(yaml::MismatchReport(problems).what());
    std::string message = problems.front().text;
    for (std::size_t i = 1; i < problems.size(); ++i) {
      message += fmt::format("\n  line {}: {}", problems[i].line, problems[i].text);
    }
    return Error(message);
  }
  if (field.kind() == reflect::Kind::Int) {
    field.AsInt() = number;
  } else {
    field.AsBool() = flag;
  }
  return Ok();
}

std::optional<std::size_t> parseIndex(std::string_view key) {
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
  if (ec != std::errc() || end != key.data() + key.size() || key.empty()) return std::nullopt;
  return index;
}

Result<Override> split(std::string_view option, std::string_view argument) {
  const std::size_t eq = argument.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    return Error::Format("{} {:?}: want PATH={}", option, argument,
                         option == "--set" ? "VALUE" : "FILE");
  }
  return Override{std::string(option), std::string(argument.substr(0, eq)),
                  std::string(argument.substr(eq + 1))};
}

// The bindings under `environments` decide which cluster and namespace a
// run may reach: that is the governance, which an option of the same run
// must not undo. Every path under the section is refused, whatever the
// environment's name.
Status notGoverned(std::string_view path, const std::string& shown) {
  if (!Reaches(path, "environments")) return Ok();
  return Error(text::ForTerminal(fmt::format(
                   "{}: environments cannot be overridden: an environment's binding decides "
                   "which cluster and namespace a run may reach; change it in the project file",
                   shown)),
               ErrorKind::Refused);
}

}  // namespace

Result<Override> ParseSet(std::string_view argument) { return split("--set", argument); }

Result<Override> ParseSetFile(std::string_view argument) {
  Result<Override> o = split("--set-file", argument);
  if (!o) return o;
  Result<std::string> content = fsutil::ReadFile(o->value);
  if (!content) return content.error().wrapf("--set-file {}: {}", o->path);
  o->value = std::move(*content);
  return o;
}

Status Apply(types::ProjectConfig& config, const Override& o) {
  // The value is shown only once the path is known to name a field: a
  // mistyped path must not print what may be a secret. Every text from the
  // command line is shown escaped.
  const std::string with_value = o.option == "--set-file"
                                     ? fmt::format("--set-file {}", o.path)
                                     : fmt::format("{} {}={}", o.option, o.path, o.value);
  const std::string without_value = fmt::format("{} {}", o.option, o.path);
  auto fail = [&](const std::string& why) {
    return Error(text::ForTerminal(fmt::format("{}: {}", with_value, why)));
  };
  auto unknown = [&](const std::string& why) {
    return Error(text::ForTerminal(fmt::format("{}: {}", without_value, why)));
  };
  const std::vector<std::string> keys = text::SplitPath(o.path);
  if (Status open = notGoverned(o.path, without_value); !open) return open.error();
  reflect::Ref at = reflect::RefOf(config);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (at.kind() == reflect::Kind::Optional) {
      at = at.OptionalValue().ptr != nullptr ? at.OptionalValue() : at.OptionalEmplace();
    }
    const std::string& key = keys[i];
    const std::string here = text::JoinKeys(keys, i + 1);
    switch (at.kind()) {
      case reflect::Kind::Record: {
        const reflect::Field* field = at.type->FieldByKey(key);
        if (field == nullptr) {
          std::optional<std::string> near = nearestKey(*at.type, key);
          if (!near) return unknown(fmt::format("unknown field {:?}", here));
          return unknown(fmt::format("unknown field {:?} (did you mean {}?)", here,
                                     text::JoinKeys(keys, i) + (i > 0 ? "." : "") + *near));
        }
        at = at.FieldRef(*field);
        break;
      }
      case reflect::Kind::StringMap: {
        // The rest of the path is the key, so "app.labels.app.kubernetes.io/name" needs no escapes.
        std::string mapKey = key;
        for (std::size_t j = i + 1; j < keys.size(); ++j) mapKey += "." + keys[j];
        at.AsStringMap()[mapKey] = o.value;
        return Ok();
      }
      case reflect::Kind::RecordMap:
        // A map of records takes any name; a new one starts empty.
        at = at.MapInsert(key);
        break;
      case reflect::Kind::List: {
        std::optional<std::size_t> index = parseIndex(key);
        if (!index || *index > at.ListSize()) {
          return unknown(fmt::format("{:?} is not an index of {} (0 to {})", key,
                                     text::JoinKeys(keys, i), at.ListSize()));
        }
        at = *index == at.ListSize() ? at.ListAppend() : at.ListAt(*index);
        break;
      }
      default:
        return unknown(
            fmt::format("{} holds a single value, not {:?}", text::JoinKeys(keys, i), key));
    }
  }
  if (at.kind() == reflect::Kind::Optional) {
    at = at.OptionalValue().ptr != nullptr ? at.OptionalValue() : at.OptionalEmplace();
  }
  switch (at.kind()) {
    case reflect::Kind::String:
    case reflect::Kind::Int:
    case reflect::Kind::Bool:
      if (Status s = setScalar(at, o.value); !s) return fail(s.error().what());
      return Ok();
    case reflect::Kind::StringMap:
      return fail(fmt::format("{} is a map: name one of its keys ({}.KEY=VALUE)", o.path, o.path));
    case reflect::Kind::List:
      return fail(
          fmt::format("{} is a list: name one of its items ({}.0.KEY=VALUE)", o.path, o.path));
    case reflect::Kind::RecordMap:
      return fail(
          fmt::format("{} is a map: name one of its keys ({}.NAME.KEY=VALUE)", o.path, o.path));
    default:
      return fail(fmt::format("{} is a section: name one of its keys", o.path));
  }
}

std::string FieldPath(std::string_view path) {
  const std::vector<std::string> keys = text::SplitPath(path);
  const reflect::Type* type = &types::ProjectConfig::Reflect();
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (type != nullptr && type->kind == reflect::Kind::Optional) type = type->elem;
    if (type != nullptr && type->kind == reflect::Kind::List) {
      out += fmt::format("[{}]", keys[i]);
      type = type->elem;
      continue;
    }
    if (type != nullptr && type->kind == reflect::Kind::RecordMap) {
      out += '.' + keys[i];
      type = type->elem;
      continue;
    }
    if (!out.empty()) out += '.';
    out += keys[i];
    const reflect::Field* field = type != nullptr && type->kind == reflect::Kind::Record
                                      ? type->FieldByKey(keys[i])
                                      : nullptr;
    type = field != nullptr ? field->type : nullptr;
  }
  return out;
}

bool Reaches(std::string_view path, std::string_view key) {
  const std::vector<std::string> keys = text::SplitPath(path);
  return !keys.empty() && keys.front() == key;
}

Status ApplyAll(types::ProjectConfig& config, const std::vector<Override>& overrides) {
  for (const Override& o : overrides) {
    if (Status s = Apply(config, o); !s) return s;
  }
  return Ok();
}

}  // namespace quarvel::overrides
