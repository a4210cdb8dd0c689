#include "internal/deployer/deployer.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/audit/chain.hpp"
#include "internal/audit/trail.hpp"
#include "internal/config/config.hpp"
#include "internal/deployer/preflight.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/kube/client.hpp"
#include "internal/policy/run.hpp"
#include "internal/project/project.hpp"
#include "internal/prompt/prompt.hpp"
#include "internal/release/tracker.hpp"
#include "internal/status/status.hpp"
#include "internal/text/text.hpp"
#include "internal/validate/validate.hpp"
#include "internal/yamlfile/yamlfile.hpp"

namespace quarvel::deployer {

std::vector<std::string> KnownEnvironments(const std::string& config_path) {
  std::vector<std::string> names = types::BuiltInEnvironments();
  auto cfg = config::Load(config_path);
  if (!cfg) return names;
  for (const auto& [name, binding] : cfg->Environments) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::optional<process::Deadline> LimitFromNow(duration::Duration deadline,
                                              duration::Duration timeout) {
  std::optional<duration::Duration> span;
  if (deadline > duration::Duration::zero()) {
    span = deadline;
  } else if (timeout > duration::Duration::zero()) {
    span = timeout + kDeadlineMargin;
  }
  if (!span) return std::nullopt;
  return process::Deadline{std::chrono::steady_clock::now() + *span, *span};
}

std::string TargetLine(const project::Target& where, const pipeline::Identity& pipeline) {
  std::string line = project::TargetLine(where);
  if (!pipeline.InPipeline) return line;
  line.pop_back();
  const std::string who = pipeline.Describe();
  return fmt::format("{}, pipeline{}{}\n", line, who.empty() ? "" : " ", who);
}

namespace {

// The diff of deploy --diff, under a heading; "no changes" when there are none.
Status showDiff(const kube::Client& client, const std::string& manifests,
                const process::Runner& runner, std::ostream& out) {
  auto diff = client.Diff(manifests, runner);
  if (!diff) return diff.error().wrap("failed to compare with the cluster");
  if (!diff->Changed) {
    fmt::print(out, "✅ No changes: the cluster matches the manifests\n");
    return Ok();
  }
  fmt::print(out, "📋 Changes against the cluster:\n{}", diff->Text);
  if (!diff->Text.empty() && diff->Text.back() != '\n') fmt::print(out, "\n");
  return Ok();
}

// What the steps of one run share.
struct Run {
  const std::string& configPath;
  const DeployOptions& options;
  Streams streams;
  const process::Runner& runner;
  // The project as governance read it, for the render.
  std::optional<validate::Project> project;
  std::optional<project::Rendered> rendered;
  std::optional<kube::Client> client;
  audit::Operation& audit;
  bool finished = false;         // a step ended the run with success (dry run, answer no)
  bool cancelled = false;        // the answer was no
  bool createNamespace = false;  // the preflight found it missing, and it is to be made
  // The release history, read once: before the apply, or for the dry run
  // and the diff to show what would be pruned.
  std::optional<release::Tracker> tracker;
};

// What the release record of this deploy holds about it.
release::Run releaseRun(const Run& run) {
  const project::Rendered& rendered = *run.rendered;
  release::Run r;
  r.App = rendered.Config.App.Name;
  r.Environment = run.options.Environment;
  r.Context = rendered.Where.Context;
  r.Namespace = rendered.Where.Namespace;
  // The file was just read; a change since then only leaves the digest out.
  if (auto bytes = fsutil::ReadFile(run.configPath, yamlfile::kMaxFileSize))
    r.ProjectSha256 = release::Sha256Hex(*bytes);
  r.Manifests = rendered.Manifests;
  r.Description = run.options.Description;
  r.Approval = run.options.Approval;
  if (run.options.Pipeline.InPipeline) {
    r.Pipeline = run.options.Pipeline.Describe();
    if (r.Pipeline.empty()) r.Pipeline = "pipeline";
  }
  if (rendered.Config.Release.History > 0) {
    r.Keep = static_cast<std::size_t>(rendered.Config.Release.History);
  }
  r.Prune = run.options.Prune;
  r.PruneReason = "no longer in " + run.configPath;
  return r;
}

release::Tracker& track(Run& run) {
  if (!run.tracker) {
    run.tracker =
        release::Tracker::Begin(*run.client, releaseRun(run), run.runner, run.streams.err);
  }
  return *run.tracker;
}

// What would be pruned, for the dry run and the diff.
void showPrune(Run& run) {
  if (run.options.Prune) track(run).ShowPrune(run.streams.out);
}

// Governance comes first so a refused environment is refused even in a dry
// run and without a project file; it reads the file once for the render.
Status governance(Run& run) {
  const DeployOptions& o = run.options;
  auto project = Govern(run.configPath, o.Environment, {o.Approval, o.Pipeline}, run.streams.out);
  if (!project) return project.error();
  run.project = std::move(*project);
  return Ok();
}

// The start event, with what the render says is about to be deployed:
// before anything is checked against the cluster, shown, asked or applied.
Status startAudit(Run& run) {
  const project::Rendered& rendered = *run.rendered;
  audit::Subject& what = run.audit.What();
  what.Application = rendered.Config.App.Name;
  // Bound to several contexts, this run acts on none itself: each context's
  // run records its own, as rollback and delete do.
  if (rendered.Where.Contexts.empty()) what.Context = rendered.Where.Context;
  what.Namespace = rendered.Where.Namespace;
  what.Images = release::ImagesOf(rendered.Manifests);
  what.ManifestSha256 = audit::Sha256Hex(rendered.Manifests);
  return run.audit.Start();
}

Status render(Run& run) {
  const DeployOptions& o = run.options;
  if (o.OverridesError) return *o.OverridesError;
  project::Request request{run.configPath, o.Overrides, o.Environment, o.Context};
  auto rendered =
      run.project ? project::Render(std::move(*run.project), request) : project::Render(request);
  run.project.reset();
  if (!rendered) return rendered.error();
  run.rendered = std::move(*rendered);
  // An empty text would reach kubectl as "error: no objects passed to apply".
  return project::RequireManifests(*run.rendered, "deploy", run.configPath);
}

// The policy gate on what is about to be deployed; nothing when no policy
// is configured.
Status checkPolicies(Run& run) {
  policy::CheckRequest request;
  policy::AddNamed(request, run.options.Policies);
  request.ProjectPath = run.configPath;
  request.Config = &run.rendered->Config;
  request.Manifests = run.rendered->Manifests;
  request.Environment = run.options.Environment;
  request.Overrides = run.options.Overrides;
  return policy::Gate(request, run.streams.err);
}

// The checks of `quarvel validate` on the rendered record, after load and
// render failures have had their own messages and before anything is shown,
// asked or applied.
Status check(Run& run) { return validate::Refuse(run.rendered->Findings, run.streams.err, true); }

Status confirm(Run& run);

// Writes each line of `text` after `prefix`.
void printPrefixed(const std::string& text, const std::string& prefix, std::ostream& to) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size() - 1;
    fmt::print(to, "{}{}", prefix, std::string_view(text).substr(start, end - start + 1));
    start = end + 1;
  }
  if (!text.empty() && text.back() != '\n') fmt::print(to, "\n");
}

// deploy --diff with a question: every context's changes (and what would be
// pruned there) before it, so that the answer covers what was shown. Gives
// --diff=false for each context shown, so that its own run does not show
// them again; a context whose changes could not be read keeps --diff and
// meets the same failure, before it applies, in its own run.
ContextArgs showEachDiff(Run& run) {
  const project::Target& where = run.rendered->Where;
  ContextArgs quiet;
  for (const std::string& context : where.Contexts) {
    std::ostringstream out;
    std::ostringstream err;
    kube::Client client = kube::NewClient(context, where.Namespace);
    client.Within = LimitFromNow(run.options.Deadline, run.options.Timeout);
    if (Status shown = showDiff(client, run.rendered->Manifests, run.runner, out); shown) {
      if (run.options.Prune) {
        release::Tracker::Begin(client, releaseRun(run), run.runner, err).ShowPrune(out);
      }
      quiet[context] = {"--diff=false"};
    } else {
      fmt::print(err, "⚠️ Changes not shown: {}\n", shown.error().what());
    }
    const std::string prefix = fmt::format("[{}] ", text::ForTerminal(context));
    printPrefixed(out.str(), prefix, run.streams.out);
    printPrefixed(err.str(), prefix, run.streams.err);
  }
  return quiet;
}

// An environment bound to several contexts: one question here, then one
// deploy per context that does not ask again.
Status fanOut(Run& run) {
  const project::Target& where = run.rendered->Where;
  ContextArgs extraOf;
  if (!run.options.DryRun) {
    if (run.options.Diff && !run.options.Force) extraOf = showEachDiff(run);
    if (Status asked = confirm(run); !asked || run.finished) return asked;
  }
  run.finished = true;
  return run.options.FanOut(where.Contexts, extraOf);
}

Status target(Run& run) {
  const project::Target& where = run.rendered->Where;
  if (!where.Contexts.empty() && run.options.FanOut) return fanOut(run);
  if (Status one = project::RequireOneContext(where, run.options.Environment); !one) return one;
  run.client = kube::NewClient(where.Context, where.Namespace);
  if (where.Bound || run.options.Pipeline.InPipeline) {
    fmt::print(run.streams.out, "{}", TargetLine(where, run.options.Pipeline));
  }
  return Ok();
}

// The limit of the diff, and of apply and the wait together, from now: an
// API server that never answers must not keep the run (and a pipeline)
// waiting for ever.
std::optional<process::Deadline> limitFromNow(const DeployOptions& o) {
  return LimitFromNow(o.Deadline, o.Timeout);
}

// The diff of deploy --diff, under its own limit.
Status diffUnderLimit(Run& run) {
  kube::Client differ = *run.client;
  differ.Within = limitFromNow(run.options);
  return showDiff(differ, run.rendered->Manifests, run.runner, run.streams.out);
}

Status dryRun(Run& run) {
  if (!run.options.DryRun) return Ok();
  const std::string& manifests = run.rendered->Manifests;
  fmt::print(run.streams.out, "🧪 DRY RUN - No changes will be applied\n{}\n", manifests);
  run.finished = true;
  if (run.options.Diff) {
    if (Status shown = diffUnderLimit(run); !shown) return shown;
  }
  showPrune(run);
  return Ok();
}

// Before anything runs: an image the kubelet can pull, kinds the cluster
// serves, a namespace to apply into.
Status preflight(Run& run) {
  const project::Rendered& r = *run.rendered;
  // Under a limit of its own, as the diff: a kubectl that waits must not
  // keep the run before it has changed anything.
  kube::Client looker = *run.client;
  looker.Within = limitFromNow(run.options);
  auto create = LookBeforeChanges(r.Config, r.Manifests, run.options.Overrides, looker,
                                  run.options.CreateNamespace || r.Where.CreateNamespace,
                                  run.runner, run.streams.err);
  if (!create) return create.error();
  run.createNamespace = *create;
  return Ok();
}

Status showChanges(Run& run) {
  if (!run.options.Diff) return Ok();
  if (Status shown = diffUnderLimit(run); !shown) return shown;
  showPrune(run);
  return Ok();
}

// The release history before the apply; a cluster that will not show it
// costs a warning, never the deploy.
Status readHistory(Run& run) {
  track(run);
  return Ok();
}

Status confirm(Run& run) {
  if (run.options.Force) return Ok();
  const types::AppConfig& app = run.rendered->Config.App;
  prompt::Prompter ask(run.streams.in, run.streams.out, run.streams.echoed);
  auto confirmed =
      ask.Confirm(fmt::format("Deploy {} to {} namespace?", app.Name, app.Namespace), true);
  if (!confirmed) {
    // A bare "EOF" does not tell a script what to do about it.
    if (prompt::IsEndOfInput(confirmed.error())) {
      return Error("confirmation needed but input ended (use --force to deploy without asking)");
    }
    return confirmed.error();
  }
  if (!*confirmed) {
    fmt::print(run.streams.out, "🛑 Deployment cancelled\n");
    run.finished = true;
    run.cancelled = true;
  }
  return Ok();
}

Status applyManifests(Run& run) {
  const types::AppConfig& app = run.rendered->Config.App;
  fmt::print(run.streams.out, "🚀 Deploying {} to {}...\n", app.Name, app.Namespace);
  // One deadline for apply and the wait together, counted from here: the
  // time the question took is the user's.
  run.client->Within = limitFromNow(run.options);
  if (run.createNamespace) {
    if (Status made = kube::CreateNamespace(*run.client, run.runner); !made) {
      return made.error().wrapf("failed to create namespace {}: {}", run.client->Namespace);
    }
  }
  if (Status applied = run.client->Apply(run.rendered->Manifests, false, run.runner); !applied) {
    return applied.error().wrap("deployment failed");
  }
  return Ok();
}

Status awaitWorkloads(Run& run) {
  const types::ProjectConfig& cfg = run.rendered->Config;
  if (!run.options.Wait ||
      (!cfg.Deployment.Enabled && !cfg.DaemonSet.Enabled && !cfg.StatefulSet.Enabled)) {
    return Ok();
  }
  fmt::print(run.streams.out, "⏳ Waiting for deployment to be ready...\n");
  rollout::WaitOptions options{run.options.Timeout, run.options.LookEvery, run.options.Rules};
  options.Progress = &run.streams.out;  // between kubectl's own lines
  // The pods of every workload carry the app label.
  const std::string selector = "app=" + cfg.App.Name;
  std::vector<std::string> objects;
  if (cfg.Deployment.Enabled) objects.push_back("deployment/" + cfg.App.Name);
  if (cfg.StatefulSet.Enabled) objects.push_back("statefulset/" + cfg.App.Name);
  if (cfg.DaemonSet.Enabled) objects.push_back("daemonset/" + cfg.App.Name + "-daemon");
  for (const std::string& object : objects) {
    if (Status ready =
            rollout::Wait(*run.client, object, selector, options, run.runner, run.streams.err);
        !ready) {
      return ready.error().wrap("deployment did not become ready");
    }
    // kubectl follows whatever rollout is current: a deploy that applied
    // after this one may be what just finished.
    const std::size_t slash = object.find('/');
    const std::vector<std::string> applied = status::TemplateImagesOf(
        run.rendered->Manifests, object.substr(0, slash), object.substr(slash + 1));
    if (Status ours =
            rollout::RequireOwnRollout(*run.client, object, applied, run.runner, run.streams.err);
        !ours) {
      return ours;
    }
  }
  return Ok();
}

// The wait, then the prune and the record of how it ended (a failed apply
// is not recorded: the cluster that did not take the manifests is unlikely
// to take the record, and waiting for it to say so would only delay the
// error).
Status waitForRollout(Run& run) {
  Status done = awaitWorkloads(run);
  auto revision = track(run).Finish(done.has_value(), run.runner, run.streams.out, run.streams.err);
  if (revision) {
    run.audit.What().Revision = *revision;
    if (run.options.OnRevision) run.options.OnRevision(*revision);
  }
  return done;
}

Status report(Run& run) {
  const types::ProjectConfig& cfg = run.rendered->Config;
  fmt::print(run.streams.out, "🎉 Deployment completed successfully!\n");
  if (cfg.Route.Enabled)
    fmt::print(run.streams.out, "🌐 Application URL: https://{}\n", cfg.Route.Host);
  return Ok();
}

struct Step {
  const char* name;
  Status (*run)(Run&);
  bool refuses = false;  // its failure is a refusal rather than a fault
};

// Deploy's steps in order; each may end the run with an error, or with
// success by setting `finished`.
constexpr Step kSteps[] = {
    {"governance", governance, true},
    {"render", render},
    {"audit", startAudit},
    {"policy", checkPolicies, true},
    {"check", check, true},
    {"target", target},
    {"dry run", dryRun},
    {"preflight", preflight},
    {"diff", showChanges},
    {"confirm", confirm},
    {"history", readHistory},
    {"apply", applyManifests},
    {"wait", waitForRollout},
    {"report", report},
};

}  // namespace

