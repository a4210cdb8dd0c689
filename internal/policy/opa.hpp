// The policy model: one policy record, the built-in policy sets of the
// compliance standards we know, the check of a single policy and the policy
// bundle (one ConfigMap text holding every policy). Pure: no files, no output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/reflect/reflect.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::policy {

// One policy. Parameters hold YAML values of any kind, so they sit outside the
// field description; DecodePolicy maps them from the document itself.
struct PolicyConfig {
  std::string Name;
  std::string Type;
  std::string Enforcement;
  std::vector<std::string> Targets;
  yaml::Map Parameters;

  // Describes Name, Type, Enforcement and Targets for the typed YAML decode.
  static const reflect::Type& Reflect();
};

// The compliance standards that have a policy set: "SOX", "PCI", "GDPR".
std::vector<std::string> KnownStandards();

// The known standard that `name` names in any case ("sox" is "SOX"), or nothing.
std::optional<std::string> StandardName(std::string_view name);

// Returns fresh records of the policy set of `standard`, named in any case;
// any other name fails with "unsupported compliance standard: <name>
// (known: SOX, PCI, GDPR)".
Result<std::vector<PolicyConfig>> GenerateCompliancePolicy(std::string_view standard);

// Checks name, type and enforcement in that order and fails with the first
// problem ("policy name is required", "policy type is required",
// "invalid enforcement action: <value>").
Status ValidatePolicy(const PolicyConfig& policy);

// Renders the policies into one ConfigMap text without a final line break;
// the first invalid policy fails the whole bundle with
// "invalid policy <name>: <cause>" and no text.
Result<std::string> GeneratePolicyBundle(const std::vector<PolicyConfig>& policies);

// Decodes a policy document: known keys only, an empty document gives an
// empty record; mismatched values fail with the YAML reader's
// "yaml: unmarshal errors:" report.
Result<PolicyConfig> DecodePolicy(std::string_view text);

}  // namespace quarvel::policy
