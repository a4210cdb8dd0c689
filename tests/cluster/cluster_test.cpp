// quarvel against the real kubectl and the stand-in API server: deploy and
// its three rollout outcomes, status, diff, policy apply, and a project with
// nothing to deploy. Skipped where kubectl is not installed.
#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/harness.hpp"
#include "tests/cluster/test_cluster.hpp"

namespace quarvel::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// Builds a project with four objects, a Deployment, Service, Route and ConfigMap, which is why
// status counts "4 objects". Only the replica count varies, which lets the diff tests change one
// field.
std::string project(int replicas) {
  return "app:\n  name: shop-api\n  namespace: shop\n"
         "container:\n  image: registry.example.com/shop-api\n  tag: \"1.2\"\n  port: 8080\n"
         "  resources:\n    requests:\n      cpu: 100m\n      memory: 128Mi\n"
         "    limits:\n      cpu: 500m\n      memory: 512Mi\n"
         "deployment:\n  enabled: true\n  replicas: " +
         std::to_string(replicas) +
         "\n  livenessProbe:\n    path: /health\n    port: 8080\n"
         "  readinessProbe:\n    path: /ready\n    port: 8080\n"
         "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n"
         "route:\n  enabled: true\n  host: shop.apps.example.com\n"
         "configmap:\n  enabled: true\n  data:\n    LOG_LEVEL: info\n";
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
    // Two replicas unless a test writes its own project.
    box_.WriteFile("project-ci.yaml", project(2));
  }

  // Starts the test cluster; the rollout outcome comes from `server_args`.
  void start(const Args& server_args = {}) {
    cluster_ = std::make_unique<TestCluster>(box_, server_args);
    ASSERT_TRUE(cluster_->Started()) << cluster_->Problem();
  }

  // `input` is fed to standard input; the bound-environment test uses it to answer the
  // confirmation prompt with "y\n".
  RunResult run(const Args& args, const std::string& input = "") const {
    RunResult r = box_.Run(args, input, cluster_->Env());
    return r;
  }
  // Runs plain kubectl with the same environment, to read back what quarvel applied.
  RunResult kubectl(const Args& args) const {
    return box_.RunProgram("kubectl", args, "", cluster_->Env());
  }

  // Every line of a failed run, for the test's message.
  static std::string show(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
  }

  Sandbox box_;
  std::unique_ptr<TestCluster> cluster_;
};

