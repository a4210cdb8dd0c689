// Reading a project file once for its checks, the origins of its values,
// collecting findings, and writing them as lines or as JSON.
#include "internal/validate/validate.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/text/text.hpp"
#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"
#include "internal/yaml/nodes.hpp"
#include "internal/yaml/yaml.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::validate {

namespace detail {

// A later Add for the same path replaces the earlier places.
void Places::Add(std::string path, Mark key, Mark value) {
  places_.insert_or_assign(std::move(path), Place{key, value});
}

// Records a path as written in the file; Origins::Given consults this set.
void Places::Written(std::string path) { written_.insert(std::move(path)); }

bool Places::IsWritten(std::string_view path) const {
  return written_.count(std::string(path)) != 0;
}

// A map's entries are kept as key/value node pairs and indexed only when a path under the map is
// first looked up.
void Places::AddMap(std::string path, Pairs entries) {
  maps_.emplace_back(std::move(path), MapEntries{std::move(entries), {}});
}

// Exact paths win; otherwise a path must be a recorded map's path, a dot, then an entry key, so
// "config.data.FOO" under "config.data" looks up "FOO".
std::optional<Places::Place> Places::find(std::string_view path) const {
  if (auto it = places_.find(std::string(path)); it != places_.end()) return it->second;
  for (const auto& [map_path, entries] : maps_) {
    // Requiring the dot right after the prefix keeps "config.dataX" from matching the map
    // "config.data".
    if (path.size() <= map_path.size() || path.compare(0, map_path.size(), map_path) != 0 ||
        path[map_path.size()] != '.') {
      continue;
    }
    // Built lazily inside a const method, so index must be mutable; null keys are indexed under
    // the empty string.
    if (entries.index.empty()) {
      entries.index.reserve(entries.pairs.size());
      for (std::size_t i = 0; i < entries.pairs.size(); ++i) {
        const yaml::Node& key = *entries.pairs[i].first;
        // emplace keeps the first position when a key appears twice.
        entries.index.emplace(yaml::detail::IsNull(key) ? std::string_view() : key.value, i);
      }
    }
    // An entry missing from this map moves on to the next recorded map.
    auto it = entries.index.find(path.substr(map_path.size() + 1));
    if (it == entries.index.end()) continue;
    const auto& [key, value] = entries.pairs[it->second];
    // Both marks come from the nodes themselves, the key node for the key and the value node for
    // the value.
    return Place{{key->line, key->column}, {value->line, value->column}};
  }
  return std::nullopt;
}

// Cuts the last '.' or '[' segment until an ancestor has a place, so "a.b[2].c" tries "a.b[2]",
// then "a.b", then "a"; returns that ancestor's key mark, or a default Mark.
Mark Places::parent(std::string_view path) const {
  while (!path.empty()) {
    std::size_t cut = path.find_last_of(".[");
    path = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    if (auto p = find(path)) return p->key;
  }
  return Mark{};
}

// A path with no place falls back to its nearest placed ancestor's key, so a finding on an
// unwritten field points at the section holding it.
Mark Places::Value(std::string_view path) const {
  auto p = find(path);
  return p ? p->value : parent(path);
}

Mark Places::Key(std::string_view path) const {
  auto p = find(path);
  return p ? p->key : parent(path);
}

namespace {

// A field path without its list positions: "container.env[3].name" and
// "container.env.3.name" are both of "container.env[].name".
std::string ruleOfField(std::string_view field) {
  std::string rule;
  rule.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    const bool opens = c == '[' || c == '.';
    std::size_t j = i + 1;
    while (opens && j < field.size() && std::isdigit(static_cast<unsigned char>(field[j])) != 0) {
      ++j;
    }
    // A run of digits is a list position only when closed by ']' after '[', or followed by the
    // end, '.' or '[' after a dot; "a.12b" keeps its digits.
    const bool position = opens && j > i + 1 &&
                          (c == '[' ? j < field.size() && field[j] == ']'
                                    : j == field.size() || field[j] == '.' || field[j] == '[');
    if (!position) {
      rule += c;
      continue;
    }
    rule += "[]";
    // After "[3]", i moves to the ']'; after ".3", i moves to the last digit so the following '.'
    // or '[' is processed next. For example, "container.env.3.name" becomes
    // "container.env[].name".
    i = c == '[' ? j : j - 1;
  }
  return rule;
}

}  // namespace

