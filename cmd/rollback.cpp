// quarvel rollback: an earlier revision applied again.
#include <chrono>

#include <unistd.h>

#include <iostream>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/each_context.hpp"
#include "cmd/target.hpp"
#include "internal/fanout/fanout.hpp"
#include "internal/lifecycle/lifecycle.hpp"
#include "internal/pipeline/pipeline.hpp"
#include "internal/text/text.hpp"

namespace quarvel::cmd {

namespace {

// Long help; its default of the revision before the current one applies when no REVISION is given,
// because options.Revision is then left unset.
const char* const kRollbackLong =
    "⏪ Roll the application back to an earlier revision\n"
    "\n"
    "Applies the manifests that a revision recorded (not project-ci.yaml), deletes\n"
    "what the deployed revision listed and that revision does not hold (--prune=false\n"
    "keeps them), waits for the rollout as deploy does and records a new revision\n"
    "described \"rollback to N\". Without REVISION: the deployed revision before the\n"
    "current one. See quarvel history for the revisions.\n"
    "\n"
    "Environment governance and bound environments apply as for deploy. An\n"
    "environment bound to several contexts rolls each back to the revision its own\n"
    "history gives, at most --parallel at a time, after one question that names\n"
    "every context and its revision.\n"
    "\n"
    "Examples:\n"
    "  quarvel rollback                  # Back to the previous deployed revision\n"
    "  quarvel rollback 3 --force        # Back to revision 3 without asking\n"
    "  quarvel rollback 3 --dry-run      # Show what revision 3 would apply and prune";

// Defaults: env dev, waiting and pruning on, a five-minute rollout timeout and four contexts at a
// time.
struct RollbackFlags {
  std::string env = "dev";
  std::string context;
  bool dryRun = false;
  bool force = false;
  bool wait = true;
  duration::Duration timeout = std::chrono::minutes(5);
  bool prune = true;
  std::string approval;
  std::string auditConfig;
  std::int64_t parallel = 4;
};

Status runRollback(cli::Command& self, const RollbackFlags& flags,
                   const std::vector<std::string>& args) {
  // --parallel is checked before the positional argument, so a value below 1 fails first even when
  // the revision is also wrong.
  if (Status parallel = RequireParallel(flags.parallel); !parallel) return parallel;
  lifecycle::RollbackOptions options;
  // Two or more positionals are refused; the message reports how many were given.
  if (args.size() > 1) return Error::Format("expected at most one revision, got {}", args.size());
  if (!args.empty()) {
    auto revision = text::ParseInt(args[0]);
    // A value that does not parse and one below 1 are refused alike: "0", "-2" and "abc" all fail
    // here.
    if (!revision || *revision < 1) {
      return Error::Format("invalid revision \"{}\": a revision is a whole number from 1", args[0]);
    }
    options.Revision = *revision;
  }
  options.DryRun = flags.dryRun;
  options.Force = flags.force;
  options.Wait = flags.wait;
  options.Timeout = flags.timeout;
  options.Prune = flags.prune;
  // Called for each revision chosen; with several contexts each has its own.
  options.OnRevision = fanout::ReportRevision;
  // The scope bundles the config path, environment, context, audit config and approval reference
  // with the current pipeline. Its last member is the runner that handles an environment bound to
  // several contexts, limited to flags.parallel at a time.
  lifecycle::Scope scope{
      ConfigPath(),
      flags.env,
      flags.context,
      flags.auditConfig,
      {flags.approval, pipeline::Current(), false},
      RunEachContext({flags.parallel, "rollback", self.Out(), self.Err(), self.Out()})};
  // Rollback gets standard input for its confirmation and is told whether that input is a
  // terminal.
  return lifecycle::Rollback(
      scope, options,
      deployer::Streams{self.Out(), self.Err(), std::cin, isatty(STDIN_FILENO) != 0});
}

}  // namespace

std::unique_ptr<cli::Command> NewRollbackCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "rollback [REVISION]", "⏪ Roll the application back to an earlier revision", kRollbackLong);
  auto flags = std::make_shared<RollbackFlags>();
  // The allowed --env values are computed by EnvironmentNames from the project file each time they
  // are asked for.
  cmd->AddString("env", 'e', flags->env, "Target environment (dev, staging, prod)")
      .ValuesFrom(EnvironmentNames);
  cmd->AddString("context", 'k', flags->context, "Kubernetes context to use");
  cmd->AddBool("dry-run", 0, flags->dryRun, "Show what would be applied and pruned");
  cmd->AddBool("force", 0, flags->force, "Skip confirmation prompts");
  cmd->AddBool("wait", 'w', flags->wait, "Wait for deployment to be ready");
  cmd->AddDuration("timeout", 0, flags->timeout, "Rollout timeout (0: no limit)");
  cmd->AddBool("prune", 0, flags->prune,
               "Delete objects of the deployed revision that the chosen revision lacks");
  cmd->AddString("approval", 0, flags->approval,
                 "Change or approval reference that a prod environment needs in a pipeline "
                 "(recorded)");
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  AddParallelFlag(*cmd, flags->parallel);
  // The flags are shared with the handler so that parsed values reach runRollback after this
  // function has returned.
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>& args) {
    return runRollback(self, *flags, args);
  });
  return cmd;
}

}  // namespace quarvel::cmd