TEST_F(ClusterTest, DeployThenStatusIsReady) {
  start();
  // Before any deploy, status exits 1 and counts all four objects as missing.
  RunResult r = run({"status"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("⏳ Not ready: 4 missing of 4 objects\n"));

  r = run({"deploy", "--force", "--timeout", "30s"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("deployment.apps/shop-api created\nservice/shop-api created\n"
                               "route.route.openshift.io/shop-api created\n"
                               "configmap/shop-api-config created\n"));
  EXPECT_THAT(r.out, HasSubstr("deployment \"shop-api\" successfully rolled out\n"
                               "🎉 Deployment completed successfully!\n"));

  r = run({"status"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  // The deployed revision closes the lines.
  const std::size_t revision = r.out.find("📦 Revision 1 deployed at ");
  ASSERT_NE(revision, std::string::npos) << r.out;
  // The anchored regex forces the revision line to be the last line. It must hold an ISO-style UTC
  // timestamp and the user after "by".
  EXPECT_THAT(r.out.substr(revision), ContainsRegex("^📦 Revision 1 deployed at "
                                                    "[0-9-]+T[0-9:]+Z by [^ ]+\n$"));
  // Cutting off the revision line leaves output that does not depend on the time, so it can be
  // compared exactly.
  r.out.erase(revision);
  EXPECT_EQ(r.out,
            "📋 Status of shop-api in namespace shop\n"
            "✅ Deployment/shop-api        2/2 ready, 2/2 updated, 2/2 available "
            "(NewReplicaSetAvailable)\n"
            "✅ Service/shop-api           ClusterIP 80/TCP\n"
            "✅ Route/shop-api             admitted host shop.apps.example.com\n"
            "✅ ConfigMap/shop-api-config  present\n"
            "✅ Ready: 4 objects present, every workload available\n");

  r = run({"status", "-o", "json"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  // The JSON status is a list with one entry per object, and each one must be ready.
  nlohmann::json got = nlohmann::json::parse(r.out);
  ASSERT_EQ(got.size(), 4u);
  for (const auto& entry : got) EXPECT_EQ(entry["ready"], true) << entry.dump();
}

TEST_F(ClusterTest, DiffBeforeAndAfterAChange) {
  start({"--ready-after", "0"});
  RunResult r = run({"diff"});
  EXPECT_EQ(r.exitCode, 1) << show(r);  // nothing deployed yet: everything is new
  EXPECT_THAT(r.out, HasSubstr("+  replicas: 2\n"));

  r = run({"deploy", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  r = run({"diff"});
  // No difference means exit 0, an empty stdout and the verdict on stderr only.
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✅ No differences: the cluster matches project-ci.yaml\n");

  box_.WriteFile("project-ci.yaml", project(3));
  r = run({"diff"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  // With three replicas in the file, the diff shows the live value 2 removed and 3 added.
  EXPECT_THAT(r.out, HasSubstr("-  replicas: 2\n+  replicas: 3\n"));
  EXPECT_EQ(r.err, "");

  // deploy --diff shows the same change before applying it.
  r = run({"deploy", "--diff", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("📋 Changes against the cluster:\n"));
  // The change must be printed before the "Deploying" line, that is, before anything is applied.
  EXPECT_LT(r.out.find("+  replicas: 3\n"), r.out.find("🚀 Deploying shop-api to shop...\n"));
  EXPECT_THAT(r.out, HasSubstr("deployment.apps/shop-api configured\n"));
  r = run({"diff"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
}

// A project that sets every list and map field (env, secrets, labels,
// strategy, tolerations, a DaemonSet and a ServiceMonitor) goes through the
// real kubectl, and --set reaches deploy, diff and status alike.
TEST_F(ClusterTest, EveryFieldAndOverridesReachTheCluster) {
  // Reads the shared every-field project from the source tree. QUARVEL_SOURCE_DIR is a macro that
  // holds its root.
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/tests/schema/projects/every-field.yaml");
  std::stringstream text;
  text << in.rdbuf();
  box_.WriteFile("project-ci.yaml", text.str());
  start({"--ready-after", "0"});

  RunResult r = run({"deploy", "--force", "--timeout", "30s", "--set", "container.tag=2.0.0"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("deployment.apps/shop created\nservice/shop created\n"
                               "route.route.openshift.io/shop created\n"
                               "configmap/shop-config created\n"
                               "daemonset.apps/shop-daemon created\n"
                               "servicemonitor.monitoring.coreos.com/shop created\n"));
  r = kubectl({"get", "deployment", "shop", "-n", "shop", "-o", "json"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  const nlohmann::json live = nlohmann::json::parse(r.out);
  const nlohmann::json& container = live["spec"]["template"]["spec"]["containers"][0];
  EXPECT_EQ(container["image"], "registry.example.com/shop:2.0.0");
  // The env indices follow the order of the env list in every-field.yaml: the second entry has a
  // literal value and the fourth reads from a secret.
  EXPECT_EQ(container["env"][1]["value"], "8");
  EXPECT_EQ(container["env"][3]["valueFrom"]["secretKeyRef"]["key"], "password");
  EXPECT_EQ(live["metadata"]["labels"]["team"], "payments");
  EXPECT_EQ(live["spec"]["strategy"]["rollingUpdate"]["maxSurge"], 2);

  // The same --set as the deploy leaves nothing to diff.
  r = run({"diff", "--set", "container.tag=2.0.0"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  r = run({"diff"});  // the file still says 1.4.2
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("+        image: registry.example.com/shop:1.4.2\n"));
  // status accepts the same override and finds every object ready.
  r = run({"status", "--set", "container.tag=2.0.0"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
}

TEST_F(ClusterTest, RolloutThatNeverBecomesReadyTimesOut) {
  // Pods run but never pass readiness, so only the 3s timeout ends the wait.
  start({"--rollout", "never"});
  RunResult r = run({"deploy", "--force", "--timeout", "3s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  // kubectl's own rollout progress and timeout lines are passed through.
  EXPECT_THAT(r.out, HasSubstr("Waiting for deployment \"shop-api\" rollout to finish: 0 of 2 "
                               "updated replicas are available...\n"));
  EXPECT_THAT(r.err, HasSubstr("error: timed out waiting for the condition\n"));
  // The pods run but never pass their readiness probe: each is explained.
  // Both pods fail the same way: one block.
  EXPECT_THAT(r.err, ContainsRegex("🔎 2 pods are not ready: shop-api-[0-9a-f]+-[0-9a-f]+, "
                                   "shop-api-[0-9a-f]+-[0-9a-f]+\n"
                                   "   container shop-api: NotReady: running but not ready\n"
                                   "   events of shop-api-[0-9a-f]+-[0-9a-f]+, newest last:\n"));
  EXPECT_THAT(r.err, HasSubstr("     Warning Unhealthy: Readiness probe failed: HTTP probe failed "
                               "with statuscode: 503\n"));
  EXPECT_THAT(r.err, ContainsRegex("Error: deployment did not become ready: pod "
                                   "shop-api-[0-9a-f]+-[0-9a-f]+: NotReady: running but not "
                                   "ready\n"));

  // --watch also gives up after its timeout, with exit 1. Both pods are updated, yet none is
  // available.
  r = run({"status", "--watch", "--timeout", "3s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("⏳ Deployment/shop-api        0/2 ready, 2/2 updated, 0/2 "
                               "available (ReplicaSetUpdated)\n"));
  EXPECT_THAT(r.out, HasSubstr("⏳ Still not ready after 3s\n"));
}

TEST_F(ClusterTest, RolloutPastItsProgressDeadlineFails) {
  // The Deployment is marked past its progress deadline after 1s, so the deploy fails long before
  // its 30s timeout.
  start({"--rollout", "deadline", "--deadline-after", "1"});
  RunResult r = run({"deploy", "--force", "--timeout", "30s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, HasSubstr("error: deployment \"shop-api\" exceeded its progress deadline\n"));
  EXPECT_THAT(r.err, ContainsRegex("Error: deployment did not become ready: pod "
                                   "shop-api-[0-9a-f]+-[0-9a-f]+: NotReady: running but not "
                                   "ready\n"));

  r = run({"status"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("❌ Deployment/shop-api        0/2 ready, 2/2 updated, 0/2 "
                               "available (ProgressDeadlineExceeded)\n"));
  // A Deployment past its deadline counts as failed, not missing.
  EXPECT_THAT(r.out, HasSubstr("⏳ Not ready: 1 failed of 4 objects\n"));
}

// A pod that cannot recover ends the wait long before its timeout, with
// the pod, its reason, last exit code and events.
TEST_F(ClusterTest, WaitStopsEarlyAndExplainsAPodThatCannotRecover) {
  // For each case: the server arguments, the lines that must appear on stderr, and the tail of the
  // final error line.
  struct Case {
    Args server;
    std::vector<std::string> explained;
    std::string error;
  };
  const Case cases[] = {
      {{"--pod-state", "ImagePullBackOff"},
       {"   container shop-api: ImagePullBackOff: Back-off pulling image "
        "\"registry.example.com/shop-api:1.2\"\n",
        "     Warning Failed: Error: ImagePullBackOff\n"},
       ": ImagePullBackOff: registry.example.com/shop-api:1.2: not found\n"},
      {{"--pod-state", "CrashLoopBackOff", "--termination-message", "db unreachable"},
       {"   container shop-api: CrashLoopBackOff after 4 restarts: back-off 40s restarting "
        "failed container=shop-api pod=shop-api-",
        "   last exit code 1 (Error): db unreachable\n",
        "     Warning BackOff: Back-off restarting failed container shop-api in pod shop-api-"},
       ": CrashLoopBackOff: back-off 40s restarting failed container=shop-api pod=shop-api-"},
  };
  for (const Case& c : cases) {
    // Each start() replaces cluster_ with a new cluster in the same sandbox and project.
    start(c.server);
    auto began = std::chrono::steady_clock::now();
    // The pull grace shortened from 30s: the second look, 2s after the first, is past it.
    RunResult r = box_.Run({"deploy", "--force", "--timeout", "60s"}, "", [&] {
      auto env = cluster_->Env();
      env["QUARVEL_IMAGE_PULL_GRACE"] = "1s";
      return env;
    }());
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(r.exitCode, 1) << show(r);
    // Well under the 60s timeout: the wait must end on the pod's state, not by timing out.
    EXPECT_LT(took, std::chrono::seconds(20)) << show(r);
    EXPECT_THAT(r.err, ContainsRegex("🔎 2 pods are not ready: shop-api-[0-9a-f]+-[0-9a-f]+, "
                                     "shop-api-[0-9a-f]+-[0-9a-f]+\n"));
    for (const std::string& line : c.explained) EXPECT_THAT(r.err, HasSubstr(line)) << show(r);
    EXPECT_THAT(r.err, HasSubstr("Error: deployment did not become ready: pod shop-api-"));
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.out, Not(HasSubstr("🎉")));
  }
}

// A project with only a DaemonSet waits for its rollout and explains its pods.
TEST_F(ClusterTest, DaemonSetRolloutIsAwaited) {
  std::string text = project(2);
  const std::string on = "deployment:\n  enabled: true";
  // The deployment is turned off and a DaemonSet, named shop-api-daemon, turned on. The project
  // stays otherwise the same.
  text.replace(text.find(on), on.size(), "deployment:\n  enabled: false");
  text += "daemonset:\n  enabled: true\n";
  box_.WriteFile("project-ci.yaml", text);
  start({"--ready-after", "1"});
  RunResult r = run({"deploy", "--force", "--timeout", "30s"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("⏳ Waiting for deployment to be ready...\n"));
  EXPECT_THAT(r.out, HasSubstr("daemon set \"shop-api-daemon\" successfully rolled out\n"
                               "🎉 Deployment completed successfully!\n"));

  // A new cluster in which the DaemonSet's pods crash-loop, so the same project now fails.
  start({"--pod-state", "CrashLoopBackOff"});
  r = run({"deploy", "--force", "--timeout", "30s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, ContainsRegex("🔎 2 pods are not ready: shop-api-daemon-[0-9a-f]+, "
                                   "shop-api-daemon-[0-9a-f]+\n"));
  EXPECT_THAT(r.err, ContainsRegex("Error: deployment did not become ready: pod "
                                   "shop-api-daemon-[0-9a-f]+: CrashLoopBackOff: "));
}

// Another image applied while a deploy waits: kubectl follows the newer
// rollout to its end, and the deploy that waited says it was superseded.
TEST_F(ClusterTest, ARolloutSupersededByAnotherDeployFails) {
  // Runs without the cluster's environment. It only renders the manifest with tag 1.3, which the
  // second apply sends.
  RunResult preview = box_.Run({"preview", "-o", "yaml", "--set", "container.tag=1.3"});
  ASSERT_EQ(preview.exitCode, 0) << show(preview);
  // Readiness after 4s keeps the first deploy waiting long enough for the second apply to land.
  start({"--ready-after", "4"});
  // Start runs the deploy in the background and returns its pid; Finish waits for it and collects
  // its result.
  const pid_t first = box_.Start({"deploy", "--force", "--timeout", "60s"}, "", cluster_->Env());
  // Once the first run has applied and its kubectl watches the rollout,
  // the second applies.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls the request log every 50ms until a watch request appears, or 30s pass. The second apply
  // is sent either way.
  while (cluster_->Requests().find("watch=true") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A separate sandbox runs plain kubectl apply, reading the manifest from standard input.
  Sandbox other;
  RunResult second =
      other.RunProgram("kubectl", {"apply", "-f", "-", "-n", "shop"}, preview.out, cluster_->Env());
  ASSERT_EQ(second.exitCode, 0) << show(second);
  EXPECT_THAT(second.out, HasSubstr("deployment.apps/shop-api configured\n"));

  RunResult r = box_.Finish(first);
  EXPECT_EQ(r.exitCode, 1) << show(r);
  // kubectl reports the newer rollout as successful, yet quarvel exits 1 and prints no success
  // line.
  EXPECT_THAT(r.out, HasSubstr("deployment \"shop-api\" successfully rolled out\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("🎉")));
  EXPECT_THAT(r.err, HasSubstr("Error: deployment/shop-api was superseded by another deploy, "
                               "which runs registry.example.com/shop-api:1.3\n"));
}

// An environment bound in the project file reaches its own context and
// namespace; another --context is refused; an unbound one is as before.
TEST_F(ClusterTest, BoundEnvironmentTargetsItsContext) {
  // dev is bound to context other and namespace default. qa is of class dev with no binding.
  box_.WriteFile("project-ci.yaml",
                 project(2) +
                     "environments:\n  dev:\n    context: other\n    namespace: default\n"
                     "  qa:\n    class: dev\n");
  start({"--ready-after", "0"});
  // Without --force the run asks to confirm, and "y\n" answers it. A deploy without --env goes to
  // dev here.
  RunResult r = run({"deploy", "--timeout", "30s"}, "y\n");
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // rfind(..., 0) == 0 is a prefix test: the output must begin with these four lines.
  EXPECT_EQ(r.out.rfind("🟢 CLI deployment allowed\n"
                        "🎯 Target: context other, namespace default\n"
                        "Deploy shop-api to default namespace? [Y/n] \n"
                        "🚀 Deploying shop-api to default...\n",
                        0),
            0u)
      << r.out;
  // Each request-log line shows the context, the method and the path, so the namespace can be
  // checked.
  EXPECT_THAT(cluster_->Requests(),
              HasSubstr("other POST /apis/apps/v1/namespaces/default/deployments"));
  r = run({"status"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.out.rfind("📋 Status of shop-api in namespace default (context other)\n", 0), 0u);
  r = run({"diff"});
  EXPECT_EQ(r.exitCode, 0) << show(r);

  // Any context other than the bound one is refused. deploy exits 1, while status and diff exit 2,
  // as the expected codes below show.
  for (const Args& args : {Args{"deploy", "--force", "-k", "test"}, Args{"status", "-k", "test"},
                           Args{"diff", "--context", "test"}}) {
    r = run(args);
    EXPECT_EQ(r.exitCode, args[0] == "deploy" ? 1 : 2) << show(r);
    EXPECT_TRUE(r.err.ends_with("Error: environment dev is bound to context other, not test\n"))
        << show(r);
  }
  // The same context named again is no conflict.
  EXPECT_EQ(run({"status", "-k", "other"}).exitCode, 0);

  // An environment without a binding: kubectl's current context and app.namespace.
  r = run({"deploy", "--force", "--env", "qa", "--timeout", "30s"});
  // The unbound qa environment uses the current context and app.namespace, and prints no target
  // line.
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, Not(HasSubstr("🎯")));
  EXPECT_THAT(r.out, HasSubstr("🚀 Deploying shop-api to shop...\n"));
  EXPECT_THAT(cluster_->Requests(),
              HasSubstr("default POST /apis/apps/v1/namespaces/shop/deployments"));
  EXPECT_EQ(run({"status", "--env", "qa"}).exitCode, 0);
}

TEST_F(ClusterTest, StatusWatchWaitsForTheRollout) {
  // Workloads become ready 3s after apply, so status -w sees them unready first.
  start({"--ready-after", "3"});
  // The deploy returns without waiting, leaving the rollout for status -w to follow.
  RunResult r = run({"deploy", "--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  r = run({"status", "-w", "--timeout", "30s"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("⏳ Deployment/shop-api        0/2 ready"));
  // Readiness and the revision line must be the last two lines of the watch.
  EXPECT_THAT(r.out, ContainsRegex("✅ Ready: 4 objects present, every workload available\n"
                                   "📦 Revision 1 deployed at [^\n]+\n$"))
      << r.out;
}

TEST_F(ClusterTest, ContextsReachTheirOwnCluster) {
  start({"--ready-after", "0"});
  // Deploys only to the context other.
  RunResult r = run({"deploy", "--force", "-k", "other"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(run({"status", "-k", "other"}).exitCode, 0);
  // Without -k, status looks at the current context, where nothing was deployed, so it exits 1.
  EXPECT_EQ(run({"status"}).exitCode, 1) << "the current context is another cluster";
  EXPECT_THAT(cluster_->Requests(),
              HasSubstr("other POST /apis/apps/v1/namespaces/shop/deployments"));

  // An unknown context: kubectl's own message is passed on, and status exits 2.
  r = run({"status", "-k", "nowhere"});
  EXPECT_EQ(r.exitCode, 2) << show(r);
  EXPECT_THAT(r.err, HasSubstr("context \"nowhere\" does not exist"));
  EXPECT_TRUE(r.err.ends_with("Error: failed to get status: exit status 1\n")) << r.err;
  r = run({"diff", "-k", "nowhere"});
  EXPECT_EQ(r.exitCode, 2) << show(r);
}

TEST_F(ClusterTest, PolicyApplyOfAGeneratedBundle) {
  start();
  // Generates a SOX bundle into a file, which apply then sends as the ConfigMap policy-bundle.
  RunResult r = run({"policy", "generate", "--compliance", "SOX", "--output", "bundle.yaml"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  r = run({"policy", "apply", "--file", "bundle.yaml"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.out,
            "🛡️ Applying policy from bundle.yaml in namespace shop\n"
            "configmap/policy-bundle created\n"
            "✅ Policy applied from bundle.yaml\n");
  r = kubectl({"get", "configmap", "policy-bundle", "-n", "shop", "-o", "json"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  nlohmann::json live = nlohmann::json::parse(r.out);
  // The bundle's files become keys of the ConfigMap's data.
  EXPECT_TRUE(live["data"].contains("sox-audit-logging.yaml"));
}

TEST_F(ClusterTest, PodsAndEventsInTheirChosenStates) {
  struct Case {
    Args server;
    std::string reason;
    std::string event;
  };
  // For each case: the server arguments, the waiting reason the first pod must show, and text its
  // events must contain.
  const Case cases[] = {
      {{"--pod-state", "ImagePullBackOff"}, "ImagePullBackOff", "Error: ImagePullBackOff"},
      {{"--pod-state", "CrashLoopBackOff", "--termination-message", "db unreachable"},
       "CrashLoopBackOff",
       "Back-off restarting failed container shop-api in pod "},
  };
  for (const Case& c : cases) {
    start(c.server);
    RunResult r = run({"deploy", "--force", "--wait=false"});
    ASSERT_EQ(r.exitCode, 0) << show(r);
    // The controller makes the pods a moment after the apply.
    nlohmann::json pods;
    // Up to 20 tries, 200ms apart (about 4s), until both pods are listed.
    for (int attempt = 0; attempt < 20 && pods.size() < 2; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      r = kubectl({"get", "pods", "-n", "shop", "-l", "app=shop-api", "-o", "json"});
      ASSERT_EQ(r.exitCode, 0) << show(r);
      pods = nlohmann::json::parse(r.out)["items"];
    }
    ASSERT_EQ(pods.size(), 2u);
    const auto& container = pods[0]["status"]["containerStatuses"][0];
    EXPECT_EQ(container["state"]["waiting"]["reason"], c.reason);
    // Only the crash-loop case checks the termination message and the restart count of 4.
    if (c.reason == "CrashLoopBackOff") {
      EXPECT_EQ(container["lastState"]["terminated"]["message"], "db unreachable");
      EXPECT_EQ(container["restartCount"], 4);
    }
    std::string pod = pods[0]["metadata"]["name"];
    // The events are narrowed to those whose involved object is the first pod.
    r = kubectl({"get", "events", "-n", "shop", "--field-selector", "involvedObject.name=" + pod,
                 "-o", "json"});
    ASSERT_EQ(r.exitCode, 0) << show(r);
    EXPECT_THAT(r.out, HasSubstr(c.event)) << r.out;
  }
}

TEST_F(ClusterTest, NothingToDeploySendsNothing) {
  start();
  // A project with only the app section enables no resource.
  box_.WriteFile("project-ci.yaml", "app:\n  name: shop-api\n  namespace: shop\n");
  RunResult r = run({"deploy"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_TRUE(
      r.err.ends_with("Error: nothing to deploy: no resource is enabled in project-ci.yaml\n"))
      << r.err;
  EXPECT_THAT(r.out, Not(HasSubstr("Deploy shop-api")));
  // An empty request log shows that kubectl was never called.
  EXPECT_EQ(cluster_->Requests(), "") << "kubectl must not run";
}

// A cluster without the OpenShift and monitoring groups: deploy refuses
// before anything is applied, status and diff report the Route as missing.
TEST_F(ClusterTest, KindsTheClusterDoesNotServe) {
  // This cluster serves neither the Route group nor the monitoring group, and workloads are ready
  // at once.
  start({"--omit-groups", "route.openshift.io,monitoring.coreos.com", "--ready-after", "0"});
  RunResult r = run({"deploy", "--force", "--timeout", "30s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, HasSubstr("Error: this cluster does not serve Route (route.openshift.io/v1): "
                               "set route.enabled: false, or use ingress\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("🚀")));
  // Neither a create nor a patch was sent, so nothing was applied.
  EXPECT_THAT(cluster_->Requests(), Not(HasSubstr(" POST "))) << "nothing applied";
  EXPECT_THAT(cluster_->Requests(), Not(HasSubstr(" PATCH ")));

  r = run({"status"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("Route/shop-api             missing\n"));
  EXPECT_THAT(r.out, HasSubstr("⏳ Not ready: 4 missing of 4 objects\n"));
  // status reports the missing Route and warns about it on stderr.
  EXPECT_THAT(r.err, HasSubstr("⚠️  this cluster does not serve Route (route.openshift.io/v1): "
                               "set route.enabled: false, or use ingress\n"));
  r = run({"diff"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("+  replicas: 2\n"));
  EXPECT_THAT(r.err, HasSubstr("⚠️  this cluster does not serve Route (route.openshift.io/v1): "
                               "set route.enabled: false, or use ingress: its objects are "
                               "missing\n"));

  // Without the Route the rest goes in; status sees it and still misses the Route.
  r = run({"deploy", "--force", "--timeout", "30s", "--set", "route.enabled=false"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.err, "");
  r = run({"status"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("✅ Deployment/shop-api        2/2 ready"));
  EXPECT_THAT(r.out, HasSubstr("Route/shop-api             missing\n"));
  // With the same override, status no longer expects a Route and reports ready.
  EXPECT_EQ(run({"status", "--set", "route.enabled=false"}).exitCode, 0);
}

TEST_F(ClusterTest, MissingNamespaceIsNamedOrCreated) {
  std::string text = project(2);
  // Replaces the 15 characters of the first "namespace: shop", the app's namespace, with
  // "namespace: shop-dev".
  text.replace(text.find("namespace: shop"), 15, "namespace: shop-dev");
  box_.WriteFile("project-ci.yaml", text);
  start({"--ready-after", "0"});
  RunResult r = run({"deploy", "--force"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, HasSubstr("Error: namespace \"shop-dev\" does not exist: deploy with "
                               "--create-namespace (or set createNamespace: true on the "
                               "environment), or create it with kubectl create namespace "
                               "shop-dev\n"));
  // The refusal comes before any object is created.
  EXPECT_THAT(cluster_->Requests(), Not(HasSubstr(" POST ")));

  r = run({"deploy", "--force", "--create-namespace"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // The namespace is created before the Deployment is applied.
  EXPECT_THAT(r.out, HasSubstr("🚀 Deploying shop-api to shop-dev...\nnamespace/shop-dev created\n"
                               "deployment.apps/shop-api created\n"));
  // Present now: asked again, nothing is created.
  r = run({"deploy", "--force", "--create-namespace"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, Not(HasSubstr("namespace/")));

  // The environment's createNamespace does the same.
  box_.WriteFile(
      "project-ci.yaml",
      project(2) + "environments:\n  dev:\n    namespace: qa\n    createNamespace: true\n");
  r = run({"deploy", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("namespace/qa created\n"));
}

// The registry's "not found" ends the wait at the first look, and pods that
// fail alike are explained once.
TEST_F(ClusterTest, ImageTheRegistryDoesNotHaveStopsTheWaitAtOnce) {
  // The pull fails with the registry's "not found", which cannot recover.
  start({"--pod-state", "ImagePullBackOff", "--pull-error", "not found"});
  auto began = std::chrono::steady_clock::now();
  RunResult r = run({"deploy", "--force", "--timeout", "60s"});
  // The wait must end well within 15s, not at the 60s timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15)) << show(r);
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, ContainsRegex("🔎 2 pods are not ready: shop-api-[0-9a-f]+-[0-9a-f]+, "
                                   "shop-api-[0-9a-f]+-[0-9a-f]+\n"));
  EXPECT_THAT(r.err, ContainsRegex("Error: deployment did not become ready: pod "
                                   "shop-api-[0-9a-f]+-[0-9a-f]+: ImagePullBackOff: "
                                   "registry.example.com/shop-api:1.2: not found\n"));
}

// A wait that takes long says how far it got, at most every 10s.
TEST_F(ClusterTest, LongWaitPrintsProgress) {
  start({"--rollout", "never"});
  // 13s with progress printed at most every 10s leaves room for one progress line, stamped 10s to
  // 12s as the regex allows.
  RunResult r = run({"deploy", "--force", "--timeout", "13s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, ContainsRegex("⏳ 0/2 ready: NotReady: running but not ready \\(1[0-2]s\\)\n"));
  // find and rfind agree only when the progress line appears exactly once.
  EXPECT_EQ(r.out.find("⏳ 0/2"), r.out.rfind("⏳ 0/2")) << "one line in 13s: " << r.out;
}

TEST_F(ClusterTest, ConfigMapValuesReadBackExactly) {
  // The extra keys continue the ConfigMap's data map. Two values use YAML double-quoted "\n"
  // escapes and one is empty. mount and envFrom sit at the configmap level.
  box_.WriteFile("project-ci.yaml",
                 project(2) +
                     "    LOG_FORMAT: json\n    TWO: \"a\\nb\"\n    TWO_NL: \"a\\nb\\n\"\n"
                     "    EMPTY: \"\"\n  mount: /etc/shop\n  envFrom: true\n");
  start({"--ready-after", "0"});
  RunResult r = run({"deploy", "--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  r = kubectl({"get", "configmap", "shop-api-config", "-n", "shop", "-o", "json"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  const nlohmann::json data = nlohmann::json::parse(r.out)["data"];
  EXPECT_EQ(data["LOG_FORMAT"], "json");
  // Embedded and trailing newlines, and the empty value, must read back unchanged.
  EXPECT_EQ(data["TWO"], "a\nb");
  EXPECT_EQ(data["TWO_NL"], "a\nb\n");
  EXPECT_EQ(data["EMPTY"], "");
  EXPECT_EQ(data["LOG_LEVEL"], "info");
  r = kubectl({"get", "deployment", "shop-api", "-n", "shop", "-o", "json"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  const nlohmann::json pod = nlohmann::json::parse(r.out)["spec"]["template"]["spec"];
  // envFrom names the ConfigMap, and the ConfigMap is also mounted as the pod's first volume at
  // /etc/shop.
  EXPECT_EQ(pod["containers"][0]["envFrom"][0]["configMapRef"]["name"], "shop-api-config");
  EXPECT_EQ(pod["containers"][0]["volumeMounts"][0]["mountPath"], "/etc/shop");
  EXPECT_EQ(pod["volumes"][0]["configMap"]["name"], "shop-api-config");
}

}  // namespace
}  // namespace quarvel::testing
