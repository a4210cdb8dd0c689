// quarvel status: the cluster state of the objects the project renders, from
// one "kubectl get" per look; with --watch, looked at until all are ready.
#include <chrono>
#include <cstdint>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/deployer/preflight.hpp"
#include "internal/fanout/fanout.hpp"
#include "internal/kube/client.hpp"
#include "internal/project/project.hpp"
#include "internal/release/history.hpp"
#include "internal/status/watch.hpp"

namespace quarvel::cmd {

namespace {

const char* const kStatusLong =
    "📋 Show the cluster state of the project's objects\n"
    "\n"
    "Renders project-ci.yaml as preview does and asks the cluster for every object\n"
    "it holds, in one kubectl call. One line per object: present or missing; for a\n"
    "Deployment, StatefulSet or DaemonSet its ready, updated and available\n"
    "replicas and the rollout condition; for a Service its type and ports; for a\n"
    "Route its admitted host. The revision that the release records name as\n"
    "deployed closes the lines (see quarvel history).\n"
    "\n"
    "Exit status: 0 when every object exists and every workload is fully available,\n"
    "1 otherwise, 2 when the cluster cannot be asked.\n"
    "\n"
    "An environment bound under environments in project-ci.yaml (--env, default dev)\n"
    "is asked in its context and namespace; a different --context is refused.\n"
    "\n"
    "Examples:\n"
    "  quarvel status                    # One look at the cluster\n"
    "  quarvel status -o json            # The same as a JSON array\n"
    "  quarvel status -w --timeout 2m    # Look again until ready, at most 2 minutes\n"
    "  quarvel status -k dev-cluster     # Ask another kube context\n"
    "  quarvel status -e prod            # Ask the cluster that prod is bound to";

// Failures of status tell CI "could not tell", apart from "not ready" (1).
Error couldNotTell(const Error& error) { return error.withKind(ErrorKind::Undetermined); }

// The fields of status's options, with their defaults.
struct StatusFlags {
  TargetOptions target;
  std::string output;
  bool watch = false;
  // With --watch this bounds the whole watch; without it, the single look.
  duration::Duration timeout = std::chrono::minutes(5);
  std::string auditConfig;
  std::int64_t parallel = 4;
};

// Once per context, each line marked with its context; the table goes where
// people's lines go. With -o json the contexts' arrays make one object.
Status perContext(cli::Command& cmd, const std::vector<std::string>& contexts,
                  std::int64_t parallel, bool json) {
  // One run per context, at most parallel at once; exit statuses 0 and 1 of a run are labelled
  // "ready" and "not ready".
  fanout::Again again{contexts, parallel, {}, {{0, "ready"}, {1, "not ready"}}};
  // With json each context's output is kept so that the arrays can be joined into one object
  // below.
  again.keepOut = json;
  // The last stream is where the table goes: standard error under json, so standard output carries
  // only the combined JSON.
  auto outcomes = fanout::RunAgain(again, cmd.Out(), cmd.Err(), json ? cmd.Err() : cmd.Out());
  // A fan-out that could not run becomes Undetermined, apart from "not ready".
  if (!outcomes) return couldNotTell(outcomes.error());
  if (json) fanout::PrintJsonByContext(*outcomes, cmd.Out());
  // Answer folds the outcomes of all contexts into one status.
  return fanout::Answer(*outcomes, "status");
}

// Steps run in order: request, render, require manifests, refuse on validation findings, then ask
// one context or fan out. Every failure before asking is marked Undetermined.
Status runStatus(cli::Command& cmd, const StatusFlags& flags) {
  auto request = RequestOf(flags.target);
  if (!request) return couldNotTell(request.error());
  auto rendered = project::Render(*request);
  if (!rendered) return couldNotTell(rendered.error());
  // A project that renders no manifests gives nothing to look for, so the answer is "could not
  // tell" rather than "ready".
  if (Status some = project::RequireManifests(*rendered, "check", request->Path); !some) {
    return couldNotTell(some.error());
  }
  if (Status valid = validate::Refuse(rendered->Findings, cmd.Err(), false); !valid) {
    return couldNotTell(valid.error());
  }
  const bool json = flags.output == "json";
  const types::ProjectConfig& cfg = rendered->Config;
  // An environment bound to several contexts is fanned out; otherwise one client is made on the
  // rendered context and namespace.
  if (!rendered->Where.Contexts.empty()) {
    return perContext(cmd, rendered->Where.Contexts, flags.parallel, json);
  }
  status::WatchRequest watch;
  watch.App = cfg.App.Name;
  watch.Namespace = cfg.App.Namespace;
  watch.Manifests = rendered->Manifests;
  watch.Client = kube::NewClient(rendered->Where.Context, rendered->Where.Namespace);
  watch.Json = json;
  watch.Watch = flags.watch;
  watch.Timeout = flags.timeout;
  // Each look is built on the same client and manifests; ServedLooks writes its own messages to
  // standard error.
  watch.Look = deployer::ServedLooks(watch.Client, watch.Manifests, watch.Namespace, cmd.Err(),
                                     process::SystemRunner());
  // The closing line refers to watch.Client and cfg by reference. They stay valid because
  // status::Watch is called below while watch and rendered are both still alive.
  watch.Closing = [&client = watch.Client, &app = cfg.App.Name] {
    return release::DeployedLine(client, app, process::SystemRunner());
  };
  return status::Watch(watch, cmd.Out(), cmd.Err());
}

// The options that need no project: checked before anything is read.
Status checkedStatus(cli::Command& cmd, const StatusFlags& flags) {
  // Only json is accepted; empty means one line per object. The check runs before any file is
  // read.
  if (!flags.output.empty() && flags.output != "json") {
    return couldNotTell(Error::Format("invalid output format \"{}\" (json)", flags.output));
  }
  // A --parallel below 1 is refused even when no fan-out would happen.
  if (Status parallel = RequireParallel(flags.parallel); !parallel) {
    return couldNotTell(parallel.error());
  }
  return runStatus(cmd, flags);
}

}  // namespace

std::unique_ptr<cli::Command> NewStatusCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "status", "📋 Show the cluster state of the project's objects", kStatusLong);
  auto flags = std::make_shared<StatusFlags>();
  AddTargetFlags(*cmd, flags->target, "Environment whose binding in project-ci.yaml to use");
  cmd->AddString("output", 'o', flags->output, "Output format: json (default: one line per object)")
      .Values({"json"});
  cmd->AddBool("watch", 'w', flags->watch, "Look again every 2s until every object is ready");
  cmd->AddDuration("timeout", 0, flags->timeout,
                   "How long status may take, with --watch how long it looks (0: no limit)");
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  AddParallelFlag(*cmd, flags->parallel);
  cmd->SetHandler([flags](cli::Command& self, const std::vector<std::string>&) {
    // RecordRead takes the result of checkedStatus once it has finished, so status is recorded
    // whatever its outcome.
    return RecordRead(self,
                      {"status", flags->auditConfig, flags->target.env, flags->output == "json"},
                      checkedStatus(self, *flags));
  });
  return cmd;
}

}  // namespace quarvel::cmd
