/*
 * Tests of the rollout wait's pieces, run on JSON shaped like kubectl's output. Small helpers
 * build container statuses, pods and pod lists. These feed ProblemsOf, EventsOf, ProgressLine,
 * ClassifyPull and PullCause, while Judge runs on hand-made problems at fixed clock times, and
 * Explain and FailureOf on hand-built problems. The Wait tests replace kubectl with
 * ScriptedRunner. It makes the rollout call look a set number of times, answers each pods query
 * with the next scripted list and each events query with one fixed list, and records every
 * argument list so the tests can count and check the calls.
 */
#include "internal/rollout/rollout.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quarvel::rollout {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A container status in one of the states kubectl reports.
json waiting(const std::string& name, const std::string& reason, const std::string& message,
             int restarts = 0) {
  // "ready" is false, so the status always reads as a problem with the given waiting reason.
  return {{"name", name},
          {"ready", false},
          {"restartCount", restarts},
          {"state", {{"waiting", {{"reason", reason}, {"message", message}}}}}};
}

json pod(const std::string& name, json statuses, const std::string& owner = "ReplicaSet",
         const std::string& hash = "abc", const std::string& created = "2026-01-01T00:00:00Z") {
  // Each pod is Pending, with one owner marked as controller. Pods built with the default hash and
  // creation time all form one current revision of a ReplicaSet.
  return {
      {"metadata",
       {{"name", name},
        {"creationTimestamp", created},
        {"labels", {{"app", "shop"}, {"pod-template-hash", hash}}},
        {"ownerReferences", {{{"kind", owner}, {"name", "shop-" + hash}, {"controller", true}}}}}},
      {"status", {{"phase", "Pending"}, {"containerStatuses", std::move(statuses)}}}};
}

std::string list(std::vector<json> pods) {
  // The dump is the text kubectl would print for a PodList.
  return json{{"kind", "PodList"}, {"items", std::move(pods)}}.dump();
}

TEST(ProblemsTest, ReadsEveryKindOfContainerState) {
  json crashed = waiting("shop", "CrashLoopBackOff", "back-off 40s", 4);
  crashed["lastState"] = {
      {"terminated", {{"exitCode", 2}, {"reason", "Error"}, {"message", "panic: no db\n"}}}};
  json running = {{"name", "side"}, {"ready", false}, {"state", {{"running", json::object()}}}};
  json ready = {{"name", "ok"}, {"ready", true}, {"state", {{"running", json::object()}}}};
  json unscheduled = pod("shop-3", json());
  // The status is replaced whole: no container statuses remain, so the PodScheduled condition is
  // what reports the pod, not its Pending phase.
  unscheduled["status"] = {{"phase", "Pending"},
                           {"conditions",
                            {{{"type", "PodScheduled"},
                              {"status", "False"},
                              {"reason", "Unschedulable"},
                              {"message", "0/2 nodes are available"}}}}};
  // An init container that exited 0 plus a ready container: this pod must add no problem.
  json init_done = pod("shop-4", json::array({ready}));
  init_done["status"]["initContainerStatuses"] = {
      {{"name", "migrate"}, {"state", {{"terminated", {{"exitCode", 0}}}}}}};

  auto got = ProblemsOf(list({pod("shop-1", {crashed, running, ready}),
                              pod("shop-2", {waiting("shop", "ImagePullBackOff", "Back-off")}),
                              unscheduled, init_done}));
  ASSERT_TRUE(got) << got.error().what();
  // shop-1 gives two problems (crashed, and running but not ready; its ready container gives
  // none), shop-2 one, shop-3 one and shop-4 none.
  ASSERT_EQ(got->size(), 4u);
  const Problem& c = (*got)[0];
  EXPECT_EQ(c.Pod, "shop-1");
  EXPECT_EQ(c.Container, "shop");
  EXPECT_EQ(c.Reason, "CrashLoopBackOff");
  EXPECT_EQ(c.Restarts, 4);
  EXPECT_EQ(c.LastExitCode, 2);
  EXPECT_EQ(c.LastReason, "Error");
  EXPECT_EQ(c.LastMessage, "panic: no db\n");
  EXPECT_EQ((*got)[1].Container, "side");
  EXPECT_EQ((*got)[1].Reason, "NotReady");
  EXPECT_EQ((*got)[2].Reason, "ImagePullBackOff");
  EXPECT_EQ((*got)[3].Pod, "shop-3");
  EXPECT_EQ((*got)[3].Container, "");
  EXPECT_EQ((*got)[3].Reason, "Unschedulable");
  EXPECT_EQ((*got)[3].Message, "0/2 nodes are available");
}

