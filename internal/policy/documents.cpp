// policy validate and policy generate: the built-in policy sets and policy
// files checked, the documents of the policy types and the bundles written.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/fsutil/fsutil.hpp"
#include "internal/policy/commands.hpp"
#include "internal/policy/opa.hpp"

namespace quarvel::policy {

namespace {

// The documents of `generate` are written as they stand: the double-brace
// placeholders are for the user's own templating and are never filled here.
constexpr std::string_view kSecurityConstraint =
    "apiVersion: constraints.gatekeeper.sh/v1beta1\n"
    "kind: SecurityConstraint\n"
    "metadata:\n"
    "  name: {{.Name}}-security\n"
    "spec:\n"
    "  enforcementAction: {{.Enforcement}}\n"
    "  match:\n"
    "    kinds:\n"
    "      - apiGroups: [\"apps\"]\n"
    "        kinds: [\"Deployment\"]\n"
    "  parameters:\n"
    "    requireNonRoot: true\n"
    "    requireReadOnlyRootFilesystem: true\n"
    "    allowedCapabilities: []\n"
    "    requiredDropCapabilities: [\"ALL\"]";

constexpr std::string_view kConstraintTemplate =
    "apiVersion: templates.gatekeeper.sh/v1beta1\n"
    "kind: ConstraintTemplate\n"
    "metadata:\n"
    "  name: {{.Name}}\n"
    "spec:\n"
    "  crd:\n"
    "    spec:\n"
    "      names:\n"
    "        kind: {{.Name | title}}\n"
    "      validation:\n"
    "        openAPIV3Schema:\n"
    "          type: object\n"
    "          properties:\n"
    "            enforcementAction:\n"
    "              type: string\n"
    "              enum: [\"warn\", \"deny\"]\n"
    "            parameters:\n"
    "              type: object\n"
    "  targets:\n"
    "    - target: admission.k8s.gatekeeper.sh\n"
    "      rego: |\n"
    "        package {{.Name}}\n"
    "        \n"
    "        violation[{\"msg\": msg}] {\n"
    "          input.review.kind.kind == \"Pod\"\n"
    "          not input.review.object.spec.securityContext.runAsNonRoot\n"
    "          msg := \"Containers must run as non-root user\"\n"
    "        }";

Status validateCompliance(std::ostream& out, const std::string& standard) {
  auto policies = GenerateCompliancePolicy(standard);
  if (!policies) return policies.error().wrap("failed to generate compliance policy");
  fmt::print(out, "✅ Validating against {} compliance standard\n", standard);
  fmt::print(out, "📋 Found {} policies to validate\n", policies->size());
  for (const PolicyConfig& p : *policies) {
    if (Status st = ValidatePolicy(p); !st) {
      fmt::print(out, "❌ Policy {} failed validation: {}\n", p.Name, st.error().what());
      return st;
    }
    fmt::print(out, "✅ Policy {} validated successfully\n", p.Name);
  }
  fmt::print(out, "🎉 All {} compliance policies validated successfully\n", standard);
  return Ok();
}

Status validateFile(std::ostream& out, const std::string& path, const std::string& expected_type) {
  auto content = fsutil::ReadFile(path);
  if (!content) return content.error().wrap("failed to read policy file");
  auto decoded = DecodePolicy(*content);
  if (!decoded) return decoded.error().wrap("failed to parse policy file");
  const PolicyConfig& p = *decoded;
  if (!expected_type.empty() && expected_type != p.Type) {
    return Error::Format("policy type mismatch: expected {}, got {}", expected_type, p.Type);
  }
  if (Status st = ValidatePolicy(p); !st) {
    return st.error().wrap("policy validation failed");
  }
  fmt::print(out, "✅ Policy file {} validated successfully\n", path);
  fmt::print(out, "📋 Policy: {} (type: {}, enforcement: {})\n", p.Name, p.Type, p.Enforcement);
  return Ok();
}

// The document of `request` after its headline is printed.
Result<std::string> document(std::ostream& out, const GenerateRequest& request) {
  if (!request.type.empty() && request.compliance.empty()) {
    if (request.type == "security") {
      fmt::print(out, "🛡️ Generated security policy with {} enforcement\n",
                 request.enforcement);
      return std::string(kSecurityConstraint);
    }
    fmt::print(out, "📝 Generated {} policy template\n", request.type);
    return std::string(kConstraintTemplate);
  }
  if (request.compliance.empty()) return Error("either --type or --compliance must be specified");
  auto policies = GenerateCompliancePolicy(request.compliance);
  if (!policies) return policies.error().wrap("failed to generate compliance policy");
  auto bundle = GeneratePolicyBundle(*policies);
  if (!bundle) return bundle.error().wrap("failed to generate policy bundle");
  fmt::print(out, "📦 Generated {} compliance policy bundle\n", request.compliance);
  return bundle;
}

}  // namespace

Status RunValidate(std::ostream& out, const ValidateRequest& request) {
  if (!request.compliance.empty()) return validateCompliance(out, request.compliance);
  if (!request.file.empty()) return validateFile(out, request.file, request.type);
  return Error("either --compliance or --file must be specified");
}

Status RunGenerate(std::ostream& out, const GenerateRequest& request) {
  auto text = document(out, request);
  if (!text) return text.error();
  if (request.output.empty()) {
    fmt::print(out, "{}\n", *text);
    return Ok();
  }
  if (Status st = fsutil::WriteFileAtomic(request.output, *text, 0644); !st) {
    return st.error().wrap("failed to write output file");
  }
  fmt::print(out, "✅ Policy manifest written to {}\n", request.output);
  return Ok();
}

}  // namespace quarvel::policy
