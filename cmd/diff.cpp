// quarvel diff: what deploy would change, as kubectl diff computes it against
// the cluster, with kubectl diff's exit status so that CI can gate on it.
#include <ostream>

#include <fmt/format.h>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/deployer/preflight.hpp"
#include "internal/fanout/fanout.hpp"
#include "internal/kube/client.hpp"
#include "internal/project/project.hpp"

namespace quarvel::cmd {

namespace {

const char* const kDiffLong =
    "🔍 Show what deploy would change in the cluster\n"
    "\n"
    "Renders project-ci.yaml as preview does and runs kubectl diff on the\n"
    "manifests: the API server works out what an apply would make of each object\n"
    "(a dry run, nothing is changed) and the differences are printed as a unified\n"
    "diff on standard output.\n"
    "\n"
    "Exit status, as kubectl diff's: 0 no differences, 1 differences, 2 an error.\n"
    "\n"
    "An environment bound under environments in project-ci.yaml (--env, default dev)\n"
    "is compared in its context and namespace; a different --context is refused.\n"
    "\n"
    "Examples:\n"
    "  quarvel diff                      # What would change\n"
    "  quarvel diff -k dev-cluster       # Against another kube context\n"
    "  quarvel deploy --diff             # The same before deploy's question";

// The fields of diff's options.
struct DiffFlags {
  TargetOptions target;
  duration::Duration timeout = std::chrono::minutes(5);
  std::string auditConfig;
  std::int64_t parallel = 4;
};

Status runDiff(cli::Command& cmd, const DiffFlags& flags) {
  if (Status parallel = RequireParallel(flags.parallel); !parallel) {
    return parallel.error().withKind(ErrorKind::Undetermined);
  }
  auto request = RequestOf(flags.target);
  if (!request) return request.error().withKind(ErrorKind::Undetermined);
  const std::string& path = request->Path;
  auto rendered = project::Render(*request);
  if (!rendered) return rendered.error().withKind(ErrorKind::Undetermined);
  if (Status some = project::RequireManifests(*rendered, "diff", path); !some) {
    return some.error().withKind(ErrorKind::Undetermined);
  }
  if (Status valid = validate::Refuse(rendered->Findings, cmd.Err(), false); !valid) {
    return valid.error().withKind(ErrorKind::Undetermined);
  }
  if (!rendered->Where.Contexts.empty()) {
    // Once per context, each line marked with its context.
    fanout::Again again{
        rendered->Where.Contexts, flags.parallel, {}, {{0, "no differences"}, {1, "differences"}}};
    auto outcomes = fanout::RunAgain(again, cmd.Out(), cmd.Err(), cmd.Err());
    if (!outcomes) return outcomes.error().withKind(ErrorKind::Undetermined);
    return fanout::Answer(*outcomes, "diff");
  }
  kube::Client client = kube::NewClient(rendered->Where.Context, rendered->Where.Namespace);
  // A kubectl that waits (for a login, for a server that never answers) must
  // not keep the run for ever; 0 is no limit.
  if (flags.timeout > duration::Duration::zero()) {
    client.Within =
        process::Deadline{std::chrono::steady_clock::now() + flags.timeout, flags.timeout};
  }
  auto diff = client.Diff(rendered->Manifests);
  if (!diff) {
    // Kinds the cluster does not serve are missing there: a difference of
    // their own, and the rest is compared without them.
    auto split = deployer::SplitByServed(rendered->Manifests, rendered->Config.App.Namespace,
                                         client, process::SystemRunner());
    if (!split) return diff.error().wrap("failed to diff").withKind(ErrorKind::Undetermined);
    for (const deployer::UnservedKind& u :
         deployer::UnservedKinds(split->Unserved, kube::ServedKinds())) {
      cmd.Err() << fmt::format("⚠️  {}: its objects are missing\n",
                               deployer::UnservedMessage(u));
    }
    cmd.Err().flush();
    if (!split->Manifests.empty()) {
      diff = client.Diff(split->Manifests);
      if (!diff) return diff.error().wrap("failed to diff").withKind(ErrorKind::Undetermined);
      cmd.Out() << diff->Text << std::flush;
    }
    return Error::Negative();
  }
  if (!diff->Changed) {
    // Standard output stays an empty diff; the word for people goes aside.
    cmd.Err() << fmt::format("✅ No differences: the cluster matches {}\n", path);
    return Ok();
  }
  cmd.Out() << diff->Text << std::flush;
  return Error::Negative();
}

}  // namespace

std::unique_ptr<cli::Command> NewDiffCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "diff", "🔍 Show what deploy would change in the cluster", kDiffLong);
  auto flags = std::make_shared<DiffFlags>();
  AddTargetFlags(*cmd, flags->target, "Environment whose binding in project-ci.yaml to use");
  cmd->AddDuration("timeout", 0, flags->timeout, "How long kubectl diff may take (0: no limit)");
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  AddParallelFlag(*cmd, flags->parallel);
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    // Standard output carries the diff, so an event goes to standard error.
    return RecordRead(self, {"diff", flags->auditConfig, flags->target.env, true},
                      runDiff(self, *flags));
  });
  return cmd;
}

}  // namespace quarvel::cmd