void Report::add(Severity severity, const At& at, std::string field, std::string message,
                 std::string_view rule) {
  // The key joins severity and rule, so errors and warnings of one field are counted apart.
  const std::string key = std::string(severity == Severity::Error ? "E " : "W ") +
                          (rule.empty() ? ruleOfField(field) : std::string(rule));
  Finding f{file_, at.line, at.column, severity, std::move(field), std::move(message), at.option};
  // A finding from a command-line option carries no file position.
  if (!f.origin.empty()) f.line = f.column = 0;
  RuleCount& count = rules_[key];
  // Beyond kFindingsPerRule a rule's findings are only counted; the first hidden one is kept, with
  // its rank, for the summary built in Take.
  if (++count.reported > kFindingsPerRule) {
    if (count.reported == kFindingsPerRule + 1) {
      count.rank = at.rank;
      count.firstHidden = std::move(f);
    }
    return;
  }
  findings_.emplace_back(at.rank, std::move(f));
}

namespace {
// The rank is part of the key, so equal line and column from different origins stay distinct.
std::string placeKey(const At& at) { return fmt::format("{}:{}:{}", at.rank, at.line, at.column); }
}  // namespace

void Report::Error(const At& at, std::string field, std::string message, std::string_view rule) {
  // The place is recorded before the per-rule cap applies, so ErrorAt is also true for errors that
  // end up hidden.
  error_places_.insert(placeKey(at));
  add(Severity::Error, at, std::move(field), std::move(message), rule);
}

void Report::Warning(const At& at, std::string field, std::string message, std::string_view rule) {
  add(Severity::Warning, at, std::move(field), std::move(message), rule);
}

bool Report::ErrorAt(const At& at) const { return error_places_.count(placeKey(at)) != 0; }

// stable_sort keeps insertion order for equal rank and position; rank 0 marks the file's places,
// and overrides rank from 1 in the order they were given.
void SortFindings(std::vector<std::pair<std::size_t, Finding>>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    const Finding& x = a.second;
    const Finding& y = b.second;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
}

std::vector<Finding> Report::Take() {
  // One finding for the rest of each rule, at the place of the first of them.
  for (auto& [key, count] : rules_) {
    // A rule within the cap needs no summary.
    if (count.reported <= kFindingsPerRule) continue;
    Finding& rest = count.firstHidden;
    rest.hidden = count.reported - kFindingsPerRule;
    const bool error = rest.severity == Severity::Error;
    // With three findings past the cap, hidden is 3 and the message begins "3 more errors not
    // shown"; substr(2) drops the "E " or "W " prefix, leaving the rule.
    rest.message = fmt::format("{} not shown: only the first {} of one kind are ({})",
                               Count(rest.hidden, error ? "more error" : "more warning"),
                               kFindingsPerRule, key.substr(2));
    // An empty field makes FormatFinding print no field before the message.
    rest.field.clear();
    findings_.emplace_back(count.rank, std::move(rest));
  }
  // Both collections are cleared, so a later Take starts from an empty report.
  rules_.clear();
  SortFindings(findings_);
  std::vector<Finding> out;
  out.reserve(findings_.size());
  for (auto& [rank, finding] : findings_) out.push_back(std::move(finding));
  findings_.clear();
  return out;
}

std::string Nearest(std::string_view key, const std::vector<std::string_view>& known) {
  // A key longer than any field name is no typo of one (and would make the
  // table large).
  if (key.empty() || key.size() > 64) return "";
  std::string_view best;
  // The allowed distance is a third of the key's length, clamped to 1..3: length 4 allows 1,
  // length 7 allows 2, length 12 allows 3.
  std::size_t best_distance = std::max<std::size_t>(1, std::min<std::size_t>(3, key.size() / 3));
  bool found = false;
  for (std::string_view candidate : known) {
    std::size_t d = text::EditDistance(key, candidate, text::Swaps::CountOne);
    // Only a strictly smaller distance replaces the best, so the first candidate at the lowest
    // distance wins; with none in reach, best stays empty and so does the result.
    if (d <= best_distance && (!found || d < best_distance)) {
      best = candidate;
      best_distance = d;
      found = true;
    }
  }
  return std::string(best);
}

}  // namespace detail

bool IsDNSLabel(std::string_view text) { return detail::IsDNS1123Label(text); }

std::string NearestKey(std::string_view key, const std::vector<std::string_view>& known) {
  return detail::Nearest(key, known);
}

