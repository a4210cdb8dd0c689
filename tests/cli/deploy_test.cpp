// End-to-end runs of "quarvel deploy" against a recording stand-in kubectl.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// Saves each call's arguments (one per line) and, for apply, its standard
// input; prints one line so the order against quarvel's lines shows (or the
// content of "out.<verb>.<noun>" when that file exists, as "get pods" prints
// its JSON; the noun of "deployment/shop-api" is "deployment"); sleeps the seconds in
// "sleep.<verb>"; exits with the status in "exit.<verb>" when that file exists. With "hang.<verb>"
// it never ends by itself, like a kubectl facing an API server that does not answer: it saves its
// process id in "pid.<verb>" and the name of the signal that stops it in "got.<verb>".
const char* const kStandInHead = R"sh(#!/bin/sh
dir=$(dirname "$0")
)sh";
// Each call bumps the counter in bin/count and saves its arguments, one per line, to args.<n>;
// apply also saves its standard input to stdin.<n>. The output file's noun is $2 up to its first
// '/', so "get deployment/shop-api" reads out.get.deployment. The pid is written through a
// temporary file and mv, so awaitFile never reads half of it. The traps exit with 143 and 130,
// which are 128 plus SIGTERM (15) and SIGINT (2). exit.<verb> is checked only after any sleep.
const char* const kStandInCalls = R"sh(
n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
echo "$n" > "$dir/count"
printf '%s\n' "$@" > "$dir/args.$n"
if [ "$1" = apply ]; then cat > "$dir/stdin.$n"; fi
if [ -f "$dir/out.$1.${2%%/*}" ]; then cat "$dir/out.$1.${2%%/*}"; else echo "kubectl $1 ran"; fi
[ -f "$dir/sleep.$1" ] && sleep "$(cat "$dir/sleep.$1")"
if [ -f "$dir/hang.$1" ]; then
  trap 'echo TERM > "$dir/got.$1"; exit 143' TERM
  trap 'echo INT > "$dir/got.$1"; exit 130' INT
  echo $$ > "$dir/pid.$1.tmp" && mv "$dir/pid.$1.tmp" "$dir/pid.$1"
  while :; do sleep 1; done
fi
[ -f "$dir/exit.$1" ] && exit "$(cat "$dir/exit.$1")"
exit 0
)sh";

// Each field is a knob for projectYaml. The defaults render a Deployment, a Service and a Route in
// namespace shop.
struct Project {
  std::string ns = "shop";
  bool deployment = true;
  bool route = true;
  std::string host = "shop.apps.example.com";
  std::string configMapData;  // "key: value" lines under data, already indented
  bool daemonset = false;
};

// The namespace and host are written quoted, so an empty value stays an empty string rather than
// null. The image and tag combine to registry.example.com/shop-api:1.2, which installStandIn's
// workload reads report back.
std::string projectYaml(const Project& p) {
  std::string text = "app:\n  name: shop-api\n  namespace: \"" + p.ns +
                     "\"\n"
                     "container:\n  image: registry.example.com/shop-api\n  tag: \"1.2\"\n"
                     "  port: 8080\n"
                     "  resources:\n    limits:\n      cpu: 500m\n      memory: 512Mi\n"
                     "deployment:\n  enabled: " +
                     (p.deployment ? "true" : "false") +
                     "\n  replicas: 2\n"
                     "  livenessProbe:\n    path: /health\n    port: 8080\n"
                     "  readinessProbe:\n    path: /ready\n    port: 8080\n"
                     "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n"
                     "route:\n  enabled: " +
                     (p.route ? "true" : "false") + "\n  host: \"" + p.host + "\"\n";
  // The configmap section is added only when there is data. The caller must pre-indent that data
  // by four spaces.
  if (!p.configMapData.empty()) text += "configmap:\n  enabled: true\n  data:\n" + p.configMapData;
  if (p.daemonset) text += "daemonset:\n  enabled: true\n";
  return text;
}

// What deploy prints once the manifests are applied, with the rollout wait
// or without it.
const char* const kApplied = "🚀 Deploying shop-api to shop...\nkubectl apply ran\n";
// Expected only when waiting is on and a Deployment or DaemonSet is enabled; it always follows
// kApplied.
const char* const kWaited = "⏳ Waiting for deployment to be ready...\nkubectl rollout ran\n";
const char* const kDone =
    "🎉 Deployment completed successfully!\n🌐 Application URL: https://shop.apps.example.com\n";
const char* const kAllowed = "🟢 CLI deployment allowed\n";
const char* const kQuestion = "Deploy shop-api to shop namespace? [Y/n] \n";

// kubectl's JSON of a workload whose pod template runs `image`.
std::string workloadRunning(const std::string& image) {
  // Deploy compares this image with the one it applied, so reporting "...:1.3" makes the rollout
  // look like another deploy's.
  return R"({"spec": {"template": {"spec": {"containers": [{"image": ")" + image + R"("}]}}}})";
}

// The stand-in in `box`'s bin folder, answering the release history read
// with an empty List (a cluster where nothing was deployed yet), and the
// read of a workload after its wait with the project's image.
void installStandIn(const Sandbox& box) {
  // The result is ignored. A failure shows up later, when the script cannot be written.
  mkdir(box.Path("bin").c_str(), 0755);
  // The look handling sits between the head and the call counting, so looks answer without
  // consuming a call number.
  box.WriteFile("bin/kubectl", std::string(kStandInHead) + kStandInLooks + kStandInCalls, 0755);
  // An empty List means no earlier release, so there is nothing to prune.
  box.WriteFile("bin/out.get.secrets", R"({"kind": "List", "items": []})");
  // Both workload reads report the project's own image, so the check after each wait passes unless
  // a test overrides the file.
  for (const char* kind : {"deployment", "daemonset"}) {
    box.WriteFile(std::string("bin/out.get.") + kind,
                  workloadRunning("registry.example.com/shop-api:1.2"));
  }
}

