// The policy command group: check policies, write policy documents, apply a
// policy file to the cluster and show the catalogue of policy templates.
#include <algorithm>
#include <ostream>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include "cmd/commands.hpp"
#include "cmd/outputfile.hpp"
#include "cmd/policy_check.hpp"
#include "cmd/target.hpp"
#include "internal/config/config.hpp"
#include "internal/deployer/deployer.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/kube/client.hpp"
#include "internal/pipeline/pipeline.hpp"
#include "internal/policy/fill.hpp"
#include "internal/policy/gatekeeper.hpp"
#include "internal/policy/opa.hpp"
#include "internal/project/project.hpp"
#include "internal/text/text.hpp"

namespace quarvel::cmd {

namespace {

constexpr std::string_view kPolicyLong =
    "🛡️ Manage policy as code and compliance rules\n"
    "\n"
    "This command helps you create, validate, and manage Open Policy Agent (OPA)\n"
    "and Gatekeeper policies for security, compliance, and governance.\n"
    "\n"
    "Examples:\n"
    "  quarvel policy validate --compliance sox\n"
    "  quarvel policy generate --type security\n"
    "  quarvel policy apply --file policy-bundle.yaml";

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

// One section of the template catalogue that `list` prints.
struct CatalogueSection {
  std::string_view key;
  std::string_view heading;
  std::vector<std::string_view> entries;
};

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
    if (!filter.empty() && text::ToLower(filter) != s.key) continue;
    out += fmt::format("{}\n", s.heading);
    for (std::string_view entry : s.entries) out += fmt::format("  • {}\n", entry);
    out += "\n";
  }
}

