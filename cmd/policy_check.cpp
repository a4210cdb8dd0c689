// quarvel policy check: renders the project as preview does and evaluates
// the policies asked for on its manifests, offline.
#include <ostream>

#include "cmd/policy_check.hpp"
#include "cmd/target.hpp"
#include "internal/policy/opa.hpp"
#include "internal/policy/run.hpp"
#include "internal/project/project.hpp"

namespace quarvel::cmd {

namespace {

// Long help for the command; runPolicyCheck has one return for each of the three outcomes it
// names: a failed check, a report with a denied policy, and a clean report.
constexpr std::string_view kCheckLong =
    "Renders the project (as preview does, with --env and --set) and evaluates\n"
    "policies on its manifests, without contacting a cluster. Policies come from\n"
    "--compliance, --file and the policy section of project-ci.yaml.\n"
    "\n"
    "Exit status: 0 when no deny policy is violated, 1 when one is, 2 when the\n"
    "check could not run.\n"
    "\n"
    "Examples:\n"
    "  quarvel policy check --compliance sox\n"
    "  quarvel policy check --file my-policy.yaml --env prod --description \"CHG-1234\"\n"
    "  quarvel policy check --compliance pci -o sarif > policy.sarif";

// Values the parser fills in. The compliance and file lists gather every occurrence of their
// repeatable flag. An empty output selects the text report.
struct CheckFlags {
  std::vector<cli::Occurrence> compliance;
  std::vector<cli::Occurrence> file;
  TargetOptions target;
  std::string output;
  std::string description;
};

// Keeps only the value of each occurrence, in the order given, and drops its place on the command
// line.
std::vector<std::string> valuesOf(const std::vector<cli::Occurrence>& given) {
  std::vector<std::string> values;
  values.reserve(given.size());
  for (const cli::Occurrence& o : given) values.push_back(o.value);
  return values;
}

// Renders and checks; every failure here means the check could not run.
Result<policy::Report> check(const CheckFlags& flags, std::ostream& err) {
  // The format is checked before anything is read or rendered, so a wrong -o fails at once. An
  // empty value is allowed and means the text report.
  if (!flags.output.empty() && flags.output != "json" && flags.output != "sarif") {
    return Error::Format("invalid output format {:?} (json, sarif)", flags.output);
  }
  // RequestOf refuses an empty --env and parses --set and --set-file in command-line order; its
  // error ends the check.
  auto given = RequestOf(flags.target);
  if (!given) return given.error();
  const std::string& path = given->Path;
  auto rendered = project::Render(*given);
  if (!rendered) return rendered.error();
  // The record is checked as deploy checks it before its policies are.
  if (Status valid = validate::Refuse(rendered->Findings, err, false); !valid) return valid.error();
  policy::CheckRequest request;
  request.Compliance = valuesOf(flags.compliance);
  request.Files = valuesOf(flags.file);
  request.ProjectPath = path;
  // Config points into rendered, which is local to this function, so request must not outlive it;
  // RunCheck uses it below while rendered is still alive.
  request.Config = &rendered->Config;
  // Manifests and overrides are moved rather than copied, since nothing here reads them again.
  request.Manifests = std::move(rendered->Manifests);
  request.Environment = flags.target.env;
  request.Description = flags.description;
  request.Overrides = std::move(given->Overrides);
  // Without any policy source the check is an error, not an empty pass that would exit with
  // success.
  if (!policy::Configured(request)) {
    return Error::Format(
        "no policy to check: give --compliance or --file, or list them under policy in {}", path);
  }
  return policy::RunCheck(request);
}

// Every error from check is marked Undetermined, which keeps "could not run" apart from "a deny
// policy was violated". The config path is read only for the SARIF writer.
Status runPolicyCheck(cli::Command& cmd, const CheckFlags& flags) {
  const std::string path = ConfigPath();
  auto report = check(flags, cmd.Err());
  if (!report) return report.error().withKind(ErrorKind::Undetermined);
  std::ostream& out = cmd.Out();
  if (flags.output == "json") {
    policy::WriteJSON(*report, out);
  } else if (flags.output == "sarif") {
    policy::WriteSARIF(*report, path, out);
  } else {
    out << policy::TextReport(*report);
  }
  out << std::flush;
  // The report has said it all; the status tells a pipeline.
  if (report->Denied() > 0) return Error::Negative();
  // Only the count of denied results decides the status; a report with other findings still
  // returns Ok.
  return Ok();
}

}  // namespace

// The flags live in a shared_ptr that the handler captures, so the values the parser writes
// outlive this function and reach runPolicyCheck.
std::unique_ptr<cli::Command> NewPolicyCheckCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "check", "Check the rendered manifests against policies", std::string(kCheckLong));
  auto flags = std::make_shared<CheckFlags>();
  cmd->AddStringArray("compliance", 0, flags->compliance,
                      "Compliance standard to check (sox, pci, gdpr; repeatable)")
      .Values(policy::KnownStandards());
  cmd->AddStringArray("file", 0, flags->file, "Policy file to check (repeatable)")
      .Files({"yaml", "yml"});
  // The last argument is false, so this command offers no --context.
  AddTargetFlags(
      *cmd, flags->target,
      "Environment to render for (its binding in project-ci.yaml; prod asks for a description)",
      false);
  cmd->AddString("output", 'o', flags->output, "Print the report as json or sarif")
      .Values({"json", "sarif"});
  cmd->AddString("description", 0, flags->description,
                 "Description of the change, as a prod deploy carries it");
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    return runPolicyCheck(self, *flags);
  });
  return cmd;
}

}  // namespace quarvel::cmd
