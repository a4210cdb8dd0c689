// quarvel delete: the application removed from the cluster.
#include <unistd.h>

#include <iostream>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/each_context.hpp"
#include "cmd/target.hpp"
#include "internal/lifecycle/lifecycle.hpp"
#include "internal/pipeline/pipeline.hpp"

namespace quarvel::cmd {

namespace {

// The long help shown by the command. It describes behaviour carried out in lifecycle::Delete, so
// it must be kept in step with that code.
const char* const kDeleteLong =
    "🗑️ Remove the application from the cluster\n"
    "\n"
    "Deletes the objects of the deployed revision and of the current render of\n"
    "project-ci.yaml, then the release records (--keep-history keeps them). It first\n"
    "names the context, the namespace and every object, and asks (--force does not\n"
    "ask; --dry-run only names them). Nothing that neither the render nor a record\n"
    "lists is deleted.\n"
    "\n"
    "Environment governance and bound environments apply as for deploy. An\n"
    "environment bound to several contexts names the objects of each, asks once,\n"
    "then deletes from each of them, at most --parallel at a time.\n"
    "\n"
    "Examples:\n"
    "  quarvel delete                    # Name everything, ask, delete\n"
    "  quarvel delete --dry-run          # Only name what would be deleted\n"
    "  quarvel delete --force --wait     # Delete without asking, wait until gone";

// Defaults of the delete options. The struct is shared with the handler because the flags are
// bound to its fields.
struct DeleteFlags {
  std::string env = "dev";
  std::string context;
  bool dryRun = false;
  bool force = false;
  bool wait = false;
  bool keepHistory = false;
  std::string approval;
  std::string auditConfig;
  // The default of 4 is the number of contexts handled at once when an environment is bound to
  // several. RequireParallel checks it before any work.
  std::int64_t parallel = 4;
};

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "delete", "🗑️ Remove the application from the cluster", kDeleteLong);
  auto flags = std::make_shared<DeleteFlags>();
  cmd->AddString("env", 'e', flags->env, "Target environment (dev, staging, prod)")
      .ValuesFrom(EnvironmentNames);
  cmd->AddString("context", 'k', flags->context, "Kubernetes context to use");
  cmd->AddBool("dry-run", 0, flags->dryRun, "Name what would be deleted without deleting");
  cmd->AddBool("force", 0, flags->force, "Skip confirmation prompts");
  cmd->AddBool("wait", 'w', flags->wait, "Wait until the objects are gone");
  cmd->AddBool("keep-history", 0, flags->keepHistory, "Keep the release records");
  cmd->AddString("approval", 0, flags->approval,
                 "Change or approval reference that a prod environment needs in a pipeline");
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  AddParallelFlag(*cmd, flags->parallel);
  // --parallel is checked first, so a bad value refuses before any context, namespace or object is
  // looked at.
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) -> Status {
    if (Status parallel = RequireParallel(flags->parallel); !parallel) return parallel;
    // Aggregate initialization is positional: the order dryRun, force, wait, keepHistory must
    // match DeleteOptions, or the flags would land in the wrong fields without any compiler error.
    lifecycle::DeleteOptions options{flags->dryRun, flags->force, flags->wait, flags->keepHistory};
    // Scope carries the project path, the environment, the context, the audit settings, the
    // approval with the current pipeline, and the runner for bound environments with several
    // contexts. That runner is given the command's output for its first and third streams and its
    // error stream for the second.
    lifecycle::Scope scope{
        ConfigPath(),
        flags->env,
        flags->context,
        flags->auditConfig,
        {flags->approval, pipeline::Current(), false},
        RunEachContext({flags->parallel, "delete", self.Out(), self.Err(), self.Out()})};
    // Whether standard input is a terminal is passed along with the streams, so the deletion can
    // tell whether it is able to ask for confirmation.
    return lifecycle::Delete(
        scope, options,
        deployer::Streams{self.Out(), self.Err(), std::cin, isatty(STDIN_FILENO) != 0});
  });
  return cmd;
}

}  // namespace quarvel::cmd
