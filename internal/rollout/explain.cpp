// The early-stop rule and the words of a failed wait.
#include <algorithm>

#include <fmt/format.h>

#include "internal/rollout/rollout.hpp"
#include "internal/text/text.hpp"

namespace quarvel::rollout {

namespace {

bool pulling(const std::string& reason) {
  return reason == "ErrImagePull" || reason == "ImagePullBackOff";
}

// How many of a pod's newest events the explanation shows, and how many
// lines of a message (a termination message may hold a whole stack trace).
constexpr std::size_t kNewestEvents = 5;
constexpr std::size_t kMessageLines = 10;

// A one-line text from the cluster (a name, a reason), ready for a terminal.
std::string shown(const std::string& text) { return text::ForTerminal(text); }

// The lines of a text from the cluster, ready for a terminal: tabs and
// carriage returns become blanks, other controls (escape sequences
// included) are escaped, blank lines at either end are dropped.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c == '\t' || c == '\r' ? ' ' : c;
    }
  }
  auto blank = [](const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos;
  };
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
  while (!lines.empty() && blank(lines.front())) lines.erase(lines.begin());
  for (std::string& line : lines) line = shown(line);
  return lines;
}

// The first line of a text from the cluster, with " ..." when more follow.
std::string firstLine(const std::string& text) {
  std::vector<std::string> lines = linesOf(text);
  if (lines.empty()) return "";
  return lines.size() == 1 ? lines[0] : lines[0] + " ...";
}

// A message in the explanation: its first line after `head`, the next ones
// indented below it, at most kMessageLines.
std::string block(const std::string& head, const std::string& text) {
  std::vector<std::string> lines = linesOf(text);
  if (lines.empty()) return head + "\n";
  std::string out = head + ": " + lines[0] + "\n";
  for (std::size_t i = 1; i < lines.size() && i < kMessageLines; ++i) {
    out += lines[i].empty() ? "\n" : "       " + lines[i] + "\n";
  }
  if (lines.size() > kMessageLines) out += "       ...\n";
  return out;
}

}  // namespace

std::optional<Problem> Judge::Unrecoverable(const std::vector<Problem>& problems,
                                            std::chrono::steady_clock::time_point now) {
  std::optional<Problem> found;
  decltype(pulling_) still;  // pulls failing in this look, with their first look
  for (const Problem& p : problems) {
    bool fatal = false;
    if (p.Reason == "InvalidImageName" || p.Reason == "CreateContainerConfigError") {
      fatal = true;
    } else if (p.Reason == "CrashLoopBackOff") {
      fatal = p.Restarts >= limits_.CrashRestarts;
    } else if (pulling(p.Reason)) {
      auto key = std::make_pair(p.Pod, p.Container);
      auto seen = pulling_.find(key);
      auto first = seen != pulling_.end() ? seen->second : now;
      still.emplace(key, first);
      // The registry said the image is not there, or not for us: waiting
      // changes nothing. Anything else may be an outage.
      fatal = now - first > limits_.PullGrace || ClassifyPull(p.Cause) == PullAnswer::Final;
    }
    if (fatal && !found) found = p;
  }
  // A pull that succeeded, or a pod that went, starts afresh.
  pulling_ = std::move(still);
  return found;
}

Error FailureOf(const Problem& problem) {
  std::string message = firstLine(problem.Cause.empty() ? problem.Message : problem.Cause);
  std::string reason = firstLine(problem.Reason);
  if (message.empty()) return Error::Format("pod {}: {}", shown(problem.Pod), reason);
  return Error::Format("pod {}: {}: {}", shown(problem.Pod), reason, message);
}

namespace {

// A text from the cluster with the pod's own name taken out, so that pods
// failing the same way compare equal.
std::string withoutPod(const std::string& text, const std::string& pod) {
  std::string out = text;
  if (pod.empty()) return out;
  for (std::size_t at = out.find(pod); at != std::string::npos; at = out.find(pod, at + 1)) {
    out.replace(at, pod.size(), "*");
  }
  return out;
}

// How a pod fails, its name aside.
std::vector<std::string> signatureOf(const std::vector<Problem>& problems) {
  std::vector<std::string> out;
  out.reserve(problems.size());
  for (const Problem& p : problems) {
    out.push_back(fmt::format("{}\n{}\n{}\n{}\n{}\n{}\n{}", p.Container, p.Reason,
                              withoutPod(p.Message, p.Pod), p.Cause,
                              p.LastExitCode ? std::to_string(*p.LastExitCode) : "-", p.LastReason,
                              withoutPod(p.LastMessage, p.Pod)));
  }
  return out;
}

}  // namespace

std::vector<PodGroup> GroupPods(const std::vector<Problem>& problems) {
  std::vector<PodGroup> groups;
  std::vector<std::vector<std::string>> signatures;
  for (std::size_t i = 0; i < problems.size();) {
    std::size_t end = i;
    while (end < problems.size() && problems[end].Pod == problems[i].Pod) ++end;
    std::vector<Problem> pod(problems.begin() + static_cast<std::ptrdiff_t>(i),
                             problems.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::string> signature = signatureOf(pod);
    auto same = std::find(signatures.begin(), signatures.end(), signature);
    if (same == signatures.end()) {
      signatures.push_back(std::move(signature));
      groups.push_back({{problems[i].Pod}, std::move(pod)});
    } else {
      groups[static_cast<std::size_t>(same - signatures.begin())].Pods.push_back(problems[i].Pod);
    }
    i = end;
  }
  return groups;
}

std::string Explain(const std::vector<Problem>& problems,
                    const std::map<std::string, std::vector<Event>>& events) {
  std::string out;
  for (const PodGroup& group : GroupPods(problems)) {
    const std::string& first = group.Pods.front();
    if (group.Pods.size() == 1) {
      out += fmt::format("🔎 Pod {} is not ready\n", shown(first));
    } else {
      std::string names;
      for (const std::string& pod : group.Pods) names += (names.empty() ? "" : ", ") + shown(pod);
      out += fmt::format("🔎 {} pods are not ready: {}\n", group.Pods.size(), names);
    }
    for (const Problem& p : group.Problems) {
      std::string head = "   ";
      if (!p.Container.empty()) head += "container " + shown(p.Container) + ": ";
      head += firstLine(p.Reason);
      if (p.Restarts > 0) head += fmt::format(" after {} restarts", p.Restarts);
      out += block(head, p.Message);
      if (p.LastExitCode) {
        std::string last = fmt::format("   last exit code {}", *p.LastExitCode);
        if (!p.LastReason.empty()) last += " (" + firstLine(p.LastReason) + ")";
        out += block(last, p.LastMessage);
      }
    }
    auto found = events.find(first);
    if (found == events.end() || found->second.empty()) continue;
    const std::vector<Event>& all = found->second;
    out += group.Pods.size() == 1 ? std::string("   events, newest last:\n")
                                  : fmt::format("   events of {}, newest last:\n", shown(first));
    for (auto e = all.end() - static_cast<std::ptrdiff_t>(std::min(all.size(), kNewestEvents));
         e != all.end(); ++e) {
      out += fmt::format("     {} {}: {}", firstLine(e->Type), firstLine(e->Reason),
                         firstLine(e->Message));
      if (e->Count > 1) out += fmt::format(" (x{})", e->Count);
      out += "\n";
    }
  }
  return out;
}

}  // namespace quarvel::rollout