// The release history read and the record write around an apply in shop.
const Args kHistoryRead = {"get",  "secrets", "-l",   "owner=quarvel,app=shop-api", "-o",
                           "json", "-n",      "shop", "--request-timeout=30s"};

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installStandIn(box_);
    box_.WriteFile("project-ci.yaml", projectYaml(Project{}));
  }

  RunResult deploy(const Args& args, const std::string& input = "") const {
    Args full = {"deploy"};
    full.insert(full.end(), args.begin(), args.end());
    return box_.Run(full, input, {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}});
  }

  // A missing counter means no call yet. Tests delete it to restart numbering, so that args(1) is
  // the next run's first call.
  int calls() const { return box_.Exists("bin/count") ? std::stoi(box_.ReadFile("bin/count")) : 0; }
  // Splits args.<n> at each newline. Every argument is written with its own newline, so the last
  // one is included too.
  Args args(int n) const {
    Args out;
    std::string text = box_.ReadFile("bin/args." + std::to_string(n));
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }
  void failApplyWith(int code) const { box_.WriteFile("bin/exit.apply", std::to_string(code)); }
  void failRolloutWith(int code) const { box_.WriteFile("bin/exit.rollout", std::to_string(code)); }

  // The manifest text, as the dry run shows it (without the history read).
  std::string manifests() const {
    // --prune=false skips the history read, so this helper consumes no call number.
    RunResult r = deploy({"--dry-run", "--prune=false"});
    const std::string head =
        "🟢 CLI deployment allowed\n🧪 DRY RUN - No changes will be applied\n";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // rfind(head, 0) == 0 tests that the output starts with head.
    EXPECT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    // Drops the head and the one newline the dry run adds after the manifests, leaving exactly
    // what apply reads on standard input.
    return r.out.substr(head.size(), r.out.size() - head.size() - 1);
  }

  Sandbox box_;
};

TEST_F(DeployTest, ConfirmedDeploymentRunsEveryStepInOrder) {
  const std::string text = manifests();
  ASSERT_THAT(text, HasSubstr("kind: Deployment"));

  // A context containing a blank checks that it reaches kubectl as one argument. "y\n" answers the
  // question.
  RunResult r = deploy({"-k", "my ctx"}, "y\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n"
            "Deploy shop-api to shop namespace? [Y/n] \n"
            "🚀 Deploying shop-api to shop...\n"
            "kubectl apply ran\n"
            "⏳ Waiting for deployment to be ready...\n"
            "kubectl rollout ran\n"
            "🎉 Deployment completed successfully!\n"
            "🌐 Application URL: https://shop.apps.example.com\n");
  // The history is read before the apply; after the wait the Deployment is
  // read (is the finished rollout this deploy's?) and the record written,
  // kubectl's report of it not shown.
  ASSERT_EQ(calls(), 5);
  // The history read puts --context before its request timeout; the record write at 654 puts it
  // after.
  EXPECT_EQ(args(1), (Args{"get", "secrets", "-l", "owner=quarvel,app=shop-api", "-o", "json", "-n",
                           "shop", "--context", "my ctx", "--request-timeout=30s"}));
  EXPECT_EQ(args(2), (Args{"apply", "-f", "-", "-n", "shop", "--context", "my ctx"}));
  EXPECT_EQ(args(3), (Args{"rollout", "status", "deployment/shop-api", "-n", "shop",
                           "--timeout=5m0s", "--context", "my ctx"}));
  EXPECT_EQ(args(4), (Args{"get", "deployment/shop-api", "-n", "shop", "-o", "json",
                           "--request-timeout=10s", "--context", "my ctx"}));
  EXPECT_EQ(args(5), (Args{"apply", "-f", "-", "-n", "shop", "--context", "my ctx",
                           "--request-timeout=30s"}));
  EXPECT_TRUE(box_.ReadFile("bin/stdin.2") == text) << "apply must get the dry run's manifests";
  // The record is applied as JSON, named after the app and typed as a release.
  EXPECT_THAT(box_.ReadFile("bin/stdin.5"), HasSubstr(R"("name":"shop-api.quarvel.v1")"));
  EXPECT_THAT(box_.ReadFile("bin/stdin.5"), HasSubstr(R"("type":"quarvel/release.v1")"));
  EXPECT_EQ(r.err, "");
}

