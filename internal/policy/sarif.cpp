// The report as a SARIF 2.1.0 log, the form code-scanning pages of CI read.
#include <nlohmann/json.hpp>

#include "internal/policy/run.hpp"

namespace quarvel::policy {

namespace {

using Json = nlohmann::ordered_json;

// Lists one rule per Check, in the order of Checks(), so the positions returned by ruleIndex point
// at the right rule.
Json rules() {
  Json list = Json::array();
  for (const Check& check : Checks()) {
    list.push_back({{"id", check.name},
                    {"name", check.name},
                    {"shortDescription", {{"text", check.meaning}}}});
  }
  return list;
}

// Uses a linear search; a check name not in Checks() gives 0, the first rule's index.
std::size_t ruleIndex(std::string_view check) {
  const std::vector<Check>& all = Checks();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == check) return i;
  }
  return 0;
}

// Every result lies in a file: the one its value was written in, else the
// project file the manifests were rendered from.
Json locationOf(const Violation& v, const std::string& project_path) {
  // Without a File, the result points at the project file.
  Json artifact = {{"uri", v.File.empty() ? project_path : v.File}};
  Json physical = {{"artifactLocation", std::move(artifact)}};
  // The region is added only for a known, positive line.
  if (v.Line > 0) physical["region"] = {{"startLine", v.Line}};
  std::string name = v.Object;
  // Object and Path are joined with "/" to form the logical name.
  if (!v.Path.empty()) name += "/" + v.Path;
  return {{"physicalLocation", std::move(physical)},
          {"logicalLocations", Json::array({{{"fullyQualifiedName", name}, {"kind", "object"}}})}};
}

// "pci-encryption (deny): Deployment/shop spec...: what is wrong"
std::string messageOf(const Violation& v) {
  std::string text = v.Policy + " (" + v.Enforcement + "): " + v.Object;
  if (!v.Path.empty()) text += " " + v.Path;
  return text + ": " + v.Message;
}

}  // namespace

void WriteSARIF(const Report& report, const std::string& project_path, std::ostream& out) {
  Json results = Json::array();
  for (const Violation& v : report.Violations) {
    Json properties = {{"policy", v.Policy},
                       {"enforcement", v.Enforcement},
                       {"object", v.Object},
                       {"path", v.Path}};
    // "override" appears only when an override gave the value.
    if (!v.Override.empty()) properties["override"] = v.Override;
    results.push_back({{"ruleId", v.Check},
                       {"ruleIndex", ruleIndex(v.Check)},
                       {"level", v.Enforcement == "deny" ? "error" : "warning"},
                       {"message", {{"text", messageOf(v)}}},
                       {"locations", Json::array({locationOf(v, project_path)})},
                       {"properties", std::move(properties)}});
  }
  Json driver = {{"name", "quarvel"}, {"rules", rules()}};
  Json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
              {"version", "2.1.0"},
              {"runs", Json::array({{{"tool", {{"driver", std::move(driver)}}},
                                     {"results", std::move(results)}}})}};
  // As in the JSON report, invalid UTF-8 is replaced, and the log ends with a line break.
  out << log.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

}  // namespace quarvel::policy
