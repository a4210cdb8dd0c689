// Environments through the real kubectl and the stand-in API server with its
// two contexts: per-environment values, governance at a terminal (a
// pseudo-terminal) and in a pipeline (CI=true, input from a pipe), approval
// for prod, and unknown names refused before kubectl runs.
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/release/record.hpp"
#include "tests/cli/harness.hpp"
#include "tests/cli/terminal.hpp"
#include "tests/cluster/test_cluster.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// dev and staging in the current context "test", prod and eu-prod in the
// second cluster "other"; each with its own replica count.
const char* const kProject =
    "app:\n  name: shop-api\n  namespace: shop\n"
    "container:\n  image: registry.example.com/shop-api\n  tag: \"1.2\"\n  port: 8080\n"
    "deployment:\n  enabled: true\n  replicas: 3\n"
    "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n"
    "environments:\n"
    "  dev:\n    context: test\n    namespace: shop\n    set:\n      deployment.replicas: 1\n"
    "  staging:\n    context: test\n    namespace: default\n"
    "    set:\n      deployment.replicas: 2\n"
    "  prod:\n    context: other\n    namespace: shop\n    set:\n      deployment.replicas: 6\n"
    "  eu-prod:\n    class: prod\n    context: other\n    namespace: default\n"
    "    approval: false\n"
    "  everywhere:\n    class: dev\n    contexts: [test, other, missing]\n    namespace: shop\n"
    "  both:\n    class: dev\n    contexts: [test, other]\n    namespace: shop\n";

class EnvironmentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!KubectlInstalled()) GTEST_SKIP() << "kubectl is not installed";
    box_.WriteFile("project-ci.yaml", kProject);
    cluster_ = std::make_unique<TestCluster>(box_, Args{"--ready-after", "0"});
    ASSERT_TRUE(cluster_->Started()) << cluster_->Problem();
  }
  Env env(const Env& extra = {}) const {
    Env all = cluster_->Env();
    all["USER"] = "ana";
    for (const auto& [key, value] : extra) all[key] = value;
    return all;
  }
  // quarvel with standard input from a pipe; `pipeline` adds CI=true and a
  // run's identity.
  RunResult run(const Args& args, bool pipeline = false) const {
    return box_.Run(args, "", pipeline ? env(kPipeline) : env());
  }
  // The replicas of the Deployment in `context` and `ns`, "" when absent.
  std::string replicas(const std::string& context, const std::string& ns) const {
    RunResult r = box_.RunProgram("kubectl",
                                  {"get", "deployment", "shop-api", "-n", ns, "--context", context,
                                   "--ignore-not-found", "-o", "jsonpath={.spec.replicas}"},
                                  "", cluster_->Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // The image of the Deployment in `context`, namespace shop.
  std::string image(const std::string& context) const {
    RunResult r = box_.RunProgram(
        "kubectl",
        {"get", "deployment", "shop-api", "-n", "shop", "--context", context, "--ignore-not-found",
         "-o", "jsonpath={.spec.template.spec.containers[0].image}"},
        "", cluster_->Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  std::vector<release::Record> records(const std::string& context, const std::string& ns) const {
    RunResult r = box_.RunProgram(
        "kubectl",
        {"get", "secrets", "-n", ns, "--context", context, "-l", "owner=quarvel", "-o", "json"}, "",
        cluster_->Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto list = release::FromSecretList(r.out);
    EXPECT_TRUE(list) << list.error().what();
    return list ? *list : std::vector<release::Record>{};
  }
  static std::string show(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
  }

  const Env kPipeline = {{"CI", "true"},
                         {"CI_PIPELINE_ID", "77"},
                         {"CI_PIPELINE_URL", "https://ci.example/p/77"},
                         {"CI_COMMIT_SHA", "1a2b3c4d5e6f7a8b9c0d"},
                         {"GITLAB_USER_LOGIN", "alice"}};
  Sandbox box_;
  std::unique_ptr<TestCluster> cluster_;
};

TEST_F(EnvironmentsTest, EachEnvironmentDeploysItsOwnValuesToItsOwnCluster) {
  RunResult r = run({"deploy", "--force", "--timeout", "30s"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(replicas("test", "shop"), "1");
  // --set comes after the environment's values.
  r = run({"deploy", "--env", "staging", "--force", "--set", "deployment.replicas=4"}, true);
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(replicas("test", "default"), "4");
  r = run({"deploy", "--env", "prod", "--force", "--approval", "CHG-1"}, true);
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(replicas("other", "shop"), "6");
  EXPECT_EQ(replicas("test", "shop"), "1") << "dev's cluster is left alone";
  // preview shows what deploy applies.
  r = run({"preview", "--env", "prod", "-o", "yaml"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("  replicas: 6\n"));
}

TEST_F(EnvironmentsTest, NonprodIsRefusedAtATerminalAndAllowedInAPipeline) {
  // At a terminal, CI=true or not: today's refusal and the pipeline road.
  TerminalRun terminal(box_, {"deploy", "--env", "staging", "--force"}, env(kPipeline));
  EXPECT_TRUE(
      terminal.WaitFor("❌ Use pipeline for staging deployments\r\n"
                       "ℹ️  staging deploys from a pipeline (CI=true, standard input not "
                       "a terminal)\r\n"))
      << terminal.Transcript();
  EXPECT_EQ(terminal.Finish(), 1);
  EXPECT_EQ(cluster_->Requests(), "") << "nothing reached the cluster";
  // Input from a pipe but no CI=true: still a person.
  RunResult r = run({"deploy", "--env", "staging", "--force"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_EQ(cluster_->Requests(), "");

  r = run({"deploy", "--env", "staging", "--force", "--timeout", "30s"}, true);
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.out.rfind("🟡 Pipeline deployment allowed for staging\n"
                        "🎯 Target: context test, namespace default, pipeline run 77 by alice at "
                        "1a2b3c4d5e6f (https://ci.example/p/77)\n",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(replicas("test", "default"), "2");
}

TEST_F(EnvironmentsTest, ProdNeedsAnApprovalThatTheRecordKeeps) {
  RunResult r = run({"deploy", "--env", "prod", "--force"}, true);
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(
      r.err,
      HasSubstr(
          "Error: ❌ Use pipeline with approval for production deployments: pass --approval\n"));
  EXPECT_EQ(cluster_->Requests(), "");

  r = run({"deploy", "--env", "prod", "--force", "--approval", "CHG-1234"}, true);
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.out.rfind("🔴 Pipeline deployment allowed for prod with approval CHG-1234\n", 0), 0u)
      << r.out;
  std::vector<release::Record> kept = records("other", "shop");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Approval, "CHG-1234");
  EXPECT_EQ(kept[0].Pipeline, "run 77 by alice at 1a2b3c4d5e6f (https://ci.example/p/77)");
  EXPECT_EQ(kept[0].Environment, "prod");
  // history -o json shows what the record keeps.
  r = run({"history", "--env", "prod", "-o", "json"}, true);
  ASSERT_EQ(r.exitCode, 0) << show(r);
  auto listed = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << r.out;
  EXPECT_EQ(listed[0].value("approval", ""), "CHG-1234") << r.out;
  EXPECT_EQ(listed[0].value("pipeline", ""), kept[0].Pipeline) << r.out;

  // approval: false opens the road without a reference; a terminal stays shut.
  r = run({"deploy", "--env", "eu-prod", "--force", "--timeout", "30s"}, true);
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(r.out.rfind("🔴 Pipeline deployment allowed for eu-prod (approval: false)\n", 0), 0u);
  r = run({"rollback", "--env", "eu-prod", "--force"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, HasSubstr("Error: ❌ Use pipeline for production deployments\n"));
}

TEST_F(EnvironmentsTest, UnknownNamesAreRefusedBeforeKubectlRuns) {
  const std::string refusal =
      "Error: unknown environment prd (dev, staging, prod, or declare it under environments in "
      "project-ci.yaml)\n";
  for (const Args& args :
       {Args{"deploy", "--env", "prd", "--force"}, Args{"status", "--env", "prd"},
        Args{"diff", "--env", "prd"}, Args{"history", "--env", "prd"},
        Args{"delete", "--env", "prd"}, Args{"preview", "--env", "prd"}}) {
    for (bool pipeline : {false, true}) {
      RunResult r = run(args, pipeline);
      EXPECT_NE(r.exitCode, 0) << args[0];
      EXPECT_TRUE(r.err.ends_with(refusal)) << args[0] << "\n" << r.err;
    }
  }
  EXPECT_EQ(cluster_->Requests(), "");
}

// One deploy per context, each line marked with its cluster; a context that
// kubectl does not know fails alone, after the others have finished.
TEST_F(EnvironmentsTest, SeveralContextsDeployEachAndReportTheOneThatFailed) {
  RunResult r = run({"deploy", "--env", "everywhere", "--parallel", "0"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("invalid argument \"0\" for \"--parallel\" flag"));
  EXPECT_EQ(replicas("test", "shop"), "");

  r = run({"deploy", "--env", "everywhere", "--force", "--timeout", "30s", "--parallel", "2"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_EQ(replicas("test", "shop"), "3");
  EXPECT_EQ(replicas("other", "shop"), "3");
  for (const char* context : {"test", "other"}) {
    const std::string prefix = std::string("[") + context + "] ";
    EXPECT_THAT(r.out, HasSubstr(prefix + "🎯 Target: context " + context + ", namespace shop\n"));
    EXPECT_THAT(r.out, HasSubstr(prefix + "🎉 Deployment completed successfully!\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex(std::string("\n") + context +
                                                " +succeeded +[0-9.]+m?s +1\n"));
  }
  EXPECT_THAT(r.err, HasSubstr("[missing] Error: "));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\nmissing +failed \\(exit status 1\\) .* -\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: deploy failed on 1 of 3 contexts: missing\n"));
  // Governance answers once, then every line a child printed carries its
  // context.
  EXPECT_EQ(r.out.rfind("🟢 CLI deployment allowed\n[", 0), 0U) << r.out;
  const std::size_t first = r.out.find('[');
  std::istringstream lines(r.out.substr(first, r.out.find("CONTEXT") - first));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_THAT(line, ::testing::MatchesRegex("\\[(test|other|missing)\\] .*")) << line;
  }

  // status and diff answer for each context; the highest answer is theirs.
  r = run({"status", "--env", "both"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, HasSubstr("[other] 📋 Status of shop-api in namespace shop (context other)\n"));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\ntest +ready +[0-9.]+m?s +-\n"));
  r = run({"diff", "--env", "both", "--context", "other", "--set", "deployment.replicas=5"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, Not(HasSubstr("[other]"))) << "one named context runs as before";
  r = run({"diff", "--env", "both", "--set", "deployment.replicas=5"});
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.out, HasSubstr("[test] +  replicas: 5\n"));
  EXPECT_THAT(r.out, HasSubstr("[other] +  replicas: 5\n"));
  EXPECT_THAT(r.err, ::testing::ContainsRegex("\nother +differences +"));
  r = run({"history", "--env", "both"});
  EXPECT_EQ(r.exitCode, 0) << show(r);
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\\[other\\] 1 +[^\n]+ deployed "));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\nother +succeeded +"));
  r = run({"status", "--env", "everywhere"});
  EXPECT_EQ(r.exitCode, 2) << show(r);
  EXPECT_THAT(r.err, HasSubstr("Error: status could not tell for 1 of 3 contexts: missing\n"));
}

// deploy --diff on several contexts asks after every context's changes,
// each shown once; a context whose changes cannot be read is named before
// the question and fails in its own run, before it applies.
TEST_F(EnvironmentsTest, SeveralContextsShowTheirChangesBeforeTheQuestion) {
  ASSERT_EQ(run({"deploy", "--env", "both", "--force", "--timeout", "30s"}).exitCode, 0);
  const std::string question = "Deploy shop-api to shop namespace? [Y/n] ";
  RunResult r = box_.Run(
      {"deploy", "--env", "everywhere", "--diff", "--set", "deployment.replicas=5"}, "y\n", env());
  EXPECT_EQ(r.exitCode, 1) << show(r);
  const std::size_t asked = r.out.find(question);
  ASSERT_NE(asked, std::string::npos) << show(r);
  for (const char* context : {"test", "other"}) {
    const std::string prefix = std::string("[") + context + "] ";
    const std::size_t changes = r.out.find(prefix + "📋 Changes against the cluster:\n");
    EXPECT_LT(changes, asked) << show(r);
    EXPECT_LT(r.out.find(prefix + "+  replicas: 5\n"), asked) << show(r);
    EXPECT_EQ(r.out.find(prefix + "📋 Changes", changes + 1), std::string::npos) << show(r);
    EXPECT_THAT(r.out, HasSubstr(prefix + "🎉 Deployment completed successfully!\n"));
  }
  EXPECT_THAT(r.err, HasSubstr("[missing] ⚠️ Changes not shown: "));
  EXPECT_THAT(r.err, HasSubstr("Error: deploy failed on 1 of 3 contexts: missing\n"));
  EXPECT_EQ(replicas("test", "shop"), "5");
  EXPECT_EQ(replicas("other", "shop"), "5");
}

// -o json on several contexts: standard output is one JSON document, each
// context's answer under its name (null for one that could not answer),
// while the prefixed lines and the table go to standard error.
TEST_F(EnvironmentsTest, SeveralContextsAnswerInOneJsonDocument) {
  ASSERT_EQ(run({"deploy", "--env", "both", "--force", "--timeout", "30s"}).exitCode, 0);
  struct Case {
    Args args;
    int exitCode;
    std::vector<std::string> contexts;
    const char* field;  // a field of every entry of a context's array
  };
  for (const Case& c : {
           Case{{"status", "--env", "both", "-o", "json"}, 0, {"test", "other"}, "present"},
           Case{{"history", "--env", "both", "-o", "json"}, 0, {"test", "other"}, "revision"},
           Case{{"status", "--env", "everywhere", "-o", "json"},
                2,
                {"test", "other", "missing"},
                "present"},
       }) {
    RunResult r = run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << show(r);
    auto doc = nlohmann::ordered_json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << show(r);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    EXPECT_EQ(keys, c.contexts) << r.out;
    for (const std::string& context : {std::string("test"), std::string("other")}) {
      ASSERT_TRUE(doc[context].is_array() && !doc[context].empty()) << r.out;
      EXPECT_TRUE(doc[context][0].contains(c.field)) << r.out;
    }
    if (doc.contains("missing")) {
      EXPECT_TRUE(doc["missing"].is_null()) << r.out;
    }
    EXPECT_THAT(r.err, ::testing::ContainsRegex("\nother +[a-z ]+ +[0-9.]+m?s +"));
  }
}

// How many times `text` holds `part`.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// rollback and delete on several clusters: each context's revision comes
// from its own history, one question names them all before anything
// changes, then every context runs without asking again; a context that
// cannot take part fails alone.
TEST_F(EnvironmentsTest, SeveralContextsRollBackAndDeleteAfterOneQuestion) {
  const std::string repo = "registry.example.com/shop-api:";
  // test: revisions 1 (1.2) and 2 (1.3); other has a third (1.4).
  ASSERT_EQ(run({"deploy", "--env", "both", "--force"}).exitCode, 0);
  RunResult r = run({"deploy", "--env", "both", "--force", "--set", "container.tag=1.3"});
  ASSERT_EQ(r.exitCode, 0) << show(r);
  r = run(
      {"deploy", "--env", "both", "--context", "other", "--force", "--set", "container.tag=1.4"});
  ASSERT_EQ(r.exitCode, 0) << show(r);

  const std::string rollbackQuestion =
      "Roll back shop-api in shop namespace on contexts test (to revision 1), other (to "
      "revision 2)? [Y/n] ";
  const std::string deleteQuestion =
      "Delete shop-api from namespace shop on contexts test, other? [y/N] ";
  struct Refusal {
    Args args;
    std::string input, question, ending;
    int exitCode;
  };
  // No, or no answer at all: nothing changes anywhere.
  for (const Refusal& c : {
           Refusal{{"rollback", "--env", "both"},
                   "n\n",
                   rollbackQuestion,
                   "🛑 Rollback cancelled\n",
                   0},
           Refusal{{"rollback", "--env", "both"},
                   "",
                   rollbackQuestion,
                   "Error: confirmation needed but input ended (use --force to roll back without "
                   "asking)\n",
                   1},
           Refusal{
               {"delete", "--env", "both"}, "no\n", deleteQuestion, "🛑 Delete cancelled\n", 0},
       }) {
    r = box_.Run(c.args, c.input, env());
    EXPECT_EQ(r.exitCode, c.exitCode) << show(r);
    EXPECT_EQ(count(r.out, c.question), 1U) << show(r);
    EXPECT_TRUE((r.out + r.err).ends_with(c.ending)) << show(r);
    EXPECT_THAT(r.out, Not(HasSubstr("CONTEXT"))) << "no context ran";
    EXPECT_EQ(image("test"), repo + "1.3");
    EXPECT_EQ(image("other"), repo + "1.4");
  }
  // What delete is about to remove, per cluster, before its question.
  EXPECT_THAT(r.out,
              HasSubstr("[other] 🗑️ Deleting shop-api from context other, namespace shop:\n"
                        "[other]    deployment.apps/shop-api\n"));

  r = box_.Run({"rollback", "--env", "both", "--parallel", "1"}, "y\n", env());
  ASSERT_EQ(r.exitCode, 0) << show(r);
  EXPECT_EQ(count(r.out, "Roll back shop-api"), 1U) << show(r);
  EXPECT_THAT(r.out, HasSubstr("[test] 🎉 Rolled back to revision 1 (recorded as revision 3)\n"));
  EXPECT_THAT(r.out, HasSubstr("[other] 🎉 Rolled back to revision 2 (recorded as revision 4)\n"));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\ntest +succeeded +[0-9.]+m?s +3\n"
                                              "other +succeeded +[0-9.]+m?s +4\n$"));
  EXPECT_EQ(image("test"), repo + "1.2");
  EXPECT_EQ(image("other"), repo + "1.3");

  // A context kubectl does not know has no history: it fails before the
  // question, which names only the others; they still finish.
  r = box_.Run({"rollback", "--env", "everywhere", "2"}, "y\n", env());
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_THAT(r.err, HasSubstr("[missing] Error: failed to read release history: exit status 1\n"));
  EXPECT_THAT(r.out, HasSubstr("Roll back shop-api in shop namespace to revision 2 on contexts "
                               "test, other? [Y/n] "));
  EXPECT_THAT(r.out, HasSubstr("[test] 🎉 Rolled back to revision 2 (recorded as revision 4)\n"));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\nmissing +failed \\(exit status 1\\) .* -\n"));
  EXPECT_THAT(r.err, HasSubstr("Error: rollback failed on 1 of 3 contexts: missing\n"));
  EXPECT_EQ(image("test"), repo + "1.3");

  // delete asks once for all three; the unknown context fails on its own.
  r = box_.Run({"delete", "--env", "everywhere"}, "y\n", env());
  EXPECT_EQ(r.exitCode, 1) << show(r);
  EXPECT_EQ(count(r.out, "? [y/N] "), 1U) << show(r);
  for (const char* context : {"test", "other"}) {
    const std::string prefix = std::string("[") + context + "] ";
    EXPECT_THAT(r.out, HasSubstr(prefix + "✅ shop-api removed from namespace shop\n"));
    EXPECT_THAT(r.out, ::testing::ContainsRegex(std::string("\n") + context +
                                                " +succeeded +[0-9.]+m?s +-\n"));
    EXPECT_EQ(image(context), "");
    EXPECT_TRUE(records(context, "shop").empty());
  }
  EXPECT_THAT(r.err, HasSubstr("Error: delete failed on 1 of 3 contexts: missing\n"));
}

}  // namespace
}  // namespace quarvel::testing
