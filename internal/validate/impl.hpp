// Pieces shared by the sources of the validate package (not part of its
// public interface).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/validate/validate.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::validate::detail {

// A 1-based line and column in the file.
struct Mark {
  int line = 1;
  int column = 1;
};

// Where the written keys of the file are: record fields ("app.name") and
// list items ("container.env[0]") by their key path, each with the marks of
// its key and of its value, the root under ""; and the entries of maps
// ("configmap.data.app.conf"), looked up in the map's own nodes only when
// asked for, so that a large map costs nothing here until a rule needs one
// of its places.
class Places {
 public:
  using Pairs = std::vector<std::pair<const yaml::Node*, const yaml::Node*>>;

  void Add(std::string path, Mark key, Mark value);
  // The value at `path` was written and is not null.
  void Written(std::string path);
  bool IsWritten(std::string_view path) const;
  // The written entries of the map at `path`, as the decoder read them.
  void AddMap(std::string path, Pairs entries);
  // Keeps the tree that the map entries point into (its keys stay there
  // after the decode has taken the values).
  void Keep(std::shared_ptr<const yaml::Node> root) { root_ = std::move(root); }
  // The mark of the value at `path`; for an absent path, that of the key of
  // its nearest written parent (a record field or list item).
  Mark Value(std::string_view path) const;
  // The mark of the key at `path`, or of its nearest written parent's key.
  Mark Key(std::string_view path) const;

 private:
  struct Place {
    Mark key;
    Mark value;
  };
  struct MapEntries {
    Pairs pairs;
    mutable std::unordered_map<std::string_view, std::size_t> index;  // built on first use
  };
  std::optional<Place> find(std::string_view path) const;
  Mark parent(std::string_view path) const;
  std::unordered_map<std::string, Place> places_;
  std::unordered_set<std::string> written_;
  std::vector<std::pair<std::string, MapEntries>> maps_;
  std::shared_ptr<const yaml::Node> root_;
};

using At = Origins::At;

// The findings of one project, collected in any order and handed out in file
// order, then in the order of the overrides that hold their values.
//
// Each finding belongs to a rule: `rule` when given, else its field with the
// list positions left out (container.env[3].name is of container.env[].name).
// Beyond kFindingsPerRule findings of one rule, the others are only counted.
class Report {
 public:
  explicit Report(std::string file) : file_(std::move(file)) {}
  void Error(const At& at, std::string field, std::string message, std::string_view rule = {});
  void Warning(const At& at, std::string field, std::string message, std::string_view rule = {});
  void Error(Mark at, std::string field, std::string message, std::string_view rule = {}) {
    Error(At{at.line, at.column, {}, 0}, std::move(field), std::move(message), rule);
  }
  // True when an error was already reported at exactly this place.
  bool ErrorAt(const At& at) const;
  std::vector<Finding> Take();

 private:
  void add(Severity severity, const At& at, std::string field, std::string message,
           std::string_view rule);
  // The findings of one rule: how many were reported, and the first one not
  // kept, which stands for all the others.
  struct RuleCount {
    std::size_t reported = 0;
    std::size_t rank = 0;
    Finding firstHidden;
  };
  std::string file_;
  std::vector<std::pair<std::size_t, Finding>> findings_;  // with the override's rank
  std::unordered_set<std::string> error_places_;
  std::map<std::string, RuleCount, std::less<>> rules_;  // by severity and rule
};

// The findings in file order, then by the rank of the override that holds
// their value (a stable order: equal places keep the order of their checks).
void SortFindings(std::vector<std::pair<std::size_t, Finding>>& findings);

// Walks the file parsed from a text of `input_size` bytes (`root`, nullptr
// for an empty file) along the field descriptions of ProjectConfig, the way
// the decoder reads it: records the places of the keys and which values are
// written, and reports unknown keys. Returns false when it stopped early on a
// document whose aliases expand without bound.
bool Walk(const yaml::Node* root, std::size_t input_size, Places& places, Report& report);

// Checks each given value of `config` against its field's description:
// allowed values, text format, a map's key and value formats, integer
// bounds.
void CheckFields(const types::ProjectConfig& config, const Origins& origins, Report& report);

// Reports a text that does not parse: one error with the reader's message
// at the line the error carries.
void ParseFailure(const Error& error, Report& report);

// Reports the reader's problems with a parsed text (`root`): one error with
// their report on one line, at the first problem's line; with `at_value`,
// at the value of the wrong kind that the first problem is about.
void LoadProblems(const yaml::Node& root, const std::vector<yaml::Mismatch>& problems,
                  bool at_value, Report& report);

// The rules that need more than one field or the rendered sections: names,
// port defaults, requests against limits, the generator's unsafe values
// (unless `rendered`: the render found none), and the warnings.
void CheckRules(const types::ProjectConfig& config, const Origins& origins, bool rendered,
                Report& report);

// The rules of the StatefulSet, CronJob, claims, autoscaler, disruption
// budget, service account and volume mounts (sections.cpp).
void CheckSectionRules(const types::ProjectConfig& config, const Origins& origins, Report& report);

// The environments' rules (environments.cpp): context or contexts, and the
// paths of their values.
void CheckEnvironmentRules(const types::ProjectConfig& config, const Origins& origins,
                           Report& report);

// The nearest of `known` to the mistyped `key`, or "" when none is near.
std::string Nearest(std::string_view key, const std::vector<std::string_view>& known);

}  // namespace quarvel::validate::detail
