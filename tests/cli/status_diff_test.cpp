// End-to-end runs of "quarvel status", "quarvel diff", "deploy --diff" and a
// project with nothing to deploy, against a recording stand-in kubectl: the
// exact argument lists, what kubectl gets on standard input, and what quarvel
// makes of kubectl's answers and exit statuses.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

using Args = std::vector<std::string>;

// Saves each call's arguments (one per line) and standard input; prints the
// file "out.<verb>" when there is one (else "kubectl <verb> ran"), and exits
// with the status in "exit.<verb>" when that file exists.
const char* const kStandInHead = R"sh(#!/bin/sh
dir=$(dirname "$0")
)sh";
// The count file numbers each call from 1, so args.n and stdin.n belong to the same call. Answers
// are chosen by the verb in $1 alone, so every call with that verb gets the same output and
// status. The script reads all of standard input before it answers, so a call ends only once
// quarvel closes that input. Without an exit.<verb> file the `&&` test fails and the script exits
// 0.
const char* const kStandInCalls = R"sh(
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
echo "$n" > "$dir/count"
printf '%s\n' "$@" > "$dir/args.$n"
cat > "$dir/stdin.$n"
if [ -f "$dir/out.$1" ]; then cat "$dir/out.$1"; else echo "kubectl $1 ran"; fi
[ -f "$dir/exit.$1" ] && exit "$(cat "$dir/exit.$1")"
exit 0
)sh";

// A Deployment of 2 replicas with both probes, a ClusterIP Service on port 80 and a Route are all
// enabled. The name shop-api and the namespace shop come back in every expected argument list and
// message below.
const char* const kProject =
    "app:\n  name: shop-api\n  namespace: shop\n"
    "container:\n  image: registry.example.com/shop-api\n  tag: \"1.2\"\n  port: 8080\n"
    "deployment:\n  enabled: true\n  replicas: 2\n"
    "  livenessProbe:\n    path: /health\n    port: 8080\n"
    "  readinessProbe:\n    path: /ready\n    port: 8080\n"
    "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n"
    "route:\n  enabled: true\n  host: shop.apps.example.com\n";

// kubectl get's answer for the project: the Deployment with `available` of 2
// replicas available, the Service, and the Route unless `route` is false.
std::string answer(int available, bool route = true) {
  // Ready and available both follow `available`. The Progressing reason is NewReplicaSetAvailable
  // only at 2; answer(1) gives ReplicaSetUpdated, which the not-ready line of
  // StatusNotReadyIsExitOneWithoutAnError quotes.
  std::string deployment =
      R"({"apiVersion":"apps/v1","kind":"Deployment",
      "metadata":{"name":"shop-api","namespace":"shop","generation":1},"spec":{"replicas":2},
      "status":{"observedGeneration":1,"replicas":2,"updatedReplicas":2,"readyReplicas":)" +
      std::to_string(available) + R"(,"availableReplicas":)" + std::to_string(available) + R"(,
      "conditions":[{"type":"Progressing","status":"True","reason":")" +
      (available == 2 ? "NewReplicaSetAvailable" : "ReplicaSetUpdated") + R"("}]}})";
  std::string service = R"({"apiVersion":"v1","kind":"Service",
      "metadata":{"name":"shop-api","namespace":"shop"},
      "spec":{"type":"ClusterIP","ports":[{"port":80,"protocol":"TCP"}]}})";
  std::string items = deployment + "," + service;
  // Leaving the Route out is how a test gets exactly one missing object.
  if (route) {
    items += R"(,{"apiVersion":"route.openshift.io/v1","kind":"Route",
        "metadata":{"name":"shop-api","namespace":"shop"},"spec":{"host":"shop.apps.example.com"},
        "status":{"ingress":[{"host":"shop.apps.example.com",
                              "conditions":[{"type":"Admitted","status":"True"}]}]}})";
  }
  // The items sit in a v1 List, the shape of kubectl get -o json for several objects.
  return R"({"apiVersion":"v1","kind":"List","items":[)" + items + "]}\n";
}

// One changed line as kubectl diff prints it. Together with exit status 1 it stands for
// "differences found", not a failure.
const char* const kDiff =
    "diff -u -N /tmp/LIVE-1/apps.v1.Deployment.shop.shop-api "
    "/tmp/MERGED-2/apps.v1.Deployment.shop.shop-api\n"
    "@@ -1 +1 @@\n-  replicas: 3\n+  replicas: 2\n";

