// policy list: the catalogue of policy templates, by standard and by type.
#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/policy/commands.hpp"
#include "internal/text/text.hpp"

namespace quarvel::policy {

namespace {

// One section of the template catalogue that `list` prints.
struct CatalogueSection {
  // Compared with the user's filter after only the filter is lowered, so each key must be written
  // in lowercase for a match; "PCI" matches "pci".
  std::string_view key;
  std::string_view heading;
  std::vector<std::string_view> entries;
};

// Built once on first call and returned by reference. The table's order is the order `list` prints
// and the order of the known keys in RunList's error.
const std::vector<CatalogueSection>& complianceSections() {
  static const std::vector<CatalogueSection> sections = {
      {"sox",
       "🏢 SOX Compliance Policies:",
       {"sox-audit-logging - Audit logging requirements",
        "sox-change-control - Change control procedures"}},
      {"pci",
       "💳 PCI-DSS Policies:",
       {"pci-encryption - Data encryption requirements",
        "pci-access-control - Access control policies"}},
      {"gdpr",
       "🇪🇺 GDPR Policies:",
       {"gdpr-data-protection - Data protection policies", "gdpr-consent - Consent management"}},
  };
  return sections;
}

const std::vector<CatalogueSection>& typeSections() {
  static const std::vector<CatalogueSection> sections = {
      {"security",
       "🛡️ Security Policies:",
       {"pod-security-standards - Pod security constraints",
        "network-policies - Network isolation rules", "resource-quotas - Resource usage limits"}},
      {"resource",
       "📊 Resource Policies:",
       {"cpu-limits - CPU usage constraints", "memory-limits - Memory usage constraints",
        "storage-quotas - Storage usage limits"}},
  };
  return sections;
}

// Prints the sections whose key matches `filter`; an empty filter matches all.
void printSections(std::string& out, const std::vector<CatalogueSection>& sections,
                   const std::string& filter) {
  for (const CatalogueSection& s : sections) {
    // An unknown key matches no section, so that group prints nothing and no error is raised here.
    if (!filter.empty() && text::ToLower(filter) != s.key) continue;
    out += fmt::format("{}\n", s.heading);
    for (std::string_view entry : s.entries) out += fmt::format("  • {}\n", entry);
    out += "\n";
  }
}

// Copies the keys in table order, e.g. {"sox", "pci", "gdpr"} for the compliance table.
std::vector<std::string> sectionKeys(const std::vector<CatalogueSection>& sections) {
  std::vector<std::string> keys;
  keys.reserve(sections.size());
  for (const CatalogueSection& s : sections) keys.emplace_back(s.key);
  return keys;
}

}  // namespace

std::vector<std::string> ComplianceSectionKeys() { return sectionKeys(complianceSections()); }

std::vector<std::string> TypeSectionKeys() { return sectionKeys(typeSections()); }

Status RunList(std::ostream& out, const ListRequest& request) {
  // Only the compliance filter is validated, and before any output. "hipaa" fails with "(known:
  // sox, pci, gdpr)" and leaves `out` untouched; an unknown `type` just prints no type section.
  if (!request.compliance.empty()) {
    std::vector<std::string> keys = ComplianceSectionKeys();
    if (std::find(keys.begin(), keys.end(), text::ToLower(request.compliance)) == keys.end()) {
      return Error(fmt::format("unsupported compliance standard: {} (known: {})",
                               request.compliance, fmt::join(keys, ", ")),
                   ErrorKind::InvalidInput);
    }
  }
  // The whole listing is assembled first and written to `out` in a single call at the end.
  std::string text = "📋 Available Policy Templates:\n\n";
  // The two filters are independent: each chooses only among its own sections.
  printSections(text, complianceSections(), request.compliance);
  printSections(text, typeSections(), request.type);
  text += "💡 Use 'quarvel policy generate --type <type>' to generate policy templates\n";
  text += "💡 Use 'quarvel policy generate --compliance <standard>' for compliance policies\n";
  out << text;
  return Ok();
}

}  // namespace quarvel::policy