// The broken pods of the revision a rollout replaces, and pods on their way
// out, never count against it; the pods of another controller keep theirs.
TEST(ProblemsTest, OnlyTheNewestRevisionOfEachController) {
  // Every pod gets its own creation time, so each controller kind has one newest revision: "new"
  // for the ReplicaSet pods and "d1" for the DaemonSet.
  json old_pod = pod("shop-old", {waiting("shop", "InvalidImageName", "bad")}, "ReplicaSet", "old",
                     "2026-01-01T00:00:00Z");
  json leaving = pod("shop-leaving", {waiting("shop", "CrashLoopBackOff", "x", 9)}, "ReplicaSet",
                     "new", "2026-01-01T00:05:00Z");
  // shop-leaving shares the newest time but is being deleted, so only shop-new remains of the
  // "new" revision.
  leaving["metadata"]["deletionTimestamp"] = "2026-01-01T00:06:00Z";
  json fresh = pod("shop-new", {waiting("shop", "ContainerCreating", "")}, "ReplicaSet", "new",
                   "2026-01-01T00:05:00Z");
  // Older than every ReplicaSet pod, yet it is the newest of its own kind, so it still counts.
  json daemon = pod("shop-daemon-1", {waiting("shop", "ErrImagePull", "nope")}, "DaemonSet", "d1",
                    "2025-12-01T00:00:00Z");
  auto got = ProblemsOf(list({old_pod, leaving, fresh, daemon}));
  ASSERT_TRUE(got) << got.error().what();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Pod, "shop-new");
  EXPECT_EQ((*got)[1].Pod, "shop-daemon-1");
}

TEST(ProblemsTest, NotAListFails) {
  // Plain text, an object without items, a bare array and empty text must all fail with the same
  // message.
  for (const char* text : {"kubectl get ran\n", "{\"kind\": \"PodList\"}", "[]", ""}) {
    auto got = ProblemsOf(text);
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().what(), "cannot read the pods: not a JSON list");
  }
}

TEST(JudgeTest, WhenAPodCannotRecover) {
  auto problem = [](const std::string& pod, const std::string& reason, int restarts = 0) {
    Problem p;
    p.Pod = pod;
    p.Container = "shop";
    p.Reason = reason;
    p.Restarts = restarts;
    return p;
  };
  // A time point at the clock's epoch. Only differences from it matter to Judge.
  const Clock::time_point t0{};
  struct Case {
    std::string reason;
    int restarts;
    bool at_once;
  } cases[] = {
      {"InvalidImageName", 0, true}, {"CreateContainerConfigError", 0, true},
      {"CrashLoopBackOff", 3, true}, {"CrashLoopBackOff", 2, false},
      {"ErrImagePull", 0, false},    {"ContainerCreating", 0, false},
      {"NotReady", 0, false},
  };
  // A fresh Judge for each case, so no first-seen pull time carries over. Pod a is only NotReady
  // and never stops the wait, so any stop must name b.
  for (const Case& c : cases) {
    Judge judge(StopRules{});
    auto got =
        judge.Unrecoverable({problem("a", "NotReady"), problem("b", c.reason, c.restarts)}, t0);
    EXPECT_EQ(got.has_value(), c.at_once) << c.reason << " " << c.restarts;
    if (got) {
      EXPECT_EQ(got->Pod, "b");
    }
  }

  // A failing pull counts from the look that first saw it, per pod and
  // container, and starts afresh once it stops failing.
  Judge judge(StopRules{30s, 3});
  // The first look that sees a's pull failing starts its grace.
  EXPECT_FALSE(judge.Unrecoverable({problem("a", "ErrImagePull")}, t0));
  // Exactly 30s after that look: the grace must be exceeded, not just reached.
  EXPECT_FALSE(judge.Unrecoverable({problem("a", "ImagePullBackOff")}, t0 + 30s));
  auto late = judge.Unrecoverable({problem("b", "ImagePullBackOff"), problem("a", "ErrImagePull")},
                                  t0 + 31s);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->Pod, "a");  // b was first seen only now
  // A look where a no longer fails its pull drops a's start time.
  EXPECT_FALSE(judge.Unrecoverable({problem("a", "ContainerCreating")}, t0 + 40s));
  EXPECT_FALSE(judge.Unrecoverable({problem("a", "ErrImagePull")}, t0 + 50s));
  // 31s after the look at t0 + 50s, where a's grace started anew.
  EXPECT_TRUE(judge.Unrecoverable({problem("a", "ErrImagePull")}, t0 + 81s));
}