// Every test gets a fresh Sandbox holding bin/kubectl and project-ci.yaml. Each kubectl call
// leaves bin/args.n and bin/stdin.n behind for calls(), args() and input() to read back.
class ClusterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(box_.Path("bin").c_str(), 0755);
    // The script is written as its head, kStandInLooks and the call recorder, joined in that
    // order, with mode 0755 so it can be run.
    box_.WriteFile("bin/kubectl", std::string(kStandInHead) + kStandInLooks + kStandInCalls, 0755);
    box_.WriteFile("project-ci.yaml", kProject);
  }

  RunResult run(const Args& args, const std::string& input = "") const {
    // bin comes first on PATH, so quarvel finds this kubectl. /usr/bin and /bin follow so the
    // script's sh, cat, printf and dirname still resolve.
    return box_.Run(args, input, {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}});
  }
  // Both files stay in place, so the verb keeps this output and status for every later call in the
  // test until it is answered again. Code 0 still writes exit.<verb>, which makes the script exit
  // 0.
  void answerWith(const std::string& verb, const std::string& out, int code = 0) const {
    box_.WriteFile("bin/out." + verb, out);
    box_.WriteFile("bin/exit." + verb, std::to_string(code));
  }
  // The script creates count on its first call, so a missing file means kubectl never ran.
  // Otherwise count holds the number of the last call, summed over every run in the test.
  int calls() const { return box_.Exists("bin/count") ? std::stoi(box_.ReadFile("bin/count")) : 0; }
  Args args(int n) const {
    Args out;
    std::string text = box_.ReadFile("bin/args." + std::to_string(n));
    // printf ends each argument with a newline, so splitting at newlines gives the arguments back
    // with no empty last element. For example "get\n-f\n-\n" becomes {"get", "-f", "-"}. An
    // argument that contains a newline would come back as two.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }
  std::string input(int n) const { return box_.ReadFile("bin/stdin." + std::to_string(n)); }

  // The manifest text as preview -o yaml would print it: the dry run's body.
  std::string manifests() const {
    // Tests check calls() after calling this, which shows the dry run makes no kubectl call. It
    // therefore leaves the call numbers untouched.
    RunResult r = run({"deploy", "--dry-run", "--prune=false"});
    const std::string head =
        "🟢 CLI deployment allowed\n🧪 DRY RUN - No changes will be applied\n";
    // rfind(head, 0) is 0 only when the output starts with head.
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // The two header lines and the final character, the output's last newline, are cut. What is
    // left is compared byte for byte with what kubectl receives.
    return r.out.substr(head.size(), r.out.size() - head.size() - 1);
  }

  // The last line of standard error: the entry point's report.
  static std::string lastLine(const std::string& err) {
    std::string text = err;
    // The trailing newline is dropped first so the last line is not empty.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // With no newline left, rfind gives npos and npos + 1 wraps to 0, so the whole text comes
    // back.
    return text.substr(text.rfind('\n') + 1);
  }

  Sandbox box_;
};

