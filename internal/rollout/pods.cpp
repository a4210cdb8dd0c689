// Reading kubectl's JSON lists of pods and events into the problems and
// events the wait reports.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "internal/rollout/rollout.hpp"

namespace quarvel::rollout {

namespace {

using nlohmann::json;

// Returns the string under `key`, or an empty string when the key is missing or holds a
// non-string; callers treat empty as absent. `find` on a JSON value that is not an object yields
// `end()`, so any value may be passed.
std::string text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only integer JSON numbers are read. A float, a string or a missing key gives `otherwise`.
std::int64_t number(const json& object, const char* key, std::int64_t otherwise) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : otherwise;
}

// Returns a reference to a static null when anything is missing, so chains such as
// member(member(pod, "metadata"), "labels") never throw. The reference points into `object`, so it
// lives only as long as `object` does.
const json& member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it != object.end() ? *it : kNull;
}

// Gives an empty array when "items" is missing or is not an array, so callers can loop over it
// without checking.
const json& items(const json& list) {
  static const json kEmpty = json::array();
  const json& found = member(list, "items");
  return found.is_array() ? found : kEmpty;
}

// The kind of the controller that owns a pod ("ReplicaSet", "DaemonSet"),
// empty for a pod of its own.
std::string controllerKind(const json& pod) {
  // A pod without owners returns "", so all ownerless pods share one group in currentPods.
  const json& owners = member(member(pod, "metadata"), "ownerReferences");
  if (!owners.is_array() || owners.empty()) return "";
  for (const json& owner : owners) {
    // The owner marked as controller wins. Without one, the first owner's kind is used.
    if (member(owner, "controller") == true) return text(owner, "kind");
  }
  return text(owners.front(), "kind");
}

// The revision of the controller's pod template the pod was made from.
std::string revision(const json& pod) {
  const json& labels = member(member(pod, "metadata"), "labels");
  if (!labels.is_object()) return "";
  std::string hash = text(labels, "pod-template-hash");
  // pod-template-hash comes first, else controller-revision-hash. A pod with neither gets "" as
  // its revision.
  return hash.empty() ? text(labels, "controller-revision-hash") : hash;
}

// The pods that count: not being deleted and, per kind of controller, of
// the revision (or revisions) holding the most recently created pod.
std::vector<const json*> currentPods(const json& list) {
  // Three passes over the pods: drop the ones being deleted, find the newest creation time per
  // controller kind, then keep the pods whose (kind, revision) pair holds a newest pod. Timestamps
  // are compared as strings, which orders them by time only while all share one format. The
  // returned pointers point into `list` and are valid only while it lives.
  std::vector<const json*> live;
  for (const json& pod : items(list)) {
    // A pod being deleted is dropped before the newest times are found, so it cannot make its
    // revision current.
    if (!member(member(pod, "metadata"), "deletionTimestamp").is_null()) continue;
    live.push_back(&pod);
  }
  std::map<std::string, std::string> newest;  // controller kind -> newest creation time
  for (const json* pod : live) {
    // operator[] starts a new kind at "", and any timestamp compares greater than "".
    std::string& time = newest[controllerKind(*pod)];
    time = std::max(time, text(member(*pod, "metadata"), "creationTimestamp"));
  }
  std::set<std::pair<std::string, std::string>> current;  // controller kind, revision
  for (const json* pod : live) {
    std::string kind = controllerKind(*pod);
    // Two revisions whose newest pods share the same creation time both count as current.
    if (text(member(*pod, "metadata"), "creationTimestamp") == newest[kind]) {
      current.emplace(kind, revision(*pod));
    }
  }
  std::vector<const json*> out;
  for (const json* pod : live) {
    if (current.count({controllerKind(*pod), revision(*pod)}) != 0) out.push_back(pod);
  }
  return out;
}

// The problem of one container status, if it has one. Init containers that
// ended well, or wait for the one before them, have none.
std::optional<Problem> containerProblem(const std::string& pod, const json& status, bool init) {
  // Restarts and the previous run are filled in first. The current state then decides: waiting is
  // checked first, then terminated, and otherwise the container is taken to be running.
  Problem p;
  p.Pod = pod;
  p.Container = text(status, "name");
  p.Restarts = number(status, "restartCount", 0);
  const json& last = member(member(status, "lastState"), "terminated");
  if (last.is_object()) {
    p.LastExitCode = number(last, "exitCode", 0);
    p.LastReason = text(last, "reason");
    p.LastMessage = text(last, "message");
  }
  const json& state = member(status, "state");
  const json& waiting = member(state, "waiting");
  const json& terminated = member(state, "terminated");
  if (waiting.is_object()) {
    p.Reason = text(waiting, "reason");
    p.Message = text(waiting, "message");
    if (p.Reason.empty()) p.Reason = "Waiting";
    // An init container waiting with PodInitializing has no problem of its own, as the comment
    // above says; every other waiting reason is reported, including for init containers.
    if (init && p.Reason == "PodInitializing") return std::nullopt;
    return p;
  }
  if (terminated.is_object()) {
    std::int64_t code = number(terminated, "exitCode", 0);
    if (init && code == 0) return std::nullopt;
    if (!init && member(status, "ready") == true) return std::nullopt;
    p.Reason = text(terminated, "reason");
    if (p.Reason.empty()) p.Reason = "Terminated";
    p.Message = text(terminated, "message");
    // The current termination replaces the lastState fields, so the report shows this run's exit
    // code and reason.
    p.LastExitCode = code;
    p.LastReason = p.Reason;
    p.LastMessage = p.Message;
    return p;
  }
  // A running init container, or a running regular container that is ready, has no problem.
  if (init || member(status, "ready") == true) return std::nullopt;
  p.Reason = "NotReady";
  p.Message = "running but not ready";
  return p;
}

