// quarvel validate: checks the project configuration against what the API
// server and the generator accept, and prints one line per finding.
#include <fmt/format.h>

#include <ostream>

#include "cmd/commands.hpp"
#include "internal/settings/settings.hpp"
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
    "Examples:\n"
    "  quarvel validate                   # Validate project-ci.yaml\n"
    "  quarvel validate --strict          # Count warnings as errors\n"
    "  quarvel validate -o json           # Findings as JSON, for editors and CI";

// The fields of validate's options, with their defaults.
struct ValidateFlags {
  bool strict = false;
  std::string output = "text";
};

Status runValidate(cli::Command& cmd, const ValidateFlags& flags) {
  const std::string& output = flags.output;
  if (output != "text" && output != "json") {
    return Error::Format("invalid output format \"{}\" (use text or json)", output);
  }
  std::string path = settings::Global().GetString("config.file");
  if (path.empty()) path = "project-ci.yaml";

  auto findings = validate::ValidateFile(path);
  if (!findings) return findings.error().wrapf("failed to load config from {}: {}", path);

  std::size_t errors = 0;
  std::size_t warnings = 0;
  for (validate::Finding& f : *findings) {
    if (flags.strict) f.severity = validate::Severity::Error;
    (f.severity == validate::Severity::Error ? errors : warnings)++;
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
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    return runValidate(self, *flags);
  });
  return cmd;
}

}  // namespace quarvel::cmd
