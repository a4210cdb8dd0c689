// quarvel status: the cluster state of the objects the project renders, from
// one "kubectl get" per look; with --watch, looked at until all are ready.
#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/deployer/preflight.hpp"
#include "internal/fanout/fanout.hpp"
#include "internal/kube/client.hpp"
#include "internal/project/project.hpp"
#include "internal/release/history.hpp"
#include "internal/status/status.hpp"
#include "internal/text/text.hpp"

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

// Time between two looks of --watch.
constexpr std::chrono::seconds kWatchInterval{2};

// Failures of status tell CI "could not tell", apart from "not ready" (1).
Error couldNotTell(const Error& error) { return error.withKind(ErrorKind::Undetermined); }

// One line per kind of `objects` on `err`: the kinds the cluster does not
// serve, with the project key that renders each.
void reportUnserved(const std::vector<status::ObjectRef>& objects, std::ostream& err) {
  kube::ServedKinds none;
  for (const deployer::UnservedKind& u : deployer::UnservedKinds(objects, none)) {
    err << fmt::format("⚠️  {}\n", deployer::UnservedMessage(u));
  }
  err.flush();
}

// One look at the cluster per call. After a failed look it asks once which
// kinds the cluster serves: the objects of kinds it does not serve are
// missing (reported on `err`), and the rest is asked without them.
struct Asker {
  const kube::Client& client;
  const std::string& manifests;
  const std::string& ns;
  std::ostream& err;
  std::optional<deployer::ServedSplit> split{};
  bool discovered = false;

  Result<std::string> Look() {
    const std::string& asked = split ? split->Manifests : manifests;
    auto answer = asked.empty() ? Result<std::string>(std::string()) : client.Get(asked);
    if (answer || discovered) return answer;
    discovered = true;
    split = deployer::SplitByServed(manifests, ns, client, process::SystemRunner());
    if (!split) return answer;
    reportUnserved(split->Unserved, err);
    return Look();
  }
};

// "📦 Revision 3 deployed at 2026-12-14T18:55:00Z by ana": the revision
// the records name as deployed. Records that cannot be read leave it out:
// they are auxiliary to the cluster's own state.
// Machine output (`json`) leaves it out.
void showRevision(const kube::Client& client, const std::string& app, bool json,
                  std::ostream& out) {
  if (json) return;
  auto history = release::History::Read(client, app, process::SystemRunner());
  if (!history) return;
  if (const release::Record* current = history->Current()) {
    std::string by = current->User.empty() ? "" : " by " + current->User;
    fmt::print(out, "📦 Revision {} deployed at {}{}\n", current->Revision, current->Time, by);
  }
}

// The fields of status's options, with their defaults.
struct StatusFlags {
  TargetOptions target;
  std::string output;
  bool watch = false;
  duration::Duration timeout = std::chrono::minutes(5);
  std::string auditConfig;
  std::int64_t parallel = 4;
};

// Once per context, each line marked with its context; the table goes where
// people's lines go.
Status perContext(cli::Command& cmd, const std::vector<std::string>& contexts,
                  std::int64_t parallel, bool json) {
  fanout::Again again{contexts, parallel, {}, {{0, "ready"}, {1, "not ready"}}};
  auto outcomes = fanout::RunAgain(again, cmd.Out(), cmd.Err(), json ? cmd.Err() : cmd.Out());
  if (!outcomes) return couldNotTell(outcomes.error());
  return fanout::Answer(*outcomes, "status");
}

// The timeout of status: it bounds each look as well as the watch, so that
// a kubectl that waits (for a login, for a server that never answers) cannot
// keep the run for ever. 0 is no limit.
struct Limit {
  using Clock = std::chrono::steady_clock;
  duration::Duration timeout;
  Clock::time_point end;

