#include "internal/deployer/deployer.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/deployer/preflight.hpp"
#include "internal/generator/manifests.hpp"
#include "internal/testutil/tempdir.hpp"

namespace quarvel::deployer {
namespace {

using namespace std::chrono_literals;

// Records every kubectl call (its arguments and the deadline's span)
// instead of running it; diff answers with `diff` (exit status 1 when it is
// not empty).
const char* const kHistoryRead =
    "get secrets -l owner=quarvel,app=shop -o json -n shop --request-timeout=30s";

// kubectl's JSON of a Deployment that runs `running` and was last applied
// with `applied` (no record of an apply when empty).
std::string liveDeployment(const std::string& running, const std::string& applied) {
  nlohmann::json object = {
      {"kind", "Deployment"},
      {"metadata", {{"name", "shop"}, {"generation", 2}}},
      {"spec",
       {{"template", {{"spec", {{"containers", {{{"name", "shop"}, {"image", running}}}}}}}}}}};
  if (!applied.empty()) {
    nlohmann::json last = object;
    last["spec"]["template"]["spec"]["containers"][0]["image"] = applied;
    object["metadata"]["annotations"]["kubectl.kubernetes.io/last-applied-configuration"] =
        last.dump();
  }
  return object.dump();
}

class FakeRunner final : public process::Runner {
 public:
  Status Run(const std::string&, const std::vector<std::string>& args,
             std::optional<std::string_view>) const override {
    calls.push_back(join(args));
    return Ok();
  }
  Status RunUntil(const std::string& program, const std::vector<std::string>& args,
                  std::optional<std::string_view> input,
                  const std::optional<process::Deadline>& deadline) const override {
    spans.push_back(deadline ? deadline->span : duration::Duration(-1));
    return Run(program, args, input);
  }
  Result<process::Captured> Output(const std::string&, const std::vector<std::string>& args,
                                   std::optional<std::string_view>) const override {
    // Deploy's looks before anything changes: a cluster that serves the
    // project's kinds and holds its namespace; not counted as calls.
    if (args[0] == "api-resources") {
      return process::Captured{0, "deployments deploy apps/v1 true Deployment\n"};
    }
    if (args[0] == "get" && args[1] == "namespace") {
      return process::Captured{0, "namespace/" + args[2] + "\n"};
    }
    calls.push_back(join(args));
    // One workload after its wait: as `workload` describes it.
    if (args[0] == "get" && args[1].find('/') != std::string::npos) {
      return process::Captured{0, workload};
    }
    // No release records yet; the record write answers nothing.
    if (args[0] == "get") return process::Captured{0, R"({"kind": "List", "items": []})"};
    if (args[0] == "apply") return process::Captured{0, ""};
    return process::Captured{diff.empty() ? 0 : 1, diff};
  }

  std::string diff;
  // The live Deployment: last applied with this project's image.
  std::string workload = liveDeployment("shop:1.0", "shop:1.0");
  mutable std::vector<std::string> calls;  // the first word of each: apply, diff, rollout...
  mutable std::vector<duration::Duration> spans;

 private:
  static std::string join(const std::vector<std::string>& args) {
    std::string out;
    for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
  }
};

const std::string kProject =
    "app:\n  name: shop\n  namespace: shop\ncontainer:\n  image: shop\n  tag: \"1.0\"\n"
    "  port: 8080\n  resources:\n    limits:\n      cpu: 500m\n      memory: 512Mi\n"
    "deployment:\n  enabled: true\n  replicas: 2\n"
    "  livenessProbe:\n    path: /health\n  readinessProbe:\n    path: /ready\n";

// One run of Deploy in process: the project file, the answers on standard
// input, and what was written and run.
class DeployRun : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(path_) << kProject; }

  Status Deploy(const DeployOptions& options, const std::string& answers = "") {
    in_.str(answers);
    return deployer::Deploy(path_, options, Streams{out_, err_, in_}, runner_);
  }
  static DeployOptions Dev() {
    DeployOptions options;
    options.Environment = "dev";
    return options;
  }

  testutil::TempDir dir_{"deployer"};
  const std::string path_ = dir_.Path("project-ci.yaml");
  std::istringstream in_;
  std::ostringstream out_, err_;
  FakeRunner runner_;
};