TEST_F(DeployTest, DryRunPrintsManifestsAndOnlyReadsTheHistory) {
  // Without --force and without input: a dry run never asks.
  // The manifests are those that preview renders.
  RunResult preview = box_.Run({"preview", "-o", "yaml"});
  // preview -o yaml starts with the Deployment's apiVersion line.
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_EQ(preview.out.rfind("apiVersion: apps/v1\n", 0), 0u) << preview.out;
  RunResult r;
  // Neither --force nor -k changes the dry run's output: it never asks, and the context is not
  // printed.
  for (const Args& extra : {Args{"--dry-run"}, Args{"--dry-run", "--force", "-k", "c"}}) {
    r = deploy(extra);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The dry run adds one newline after preview's text.
    EXPECT_EQ(r.out, std::string(kAllowed) + "🧪 DRY RUN - No changes will be applied\n" +
                         preview.out + "\n");
  }
  // It reads the history to show what would be pruned, and changes nothing.
  ASSERT_EQ(calls(), 2);
  // args(1) is the first run's history read, without --context. The second run's read is call 2.
  EXPECT_EQ(args(1), kHistoryRead);
  // With --prune=false the dry run does not even read the history, so the count stays at 2.
  r = deploy({"--dry-run", "--prune=false"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(calls(), 2);
}

TEST_F(DeployTest, Governance) {
  struct Case {
    Args args;
    bool withFile;
    std::string refusal;  // empty: allowed
    bool greenLine;
  };
  // Refused from a terminal as always, then the pipeline road.
  const std::string road = " deploys from a pipeline (CI=true, standard input not a terminal)";
  const std::string staging = "❌ Use pipeline for staging deployments\nℹ️  staging" + road;
  const std::string prod = "❌ Use pipeline for production deployments\nℹ️  prod" + road +
                           " with --approval REF, a change or approval reference";
  // A name the project does not know is refused before anything runs.
  auto unknown = [](const std::string& name) {
    return "unknown environment " + name +
           " (dev, staging, prod, or declare it under environments in project-ci.yaml)";
  };
  // staging and prod are refused with and without a project file, and dev with --force is allowed.
  // Other casings, misspellings and the empty name are refused as unknown; the empty name is shown
  // as "\"\"".
  const Case cases[] = {
      {{"--env", "staging", "--dry-run"}, true, staging, false},
      {{"-e", "prod", "--force"}, true, prod, false},
      {{"--env=staging"}, false, staging, false},
      {{"--env", "prod", "--dry-run"}, false, prod, false},
      {{"--env", "dev", "--force"}, true, "", true},
      {{"--env", "PROD", "--force"}, true, unknown("PROD"), false},
      {{"--env", "Prod", "--force"}, true, unknown("Prod"), false},
      {{"--env", "prd", "--force"}, true, unknown("prd"), false},
      {{"--env", "", "--force"}, true, unknown("\"\""), false},
  };
  for (const auto& c : cases) {
    Sandbox box;
    installStandIn(box);
    if (c.withFile) box.WriteFile("project-ci.yaml", projectYaml(Project{}));
    Args full = {"deploy"};
    full.insert(full.end(), c.args.begin(), c.args.end());
    RunResult r = box.Run(full, "", {{"PATH", box.Path("bin") + ":/usr/bin:/bin"}});
    // Built from the last two arguments, e.g. "--dry-run staging" for the first case or
    // "--env=staging deploy" for the third.
    std::string label = full.back() + " " + full[full.size() - 2];
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exitCode, 0) << label << r.err;
      EXPECT_EQ(r.out, (c.greenLine ? kAllowed : "") + std::string(kApplied) + kWaited + kDone)
          << label;
    } else {
      EXPECT_EQ(r.exitCode, 1) << label;
      // Without a project file, standard error starts with the kNoProjectFile notice.
      EXPECT_EQ(r.err, (c.withFile ? "" : kNoProjectFile) + CommandFailure({"deploy"}, c.refusal))
          << label;
      EXPECT_EQ(r.out, "") << label;
      // A refused run never calls kubectl, so no counter file exists.
      EXPECT_FALSE(box.Exists("bin/count")) << label;
    }
  }
}

TEST_F(DeployTest, Confirmation) {
  const std::string question = std::string(kAllowed) + kQuestion;
  const std::string applied = std::string(kApplied) + kDone;
  struct Case {
    std::string input;
    int exitCode;
    bool applied;
    std::string out;
    std::string err;  // the handler's error, if any
  };
  // "n" and "NO" cancel with exit 0, and an empty line takes the default yes. An unknown answer
  // asks once more. Input that ends unanswered fails with exit 1.
  const Case cases[] = {
      {"n\n", 0, false, question + "🛑 Deployment cancelled\n", ""},
      {"NO\n", 0, false, question + "🛑 Deployment cancelled\n", ""},
      {"\n", 0, true, question + applied, ""},
      {"maybe\nyes\n", 0, true, question + "Please answer y or n.\n" + kQuestion + applied, ""},
      {"", 1, false, question,
       "confirmation needed but input ended (use --force to deploy without asking)"},
  };
  for (const auto& c : cases) {
    // The counter is reset per case, so calls() > 0 reflects this run alone.
    std::remove(box_.Path("bin/count").c_str());
    // With --wait=false an accepted run prints kApplied and kDone with no wait lines.
    RunResult r = deploy({"--wait=false"}, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.input << r.err;
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, c.err.empty() ? "" : CommandFailure({"deploy"}, c.err)) << c.input;
    EXPECT_EQ(calls() > 0, c.applied) << c.input;
  }
}