  explicit Limit(duration::Duration t)
      : timeout(t),
        end(t > duration::Duration::zero() ? Clock::now() + t : Clock::time_point::max()) {}
  bool Set() const { return timeout > duration::Duration::zero(); }
  // The deadline of the next look.
  void Arm(kube::Client& client) const {
    if (Set()) client.Within = process::Deadline{Clock::now() + timeout, timeout};
  }
  // How long to wait before the next look of a watch.
  duration::Duration Pause(Clock::time_point now) const {
    return Set() ? std::min<duration::Duration>(kWatchInterval, end - now)
                 : duration::Duration(kWatchInterval);
  }
};

// "📋 Status of shop in namespace shop (context c)"; the context as the
// command line or the binding gave it, escaped.
std::string headingOf(const types::ProjectConfig& cfg, const kube::Client& client) {
  std::string where = cfg.App.Namespace.empty() ? "" : " in namespace " + cfg.App.Namespace;
  if (!client.Context.empty()) where += " (context " + text::ForTerminal(client.Context) + ")";
  return fmt::format("📋 Status of {}{}\n", cfg.App.Name, where);
}

Status runStatus(cli::Command& cmd, const StatusFlags& flags) {
  const std::string& output = flags.output;
  std::ostream& out = cmd.Out();
  const bool json = output == "json";
  const bool watch = flags.watch;
  const duration::Duration timeout = flags.timeout;

  auto request = RequestOf(flags.target);
  if (!request) return couldNotTell(request.error());
  auto rendered = project::Render(*request);
  if (!rendered) return couldNotTell(rendered.error());
  if (Status some = project::RequireManifests(*rendered, "check", request->Path); !some) {
    return couldNotTell(some.error());
  }
  if (Status valid = validate::Refuse(rendered->Findings, cmd.Err(), false); !valid) {
    return couldNotTell(valid.error());
  }
  const types::ProjectConfig& cfg = rendered->Config;
  auto objects = status::ObjectsOf(rendered->Manifests, cfg.App.Namespace);
  if (!objects) return couldNotTell(objects.error());
  if (!rendered->Where.Contexts.empty()) {
    return perContext(cmd, rendered->Where.Contexts, flags.parallel, json);
  }
  kube::Client client = kube::NewClient(rendered->Where.Context, rendered->Where.Namespace);

  if (!json) fmt::print(out, "{}", headingOf(cfg, client));
  const Limit limit(timeout);
  std::string shown;
  Asker ask{client, rendered->Manifests, cfg.App.Namespace, cmd.Err()};
  while (true) {
    limit.Arm(client);
    auto answer = ask.Look();
    if (!answer) return couldNotTell(answer.error().wrap("failed to get status"));
    auto statuses = status::Evaluate(*objects, *answer);
    if (!statuses) return couldNotTell(statuses.error());
    const bool ready = status::AllReady(*statuses);

    // A watch shows a look only when it differs from the one before.
    std::string text = status::FormatLines(*statuses) + status::Summary(*statuses);
    if (!json && text != shown) {
      fmt::print(out, "{}{}", shown.empty() ? "" : "\n", text);
      out.flush();
      shown = text;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!watch || ready || now >= limit.end) {
      if (json) fmt::print(out, "{}", status::FormatJson(*statuses));
      showRevision(client, cfg.App.Name, json, out);
      if (watch && !ready) {
        // Machine output keeps standard output to itself.
        (json ? cmd.Err() : out) << fmt::format("⏳ Still not ready after {}\n",
                                                duration::Format(timeout));
      }
      return ready ? Ok() : Status(Error::Negative());
    }
    std::this_thread::sleep_for(limit.Pause(now));
  }
}

// The options that need no project: checked before anything is read.
Status checkedStatus(cli::Command& cmd, const StatusFlags& flags) {
  if (!flags.output.empty() && flags.output != "json") {
    return couldNotTell(Error::Format("invalid output format \"{}\" (json)", flags.output));
  }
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
    return RecordRead(self,
                      {"status", flags->auditConfig, flags->target.env, flags->output == "json"},
                      checkedStatus(self, *flags));
  });
  return cmd;
}

}  // namespace quarvel::cmd