TEST_F(ClusterCommandTest, StatusAsksOnceAndPrintsOneLinePerObject) {
  const std::string text = manifests();
  answerWith("get", answer(2));
  RunResult r = run({"status", "-k", "my ctx"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "📋 Status of shop-api in namespace shop (context my ctx)\n"
            "✅ Deployment/shop-api  2/2 ready, 2/2 updated, 2/2 available "
            "(NewReplicaSetAvailable)\n"
            "✅ Service/shop-api     ClusterIP 80/TCP\n"
            "✅ Route/shop-api       admitted host shop.apps.example.com\n"
            "✅ Ready: 3 objects present, every workload available\n");
  // One call for the objects, one for the deployed revision (none here: the
  // answer holds no release record).
  ASSERT_EQ(calls(), 2);
  // `-f -` sends the manifests on standard input. `--ignore-not-found` leaves absent objects out
  // of the answer instead of failing the call. "my ctx" reaches kubectl as one argument, space
  // included.
  EXPECT_EQ(args(1), (Args{"get", "-f", "-", "-o", "json", "--ignore-not-found", "-n", "shop",
                           "--context", "my ctx"}));
  // The objects asked about are exactly the dry run's manifests.
  EXPECT_TRUE(input(1) == text) << "kubectl must get what deploy applies";
  // The second call lists release records as labelled secrets. It carries a request timeout that
  // the object query does not.
  EXPECT_EQ(args(2), (Args{"get", "secrets", "-l", "owner=quarvel,app=shop-api", "-o", "json", "-n",
                           "shop", "--context", "my ctx", "--request-timeout=30s"}));

  // Without -k no --context is passed. This run's object query is call 3, since count keeps
  // growing across runs.
  r = run({"status"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(args(3), (Args{"get", "-f", "-", "-o", "json", "--ignore-not-found", "-n", "shop"}));
}

// Not ready means exit 1 with the report on standard output and nothing on standard error. That
// keeps it apart from exit 2, which means status could not ask.
TEST_F(ClusterCommandTest, StatusNotReadyIsExitOneWithoutAnError) {
  answerWith("get", answer(1, false));
  RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "📋 Status of shop-api in namespace shop\n"
            "⏳ Deployment/shop-api  1/2 ready, 2/2 updated, 1/2 available (ReplicaSetUpdated)\n"
            "✅ Service/shop-api     ClusterIP 80/TCP\n"
            "❌ Route/shop-api       missing\n"
            "⏳ Not ready: 1 missing, 1 not yet available of 3 objects\n");

  // An empty answer with exit 0 is read as every object missing, so all 3 count as missing.
  answerWith("get", "");  // nothing exists: kubectl prints nothing with --ignore-not-found
  r = run({"status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("⏳ Not ready: 3 missing of 3 objects\n"), std::string::npos) << r.out;
}

// With -o json the standard output is only the array, ordered Deployment, Service, Route. The exit
// status still follows readiness: 1 of 2 available gives 1.
TEST_F(ClusterCommandTest, StatusJsonIsTheOnlyOutput) {
  answerWith("get", answer(1));
  RunResult r = run({"status", "-o", "json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "");
  nlohmann::json got = nlohmann::json::parse(r.out);
  ASSERT_TRUE(got.is_array());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["kind"], "Deployment");
  EXPECT_EQ(got[0]["ready"], false);
  EXPECT_EQ(got[0]["replicas"]["available"], 1);
  EXPECT_EQ(got[1]["ports"], nlohmann::json::array({"80/TCP"}));
  EXPECT_EQ(got[2]["host"], "shop.apps.example.com");
  EXPECT_EQ(got[2]["present"], true);
}

// Three failures, each with exit 2. Only the first reaches kubectl; the bad format and the missing
// config are refused before any call, so calls() ends at 1.
TEST_F(ClusterCommandTest, StatusThatCannotAskIsExitTwo) {
  answerWith("get", "", 1);
  RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(lastLine(r.err), "Error: failed to get status: exit status 1");

  r = run({"status", "-o", "yaml"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(lastLine(r.err), "Error: invalid output format \"yaml\" (json)");

  r = run({"status", "-c", "gone.yaml"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(lastLine(r.err),
            "Error: failed to load config: open gone.yaml: no such file or directory");
  EXPECT_EQ(calls(), 1);
}

// diff passes kubectl diff's status on: 1 with differences, 0 with none. A status of 2 becomes
// quarvel's own error exit 2.
TEST_F(ClusterCommandTest, DiffHasKubectlDiffsExitStatus) {
  const std::string text = manifests();
  answerWith("diff", kDiff, 1);
  RunResult r = run({"diff", "-k", "my ctx"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kDiff);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(calls(), 1);
  EXPECT_EQ(args(1), (Args{"diff", "-f", "-", "-n", "shop", "--context", "my ctx"}));
  EXPECT_TRUE(input(1) == text);

  // With no differences standard output stays empty and the confirmation goes to standard error,
  // so the output holds only the diff.
  answerWith("diff", "", 0);
  r = run({"diff"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✅ No differences: the cluster matches project-ci.yaml\n");
  EXPECT_EQ(args(2), (Args{"diff", "-f", "-", "-n", "shop"}));

  answerWith("diff", "", 2);
  r = run({"diff"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lastLine(r.err), "Error: failed to diff: exit status 2");
}

// The diff is printed before the question. Answering "n" cancels with exit 0, not with an error.
TEST_F(ClusterCommandTest, DeployDiffComesBeforeTheQuestion) {
  answerWith("diff", kDiff, 1);
  // An empty List means no release records, so no history is printed.
  answerWith("get", R"({"kind": "List", "items": []})");  // no release records yet
  RunResult r = run({"deploy", "--diff"}, "n\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string("🟢 CLI deployment allowed\n📋 Changes against the cluster:\n") +
                       kDiff +
                       "Deploy shop-api to shop namespace? [Y/n] \n🛑 Deployment cancelled\n");
  EXPECT_EQ(r.err.find("Release history"), std::string::npos) << r.err;
  // The history is read with the diff, to show what would be pruned.
  ASSERT_EQ(calls(), 2);
  EXPECT_EQ(args(1), (Args{"diff", "-f", "-", "-n", "shop"}));
  EXPECT_EQ(args(2)[1], "secrets");

  answerWith("diff", "", 0);
  // --force skips the question. This run adds four calls: diff 3, history 4, apply 5 and the
  // record write 6.
  r = run({"deploy", "--diff", "--force", "--wait=false", "-k", "c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n"
            "✅ No changes: the cluster matches the manifests\n"
            "🚀 Deploying shop-api to shop...\n"
            "kubectl apply ran\n"
            "🎉 Deployment completed successfully!\n"
            "🌐 Application URL: https://shop.apps.example.com\n");
  // The diff, the history read (once), the apply, the record write.
  ASSERT_EQ(calls(), 6);
  EXPECT_EQ(args(3), (Args{"diff", "-f", "-", "-n", "shop", "--context", "c"}));
  EXPECT_EQ(args(4)[1], "secrets");
  EXPECT_EQ(args(5), (Args{"apply", "-f", "-", "-n", "shop", "--context", "c"}));
  // The diff and the apply receive the same manifests.
  EXPECT_TRUE(input(3) == input(5));
}

// A diff that fails with 2 ends deploy with exit 1 right after the policy line. Only that one call
// is made: no history read and no apply.
TEST_F(ClusterCommandTest, DeployDiffFailureStopsBeforeAnything) {
  answerWith("diff", "", 2);
  RunResult r = run({"deploy", "--diff"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "🟢 CLI deployment allowed\n");
  EXPECT_EQ(lastLine(r.err), "Error: failed to compare with the cluster: exit status 2");
  EXPECT_EQ(calls(), 1);

  // A dry run with --diff shows the manifests, then the diff, and applies nothing.
  answerWith("diff", kDiff, 1);
  // A dry run with --diff adds two calls, the diff and the history read, so the count goes from 1
  // to 3.
  r = run({"deploy", "--dry-run", "--diff"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The manifests end with "---" and a blank line, and the diff header follows them.
  EXPECT_NE(r.out.find("---\n\n📋 Changes against the cluster:\n" + std::string(kDiff)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(calls(), 3);  // and the history read
}

TEST_F(ClusterCommandTest, NothingEnabledRunsNoKubectl) {
  // A project with only app: enabled sets no resource. deploy refuses it with exit 1, while status
  // and diff, which could not tell anything, exit 2.
  box_.WriteFile("project-ci.yaml", "app:\n  name: shop-api\n  namespace: shop\n");
  box_.WriteFile("other.yaml", "app:\n  name: other\n");
  struct Case {
    Args args;
    int code;
    std::string error;
  };
  const Case cases[] = {
      {{"deploy"}, 1, "nothing to deploy: no resource is enabled in project-ci.yaml"},
      {{"deploy", "--force"}, 1, "nothing to deploy: no resource is enabled in project-ci.yaml"},
      {{"deploy", "--dry-run"}, 1, "nothing to deploy: no resource is enabled in project-ci.yaml"},
      {{"deploy", "-c", "other.yaml"},
       1,
       "nothing to deploy: no resource is enabled in other.yaml"},
      {{"status"}, 2, "nothing to check: no resource is enabled in project-ci.yaml"},
      {{"diff"}, 2, "nothing to diff: no resource is enabled in project-ci.yaml"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0];
    EXPECT_EQ(lastLine(r.err), "Error: " + c.error);
    EXPECT_EQ(r.out.find("Deploy shop-api"), std::string::npos) << "no question: " << r.out;
  }
  // None of the six runs reached kubectl.
  EXPECT_EQ(calls(), 0);
}

TEST_F(ClusterCommandTest, HelpTexts) {
  RunResult r = run({"--help"});
  EXPECT_NE(r.out.find("  diff        🔍 Show what deploy would change in the cluster\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  status      📋 Show the cluster state of the project's objects\n"),
            std::string::npos);
  r = run({"status", "--help"});
  // The status help documents its exit statuses, --watch, --timeout with its default of 5m0s, and
  // --set.
  EXPECT_NE(r.out.find("Exit status: 0 when every object exists"), std::string::npos);
  EXPECT_NE(r.out.find("-w, --watch"), std::string::npos);
  EXPECT_NE(r.out.find("--timeout duration "), std::string::npos);
  EXPECT_NE(r.out.find(" How long status may take, with --watch how long it looks (0: no limit) "
                       "(default 5m0s)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("--set stringArray "), std::string::npos);
  r = run({"diff", "--help"});
  EXPECT_NE(r.out.find("0 no differences, 1 differences, 2 an error"), std::string::npos);
  EXPECT_NE(r.out.find(" How long kubectl diff may take (0: no limit) (default 5m0s)\n"),
            std::string::npos);
  r = run({"deploy", "--help"});
  EXPECT_NE(r.out.find("--diff "), std::string::npos);
  r = run({"policy", "apply", "--help"});
  EXPECT_NE(r.out.find("--namespace string"), std::string::npos);
}

// A kubectl that never ends (a credential plugin waiting for a login, a
// server that answers nothing): it saves its process id and sleeps.
const char* const kHangingKubectl = R"sh(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/pid.tmp" && mv "$dir/pid.tmp" "$dir/pid"
exec sleep 300
)sh";

// Polls every 10 ms up to 1000 times, about ten seconds. The file is checked once more after the
// loop, so a file that appears during the last sleep still counts.
bool awaitFile(const Sandbox& box, const std::string& name) {
  for (int i = 0; i < 1000 && !box.Exists(name); ++i) usleep(10 * 1000);
  return box.Exists(name);
}

// True once the process is gone (not even a zombie of ours).
bool awaitGone(pid_t pid) {
  // Signal 0 sends nothing; it only checks that the pid exists. A zombie still passes that check,
  // so ESRCH means the process is gone and reaped. The wait lasts at most about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    usleep(10 * 1000);
  }
  return false;
}

// The hanging kubectl writes pid.tmp and renames it to pid, so a reader never sees a half-written
// pid.
TEST_F(ClusterCommandTest, AHangingKubectlIsStoppedAtTheTimeoutAndByStopSignals) {
  box_.WriteFile("bin/kubectl", kHangingKubectl, 0755);
  const std::map<std::string, std::string> env = {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}};
  const std::pair<const char*, const char*> commands[] = {
      {"status", "failed to get status: timed out after 1s"},
      {"diff", "failed to diff: timed out after 1s"}};
  for (const auto& [command, message] : commands) {
    // The old pid file is removed so the checks below see this run's kubectl, not one from an
    // earlier run.
    std::remove(box_.Path("bin/pid").c_str());
    auto start = std::chrono::steady_clock::now();
    RunResult r = run({command, "--timeout", "1s"});
    // The 8-second bound passes with a 1s timeout but fails if quarvel waited out the 300-second
    // sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << command;
    EXPECT_EQ(r.exitCode, 2) << command;
    EXPECT_EQ(lastLine(r.err), std::string("Error: ") + message);
    ASSERT_TRUE(box_.Exists("bin/pid")) << command;
    // After the timeout the kubectl process must be ended too, not left sleeping.
    EXPECT_TRUE(awaitGone(std::stoi(box_.ReadFile("bin/pid")))) << command;

    for (int sig : {SIGTERM, SIGINT}) {
      std::remove(box_.Path("bin/pid").c_str());
      // The run is started in the background with no timeout flag. Waiting for the pid file means
      // the signal arrives while quarvel is waiting on kubectl.
      pid_t pid = box_.Start({command}, "", env);
      ASSERT_TRUE(awaitFile(box_, "bin/pid")) << command;
      ::kill(pid, sig);
      RunResult stopped = box_.Finish(pid);
      // 128 + sig is the shell's status for a run ended by that signal: 143 for SIGTERM and 130
      // for SIGINT on Linux.
      EXPECT_EQ(stopped.exitCode, 128 + sig) << command << " " << stopped.err;
      // No kubectl left running behind the stopped run.
      EXPECT_TRUE(awaitGone(std::stoi(box_.ReadFile("bin/pid")))) << command << " " << sig;
    }
  }
}

}  // namespace
}  // namespace quarvel::testing