TEST_F(DeployTest, WaitOnlyWhenAskedAndDeploymentEnabled) {
  RunResult r = deploy({"--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n🚀 Deploying shop-api to shop...\nkubectl apply ran\n"
            "🎉 Deployment completed successfully!\n"
            "🌐 Application URL: https://shop.apps.example.com\n");
  // These three calls do not include the rollout wait or the workload read.
  EXPECT_EQ(calls(), 3);  // the history read, the apply, the record write

  // No workload, nothing to wait for.
  Project neither;
  neither.deployment = false;
  box_.WriteFile("project-ci.yaml", projectYaml(neither));
  std::remove(box_.Path("bin/count").c_str());
  // Even with -w, no Deployment and no DaemonSet means nothing is awaited.
  r = deploy({"--force", "-w"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kAllowed) + kApplied + kDone);
  EXPECT_EQ(calls(), 3);

  // A DaemonSet is awaited after the Deployment, or alone.
  for (bool deployment : {true, false}) {
    Project p;
    p.deployment = deployment;
    p.daemonset = true;
    box_.WriteFile("project-ci.yaml", projectYaml(p));
    std::remove(box_.Path("bin/count").c_str());
    r = deploy({"--force", "-k", "c"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("⏳ Waiting for deployment to be ready...\n"));
    const Args daemon = {"rollout",   "status", "daemonset/shop-api-daemon",
                         "-n",        "shop",   "--timeout=5m0s",
                         "--context", "c"};
    // Each wait is followed by the read of its workload.
    ASSERT_EQ(calls(), deployment ? 7 : 5);
    EXPECT_EQ(args(calls() - 1), (Args{"get", "daemonset/shop-api-daemon", "-n", "shop", "-o",
                                       "json", "--request-timeout=10s", "--context", "c"}));
    EXPECT_EQ(args(calls() - 2), daemon);
    if (deployment) {
      // Call 3 is the Deployment's rollout (target at index 2), and call 4 is its read (target at
      // index 1).
      EXPECT_EQ(args(3)[2], "deployment/shop-api");
      EXPECT_EQ(args(4)[1], "deployment/shop-api");
    }
  }
}

// The Deployment runs another deploy's image once the wait ends: the run
// fails, and the record is written failed.
TEST_F(DeployTest, ARolloutOfAnotherDeployFails) {
  // The cluster reports tag 1.3 while this deploy applied 1.2.
  box_.WriteFile("bin/out.get.deployment", workloadRunning("registry.example.com/shop-api:1.3"));
  RunResult r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  // No kDone is printed: the run fails after the wait.
  EXPECT_EQ(r.out, std::string(kAllowed) + kApplied + kWaited);
  EXPECT_EQ(r.err,
            CommandFailure({"deploy"},
                           "deployment/shop-api was superseded by another deploy, which runs "
                           "registry.example.com/shop-api:1.3"));
  ASSERT_EQ(calls(), 5);
  EXPECT_EQ(args(4)[1], "deployment/shop-api");
  // The record is still written, as call 5, carrying the failed status.
  EXPECT_THAT(box_.ReadFile("bin/stdin.5"), HasSubstr(R"("status":"failed")"));
}

TEST_F(DeployTest, TimeoutOption) {
  RunResult r = deploy({"--force", "--timeout", "90s"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 90s is normalised to 1m30s. Call 3 is the rollout.
  EXPECT_EQ(args(3).back(), "--timeout=1m30s");

  // The counter is not reset, so this run's calls are 6 to 10 and call 8 is its rollout.
  r = deploy({"--force", "--timeout=2h"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(args(8).back(), "--timeout=2h0m0s");

  // Bad durations fail while the flags are parsed, before any kubectl call.
  const std::pair<const char*, const char*> bad_values[] = {
      {"5", "missing unit in duration \"5\""},
      {"5 minutes", "unknown unit \" minutes\" in duration \"5 minutes\""},
      {"1d", "unknown unit \"d\" in duration \"1d\""},
  };
  for (const auto& [bad, reason] : bad_values) {
    std::remove(box_.Path("bin/count").c_str());
    r = deploy({"--force", "--timeout", bad});
    EXPECT_EQ(r.exitCode, 1) << bad;
    EXPECT_EQ(r.err, CommandFailure({"deploy"}, "invalid argument \"" + std::string(bad) +
                                                    "\" for \"--timeout\" flag: time: " + reason))
        << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_EQ(calls(), 0) << bad;
  }
}

TEST_F(DeployTest, NoWaitIsNotAnOption) {
  RunResult r = deploy({"--force", "--no-wait"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, CommandFailure({"deploy"}, "unknown flag: --no-wait"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(calls(), 0);
}

TEST_F(DeployTest, UrlLine) {
  struct Case {
    bool route;
    std::string host;
    std::string want;  // empty: no URL line
  };
  const Case cases[] = {
      {true, "shop.example.org", "🌐 Application URL: https://shop.example.org\n"},
      {true, "", "🌐 Application URL: https://\n"},
      {false, "shop.example.org", ""},
  };
  for (const auto& c : cases) {
    Project p;
    p.route = c.route;
    p.host = c.host;
    box_.WriteFile("project-ci.yaml", projectYaml(p));
    RunResult r = deploy({"--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string done = "🎉 Deployment completed successfully!\n";
    // Compares the output's tail, so an empty want means the output ends with the done line.
    EXPECT_EQ(r.out.substr(r.out.size() - (done.size() + c.want.size())), done + c.want);
  }
}

// Before anything changes, deploy asks once which kinds the cluster serves
// and whether the namespace exists; neither look is a counted call.
TEST_F(DeployTest, LooksBeforeAnythingChanges) {
  const Args discovery = {"api-resources", "--no-headers", "--request-timeout=10s", "--context",
                          "c"};
  const Args namespaceLook = {
      "get",       "namespace", "shop", "-o", "name", "--ignore-not-found", "--request-timeout=10s",
      "--context", "c"};
  RunResult r = deploy({"--force", "-k", "c", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(args(1)[0], "get") << "the release history";
  EXPECT_EQ(args(2), (Args{"apply", "-f", "-", "-n", "shop", "--context", "c"}));
  auto lines = [&](const std::string& file) {
    Args out;
    std::string text = box_.ReadFile(file);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  };
  EXPECT_EQ(lines("bin/look.api-resources"), discovery);
  EXPECT_EQ(lines("bin/look.namespace"), namespaceLook);

  // A kind the cluster does not serve: refused, nothing applied.
  box_.WriteFile("bin/served",
                 "services svc v1 true Service\ndeployments deploy apps/v1 true Deployment\n");
  std::remove(box_.Path("bin/count").c_str());
  r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, CommandFailure({"deploy"},
                                  "this cluster does not serve Route "
                                  "(route.openshift.io/v1): set route.enabled: "
                                  "false, or use ingress"));
  // Only the allowed line is printed: the refusal comes before the "Deploying" line.
  EXPECT_EQ(r.out, kAllowed);
  EXPECT_EQ(calls(), 0);

  // An answer that is not a resource list: one warning, and deploy goes on.
  box_.WriteFile("bin/served", "error: the server is currently unable to handle the request\n");
  r = deploy({"--force", "--wait=false"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "⚠️  cannot tell which kinds this cluster serves (kubectl api-resources: not a "
            "resource list): applying without that check\n");
  EXPECT_EQ(calls(), 3) << "the history read, the apply and the record";
  std::remove(box_.Path("bin/served").c_str());

  // A missing namespace: named with the hint, or created after the question.
  box_.WriteFile("bin/missing-namespace", "");
  std::remove(box_.Path("bin/count").c_str());
  r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, CommandFailure({"deploy"},
                                  "namespace \"shop\" does not exist: deploy with "
                                  "--create-namespace (or set createNamespace: true on the "
                                  "environment), or create it with kubectl create namespace shop"));
  EXPECT_EQ(calls(), 0);
  // Without --force the question is asked. "n" cancels with exit 0 and creates nothing.
  r = deploy({"--create-namespace", "--wait=false"}, "n\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(calls(), 0) << "answered no: nothing created";
  r = deploy({"--force", "--create-namespace", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(calls(), 4);  // the history read, create, apply and the record
  // The namespace is created from standard input with no -n or --context, and the apply then has
  // no --context because no -k was given.
  EXPECT_EQ(args(2), (Args{"create", "-f", "-"}));
  EXPECT_EQ(args(3), (Args{"apply", "-f", "-", "-n", "shop"}));
}

// An image reference the kubelet cannot pull is refused before kubectl runs.
TEST_F(DeployTest, ImageRuleBeforeAnythingRuns) {
  struct Case {
    Args args;
    std::string error;
  };
  // The cases are: an unexpanded ${...} placeholder, an empty tag, and an upper-case repository.
  const Case cases[] = {
      {{"--set", "container.tag=${BUILD_NUMBER}"},
       "invalid image reference \"registry.example.com/shop-api:${BUILD_NUMBER}\": container.tag "
       "holds ${BUILD_NUMBER}, which is not expanded (the project file is used as written); give "
       "the value when deploying; fix: --set container.tag=..."},
      {{"--set", "container.tag="},
       "invalid image reference \"registry.example.com/shop-api\": --set container.tag= left the "
       "tag empty (an unset variable?), and an image without a tag pulls whatever is latest; "
       "fix: --set container.tag=..."},
      {{"--set", "container.image=registry.example.com/Shop-API"},
       "invalid image reference \"registry.example.com/Shop-API:1.2\": the repository "
       "\"Shop-API\" must be lower case; fix: --set container.image=..."},
  };
  for (const Case& c : cases) {
    Args full = {"--force"};
    full.insert(full.end(), c.args.begin(), c.args.end());
    RunResult r = deploy(full);
    EXPECT_EQ(r.exitCode, 1) << c.error;
    // After the record's warnings about the same value.
    EXPECT_TRUE(r.err.ends_with(CommandFailure({"deploy"}, c.error))) << r.err;
    // No look file exists, so the refusal came before the discovery look as well.
    EXPECT_FALSE(box_.Exists("bin/look.api-resources")) << c.error;
    EXPECT_EQ(calls(), 0);
  }
}

TEST_F(DeployTest, Failures) {
  // kubectl's exit code 3 is reported as "exit status 3".
  failApplyWith(3);
  RunResult r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, CommandFailure({"deploy"}, "deployment failed: exit status 3"));
  EXPECT_EQ(r.out, std::string(kAllowed) + kApplied);

  std::remove(box_.Path("bin/exit.apply").c_str());
  failRolloutWith(1);
  r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, CommandFailure({"deploy"}, "deployment did not become ready: exit status 1"));
  EXPECT_EQ(r.out, std::string(kAllowed) + kApplied +
                       "⏳ Waiting for deployment to be ready...\nkubectl rollout ran\n");

  // No kubectl anywhere on the search path: the history read says so
  // first, and only the apply fails the deploy.
  r = box_.Run({"deploy", "--force"}, "", {{"PATH", box_.Path("nothing")}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "⚠️ Release history unavailable: exec: \"kubectl\": executable file not "
            "found in $PATH; going on without history or prune\n" +
                CommandFailure({"deploy"},
                               "deployment failed: exec: \"kubectl\": executable "
                               "file not found in $PATH"));
  // "Deploying" is printed, but no kubectl line follows it.
  EXPECT_EQ(r.out, std::string(kAllowed) + "🚀 Deploying shop-api to shop...\n");

  std::remove(box_.Path("project-ci.yaml").c_str());
  r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  // Without the project file, the notice precedes the load error.
  EXPECT_EQ(r.err, kNoProjectFile + CommandFailure({"deploy"},
                                                   "failed to load config: open project-ci.yaml: "
                                                   "no such file or directory"));
}

// Waits up to ten seconds for a file to appear.
bool awaitFile(const Sandbox& box, const std::string& name) {
  // Polls every 10 ms, 1000 times, which is about ten seconds.
  for (int i = 0; i < 1000 && !box.Exists(name); ++i) usleep(10 * 1000);
  return box.Exists(name);
}

// True once the process is gone (not even a zombie of ours).
bool awaitGone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    // ESRCH means no process with that pid exists. A zombie still answers kill(pid, 0), so it does
    // not count as gone. 500 polls of 10 ms give about five seconds.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    usleep(10 * 1000);
  }
  return false;
}

// A binding of --env's environment sets what kubectl gets: the bound
// context (or -k when the binding has none) and the bound namespace, in
// which the manifests are rendered too.
TEST_F(DeployTest, BoundEnvironmentChoosesContextAndNamespace) {
  struct Case {
    std::string binding;  // the lines under "dev:"
    Args extra;
    std::string target;
    Args apply;  // empty: nothing runs
  } cases[] = {
      {"    context: dev-cluster\n    namespace: shop-dev\n",
       {},
       "🎯 Target: context dev-cluster, namespace shop-dev\n",
       {"apply", "-f", "-", "-n", "shop-dev", "--context", "dev-cluster"}},
      {"    namespace: shop-dev\n",
       {"-k", "mine"},
       "🎯 Target: context mine, namespace shop-dev\n",
       {"apply", "-f", "-", "-n", "shop-dev", "--context", "mine"}},
      {"    context: dev-cluster\n",
       {"--dry-run"},
       "🎯 Target: context dev-cluster, namespace shop\n",
       {}},
  };
  for (const Case& c : cases) {
    // The environments section is appended after the rest of the project file.
    box_.WriteFile("project-ci.yaml",
                   projectYaml(Project{}) + "environments:\n  dev:\n" + c.binding);
    std::remove(box_.Path("bin/count").c_str());
    Args run = {"--force", "--wait=false"};
    run.insert(run.end(), c.extra.begin(), c.extra.end());
    RunResult r = deploy(run);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("🟢 CLI deployment allowed\n" + c.target, 0), 0u) << r.out;
    // The history is read in the bound target, the dry run's too.
    EXPECT_EQ(calls(), c.apply.empty() ? 1 : 3);
    // Index 7 is the value after "-n" in the history read (get, secrets, -l, label, -o, json, -n,
    // ns).
    EXPECT_EQ(args(1)[7], c.apply.empty() ? "shop" : "shop-dev");
    if (c.apply.empty()) continue;
    EXPECT_EQ(args(2), c.apply);
    // The manifests are rendered in the bound namespace, and the project's own namespace never
    // appears.
    EXPECT_THAT(box_.ReadFile("bin/stdin.2"), HasSubstr("  namespace: shop-dev\n"));
    EXPECT_THAT(box_.ReadFile("bin/stdin.2"), Not(HasSubstr("namespace: shop\n")));
    // preview renders the same environment's manifests.
    RunResult shown = box_.Run({"preview", "-o", "yaml"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_TRUE(shown.out == box_.ReadFile("bin/stdin.2"));
  }
}

// A pod list as "kubectl get pods -o json" prints it: one pod of the
// Deployment whose container waits for `reason`.
std::string podList(const std::string& reason, int restarts) {
  // The pod's terminated lastState with exit code 2 produces the "last exit code 2 (Error): no db"
  // line of the explanation.
  return R"({"kind": "List", "items": [{"metadata": {"name": "shop-api-5d8f-x1",
    "labels": {"app": "shop-api", "pod-template-hash": "5d8f"},
    "ownerReferences": [{"kind": "ReplicaSet", "name": "shop-api-5d8f", "controller": true}],
    "creationTimestamp": "2026-01-01T00:00:00Z"},
  "status": {"phase": "Running", "containerStatuses": [{"name": "shop-api", "ready": false,
    "restartCount": )" +
         std::to_string(restarts) + R"(, "state": {"waiting": {"reason": ")" + reason +
         R"(", "message": "it broke"}},
    "lastState": {"terminated": {"exitCode": 2, "reason": "Error", "message": "no db"}}}]}}]})";
}

const char* const kEvents = R"({"kind": "List", "items": [{"type": "Warning",
  "reason": "BackOff", "message": "Back-off restarting", "lastTimestamp": "2026-01-01T00:00:09Z"}]})";

