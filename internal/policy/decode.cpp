// Reading a policy document. The typed fields go through the YAML layer's
// typed decode; parameters may hold values of any kind, which the typed decode
// cannot describe, so they are taken from the node tree here and their
// mismatches are merged into the same "unmarshal errors" report.
#include <algorithm>
#include <charconv>
#include <utility>

#include "internal/policy/opa.hpp"

namespace quarvel::policy {

namespace {

constexpr std::string_view kReportHeader = "yaml: unmarshal errors:";
constexpr std::string_view kParametersType = "map[string]interface {}";

// One mismatch of the report: its line and its text after "line N: ".
struct Problem {
  int line = 0;
  std::string text;
};

// Splits a report of the typed decode back into its lines; false when the
// error is not such a report (a syntax error, for instance).
bool splitReport(const std::string& report, std::vector<Problem>& out) {
  if (report.rfind(kReportHeader, 0) != 0) return false;
  std::string_view rest = std::string_view(report).substr(kReportHeader.size());
  constexpr std::string_view kLinePrefix = "\n  line ";
  while (rest.rfind(kLinePrefix, 0) == 0) {
    rest.remove_prefix(kLinePrefix.size());
    std::size_t end = rest.find('\n');
    std::string_view entry = rest.substr(0, end);
    Problem p;
    auto [ptr, ec] = std::from_chars(entry.data(), entry.data() + entry.size(), p.line);
    if (ec != std::errc() || entry.substr(ptr - entry.data(), 2) != ": ") return false;
    p.text = std::string(entry.substr(ptr - entry.data() + 2));
    out.push_back(std::move(p));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  return rest.empty();
}

// A mismatch of the parameters, in the reader's words.
Problem mismatch(const yaml::Node& node, std::string_view into) {
  const std::string line = yaml::MismatchLine(node, into);
  // MismatchLine starts with "line N: ", which the report adds back.
  return Problem{node.line, line.substr(line.find(": ") + 2)};
}

// Fails only when the parameters' aliases would expand without bound.
Status decodeParameters(const yaml::Node& raw, std::size_t input_size, yaml::Map& out,
                        std::vector<Problem>& problems) {
  const yaml::Node& node = raw.Resolved();
  if (node.kind == yaml::NodeKind::Scalar) {
    if (yaml::TagOf(node) != "!!null") problems.push_back(mismatch(node, kParametersType));
    return Ok();  // null leaves the map empty
  }
  if (node.kind != yaml::NodeKind::Mapping) {
    problems.push_back(mismatch(node, kParametersType));
    return Ok();
  }
  for (std::size_t i = 0; i + 1 < node.items.size(); i += 2) {
    const yaml::Node& key = node.items[i]->Resolved();
    if (key.kind != yaml::NodeKind::Scalar) {
      problems.push_back(mismatch(key, "string"));
      return Ok();
    }
  }
  auto value = yaml::ToValue(node, input_size);
  if (!value) return value.error();
  if (value->Is<yaml::Map>()) out = value->As<yaml::Map>();
  return Ok();
}

const yaml::Node* findKey(const yaml::Node& mapping, std::string_view key) {
  for (std::size_t i = 0; i + 1 < mapping.items.size(); i += 2) {
    const yaml::Node& k = mapping.items[i]->Resolved();
    if (k.kind == yaml::NodeKind::Scalar && k.value == key) return mapping.items[i + 1].get();
  }
  return nullptr;
}

}  // namespace

Result<PolicyConfig> DecodePolicy(std::string_view text) {
  auto tree = yaml::Parse(text);
  if (!tree) return tree.error();

  PolicyConfig policy;
  std::vector<Problem> problems;
  if (Status typed = yaml::DecodeInto(text, policy); !typed) {
    if (!splitReport(typed.error().what(), problems)) return typed.error();
  }
  if (const yaml::Node* root = tree->get(); root != nullptr) {
    const yaml::Node& doc = root->Resolved();
    if (doc.kind == yaml::NodeKind::Mapping) {
      if (const yaml::Node* params = findKey(doc, "parameters")) {
        if (Status s = decodeParameters(*params, text.size(), policy.Parameters, problems); !s) {
          return s.error();
        }
      }
    }
  }
  if (problems.empty()) return policy;

  // The reader reports in document order; keep that order across both sources.
  std::stable_sort(problems.begin(), problems.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  std::string report(kReportHeader);
  for (const Problem& p : problems) report += fmt::format("\n  line {}: {}", p.line, p.text);
  return Error(report);
}

}  // namespace quarvel::policy
