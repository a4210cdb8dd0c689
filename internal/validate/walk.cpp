// The walk over the parsed file: places of every key, unknown keys, and the
// checks that a field's description carries (allowed values, formats,
// bounds). The walk follows the decoder's own reading of the tree (merge
// keys, aliases, nulls), so what it checks is what was loaded.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"
#include "internal/yaml/nodes.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/notrendered.hpp"

namespace quarvel::validate::detail {

namespace {

using yaml::Node;
using yaml::NodeKind;

Mark markOf(const Node& node) { return {node.line, node.column}; }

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

class Walker {
 public:
  Walker(std::size_t input_size, Places& places, Report& report)
      : budget_(input_size), places_(places), report_(report) {}

  void Walk(const Node& written, reflect::Ref ref, const std::string& path) {
    if (!budget_.Spend()) return;
    const Node& node = written.Resolved();
    if (yaml::detail::IsNull(node)) return;
    switch (ref.kind()) {
      case reflect::Kind::Record:
        if (node.kind == NodeKind::Mapping) record(node, ref, path);
        return;
      case reflect::Kind::Optional:
        if (reflect::Ref value = ref.OptionalValue(); value.ptr != nullptr) {
          Walk(node, value, path);
        }
        return;
      case reflect::Kind::List:
        if (node.kind != NodeKind::Sequence) return;
        for (std::size_t i = 0; i < node.items.size() && i < ref.ListSize(); ++i) {
          const Node& item = *node.items[i];
          std::string child = fmt::format("{}[{}]", path, i);
          places_.Add(child, markOf(item), markOf(item));
          Walk(item, ref.ListAt(i), child);
        }
        return;
      default:
        return;  // scalars and maps are checked with their field
    }
  }

  bool Exhausted() const { return budget_.Exhausted(); }

 private:
  void record(const Node& node, reflect::Ref ref, const std::string& path) {
    for (const auto& [key, value] : yaml::detail::MappingPairs(node, budget_)) {
      if (key->kind != NodeKind::Scalar) continue;  // the decoder skips these too
      std::string child = join(path, key->value);
      const reflect::Field* field = ref.type->FieldByKey(key->value);
      if (field == nullptr) {
        unknown(*ref.type, *key, child);
        continue;
      }
      // A record, list or map is found at its key: its own start is often
      // the line below.
      bool scalar = value->kind == NodeKind::Scalar;
      places_.Add(child, markOf(*key), markOf(scalar ? *value : *key));
      reflect::Ref target = ref.FieldRef(*field);
      check(*field, *value, target, child);
      Walk(*value, target, child);
    }
  }

  void unknown(const reflect::Type& type, const Node& key, const std::string& child) {
    // A catalogue key that quarvel knows and leaves to other tools.
    if (const types::NotRenderedKey* entry = types::FindNotRendered(child)) {
      report_.Warning(
          markOf(key), child,
          fmt::format("not rendered by quarvel ({}); no manifest holds it", entry->reason));
      return;
    }
    std::vector<std::string_view> known;
    for (const reflect::Field& f : type.fields) known.push_back(f.key);
    std::string nearest = Nearest(key.value, known);
    if (!nearest.empty()) {
      report_.Error(markOf(key), child, fmt::format("unknown field; did you mean {}?", nearest));
    } else {
      report_.Error(markOf(key), child,
                    fmt::format("unknown field (known here: {})", fmt::join(known, ", ")));
    }
  }

  // The checks of one written value against its field's description.
  void check(const reflect::Field& field, const Node& node, reflect::Ref ref,
             const std::string& path) {
    if (yaml::detail::IsNull(node)) return;
    // An optional yes/no or number is checked as the value it holds.
    if (ref.kind() == reflect::Kind::Optional) {
      if (reflect::Ref inner = ref.OptionalValue(); inner.ptr != nullptr) ref = inner;
    }
    switch (ref.kind()) {
      case reflect::Kind::String:
        text(field, ref.AsString(), markOf(node), path);
        return;
      case reflect::Kind::Int:
        integer(field, ref.AsInt(), markOf(node), path);
        return;
      case reflect::Kind::StringMap:
        if (node.kind == NodeKind::Mapping) map(field, node, path);
        return;
      case reflect::Kind::List:
        // A list of texts: each item by the field's values or format.
        if (ref.type->elem->kind != reflect::Kind::String || node.kind != NodeKind::Sequence)
          return;
        for (std::size_t i = 0; i < node.items.size() && i < ref.ListSize(); ++i) {
          const Node& item = node.items[i]->Resolved();
          if (yaml::detail::IsNull(item)) continue;
          text(field, ref.ListAt(i).AsString(), markOf(item), fmt::format("{}[{}]", path, i));
        }
        return;
      default:
        return;
    }
  }

  void text(const reflect::Field& field, std::string_view value, Mark at, const std::string& path) {
    std::string message = textProblem(field, field.format, value);
    if (!message.empty()) report_.Error(at, path, std::move(message));
  }