Problem problemOf(const std::string& pod, const std::string& container, const std::string& reason,
                  const std::string& message) {
  Problem p;
  p.Pod = pod;
  p.Container = container;
  p.Reason = reason;
  p.Message = message;
  return p;
}

TEST(ExplainTest, PodsContainersExitCodesAndNewestEvents) {
  Problem crash = problemOf("shop-1", "shop", "CrashLoopBackOff", "back-off 40s");
  crash.Restarts = 4;
  crash.LastExitCode = 1;
  crash.LastReason = "Error";
  // A multi-line last message: the expected report keeps every line, with each following line
  // indented.
  crash.LastMessage = "panic: no db\n\ngoroutine 1:\n\tmain.go:12\n";
  Problem side = problemOf("shop-1", "side", "NotReady", "running but not ready");
  Problem unscheduled =
      problemOf("shop-2", "", "Unschedulable", "0/2 nodes \x1b[31mare\x1b[0m available");
  std::vector<Event> events;
  for (int i = 1; i <= 6; ++i) {
    // Anyone allowed to create events sets their reason: a window-title
    // sequence in one must reach the terminal escaped.
    events.push_back({"Warning", i == 5 ? "Back\x1b]0;pwned\aOff" : "BackOff",
                      "event " + std::to_string(i), "", i == 6 ? 3 : 1});
  }
  // Six events for shop-1; the expected text lists events 2 to 6, five of them, with a count above
  // 1 shown as "(x3)". shop-2 has no entry, so it gets no events line.
  std::string text = Explain({crash, side, unscheduled}, {{"shop-1", events}});
  EXPECT_EQ(text,
            "🔎 Pod shop-1 is not ready\n"
            "   container shop: CrashLoopBackOff after 4 restarts: back-off 40s\n"
            "   last exit code 1 (Error): panic: no db\n"
            "\n"
            "       goroutine 1:\n"
            "        main.go:12\n"
            "   container side: NotReady: running but not ready\n"
            "   events, newest last:\n"
            "     Warning BackOff: event 2\n"
            "     Warning BackOff: event 3\n"
            "     Warning BackOff: event 4\n"
            "     Warning Back\\x1b]0;pwned\\x07Off: event 5\n"
            "     Warning BackOff: event 6 (x3)\n"
            "🔎 Pod shop-2 is not ready\n"
            "   Unschedulable: 0/2 nodes \\x1b[31mare\\x1b[0m available\n");

  EXPECT_EQ(FailureOf(crash).what(), "pod shop-1: CrashLoopBackOff: back-off 40s");
  Problem multi = problemOf("p", "c", "Error", "first line\nsecond line");
  // Only the message's first line is kept, followed by " ..." when more lines follow.
  EXPECT_EQ(FailureOf(multi).what(), "pod p: Error: first line ...");
  EXPECT_EQ(FailureOf(problemOf("p", "", "Pending", "")).what(), "pod p: Pending");
}

// Each event carries its time in a different field. Comparing to the second puts Failed
// (microseconds cut off) between Scheduled and Pulled.
TEST(EventsTest, OldestFirstByTheirNewestTime) {
  json items = json::array();
  items.push_back(
      {{"type", "Normal"}, {"reason", "Pulled"}, {"lastTimestamp", "2026-01-01T00:00:05Z"}});
  items.push_back({{"type", "Warning"},
                   {"reason", "Failed"},
                   {"message", "boom"},
                   {"count", 4},
                   {"eventTime", "2026-01-01T00:00:01.123456Z"}});
  items.push_back({{"type", "Normal"},
                   {"reason", "Scheduled"},
                   {"metadata", {{"creationTimestamp", "2026-01-01T00:00:00Z"}}}});
  auto got = EventsOf(json{{"items", items}}.dump());
  ASSERT_TRUE(got) << got.error().what();
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].Reason, "Scheduled");
  EXPECT_EQ((*got)[1].Reason, "Failed");
  EXPECT_EQ((*got)[1].Count, 4);
  EXPECT_EQ((*got)[2].Reason, "Pulled");
  EXPECT_FALSE(EventsOf("not json"));
}

