/*
 * Drives Watch against a scripted runner and a fake clock, so each test fixes the cluster's
 * answers and then reads off how many looks were taken, which pauses were slept and what text was
 * written. AnsweringRunner hands out canned kubectl answers built by answer and records the
 * arguments of the last call. FakeClock moves time forward only by what Watch sleeps, so deadlines
 * are reached without real waiting. request builds the shared WatchRequest with a five-second
 * timeout, which single tests override.
 */
#include "internal/status/watch.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include <fmt/format.h>

#include "internal/status/status.hpp"

namespace quarvel::status {
namespace {

using std::chrono::seconds;

// The one Deployment that every answer reports on; the tests also pass it to ObjectsOf and
// Evaluate to compute the text Watch is expected to print.
const char* const kManifests =
    "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: shop\n  namespace: shop\n---\n";

// A kubectl List holding that Deployment with two desired replicas, where readyReplicas and
// availableReplicas both take `available` because {0} appears twice; doubled braces are literal
// braces for fmt. Only answer(2) ends a watch as ready in these tests.
std::string answer(int available) {
  return fmt::format(
      R"({{"apiVersion":"v1","kind":"List","items":[{{"apiVersion":"apps/v1","kind":"Deployment",
          "metadata":{{"name":"shop","namespace":"shop","generation":1}},"spec":{{"replicas":2}},
          "status":{{"observedGeneration":1,"replicas":2,"updatedReplicas":2,"readyReplicas":{0},
          "availableReplicas":{0}}}}}]}})",
      available);
}

// Answers kubectl get with the next of its answers (the last one again when
// they run out) and counts the looks.
class AnsweringRunner final : public process::Runner {
 public:
  explicit AnsweringRunner(std::deque<std::string> answers) : answers_(std::move(answers)) {}
  Status Run(const std::string&, const std::vector<std::string>&,
             std::optional<std::string_view>) const override {
    return Error("not used");
  }
  Result<process::Captured> Output(const std::string&, const std::vector<std::string>& args,
                                   std::optional<std::string_view>) const override {
    // Counted before the empty check, so a runner with no answers still reports one look.
    ++looks;
    lastArgs = args;
    if (answers_.empty()) return Error("exit status 1");
    process::Captured got;
    got.out = answers_.front();
    // The last answer is never popped, so answers {a, b} give the looks a, b, b, b and so on.
    if (answers_.size() > 1) answers_.pop_front();
    return got;
  }
  // Mutable because Output is a const override; the tests read it after Watch returns.
  mutable int looks = 0;
  mutable std::vector<std::string> lastArgs;

 private:
  mutable std::deque<std::string> answers_;
};

// Time that passes only when the watch sleeps.
class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() const override { return now_; }
  void Sleep(duration::Duration span) const override {
    sleeps.push_back(span);
    // Sleep is the only thing that moves time, so Watch's deadline arithmetic sees exactly the sum
    // of the recorded pauses.
    now_ += span;
  }
  mutable std::vector<duration::Duration> sleeps;

 private:
  mutable std::chrono::steady_clock::time_point now_{};
};

WatchRequest request(bool watch, bool json = false) {
  WatchRequest r;
  r.App = "shop";
  r.Namespace = "shop";
  r.Manifests = kManifests;
  r.Client = kube::NewClient("dev", "shop");
  r.Json = json;
  r.Watch = watch;
  // Five seconds: a never-ready cluster then times out after pauses of 2s, 2s and 1s.
  r.Timeout = seconds(5);
  return r;
}

TEST(WatchTest, LooksUntilReadyAndShowsOnlyChangedLooks) {
  AnsweringRunner runner({answer(0), answer(0), answer(1), answer(2)});
  FakeClock clock;
  std::ostringstream out, err;
  WatchRequest r = request(true);
  // With five seconds, the third pause would be cut to the 1s left before the deadline; a minute
  // keeps all three pauses at a full 2s.
  r.Timeout = std::chrono::minutes(1);
  Status st = Watch(r, out, err, runner, clock);
  ASSERT_TRUE(st) << st.error().what();
  EXPECT_EQ(runner.looks, 4);
  EXPECT_EQ(clock.sleeps, (std::vector<duration::Duration>{seconds(2), seconds(2), seconds(2)}));
  // "-f -" hands kubectl the manifests on standard input; the namespace and context come from the
  // request's client.
  EXPECT_EQ(runner.lastArgs,
            (std::vector<std::string>{"get", "-f", "-", "-o", "json", "--ignore-not-found", "-n",
                                      "shop", "--context", "dev"}));
  // The heading, then three different looks (the second equals the first).
  auto looks = [](int available) {
    auto statuses = Evaluate(*ObjectsOf(kManifests, "shop"), answer(available));
    return FormatLines(*statuses) + Summary(*statuses);
  };
  // The repeated answer(0) adds no block, so only three looks follow the heading, joined by
  // newlines.
  EXPECT_EQ(out.str(), "📋 Status of shop in namespace shop (context dev)\n" + looks(0) + "\n" +
                           looks(1) + "\n" + looks(2));
  EXPECT_EQ(err.str(), "");
}

