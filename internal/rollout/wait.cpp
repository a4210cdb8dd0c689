// The watched rollout wait: kubectl rollout status with looks at the pods,
// and the explanation of a failed wait.
#include <algorithm>
#include <set>

#include "internal/rollout/rollout.hpp"

namespace quarvel::rollout {

namespace {

// Reasons of a pod that is merely on its way; a failed wait names another
// problem first when there is one.
bool onItsWay(const Problem& p) {
  return p.Reason == "NotReady" || p.Reason == "ContainerCreating" ||
         p.Reason == "PodInitializing" || p.Reason == "Pending";
}

// The problems to explain: those of the headline's pod first, then the
// others in list order, grouped by pod.
std::vector<Problem> ordered(const std::vector<Problem>& problems, const std::string& first_pod) {
  std::vector<Problem> out;
  for (const Problem& p : problems) {
    if (p.Pod == first_pod) out.push_back(p);
  }
  std::vector<std::string> pods;
  for (const Problem& p : problems) {
    if (p.Pod != first_pod && std::find(pods.begin(), pods.end(), p.Pod) == pods.end()) {
      pods.push_back(p.Pod);
    }
  }
  for (const std::string& pod : pods) {
    for (const Problem& p : problems) {
      if (p.Pod == pod) out.push_back(p);
    }
  }
  return out;
}

// Looks that may fail in a row before the wait stops looking.
constexpr int kFailedLooks = 3;

// The pods' problems after a wait that failed with `failure`, when the
// cluster can still be asked: without a namespace nothing ran, and a wait
// that the deadline ended may have found a cluster not answering at all.
std::vector<Problem> problemsAfter(const kube::Client& client, const std::string& selector,
                                   const process::Runner& runner, const Error& failure) {
  if (client.Namespace.empty()) return {};
  if (failure.kind() == ErrorKind::Cancelled) return {};
  if (client.Within && std::chrono::steady_clock::now() >= client.Within->at) return {};
  auto pods = client.Pods(selector, runner);
  if (!pods) return {};
  auto problems = ProblemsOf(*pods);
  if (!problems) return {};
  return std::move(*problems);
}

// The problem the failure is named after: the one that stopped the wait, or
// the first that is more than a pod on its way.
const Problem& headlineOf(const std::vector<Problem>& seen, const std::optional<Problem>& fatal) {
  if (fatal) return *fatal;
  for (const Problem& p : seen) {
    if (!onItsWay(p)) return p;
  }
  return seen.front();
}

// Writes the explanation of `shown` with the newest events of the first few
// pods; the rest are only counted.
void explain(const kube::Client& client, const process::Runner& runner,
             const std::vector<Problem>& shown, std::ostream& report) {
  std::map<std::string, std::vector<Event>> events;
  std::vector<Problem> explained;
  std::set<std::string> pods;
  for (const Problem& p : shown) {
    if (pods.count(p.Pod) == 0) {
      if (pods.size() == kExplainedPods) continue;
      pods.insert(p.Pod);
      if (auto got = client.Events(p.Pod, runner)) {
        if (auto list = EventsOf(*got)) events[p.Pod] = std::move(*list);
      }
    }
    explained.push_back(p);
  }
  std::set<std::string> all;
  for (const Problem& p : shown) all.insert(p.Pod);
  report << Explain(explained, events);
  if (all.size() > pods.size()) {
    const std::size_t more = all.size() - pods.size();
    report << "   ... and " << more << (more == 1 ? " more pod" : " more pods") << " not ready\n";
  }
  report.flush();
}

}  // namespace

Status Wait(const kube::Client& client, const std::string& object, const std::string& selector,
            const WaitOptions& options, const process::Runner& runner, std::ostream& report) {
  Judge judge(options.Rules);
  std::vector<Problem> seen;
  std::optional<Problem> fatal;
  int failed_looks = 0;  // in a row
  process::Watch watch{options.Every, [&]() -> Status {
                         // A look that fails tells nothing: the next one may. After a
                         // few in a row (no right to list pods, say), kubectl's
                         // complaint is not repeated for the rest of the wait.
                         if (failed_looks >= kFailedLooks) return Ok();
                         auto pods = client.Pods(selector, runner);
                         auto problems = pods ? ProblemsOf(*pods) : pods.error();
                         if (!problems) {
                           ++failed_looks;
                           return Ok();
                         }
                         failed_looks = 0;
                         fatal = judge.Unrecoverable(*problems, std::chrono::steady_clock::now());
                         if (!fatal) return Ok();
                         seen = std::move(*problems);
                         return FailureOf(*fatal);
                       }};
  Status waited = client.WaitForRollout(object, options.Timeout, runner, watch);
  if (waited) return Ok();

  if (!fatal) {
    seen = problemsAfter(client, selector, runner, waited.error());
    if (seen.empty()) return waited;
  }
  const Problem& headline = headlineOf(seen, fatal);
  Error failure = FailureOf(headline);
  explain(client, runner, ordered(seen, headline.Pod), report);
  return failure;
}

}  // namespace quarvel::rollout
