// The table of built-in checks, the checks a policy selects and the loop that
// runs them over the objects.
#include "internal/policy/check.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/policy/checks.hpp"
#include "internal/policy/nodes.hpp"

namespace quarvel::policy {

namespace {

// The kinds tls-exposure reads; a Route or Ingress is skipped by every other check but
// data-classification.
const std::vector<std::string_view> kExposureKinds = {"Route", "Ingress"};
const std::vector<std::string_view> kStorageKinds = {"PersistentVolumeClaim", "StatefulSet"};

// The checks that built-in policy names stand for, besides the checks' own names.
struct NamedPolicy {
  std::string_view policy;
  std::vector<std::string_view> checks;
};
// Two entries can select the same checks in a different order. Per object, checks run in the order
// ChecksOf adds them, so that order is the report order.
const std::vector<NamedPolicy> kNamedPolicies = {
    {"sox-audit-logging", {"audit-logging"}},
    {"sox-change-control", {"change-control"}},
    {"pci-encryption", {"plain-credentials", "tls-exposure"}},
    {"gdpr-data-protection", {"tls-exposure", "plain-credentials"}},
    {"gdpr-data-classification", {"data-classification"}},
};

// The checks that a parameter of a policy of the user's own selects.
struct NamedParameter {
  std::string_view parameter;
  std::vector<std::string_view> checks;
};
// Consulted only when the policy's name selects nothing. Several parameters may name one check;
// addByName keeps one copy.
const std::vector<NamedParameter> kNamedParameters = {
    {"level", {"pod-security-standards"}},
    {"requireNetworkPolicy", {"network-policies"}},
    {"requireResourceQuota", {"resource-quotas"}},
    {"maxCPU", {"cpu-limits"}},
    {"maxMemory", {"memory-limits"}},
    {"maxStorage", {"storage-quotas"}},
    {"requireAuditAnnotations", {"audit-logging"}},
    {"retentionPeriod", {"audit-logging"}},
    {"requireApproval", {"change-control"}},
    {"requireDocumentation", {"change-control"}},
    {"requireEncryption", {"plain-credentials", "tls-exposure"}},
    {"requireSecretReferences", {"plain-credentials"}},
    {"requireTLS", {"tls-exposure"}},
    {"requiredLabel", {"data-classification"}},
};

// Returns a pointer into the static table, valid for the program's lifetime; null for an unknown
// name.
const Check* findCheck(std::string_view name) {
  for (const Check& check : Checks()) {
    if (check.name == name) return &check;
  }
  return nullptr;
}

// Unknown names are ignored, and duplicates are detected by pointer identity.
void addByName(std::vector<const Check*>& selected, std::string_view name) {
  const Check* check = findCheck(name);
  if (check != nullptr && std::find(selected.begin(), selected.end(), check) == selected.end()) {
    selected.push_back(check);
  }
}

// A target matches either "apiVersion/Kind" or the kind alone. A Deployment of apps/v1 matches
// "apps/v1/Deployment" or "Deployment" but not "v1/Secret".
bool targeted(const Object& object, const PolicyConfig& policy) {
  if (policy.Targets.empty()) return true;
  const std::string full = object.ApiVersion + "/" + object.Kind;
  return std::any_of(policy.Targets.begin(), policy.Targets.end(),
                     [&](const std::string& t) { return t == full || t == object.Kind; });
}

// An empty kinds list, as for data-classification, means the check reads every object.
bool reads(const Check& check, const Object& object) {
  return check.kinds.empty() ||
         std::find(check.kinds.begin(), check.kinds.end(), object.Kind) != check.kinds.end();
}

}  // namespace

// Evaluate lists these names, in this order, when a policy selects no check.
const std::vector<Check>& Checks() {
  static const std::vector<Check> checks = {
      {"pod-security-standards",
       "pods meet the Kubernetes Pod Security Standards at the policy's level (baseline or "
       "restricted)",
       nodes::kWorkloadKinds, checks::PodSecurityStandards},
      {"network-policies", "a NetworkPolicy of the manifests selects every workload's pods",
       nodes::kWorkloadKinds, checks::NetworkPolicies},
      {"resource-quotas",
       "every container requests and limits CPU and memory, as a namespace quota requires",
       nodes::kWorkloadKinds, checks::ResourceQuotas},
      {"cpu-limits",
       "every container requests and limits CPU, the request within the limit and the limit "
       "within maxCPU",
       nodes::kWorkloadKinds, checks::CPULimits},
      {"memory-limits",
       "every container requests and limits memory, the request within the limit and the "
       "limit within maxMemory",
       nodes::kWorkloadKinds, checks::MemoryLimits},
      {"storage-quotas", "every volume claim requests a size, within maxStorage", kStorageKinds,
       checks::StorageQuotas},
      {"audit-logging",
       "auditing is enabled beside the project with at least the policy's retentionPeriod",
       nodes::kWorkloadKinds, checks::AuditLogging},
      {"change-control", "a prod deploy carries a description of the change", nodes::kWorkloadKinds,
       checks::ChangeControl},
      {"plain-credentials",
       "no credential-like environment variable holds a plain value; secrets are referenced",
       nodes::kWorkloadKinds, checks::PlainCredentials},
      {"tls-exposure", "every Route and Ingress terminates TLS for all of its hosts",
       kExposureKinds, checks::TLSExposure},
      {"data-classification",
       "every object carries a data-classification label",
       {},
       checks::DataClassification},
  };
  return checks;
}

// A match by name suppresses the parameter scan. "cpu-limits" with requireTLS selects only
// cpu-limits. "tls" with requireTLS matches no name, so the parameter scan selects tls-exposure.
// "my-rules" with only `colour` selects nothing.
std::vector<const Check*> ChecksOf(const PolicyConfig& policy) {
  std::vector<const Check*> selected;
  addByName(selected, policy.Name);
  for (const NamedPolicy& named : kNamedPolicies) {
    if (named.policy != policy.Name) continue;
    for (std::string_view check : named.checks) addByName(selected, check);
  }
  if (!selected.empty()) return selected;
  for (const NamedParameter& named : kNamedParameters) {
    if (!policy.Parameters.contains(std::string(named.parameter))) continue;
    for (std::string_view check : named.checks) addByName(selected, check);
  }
  return selected;
}

std::string Violation::Source() const {
  if (!Override.empty()) return Override;
  if (!File.empty() && Line > 0) return fmt::format("{}:{}", File, Line);
  return "";
}

std::size_t Report::Denied() const {
  return static_cast<std::size_t>(
      std::count_if(Violations.begin(), Violations.end(),
                    [](const Violation& v) { return v.Enforcement == "deny"; }));
}

// Counts every violation whose enforcement is not exactly "deny", so "warn" lands here.
std::size_t Report::Warned() const { return Violations.size() - Denied(); }

// Fails on the first bad policy, discarding violations already gathered for earlier ones.
Result<Report> Evaluate(const std::vector<PolicyConfig>& policies,
                        const std::vector<Object>& objects, const CheckContext& context) {
  Report report;
  report.Policies = policies.size();
  report.Objects = objects.size();
  for (const PolicyConfig& policy : policies) {
    // Validation comes before selection, so a bad enforcement such as "block" is reported even for
    // a policy whose name selects checks.
    if (Status valid = ValidatePolicy(policy); !valid) {
      return valid.error().wrapf("invalid policy {}: {}", policy.Name);
    }
    std::vector<const Check*> selected = ChecksOf(policy);
    if (selected.empty()) {
      std::vector<std::string_view> names;
      for (const Check& check : Checks()) names.push_back(check.name);
      return Error(fmt::format("policy {} selects no check (name it after one of: {})", policy.Name,
                               fmt::join(names, ", ")),
                   ErrorKind::InvalidInput);
    }
    for (const Object& object : objects) {
      if (!targeted(object, policy)) continue;
      for (const Check* check : selected) {
        if (!reads(*check, object)) continue;
        // Each run gets a fresh vector, so a check never sees another check's findings.
        std::vector<Finding> found;
        check->run(object, objects, policy, context, found);
        for (Finding& f : found) {
          // Override is left empty here; File and Line come from the finding, for values read from
          // another file.
          report.Violations.push_back({policy.Name, policy.Enforcement, std::string(check->name),
                                       object.Kind, object.Ref(), std::move(f.path),
                                       std::move(f.message), std::move(f.file), f.line, ""});
        }
      }
    }
  }
  return report;
}

Result<std::vector<PolicyConfig>> CompliancePoliciesToCheck(std::string_view standard) {
  auto policies = GenerateCompliancePolicy(standard);
  if (!policies) return policies.error();
  // Targets are cleared so every object is considered; each check's own kinds still decide which
  // objects it reads.
  for (PolicyConfig& policy : *policies) policy.Targets.clear();
  return policies;
}

}  // namespace quarvel::policy
