/*
 * Builds policy records and the policy bundle text. GenerateCompliancePolicy maps a standard name,
 * matched in any case through StandardName and KnownStandards, to a freshly built list of
 * PolicyConfig records. GeneratePolicyBundle checks each record with ValidatePolicy before
 * appending its YAML block after a fixed ConfigMap header. PolicyConfig::Reflect describes the
 * four plain fields for typed decoding. The only state kept between calls is that static
 * description.
 */
#include "internal/policy/opa.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/text/text.hpp"

namespace quarvel::policy {

namespace {

// The header is copied, never passed through fmt::format, so its double braces reach the output
// unchanged.
constexpr std::string_view kBundleHeader =
    "apiVersion: v1\n"
    "kind: ConfigMap\n"
    "metadata:\n"
    "  name: policy-bundle\n"
    "  namespace: {{.Namespace}}\n"
    "data:";

// Wrap plain values as yaml::Value for the parameter maps of the built-in sets.
yaml::Value flag(bool on) { return yaml::Value{on}; }
yaml::Value text(std::string s) { return yaml::Value{std::move(s)}; }

// Targets are shown as a bare list: "[apps/v1/Deployment v1/Secret]".
std::string targetList(const std::vector<std::string>& targets) {
  // Targets are joined with single spaces in their given order; an empty list gives "[]".
  return fmt::format("[{}]", fmt::join(targets, " "));
}

}  // namespace

const reflect::Type& PolicyConfig::Reflect() {
  // Built once, on the first call, as a function-local static; Parameters is left out and decoded
  // separately.
  static const reflect::Type type = reflect::MakeRecord(
      "policy.PolicyConfig",
      {reflect::MakeField<&PolicyConfig::Name>("Name", "name"),
       reflect::MakeField<&PolicyConfig::Type>("Type", "type"),
       reflect::MakeField<&PolicyConfig::Enforcement>("Enforcement", "enforcement"),
       reflect::MakeField<&PolicyConfig::Targets>("Targets", "targets")});
  return type;
}

std::vector<std::string> KnownStandards() { return {"SOX", "PCI", "GDPR"}; }

std::optional<std::string> StandardName(std::string_view name) {
  // Compares lowered forms and returns the canonical spelling, so "Sox" gives "SOX".
  for (std::string& known : KnownStandards()) {
    if (text::ToLower(name) == text::ToLower(known)) return known;
  }
  return std::nullopt;
}

Result<std::vector<PolicyConfig>> GenerateCompliancePolicy(std::string_view standard) {
  // Built on every call: callers own what they get and may change it.
  std::optional<std::string> known = StandardName(standard);
  // An unknown name leaves `known` empty, which equals none of the three names, so it falls
  // through to the error.
  if (known == "SOX") {
    return std::vector<PolicyConfig>{
        {"sox-audit-logging",
         "compliance",
         "deny",
         {"apps/v1/Deployment"},
         {{"requireAuditAnnotations", flag(true)}, {"retentionPeriod", text("7y")}}},
        {"sox-change-control",
         "compliance",
         "deny",
         {"apps/v1/Deployment"},
         {{"requireApproval", flag(true)}, {"requireDocumentation", flag(true)}}},
    };
  }
  if (known == "PCI") {
    return std::vector<PolicyConfig>{
        {"pci-encryption",
         "security",
         "deny",
         {"v1/Secret"},
         {{"requireEncryption", flag(true)}, {"encryptionLevel", text("AES256")}}},
    };
  }
  if (known == "GDPR") {
    return std::vector<PolicyConfig>{
        {"gdpr-data-protection",
         "compliance",
         "deny",
         {"apps/v1/Deployment", "route.openshift.io/v1/Route", "networking.k8s.io/v1/Ingress"},
         {{"requireTLS", flag(true)}, {"requireSecretReferences", flag(true)}}},
        {"gdpr-data-classification",
         "compliance",
         "deny",
         {},
         {{"requiredLabel", text("data-classification")}}},
    };
  }
  // The error quotes the name as given, e.g. "hipaa" yields "unsupported compliance standard:
  // hipaa (known: SOX, PCI, GDPR)".
  return Error(fmt::format("unsupported compliance standard: {} (known: {})", standard,
                           fmt::join(KnownStandards(), ", ")),
               ErrorKind::InvalidInput);
}

Status ValidatePolicy(const PolicyConfig& policy) {
  if (policy.Name.empty()) return Error("policy name is required");
  if (policy.Type.empty()) return Error("policy type is required");
  // The comparison is case-sensitive, so "Deny" is rejected.
  if (policy.Enforcement != "warn" && policy.Enforcement != "deny") {
    return Error::Format("invalid enforcement action: {}", policy.Enforcement);
  }
  return Ok();
}

Result<std::string> GeneratePolicyBundle(const std::vector<PolicyConfig>& policies) {
  // Every block begins with "\n", so the text never ends in a line break, and an empty list yields
  // the header alone.
  std::string bundle(kBundleHeader);
  for (const PolicyConfig& p : policies) {
    if (Status st = ValidatePolicy(p); !st) {
      // The first invalid policy ends the call, discarding the blocks already built; the wrapped
      // error keeps ValidatePolicy's error as its cause.
      return st.error().wrapf("invalid policy {}: {}", p.Name);
    }
    // The Type line keeps its two trailing blanks: consumers compare bundles byte for byte.
    bundle += fmt::format(
        "\n  {0}.yaml: |\n    # Policy: {0}\n    # Type: {1}  \n    # Enforcement: {2}\n"
        "    apiVersion: policy/v1\n    kind: PolicyRule\n    metadata:\n      name: {0}\n"
        "    spec:\n      enforcement: {2}\n      targets: {3}",
        p.Name, p.Type, p.Enforcement, targetList(p.Targets));
  }
  return bundle;
}

}  // namespace quarvel::policy