// A runner that answers the rollout and the looks from a script: the
// rollout "runs" for `looks` looks, each answered with the next pods text.
class ScriptedRunner final : public process::Runner {
 public:
  Status Run(const std::string&, const std::vector<std::string>&,
             std::optional<std::string_view>) const override {
    return Ok();
  }
  // Calls look `looks` times and returns the status of the first look that fails, which is how a
  // stop from Wait comes back. Otherwise it returns the scripted rollout status.
  Status RunWatched(const std::string&, const std::vector<std::string>& args,
                    std::optional<std::string_view>, const std::optional<process::Deadline>&,
                    const process::Watch& watch) const override {
    calls.push_back(args);
    for (int i = 0; i < looks; ++i) {
      if (Status seen = watch.look(); !seen) return seen;
    }
    return rollout;
  }
  // args[1] is the resource kubectl is asked for. Events always get the same text. Pods get the
  // next scripted list, and once the script is used up, exit code 1 with no output.
  Result<process::Captured> Output(const std::string&, const std::vector<std::string>& args,
                                   std::optional<std::string_view>) const override {
    calls.push_back(args);
    if (args[1] == "events") return process::Captured{0, events};
    if (next >= pods.size()) return process::Captured{1, ""};
    return process::Captured{0, pods[next++]};
  }

  int looks = 0;
  Status rollout;
  std::vector<std::string> pods;
  std::string events = R"({"items": [{"type": "Warning", "reason": "Failed", "message": "m"}]})";
  // mutable because the Runner methods are const.
  mutable std::size_t next = 0;
  mutable std::vector<std::vector<std::string>> calls;
};

TEST(WaitTest, StopsEarlyExplainsAndFailsWithThePod) {
  ScriptedRunner runner;
  runner.looks = 3;
  // The first look sees ContainerCreating, the second CrashLoopBackOff with 3 restarts, which
  // meets the default CrashRestarts, so the third look never happens.
  runner.pods = {list({pod("shop-1", {waiting("shop", "ContainerCreating", "")})}),
                 list({pod("shop-1", {waiting("shop", "CrashLoopBackOff", "back-off", 3)})})};
  std::ostringstream report;
  Status st = Wait(kube::NewClient("", "shop"), "deployment/shop", "app=shop", WaitOptions{},
                   runner, report);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), "pod shop-1: CrashLoopBackOff: back-off");
  EXPECT_EQ(report.str(),
            "🔎 Pod shop-1 is not ready\n"
            "   container shop: CrashLoopBackOff after 3 restarts: back-off\n"
            "   events, newest last:\n"
            "     Warning Failed: m\n");
  // The rollout, two looks (the second stops it), the events of the pod.
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_EQ(runner.calls[1][1], "pods");
  EXPECT_EQ(runner.calls[3][1], "events");
}

TEST(WaitTest, AFailedRolloutIsExplainedWhenThePodsTellWhy) {
  // looks is 0 in every case, so the only pods query comes after the rollout has failed.
  struct Case {
    std::vector<std::string> pods;  // answers after the rollout failed
    std::string error;
    bool explained;
  } cases[] = {
      {{list({pod("shop-1", {waiting("shop", "ImagePullBackOff", "Back-off pulling")})})},
       "pod shop-1: ImagePullBackOff: Back-off pulling",
       true},
      {{list({})}, "exit status 1", false},    // no failing pod: kubectl's error stands
      {{"not json"}, "exit status 1", false},  // unreadable look
      {{}, "exit status 1", false},            // kubectl get failed
  };
  for (const Case& c : cases) {
    ScriptedRunner runner;
    runner.rollout = Error("exit status 1");
    runner.pods = c.pods;
    std::ostringstream report;
    Status st = Wait(kube::NewClient("", "shop"), "deployment/shop", "app=shop", WaitOptions{},
                     runner, report);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().what(), c.error);
    EXPECT_EQ(report.str().empty(), !c.explained) << report.str();
  }
}

// The rollout's status is Ok and no pods list is scripted, so every look's query exits with 1. The
// test expects looking to stop after three failures while Wait still succeeds.
TEST(WaitTest, LooksThatKeepFailingStop) {
  ScriptedRunner runner;
  runner.looks = 6;  // kubectl get pods fails every time
  std::ostringstream report;
  EXPECT_TRUE(Wait(kube::NewClient("", "shop"), "deployment/shop", "app=shop", WaitOptions{},
                   runner, report));
  EXPECT_EQ(runner.calls.size(), 1u + 3u);  // the rollout and three looks
  EXPECT_EQ(report.str(), "");
}