// While the rollout runs the pods are looked at every 2s; a failed rollout
// is explained from one more look and the failing pod's events.
TEST_F(DeployTest, SlowFailingRolloutIsWatchedThenExplained) {
  // ContainerCreating does not end the wait. Because the rollout sleeps 3 s, one 2 s look happens
  // while kubectl waits, and then the rollout fails with exit 1.
  box_.WriteFile("bin/out.get.pods", podList("ContainerCreating", 0));
  box_.WriteFile("bin/out.get.events", kEvents);
  box_.WriteFile("bin/sleep.rollout", "3");
  failRolloutWith(1);
  RunResult r = deploy({"--force", "-k", "my ctx"});
  ExpectFailure(r,
                "deployment did not become ready: pod shop-api-5d8f-x1: ContainerCreating: "
                "it broke");
  EXPECT_THAT(r.err, HasSubstr("🔎 Pod shop-api-5d8f-x1 is not ready\n"
                               "   container shop-api: ContainerCreating: it broke\n"
                               "   last exit code 2 (Error): no db\n"
                               "   events, newest last:\n"
                               "     Warning BackOff: Back-off restarting\n"));
  const Args pods = {"get",       "pods",  "-n",
                     "shop",      "-l",    "app=shop-api",
                     "-o",        "json",  "--request-timeout=10s",
                     "--context", "my ctx"};
  // Seven calls: history, apply, rollout, the look during the wait, the look after the failure,
  // the events, and the failed record.
  ASSERT_EQ(calls(), 7);     // the history, apply, rollout, looks, events, the failed record
  EXPECT_EQ(args(4), pods);  // the look while kubectl waits
  EXPECT_EQ(args(5), pods);  // the look after it failed
  EXPECT_EQ(args(6), (Args{"get", "events", "-n", "shop", "--field-selector",
                           "involvedObject.name=shop-api-5d8f-x1", "-o", "json",
                           "--request-timeout=10s", "--context", "my ctx"}));
}