TEST_F(DeployRun, StepsRunInTheirOrder) {
  EXPECT_EQ(StepNames(),
            (std::vector<std::string>{"governance", "render", "audit", "policy", "check", "target",
                                      "dry run", "preflight", "diff", "confirm", "history", "apply",
                                      "wait", "report"}));
  Status st = Deploy(Dev(), "y\n");
  ASSERT_TRUE(st) << st.error().what();
  EXPECT_EQ(out_.str(),
            "🟢 CLI deployment allowed\nDeploy shop to shop namespace? [Y/n] \n"
            "🚀 Deploying shop to shop...\n🎉 Deployment completed successfully!\n");
  // The history read, the apply, the record write.
  ASSERT_EQ(runner_.calls.size(), 3u);
  EXPECT_EQ(runner_.calls[0], kHistoryRead);
  EXPECT_EQ(runner_.calls[1], "apply -f - -n shop");
  EXPECT_EQ(runner_.calls[2], "apply -f - -n shop --request-timeout=30s");
}

TEST_F(DeployRun, AnswerNoCancelsAndEndOfInputRefuses) {
  ASSERT_TRUE(Deploy(Dev(), "n\n"));
  EXPECT_EQ(out_.str(),
            "🟢 CLI deployment allowed\nDeploy shop to shop namespace? [Y/n] \n"
            "🛑 Deployment cancelled\n");
  out_.str("");
  Status st = Deploy(Dev(), "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(),
            "confirmation needed but input ended (use --force to deploy without asking)");
  EXPECT_EQ(out_.str(), "🟢 CLI deployment allowed\nDeploy shop to shop namespace? [Y/n] \n");
  EXPECT_EQ(runner_.calls, std::vector<std::string>{});
}

TEST_F(DeployRun, DryRunPrintsTheManifestsAndAsksNothing) {
  DeployOptions options = Dev();
  options.DryRun = true;
  ASSERT_TRUE(Deploy(options));
  const std::string out = out_.str();
  EXPECT_EQ(out.rfind("🟢 CLI deployment allowed\n🧪 DRY RUN - No changes will be applied\n"
                      "apiVersion: apps/v1\nkind: Deployment\n",
                      0),
            0u)
      << out;
  EXPECT_EQ(out.find("Deploy shop"), std::string::npos);
  EXPECT_EQ(runner_.calls, std::vector<std::string>{kHistoryRead});  // what would be pruned
  runner_.calls.clear();

  // With --diff the changes follow the manifests: one kubectl diff, no apply.
  options.Diff = true;
  runner_.diff = "-  replicas: 1\n+  replicas: 2";
  out_.str("");
  ASSERT_TRUE(Deploy(options));
  const std::string tail = "📋 Changes against the cluster:\n-  replicas: 1\n+  replicas: 2\n";
  EXPECT_EQ(out_.str().substr(out_.str().size() - tail.size()), tail);
  EXPECT_EQ(runner_.calls, (std::vector<std::string>{"diff -f - -n shop", kHistoryRead}));
}

TEST_F(DeployRun, DiffComesBeforeTheQuestion) {
  DeployOptions options = Dev();
  options.Diff = true;
  ASSERT_TRUE(Deploy(options, "n\n"));
  EXPECT_EQ(out_.str(),
            "🟢 CLI deployment allowed\n✅ No changes: the cluster matches the manifests\n"
            "Deploy shop to shop namespace? [Y/n] \n🛑 Deployment cancelled\n");
  EXPECT_EQ(runner_.calls, (std::vector<std::string>{"diff -f - -n shop", kHistoryRead}));
}

TEST_F(DeployRun, GovernanceRefusesBeforeAnythingIsRead) {
  std::remove(path_.c_str());  // not even a missing file is reported
  for (const char* env : {"staging", "prod", "prd"}) {
    DeployOptions options = Dev();
    options.Environment = env;
    options.DryRun = true;
    Status st = Deploy(options, "y\n");
    ASSERT_FALSE(st);
    const std::string what = st.error().what();
    if (env == std::string("prd")) {
      // Without the file only the built-in names are known: its error says why.
      EXPECT_EQ(what.rfind("failed to load config: open ", 0), 0u) << what;
      continue;
    }
    EXPECT_EQ(st.error().kind(), ErrorKind::Refused);
    // Today's refusal, then how the pipeline road works.
    EXPECT_EQ(what.substr(0, what.find('\n')),
              std::string("❌ Use pipeline for ") +
                  (env == std::string("prod") ? "production" : "staging") + " deployments");
    EXPECT_NE(what.find("\nℹ️  " + std::string(env) +
                        " deploys from a pipeline (CI=true, standard input not a terminal)"),
              std::string::npos)
        << what;
  }
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(runner_.calls, std::vector<std::string>{});
}

