// The audit trail of deploy, rollback and delete through the real kubectl
// and the stand-in API server: the events in order, the manifest hash, a
// chain that two processes share, and an audit file that cannot be written.
// Skipped where kubectl is not installed.
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/audit/chain.hpp"
#include "tests/cli/harness.hpp"
#include "tests/cluster/test_cluster.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;
using Args = std::vector<std::string>;
using Json = nlohmann::ordered_json;

// Project file that each audit test starts from: one Deployment with one replica and a ClusterIP
// Service. The tag "1.2" is quoted so YAML keeps it a string. The name, namespace and image built
// from it are what the expected event summaries below pin.
const char* const kProject =
    "app:\n  name: shop-api\n  namespace: shop\n"
    "container:\n  image: registry.example.com/shop-api\n  tag: \"1.2\"\n  port: 8080\n"
    "deployment:\n  enabled: true\n  replicas: 1\n"
    "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n";

// Each test gets a fresh sandbox. SetUp writes the project file, and each test then starts its own
// cluster with start(). settings(), env() and run() read cluster_, so a test must call them only
// after start().
class AuditTrailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP ends SetUp and the test body is not run, so no test below reaches start() when
    // kubectl is absent.
    if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
    box_.WriteFile("project-ci.yaml", kProject);
  }
  // The default arguments make workloads ready at once. A test that passes its own list replaces
  // this default entirely; it does not add to it.
  void start(const Args& server_args = {"--ready-after", "0"}) {
    cluster_ = std::make_unique<TestCluster>(box_, server_args);
    ASSERT_TRUE(cluster_->Started()) << cluster_->Problem();
  }
  // Writes the audit settings read by later runs. The tests use "file" (events appended to
  // quarvel-audit.log, which events() reads), "stdout" (lines prefixed "AUDIT: ") and
  // "file:<path>".
  void settings(const std::string& destination) const {
    box_.WriteFile("audit-config.yaml",
                   "enabled: true\nretention: 7y\nloglevel: request\n"
                   "destination: " +
                       destination + "\n");
  }
  // USER is fixed so that every expected summary can say user=ana. The other variables come
  // unchanged from the cluster's environment.
  std::map<std::string, std::string> env() const {
    auto env = cluster_->Env();
    env["USER"] = "ana";
    return env;
  }
  // Runs quarvel in the sandbox with empty standard input and the environment from env().
  RunResult run(const Args& args) const { return box_.Run(args, "", env()); }
  // The events of the audit file, from line `from` (0-based).
  std::vector<Json> events(std::size_t from = 0) const {
    // Every line of the log is one JSON event. Json::parse throws on a line that is not JSON,
    // which fails the test.
    std::vector<Json> all;
    std::istringstream in(box_.ReadFile("quarvel-audit.log"));
    for (std::string line; std::getline(in, line);) all.push_back(Json::parse(line));
    // `from` is clamped to the event count, so a start past the end yields an empty vector instead
    // of an iterator beyond end(). For example, 4 events with from=6 gives {}.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  // Exit code and both streams, appended to a failed assertion's message.
  static std::string show(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
  }

  Sandbox box_;
  std::unique_ptr<TestCluster> cluster_;
};

// The facts of an event that a test pins: status, details and what changed.
std::string summary(const Json& e) {
  // value() turns a missing key into "". This is why the refused prod deploy, whose project was
  // never resolved, reads "app= env=prod ns=".
  std::string text = e.value("operation", "") + " " + e.value("status", "") + " [" +
                     e.value("details", "") + "] user=" + e.value("user_id", "") +
                     " app=" + e.value("application", "") + " env=" + e.value("environment", "") +
                     " ns=" + e.value("namespace", "");
  // revision and rollback_to are added only when the event has them. dump() prints them as JSON,
  // so the number 1 shows as 1.
  if (e.contains("revision")) text += " revision=" + e["revision"].dump();
  if (e.contains("rollback_to")) text += " rollback_to=" + e["rollback_to"].dump();
  return text;
}