// A crash loop past three restarts stops the wait at the first look, long
// before kubectl would give up.
TEST_F(DeployTest, PodThatCannotRecoverStopsTheWait) {
  // Three restarts in CrashLoopBackOff meet the "crash loop after 3 restarts" rule in the help
  // text.
  box_.WriteFile("bin/out.get.pods", podList("CrashLoopBackOff", 3));
  box_.WriteFile("bin/out.get.events", kEvents);
  // The rollout never ends by itself, so only the pod look can stop the wait.
  box_.WriteFile("bin/hang.rollout", "");
  auto start = std::chrono::steady_clock::now();
  RunResult r = deploy({"--force"});
  auto took = std::chrono::steady_clock::now() - start;
  ExpectFailure(r,
                "deployment did not become ready: pod shop-api-5d8f-x1: CrashLoopBackOff: "
                "it broke");
  // The check demands under eight seconds, far below the 5m0s rollout timeout.
  EXPECT_LT(took, std::chrono::seconds(8));
  EXPECT_THAT(r.err, HasSubstr("   container shop-api: CrashLoopBackOff after 3 restarts: "
                               "it broke\n"));
  ASSERT_TRUE(awaitFile(box_, "bin/got.rollout"));
  // kubectl is stopped with SIGTERM once the wait is given up.
  EXPECT_EQ(box_.ReadFile("bin/got.rollout"), "TERM\n");
  // There is no workload read after this wait, only the events read and the record.
  ASSERT_EQ(calls(), 6);  // the history, apply, rollout, the look, the events, the record
  EXPECT_EQ(args(4)[1], "pods");
  EXPECT_EQ(args(5)[1], "events");
  EXPECT_THAT(box_.ReadFile("bin/stdin.6"), HasSubstr(R"("status":"failed")"));
}