TEST(WaitTest, ManyFailingPodsAreCountedNotAllExplained) {
  std::vector<json> pods;
  for (int i = 1; i <= 5; ++i) {
    // Each fails its own way: no two share a block.
    pods.push_back(pod("shop-" + std::to_string(i),
                       {waiting("shop", "NotReady", "probe " + std::to_string(i))}));
  }
  // shop-4 is replaced by a reason that ranks worse than NotReady; the expectations below make it
  // the first explained pod and the error.
  pods[3] =
      pod("shop-4", {waiting("shop", "CreateContainerConfigError", "secret \"db\" not found")});
  ScriptedRunner runner;
  runner.rollout = Error("exit status 1");
  runner.pods = {list(pods)};
  std::ostringstream report;
  Status st = Wait(kube::NewClient("", "shop"), "deployment/shop", "app=shop", WaitOptions{},
                   runner, report);
  ASSERT_FALSE(st);
  // The pod that tells most comes first.
  EXPECT_EQ(st.error().what(), "pod shop-4: CreateContainerConfigError: secret \"db\" not found");
  EXPECT_EQ(report.str().rfind("🔎 Pod shop-4 is not ready\n", 0), 0u) << report.str();
  // Five failing pods, three explained: the last two are only counted.
  EXPECT_TRUE(report.str().ends_with("   ... and 2 more pods not ready\n")) << report.str();
  int events = 0;
  for (const auto& call : runner.calls) events += call[1] == "events";
  EXPECT_EQ(events, 3);
}

}  // namespace
}  // namespace quarvel::rollout

namespace quarvel::rollout {
namespace {

TEST(ExplainTest, PodsThatFailTheSameWayShareOneBlock) {
  std::vector<Problem> problems;
  for (const char* name : {"shop-a", "shop-b", "shop-c"}) {
    // The messages differ only by the pod's own name, yet the three pods must share one block.
    Problem p = problemOf(name, "shop", "CrashLoopBackOff",
                          std::string("back-off 40s restarting failed container=shop pod=") + name);
    p.Restarts = 4;
    problems.push_back(p);
  }
  problems.push_back(problemOf("shop-d", "shop", "ImagePullBackOff", "Back-off pulling image"));
  std::map<std::string, std::vector<Event>> events = {
      {"shop-a", {Event{"Warning", "BackOff", "x", "", 2}}}};
  EXPECT_EQ(Explain(problems, events),
            "🔎 3 pods are not ready: shop-a, shop-b, shop-c\n"
            "   container shop: CrashLoopBackOff after 4 restarts: back-off 40s restarting failed "
            "container=shop pod=shop-a\n"
            "   events of shop-a, newest last:\n"
            "     Warning BackOff: x (x2)\n"
            "🔎 Pod shop-d is not ready\n"
            "   container shop: ImagePullBackOff: Back-off pulling image\n");
}

}  // namespace
}  // namespace quarvel::rollout

