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

// The pods' problems after a failed wait, when the cluster can still be
// asked: without a namespace nothing ran, and past the deadline the cluster
// may not be answering at all.
std::vector<Problem> problemsAfter(const kube::Client& client, const std::string& selector,
                                   const process::Runner& runner) {
  if (client.Namespace.empty()) return {};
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

// Writes the explanation of `shown` with the newest events of the first pod
// of the first few groups of pods that fail the same way; the rest are only
// counted.
void explain(const kube::Client& client, const process::Runner& runner,
             const std::vector<Problem>& shown, std::ostream& report) {
  std::map<std::string, std::vector<Event>> events;
  std::vector<Problem> explained;
  std::size_t more = 0;
  std::vector<PodGroup> groups = GroupPods(shown);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g >= kExplainedPods) {
      more += groups[g].Pods.size();
      continue;
    }
    const std::string& first = groups[g].Pods.front();
    if (auto got = client.Events(first, runner)) {
      if (auto list = EventsOf(*got)) events[first] = std::move(*list);
    }
    for (const Problem& p : shown) {
      if (std::find(groups[g].Pods.begin(), groups[g].Pods.end(), p.Pod) != groups[g].Pods.end()) {
        explained.push_back(p);
      }
    }
  }
  report << Explain(explained, events);
  if (more > 0) {
    report << "   ... and " << more << (more == 1 ? " more pod" : " more pods") << " not ready\n";
  }
  report.flush();
}

// Fills in the registry's answer of the failing image pulls of one look:
// from the container's message when it tells, else from the newest
// "Failed to pull image" event of the first pod whose message does not.
void addPullCauses(const kube::Client& client, const process::Runner& runner,
                   std::vector<Problem>& problems) {
  bool asked = false;
  for (Problem& p : problems) {
    if (p.Reason != "ErrImagePull" && p.Reason != "ImagePullBackOff") continue;
    if (ClassifyPull(p.Message) != PullAnswer::Unknown) {
      p.Cause = PullCause(p.Message);
      continue;
    }
    if (asked) continue;
    asked = true;
    auto got = client.Events(p.Pod, runner);
    auto list = got ? EventsOf(*got) : got.error();
    if (!list) continue;
    if (std::string failure = PullFailureOf(*list); !failure.empty()) p.Cause = PullCause(failure);
  }
  // Pods pulling the same image get the same answer.
  for (Problem& p : problems) {
    if (!p.Cause.empty() || (p.Reason != "ErrImagePull" && p.Reason != "ImagePullBackOff")) {
      continue;
    }
    for (const Problem& other : problems) {
      if (!other.Cause.empty() && other.Container == p.Container) {
        p.Cause = other.Cause;
        break;
      }
    }
  }
}

}  // namespace

Status Wait(const kube::Client& client, const std::string& object, const std::string& selector,
            const WaitOptions& options, const process::Runner& runner, std::ostream& report) {
  Judge judge(options.Rules);
  std::vector<Problem> seen;
  std::optional<Problem> fatal;
  int failed_looks = 0;  // in a row
  const auto began = std::chrono::steady_clock::now();
  auto last_line = began;
  process::Watch watch{
      options.Every, [&]() -> Status {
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
        addPullCauses(client, runner, *problems);
        const auto now = std::chrono::steady_clock::now();
        fatal = judge.Unrecoverable(*problems, now);
        if (fatal) {
          seen = std::move(*problems);
          return FailureOf(*fatal);
        }
        if (options.Progress != nullptr && now - last_line >= options.ProgressEvery) {
          last_line = now;
          if (auto ready = ReadinessOf(*pods)) {
            *options.Progress << ProgressLine(*ready, *problems, now - began) << std::flush;
          }
        }
        return Ok();
      }};
  Status waited = client.WaitForRollout(object, options.Timeout, runner, watch);
  if (waited) return Ok();

  if (!fatal) {
    seen = problemsAfter(client, selector, runner);
    if (seen.empty()) return waited;
  }
  const Problem& headline = headlineOf(seen, fatal);
  Error failure = FailureOf(headline);
  explain(client, runner, ordered(seen, headline.Pod), report);
  return failure;
}

}  // namespace quarvel::rollout
