// What the wait says while it runs: the registry's answer to a failing
// image pull, and the progress line.
#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "internal/rollout/rollout.hpp"
#include "internal/text/text.hpp"

namespace quarvel::rollout {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Registries and runtimes word these differently; each marker is one of
// their wordings.
constexpr std::array<std::string_view, 12> kTransient = {"timeout",
                                                         "Timeout",
                                                         "deadline exceeded",
                                                         "no such host",
                                                         "connection refused",
                                                         "connection reset",
                                                         "temporary failure",
                                                         "TLS handshake",
                                                         "500 Internal",
                                                         "502 Bad",
                                                         "503 Service",
                                                         "504 Gateway"};
constexpr std::array<std::string_view, 11> kFinal = {"not found",
                                                     "NotFound",
                                                     "manifest unknown",
                                                     "name unknown",
                                                     "repository does not exist",
                                                     "unauthorized",
                                                     "Unauthorized",
                                                     "authorization failed",
                                                     "pull access denied",
                                                     "denied",
                                                     "403 Forbidden"};

// How bad a problem is for the progress line: the lower, the worse.
int rank(const Problem& p) {
  // A reason's index in this array is its rank, 0 to 4. Reasons not listed rank 6; reasons of a
  // pod still on its way rank 7, so any listed or unknown reason is shown before them.
  static constexpr std::array<std::string_view, 5> kWorst = {
      "InvalidImageName", "CreateContainerConfigError", "ErrImagePull", "ImagePullBackOff",
      "CrashLoopBackOff"};
  for (std::size_t i = 0; i < kWorst.size(); ++i) {
    if (p.Reason == kWorst[i]) return static_cast<int>(i);
  }
  const bool on_its_way = p.Reason == "NotReady" || p.Reason == "ContainerCreating" ||
                          p.Reason == "PodInitializing" || p.Reason == "Pending";
  return on_its_way ? 7 : 6;
}

std::string firstLineOf(std::string_view message) {
  // With no newline, find returns npos and substr keeps the whole message.
  std::string line(message.substr(0, message.find('\n')));
  // Cluster text: shown by the one rule for texts from outside.
  return text::ForTerminal(line);
}

}  // namespace

// Matching is case-sensitive, so some markers are listed in two spellings. Transient markers are
// tried before final ones. When nothing matches, as with a bare "Back-off pulling image" message,
// the answer is Unknown.
PullAnswer ClassifyPull(std::string_view text) {
  // A registry that timed out may also say "not found" about the host.
  for (std::string_view marker : kTransient) {
    if (contains(text, marker)) return PullAnswer::Transient;
  }
  for (std::string_view marker : kFinal) {
    if (contains(text, marker)) return PullAnswer::Final;
  }
  return PullAnswer::Unknown;
}

std::string PullCause(std::string_view text) {
  // The last `": ` marks the end of the last quoted name. The check `at + 3 < size` requires text
  // after it; when nothing follows, or there is no match, the whole text's first line is used.
  // Example: `reference "x:1": x:1: not found` gives "x:1: not found".
  std::size_t at = text.rfind("\": ");
  if (at != std::string_view::npos && at + 3 < text.size()) return firstLineOf(text.substr(at + 3));
  return firstLineOf(text);
}

std::string PullFailureOf(const std::vector<Event>& events) {
  // Events are oldest first, so walking backwards makes the first match the newest one.
  for (auto e = events.rbegin(); e != events.rend(); ++e) {
    if (e->Reason == "Failed" && e->Message.starts_with("Failed to pull image")) return e->Message;
  }
  return "";
}

std::string ProgressLine(const Readiness& readiness, const std::vector<Problem>& problems,
                         duration::Duration elapsed) {
  // duration_cast truncates: 12.4s shows as 12s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  std::string line = fmt::format("⏳ {}/{} ready", readiness.Ready, readiness.Total);
  if (!problems.empty()) {
    // min_element keeps the first of equal ranks, so ties go to the earlier problem. Example:
    // ContainerCreating (7) and ImagePullBackOff (3) give ImagePullBackOff.
    const Problem& worst =
        *std::min_element(problems.begin(), problems.end(),
                          [](const Problem& a, const Problem& b) { return rank(a) < rank(b); });
    line += ": " + firstLineOf(worst.Reason);
    // A known registry cause replaces the message. The cause is used as stored, while the message
    // is cut to its first line.
    const std::string why = worst.Cause.empty() ? firstLineOf(worst.Message) : worst.Cause;
    if (!why.empty()) line += ": " + why;
  }
  return line + fmt::format(" ({})\n", duration::Format(seconds));
}

}  // namespace quarvel::rollout
