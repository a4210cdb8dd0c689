#include "internal/status/watch.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/status/status.hpp"
#include "internal/text/text.hpp"

namespace quarvel::status {

namespace {

class SteadyClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    return std::chrono::steady_clock::now();
  }
  void Sleep(duration::Duration span) const override { std::this_thread::sleep_for(span); }
};

// Failures of status tell CI "could not tell", apart from "not ready" (1).
Error couldNotTell(const Error& error) { return error.withKind(ErrorKind::Undetermined); }

// "📋 Status of shop in namespace shop (context c)"; the context as the
// command line or the binding gave it, escaped.
void printHeading(const WatchRequest& request, std::ostream& out) {
  std::string where = request.Namespace.empty() ? "" : " in namespace " + request.Namespace;
  if (!request.Client.Context.empty()) {
    where += " (context " + text::ForTerminal(request.Client.Context) + ")";
  }
  fmt::print(out, "📋 Status of {}{}\n", request.App, where);
}

// The timeout of status: it bounds each look as well as the watch, so that
// a kubectl that waits (for a login, for a server that never answers) cannot
// keep the run for ever. 0 is no limit.
class Limit {
 public:
  Limit(duration::Duration timeout, const Clock& clock)
      : timeout_(timeout),
        end_(Set() ? clock.Now() + timeout : std::chrono::steady_clock::time_point::max()) {}

  // kubectl runs in real time, whatever clock the watch goes by.
  void Arm(kube::Client& client) const {
    if (!Set()) return;
    client.Within = process::Deadline{std::chrono::steady_clock::now() + timeout_, timeout_};
  }
  bool Over(std::chrono::steady_clock::time_point now) const { return now >= end_; }
  // How long to wait before the next look of a watch.
  duration::Duration Pause(duration::Duration every,
                           std::chrono::steady_clock::time_point now) const {
    return Set() ? std::min<duration::Duration>(every, end_ - now) : every;
  }

 private:
  bool Set() const { return timeout_ > duration::Duration::zero(); }

  duration::Duration timeout_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace

const Clock& SystemClock() {
  static const SteadyClock clock;
  return clock;
}

Status Watch(WatchRequest& request, std::ostream& out, std::ostream& err) {
  return Watch(request, out, err, process::SystemRunner(), SystemClock());
}

Status Watch(WatchRequest& request, std::ostream& out, std::ostream& err,
             const process::Runner& runner, const Clock& clock) {
  auto objects = ObjectsOf(request.Manifests, request.Namespace);
  if (!objects) return couldNotTell(objects.error());
  if (!request.Json) printHeading(request, out);
  const Limit limit(request.Timeout, clock);
  std::string shown;
  while (true) {
    limit.Arm(request.Client);
    auto answer = request.Look ? request.Look() : request.Client.Get(request.Manifests, runner);
    if (!answer) return couldNotTell(answer.error().wrap("failed to get status"));
    auto statuses = Evaluate(*objects, *answer);
    if (!statuses) return couldNotTell(statuses.error());
    const bool ready = AllReady(*statuses);

    // A watch shows a look only when it differs from the one before.
    std::string text = FormatLines(*statuses) + Summary(*statuses);
    if (!request.Json && text != shown) {
      fmt::print(out, "{}{}", shown.empty() ? "" : "\n", text);
      out.flush();
      shown = text;
    }
    const auto now = clock.Now();
    if (!request.Watch || ready || limit.Over(now)) {
      if (request.Json) fmt::print(out, "{}", FormatJson(*statuses));
      if (!request.Json && request.Closing) out << request.Closing();
      if (request.Watch && !ready) {
        // Machine output keeps standard output to itself.
        (request.Json ? err : out)
            << fmt::format("⏳ Still not ready after {}\n", duration::Format(request.Timeout));
      }
      return ready ? Ok() : Status(Error::Negative());
    }
    clock.Sleep(limit.Pause(request.Every, now));
  }
}

}  // namespace quarvel::status