TEST_F(DeployTest, DeadlineStopsAHangingApply) {
  box_.WriteFile("bin/hang.apply", "");
  auto start = std::chrono::steady_clock::now();
  RunResult r = deploy({"--force", "--deadline", "1500ms"});
  auto took = std::chrono::steady_clock::now() - start;
  ExpectFailure(r, "deployment failed: timed out after 1.5s");
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(r.out, std::string(kAllowed) + kApplied);
  ASSERT_TRUE(awaitFile(box_, "bin/got.apply"));
  EXPECT_EQ(box_.ReadFile("bin/got.apply"), "TERM\n");
  EXPECT_TRUE(awaitGone(std::stoi(box_.ReadFile("bin/pid.apply"))));
  // manifests() runs a dry run with --prune=false, which makes no counted call, so the count
  // checked next stays at 2.
  EXPECT_TRUE(box_.ReadFile("bin/stdin.2") == manifests());
  EXPECT_EQ(calls(), 2) << "a failed apply writes no record";

  // The same deadline covers the wait after the apply.
  std::remove(box_.Path("bin/hang.apply").c_str());
  box_.WriteFile("bin/hang.rollout", "");
  r = deploy({"--force", "--deadline=1s"});
  ExpectFailure(r, "deployment did not become ready: timed out after 1s");
  EXPECT_EQ(r.out, std::string(kAllowed) + kApplied + kWaited);
}

TEST_F(DeployTest, StopSignalReachesKubectlThenEndsTheRun) {
  box_.WriteFile("bin/hang.apply", "");
  for (int sig : {SIGTERM, SIGINT}) {
    std::remove(box_.Path("bin/pid.apply").c_str());
    std::remove(box_.Path("bin/got.apply").c_str());
    pid_t pid =
        box_.Start({"deploy", "--force"}, "", {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}});
    // The pid file is written after both traps are set, so the signal sent next is caught.
    ASSERT_TRUE(awaitFile(box_, "bin/pid.apply")) << sig;
    ::kill(pid, sig);
    RunResult r = box_.Finish(pid);
    // Ended by the same signal, as an unhandled one ends a program.
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
    // Standard error is shared with the stand-in's shell, which may say how
    // its own child ended: only quarvel's silence is asserted.
    EXPECT_THAT(r.err, Not(HasSubstr("Error:")));
    EXPECT_EQ(box_.ReadFile("bin/got.apply"), sig == SIGTERM ? "TERM\n" : "INT\n");
    EXPECT_TRUE(awaitGone(std::stoi(box_.ReadFile("bin/pid.apply"))));
  }
}

TEST_F(DeployTest, EmptyNamespaceAppliesThenCannotWait) {
  Project p;
  // With an empty namespace, the history is unavailable, the apply runs without -n, and the wait
  // fails.
  p.ns = "";
  box_.WriteFile("project-ci.yaml", projectYaml(p));
  RunResult r = deploy({"--force"});
  EXPECT_EQ(r.exitCode, 1);
  // Records need a namespace of their own; without one, deploy goes on.
  EXPECT_EQ(r.err,
            "⚠️ Release history unavailable: namespace required for release records; "
            "going on without history or prune\n" +
                CommandFailure({"deploy"},
                               "deployment did not become ready: namespace required for "
                               "wait"));
  // The apply is the only call. It carries no -n, and no record is written.
  ASSERT_EQ(calls(), 1);
  EXPECT_EQ(args(1), (Args{"apply", "-f", "-"}));
}

