// quarvel validate: checks the project configuration against what the API
// server and the generator accept, and prints one line per finding.
#include <fmt/format.h>

#include <ostream>

#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/project/project.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::cmd {

namespace {

const char* const kValidateLong =
    "✅ Validate project-ci.yaml before a cluster sees it\n"
    "\n"
    "Checks every key and value of the project configuration against what the\n"
    "Kubernetes API server and quarvel's generator accept: names, labels, ports,\n"
    "quantities, allowed values, unknown keys. Prints one line per finding, in\n"
    "file order, as file:line:column: severity: field: message. Errors would make\n"
    "the deployment fail; warnings would apply but likely fail or surprise.\n"
    "Exits with status 1 when there are errors.\n"
    "\n"
    "With --set, --set-file or --env, the values of the record that deploy would\n"
    "render are checked; a finding about a value an override holds names the\n"
    "override (--set PATH) instead of a place in the file.\n"
    "\n"
    "Examples:\n"
    "  quarvel validate                   # Validate project-ci.yaml\n"
    "  quarvel validate --strict          # Count warnings as errors\n"
    "  quarvel validate -o json           # Findings as JSON, for editors and CI\n"
    "  quarvel validate -e dev --set deployment.replicas=5  # What deploy would check";

// The fields of validate's options, with their defaults.
struct ValidateFlags {
  bool strict = false;
  std::string output = "text";
  // No environment unless one is asked for: the file is checked as written.
  TargetOptions target{"", "", {}, {}, true};
};

// The findings of the project as the options ask for it: the file's, and
// those of the record after the overrides and the environment's binding.
// A text that does not load is one finding; a file that cannot be read, a
// malformed or failing override are errors.
Result<std::vector<validate::Finding>> findingsOf(const ValidateFlags& flags) {
  auto request = RequestOf(flags.target);
  if (!request) return request.error();
  auto project = validate::ReadProject(request->Path);
  if (!project) return project.error().wrapf("failed to load config from {}: {}", request->Path);
  if (project->failure) return std::move(project->findings);
  auto bound = project::Prepare(std::move(*project), *request);
  if (!bound) return bound.error();
  return std::move(bound->Findings);
}

Status runValidate(cli::Command& cmd, const ValidateFlags& flags) {
  const std::string& output = flags.output;
  if (output != "text" && output != "json") {
    return Error::Format("invalid output format \"{}\" (use text or json)", output);
  }
  const std::string path = ConfigPath();
  auto findings = findingsOf(flags);
  if (!findings) return findings.error();

  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (validate::Finding& f : *findings) {
    if (flags.strict) f.severity = validate::Severity::Error;
    (f.severity == validate::Severity::Error ? errors : warnings) += validate::Weight(f);
  }

  // In JSON mode standard output holds the array alone; the summary line
  // for people goes to standard error.
  std::ostream& out = cmd.Out();
  std::ostream& summary = output == "json" ? cmd.Err() : out;
  if (output == "json") {
    out << validate::FindingsJSON(*findings) << std::flush;
  } else {
    for (const validate::Finding& f : *findings) out << validate::FormatFinding(f) << "\n";
  }
  if (errors == 0) {
    summary << fmt::format("✅ {} is valid\n", path);
    return Ok();
  }
  summary << fmt::format("❌ {}: {}, {}\n", path, validate::Count(errors, "error"),
                         validate::Count(warnings, "warning"))
          << std::flush;
  return Error::Format("invalid configuration: {}", validate::Count(errors, "error"));
}

}  // namespace

std::unique_ptr<cli::Command> NewValidateCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "validate", "✅ Validate project-ci.yaml before deploying", kValidateLong);
  auto flags = std::make_shared<ValidateFlags>();
  cmd->AddBool("strict", 0, flags->strict, "Count warnings as errors");
  cmd->AddString("output", 'o', flags->output, "Output format (text, json)")
      .Values({"text", "json"});
  AddTargetFlags(*cmd, flags->target, "Environment whose binding in project-ci.yaml to check",
                 false);
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    return runValidate(self, *flags);
  });
  return cmd;
}

}  // namespace quarvel::cmd
