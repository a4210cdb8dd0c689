// The policy command group: check policies, write policy documents, apply a
// policy file to the cluster and show the catalogue of policy templates.
#include "cmd/commands.hpp"
#include "cmd/handler.hpp"
#include "cmd/policy_check.hpp"
#include "cmd/target.hpp"
#include "internal/deployer/deployer.hpp"
#include "internal/deployer/governance.hpp"
#include "internal/policy/commands.hpp"
#include "internal/policy/opa.hpp"

namespace quarvel::cmd {

namespace {

// Long help of the policy group; it is a string_view here and becomes a std::string when the group
// is built.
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

// Completion offers the standards that have a policy set, the policy types
// of the help text and the enforcement actions.
const std::vector<std::string> kPolicyTypes = {"security", "compliance", "resource"};

// validate: its options fill a ValidateRequest, which policy::RunValidate receives together with
// standard output.
std::unique_ptr<cli::Command> newPolicyValidateCommand() {
  auto cmd =
      std::make_unique<cli::Command>("validate", "Validate policies against compliance standards");
  // Shared with the handler, so the fields bound to the options are the ones the handler reads
  // after parsing.
  auto request = std::make_shared<policy::ValidateRequest>();
  // Completion offers only the standards that policy::KnownStandards lists.
  cmd->AddString("compliance", 0, request->compliance, "Compliance standard (sox, pci, gdpr)")
      .Values(policy::KnownStandards());
  // Completion of the file option offers yaml and yml files.
  cmd->AddString("file", 0, request->file, "Policy file to validate").Files({"yaml", "yml"});
  // Completion offers the three types in kPolicyTypes, matching the help text.
  cmd->AddString("type", 0, request->type, "Policy type (security, compliance, resource)")
      .Values(kPolicyTypes);
  SetRequestHandler(*cmd, request, policy::RunValidate);
  return cmd;
}

std::unique_ptr<cli::Command> newPolicyGenerateCommand() {
  auto cmd =
      std::make_unique<cli::Command>("generate", "Generate policy templates and constraints");
  auto request = std::make_shared<policy::GenerateRequest>();
  cmd->AddString("type", 0, request->type, "Policy type (security, compliance, resource)")
      .Values(kPolicyTypes);
  cmd->AddString("compliance", 0, request->compliance, "Compliance standard (sox, pci, gdpr)")
      .Values(policy::KnownStandards());
  cmd->AddString("output", 0, request->output, "Output file path (default: stdout)").Files();
  cmd->AddBool("force", 0, request->force, "Replace an existing output file (a backup is kept)");
  // Whether --enforcement was on the command line, known when the command runs.
  const cli::Flag* enforcement =
      &cmd->AddString("enforcement", 0, request->enforcement, "Enforcement action (warn, deny)")
           .Values({"warn", "deny"});
  cmd->AddString("format", 0, request->format,
                 "gatekeeper: admission objects (ConstraintTemplate and Constraint) instead of "
                 "the policy document")
      .Values({"gatekeeper"});
  // A handler of its own rather than SetRequestHandler, because the request must also learn
  // whether --enforcement was typed.
  cmd->SetHandler([request, enforcement](cli::Command& self, const std::vector<std::string>&) {
    // Read here, not where the option was added, since changed is set only once the command line
    // is parsed. It lets RunGenerate tell an explicit value from the field's initial one.
    request->enforcementGiven = enforcement->changed;
    return policy::RunGenerate(self.Out(), *request);
  });
  return cmd;
}

// apply: before policy::RunApply runs, the handler fills in the config path and whether --env was
// typed.
std::unique_ptr<cli::Command> newPolicyApplyCommand() {
  auto cmd = std::make_unique<cli::Command>("apply", "Apply policy bundle to cluster");
  auto request = std::make_shared<policy::ApplyRequest>();
  cmd->AddString("file", 0, request->file, "Policy bundle file").Files({"yaml", "yml"});
  cmd->AddBool("dry-run", 0, request->dryRun, "Show what would be applied without applying");
  cmd->AddString("context", 'k', request->context, "Kubernetes context to use");
  // The flag is kept so the handler can see whether --env was typed; completion offers the
  // environment names.
  const cli::Flag* env = &cmd->AddString("env", 'e', request->env,
                                         "Environment whose binding and governance apply (dev, "
                                         "staging, prod, or one declared in project-ci.yaml)")
                              .ValuesFrom(EnvironmentNames);
  cmd->AddString("approval", 0, request->approval,
                 "Change or approval reference that a prod environment needs in a pipeline");
  cmd->AddString("namespace", 0, request->ns,
                 "Namespace for the bundle's {{.Namespace}} (default: app.namespace of the "
                 "project file, else \"default\")");
  cmd->AddString("name", 0, request->name,
                 "Name for the file's {{.Name}} (default: app.name of the project file)");
  cmd->AddString("enforcement", 0, request->enforcement,
                 "Enforcement action for the file's {{.Enforcement}} (warn, deny)")
      .Values({"warn", "deny"});
  // Set once at construction, unlike the config path and envGiven, which depend on the parsed
  // command line.
  request->target = deployer::PolicyApplyTarget;
  cmd->SetHandler([request, env](cli::Command& self, const std::vector<std::string>&) {
    // The --config option is read when the command runs.
    request->configPath = ConfigPath();
    // Whether --env was on the command line, not merely left at its initial value.
    request->envGiven = env->changed;
    return policy::RunApply(self.Out(), *request);
  });
  return cmd;
}

// list: filters by type and by standard, each offered from the keys of the catalogue's sections.
std::unique_ptr<cli::Command> newPolicyListCommand() {
  auto cmd = std::make_unique<cli::Command>("list", "List available policy templates");
  auto request = std::make_shared<policy::ListRequest>();
  cmd->AddString("type", 0, request->type, "Filter by policy type")
      .ValuesFrom(policy::TypeSectionKeys);
  cmd->AddString("compliance", 0, request->compliance, "Filter by compliance standard")
      .ValuesFrom(policy::ComplianceSectionKeys);
  // A plain one-call command, so the generic handler passes standard output and the request to
  // policy::RunList.
  SetRequestHandler(*cmd, request, policy::RunList);
  return cmd;
}

}  // namespace

// Builds the group with its five subcommands; the fifth, check, is built by NewPolicyCheckCommand.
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
