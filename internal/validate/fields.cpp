// The checks that a field's description carries (allowed values, formats,
// bounds), made on the record itself: a value set by an override is checked
// as one written in the file, and placed where it came from.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"

namespace quarvel::validate::detail {

namespace {

std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

std::string listOf(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
    out += values[i];
  }
  return out;
}

bool equalFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// What is wrong with a text by its field's set of values or its format, or
// "" when nothing is.
std::string textProblem(const reflect::Field& field, std::string_view value) {
  if (value.empty()) return "";  // the empty text stands for the default
  if (!field.allowed.empty() &&
      std::find(field.allowed.begin(), field.allowed.end(), value) == field.allowed.end()) {
    std::string message = fmt::format("{} is not one of {}", Shown(value), listOf(field.allowed));
    for (const std::string& allowed : field.allowed) {
      if (equalFolded(allowed, value)) message += fmt::format("; did you mean {}?", allowed);
    }
    return message;
  }
  if (const TextFormat* format = FindFormat(field.format); format && !format->valid(value)) {
    return fmt::format("{} is not a valid {}", Shown(value), format->rule);
  }
  return "";
}

// What is wrong with an integer by its field's bounds, or "".
std::string integerProblem(const reflect::Field& field, std::int64_t value) {
  bool low = field.minimum && value < *field.minimum;
  bool high = field.maximum && value > *field.maximum;
  if (!low && !high) return "";
  if (field.port) {
    return fmt::format("{} is not a valid port (1-{})", value, reflect::Field::kMaxPort);
  }
  if (low) {
    return fmt::format("{} is negative (Kubernetes requires {} or more)", value, *field.minimum);
  }
  return fmt::format("{} is more than Kubernetes allows ({})", value, *field.maximum);
}

class FieldChecks {
 public:
  FieldChecks(const Origins& origins, Report& report) : origins_(origins), report_(report) {}

  void Record(reflect::Ref record, const std::string& path) {
    for (const reflect::Field& field : record.type->fields) {
      value(field, record.FieldRef(field), join(path, field.key));
    }
  }

 private:
  void value(const reflect::Field& field, reflect::Ref ref, const std::string& path) {
    switch (ref.kind()) {
      case reflect::Kind::String:
        if (origins_.Given(path)) error(path, textProblem(field, ref.AsString()));
        return;
      case reflect::Kind::Int:
        if (origins_.Given(path)) error(path, integerProblem(field, ref.AsInt()));
        return;
      case reflect::Kind::StringMap:
        return map(field, ref.AsStringMap(), path);
      case reflect::Kind::Optional:
        if (reflect::Ref present = ref.OptionalValue(); present.ptr != nullptr) {
          value(field, present, path);
        }
        return;
      case reflect::Kind::List:
        for (std::size_t i = 0; i < ref.ListSize(); ++i) {
          reflect::Ref item = ref.ListAt(i);
          const std::string at = fmt::format("{}[{}]", path, i);
          if (item.kind() == reflect::Kind::Record) Record(item, at);
          // A list of texts: each item by the field's values or format.
          if (item.kind() == reflect::Kind::String && origins_.Given(at)) {
            error(at, textProblem(field, item.AsString()));
          }
        }
        return;
      case reflect::Kind::Record:
        return Record(ref, path);
      case reflect::Kind::RecordMap:
        for (const std::string& key : ref.MapKeys()) Record(ref.MapFind(key), join(path, key));
        return;
      case reflect::Kind::Bool:
        return;
    }
  }

  void error(const std::string& path, std::string message) {
    if (!message.empty()) report_.Error(origins_.Value(path), path, std::move(message));
  }

  // A map's entries: keys by the key format, values by the field's format.
  // An entry's path is made, and its place looked up, only for a finding.
  void map(const reflect::Field& field, const reflect::StringMap& entries,
           const std::string& path) {
    const TextFormat* key_format = FindFormat(field.keyFormat);
    for (const auto& [key, text] : entries) {
      if (key_format != nullptr && !key_format->valid(key)) {
        std::string entry = join(path, key);
        report_.Error(origins_.Key(entry), entry,
                      fmt::format("the key {} is not a valid {}", Shown(key), key_format->rule),
                      path + " keys");
      }
      if (std::string message = textProblem(field, text); !message.empty()) {
        std::string entry = join(path, key);
        report_.Error(origins_.Value(entry), entry, std::move(message), path + " values");
      }
    }
  }

  const Origins& origins_;
  Report& report_;
};

}  // namespace

void CheckFields(const types::ProjectConfig& config, const Origins& origins, Report& report) {
  FieldChecks(origins, report).Record(reflect::RefOf(config), "");
}

}  // namespace quarvel::validate::detail
