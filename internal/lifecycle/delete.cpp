// quarvel delete: the application's objects and its records removed.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/audit/chain.hpp"
#include "internal/lifecycle/scope.hpp"
#include "internal/release/tracker.hpp"
#include "internal/text/text.hpp"

namespace quarvel::lifecycle {

namespace {

// The rendered objects, then those the records list that the render lacks.
std::vector<release::Object> objectsToDelete(const project::Rendered& rendered,
                                             const std::optional<release::History>& history) {
  std::vector<release::Object> objects = release::ObjectsOf(rendered.Manifests);
  if (history) {
    std::vector<release::Object> recorded = history->Orphans(objects);
    objects.insert(objects.end(), recorded.begin(), recorded.end());
  }
  return release::GroupByType(std::move(objects));
}

// The context by name: kubectl's current one when none is chosen.
std::string contextName(const kube::Client& client, const process::Runner& runner) {
  if (!client.Context.empty()) return text::ForTerminal(client.Context);
  auto current = client.CurrentContext(runner);
  return current && !current->empty() ? text::ForTerminal(*current) : "kubectl's current context";
}

detail::Question question(std::string text) {
  return {std::move(text), false, "delete", "🛑 Delete cancelled"};
}

// What one cluster is to lose, as named before the question.
struct Doomed {
  std::optional<release::History> history;
  std::vector<release::Object> objects;
  bool records = false;  // the release records go too
};

// Reads the cluster's records and names the context, the namespace and
// every object to delete, each line after `prefix`.
Doomed named(const project::Rendered& rendered, const kube::Client& client,
             const DeleteOptions& options, const std::string& prefix,
             const deployer::Streams& streams, const process::Runner& runner) {
  const std::string& app = rendered.Config.App.Name;
  Doomed doomed;
  // Without the records, what the render holds can still go.
  if (auto read = release::History::Read(client, app, runner)) {
    doomed.history = std::move(*read);
  } else {
    fmt::print(
        streams.err,
        "{}⚠️ Release history unavailable: {}; deleting only what project-ci.yaml renders\n",
        prefix, read.error().what());
  }
  doomed.objects = objectsToDelete(rendered, doomed.history);
  doomed.records = doomed.history && !options.KeepHistory && !doomed.history->Records().empty();

  std::ostream& out = streams.out;
  fmt::print(out, "{}🗑️ Deleting {} from context {}, namespace {}:\n", prefix, app,
             contextName(client, runner), rendered.Where.Namespace);
  for (const release::Object& o : doomed.objects) {
    fmt::print(out, "{}   {}\n", prefix, release::Named(o));
  }
  if (doomed.records) {
    for (const release::Record& r : doomed.history->Records()) {
      fmt::print(out, "{}   secret/{} (release record)\n", prefix,
                 release::SecretName(app, r.Revision));
    }
  }
  return doomed;
}

// What the audit events say of the deletion.
void describe(audit::Subject& what, const project::Rendered& rendered,
              const DeleteOptions& options) {
  what.Application = rendered.Config.App.Name;
  what.Namespace = rendered.Where.Namespace;
  what.Images = release::ImagesOf(rendered.Manifests);
  what.ManifestSha256 = audit::Sha256Hex(rendered.Manifests);
  what.DryRun = options.DryRun;
}

// An environment bound to several contexts: every context's objects named,
// one question for them all, then each context deleted from without asking
// again. A dry run and --force ask nothing.
Status removeEach(const Scope& scope, const DeleteOptions& options,
                  const project::Rendered& rendered, deployer::Streams streams,
                  const process::Runner& runner, audit::Operation& op, bool& cancelled) {
  const std::string& ns = rendered.Where.Namespace;
  describe(op.What(), rendered, options);
  const std::vector<std::string>& contexts = rendered.Where.Contexts;
  std::optional<detail::Question> ask;
  if (!options.DryRun && !options.Force) {
    for (const std::string& context : contexts) {
      named(rendered, kube::NewClient(context, ns), options, detail::Prefix(context), streams,
            runner);
    }
    ask = question(fmt::format("Delete {} from namespace {} on contexts {}?",
                               rendered.Config.App.Name, ns, detail::Listed(contexts)));
  }
  return detail::AskThenFanOut(scope, {contexts}, ask, streams, op, cancelled);
}

Status remove(const Scope& scope, const DeleteOptions& options, deployer::Streams streams,
              const process::Runner& runner, audit::Operation& op, bool& cancelled) {
  std::ostream& out = streams.out;
  auto rendered = detail::Open(scope, out);
  if (!rendered) return rendered.error();
  if (!rendered->Where.Contexts.empty()) {
    return removeEach(scope, options, *rendered, streams, runner, op, cancelled);
  }
  const std::string& app = rendered->Config.App.Name;
  const std::string& ns = rendered->Where.Namespace;
  kube::Client client = detail::ClientOf(*rendered);
  audit::Subject& what = op.What();
  describe(what, *rendered, options);

  Doomed doomed = named(*rendered, client, options, "", streams, runner);
  const std::optional<release::History>& history = doomed.history;
  const std::vector<release::Object>& objects = doomed.objects;
  const bool records = doomed.records;
  if (!client.Context.empty()) what.Context = contextName(client, runner);
  if (Status started = op.Start(); !started) return started;
  if (options.DryRun) {
    fmt::print(out, "🧪 DRY RUN - Nothing was deleted\n");
    return Ok();
  }
  if (!options.Force) {
    auto go =
        detail::Confirm(streams, question(fmt::format("Delete {} from namespace {}?", app, ns)));
    if (!go) return go.error();
    if (!*go) {
      cancelled = true;
      return Ok();
    }
  }

  Status deleted = release::DeleteObjects(
      client, objects, options.Wait, runner, [&out](const release::Object& o) {
        fmt::print(out, "🗑️ Deleted {}\n", release::Named(o));
      });
  // The records stay while an object stays: a second try still knows it.
  if (!deleted) return deleted.error().wrap("delete failed");
  if (records) {
    if (Status gone = history->DeleteAll(runner); !gone) {
      return gone.error().wrap("failed to delete the release records");
    }
    const std::size_t count = history->Records().size();
    fmt::print(out, "🗑️ Deleted {} release record{}\n", count, count == 1 ? "" : "s");
  }
  fmt::print(out, "✅ {} removed from namespace {}\n", app, ns);
  return Ok();
}

}  // namespace

Status Delete(const Scope& scope, const DeleteOptions& options, deployer::Streams streams,
              const process::Runner& runner) {
  return detail::Audited(scope, "delete", "deleted", streams,
                         [&](audit::Operation& op, bool& cancelled) {
                           return remove(scope, options, streams, runner, op, cancelled);
                         });
}

}  // namespace quarvel::lifecycle
