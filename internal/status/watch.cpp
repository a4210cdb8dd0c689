#include "internal/status/watch.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/status/status.hpp"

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

void printHeading(const WatchRequest& request, std::ostream& out) {
  std::string where = request.Namespace.empty() ? "" : " in namespace " + request.Namespace;
  if (!request.Client.Context.empty()) where += " (context " + request.Client.Context + ")";
  fmt::print(out, "📋 Status of {}{}\n", request.App, where);
}

}  // namespace

const Clock& SystemClock() {
  static const SteadyClock clock;
  return clock;
}

Status Watch(const WatchRequest& request, std::ostream& out, std::ostream& err) {
  return Watch(request, out, err, process::SystemRunner(), SystemClock());
}

Status Watch(const WatchRequest& request, std::ostream& out, std::ostream& err,
             const process::Runner& runner, const Clock& clock) {
  auto objects = ObjectsOf(request.Manifests, request.Namespace);
  if (!objects) return couldNotTell(objects.error());
  if (!request.Json) printHeading(request, out);
  const auto deadline = clock.Now() + request.Timeout;
  std::string shown;
  while (true) {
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
    if (!request.Watch || ready || now >= deadline) {
      if (request.Json) fmt::print(out, "{}", FormatJson(*statuses));
      if (!request.Json && request.Closing) out << request.Closing();
      if (request.Watch && !ready) {
        // Machine output keeps standard output to itself.
        (request.Json ? err : out)
            << fmt::format("⏳ Still not ready after {}\n", duration::Format(request.Timeout));
      }
      return ready ? Ok() : Status(Error::Negative());
    }
    clock.Sleep(std::min<duration::Duration>(request.Every, deadline - now));
  }
}

}  // namespace quarvel::status
