/*
 * Wraps a deploy or rollback with its release history. Begin or the constructor reads the manifest
 * objects and holds the history, ShowPrune lists what would go, and Finish prunes and writes the
 * record once the apply is over. The history is optional throughout: when Begin could not read it,
 * orphans() is empty and Finish writes nothing and returns no revision.
 */
#include "internal/release/tracker.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/pipeline/pipeline.hpp"
#include "internal/status/status.hpp"

namespace quarvel::release {

std::vector<Object> ObjectsOf(const std::string& manifests) {
  std::vector<Object> objects;
  auto refs = status::ObjectsOf(manifests, "");
  if (!refs) return objects;
  for (const status::ObjectRef& ref : *refs)
    objects.push_back({ref.ApiVersion, ref.Kind, ref.Name});
  return objects;
}

Tracker Tracker::Begin(const kube::Client& client, Run run, const process::Runner& runner,
                       std::ostream& err) {
  Tracker tracker;
  // Read from run.Manifests before `run` is moved into the tracker; after the move the string
  // could no longer be relied on.
  tracker.objects_ = ObjectsOf(run.Manifests);
  tracker.run_ = std::move(run);
  auto history = History::Read(client, tracker.run_.App, runner);
  if (!history) {
    fmt::print(err, "⚠️ Release history unavailable: {}; going on without history or prune\n",
               history.error().what());
    return tracker;
  }
  tracker.history_ = std::move(*history);
  return tracker;
}

// Members initialise in declaration order (history_, run_, objects_), so run_.Manifests is already
// in place when ObjectsOf reads it; reordering those fields would break this.
Tracker::Tracker(History history, Run run)
    : history_(std::move(history)), run_(std::move(run)), objects_(ObjectsOf(run_.Manifests)) {}

std::vector<Object> Tracker::orphans() const {
  if (!history_ || !run_.Prune) return {};
  return history_->Orphans(objects_);
}

void Tracker::ShowPrune(std::ostream& out) const {
  for (const Object& o : orphans()) {
    fmt::print(out, "🧹 Would prune {} ({})\n", Named(o), run_.PruneReason);
  }
}

std::optional<std::int64_t> Tracker::Finish(bool succeeded, const process::Runner& runner,
                                            std::ostream& out, std::ostream& err) {
  if (!history_) return std::nullopt;
  Record record;
  record.Objects = objects_;
  // A failed run skips pruning and records only the objects it applied.
  if (succeeded) {
    // What stays (kept by --prune=false, or a delete that failed) is listed
    // in the new record too, so that a later deploy or delete still knows it.
    std::vector<Object> left = history_->Orphans(objects_);
    if (run_.Prune) {
      std::vector<Object> pruned;
      Status done = DeleteObjects(history_->Client(), left, true, runner, [&](const Object& o) {
        fmt::print(out, "🧹 Pruned {} ({})\n", Named(o), run_.PruneReason);
        pruned.push_back(o);
      });
      if (!done) fmt::print(err, "⚠️ Prune incomplete: {}\n", done.error().what());
      // Only orphans the callback reported as deleted are dropped: with orphans A and B where B's
      // delete fails, B stays and is recorded next to the current objects.
      std::erase_if(left, [&pruned](const Object& o) {
        return std::find(pruned.begin(), pruned.end(), o) != pruned.end();
      });
    }
    record.Objects.insert(record.Objects.end(), left.begin(), left.end());
  }
  record.Time = NowUtc();
  record.User = pipeline::LocalUser();
  record.Host = pipeline::HostName();
  record.Environment = run_.Environment;
  record.Context = run_.Context;
  record.Namespace = run_.Namespace;
  record.ProjectSha256 = run_.ProjectSha256;
  record.Manifests = run_.Manifests;
  record.Images = ImagesOf(run_.Manifests);
  record.Description = run_.Description;
  record.Approval = run_.Approval;
  record.Pipeline = run_.Pipeline;
  record.Outcome = succeeded ? kDeployed : kFailed;
  auto added = history_->Add(std::move(record), run_.Keep, runner);
  if (!added) {
    fmt::print(err, "⚠️ Release record not written: {}\n", added.error().what());
    return std::nullopt;
  }
  return *added;
}

std::string NowUtc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The format yields 20 characters plus the terminator, well inside 32 bytes.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace quarvel::release
