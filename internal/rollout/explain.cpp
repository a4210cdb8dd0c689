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
      fatal = now - first > limits_.PullGrace;
    }
    if (fatal && !found) found = p;
  }
  // A pull that succeeded, or a pod that went, starts afresh.
  pulling_ = std::move(still);
  return found;
}

Error FailureOf(const Problem& problem) {
  std::string message = firstLine(problem.Message);
  std::string reason = firstLine(problem.Reason);
  if (message.empty()) return Error::Format("pod {}: {}", shown(problem.Pod), reason);
  return Error::Format("pod {}: {}: {}", shown(problem.Pod), reason, message);
}

std::string Explain(const std::vector<Problem>& problems,
                    const std::map<std::string, std::vector<Event>>& events) {
  std::string out;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const Problem& p = problems[i];
    const bool first_of_pod = i == 0 || problems[i - 1].Pod != p.Pod;
    if (first_of_pod) out += fmt::format("🔎 Pod {} is not ready\n", shown(p.Pod));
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
    const bool last_of_pod = i + 1 == problems.size() || problems[i + 1].Pod != p.Pod;
    auto found = events.find(p.Pod);
    if (!last_of_pod || found == events.end() || found->second.empty()) continue;
    const std::vector<Event>& all = found->second;
    out += "   events, newest last:\n";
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
