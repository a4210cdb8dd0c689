// quarvel rollback: a recorded revision's manifests applied again.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/audit/chain.hpp"
#include "internal/deployer/preflight.hpp"
#include "internal/lifecycle/scope.hpp"
#include "internal/policy/run.hpp"
#include "internal/release/tracker.hpp"
#include "internal/rollout/rollout.hpp"

namespace quarvel::lifecycle {

namespace {

// The revision to go back to: the one asked for, or the deployed one before
// the current.
Result<const release::Record*> chosen(const release::History& history, std::int64_t revision) {
  if (revision != 0) {
    if (const release::Record* r = history.Find(revision)) return r;
    return Error(fmt::format("revision {} not found (known revisions: {})", revision,
                             detail::Known(history)),
                 ErrorKind::NotFound);
  }
  if (const release::Record* r = history.Previous()) return r;
  return Error(fmt::format("no earlier deployed revision to roll back to (known revisions: {})",
                           detail::Known(history)),
               ErrorKind::NotFound);
}

// The name kubectl rollout status takes for a workload of the revision;
// empty for the kinds that have no rollout.
std::string rolloutName(const release::Object& o) {
  if (o.Kind == "Deployment") return "deployment/" + o.Name;
  if (o.Kind == "StatefulSet") return "statefulset/" + o.Name;
  if (o.Kind == "DaemonSet") return "daemonset/" + o.Name;
  return "";
}

// Waits for the workloads of the revision, as deploy does: kubectl's lines and
// problems go to `report`, the periodic progress lines to `progress`.
Status waitFor(const kube::Client& client, const std::vector<release::Object>& objects,
               const std::string& app, const RollbackOptions& options, std::ostream& progress,
               std::ostream& report, const process::Runner& runner) {
  rollout::WaitOptions wait{options.Timeout, options.LookEvery, options.Rules};
  wait.Progress = &progress;
  for (const release::Object& o : objects) {
    std::string object = rolloutName(o);
    if (object.empty()) continue;
    if (Status ready = rollout::Wait(client, object, "app=" + app, wait, runner, report); !ready) {
      return ready.error().wrap("rollback did not become ready");
    }
  }
  return Ok();
}

// The policies of the project's policy section, checked on the revision's
// manifests as deploy checks its render: a deny violation refuses before
// anything is shown or applied. The manifests are stored ones, so no
// violation is placed in the project file, which may have changed since.
Status gate(const Scope& scope, const project::Rendered& rendered, const release::Run& run,
            std::ostream& err) {
  policy::CheckRequest request;
  request.ProjectPath = scope.ConfigPath;
  request.Config = &rendered.Config;
  request.Manifests = run.Manifests;
  request.Environment = scope.Environment;
  request.Description = run.Description;
  request.RenderedFromProject = false;
  return policy::Gate(request, err);
}

detail::Question question(std::string text) {
  return {std::move(text), true, "roll back", "🛑 Rollback cancelled"};
}

// The revision of one context that the question names, or why there is none.
Result<std::int64_t> revisionIn(const std::string& context, const std::string& ns,
                                const std::string& app, std::int64_t revision,
                                const process::Runner& runner) {
  auto history = release::History::Read(kube::NewClient(context, ns), app, runner);
  if (!history) return history.error().wrap("failed to read release history");
  auto target = chosen(*history, revision);
  if (!target) return target.error();
  if ((*target)->Manifests.empty()) {
    return Error::Format("revision {} holds no manifests to apply", (*target)->Revision);
  }
  return (*target)->Revision;
}

// "to revision 3 on contexts eu, us" when every context goes to the same
// revision, else "on contexts eu (to revision 3), us (to revision 5)".
std::string where(const std::vector<std::pair<std::string, std::int64_t>>& asked) {
  std::vector<std::string> contexts;
  std::vector<std::string> each;
  for (const auto& [context, revision] : asked) {
    contexts.push_back(context);
    each.push_back(fmt::format("{} (to revision {})", context, revision));
  }
  const bool same = std::all_of(asked.begin(), asked.end(),
                                [&](const auto& a) { return a.second == asked.front().second; });
  if (!same) return "on contexts " + detail::Listed(each);
  return fmt::format("to revision {} on contexts {}", asked.front().second,
                     detail::Listed(contexts));
}

// An environment bound to several contexts. Revision numbers belong to each
// cluster's own history, so each context's revision is chosen from its own
// records and named in the one question; a context without one fails alone,
// before the question, and is not touched. The contexts then roll back to
// the revision they were asked about, without asking again. A dry run and
// --force ask nothing: each context chooses for itself.
Status rollbackEach(const Scope& scope, const RollbackOptions& options,
                    const project::Rendered& rendered, deployer::Streams streams,
                    const process::Runner& runner, audit::Operation& op, bool& cancelled) {
  const std::string& app = rendered.Config.App.Name;
  const std::string& ns = rendered.Where.Namespace;
  audit::Subject& what = op.What();
  what.Application = app;
  what.Namespace = ns;
  what.RollbackTo = options.Revision;
  what.DryRun = options.DryRun;
  Fan fan{rendered.Where.Contexts};
  if (options.DryRun || options.Force) {
    return detail::AskThenFanOut(scope, fan, std::nullopt, streams, op, cancelled);
  }
  std::vector<std::pair<std::string, std::int64_t>> asked;
  for (const std::string& context : fan.Contexts) {
    auto revision = revisionIn(context, ns, app, options.Revision, runner);
    if (!revision) {
      fmt::print(streams.err, "{}Error: {}\n", detail::Prefix(context), revision.error().what());
      fan.Failed.push_back(context);
      continue;
    }
    asked.emplace_back(context, *revision);
    // The child goes to exactly the revision asked about.
    if (options.Revision == 0) fan.ExtraOf[context] = {std::to_string(*revision)};
  }
  // With no context left nothing is asked: the failures stand alone.
  std::optional<detail::Question> ask;
  if (!asked.empty()) {
    ask = question(fmt::format("Roll back {} in {} namespace {}?", app, ns, where(asked)));
  }
  return detail::AskThenFanOut(scope, std::move(fan), ask, streams, op, cancelled);
}

Status rollback(const Scope& scope, const RollbackOptions& options, deployer::Streams streams,
                const process::Runner& runner, audit::Operation& op, bool& cancelled) {
  std::ostream& out = streams.out;
  auto rendered = detail::Open(scope, out);
  if (!rendered) return rendered.error();
  if (!rendered->Where.Contexts.empty()) {
    return rollbackEach(scope, options, *rendered, streams, runner, op, cancelled);
  }
  const std::string& app = rendered->Config.App.Name;
  const std::string& ns = rendered->Where.Namespace;
  audit::Subject& what = op.What();
  what.Application = app;
  what.Context = rendered->Where.Context;
  what.Namespace = ns;
  kube::Client client = detail::ClientOf(*rendered);
  auto history = release::History::Read(client, app, runner);
  if (!history) return history.error().wrap("failed to read release history");
  auto target = chosen(*history, options.Revision);
  if (!target) return target.error();
  const release::Record revision = **target;
  what.RollbackTo = revision.Revision;
  what.Images = release::ImagesOf(revision.Manifests);
  what.ManifestSha256 = audit::Sha256Hex(revision.Manifests);
  what.DryRun = options.DryRun;
  if (revision.Manifests.empty()) {
    return Error::Format("revision {} holds no manifests to apply", revision.Revision);
  }
  if (Status started = op.Start(); !started) return started;

  release::Run run;
  run.App = app;
  run.Environment = scope.Environment;
  run.Context = rendered->Where.Context;
  run.Namespace = ns;
  run.Manifests = revision.Manifests;
  run.Description = fmt::format("rollback to {}", revision.Revision);
  run.Approval = scope.Given.Reference;
  if (scope.Given.Pipeline.InPipeline) {
    run.Pipeline = scope.Given.Pipeline.Describe();
    if (run.Pipeline.empty()) run.Pipeline = "pipeline";
  }
  if (rendered->Config.Release.History > 0) {
    run.Keep = static_cast<std::size_t>(rendered->Config.Release.History);
  }
  run.Prune = options.Prune;
  run.PruneReason = fmt::format("not in revision {}", revision.Revision);
  if (Status allowed = gate(scope, *rendered, run, streams.err); !allowed) return allowed;
  release::Tracker tracker(std::move(*history), run);

  if (options.DryRun) {
    fmt::print(out, "🧪 DRY RUN - No changes will be applied\n{}\n", revision.Manifests);
    tracker.ShowPrune(out);
    return Ok();
  }
  // The revision's kinds, asked of the cluster before anything is asked or
  // changed: one it no longer serves would leave half a rollback.
  if (Status served = deployer::RequireServed(revision.Manifests, client, runner, streams.err);
      !served) {
    return served;
  }
  if (!options.Force) {
    auto go = detail::Confirm(streams, question(fmt::format("Roll back {} in {} namespace to "
                                                            "revision {}?",
                                                            app, ns, revision.Revision)));
    if (!go) return go.error();
    if (!*go) {
      cancelled = true;
      return Ok();
    }
  }

  fmt::print(out, "⏪ Rolling back {} in {} to revision {}...\n", app, ns, revision.Revision);
  // Apply and the wait under one limit, as deploy's; none with --timeout 0.
  client.Within = deployer::LimitFromNow(duration::Duration::zero(), options.Timeout);
  if (Status applied = client.Apply(revision.Manifests, false, runner); !applied) {
    return applied.error().wrap("rollback failed");
  }
  Status done = Ok();
  if (options.Wait) {
    fmt::print(out, "⏳ Waiting for deployment to be ready...\n");
    done = waitFor(client, release::ObjectsOf(revision.Manifests), app, options, out, streams.err,
                   runner);
  }
  auto written = tracker.Finish(done.has_value(), runner, out, streams.err);
  if (written) {
    what.Revision = *written;
    if (options.OnRevision) options.OnRevision(*written);
  }
  if (!done) return done;
  if (written) {
    fmt::print(out, "🎉 Rolled back to revision {} (recorded as revision {})\n", revision.Revision,
               *written);
  } else {
    fmt::print(out, "🎉 Rolled back to revision {}\n", revision.Revision);
  }
  return Ok();
}

}  // namespace

Status Rollback(const Scope& scope, const RollbackOptions& options, deployer::Streams streams,
                const process::Runner& runner) {
  return detail::Audited(scope, "rollback", "rolled back", streams,
                         [&](audit::Operation& op, bool& cancelled) {
                           return rollback(scope, options, streams, runner, op, cancelled);
                         });
}

}  // namespace quarvel::lifecycle