Status validateCompliance(std::ostream& out, const std::string& standard) {
  auto policies = policy::GenerateCompliancePolicy(standard);
  if (!policies) return policies.error().wrap("failed to generate compliance policy");
  fmt::print(out, "✅ Validating against {} compliance standard\n", standard);
  fmt::print(out, "📋 Found {} policies to validate\n", policies->size());
  for (const policy::PolicyConfig& p : *policies) {
    if (Status st = policy::ValidatePolicy(p); !st) {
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
  auto decoded = policy::DecodePolicy(*content);
  if (!decoded) return decoded.error().wrap("failed to parse policy file");
  const policy::PolicyConfig& p = *decoded;
  if (!expected_type.empty() && expected_type != p.Type) {
    return Error::Format("policy type mismatch: expected {}, got {}", expected_type, p.Type);
  }
  if (Status st = policy::ValidatePolicy(p); !st) {
    return st.error().wrap("policy validation failed");
  }
  fmt::print(out, "✅ Policy file {} validated successfully\n", path);
  fmt::print(out, "📋 Policy: {} (type: {}, enforcement: {})\n", p.Name, p.Type, p.Enforcement);
  return Ok();
}

// The fields of the policy commands' options; each command declares the
// ones it has.
struct PolicyFlags {
  std::string compliance;
  std::string file;
  std::string type;
  std::string output;
  bool force = false;
  std::string enforcement = "warn";
  const cli::Flag* enforcementGiven = nullptr;  // whether --enforcement was on the command line
  std::string format;
  std::string name;
  bool dryRun = false;
  std::string context;
  std::string ns;
  std::string env = "dev";
  const cli::Flag* envGiven = nullptr;  // whether --env was on the command line
  std::string approval;
};

Status runPolicyValidate(cli::Command& cmd, const PolicyFlags& flags) {
  const std::string& compliance = flags.compliance;
  const std::string& file = flags.file;
  if (!compliance.empty()) return validateCompliance(cmd.Out(), compliance);
  if (!file.empty()) return validateFile(cmd.Out(), file, flags.type);
  return Error("either --compliance or --file must be specified");
}

// The policies `generate --format gatekeeper` writes for a --type.
Result<std::vector<policy::PolicyConfig>> typePolicies(const std::string& type) {
  if (type == "security") {
    return std::vector<policy::PolicyConfig>{{"pod-security-standards",
                                              "security",
                                              "deny",
                                              {},
                                              {{"level", yaml::Value{std::string("restricted")}}}}};
  }
  if (type == "resource") {
    return std::vector<policy::PolicyConfig>{{"resource-quotas", "resource", "deny", {}, {}}};
  }
  return Error(
      fmt::format("no policy of type {} can be enforced at admission (security, resource)", type),
      ErrorKind::InvalidInput);
}

// The admission objects of the policies asked for, as one text without a
// final line break.
Result<std::string> gatekeeperDocument(const PolicyFlags& flags, bool enforcementGiven) {
  auto policies = flags.compliance.empty() ? typePolicies(flags.type)
                                           : policy::GenerateCompliancePolicy(flags.compliance);
  if (!policies) return policies.error().wrap("failed to generate compliance policy");
  for (policy::PolicyConfig& p : *policies) {
    if (enforcementGiven || flags.compliance.empty()) p.Enforcement = flags.enforcement;
  }
  auto objects = policy::GatekeeperObjects(*policies);
  if (!objects) return objects.error().wrap("failed to generate admission objects");
  std::string text = std::move(*objects);
  if (text.ends_with("---\n")) text.resize(text.size() - 4);
  if (text.ends_with("\n")) text.pop_back();
  return text;
}

Status runPolicyGenerate(cli::Command& cmd, const PolicyFlags& flags) {
  const std::string& type = flags.type;
  const std::string& compliance = flags.compliance;
  const std::string& output = flags.output;
  const std::string& enforcement = flags.enforcement;
  std::ostream& out = cmd.Out();
  const bool enforcementGiven =
      flags.enforcementGiven != nullptr && flags.enforcementGiven->changed;

  if (type.empty() && compliance.empty()) {
    return Error("either --type or --compliance must be specified");
  }
  // What the documents say is what a cluster enforces: only its two actions.
  if (Status valid = policy::ValidatePolicy({"generate", "generate", enforcement, {}, {}});
      !valid) {
    return valid;
  }
  if (!flags.format.empty() && flags.format != "gatekeeper") {
    return Error::Format("invalid format {:?} (gatekeeper)", flags.format);
  }

  std::string document;
  if (flags.format == "gatekeeper") {
    auto objects = gatekeeperDocument(flags, enforcementGiven);
    if (!objects) return objects.error();
    fmt::print(out, "🛡️ Generated {} admission objects\n",
               compliance.empty() ? type : compliance);
    document = std::move(*objects);
  } else if (!type.empty() && compliance.empty()) {
    if (type == "security") {
      fmt::print(out, "🛡️ Generated security policy with {} enforcement\n", enforcement);
      document = policy::FillPlaceholders(std::string(kSecurityConstraint), {"", "", enforcement});
    } else {
      fmt::print(out, "📝 Generated {} policy template\n", type);
      document = kConstraintTemplate;
    }
  } else {
    auto policies = policy::GenerateCompliancePolicy(compliance);
    if (!policies) return policies.error().wrap("failed to generate compliance policy");
    if (enforcementGiven) {
      for (policy::PolicyConfig& p : *policies) p.Enforcement = enforcement;
    }
    auto bundle = policy::GeneratePolicyBundle(*policies);
    if (!bundle) return bundle.error().wrap("failed to generate policy bundle");
    fmt::print(out, "📦 Generated {} compliance policy bundle\n", compliance);
    document = std::move(*bundle);
  }

  if (output.empty()) {
    fmt::print(out, "{}\n", document);
    return Ok();
  }
  if (Status st = WriteOutputFile(out, output, document, flags.force); !st) return st;
  fmt::print(out, "✅ Policy manifest written to {}\n", output);
  return Ok();
}

// A namespace as Kubernetes names them (an RFC 1123 label), so that the text
// put in place of the placeholder cannot change the document's structure.
bool isNamespaceName(std::string_view name) {
  if (name.empty() || name.size() > 63 || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// The namespace for a bundle's placeholder: --namespace, else the project's
// app.namespace (when there is a project file), else "default".
Result<std::string> bundleNamespace(const std::string& given) {
  std::string ns = given;
  if (ns.empty()) {
    std::string path = ConfigPath();
    if (fsutil::Exists(path)) {
      auto project = config::Load(path);
      if (!project) return project.error().wrap("failed to load config");
      ns = project->App.Namespace;
    }
  }
  if (ns.empty()) ns = "default";
  if (!isNamespaceName(ns)) {
    return Error::Format(
        "invalid namespace \"{}\": a namespace is at most 63 lower-case letters, digits and "
        "'-', and starts and ends with a letter or digit",
        ns);
  }
  return ns;
}

// The name for a document's {{.Name}}: --name, else the project's app.name.
Result<std::string> documentName(const std::string& given) {
  std::string name = given;
  if (name.empty()) {
    std::string path = ConfigPath();
    if (fsutil::Exists(path)) {
      auto project = config::Load(path);
      if (!project) return project.error().wrap("failed to load config");
      name = project->App.Name;
    }
  }
  if (name.empty()) return Error("the policy file has {{.Name}}: give --name");
  // The name becomes metadata.name, and its title form a kind.
  if (!isNamespaceName(name)) {
    return Error::Format(
        "invalid name \"{}\": a name is at most 63 lower-case letters, digits and '-', and "
        "starts and ends with a letter or digit",
        name);
  }
  return name;
}

// Where policy apply sends the bundle: the context, and the namespace its
// {{.Namespace}} defaults to (empty: bundleNamespace decides).
struct ApplyTarget {
  std::string context;
  std::string ns;
};

// The environment's binding, as deploy follows it. --env given: governance
// first (its line on `out`, refusals as deploy's). Not given: dev's binding
// alone, silently, when the project binds dev; without a readable project
// file, --context as it is.
Result<ApplyTarget> applyTarget(const PolicyFlags& flags, std::ostream& out) {
  const bool envGiven = flags.envGiven != nullptr && flags.envGiven->changed;
  const std::string path = ConfigPath();
  std::optional<validate::Project> project;
  if (envGiven) {
    auto governed =
        deployer::Govern(path, flags.env, {flags.approval, pipeline::Current(), false}, out);
    if (!governed) return governed.error();
    project = std::move(*governed);
  } else if (auto read = project::Read(path)) {
    // Without --env a file that does not load binds nothing; the
    // placeholders that need it say so themselves.
    project = std::move(*read);
  }
  if (!project) return ApplyTarget{flags.context, ""};
  auto where = project::Bind(project->config, flags.env, flags.context);
  if (!where) return where.error();
  if (Status one = project::RequireOneContext(*where, flags.env); !one) return one.error();
  if (!where->Bound) return ApplyTarget{flags.context, ""};
  return ApplyTarget{where->Context, where->Namespace};
}

Status runPolicyApply(cli::Command& cmd, const PolicyFlags& flags) {
  const std::string& file = flags.file;
  std::ostream& out = cmd.Out();
  if (file.empty()) return Error("policy file is required");
  auto target = applyTarget(flags, out);
  if (!target) return target.error();
  auto content = fsutil::ReadFile(file);
  if (!content) return content.error().wrap("failed to read policy file");
  // Documents of `policy generate` keep placeholders; kubectl cannot read
  // them ("yaml: invalid map key"), so they are filled here, as they would be sent.
  std::string where;
  const policy::PlaceholderUse use = policy::PlaceholdersIn(*content);
  policy::Placeholders values;
  if (use.Namespace) {
    auto ns = bundleNamespace(flags.ns.empty() ? target->ns : flags.ns);
    if (!ns) return ns.error();
    values.Namespace = *ns;
    where = " in namespace " + *ns;
  }
  if (use.Name) {
    auto name = documentName(flags.name);
    if (!name) return name.error();
    values.Name = *name;
  }
  if (use.Enforcement) {
    if (Status valid = policy::ValidatePolicy({"apply", "apply", flags.enforcement, {}, {}});
        !valid) {
      return valid;
    }
    values.Enforcement = flags.enforcement;
  }
  *content = policy::FillPlaceholders(std::move(*content), values);

  if (flags.dryRun) {
    fmt::print(out, "🔍 Dry run: would apply policy from {}{}\n", file, where);
    fmt::print(out, "Policy content:\n{}\n", *content);
    return Ok();
  }

  fmt::print(out, "🛡️ Applying policy from {}{}\n", file, where);
  // kubectl writes to the same terminal: our line must come out before its report.
  out.flush();
  kube::Client client = kube::NewClient(target->context, "");
  // A kubectl that waits (for a login, for a server that never answers) must
  // not keep the run for ever.
  constexpr duration::Duration kApplyLimit = std::chrono::minutes(5);
  client.Within = process::Deadline{std::chrono::steady_clock::now() + kApplyLimit, kApplyLimit};
  if (Status st = client.Apply(*content, false); !st) {
    return st.error().wrap("failed to apply policy");
  }
  fmt::print(out, "✅ Policy applied from {}\n", file);
  return Ok();
}

// Completion offers the standards that have a policy set, the policy types
// of the help text and the enforcement actions.
const std::vector<std::string> kPolicyTypes = {"security", "compliance", "resource"};

std::vector<std::string> sectionKeys(const std::vector<CatalogueSection>& sections) {
  std::vector<std::string> keys;
  keys.reserve(sections.size());
  for (const CatalogueSection& s : sections) keys.emplace_back(s.key);
  return keys;
}

Status runPolicyList(cli::Command& cmd, const PolicyFlags& flags) {
  if (!flags.compliance.empty()) {
    std::vector<std::string> keys = sectionKeys(complianceSections());
    if (std::find(keys.begin(), keys.end(), text::ToLower(flags.compliance)) == keys.end()) {
      return Error(fmt::format("unsupported compliance standard: {} (known: {})", flags.compliance,
                               fmt::join(keys, ", ")),
                   ErrorKind::InvalidInput);
    }
  }
  std::string text = "📋 Available Policy Templates:\n\n";
  // The two filters are independent: each chooses only among its own sections.
  printSections(text, complianceSections(), flags.compliance);
  printSections(text, typeSections(), flags.type);
  text += "💡 Use 'quarvel policy generate --type <type>' to generate policy templates\n";
  text += "💡 Use 'quarvel policy generate --compliance <standard>' for compliance policies\n";
  cmd.Out() << text;
  return Ok();
}

// Runs `run` with the fields that the command's options are bound to.
void setHandler(cli::Command& cmd, const std::shared_ptr<PolicyFlags>& flags,
                Status (*run)(cli::Command&, const PolicyFlags&)) {
  cmd.SetHandler([flags, run](cli::Command& self, const std::vector<std::string>&) {
    return run(self, *flags);
  });
}

std::unique_ptr<cli::Command> newPolicyValidateCommand() {
  auto cmd =
      std::make_unique<cli::Command>("validate", "Validate policies against compliance standards");
  auto flags = std::make_shared<PolicyFlags>();
  cmd->AddString("compliance", 0, flags->compliance, "Compliance standard (sox, pci, gdpr)")
      .Values(policy::KnownStandards());
  cmd->AddString("file", 0, flags->file, "Policy file to validate").Files({"yaml", "yml"});
  cmd->AddString("type", 0, flags->type, "Policy type (security, compliance, resource)")
      .Values(kPolicyTypes);
  setHandler(*cmd, flags, runPolicyValidate);
  return cmd;
}

std::unique_ptr<cli::Command> newPolicyGenerateCommand() {
  auto cmd =
      std::make_unique<cli::Command>("generate", "Generate policy templates and constraints");
  auto flags = std::make_shared<PolicyFlags>();
  cmd->AddString("type", 0, flags->type, "Policy type (security, compliance, resource)")
      .Values(kPolicyTypes);
  cmd->AddString("compliance", 0, flags->compliance, "Compliance standard (sox, pci, gdpr)")
      .Values(policy::KnownStandards());
  cmd->AddString("output", 0, flags->output, "Output file path (default: stdout)").Files();
  cmd->AddBool("force", 0, flags->force, "Replace an existing output file (a backup is kept)");
  flags->enforcementGiven =
      &cmd->AddString("enforcement", 0, flags->enforcement, "Enforcement action (warn, deny)")
           .Values({"warn", "deny"});
  cmd->AddString("format", 0, flags->format,
                 "gatekeeper: admission objects (ConstraintTemplate and Constraint) instead of "
                 "the policy document")
      .Values({"gatekeeper"});
  setHandler(*cmd, flags, runPolicyGenerate);
  return cmd;
}

std::unique_ptr<cli::Command> newPolicyApplyCommand() {
  auto cmd = std::make_unique<cli::Command>("apply", "Apply policy bundle to cluster");
  auto flags = std::make_shared<PolicyFlags>();
  cmd->AddString("file", 0, flags->file, "Policy bundle file").Files({"yaml", "yml"});
  cmd->AddBool("dry-run", 0, flags->dryRun, "Show what would be applied without applying");
  cmd->AddString("context", 0, flags->context, "Kubernetes context to use");
  flags->envGiven = &cmd->AddString("env", 'e', flags->env,
                                    "Environment whose binding and governance apply (dev, "
                                    "staging, prod, or one declared in project-ci.yaml)")
                         .ValuesFrom(deployer::KnownEnvironments);
  cmd->AddString("approval", 0, flags->approval,
                 "Change or approval reference that a prod environment needs in a pipeline");
  cmd->AddString("namespace", 0, flags->ns,
                 "Namespace for the bundle's {{.Namespace}} (default: app.namespace of the "
                 "project file, else \"default\")");
  cmd->AddString("name", 0, flags->name,
                 "Name for the file's {{.Name}} (default: app.name of the project file)");
  cmd->AddString("enforcement", 0, flags->enforcement,
                 "Enforcement action for the file's {{.Enforcement}} (warn, deny)")
      .Values({"warn", "deny"});
  setHandler(*cmd, flags, runPolicyApply);
  return cmd;
}

std::unique_ptr<cli::Command> newPolicyListCommand() {
  auto cmd = std::make_unique<cli::Command>("list", "List available policy templates");
  auto flags = std::make_shared<PolicyFlags>();
  cmd->AddString("type", 0, flags->type, "Filter by policy type").ValuesFrom([] {
    return sectionKeys(typeSections());
  });
  cmd->AddString("compliance", 0, flags->compliance, "Filter by compliance standard")
      .ValuesFrom([] { return sectionKeys(complianceSections()); });
  setHandler(*cmd, flags, runPolicyList);
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewPolicyCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "policy", "🛡️ Manage policy as code and compliance rules", std::string(kPolicyLong));
  cmd->AddCommand(newPolicyValidateCommand());
  cmd->AddCommand(newPolicyGenerateCommand());
  cmd->AddCommand(newPolicyApplyCommand());
  cmd->AddCommand(newPolicyListCommand());
  cmd->AddCommand(NewPolicyCheckCommand());
  return cmd;
}

}  // namespace quarvel::cmd
