// What deploy and rollback do about the records around their apply: read the
// history before it, prune and record after it. Nothing here turns a good
// run into a failure: a cluster that will not show or take the records gets
// one warning line, and the run goes on without history or prune.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/kube/client.hpp"
#include "internal/process/process.hpp"
#include "internal/release/history.hpp"
#include "internal/release/record.hpp"

namespace quarvel::release {

// What one run applies and how its record describes it.
struct Run {
  std::string App;
  std::string Environment;
  std::string Context;
  std::string Namespace;
  std::string ProjectSha256;
  std::string Manifests;
  std::string Description;
  std::string Approval;  // the approval reference given to a prod deploy
  std::string Pipeline;  // the pipeline run's description, when a pipeline deploys
  std::size_t Keep = kDefaultHistory;
  bool Prune = true;
  // Why an orphan goes, after its name: "no longer in project-ci.yaml".
  std::string PruneReason;
};

class Tracker {
 public:
  // Reads the history for `run` (one kubectl call). A failure prints
  // "⚠️ Release history unavailable: <cause>; going on without history or
  // prune" on `err`, and the tracker does nothing after that.
  static Tracker Begin(const kube::Client& client, Run run, const process::Runner& runner,
                       std::ostream& err);
  // A tracker over a history already read (rollback reads it first).
  Tracker(History history, Run run);

  // "🧹 Would prune <type>/<name> (<reason>)" for each object the run would
  // prune: what dry runs and diffs show.
  void ShowPrune(std::ostream& out) const;

  // After the run: when it succeeded, prunes the orphans (one kubectl call
  // per type, "🧹 Pruned <type>/<name> (<reason>)" each); then writes the
  // record, deployed or failed, and returns its revision. Orphans that stay
  // (--prune=false, a failed delete) are listed in the new record as well. A failing call
  // prints a warning on `err`.
  std::optional<std::int64_t> Finish(bool succeeded, const process::Runner& runner,
                                     std::ostream& out, std::ostream& err);

  bool Available() const { return history_.has_value(); }

 private:
  Tracker() = default;
  std::vector<Object> orphans() const;

  std::optional<History> history_;
  Run run_;
  std::vector<Object> objects_;
};

// The objects of a manifest text, in order; a text that cannot be read
// gives none, so nothing is pruned or deleted on its account.
std::vector<Object> ObjectsOf(const std::string& manifests);

// The moment now as UTC RFC 3339.
std::string NowUtc();

}  // namespace quarvel::release