// The class decides, then who runs: a person at a terminal, or a pipeline
// with or without an approval reference.
TEST(GovernanceTest, ByClassAndRoad) {
  const std::string refusedProd =
      "❌ Use pipeline for production deployments\nℹ️  eu-prod deploys from a pipeline "
      "(CI=true, standard input not a terminal) with --approval REF, a change or approval "
      "reference";
  struct Case {
    std::string cls;
    bool pipeline, approvalRequired;
    std::string reference, line, error;
  } cases[] = {
      {"dev", false, true, "", "🟢 CLI deployment allowed\n", ""},
      {"dev", true, true, "", "🟢 CLI deployment allowed\n", ""},
      {"nonprod", false, true, "", "",
       "❌ Use pipeline for eu-prod deployments\nℹ️  eu-prod deploys from a pipeline "
       "(CI=true, "
       "standard input not a terminal)"},
      {"nonprod", true, true, "", "🟡 Pipeline deployment allowed for eu-prod\n", ""},
      {"prod", false, true, "CHG-1", "", refusedProd},
      {"prod", true, true, "", "",
       "❌ Use pipeline with approval for production deployments: pass --approval"},
      {"prod", true, true, "CHG-1",
       "🔴 Pipeline deployment allowed for eu-prod with approval CHG-1\n", ""},
      {"prod", true, false, "", "🔴 Pipeline deployment allowed for eu-prod (approval: false)\n",
       ""},
  };
  for (const Case& c : cases) {
    Governance g;
    g.Environment = "eu-prod";
    g.Class = c.cls;
    g.ApprovalRequired = c.approvalRequired;
    g.Given.Reference = c.reference;
    g.Given.Pipeline.InPipeline = c.pipeline;
    std::ostringstream out;
    Status st = validateEnvironmentGovernance(g, out);
    const std::string label = c.cls + (c.pipeline ? " pipeline " : " terminal ") + c.reference;
    EXPECT_EQ(out.str(), c.line) << label;
    if (c.error.empty()) {
      EXPECT_TRUE(st) << label << ": " << st.error().what();
    } else {
      ASSERT_FALSE(st) << label;
      EXPECT_EQ(st.error().what(), c.error) << label;
      EXPECT_EQ(st.error().kind(), ErrorKind::Refused) << label;
    }
  }
  EXPECT_FALSE(CheckApprovalReference("CHG\x1b[2J"));
  EXPECT_FALSE(CheckApprovalReference(std::string(201, 'x')));
  EXPECT_TRUE(CheckApprovalReference("JIRA-1234 approved by ops"));
}

TEST_F(DeployRun, ChecksTheRenderedRecordAndShowsWarnings) {
  // An override's invalid value refuses even a dry run, naming the override.
  DeployOptions options = Dev();
  options.DryRun = true;
  options.Overrides = {{"--set", "deployment.replicas", "-5"}};
  Status st = Deploy(options);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().what(), "invalid configuration: 1 error (see quarvel validate)");
  EXPECT_EQ(err_.str(),
            "--set deployment.replicas: error: deployment.replicas: -5 is negative (Kubernetes "
            "requires 0 or more)\n");
  EXPECT_EQ(out_.str(), "🟢 CLI deployment allowed\n");

  // Warnings are shown and the run goes on.
  options.Overrides = {{"--set", "container.tag", "latest"}};
  err_.str("");
  ASSERT_TRUE(Deploy(options));
  EXPECT_EQ(err_.str(),
            "--set container.tag: warning: container.tag: latest can change from one pull to the "
            "next; pin a version\n");
}

TEST_F(DeployRun, ApplyAndWaitShareOneDeadline) {
  struct Case {
    duration::Duration timeout, deadline, want;
  } cases[] = {
      {5min, 0s, 6min},  // the rollout timeout plus the margin
      {90s, 0s, 150s},
      {0s, 0s, -1ns},    // a timeout of 0 is kubectl's "no limit": no deadline either
      {0s, 20s, 20s},    // unless one is given
      {5min, 10s, 10s},  // a deadline given applies as it is
  };
  for (const Case& c : cases) {
    DeployOptions options;
    options.Environment = "dev";
    options.Force = true;
    options.Wait = true;
    options.Timeout = c.timeout;
    options.Deadline = c.deadline;
    runner_.spans.clear();
    Status st = Deploy(options);
    ASSERT_TRUE(st) << st.error().what();
    EXPECT_EQ(runner_.spans, (std::vector<duration::Duration>{c.want, c.want}));
  }
}

