// The rollout wait of deploy: kubectl rollout status, with a look at the
// application's pods every few seconds that ends the wait early when a pod
// cannot recover, and an explanation of the failing pods (reason, message,
// last exit code, newest events) whenever the wait fails.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"
#include "internal/kube/client.hpp"
#include "internal/process/process.hpp"

namespace quarvel::rollout {

// Why one pod (one of its containers, or the pod itself when Container is
// empty) is not ready.
struct Problem {
  std::string Pod;
  std::string Container;
  std::string Reason;   // ImagePullBackOff, CrashLoopBackOff, Unschedulable, NotReady, ...
  std::string Message;  // may be empty
  std::int64_t Restarts = 0;
  // The container's previous run, when it ended: lastState.terminated.
  std::optional<std::int64_t> LastExitCode;
  std::string LastReason;
  std::string LastMessage;
  // For an image pull that fails: the registry's answer ("shop:1.0: not
  // found"), from the message or the pod's events; empty while unknown.
  std::string Cause;
};

// The problems of the pods in kubectl's JSON List of pods, in list order.
// Only the current pods count: pods being deleted are left out, and of the
// pods of one kind of controller only those of its newest revision (the
// pod-template-hash or controller-revision-hash holding the most recently
// created pod), so an old revision's broken pods never fail a rollout that
// replaces them. Fails with "cannot read the pods: ..." on text that is not
// such a List.
Result<std::vector<Problem>> ProblemsOf(std::string_view pods_json);

// One event of a pod, as kubectl's JSON List of events holds it.
struct Event {
  std::string Type;  // Normal, Warning
  std::string Reason;
  std::string Message;
  std::string Time;  // lastTimestamp, else eventTime, else the creation time
  std::int64_t Count = 1;
};

// The events of the List, oldest first; fails with "cannot read the events:
// ..." on text that is not such a List.
Result<std::vector<Event>> EventsOf(std::string_view events_json);

// How many of the current pods (as ProblemsOf counts them) are ready.
struct Readiness {
  std::int64_t Ready = 0;
  std::int64_t Total = 0;
};

// The ready count of kubectl's JSON List of pods; fails as ProblemsOf.
Result<Readiness> ReadinessOf(std::string_view pods_json);

// What a registry's answer to a failed image pull means for the wait.
enum class PullAnswer {
  Unknown,    // no answer to read yet (a bare back-off message)
  Final,      // not found, unauthorized, denied: waiting changes nothing
  Transient,  // a timeout, DNS or a server error: the registry may recover
};

// Reads a pull failure's text (the container's message or a "Failed to
// pull image" event).
PullAnswer ClassifyPull(std::string_view text);

// The registry's part of a pull failure's text: what follows the last
// quoted name (`...failed to resolve reference "x:1": x:1: not found` gives
// "x:1: not found"), else the text's first line.
std::string PullCause(std::string_view text);

// The newest "Failed to pull image" event's message, or "".
std::string PullFailureOf(const std::vector<Event>& events);

// "⏳ 0/3 ready: ImagePullBackOff: registry.example.com/shop:1.0.2-typo: not
// found (12s)": the ready count, the worst problem (a pod that cannot
// recover before one on its way) with its cause or message, and the time
// since the wait began; "⏳ 2/3 ready (12s)" without a problem.
std::string ProgressLine(const Readiness& readiness, const std::vector<Problem>& problems,
                         duration::Duration elapsed);

// When the wait stops early.
struct StopRules {
  // An image that cannot be pulled (ErrImagePull, ImagePullBackOff) for
  // longer than this, measured from the look that first saw it, fails the
  // wait: registries have short outages.
  duration::Duration PullGrace = std::chrono::seconds(30);
  // A container in CrashLoopBackOff with this many restarts fails the wait.
  std::int64_t CrashRestarts = 3;
};

// The rules with the image pull grace of QUARVEL_IMAGE_PULL_GRACE when it
// is set (tests shorten it); fails for a duration that does not parse
// ("QUARVEL_IMAGE_PULL_GRACE: ...") or is negative.
Result<StopRules> StopRulesFromEnvironment();

// Decides, look after look, whether a pod can no longer recover:
// InvalidImageName and CreateContainerConfigError at once, an image pull
// that the registry answered with not found or unauthorized at once, any
// other failing pull after the grace, a crash loop after enough restarts.
class Judge {
 public:
  explicit Judge(StopRules limits) : limits_(limits) {}