TEST_F(DeployTest, ConfigOptionChoosesTheFile) {
  Project p;
  p.ns = "other";
  box_.WriteFile("other.yaml", projectYaml(p));
  RunResult r = deploy({"-c", "other.yaml", "--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kAllowed) + "🚀 Deploying shop-api to other...\nkubectl apply ran\n" +
                       kDone);
  // There is no --context because no -k was given.
  EXPECT_EQ(args(2), (Args{"apply", "-f", "-", "-n", "other"}));
}

TEST_F(DeployTest, LargeManifestsReachKubectlWhole) {
  // About 10 MB of config map data: far more than a pipe buffer holds.
  std::string data = "    big.txt: |\n";
  std::string line = "      " + std::string(100, 'x') + "\n";
  // Each line is 107 bytes, and 102400 lines give about 10.96 MB.
  for (int i = 0; i < 100 * 1024; ++i) data += line;
  Project p;
  p.configMapData = data;
  box_.WriteFile("project-ci.yaml", projectYaml(p));
  const std::string text = manifests();
  ASSERT_GT(text.size(), 10u * 1000 * 1000);
  RunResult r = deploy({"--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(box_.ReadFile("bin/stdin.2") == text);
}

TEST_F(DeployTest, HelpShowsOptionsAndDefaults) {
  RunResult r = box_.Run({"deploy", "--help"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(
      r.out,
      "🚀 Deploy application to Kubernetes cluster\n"
      "\n"
      "Deploys your application to the specified environment with governance controls.\n"
      "\n"
      "Environment governance:\n"
      "  🟢 DEV: Direct deployment allowed\n"
      "  🟡 NONPROD: Must use pipeline\n"
      "  🔴 PROD: Must use pipeline with approval\n"
      "\n"
      "In a pipeline (CI=true, standard input not a terminal) a nonprod environment\n"
      "deploys, and a prod one with --approval REF, a change or approval reference that\n"
      "the release record keeps. Governance guards against accidents; access control\n"
      "belongs to the cluster's RBAC.\n"
      "\n"
      "An environment bound under environments in project-ci.yaml deploys to its\n"
      "context and namespace (a different --context is refused). One bound to\n"
      "several contexts deploys to each of them, at most --parallel at a time, after\n"
      "one confirmation: every line of a cluster's output starts with [context], a\n"
      "table of the results follows, and the exit status is 1 when any cluster\n"
      "failed, once all have finished.\n"
      "\n"
      "The wait follows kubectl rollout status for the Deployment and the DaemonSet,\n"
      "and looks at the application's pods every 2s: a pod that cannot recover (an\n"
      "invalid image name, an image that cannot be pulled for over 30s, a missing\n"
      "config or secret, a crash loop after 3 restarts) ends the wait early. A failed\n"
      "wait explains each failing pod: reason, message, last exit code and events.\n"
      "\n"
      "Each deploy is recorded as a revision in the namespace (see quarvel history).\n"
      "After a successful deploy, the objects that the last deployed revision listed\n"
      "and project-ci.yaml no longer renders are deleted (--prune=false keeps them);\n"
      "--dry-run and --diff show what would be pruned. Nothing that no revision lists\n"
      "is ever deleted.\n"
      "\n"
      "Examples:\n"
      "  quarvel deploy                    # Deploy to dev environment\n"
      "  quarvel deploy --env staging      # Will be blocked by governance\n"
      "  quarvel deploy --dry-run          # Show what would be deployed\n"
      "  quarvel deploy --force --no-wait  # Deploy without confirmation or waiting\n"
      "  quarvel deploy --force --set container.tag=$GIT_SHA  # Deploy one build from CI\n"
      "\n"
      "Usage:\n"
      "  quarvel deploy [flags]\n"
      "\n"
      "Flags:\n"
      "      --approval string        Change or approval reference that a prod environment "
      "needs in a pipeline (recorded)\n"
      "      --audit-config string    Audit settings file (default: audit-config.yaml beside the "
      "project file)\n"
      "  -k, --context string         Kubernetes context to use\n"
      "      --create-namespace       Create the target namespace when it does not exist\n"
      "      --deadline duration      Limit for kubectl diff, and for kubectl apply and the "
      "rollout wait together (default and 0: the timeout plus 1m0s; none with --timeout 0)\n"
      "      --description string     Description of this revision\n"
      "      --diff                   Show the changes against the cluster before deploying\n"
      "      --dry-run                Show what would be deployed without applying\n"
      "  -e, --env string             Target environment (dev, staging, prod) (default \"dev\")\n"
      "      --force                  Skip confirmation prompts\n"
      "  -h, --help                   help for deploy\n"
      "      --parallel int           Clusters worked on at once when the environment is bound "
      "to several contexts (default 4)\n"
      "      --policy stringArray     Check a compliance standard (sox, pci, gdpr) or a policy "
      "file "
      "before deploying; a deny violation refuses (repeatable)\n"
      "      --prune                  Delete objects of the last deployed revision that are no "
      "longer rendered (default true)\n"
      "      --set stringArray        Override a value of the project file for this run, e.g. "
      "container.tag=1.4.2 (repeatable)\n"
      "      --set-file stringArray   Override a value with the content of a file, e.g. "
      "configmap.data.app\\.conf=app.conf (repeatable)\n"
      "      --timeout duration       Deployment timeout (0: no limit) (default 5m0s)\n"
      "  -w, --wait                   Wait for deployment to be ready (default true)\n"
      "\n"
      "Global Flags:\n"
      "  -c, --config string      Configuration file path (default \"project-ci.yaml\")\n"
      "  -l, --log-level string   Log level (debug, info, warn, error) (default \"info\")\n"
      "      --verbose            Enable verbose output\n");
}

// What `preview -o yaml` prints is what deploy applies, overrides included,
// and neither touches the project file.
TEST_F(DeployTest, PreviewOutputIsWhatApplyReceives) {
  // The second line's indentation must survive into the rendered value.
  box_.WriteFile("app.conf", "mode: fast\n  indented: true\n");
  const std::string before = box_.ReadFile("project-ci.yaml");
  // The escaped dot makes "app.conf" a single key. The label value 8080 stays the string "8080"
  // (checked at 1342).
  const Args overrides = {"--set",      "container.tag=9.9",
                          "--set",      "deployment.replicas=5",
                          "--set-file", "configmap.data.app\\.conf=app.conf",
                          "--set",      "configmap.enabled=true",
                          "--set",      "app.labels.build=8080"};
  Args preview = {"preview", "-o", "yaml"};
  preview.insert(preview.end(), overrides.begin(), overrides.end());
  RunResult shown = box_.Run(preview);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  EXPECT_EQ(shown.out.rfind("apiVersion: apps/v1\nkind: Deployment\n", 0), 0u) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("  replicas: 5\n"));
  EXPECT_THAT(shown.out, HasSubstr("image: registry.example.com/shop-api:9.9\n"));
  EXPECT_THAT(shown.out, HasSubstr("  app.conf: |\n    mode: fast\n      indented: true\n"));

  Args run = {"--force", "--wait=false"};
  run.insert(run.end(), overrides.begin(), overrides.end());
  RunResult r = deploy(run);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The apply's standard input must equal preview's output, overrides included.
  EXPECT_TRUE(box_.ReadFile("bin/stdin.2") == shown.out) << "apply must get preview's text";
  // The overrides never reach the project file.
  EXPECT_EQ(box_.ReadFile("project-ci.yaml"), before);

  // Index 2 is the "yaml" value of -o, replaced here by "json".
  preview[2] = "json";
  RunResult json = box_.Run(preview);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // The JSON output is an object with four-space indentation, whose items hold the documents.
  EXPECT_EQ(json.out.rfind("{\n    \"apiVersion\": \"v1\",\n    \"items\": [\n", 0), 0u);
  EXPECT_THAT(json.out, HasSubstr("\"replicas\": 5,"));
  EXPECT_THAT(json.out, HasSubstr("\"build\": \"8080\""));
  EXPECT_THAT(json.out, HasSubstr("\"app.conf\": \"mode: fast\\n  indented: true\\n\""));
}

TEST_F(DeployTest, BadOutputFormatsAndOverridesFailBeforeAnythingRuns) {
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"preview", "-o", "xml"}, "invalid output format \"xml\" (yaml, json)"},
      {{"preview", "--set", "deployment.replcas=5"},
       "--set deployment.replcas: unknown field \"deployment.replcas\" (did you mean "
       "deployment.replicas?)"},
      {{"deploy", "--force", "--set", "deployment.replicas=five"},
       "--set deployment.replicas=five: cannot unmarshal !!str `five` into int64"},
      {{"deploy", "--force", "--set-file", "configmap.data.x=missing.txt"},
       "--set-file configmap.data.x: open missing.txt: no such file or directory"},
  };
  for (const Case& c : cases) {
    RunResult r = box_.Run(c.args, "", {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}});
    ExpectFailure(r, c.error);
    // Every case fails before kubectl is called at all.
    EXPECT_EQ(calls(), 0);
  }
}

}  // namespace
}  // namespace quarvel::testing