namespace quarvel::rollout {
namespace {

TEST(ProgressTest, WhatARegistrysAnswerMeans) {
  const std::string ref = "registry.example.com/shop:1.0.2-typo";
  struct Case {
    std::string text;
    PullAnswer answer;
    std::string cause;
  };
  // The first case holds several quoted names; the cause is what follows the last one. The
  // back-off case ends on a quote with nothing after it, so its whole text is both cause and
  // Unknown.
  const Case cases[] = {
      {"rpc error: code = NotFound desc = failed to pull and unpack image \"" + ref +
           "\": failed to resolve reference \"" + ref + "\": " + ref + ": not found",
       PullAnswer::Final, ref + ": not found"},
      {"failed to resolve reference \"" + ref +
           "\": pull access denied, repository does not exist or may require authorization",
       PullAnswer::Final,
       "pull access denied, repository does not exist or may require authorization"},
      {"failed to resolve reference \"" + ref + "\": failed to authorize: 401 Unauthorized",
       PullAnswer::Final, "failed to authorize: 401 Unauthorized"},
      {"failed to do request: Head \"https://registry.example.com/v2/shop/manifests/1\": dial "
       "tcp: lookup registry.example.com: no such host",
       PullAnswer::Transient, "dial tcp: lookup registry.example.com: no such host"},
      {"failed to do request: Head \"https://r/v2/\": dial tcp 10.0.0.1:443: i/o timeout",
       PullAnswer::Transient, "dial tcp 10.0.0.1:443: i/o timeout"},
      {"unexpected status: 503 Service Unavailable", PullAnswer::Transient,
       "unexpected status: 503 Service Unavailable"},
      {"Back-off pulling image \"" + ref + "\"", PullAnswer::Unknown,
       "Back-off pulling image \"" + ref + "\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyPull(c.text), c.answer) << c.text;
    EXPECT_EQ(PullCause(c.text), c.cause) << c.text;
  }
}

TEST(ProgressTest, LineNamesReadyCountWorstProblemAndTime) {
  Problem creating = problemOf("a", "shop", "ContainerCreating", "");
  Problem pulling = problemOf("b", "shop", "ImagePullBackOff", "Back-off pulling image");
  pulling.Cause = "registry.example.com/shop:1.0.2-typo: not found";
  // 12.4s is shown as 12s, and the ImagePullBackOff problem outranks ContainerCreating, with its
  // Cause in place of its message.
  EXPECT_EQ(ProgressLine({0, 3}, {creating, pulling}, 12s + 400ms),
            "⏳ 0/3 ready: ImagePullBackOff: registry.example.com/shop:1.0.2-typo: not found "
            "(12s)\n");
  // A problem with neither message nor cause shows its reason alone. 75s is shown as 1m15s.
  EXPECT_EQ(ProgressLine({1, 3}, {creating}, 75s), "⏳ 1/3 ready: ContainerCreating (1m15s)\n");
  EXPECT_EQ(ProgressLine({2, 3}, {}, 10s), "⏳ 2/3 ready (10s)\n");
}

// The registry's answer, read from the pod's events, decides at once; an
// outage keeps the grace.
TEST(WaitTest, AnImageTheRegistryDoesNotHaveEndsTheWaitAtOnce) {
  // Two pods that fail the same pull, so the report groups them.
  const std::string backoff = list(
      {pod("shop-1", {waiting("shop", "ImagePullBackOff", "Back-off pulling image \"s:1\"")}),
       pod("shop-2", {waiting("shop", "ImagePullBackOff", "Back-off pulling image \"s:1\"")})});
  auto events = [](const std::string& answer) {
    return json{{"items",
                 {{{"type", "Warning"},
                   {"reason", "Failed"},
                   {"message",
                    "Failed to pull image \"s:1\": failed to resolve reference "
                    "\"s:1\": " +
                        answer}}}}}
        .dump();
  };
  ScriptedRunner runner;
  runner.looks = 3;
  // One pods list for each of the three looks.
  runner.pods = {backoff, backoff, backoff};
  runner.events = events("s:1: not found");
  std::ostringstream report;
  std::ostringstream progress;
  WaitOptions options;
  options.Progress = &progress;
  // A zero interval lets every look that does not stop the wait print a progress line.
  options.ProgressEvery = 0s;
  Status st =
      Wait(kube::NewClient("", "shop"), "deployment/shop", "app=shop", options, runner, report);
  ASSERT_FALSE(st);
  // The error carries the registry's answer from the event, not the back-off message.
  EXPECT_EQ(st.error().what(), "pod shop-1: ImagePullBackOff: s:1: not found");
  EXPECT_EQ(progress.str(), "") << "the first look ends the wait";
  EXPECT_EQ(report.str(),
            "🔎 2 pods are not ready: shop-1, shop-2\n"
            "   container shop: ImagePullBackOff: Back-off pulling image \"s:1\"\n"
            "   events of shop-1, newest last:\n"
            "     Warning Failed: Failed to pull image \"s:1\": failed to resolve reference "
            "\"s:1\": s:1: not found\n");

  ScriptedRunner outage;
  outage.looks = 3;
  outage.pods = {backoff, backoff, backoff};
  // A timeout is transient: the 30s grace is not used up within these looks, so the wait ends with
  // the rollout's Ok status.
  outage.events = events("dial tcp: i/o timeout");
  EXPECT_TRUE(
      Wait(kube::NewClient("", "shop"), "deployment/shop", "app=shop", options, outage, report));
  // Each of the three looks prints a line; the scripted looks take far less than a second, so each
  // shows 0s.
  EXPECT_EQ(progress.str(),
            "⏳ 0/2 ready: ImagePullBackOff: dial tcp: i/o timeout (0s)\n"
            "⏳ 0/2 ready: ImagePullBackOff: dial tcp: i/o timeout (0s)\n"
            "⏳ 0/2 ready: ImagePullBackOff: dial tcp: i/o timeout (0s)\n");
}

}  // namespace
}  // namespace quarvel::rollout