// The rollout that finished is checked against what this run applied: the
// images of the newest apply (a webhook may rewrite the running ones), else
// the running images.
TEST_F(DeployRun, ARolloutOfAnotherDeployFails) {
  DeployOptions options = Dev();
  options.Force = true;
  options.Wait = true;
  options.Timeout = 30s;
  const std::string read = "get deployment/shop -n shop -o json --request-timeout=10s";
  struct Case {
    std::string running, applied;
    bool ours;
  } cases[] = {
      {"shop:1.0", "shop:1.0", true},
      {"shop:1.0@sha256:0123", "shop:1.0", true},  // pinned to its digest on admission
      {"shop:1.0", "", true},                      // no record of an apply: what runs
      {"shop:2.0", "shop:2.0", false},
      {"shop:1.0", "shop:2.0", false},  // the newest apply has not reached the template yet
      {"shop:2.0", "", false},
  };
  for (const Case& c : cases) {
    const std::string label = c.running + " applied " + c.applied;
    runner_.workload = liveDeployment(c.running, c.applied);
    runner_.calls.clear();
    out_.str("");
    Status st = Deploy(options);
    // The read follows the wait; the record is written failed or deployed.
    EXPECT_EQ(runner_.calls,
              (std::vector<std::string>{kHistoryRead, "apply -f - -n shop",
                                        "rollout status deployment/shop -n shop --timeout=30s",
                                        read, "apply -f - -n shop --request-timeout=30s"}))
        << label;
    if (c.ours) {
      EXPECT_TRUE(st) << label << ": " << st.error().what();
      EXPECT_NE(out_.str().find("🎉 Deployment completed successfully!"), std::string::npos);
      continue;
    }
    ASSERT_FALSE(st) << label;
    EXPECT_EQ(st.error().what(),
              "deployment/shop was superseded by another deploy, which runs " + c.running)
        << label;
    EXPECT_EQ(out_.str().find("🎉"), std::string::npos) << label;
  }

  // A workload that cannot be read is not judged.
  runner_.workload = "not json";
  err_.str("");
  ASSERT_TRUE(Deploy(options));
  EXPECT_EQ(
      err_.str().rfind("⚠️ Cannot tell whether another deploy superseded deployment/shop: "
                       "cannot read the workload: ",
                       0),
      0u)
      << err_.str();
}

// Every kind the generator renders is named with what leaves it out, so a
// cluster that lacks it gets a fix and not only a refusal.
TEST(PreflightTest, EveryRenderedKindNamesItsKey) {
  types::ProjectConfig c;
  c.App.Name = "shop";
  c.App.Namespace = "shop";
  c.Container.Image = "img";
  c.Container.Port = 8080;
  c.Deployment.Enabled = true;
  c.Service.Enabled = true;
  c.Route.Enabled = true;
  c.ConfigMap.Enabled = true;
  c.DaemonSet.Enabled = true;
  c.Monitoring.Enabled = true;
  c.Monitoring.ServiceMonitor.Enabled = true;
  c.ServiceAccount.Create = true;
  c.StatefulSet.Enabled = true;
  c.CronJob.Enabled = true;
  c.CronJob.Schedule = "@daily";
  c.Ingress.Enabled = true;
  c.Autoscaling.Enabled = true;
  c.Autoscaling.MaxReplicas = 3;
  c.PodDisruptionBudget.Enabled = true;
  c.PodDisruptionBudget.MinAvailable = "1";
  c.Storage.Claims = {{"data", "1Gi", "", {}, ""}};
  auto manifests = generator::GenerateManifests(c);
  ASSERT_TRUE(manifests) << manifests.error().what();
  auto objects = status::ObjectsOf(*manifests, "shop");
  ASSERT_TRUE(objects) << objects.error().what();
  const std::vector<UnservedKind> kinds = UnservedKinds(*objects, kube::ServedKinds());
  EXPECT_EQ(kinds.size(), 13U);
  for (const UnservedKind& kind : kinds) {
    const std::string message = UnservedMessage(kind);
    const bool named = message.find(": set ") != std::string::npos ||
                       message.find(": remove ") != std::string::npos;
    EXPECT_TRUE(named) << message;
  }
}

}  // namespace
}  // namespace quarvel::deployer
