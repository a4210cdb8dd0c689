// quarvel history: the revisions deploy recorded in the namespace.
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

// Long help of history; its examples show the two output forms, a table by default and -o json.
const char* const kHistoryLong =
    "📜 Show the revisions of the application\n"
    "\n"
    "Every deploy and rollback records a revision as a Secret in the application's\n"
    "namespace (labelled owner=quarvel and app=<name>). The newest release.history\n"
    "revisions are kept (default 10). One line per revision, newest last: REVISION,\n"
    "UPDATED (UTC), STATUS (deployed, superseded or failed), IMAGE, BY and\n"
    "DESCRIPTION.\n"
    "\n"
    "An environment bound under environments in project-ci.yaml (--env, default dev)\n"
    "is asked in its context and namespace; a different --context is refused.\n"
    "\n"
    "Examples:\n"
    "  quarvel history                   # The revisions as a table\n"
    "  quarvel history -o json           # The same as a JSON array";

// Options of history; an empty output means the table, and env starts at dev as the help says.
struct HistoryFlags {
  std::string env = "dev";
  std::string context;
  std::string output;
  std::string auditConfig;
  std::int64_t parallel = 4;
};

}  // namespace

std::unique_ptr<cli::Command> NewHistoryCommand() {
  auto cmd = std::make_unique<cli::Command>("history", "📜 Show the revisions of the application",
                                            kHistoryLong);
  // Shared with the handler's capture, so the fields the options are bound to live as long as the
  // command.
  auto flags = std::make_shared<HistoryFlags>();
  cmd->AddString("env", 'e', flags->env, "Target environment (dev, staging, prod)")
      .ValuesFrom(EnvironmentNames);
  cmd->AddString("context", 'k', flags->context, "Kubernetes context to use");
  cmd->AddString("output", 'o', flags->output, "Output format: json (default: a table)")
      .Values({"json"});
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  AddParallelFlag(*cmd, flags->parallel);
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) -> Status {
    // Besides the value list given to the option, the handler refuses any output other than json,
    // e.g. -o yaml gives invalid output format "yaml" (json).
    if (!flags->output.empty() && flags->output != "json") {
      return Error::Format("invalid output format \"{}\" (json)", flags->output);
    }
    if (Status parallel = RequireParallel(flags->parallel); !parallel) return parallel;
    // Reading the history changes nothing: no approval is asked for.
    lifecycle::Scope scope{ConfigPath(),
                           flags->env,
                           flags->context,
                           flags->auditConfig,
                           {"", pipeline::Current(), true},
                           {}};
    // Once per context, each line marked with its context.
    scope.FanOut = RunEachContext({flags->parallel, "history", self.Out(), self.Err(),
                                   flags->output == "json" ? self.Err() : self.Out(),
                                   flags->output == "json"});
    // The JSON choice picks the form; the streams carry standard input and whether it is a
    // terminal.
    Status shown = lifecycle::History(
        scope, flags->output == "json",
        deployer::Streams{self.Out(), self.Err(), std::cin, isatty(STDIN_FILENO) != 0});
    // The event is recorded with the read's result passed through, so a failed history still
    // fails. The last field follows -o json, as diff sets it when standard output holds a
    // document.
    return RecordRead(self, {"history", flags->auditConfig, flags->env, flags->output == "json"},
                      std::move(shown));
  });
  return cmd;
}

}  // namespace quarvel::cmd