// A problem of the whole pod: Container stays empty and Restarts stays 0.
Problem ofPod(const std::string& pod, std::string reason, std::string message) {
  Problem p;
  p.Pod = pod;
  p.Reason = std::move(reason);
  p.Message = std::move(message);
  return p;
}

// The problems of one pod: its containers', else the pod's own (not
// scheduled, failed, pending).
void podProblems(const json& pod, std::vector<Problem>& out) {
  const std::string name = text(member(pod, "metadata"), "name");
  const json& status = member(pod, "status");
  const std::size_t before = out.size();
  // Init containers are read first, so their problems come before the regular ones. The key's
  // first letter 'i' marks the init list.
  for (const char* key : {"initContainerStatuses", "containerStatuses"}) {
    const json& statuses = member(status, key);
    if (!statuses.is_array()) continue;
    for (const json& container : statuses) {
      if (auto p = containerProblem(name, container, key[0] == 'i')) out.push_back(std::move(*p));
    }
  }
  // Pod-level reasons are looked at only when no container reported a problem.
  if (out.size() != before) return;
  const std::string phase = text(status, "phase");
  if (phase == "Failed") {
    std::string reason = text(status, "reason");
    out.push_back(ofPod(name, reason.empty() ? "Failed" : reason, text(status, "message")));
    return;
  }
  const json& conditions = member(status, "conditions");
  if (conditions.is_array()) {
    for (const json& condition : conditions) {
      if (text(condition, "type") == "PodScheduled" && text(condition, "status") == "False") {
        std::string reason = text(condition, "reason");
        out.push_back(
            ofPod(name, reason.empty() ? "Unschedulable" : reason, text(condition, "message")));
        return;
      }
    }
  }
  // Pending is reported only when there are no container statuses yet. Once containers exist,
  // their own states speak for the pod.
  if (phase == "Pending" && member(status, "containerStatuses").is_null()) {
    out.push_back(ofPod(name, "Pending", ""));
  }
}

Result<json> parseList(std::string_view text, const char* what) {
  // With exceptions turned off, bad text yields a discarded value rather than a throw. Text that
  // parses but is an array, or an object without an "items" array, is rejected as well.
  json list = json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_object() || !member(list, "items").is_array()) {
    return Error::Format("cannot read the {}: not a JSON list", what);
  }
  return list;
}

}  // namespace

Result<std::vector<Problem>> ProblemsOf(std::string_view pods_json) {
  auto list = parseList(pods_json, "pods");
  if (!list) return list.error();
  std::vector<Problem> problems;
  // Problems keep list order: pod by pod, with each pod's init containers before its regular ones.
  for (const json* pod : currentPods(*list)) podProblems(*pod, problems);
  return problems;
}

Result<Readiness> ReadinessOf(std::string_view pods_json) {
  auto list = parseList(pods_json, "pods");
  if (!list) return list.error();
  Readiness r;
  for (const json* pod : currentPods(*list)) {
    // Every current pod counts toward Total. A pod counts as ready when a Ready condition is
    // "True".
    ++r.Total;
    const json& conditions = member(member(*pod, "status"), "conditions");
    if (!conditions.is_array()) continue;
    for (const json& condition : conditions) {
      if (text(condition, "type") == "Ready" && text(condition, "status") == "True") ++r.Ready;
    }
  }
  return r;
}

Result<std::vector<Event>> EventsOf(std::string_view events_json) {
  auto list = parseList(events_json, "events");
  if (!list) return list.error();
  std::vector<Event> events;
  for (const json& item : items(*list)) {
    Event e;
    e.Type = text(item, "type");
    e.Reason = text(item, "reason");
    e.Message = text(item, "message");
    e.Time = text(item, "lastTimestamp");
    if (e.Time.empty()) e.Time = text(item, "eventTime");
    if (e.Time.empty()) e.Time = text(member(item, "metadata"), "creationTimestamp");
    // A count of 0 or less is raised to 1.
    e.Count = std::max<std::int64_t>(1, number(item, "count", 1));
    events.push_back(std::move(e));
  }
  // Times to the second: eventTime carries microseconds, lastTimestamp not.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    // Only the first 19 characters, the date and the time to the second, are compared, and
    // stable_sort keeps list order for ties. An event without any time has Time "", which sorts
    // first.
    return a.Time.substr(0, 19) < b.Time.substr(0, 19);
  });
  return events;
}

}  // namespace quarvel::rollout
