// Checks of a project before a cluster sees it, and the JSON Schema of the
// file format (`quarvel schema`). The checks come in two kinds: those of the
// file's tree (where each key stands, unknown keys, values of the wrong kind),
// made once when the file is read, and those of the record (what Kubernetes
// and the generator accept), made on the record a command renders, after the
// overrides and the environment's binding. Both work from the field
// descriptions of pkg/types, the same ones that the writer, the decoder and
// the templates use.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/errors/error.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::validate {

namespace detail {
class Places;
}  // namespace detail

enum class Severity { Error, Warning };

// One finding about a project: where its value came from (the 1-based line
// and column in the file of the key or value it is about, of the nearest
// written parent for an absent key; or the override that set it, as
// "--set deployment.replicas", with line and column 0), the key path
// ("deployment.replicas", "container.env[0].name", "configmap.data.app.conf")
// and what is wrong.
struct Finding {
  std::string file;
  int line = 1;
  int column = 1;
  Severity severity = Severity::Error;
  std::string field;
  std::string message;
  std::string origin;  // the override that holds the value; empty: the file does
  // Above zero for the finding that stands for the findings of one rule
  // beyond the first kFindingsPerRule: how many of them are not shown.
  std::size_t hidden = 0;
};

// How many findings of one rule are shown; the others are counted in one
// last finding ("499900 more errors not shown: ..."), so a file of a million
// unknown keys cannot flood a terminal or a CI log.
inline constexpr std::size_t kFindingsPerRule = 100;

// The number of findings `f` stands for: 1, or those it hides.
inline std::size_t Weight(const Finding& f) { return f.hidden > 0 ? f.hidden : 1; }

// Where the values of a record came from: the places of the file's keys,
// then the overrides that replaced some values and the copies the
// environment's binding made. Findings name the origin of their value.
class Origins {
 public:
  // A record from no file: every value counts as given, at line 1.
  Origins() = default;
  Origins(std::string file, std::shared_ptr<const detail::Places> places);

  // The value at `path` (a key path as findings name them) and everything
  // below it now comes from `option` ("--set deployment.replicas").
  void SetBy(std::string path, std::string option);
  // The value at `path` is a copy of the one at `source` (the namespace an
  // environment binds); its findings are the source's own.
  void CopiedFrom(std::string path, std::string source);

  // The value at `path` was set by an environment's values from the entry
  // written at `source` ("environments.qa.set.deployment.replicas"): it is
  // checked as a given value and placed at that entry.
  void SetFrom(std::string path, std::string source);

  const std::string& File() const { return file_; }

  // Where a finding about the value (or the key) at `path` stands.
  struct At {
    int line = 1;
    int column = 1;
    std::string option;    // the override, when one holds the value
    std::size_t rank = 0;  // the override's place among the overrides, from 1
  };
  At Value(std::string_view path) const;
  At Key(std::string_view path) const;
  // True when the value at `path` was written (not null) in the file or set
  // by an override, and is not a copy: only such values are checked alone.
  bool Given(std::string_view path) const;

 private:
  // The override holding `path`, the last one given first.
  const std::pair<std::string, std::string>* overrideOf(std::string_view path) const;
  // `path` with a copied prefix replaced by its source.
  std::string sourceOf(std::string_view path) const;

  std::string file_;
  std::shared_ptr<const detail::Places> places_;
  std::vector<std::pair<std::string, std::string>> overrides_;  // path, option
  std::map<std::string, std::string, std::less<>> copies_;      // path, source
  std::vector<std::pair<std::string, std::string>> settings_;   // path, source
};

// A project file read and parsed once: the record decoded by the loader's
// rules, where its values stand, and the findings about its tree (unknown
// keys). A text that does not load leaves `failure` set (the reader's error,
// unwrapped) and one finding that names it; the record is then not to be
// used.
struct Project {
  types::ProjectConfig config;
  Origins origins;
  std::vector<Finding> findings;
  std::optional<Error> failure;
  // False when the walk over the tree stopped early (aliases that expand
  // without bound): the record checks are then left out.
  bool complete = true;
};

// Reads the project file at `path` (the parse the start-up read kept of the
// unchanged file, else the file itself, under the project file's limit).
// Fails only when the file cannot be read ("open <path>: <reason>").
Result<Project> ReadProject(const std::string& path);

// ReadProject for the text of a project file named `file`.
Project ReadProjectText(std::string_view text, const std::string& file);

// The checks of a record, with the findings placed by `origins`: each given
// value against its field's description (allowed values, formats, bounds),
// then the rules over several fields and the rendered sections (names, port
// defaults, requests against limits, the generator's unsafe values, the
// warnings). `rendered`: the manifests of this record rendered without
// error, so the generator has no unsafe value to report.
std::vector<Finding> CheckRecord(const types::ProjectConfig& config, const Origins& origins,
                                 bool rendered = false);

// The findings of `tree` (a project's) and `record` together, in file order,
// then those of the overrides in the order the overrides were given.
std::vector<Finding> Merge(std::vector<Finding> tree, std::vector<Finding> record);

// Checks the text of a project file named `file` (the name is only copied
// into the findings): its tree and its record. A text that does not load by
// the loader's reading rules gives one error finding with the reader's
// message; otherwise every error and warning, in file order.
std::vector<Finding> ValidateText(std::string_view text, const std::string& file);

// "project-ci.yaml:14:11: error: container.port: 70000 is not a valid port
// (1-65535)"; for a value an override holds, "--set container.port: error:
// container.port: ...".
std::string FormatFinding(const Finding& finding);

// The findings as one JSON array of {file, line, column, severity, field,
// message} objects (with "origin" after them for a value an override holds),
// followed by a line break.
std::string FindingsJSON(const std::vector<Finding>& findings);

// "1 error", "2 errors", "0 warnings": a count with its noun.
std::string Count(std::size_t n, std::string_view noun);

// The check of a command that renders: writes the error findings on `err`
// (and the warnings too, in their order, when `warnings`) and, when there is
// an error, fails with "invalid configuration: N errors (see quarvel
// validate)" (invalid input).
Status Refuse(const std::vector<Finding>& findings, std::ostream& err, bool warnings);

// True for a DNS-1123 label, the rule of Kubernetes namespaces and of most
// object names (at most 63 lower-case letters, digits and '-', starting and
// ending with a letter or digit).
bool IsDNSLabel(std::string_view text);

// The nearest of `known` to the mistyped `key` (a swap of neighbours counts
// as one edit, case aside), or "" when none is near enough to be a typo.
std::string NearestKey(std::string_view key, const std::vector<std::string_view>& known);

// Why `name` cannot name an application ("\"My Shop!\" is not a valid
// application name: a DNS-1123 label that starts with a letter (...)"), or ""
// when it can. The Service named after the application needs the letter.
std::string AppNameProblem(std::string_view name);

// Why `name` cannot be a namespace (a DNS-1123 label), or "" when it can.
std::string NamespaceProblem(std::string_view name);

// The JSON Schema (draft 2020-12) of project-ci.yaml, followed by a line
// break: types, allowed values, patterns and a description for every field.
std::string Schema();

}  // namespace quarvel::validate
