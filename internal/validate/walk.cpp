// The walk over the parsed file: places of every key, which values are
// written, and unknown keys. The walk follows the decoder's own reading of
// the tree (merge keys, aliases, nulls), so what it places is what was
// loaded. It needs the field descriptions only, not the values: it runs
// before the decode takes the texts out of the tree.
#include <fmt/format.h>

#include "internal/validate/impl.hpp"
#include "internal/yaml/nodes.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/notrendered.hpp"

namespace quarvel::validate::detail {

namespace {

// The rule of every unknown key, whatever its message.
constexpr std::string_view kUnknownField = "unknown field";

using yaml::Node;
using yaml::NodeKind;

Mark markOf(const Node& node) { return {node.line, node.column}; }

std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

class Walker {
 public:
  Walker(std::size_t input_size, Places& places, Report& report)
      : budget_(input_size), places_(places), report_(report) {}

  void Walk(const Node& written, const reflect::Type& type, const std::string& path) {
    if (!budget_.Spend()) return;
    const Node& node = written.Resolved();
    if (yaml::detail::IsNull(node)) return;
    switch (type.kind) {
      case reflect::Kind::Record:
        if (node.kind == NodeKind::Mapping) record(node, type, path);
        return;
      case reflect::Kind::Optional:
        Walk(node, *type.elem, path);
        return;
      case reflect::Kind::List:
        if (node.kind != NodeKind::Sequence) return;
        for (std::size_t i = 0; i < node.items.size(); ++i) {
          const Node& item = *node.items[i];
          std::string child = fmt::format("{}[{}]", path, i);
          places_.Add(child, markOf(item), markOf(item));
          Walk(item, *type.elem, child);
        }
        return;
      case reflect::Kind::RecordMap:
        if (node.kind == NodeKind::Mapping) recordMap(node, type, path);
        return;
      case reflect::Kind::StringMap:
        // Entries are looked up in the map's own nodes, when a finding needs one.
        if (node.kind == NodeKind::Mapping) {
          places_.AddMap(path, yaml::detail::MappingPairs(node, budget_));
        }
        return;
      default:
        return;  // scalars are placed with their key
    }
  }

  bool Exhausted() const { return budget_.Exhausted(); }

 private:
  void record(const Node& node, const reflect::Type& type, const std::string& path) {
    for (const auto& [key, value] : yaml::detail::MappingPairs(node, budget_)) {
      if (key->kind != NodeKind::Scalar) continue;  // the decoder skips these too
      std::string child = join(path, key->value);
      const reflect::Field* field = type.FieldByKey(key->value);
      if (field == nullptr) {
        unknown(type, *key, child);
        continue;
      }
      // A record, list or map is found at its key: its own start is often
      // the line below.
      bool scalar = value->kind == NodeKind::Scalar;
      places_.Add(child, markOf(*key), markOf(scalar ? *value : *key));
      if (!yaml::detail::IsNull(value->Resolved())) places_.Written(child);
      Walk(*value, *field->type, child);
    }
  }

  // Every name is a key of its own: each entry is placed at its key and
  // walked as a record.
  void recordMap(const Node& node, const reflect::Type& type, const std::string& path) {
    for (const auto& [key, value] : yaml::detail::MappingPairs(node, budget_)) {
      if (key->kind != NodeKind::Scalar) continue;
      std::string child = join(path, key->value);
      places_.Add(child, markOf(*key), markOf(*key));
      if (!yaml::detail::IsNull(value->Resolved())) places_.Written(child);
      Walk(*value, *type.elem, child);
    }
  }

  void unknown(const reflect::Type& type, const Node& key, const std::string& child) {
    // A template's spelling of a setting that the project file writes in a
    // place of its own: not read here, so the user learns where it goes.
    if (std::string_view own = types::OwnKeyOf(child); !own.empty()) {
      const Mark mark = markOf(key);
      report_.Warning(At{mark.line, mark.column, {}, 0}, child,
                      fmt::format("the catalogue templates' spelling, which project-ci.yaml does "
                                  "not read; no manifest holds it: write it as {}",
                                  own));
      return;
    }
    // A catalogue key that quarvel knows and leaves to other tools.
    if (const types::NotRenderedKey* entry = types::FindNotRendered(child)) {
      const Mark mark = markOf(key);
      report_.Warning(
          At{mark.line, mark.column, {}, 0}, child,
          fmt::format("not rendered by quarvel ({}); no manifest holds it", entry->reason));
      return;
    }
    std::vector<std::string_view> known;
    for (const reflect::Field& f : type.fields) known.push_back(f.key);
    std::string nearest = Nearest(key.value, known);
    if (!nearest.empty()) {
      report_.Error(markOf(key), child, fmt::format("unknown field; did you mean {}?", nearest),
                    kUnknownField);
    } else {
      report_.Error(markOf(key), child,
                    fmt::format("unknown field (known here: {})", fmt::join(known, ", ")),
                    kUnknownField);
    }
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

bool Walk(const yaml::Node* root, std::size_t input_size, Places& places, Report& report) {
  if (root == nullptr) return true;
  places.Add("", markOf(*root), markOf(*root));
  Walker walker(input_size, places, report);
  walker.Walk(*root, types::ProjectConfig::Reflect(), "");
  return !walker.Exhausted();
}

namespace {

// The reader's report on one line: its continuation lines ("  line 5: ...")
// joined after the first, "; " between them.
std::string oneLine(std::string_view report) {
  std::string line;
  std::size_t parts = 0;
  for (std::size_t start = 0; start <= report.size();) {
    std::size_t end = report.find('\n', start);
    if (end == std::string_view::npos) end = report.size();
    std::string_view part = report.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) {
      if (parts > 0) line += parts == 1 ? " " : "; ";
      line += part;
      ++parts;
    }
    start = end + 1;
  }
  return line;
}

}  // namespace

void ParseFailure(const Error& error, Report& report) {
  Mark at;
  if (error.line() > 0) at.line = error.line();
  report.Error(at, "", oneLine(error.what()));
}

void LoadProblems(const yaml::Node& root, const std::vector<yaml::Mismatch>& problems,
                  bool at_value, Report& report) {
  Mark at;
  std::string field;
  const yaml::Mismatch& first = problems.front();
  if (first.line > 0) {
    at.line = first.line;
    if (at_value) findOnLine(root, first.line, first.kind, "", field, at);
  }
  report.Error(at, field, oneLine(yaml::MismatchReport(problems).what()));
}

}  // namespace quarvel::validate::detail