TEST_F(AuditTrailTest, DeployAndARefusedDeployToAFile) {
  start();
  settings("file");
  // The preview's YAML is kept so its SHA-256 can be compared with the manifest_sha256 that the
  // deploy records.
  RunResult preview = run({"preview", "-o", "yaml"});
  ASSERT_EQ(preview.exitCode, 0) << show(preview);
  RunResult r = run({"deploy", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  // With a file destination, no audit line reaches standard output.
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("AUDIT")));
  // Outside a pipeline, the prod deploy is refused with exit 1 even with --force. It still leaves
  // a started and a refused event in the log.
  r = run({"deploy", "--env", "prod", "--force"});
  EXPECT_EQ(r.exitCode, 1) << show(r);

  std::vector<Json> e = events();
  // Two events per operation, a start and an outcome: two for the dev deploy, two for the refused
  // prod deploy.
  ASSERT_EQ(e.size(), 4u);
  std::vector<std::string> got;
  for (const Json& event : e) got.push_back(summary(event));
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "deploy started [deploy started] user=ana app=shop-api env=dev ns=shop",
                "deploy success [deployed] user=ana app=shop-api env=dev ns=shop revision=1",
                "deploy started [deploy started] user=ana app= env=prod ns=",
                "deploy refused [❌ Use pipeline for production deployments\nℹ️  prod deploys "
                "from a pipeline (CI=true, standard input not a terminal) with --approval "
                "REF, a change or approval reference] user=ana app= env=prod ns=",
            }));
  // Only the dev deploy's two events are checked for the manifest hash, the image list and the
  // compliance tag.
  for (std::size_t i : {0, 1}) {
    EXPECT_EQ(e[i]["manifest_sha256"], audit::Sha256Hex(preview.out));
    EXPECT_EQ(e[i]["images"], Json::array({"registry.example.com/shop-api:1.2"}));
    EXPECT_EQ(e[i]["compliance_tag"], "SOX-CRITICAL");
  }
  // The start and outcome of one operation share an id; the next operation gets a new one.
  EXPECT_EQ(e[0]["operation_id"], e[1]["operation_id"]);
  EXPECT_NE(e[1]["operation_id"], e[2]["operation_id"]);
  // verify rereads the whole log and checks that each event chains to the one before it.
  r = run({"audit", "verify"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("quarvel-audit.log: 4 events, the hash chain is intact\n"));
}

TEST_F(AuditTrailTest, FailedRolloutRecordsItsError) {
  // The rollout never completes, so the 3s timeout makes the deploy fail with exit 1.
  start({"--rollout", "never"});
  settings("file");
  RunResult r = run({"deploy", "--force", "--timeout", "3s"});
  ASSERT_EQ(r.exitCode, 1) << show(r);
  std::vector<Json> e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["status"], "started");
  EXPECT_EQ(e[1]["status"], "failed");
  EXPECT_THAT(e[1]["details"].get<std::string>(),
              ::testing::MatchesRegex("deployment did not become ready: pod shop-api-.*"));
  // Even a failed deploy counts as revision 1.
  EXPECT_EQ(e[1]["revision"], 1) << "the failed revision is recorded too";
}