  // What is wrong with a text by its field's set of values or its format,
  // or "" when nothing is.
  static std::string textProblem(const reflect::Field& field, std::string_view format_name,
                                 std::string_view value) {
    if (value.empty()) return "";  // the empty text stands for the default
    if (!field.allowed.empty() &&
        std::find(field.allowed.begin(), field.allowed.end(), value) == field.allowed.end()) {
      std::string message = fmt::format("{} is not one of {}", Shown(value), listOf(field.allowed));
      for (const std::string& allowed : field.allowed) {
        if (equalFolded(allowed, value)) message += fmt::format("; did you mean {}?", allowed);
      }
      return message;
    }
    if (const TextFormat* format = FindFormat(format_name); format && !format->valid(value)) {
      return fmt::format("{} is not a valid {}", Shown(value), format->rule);
    }
    return "";
  }

  void integer(const reflect::Field& field, std::int64_t value, Mark at, const std::string& path) {
    bool low = field.minimum && value < *field.minimum;
    bool high = field.maximum && value > *field.maximum;
    if (!low && !high) return;
    if (field.maximum == 65535) {
      report_.Error(at, path, fmt::format("{} is not a valid port (1-65535)", value));
    } else if (low) {
      report_.Error(
          at, path,
          fmt::format("{} is negative (Kubernetes requires {} or more)", value, *field.minimum));
    } else {
      report_.Error(at, path,
                    fmt::format("{} is more than Kubernetes allows ({})", value, *field.maximum));
    }
  }

  // A map's entries: keys by the key format, values by the field's format.
  // Texts are read as the decoder reads them; an entry's path is made only
  // for a finding, and its place is looked up in the map's own nodes.
  void map(const reflect::Field& field, const Node& node, const std::string& path) {
    const TextFormat* key_format = FindFormat(field.keyFormat);
    std::vector<yaml::detail::Pair> pairs = yaml::detail::MappingPairs(node, budget_);
    for (const auto& [key, value] : pairs) {
      if (!budget_.Spend()) return;
      if (key->kind != NodeKind::Scalar || value->kind != NodeKind::Scalar) continue;
      std::string_view k = yaml::detail::IsNull(*key) ? std::string_view() : key->value;
      std::string_view v = yaml::detail::IsNull(*value) ? std::string_view() : value->value;
      if (key_format != nullptr && !key_format->valid(k)) {
        report_.Error(markOf(*key), join(path, k),
                      fmt::format("the key {} is not a valid {}", Shown(k), key_format->rule));
      }
      if (std::string message = textProblem(field, field.format, v); !message.empty()) {
        report_.Error(markOf(*value), join(path, k), std::move(message));
      }
    }
    places_.AddMap(path, std::move(pairs));
  }

  yaml::detail::VisitBudget budget_;
  Places& places_;
  Report& report_;
};

// The first value node of `kind` written on `line`, with its key path; a
// plain walk over the tree as written (aliases are not followed).
bool findOnLine(const Node& node, int line, NodeKind kind, const std::string& path,
                std::string& found_path, Mark& found) {
  if (node.line == line && node.kind == kind && !path.empty()) {
    found_path = path;
    found = markOf(node);
    return true;
  }
  if (node.kind == NodeKind::Mapping) {
    for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
      const Node& key = *node.items[i];
      std::string child = join(path, key.kind == NodeKind::Scalar ? key.value : "?");
      if (findOnLine(*node.items[i + 1], line, kind, child, found_path, found)) return true;
    }
  } else if (node.kind == NodeKind::Sequence) {
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      std::string child = fmt::format("{}[{}]", path, i);
      if (findOnLine(*node.items[i], line, kind, child, found_path, found)) return true;
    }
  }
  return false;
}

}  // namespace

bool Walk(const yaml::Node* root, std::size_t input_size, types::ProjectConfig& config,
          Places& places, Report& report) {
  if (root == nullptr) return true;
  places.Add("", markOf(*root), markOf(*root));
  Walker walker(input_size, places, report);
  walker.Walk(*root, reflect::RefOf(config), "");
  return !walker.Exhausted();
}

void LoadFailure(const yaml::Node* root, const std::string& message, Report& report) {
  // One line: the reader's continuation lines ("  line 5: ...") joined.
  std::string line;
  std::size_t parts = 0;
  for (std::size_t start = 0; start <= message.size();) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    std::string_view part = std::string_view(message).substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) {
      if (parts > 0) line += parts == 1 ? " " : "; ";
      line += part;
      ++parts;
    }
    start = end + 1;
  }

  // The reader's position: the first "line N" of its message, and for a value
  // of the wrong kind the value written there.
  Mark at;
  std::string field;
  if (std::size_t p = message.find("line "); p != std::string::npos) {
    int n = 0;
    for (std::size_t i = p + 5; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
      n = n * 10 + (message[i] - '0');
    }
    if (n > 0) at.line = n;
    // "cannot unmarshal !!seq ..." names the kind of the value it is about.
    constexpr std::string_view kMismatch = "cannot unmarshal !!";
    if (std::size_t m = message.find(kMismatch); root != nullptr && m != std::string::npos) {
      std::string_view tag = std::string_view(message).substr(m + kMismatch.size(), 3);
      NodeKind kind = tag == "seq"   ? NodeKind::Sequence
                      : tag == "map" ? NodeKind::Mapping
                                     : NodeKind::Scalar;
      findOnLine(*root, n, kind, "", field, at);
    }
  }
  report.Error(at, field, line);
}

}  // namespace quarvel::validate::detail