Origins::Origins(std::string file, std::shared_ptr<const detail::Places> places)
    : file_(std::move(file)), places_(std::move(places)) {}

void Origins::SetBy(std::string path, std::string option) {
  overrides_.emplace_back(std::move(path), std::move(option));
}

void Origins::SetFrom(std::string path, std::string source) {
  settings_.emplace_back(std::move(path), std::move(source));
}

void Origins::CopiedFrom(std::string path, std::string source) {
  copies_.insert_or_assign(std::move(path), std::move(source));
}

namespace {

// True when `path` is `prefix` or lies below it.
bool within(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '.' || path[prefix.size()] == '[';
}

}  // namespace

// Copies are checked first, and a path under a copy is mapped onto its source with the rest kept:
// a copy "a" from "b" turns "a.x" into "b.x"; a matching setting, latest first, returns its source
// as a whole.
std::string Origins::sourceOf(std::string_view path) const {
  for (const auto& [copy, source] : copies_) {
    if (within(path, copy)) return source + std::string(path.substr(copy.size()));
  }
  // An override given on the command line comes after the environment's values.
  if (overrideOf(path) != nullptr) return std::string(path);
  for (auto it = settings_.rbegin(); it != settings_.rend(); ++it) {
    if (within(path, it->first)) return it->second;
  }
  return std::string(path);
}

const std::pair<std::string, std::string>* Origins::overrideOf(std::string_view path) const {
  // Walked from the end so the latest override on a path wins.
  for (auto it = overrides_.rbegin(); it != overrides_.rend(); ++it) {
    if (within(path, it->first)) return &*it;
  }
  return nullptr;
}

Origins::At Origins::Value(std::string_view path) const {
  std::string source = sourceOf(path);
  if (const auto* set = overrideOf(source)) {
    // The rank is one more than the override's index, so these findings sort after the file's
    // (rank 0) and in the order the overrides were given.
    return At{0, 0, set->second, static_cast<std::size_t>(set - overrides_.data()) + 1};
  }
  if (places_ == nullptr) return At{};
  detail::Mark at = places_->Value(source);
  return At{at.line, at.column, {}, 0};
}

Origins::At Origins::Key(std::string_view path) const {
  std::string source = sourceOf(path);
  if (const auto* set = overrideOf(source)) {
    return At{0, 0, set->second, static_cast<std::size_t>(set - overrides_.data()) + 1};
  }
  if (places_ == nullptr) return At{};
  detail::Mark at = places_->Key(source);
  return At{at.line, at.column, {}, 0};
}

// True when the path is under an override or a setting, or was written in the file; a path under a
// copy is never given here.
bool Origins::Given(std::string_view path) const {
  for (const auto& [copy, source] : copies_) {
    if (within(path, copy)) return false;  // the source is checked in its own place
  }
  if (overrideOf(path) != nullptr) return true;
  for (const auto& setting : settings_) {
    if (within(path, setting.first)) return true;
  }
  return places_ != nullptr && places_->IsWritten(path);
}

namespace {

// The project parsed into `root` from `size` bytes: the walk over the tree
// first (it reads the texts that the decode then takes), then the decode.
Project fromTree(std::shared_ptr<yaml::Node> root, std::size_t size, const std::string& file) {
  Project project;
  detail::Report report(file);
  auto places = std::make_shared<detail::Places>();
  // complete is the walk's verdict; an incomplete project skips the record checks in ValidateText.
  project.complete = detail::Walk(root.get(), size, *places, report);
  if (root != nullptr) {
    std::vector<yaml::Mismatch> problems;
    Status decoded = yaml::DecodeNodeTaking(*root, size, reflect::RefOf(project.config), problems);
    // Wrong-kind values or a failed decode replace the walk's findings with a fresh report, and
    // origins stay default-constructed.
    if (!decoded || !problems.empty()) {
      detail::Report failure(file);
      if (decoded) {  // values of the wrong kind
        detail::LoadProblems(*root, problems, true, failure);
        project.failure = yaml::MismatchReport(problems);
      } else {
        detail::ParseFailure(decoded.error(), failure);
        project.failure = decoded.error();
      }
      project.findings = failure.Take();
      return project;
    }
  }
  // The tree is handed to places, whose map entries point into its nodes.
  places->Keep(std::move(root));
  project.origins = Origins(file, std::move(places));
  project.findings = report.Take();
  return project;
}

Project notParsed(const Error& error, const std::string& file) {
  Project project;
  detail::Report report(file);
  detail::ParseFailure(error, report);
  project.findings = report.Take();
  project.failure = error;
  return project;
}

}  // namespace

