/*
 * Keeps an application's release records, read from its Secrets, and works out the current and
 * previous deployed revisions, the next revision number and the objects a new revision leaves
 * behind. History::Read builds the object from one kubectl get. Add writes a record, relabels the
 * one it supersedes and trims the oldest, all through the same in-memory records_ that Current,
 * Previous and Orphans scan. The free functions print the deployed line, group objects by type and
 * delete them with one kubectl call per type.
 */
#include "internal/release/history.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "internal/text/text.hpp"

namespace quarvel::release {

Result<History> History::Read(const kube::Client& client, const std::string& app,
                              const process::Runner& runner) {
  // Records in whatever namespace kubectl defaults to could be read by one
  // run and missed by the next.
  if (client.Namespace.empty()) {
    return Error("namespace required for release records", ErrorKind::InvalidInput);
  }
  auto answer = client.Secrets(Selector(app), runner);
  if (!answer) return answer.error();
  // Secrets that are not readable records are dropped here, so only an answer that is not a list
  // makes Read fail.
  auto records = FromSecretList(*answer);
  if (!records) return records.error();
  return History(client, app, std::move(*records));
}

std::string DeployedLine(const kube::Client& client, const std::string& app,
                         const process::Runner& runner) {
  // Any read failure, a missing namespace included, becomes an empty line rather than an error, so
  // callers can append the result without checking it.
  auto history = History::Read(client, app, runner);
  if (!history) return "";
  const Record* current = history->Current();
  if (current == nullptr) return "";
  std::string by = current->User.empty() ? "" : " by " + current->User;
  return fmt::format("📦 Revision {} deployed at {}{}\n", current->Revision, current->Time, by);
}

History::History(kube::Client client, std::string app, std::vector<Record> records)
    : client_(std::move(client)), app_(std::move(app)), records_(std::move(records)) {
  // The records' own calls run without the deadline of a deploy's apply.
  client_.Within.reset();
}

// Returns a pointer into records_, which Add's push_back and erase can invalidate.
const Record* History::Find(std::int64_t revision) const {
  for (const Record& r : records_) {
    if (r.Revision == revision) return &r;
  }
  return nullptr;
}

// Scans newest first by the Status label. With labels 1 superseded, 2 deployed and 3 failed, it
// returns revision 2; with no deployed label it returns nullptr.
const Record* History::Current() const {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->Status == kDeployed) return &*it;
  }
  return nullptr;
}

// Matches on Outcome, not Status. A superseded record keeps Outcome deployed, so it still
// qualifies, while failed runs never do; revisions after the current one are skipped.
const Record* History::Previous() const {
  const Record* current = Current();
  if (!current) return nullptr;
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->Revision < current->Revision && it->Outcome == kDeployed) return &*it;
  }
  return nullptr;
}

// Takes the last record's revision plus one, which relies on records_ being oldest first; an empty
// history starts at 1.
std::int64_t History::NextRevision() const {
  return records_.empty() ? 1 : records_.back().Revision + 1;
}

std::vector<Object> History::Orphans(const std::vector<Object>& keep) const {
  const Record* current = Current();
  std::vector<const Record*> sources;
  for (const Record& r : records_) {
    // A failed run newer than the current revision counts because its partial apply may have
    // created objects. With no current revision, every failed record counts.
    bool failedSince = r.Status == kFailed && (!current || r.Revision > current->Revision);
    if (&r == current || failedSince) sources.push_back(&r);
  }
  // Identity is type plus name, so a Service and a Route both named shop are distinct.
  auto kept = [&keep](const Object& o) {
    return std::any_of(keep.begin(), keep.end(), [&o](const Object& k) {
      return TypeOf(k) == TypeOf(o) && k.Name == o.Name;
    });
  };
  std::vector<Object> orphans;
  for (const Record* r : sources) {
    for (const Object& o : r->Objects) {
      // Keeps the first occurrence across sources: in the tests, revision 2's Service wins and
      // revision 3's copy is dropped.
      bool seen = std::any_of(orphans.begin(), orphans.end(), [&o](const Object& x) {
        return TypeOf(x) == TypeOf(o) && x.Name == o.Name;
      });
      if (!seen && !kept(o)) orphans.push_back(o);
    }
  }
  // DeleteObjects merges only adjacent objects of one type into a call, so grouping here keeps it
  // to one call per type.
  return GroupByType(std::move(orphans));
}