TEST_F(AuditTrailTest, RollbackAndDeleteOnStandardOutput) {
  start();
  ASSERT_EQ(run({"deploy", "--force"}).exitCode, 0);
  // The first "1.2" in kProject is the tag, since neither the image name nor the ports contain it.
  // So this replace turns the tag into 1.3, and the next deploy becomes revision 2.
  box_.WriteFile("project-ci.yaml",
                 std::string(kProject).replace(std::string(kProject).find("1.2"), 3, "1.3"));
  ASSERT_EQ(run({"deploy", "--force"}).exitCode, 0);
  // The stdout destination is set only after both deploys. Only the rollback and delete runs below
  // are read for AUDIT lines.
  settings("stdout");

  // Rolling back from revision 2 goes to revision 1 and is recorded as revision 3, as the expected
  // summaries show.
  RunResult r = run({"rollback", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  std::vector<std::string> got;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) {
    // substr(7) drops the seven characters of "AUDIT: ". Other output lines are ignored.
    if (line.starts_with("AUDIT: ")) got.push_back(summary(Json::parse(line.substr(7))));
  }
  r = run({"delete", "--force"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  std::istringstream deleted(r.out);
  for (std::string line; std::getline(deleted, line);) {
    if (line.starts_with("AUDIT: ")) got.push_back(summary(Json::parse(line.substr(7))));
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "rollback started [rollback started] user=ana app=shop-api env=dev ns=shop "
                "rollback_to=1",
                "rollback success [rolled back] user=ana app=shop-api env=dev ns=shop revision=3 "
                "rollback_to=1",
                "delete started [delete started] user=ana app=shop-api env=dev ns=shop",
                "delete success [deleted] user=ana app=shop-api env=dev ns=shop",
            }));
}

// A deploy to two clusters: the run that asks and fans out names no context
// of its own; each cluster's run records its context and its revision.
TEST_F(AuditTrailTest, DeployToSeveralContextsRecordsEachContextOnce) {
  start();
  // Adds an environment "both" of class dev that fans out to the contexts test and other.
  box_.WriteFile("project-ci.yaml", std::string(kProject) +
                                        "environments:\n  both:\n    class: dev\n"
                                        "    contexts: [test, other]\n");
  settings("file");
  RunResult r = run({"deploy", "--env", "both", "--force", "--timeout", "30s"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  std::map<std::string, std::vector<std::string>> byContext;
  for (const Json& e : events()) {
    // Events are grouped by context, and events without a context key fall under "". Each entry is
    // the status, plus " revision" when the event has one.
    byContext[e.value("context", "")].push_back(e.value("status", "") +
                                                (e.contains("revision") ? " revision" : ""));
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(byContext["test"], (V{"started", "success revision"}));
  EXPECT_EQ(byContext["other"], (V{"started", "success revision"}));
  // The fanning-out run records its own start and success, with no context and no revision.
  EXPECT_EQ(byContext[""], (V{"started", "success"}));
}

TEST_F(AuditTrailTest, ConcurrentDeploysKeepOneChain) {
  start();
  settings("file");
  // Two processes deploying at once, three times each.
  const std::string quarvel = QuarvelBinary();
  // Each loop runs three deploys without waiting for the rollout and discards their output. The
  // shell runs two loops as background subshells and waits for both, so six operations append to
  // one log at the same time.
  const std::string loop =
      "for i in 1 2 3; do '" + quarvel + "' deploy --force --wait=false >/dev/null 2>&1; done";
  RunResult r =
      box_.RunProgram("/bin/sh", {"-c", "(" + loop + ") & (" + loop + ") & wait"}, "", env());
  ASSERT_EQ(r.exitCode, 0) << show(r);
  r = run({"audit", "verify"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  // Six operations times two events gives 12. The chain must still verify after the concurrent
  // appends.
  EXPECT_THAT(r.out, HasSubstr(": 12 events, the hash chain is intact\n"));
  // Each operation's start comes before its outcome.
  std::map<std::string, std::vector<std::string>> byOperation;
  // Events are read in file order, so statuses[0] is the first event written for that operation.
  for (const Json& e : events()) byOperation[e["operation_id"]].push_back(e["status"]);
  EXPECT_EQ(byOperation.size(), 6u);
  for (const auto& [id, statuses] : byOperation) {
    ASSERT_EQ(statuses.size(), 2u) << id;
    EXPECT_EQ(statuses[0], "started") << id;
  }
}

TEST_F(AuditTrailTest, UnwritableAuditFileRefusesWithoutCallingKubectl) {
  start();
  // A file where the log's folder should be: no user can create the log.
  box_.WriteFile("locked", "");
  // The log path runs through the plain file "locked", so opening it fails with "not a directory".
  settings("file:locked/audit.log");
  RunResult r = run({"deploy", "--force"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_TRUE(
      r.err.ends_with("Error: audit trail unavailable: open locked/audit.log: not a "
                      "directory; nothing was deployed\n"))
      << r.err;
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Deploying")));
  // An empty request log shows that no request reached the cluster.
  EXPECT_EQ(cluster_->Requests(), "") << "kubectl must not run";
}

}  // namespace
}  // namespace quarvel::testing