Result<Project> ReadProject(const std::string& path) {
  auto parsed = yamlfile::TakeOrRead(path);
  if (!parsed) {
    // A text that does not parse is a finding; a file that cannot be read is
    // no project at all.
    if (parsed.error().kind() == ErrorKind::InvalidInput) return notParsed(parsed.error(), path);
    return parsed.error();
  }
  // The tree is moved out of the parsed file and judged like a parsed text.
  return fromTree(std::move((*parsed)->root), (*parsed)->size, path);
}

Project ReadProjectText(std::string_view text, const std::string& file) {
  auto root = yaml::Parse(text, yaml::Documents::Only);
  if (!root) return notParsed(root.error(), file);
  return fromTree(std::move(*root), text.size(), file);
}

std::vector<Finding> CheckRecord(const types::ProjectConfig& config, const Origins& origins,
                                 bool rendered) {
  // The report is named after the file the origins belong to.
  detail::Report report(origins.File());
  detail::CheckFields(config, origins, report);
  detail::CheckRules(config, origins, rendered, report);
  detail::CheckEnvironmentRules(config, origins, report);
  return report.Take();
}

std::vector<Finding> Merge(std::vector<Finding> tree, std::vector<Finding> record) {
  // Findings of the file's places by place; the overrides' after them, as
  // they come (in the order of the overrides).
  auto before = [](const Finding& a, const Finding& b) {
    // File findings (no origin) come first, then override findings; std::merge expects both inputs
    // ordered this way, which Take's sort by rank gives, and on ties it takes the tree's finding
    // first.
    if (a.origin.empty() != b.origin.empty()) return a.origin.empty();
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  };
  std::vector<Finding> all;
  all.reserve(tree.size() + record.size());
  std::merge(std::make_move_iterator(tree.begin()), std::make_move_iterator(tree.end()),
             std::make_move_iterator(record.begin()), std::make_move_iterator(record.end()),
             std::back_inserter(all), before);
  return all;
}

std::vector<Finding> ValidateText(std::string_view text, const std::string& file) {
  Project project = ReadProjectText(text, file);
  // A failed or incomplete read returns only the reading's findings, since the record checks need
  // a whole configuration.
  if (project.failure || !project.complete) return std::move(project.findings);
  return Merge(std::move(project.findings), CheckRecord(project.config, project.origins));
}

std::string FormatFinding(const Finding& f) {
  // A key path holds the file's keys as written, line breaks included.
  std::string where = f.origin.empty() ? fmt::format("{}:{}:{}", f.file, f.line, f.column)
                                       : detail::Escaped(f.origin);
  return fmt::format("{}: {}: {}{}", where, f.severity == Severity::Error ? "error" : "warning",
                     f.field.empty() ? "" : detail::Escaped(f.field) + ": ", f.message);
}

std::string FindingsJSON(const std::vector<Finding>& findings) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Finding& f : findings) {
    array.push_back({{"file", f.file},
                     {"line", f.line},
                     {"column", f.column},
                     {"severity", f.severity == Severity::Error ? "error" : "warning"},
                     {"field", f.field},
                     {"message", f.message}});
    // origin and hidden appear only when they hold something.
    if (!f.origin.empty()) array.back()["origin"] = f.origin;
    if (f.hidden > 0) array.back()["hidden"] = f.hidden;
  }
  // Invalid UTF-8 in the file's texts is replaced rather than thrown about.
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string Count(std::size_t n, std::string_view noun) {
  // Count(1, "error") gives "1 error", Count(3, "error") "3 errors", and 0 also takes the plural.
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

Status Refuse(const std::vector<Finding>& findings, std::ostream& err, bool warnings) {
  std::size_t errors = 0;
  for (const Finding& f : findings) {
    if (f.severity == Severity::Error) {
      // Each error adds Weight(f) rather than one; warnings are printed only when warnings is
      // true.
      errors += Weight(f);
    } else if (!warnings) {
      continue;
    }
    err << FormatFinding(f) << "\n";
  }
  err.flush();
  // Printed warnings alone still return Ok.
  if (errors == 0) return Ok();
  return Error(
      fmt::format("invalid configuration: {} (see quarvel validate)", Count(errors, "error")),
      ErrorKind::InvalidInput);
}

}  // namespace quarvel::validate
