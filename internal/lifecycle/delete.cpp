// quarvel delete: the application's objects and its records removed.
#include <algorithm>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/audit/chain.hpp"
#include "internal/lifecycle/scope.hpp"
#include "internal/prompt/prompt.hpp"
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

Status remove(const Scope& scope, const DeleteOptions& options, deployer::Streams streams,
              const process::Runner& runner, audit::Operation& op, bool& cancelled) {
  std::ostream& out = streams.out;
  auto rendered = detail::Open(scope, out);
  if (!rendered) return rendered.error();
  const std::string& app = rendered->Config.App.Name;
  const std::string& ns = rendered->Where.Namespace;
  kube::Client client = detail::ClientOf(*rendered);
  audit::Subject& what = op.What();
  what.Application = app;
  what.Namespace = ns;
  what.Images = release::ImagesOf(rendered->Manifests);
  what.ManifestSha256 = audit::Sha256Hex(rendered->Manifests);
  what.DryRun = options.DryRun;

  // Without the records, what the render holds can still go.
  std::optional<release::History> history;
  if (auto read = release::History::Read(client, app, runner)) {
    history = std::move(*read);
  } else {
    fmt::print(
        streams.err,
        "⚠️ Release history unavailable: {}; deleting only what project-ci.yaml renders\n",
        read.error().what());
  }
  const std::vector<release::Object> objects = objectsToDelete(*rendered, history);
  const bool records = history && !options.KeepHistory && !history->Records().empty();

  const std::string context = contextName(client, runner);
  if (!client.Context.empty()) what.Context = context;
  fmt::print(out, "🗑️ Deleting {} from context {}, namespace {}:\n", app, context, ns);
  for (const release::Object& o : objects) fmt::print(out, "   {}\n", release::Named(o));
  if (records) {
    for (const release::Record& r : history->Records()) {
      fmt::print(out, "   secret/{} (release record)\n", release::SecretName(app, r.Revision));
    }
  }
  if (Status started = op.Start(); !started) return started;
  if (options.DryRun) {
    fmt::print(out, "🧪 DRY RUN - Nothing was deleted\n");
    return Ok();
  }
  if (!options.Force) {
    auto confirmed = prompt::Prompter(streams.in, out, streams.echoed)
                         .Confirm(fmt::format("Delete {} from namespace {}?", app, ns), false);
    if (!confirmed) {
      if (prompt::IsEndOfInput(confirmed.error())) {
        return Error("confirmation needed but input ended (use --force to delete without asking)");
      }
      return confirmed.error();
    }
    if (!*confirmed) {
      fmt::print(out, "🛑 Delete cancelled\n");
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
    fmt::print(out, "🗑️ Deleted {} release records\n", history->Records().size());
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
