// An application's release records on the cluster: read in one kubectl call,
// the next one written in one, and the objects a new revision leaves behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/kube/client.hpp"
#include "internal/process/process.hpp"
#include "internal/release/record.hpp"

namespace quarvel::release {

// How many revisions are kept when the project does not say.
inline constexpr std::size_t kDefaultHistory = 10;

class History {
 public:
  // Reads the records of `app` in the client's namespace ("kubectl get
  // secrets -l owner=quarvel,app=<app> -o json"). Fails with "namespace
  // required for release records" (starting nothing) when the client has no
  // namespace, kubectl's error or "the answer is not a list of Secrets".
  static Result<History> Read(const kube::Client& client, const std::string& app,
                              const process::Runner& runner);

  // A history without records (tests, and a first deploy).
  History(kube::Client client, std::string app, std::vector<Record> records = {});

  const std::string& App() const { return app_; }
  const kube::Client& Client() const { return client_; }
  // Oldest revision first.
  const std::vector<Record>& Records() const { return records_; }
  const Record* Find(std::int64_t revision) const;
  // The newest revision labelled deployed: what is on the cluster now.
  const Record* Current() const;
  // The newest revision before the current one that was deployed (the
  // default of rollback), or nullptr.
  const Record* Previous() const;
  std::int64_t NextRevision() const;

  // The recorded objects that `keep` lacks: those of the current revision
  // and of any failed one after it (a failed apply may have created
  // objects), each once, grouped by type in first-seen order. Objects no
  // record lists never appear.
  std::vector<Object> Orphans(const std::vector<Object>& keep) const;

  // Writes `record` under the next revision in one "kubectl apply", with the
  // current revision relabelled superseded when `record` is deployed; then,
  // when more than `keep` records exist, deletes the oldest (never the
  // deployed one) in one more call. Returns the revision written.
  Result<std::int64_t> Add(Record record, std::size_t keep, const process::Runner& runner);

  // Deletes every record ("kubectl delete secret <names...>").
  Status DeleteAll(const process::Runner& runner) const;

 private:
  kube::Client client_;
  std::string app_;
  std::vector<Record> records_;
};

// "📦 Revision 3 deployed at 2026-12-14T18:55:00Z by ana\n": the revision
// the records of `app` name as deployed, for status to close its lines
// with; "" when there is none or the records cannot be read (they are
// auxiliary to the cluster's own state).
std::string DeployedLine(const kube::Client& client, const std::string& app,
                         const process::Runner& runner);

// Deletes `objects` with one "kubectl delete <type> <names...>
// --ignore-not-found" per type and calls `deleted` for each object of a
// type whose call succeeded. Returns the first failure after trying every
// type.
Status DeleteObjects(const kube::Client& client, const std::vector<Object>& objects, bool wait,
                     const process::Runner& runner,
                     const std::function<void(const Object&)>& deleted);

// `objects` with those of one type side by side, in the order each type
// first appears: one kubectl call per type.
std::vector<Object> GroupByType(std::vector<Object> objects);

// "route.route.openshift.io/shop": how kubectl names an object in its reports,
// escaped for the terminal (text::ForTerminal).
std::string Named(const Object& object);

}  // namespace quarvel::release
