// policy validate and policy generate: the built-in sets and policy files
// checked, the documents of a policy type or a standard written.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/policy/commands.hpp"
#include "internal/policy/fill.hpp"
#include "internal/policy/gatekeeper.hpp"
#include "internal/policy/opa.hpp"

namespace quarvel::policy {

namespace {

// The documents of `generate`: their double-brace placeholders, but for the
// enforcement that `generate` is given, are filled by `apply`.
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

// Printed as it stands, with no filling, so its {{.Name}} placeholders reach the output unfilled.
// Every type other than security gets this same text; the type appears only in the status line.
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

// Validates the standard's policies in order and stops at the first failure, after printing it.
// Later policies are then not checked, and the closing success line appears only when all of them
// pass.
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

// The stages run as read, decode, type comparison, then validation, and each failure is wrapped
// with its stage. An empty expected_type skips the comparison; otherwise the file's type must be
// exactly equal, so a file with no type fails any --type.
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

// The policies `generate --format gatekeeper` writes for a --type.
Result<std::vector<PolicyConfig>> typePolicies(const std::string& type) {
  // Only two types map to admission policies, each as one policy with no targets. The "deny" here
  // is always replaced, because gatekeeperDocument overwrites the enforcement for type requests.
  if (type == "security") {
    return std::vector<PolicyConfig>{{"pod-security-standards",
                                      "security",
                                      "deny",
                                      {},
                                      {{"level", yaml::Value{std::string("restricted")}}}}};
  }
  if (type == "resource") {
    return std::vector<PolicyConfig>{{"resource-quotas", "resource", "deny", {}, {}}};
  }
  // Any other type is refused here, even though RunGenerate accepts it for the plain template
  // path.
  return Error(
      fmt::format("no policy of type {} can be enforced at admission (security, resource)", type),
      ErrorKind::InvalidInput);
}

// The admission objects of the policies asked for, as one text without a
// final line break.
Result<std::string> gatekeeperDocument(const GenerateRequest& request) {
  // When both are set, the standard wins over the type.
  auto policies = request.compliance.empty() ? typePolicies(request.type)
                                             : GenerateCompliancePolicy(request.compliance);
  if (!policies) return policies.error().wrap("failed to generate compliance policy");
  for (PolicyConfig& p : *policies) {
    // For a type the requested enforcement always replaces the built-in one. For a standard it
    // does so only when --enforcement was given; otherwise each policy keeps its own action.
    if (request.enforcementGiven || request.compliance.empty()) p.Enforcement = request.enforcement;
  }
  auto objects = GatekeeperObjects(*policies);
  if (!objects) return objects.error().wrap("failed to generate admission objects");
  std::string text = std::move(*objects);
  // GatekeeperObjects ends every object with "---\n". Removing the last separator and then one
  // newline turns "a\n---\n" into "a". The caller adds the final newline itself when printing.
  if (text.ends_with("---\n")) text.resize(text.size() - 4);
  if (text.ends_with("\n")) text.pop_back();
  return text;
}

}  // namespace

// The standard takes precedence: with both set, the file is ignored.
Status RunValidate(std::ostream& out, const ValidateRequest& request) {
  if (!request.compliance.empty()) return validateCompliance(out, request.compliance);
  if (!request.file.empty()) return validateFile(out, request.file, request.type);
  return Error("either --compliance or --file must be specified");
}

Status RunGenerate(std::ostream& out, const GenerateRequest& request) {
  const std::string& type = request.type;
  const std::string& compliance = request.compliance;
  const std::string& output = request.output;
  const std::string& enforcement = request.enforcement;
  const bool enforcementGiven = request.enforcementGiven;

  if (type.empty() && compliance.empty()) {
    return Error("either --type or --compliance must be specified");
  }
  // What the documents say is what a cluster enforces: only its two actions.
  if (Status valid = ValidatePolicy({"generate", "generate", enforcement, {}, {}}); !valid) {
    return valid;
  }
  // Only an empty format or "gatekeeper" passes, and this is checked before anything is printed.
  if (!request.format.empty() && request.format != "gatekeeper") {
    return Error::Format("invalid format {:?} (gatekeeper)", request.format);
  }

  std::string document;
  // Three paths: admission objects; a single type with no standard; otherwise the standard's
  // bundle, reached with a standard and no format.
  if (request.format == "gatekeeper") {
    auto objects = gatekeeperDocument(request);
    if (!objects) return objects.error();
    fmt::print(out, "🛡️ Generated {} admission objects\n",
               compliance.empty() ? type : compliance);
    document = std::move(*objects);
  } else if (!type.empty() && compliance.empty()) {
    if (type == "security") {
      fmt::print(out, "🛡️ Generated security policy with {} enforcement\n", enforcement);
      // Only the enforcement is filled. Namespace and Name are empty, and FillPlaceholders skips
      // empty values, so {{.Name}} stays in the output.
      document = FillPlaceholders(std::string(kSecurityConstraint), {"", "", enforcement});
    } else {
      fmt::print(out, "📝 Generated {} policy template\n", type);
      document = kConstraintTemplate;
    }
  } else {
    auto policies = GenerateCompliancePolicy(compliance);
    if (!policies) return policies.error().wrap("failed to generate compliance policy");
    // Unlike the gatekeeper path, the default enforcement never overrides the standard's own
    // actions.
    if (enforcementGiven) {
      for (PolicyConfig& p : *policies) p.Enforcement = enforcement;
    }
    auto bundle = GeneratePolicyBundle(*policies);
    if (!bundle) return bundle.error().wrap("failed to generate policy bundle");
    fmt::print(out, "📦 Generated {} compliance policy bundle\n", compliance);
    document = std::move(*bundle);
  }

  // With no output path, the document goes to out after the status line, followed by a newline.
  if (output.empty()) {
    fmt::print(out, "{}\n", document);
    return Ok();
  }
  // A failure from WriteOutputFile is returned unchanged, and the success line is then not
  // printed.
  if (Status st = config::WriteOutputFile(out, output, document, request.force); !st) return st;
  fmt::print(out, "✅ Policy manifest written to {}\n", output);
  return Ok();
}

}  // namespace quarvel::policy