  // The first problem of this look that cannot recover, if any; `now` is the
  // time of the look.
  std::optional<Problem> Unrecoverable(const std::vector<Problem>& problems,
                                       std::chrono::steady_clock::time_point now);

 private:
  StopRules limits_;
  // Pod and container -> the look that first saw its image pull failing.
  std::map<std::pair<std::string, std::string>, std::chrono::steady_clock::time_point> pulling_;
};

// "pod NAME: REASON: MESSAGE" (without ": MESSAGE" when there is none; the
// registry's answer in place of the message when it is known): the error a
// failed wait ends with.
Error FailureOf(const Problem& problem);

// Pods that fail the same way: their names, and the problems of the first.
struct PodGroup {
  std::vector<std::string> Pods;
  std::vector<Problem> Problems;
};

// The pods of `problems` (grouped by pod, as the wait orders them) in
// groups of pods that fail the same way, in order of first appearance.
std::vector<PodGroup> GroupPods(const std::vector<Problem>& problems);

// The explanation of failing pods: per pod its name, then per problem the
// container, reason, message, restarts and last exit code, then the pod's
// newest events (`events` by pod name; a pod without an entry shows none).
// Pods that fail the same way (same containers, reasons and messages, the
// pod's own name aside) share one block: "🔎 3 pods are not ready: a, b, c"
// with the problems and the events of the first.
std::string Explain(const std::vector<Problem>& problems,
                    const std::map<std::string, std::vector<Event>>& events);

// What one wait needs.
struct WaitOptions {
  duration::Duration Timeout{0};  // kubectl rollout status --timeout
  // Time between two looks at the pods; the first look comes one interval
  // after the start, so a rollout that finishes sooner costs none.
  duration::Duration Every = std::chrono::seconds(2);
  StopRules Rules;
  // Where a progress line (ProgressLine) goes at most every ProgressEvery;
  // none when null.
  std::ostream* Progress = nullptr;
  duration::Duration ProgressEvery = std::chrono::seconds(10);
};

// At most this many failing pods are explained with their events.
inline constexpr std::size_t kExplainedPods = 3;

// Waits for the rollout of `object` ("deployment/shop") with kubectl rollout
// status through `client`, looking at the pods of `selector` while it runs.
// A pod that cannot recover stops kubectl and fails the wait with
// FailureOf(pod's problem). When the wait fails (early, or when kubectl
// fails or times out), the failing pods are explained on `report` and the
// wait fails with the first one; with no failing pod found, or when the
// pods cannot be read, it fails with kubectl's error as it was. A run that
// reached the client's deadline fails with it and asks the cluster nothing
// more.
Status Wait(const kube::Client& client, const std::string& object, const std::string& selector,
            const WaitOptions& options, const process::Runner& runner, std::ostream& report);

// What a workload in the cluster was last given and what it runs.
struct Workload {
  // The pod template's images (init containers first) of the newest
  // kubectl apply, from the configuration that apply leaves on the object;
  // unset when the object carries none (created or replaced otherwise).
  std::optional<std::vector<std::string>> LastApplied;
  // The pod template's images as the cluster holds them (init containers
  // first); an admission webhook may have rewritten them.
  std::vector<std::string> Running;
};

// Reads kubectl's JSON of one workload; fails with "cannot read the
// workload: ..." on text that is not such an object.
Result<Workload> WorkloadOf(std::string_view object_json);

// True when `live` was given other images than `applied` (this run's) by
// a later deploy. The newest apply's images are compared, so that images a
// webhook rewrites (a tag pinned to its digest) are still ours; without
// them, the running images.
bool Superseded(const Workload& live, const std::vector<std::string>& applied);

// After the wait of `object` ("deployment/shop") has ended well: fails with
// "deployment/shop was superseded by another deploy, which runs <images>"
// when another deploy has changed its images since this run applied
// `applied`, so the rollout that finished is not this run's. A workload
// that cannot be read is not judged: "⚠️ Cannot tell whether another deploy
// superseded <object>: <cause>" on `report`, and Ok. Empty `applied`
// (nothing known of what was applied) asks nothing.
Status RequireOwnRollout(const kube::Client& client, const std::string& object,
                         const std::vector<std::string>& applied, const process::Runner& runner,
                         std::ostream& report);

}  // namespace quarvel::rollout
