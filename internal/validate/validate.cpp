// Loading a file for validation, collecting its findings, and writing them
// as lines or as JSON.
#include "internal/validate/validate.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/fsutil/fsutil.hpp"
#include "internal/validate/formats.hpp"
#include "internal/validate/impl.hpp"
#include "internal/yaml/nodes.hpp"
#include "internal/yaml/yaml.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::validate {

namespace detail {

void Places::Add(std::string path, Mark key, Mark value) {
  places_.insert_or_assign(std::move(path), Place{key, value});
}

void Places::AddMap(std::string path, Pairs entries) {
  maps_.emplace_back(std::move(path), MapEntries{std::move(entries), {}});
}

std::optional<Places::Place> Places::find(std::string_view path) const {
  if (auto it = places_.find(std::string(path)); it != places_.end()) return it->second;
  for (const auto& [map_path, entries] : maps_) {
    if (path.size() <= map_path.size() || path.compare(0, map_path.size(), map_path) != 0 ||
        path[map_path.size()] != '.') {
      continue;
    }
    if (entries.index.empty()) {
      entries.index.reserve(entries.pairs.size());
      for (std::size_t i = 0; i < entries.pairs.size(); ++i) {
        const yaml::Node& key = *entries.pairs[i].first;
        entries.index.emplace(yaml::detail::IsNull(key) ? std::string_view() : key.value, i);
      }
    }
    auto it = entries.index.find(path.substr(map_path.size() + 1));
    if (it == entries.index.end()) continue;
    const auto& [key, value] = entries.pairs[it->second];
    return Place{{key->line, key->column}, {value->line, value->column}};
  }
  return std::nullopt;
}

Mark Places::parent(std::string_view path) const {
  while (!path.empty()) {
    std::size_t cut = path.find_last_of(".[");
    path = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    if (auto p = find(path)) return p->key;
  }
  return Mark{};
}

Mark Places::Value(std::string_view path) const {
  auto p = find(path);
  return p ? p->value : parent(path);
}

Mark Places::Key(std::string_view path) const {
  auto p = find(path);
  return p ? p->key : parent(path);
}

namespace {
long long keyOf(Mark at) { return (static_cast<long long>(at.line) << 32) | at.column; }
}  // namespace

void Report::add(Severity severity, Mark at, std::string field, std::string message) {
  findings_.push_back(
      Finding{file_, at.line, at.column, severity, std::move(field), std::move(message)});
}

void Report::Error(Mark at, std::string field, std::string message) {
  error_marks_.insert(keyOf(at));
  add(Severity::Error, at, std::move(field), std::move(message));
}

void Report::Warning(Mark at, std::string field, std::string message) {
  add(Severity::Warning, at, std::move(field), std::move(message));
}

bool Report::ErrorAt(Mark at) const { return error_marks_.count(keyOf(at)) != 0; }

std::vector<Finding> Report::Take() {
  std::stable_sort(findings_.begin(), findings_.end(), [](const Finding& a, const Finding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  return std::move(findings_);
}

// Optimal string alignment distance (a swap of neighbours counts as one
// edit), letters compared without case.
std::size_t distance(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string Nearest(std::string_view key, const std::vector<std::string_view>& known) {
  // A key longer than any field name is no typo of one (and would make the
  // table large).
  if (key.empty() || key.size() > 64) return "";
  std::string_view best;
  std::size_t best_distance = std::max<std::size_t>(1, std::min<std::size_t>(3, key.size() / 3));
  bool found = false;
  for (std::string_view candidate : known) {
    std::size_t d = distance(key, candidate);
    if (d <= best_distance && (!found || d < best_distance)) {
      best = candidate;
      best_distance = d;
      found = true;
    }
  }
  return std::string(best);
}

}  // namespace detail

std::string NearestKey(std::string_view key, const std::vector<std::string_view>& known) {
  return detail::Nearest(key, known);
}

std::vector<Finding> ValidateText(std::string_view text, const std::string& file) {
  detail::Report report(file);
  // The loader's own reading (Load is Parse then this decode): the same
  // rules, the same messages; one parse serves the decode and the walk.
  auto root = yaml::Parse(text, yaml::Documents::Only);
  if (!root) {
    detail::LoadFailure(nullptr, root.error().what(), report);
    return report.Take();
  }
  types::ProjectConfig config;
  if (*root != nullptr) {
    if (Status loaded = yaml::DecodeNode(**root, text.size(), reflect::RefOf(config)); !loaded) {
      detail::LoadFailure(root->get(), loaded.error().what(), report);
      return report.Take();
    }
  }
  detail::Places places;
  if (detail::Walk(root->get(), text.size(), config, places, report)) {
    detail::CheckRules(config, places, report);
  }
  return report.Take();
}

Result<std::vector<Finding>> ValidateFile(const std::string& path) {
  // The project file's own limit, so that what preview renders also validates.
  auto text = fsutil::ReadFile(path, yamlfile::kMaxFileSize);
  if (!text) return text.error();
  return ValidateText(*text, path);
}

std::string FormatFinding(const Finding& f) {
  // A key path holds the file's keys as written, line breaks included.
  return fmt::format("{}:{}:{}: {}: {}{}", f.file, f.line, f.column,
                     f.severity == Severity::Error ? "error" : "warning",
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
  }
  // Invalid UTF-8 in the file's texts is replaced rather than thrown about.
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string Count(std::size_t n, std::string_view noun) {
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

Status RefuseInvalid(const std::string& path, std::ostream& err) {
  auto findings = ValidateFile(path);
  if (!findings) return findings.error();
  std::size_t errors = 0;
  for (const Finding& f : *findings) {
    if (f.severity != Severity::Error) continue;
    err << FormatFinding(f) << "\n";
    ++errors;
  }
  if (errors == 0) return Ok();
  err.flush();
  return Error::Format("invalid configuration: {} (see quarvel validate)", Count(errors, "error"));
}

}  // namespace quarvel::validate