TEST(WatchTest, GivesUpAtTheTimeoutWithAShortLastPause) {
  AnsweringRunner runner({answer(0)});
  FakeClock clock;
  std::ostringstream out, err;
  WatchRequest r = request(true);
  int closings = 0;
  r.Closing = [&closings] {
    ++closings;
    return std::string("📦 Revision 3 deployed at 2026-12-14T18:55:00Z\n");
  };
  Status st = Watch(r, out, err, runner, clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), ErrorKind::Negative);
  // Looks at 0s, 2s and 4s find the cluster not ready; only 1s remains of the 5s timeout, so the
  // last pause shrinks to 1s and a fourth look happens at the deadline.
  EXPECT_EQ(clock.sleeps, (std::vector<duration::Duration>{seconds(2), seconds(2), seconds(1)}));
  EXPECT_EQ(runner.looks, 4);
  // The closing line is read once, after the last look, before the verdict.
  EXPECT_EQ(closings, 1);
  const std::string tail =
      "📦 Revision 3 deployed at 2026-12-14T18:55:00Z\n⏳ Still not ready after 5s\n";
  // Only the end is compared: on standard output the closing line comes before the timeout
  // verdict.
  EXPECT_EQ(out.str().substr(out.str().size() - tail.size()), tail);
}

TEST(WatchTest, OneLookWithoutWatchAndJsonKeepsStandardOutputToItself) {
  AnsweringRunner runner({answer(0)});
  FakeClock clock;
  std::ostringstream out, err;
  WatchRequest r = request(false, true);
  r.Closing = [] { return std::string("📦 Revision 3 deployed at 2026-12-14T18:55:00Z\n"); };
  // A single not-ready look fails at once as Negative, with no pause.
  EXPECT_EQ(Watch(r, out, err, runner, clock).error().kind(), ErrorKind::Negative);
  EXPECT_EQ(runner.looks, 1);
  EXPECT_TRUE(clock.sleeps.empty());
  // In JSON mode standard output holds exactly the JSON document, with no heading.
  EXPECT_EQ(out.str(), FormatJson(*Evaluate(*ObjectsOf(kManifests, "shop"), answer(0))));

  // The runner still returns answer(0); when watching, the timeout verdict goes to the error
  // stream, not into the JSON output.
  r.Watch = true;
  std::ostringstream out2, err2;
  EXPECT_FALSE(Watch(r, out2, err2, runner, clock));
  EXPECT_EQ(err2.str(), "⏳ Still not ready after 5s\n");
}

TEST(WatchTest, NoTimeoutLooksWithFullPausesAndNoDeadline) {
  AnsweringRunner runner({answer(0), answer(0), answer(0), answer(2)});
  FakeClock clock;
  std::ostringstream out, err;
  WatchRequest r = request(true);
  // Zero means no deadline: every pause is the full 2s and the client gets no Within.
  r.Timeout = duration::Duration::zero();
  r.Client.Context = "dev\x1b[2J";
  ASSERT_TRUE(Watch(r, out, err, runner, clock));
  EXPECT_EQ(clock.sleeps, (std::vector<duration::Duration>{seconds(2), seconds(2), seconds(2)}));
  EXPECT_FALSE(r.Client.Within.has_value());
  // The context is shown escaped, never as a terminal control.
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);

  // With a timeout each look carries it as its deadline.
  WatchRequest timed = request(false);
  std::ostringstream out2, err2;
  // The runner is now on its last answer, answer(2), so a single look is ready.
  EXPECT_TRUE(Watch(timed, out2, err2, runner, clock));
  ASSERT_TRUE(timed.Client.Within.has_value());
  // Within carries the request's Timeout of 5s.
  EXPECT_EQ(timed.Client.Within->span, seconds(5));
}

TEST(WatchTest, AClusterThatCannotBeAskedIsUndetermined) {
  // No answers, so the very first kubectl call fails.
  AnsweringRunner runner({});
  FakeClock clock;
  std::ostringstream out, err;
  WatchRequest r = request(true);
  Status st = Watch(r, out, err, runner, clock);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), ErrorKind::Undetermined);
  // The runner's error gets a prefix, and no pause follows it, so a failed call is not retried.
  EXPECT_EQ(st.error().what(), "failed to get status: exit status 1");
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace quarvel::status