std::vector<std::string> StepNames() {
  std::vector<std::string> names;
  for (const Step& step : kSteps) names.emplace_back(step.name);
  return names;
}

Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams) {
  return Deploy(config_path, options, streams, process::SystemRunner());
}

Status Deploy(const std::string& config_path, const DeployOptions& options, Streams streams,
              const process::Runner& runner) {
  // An audit trail that was asked for and cannot be opened refuses before
  // anything else, as one that cannot take the start event does.
  auto trail = audit::Trail::Open({config_path, options.AuditConfig}, streams.out);
  if (!trail) {
    return Error(
        fmt::format("audit trail unavailable: {}; nothing was deployed", trail.error().what()));
  }
  audit::Operation op(*trail, "deploy", "deployed");
  op.What().Environment = options.Environment;
  op.What().Context = options.Context;
  op.What().DryRun = options.DryRun;
  op.What().Approval = options.Approval;
  Run run{config_path,  options, streams, runner, std::nullopt, std::nullopt,
          std::nullopt, op,      false,   false,  false,        std::nullopt};
  for (const Step& step : kSteps) {
    if (Status done = step.run(run); !done) {
      return op.Finish(step.refuses ? audit::Outcome::Refused : audit::Outcome::Failed, done,
                       streams.err);
    }
    if (run.finished) break;
  }
  return op.Finish(run.cancelled ? audit::Outcome::Cancelled : audit::Outcome::Success, Ok(),
                   streams.err);
}

}  // namespace quarvel::deployer
