#include "internal/release/tracker.hpp"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <fmt/ostream.h>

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
  if (succeeded) {
    Status pruned =
        DeleteObjects(history_->Client(), orphans(), true, runner, [&](const Object& o) {
          fmt::print(out, "🧹 Pruned {} ({})\n", Named(o), run_.PruneReason);
        });
    if (!pruned) fmt::print(err, "⚠️ Prune incomplete: {}\n", pruned.error().what());
  }
  Record record;
  record.Time = NowUtc();
  record.User = CurrentUser();
  record.Host = HostName();
  record.Environment = run_.Environment;
  record.Context = run_.Context;
  record.Namespace = run_.Namespace;
  record.ProjectSha256 = run_.ProjectSha256;
  record.Manifests = run_.Manifests;
  record.Objects = objects_;
  record.Images = ImagesOf(run_.Manifests);
  record.Description = run_.Description;
  record.Outcome = succeeded ? kDeployed : kFailed;
  auto added = history_->Add(std::move(record), run_.Keep, runner);
  if (!added) {
    fmt::print(err, "⚠️ Release record not written: {}\n", added.error().what());
    return std::nullopt;
  }
  return *added;
}

std::string CurrentUser() {
  // The environment's names: the user database would need the system's
  // name-service libraries, which a static binary cannot load.
  for (const char* name : {"USER", "LOGNAME"}) {
    if (const char* user = std::getenv(name); user && *user) return user;
  }
  return std::to_string(::geteuid());
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string NowUtc() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace quarvel::release
