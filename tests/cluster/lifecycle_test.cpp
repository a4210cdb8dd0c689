// The application's life through the real kubectl and the stand-in API
// server: records on each deploy, prune, history, rollback and delete, and a
// cluster that forbids Secrets. Skipped where kubectl is not installed.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/harness.hpp"
#include "tests/cluster/test_cluster.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// Builds project-ci.yaml text. route sets route.enabled and tag sets container.tag, which is
// quoted so YAML keeps "1.2" a string rather than a number.
std::string project(bool route, const std::string& tag = "1.2") {
  return "app:\n  name: shop-api\n  namespace: shop\n"
         "container:\n  image: registry.example.com/shop-api\n  tag: \"" +
         tag +
         "\"\n  port: 8080\n"
         "deployment:\n  enabled: true\n  replicas: 1\n"
         "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n"
         "route:\n  enabled: " +
         (route ? "true" : "false") + "\n  host: shop.apps.example.com\n";
}

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body too. Each test starts from a project with the Route
    // on and tag 1.2.
    if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
    box_.WriteFile("project-ci.yaml", project(true));
  }
  // Every test must call this before run, kubectl, exists or records, since they all read
  // cluster_.
  void start(const Args& server_args = {"--ready-after", "0"}) {
    cluster_ = std::make_unique<TestCluster>(box_, server_args);
    ASSERT_TRUE(cluster_->Started()) << cluster_->Problem();
  }
  RunResult run(const Args& args, const std::string& input = "") const {
    auto env = cluster_->Env();
    // USER=ana is what history shows in its BY column.
    env["USER"] = "ana";
    return box_.Run(args, input, env);
  }
  RunResult kubectl(const Args& args) const {
    return box_.RunProgram("kubectl", args, "", cluster_->Env());
  }
  bool exists(const std::string& type, const std::string& name) const {
    // With --ignore-not-found a missing object exits 0 with empty output, so emptiness alone tells
    // absence; -o name prints one line when the object exists.
    RunResult r = kubectl({"get", type, name, "-n", "shop", "-o", "name", "--ignore-not-found"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return !r.out.empty();
  }
  // The names of the release records in namespace shop.
  std::vector<std::string> records() const {
    // Entries come out as name=status in the server's list order, which the ordered vector
    // comparisons below depend on.
    RunResult r = kubectl({"get", "secrets", "-n", "shop", "-l", "owner=quarvel", "-o", "json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> names;
    const nlohmann::json list = nlohmann::json::parse(r.out);
    for (const auto& item : list["items"]) {
      names.push_back(item["metadata"]["name"].get<std::string>() + "=" +
                      item["metadata"]["labels"]["status"].get<std::string>());
    }
    return names;
  }
  static std::string show(const RunResult& r) {
    // Used as the failure message so a failed assertion shows the whole run.
    return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
  }

  Sandbox box_;
  std::unique_ptr<TestCluster> cluster_;
};

TEST_F(LifecycleTest, DeployPruneHistoryRollbackDelete) {
  start();
  // An object of the same app that no record lists: never touched.
  box_.WriteFile("own.yaml",
                 "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: shop-api-own\n"
                 "  labels:\n    app: shop-api\n");
  // This ConfigMap carries the app's label but appears in no release record. The checks after
  // prune and delete show it survives both.
  ASSERT_EQ(kubectl({"apply", "-f", "own.yaml", "-n", "shop"}).exitCode, 0);

  RunResult r = run({"deploy", "--force", "--description", "first"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // A first deploy has no earlier revision to prune from, and the history read succeeds, so
  // neither marker appears.
  EXPECT_THAT(r.out, Not(HasSubstr("🧹")));
  EXPECT_THAT(r.err, Not(HasSubstr("⚠️")));
  EXPECT_EQ(records(), (std::vector<std::string>{"shop-api.quarvel.v1=deployed"}));

  box_.WriteFile("project-ci.yaml", project(false, "1.3"));
  // Turning the Route off and moving to tag 1.3 makes the Route a prune candidate. The dry run
  // only reports it, and the Route is still there afterwards.
  r = run({"deploy", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_TRUE(r.out.ends_with(
      "🧹 Would prune route.route.openshift.io/shop-api (no longer in project-ci.yaml)\n"))
      << r.out;
  EXPECT_TRUE(exists("route", "shop-api"));

  r = run({"deploy", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("deployment \"shop-api\" successfully rolled out\n"
                               "🧹 Pruned route.route.openshift.io/shop-api (no longer in "
                               "project-ci.yaml)\n"
                               "🎉 Deployment completed successfully!\n"));
  // With HasSubstr already requiring one 🧹, equal first and last positions mean exactly one prune
  // line.
  EXPECT_EQ(r.out.find("🧹"), r.out.rfind("🧹"));
  EXPECT_FALSE(exists("route", "shop-api"));
  EXPECT_TRUE(exists("configmap", "shop-api-own"));
  // The new deploy marks revision 1 superseded and records revision 2 as deployed.
  EXPECT_EQ(records(), (std::vector<std::string>{"shop-api.quarvel.v1=superseded",
                                                 "shop-api.quarvel.v2=deployed"}));

  r = run({"history"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // MatchesRegex must match the whole output. Revision 2 has no description column because that
  // deploy had no --description.
  EXPECT_THAT(r.out, ::testing::MatchesRegex(
                         "🟢 CLI deployment allowed\n"
                         "REVISION +UPDATED +STATUS +IMAGE +BY +DESCRIPTION\n"
                         "1 +[0-9-]+T[0-9:]+Z +superseded +registry.example.com/shop-api:1.2 +"
                         "ana +first\n"
                         "2 +[0-9-]+T[0-9:]+Z +deployed +registry.example.com/shop-api:1.3 +"
                         "ana\n"));
  r = run({"history", "-o", "json"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  nlohmann::json list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["description"], "first");
  EXPECT_EQ(list[1]["objects"].size(), 2u);
  // A SHA-256 in hex is 64 characters.
  EXPECT_EQ(list[1]["projectSha256"].get<std::string>().size(), 64u);
  // The policy banner goes to stderr, so stdout parses as JSON.
  EXPECT_EQ(r.err, "🟢 CLI deployment allowed\n");

  r = run({"rollback", "9", "--force"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("Error: revision 9 not found (known revisions: 1, 2)\n")) << show(r);

  // The rollback reapplies revision 1, bringing back the Route and image 1.2. It is stored as a
  // new revision 3, and revision 2 becomes superseded.
  r = run({"rollback", "1", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("⏪ Rolling back shop-api in shop to revision 1...\n"));
  EXPECT_THAT(r.out, HasSubstr("🎉 Rolled back to revision 1 (recorded as revision 3)\n"));
  EXPECT_TRUE(exists("route", "shop-api"));
  r = kubectl({"get", "deployment", "shop-api", "-n", "shop", "-o", "json"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["spec"]["template"]["spec"]["containers"][0]["image"],
            "registry.example.com/shop-api:1.2");
  r = run({"history", "-o", "json"});
  list = nlohmann::json::parse(r.out);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["description"], "rollback to 1");
  EXPECT_EQ(list[2]["status"], "deployed");
  EXPECT_EQ(list[1]["status"], "superseded");

  // The file no longer renders the Route; the revision does: delete takes both.
  r = run({"delete", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // The listing comes from the deployed revision, so the Route is included even though the file no
  // longer renders it. HasSubstr stops at the v1 record; the later records follow it.
  EXPECT_THAT(r.out, HasSubstr("🗑️ Deleting shop-api from context test, namespace shop:\n"
                               "   deployment.apps/shop-api\n"
                               "   service/shop-api\n"
                               "   route.route.openshift.io/shop-api\n"
                               "   secret/shop-api.quarvel.v1 (release record)\n"));
  EXPECT_TRUE(exists("route", "shop-api"));
  // Answering n on stdin cancels yet still exits 0.
  r = run({"delete"}, "n\n");
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("🛑 Delete cancelled\n"));
  r = run({"delete", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // All three records, v1 to v3, go with the objects.
  EXPECT_THAT(r.out, HasSubstr("🗑️ Deleted 3 release records\n✅ shop-api removed from "
                               "namespace shop\n"));
  for (const char* type : {"deployment", "service", "route"}) {
    EXPECT_FALSE(exists(type, "shop-api")) << type;
  }
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(exists("configmap", "shop-api-own"));
}

// A rollback answers to the project's policies as a deploy does: a deny
// violation in the revision it would apply refuses it, and the cluster keeps
// what runs.
TEST_F(LifecycleTest, RollbackRefusedByAPolicyAppliesNothing) {
  start();
  // Two deploys leave revisions 1 (tag 1.2) and 2 (tag 1.3) before the deny policy is added.
  ASSERT_EQ(run({"deploy", "--force"}).exitCode, 0);
  box_.WriteFile("project-ci.yaml", project(true, "1.3"));
  ASSERT_EQ(run({"deploy", "--force"}).exitCode, 0);
  box_.WriteFile("project-ci.yaml", project(true, "1.3") + "policy:\n  files: [classified.yaml]\n");
  box_.WriteFile("classified.yaml",
                 "name: classified\ntype: compliance\nenforcement: deny\n"
                 "parameters:\n  requiredLabel: data-classification\n");
  RunResult r = run({"rollback", "--force"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, HasSubstr("❌ deny classified Deployment/shop-api metadata.labels: no "
                               "data-classification label\n"));
  EXPECT_THAT(r.err, HasSubstr("refused by policy: "));
  EXPECT_THAT(r.out, Not(HasSubstr("Rolling back")));
  RunResult image = kubectl({"get", "deployment", "shop-api", "-n", "shop", "-o",
                             "jsonpath={.spec.template.spec.containers[0].image}"});
  // The image is still 1.3, and the record count is still 2, so the refused rollback wrote no new
  // record.
  EXPECT_EQ(image.out, "registry.example.com/shop-api:1.3");
  EXPECT_EQ(records().size(), 2u);
}

TEST_F(LifecycleTest, ClusterThatForbidsSecretsStillDeploys) {
  // --forbid secrets makes every record read and write fail.
  start({"--ready-after", "0", "--forbid", "secrets"});
  const std::string warning =
      "⚠️ Release history unavailable: exit status 1; going on without history or prune\n";
  RunResult r = run({"deploy", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.err, HasSubstr("secrets is forbidden"));
  EXPECT_TRUE(r.err.ends_with(warning)) << r.err;
  // Exactly one warning, even though both history and prune are skipped.
  EXPECT_EQ(r.err.find("⚠️"), r.err.rfind("⚠️"));

  box_.WriteFile("project-ci.yaml", project(false));
  // Without history there is nothing to prune from, so the Route dropped from the file stays in
  // the cluster.
  r = run({"deploy", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, Not(HasSubstr("🧹")));
  EXPECT_TRUE(exists("route", "shop-api"));

  r = run({"history"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.ends_with("Error: failed to read release history: exit status 1\n")) << show(r);
}

// A failed rollout is recorded as failed and prunes nothing.
TEST_F(LifecycleTest, FailedRolloutIsRecordedAsFailed) {
  // --rollout never keeps the Deployment from finishing, so the 2s timeout fails the deploy.
  start({"--rollout", "never"});
  box_.WriteFile("project-ci.yaml", project(true));
  RunResult r = run({"deploy", "--force", "--timeout", "2s"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_EQ(records(), (std::vector<std::string>{"shop-api.quarvel.v1=failed"}));
  box_.WriteFile("project-ci.yaml", project(false));
  // --wait=false skips the rollout wait, so this deploy succeeds even though the server never
  // finishes rollouts.
  r = run({"deploy", "--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // Revision 1 failed after creating the Route: it is recorded, so it goes.
  EXPECT_THAT(r.out, HasSubstr("🧹 Pruned route.route.openshift.io/shop-api"));
  EXPECT_EQ(records(), (std::vector<std::string>{"shop-api.quarvel.v1=failed",
                                                 "shop-api.quarvel.v2=deployed"}));
}

}  // namespace
}  // namespace quarvel::testing