std::vector<Object> GroupByType(std::vector<Object> objects) {
  std::vector<std::string> order;
  for (const Object& o : objects) {
    if (std::find(order.begin(), order.end(), TypeOf(o)) == order.end()) order.push_back(TypeOf(o));
  }
  // Compares the positions of the two types in order. Being stable, the sort turns service/a,
  // route/r, service/b into service/a, service/b, route/r.
  std::stable_sort(objects.begin(), objects.end(), [&order](const Object& a, const Object& b) {
    return std::find(order.begin(), order.end(), TypeOf(a)) <
           std::find(order.begin(), order.end(), TypeOf(b));
  });
  return objects;
}

Result<std::int64_t> History::Add(Record record, std::size_t keep, const process::Runner& runner) {
  // Revision and label are assigned here, overriding what the caller set: the tests pass revision
  // 0 and get 4.
  record.Revision = NextRevision();
  record.Status = record.Outcome;
  std::vector<std::string> items = {ToSecret(record, app_)};
  Record* superseded = nullptr;
  // Only a deployed outcome supersedes anything. The loop keeps the last deployed-labelled record,
  // while a failed record leaves the current revision untouched.
  if (record.Outcome == kDeployed) {
    for (Record& r : records_) {
      if (r.Status == kDeployed) superseded = &r;
    }
  }
  if (superseded) {
    // Only a copy is relabelled for the cluster; the in-memory record changes after apply
    // succeeds, so a failed apply leaves records_ as it was.
    Record relabelled = *superseded;
    relabelled.Status = kSuperseded;
    items.push_back(ToSecret(relabelled, app_));
  }
  // Both Secrets go into one List, so the new record and the relabelling are applied in a single
  // kubectl call.
  std::string list = R"({"apiVersion":"v1","kind":"List","items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) list += (i ? "," : "") + items[i];
  list += "]}\n";
  if (Status written = client_.ApplyQuietly(list, runner); !written) return written.error();
  if (superseded) superseded->Status = kSuperseded;
  records_.push_back(record);

  // The oldest go first; the deployed revision stays, as prune needs it.
  std::vector<std::string> old;
  // Guards the unsigned subtraction: with 3 records and keep 3, over is 0.
  std::size_t over = records_.size() > keep ? records_.size() - keep : 0;
  // Walks from the oldest, erasing until over entries are gone and skipping the deployed one. With
  // failed 2, superseded 3, deployed 4, failed 5 and keep 1, over is 3, so 2, 3 and 5 go and 4
  // stays.
  for (auto it = records_.begin(); it != records_.end() && old.size() < over;) {
    if (it->Status == kDeployed) {
      ++it;
      continue;
    }
    old.push_back(SecretName(app_, it->Revision));
    it = records_.erase(it);
  }
  if (!old.empty()) {
    // This runs after the new revision was applied, so an error here is returned even though the
    // revision is on the cluster.
    if (Status trimmed = client_.Delete("secret", old, false, runner); !trimmed) {
      return trimmed.error().wrap("failed to remove old release records");
    }
  }
  return record.Revision;
}

Status History::DeleteAll(const process::Runner& runner) const {
  // Skips kubectl entirely when there is nothing to delete.
  if (records_.empty()) return Ok();
  std::vector<std::string> names;
  names.reserve(records_.size());
  for (const Record& r : records_) names.push_back(SecretName(app_, r.Revision));
  return client_.Delete("secret", names, false, runner);
}

std::string Named(const Object& object) {
  // Record names come from the cluster: shown, they must not act on the terminal.
  return text::ForTerminal(TypeOf(object) + "/" + object.Name);
}

Status DeleteObjects(const kube::Client& client, const std::vector<Object>& objects, bool wait,
                     const process::Runner& runner,
                     const std::function<void(const Object&)>& deleted) {
  // first stays Ok until a type fails. Later failures are not reported, but their types are still
  // tried.
  Status first = Ok();
  for (std::size_t i = 0; i < objects.size();) {
    const std::string type = TypeOf(objects[i]);
    std::size_t end = i;
    std::vector<std::string> names;
    // Collects only the adjacent run of one type; a type that reappears later in the list gets its
    // own call.
    while (end < objects.size() && TypeOf(objects[end]) == type)
      names.push_back(objects[end++].Name);
    Status done = client.Delete(type, names, wait, runner);
    if (done) {
      // The callback fires only for the objects of a type whose call succeeded, in input order.
      for (std::size_t k = i; k < end; ++k) deleted(objects[k]);
    } else if (first) {
      first = done.error().wrap(fmt::format("failed to delete {}", type));
    }
    i = end;
  }
  return first;
}

}  // namespace quarvel::release
