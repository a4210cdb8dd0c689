// End-to-end runs of history, rollback and delete against a recording
// stand-in kubectl that answers the history read with chosen records.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/release/record.hpp"
#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;

// Saves each call's arguments and standard input; "get secrets" prints the
// file "records". Its look at the served kinds is not counted.
const std::string kStandIn = std::string("#!/bin/sh\ndir=$(dirname \"$0\")\n") + kStandInLooks +
                             R"sh(n=$(($(cat "$dir/count" 2>/dev/null || echo 0) + 1))
echo "$n" > "$dir/count"
printf '%s\n' "$@" > "$dir/args.$n"
cat > "$dir/stdin.$n"
if [ "$1 $2" = "get secrets" ]; then cat "$dir/records"; fi
if [ "$1 $2" = "config current-context" ]; then echo kind-dev; fi
exit 0
)sh";

// The tag is quoted so YAML reads "1.3" as a string, not a number.
const char* const kProject =
    "app:\n  name: shop-api\n  namespace: shop\n"
    "container:\n  image: registry.example.com/shop-api\n  tag: \"1.3\"\n  port: 8080\n"
    "deployment:\n  enabled: true\n  replicas: 1\n"
    "service:\n  enabled: true\n  type: ClusterIP\n  port: 80\n";

// Revision 1 with a Route, revision 2 (deployed) without; with `only_latest`,
// revision 2 alone.
std::string records(bool only_latest = false) {
  // Revision 2 copies revision 1's manifests and outcome, then changes the revision, objects and
  // status. The Secrets are joined as the items of a List, revision 1 first, as `get secrets -o
  // json` would answer.
  release::Record one;
  one.Revision = 1;
  one.Manifests = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: shop-api-v1\n";
  one.Objects = {{"v1", "ConfigMap", "shop-api-v1"},
                 {"route.openshift.io/v1", "Route", "shop-api"}};
  one.Outcome = release::kDeployed;
  one.Status = release::kSuperseded;
  release::Record two = one;
  two.Revision = 2;
  two.Objects = {{"apps/v1", "Deployment", "shop-api"}, {"v1", "Service", "shop-api"}};
  two.Status = release::kDeployed;
  std::string items = release::ToSecret(two, "shop-api");
  if (!only_latest) items = release::ToSecret(one, "shop-api") + "," + items;
  return R"({"kind": "List", "items": [)" + items + "]}";
}

class LifecycleE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(box_.Path("bin").c_str(), 0755);
    box_.WriteFile("bin/kubectl", kStandIn, 0755);
    box_.WriteFile("bin/records", records());
    box_.WriteFile("project-ci.yaml", kProject);
  }
  RunResult run(const Args& args, const std::string& input = "") const {
    return box_.Run(args, input, {{"PATH", box_.Path("bin") + ":/usr/bin:/bin"}});
  }
  int calls() const { return box_.Exists("bin/count") ? std::stoi(box_.ReadFile("bin/count")) : 0; }
  Args args(int n) const {
    Args out;
    std::string text = box_.ReadFile("bin/args." + std::to_string(n));
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }

  Sandbox box_;
};

// The history read: Secrets chosen by owner and app label, in the project's namespace and the `-k`
// context.
const Args kRead = {"get",  "secrets",   "-l", "owner=quarvel,app=shop-api", "-o", "json", "-n",
                    "shop", "--context", "c",  "--request-timeout=30s"};

// With no revision given, the rollback targets revision 1, the one before deployed revision 2.
// Revision 2's Deployment and Service are not in revision 1, so both are pruned. Revision 1's
// Route is in no kubectl call here, since pruning only removes what revision 2 holds.
TEST_F(LifecycleE2E, RollbackAppliesTheRecordedManifestsAndPrunes) {
  RunResult r = run({"rollback", "-k", "c", "--force", "--wait=false"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n"
            "⏪ Rolling back shop-api in shop to revision 1...\n"
            "🧹 Pruned deployment.apps/shop-api (not in revision 1)\n"
            "🧹 Pruned service/shop-api (not in revision 1)\n"
            "🎉 Rolled back to revision 1 (recorded as revision 3)\n");
  // The five calls are: read, apply revision 1's manifests, two prunes, and apply the new record,
  // which is named as revision 3.
  ASSERT_EQ(calls(), 5);
  EXPECT_EQ(args(1), kRead);
  EXPECT_EQ(args(2), (Args{"apply", "-f", "-", "-n", "shop", "--context", "c"}));
  EXPECT_EQ(box_.ReadFile("bin/stdin.2"),
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: shop-api-v1\n");
  EXPECT_EQ(args(3), (Args{"delete", "deployment.apps", "shop-api", "-n", "shop", "--context", "c",
                           "--ignore-not-found", "--request-timeout=30s"}));
  EXPECT_EQ(args(4), (Args{"delete", "service", "shop-api", "-n", "shop", "--context", "c",
                           "--ignore-not-found", "--request-timeout=30s"}));
  EXPECT_EQ(args(5),
            (Args{"apply", "-f", "-", "-n", "shop", "--context", "c", "--request-timeout=30s"}));
  EXPECT_THAT(box_.ReadFile("bin/stdin.5"), HasSubstr(R"("name":"shop-api.quarvel.v3")"));

  // Refusals and unknown revisions change nothing.
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"rollback", "7", "--force"}, "revision 7 not found (known revisions: 1, 2)"},
      {{"rollback", "x"}, "invalid revision \"x\": a revision is a whole number from 1"},
      {{"rollback", "--env", "prod", "--force"},
       "❌ Use pipeline for production deployments\nℹ️  prod deploys from a pipeline "
       "(CI=true, "
       "standard input not a terminal) with --approval REF, a change or approval reference"},
      {{"delete", "--env", "staging", "--force"},
       "❌ Use pipeline for staging deployments\nℹ️  staging deploys from a pipeline "
       "(CI=true, "
       "standard input not a terminal)"},
      // Reading the history asks for no approval, even of prod.
      {{"history", "--env", "prod"},
       "❌ Use pipeline for production deployments\nℹ️  prod deploys from a pipeline "
       "(CI=true, "
       "standard input not a terminal)"},
      {{"history", "--env", "prd"},
       "unknown environment prd (dev, staging, prod, or declare it under environments in "
       "project-ci.yaml)"},
  };
  for (const Case& c : cases) {
    std::remove(box_.Path("bin/count").c_str());
    r = run(c.args);
    ExpectFailure(r, c.error);
    EXPECT_LE(calls(), 1) << c.args[1];
  }

  // A revision whose kinds the cluster no longer serves is refused before
  // anything is asked or applied.
  box_.WriteFile("bin/served", "services  svc  v1  true  Service\n");
  std::remove(box_.Path("bin/count").c_str());
  r = run({"rollback", "1"});
  ExpectFailure(r, "this cluster does not serve ConfigMap (v1): set configmap.enabled: false");
  EXPECT_EQ(calls(), 1);  // the history read
  EXPECT_THAT(r.out, Not(HasSubstr("Roll back shop-api")));
}

// The project's policies hold for the revision a rollback would apply, as
// for a deploy: a deny violation refuses before anything is applied, and no
// violation is placed in the project file, which did not render the revision.
TEST_F(LifecycleE2E, RollbackRefusedByTheProjectsPolicies) {
  // The deny policy needs a data-classification label, and revision 1's ConfigMap has no labels,
  // so it gives the one violation.
  box_.WriteFile("project-ci.yaml",
                 std::string(kProject) + "policy:\n  files: [classified.yaml]\n");
  box_.WriteFile("classified.yaml",
                 "name: classified\ntype: compliance\nenforcement: deny\n"
                 "parameters:\n  requiredLabel: data-classification\n");
  RunResult r = run({"rollback", "-k", "c", "--force", "--wait=false"});
  ExpectFailure(r, "refused by policy: 1 deny violation");
  EXPECT_THAT(r.err, HasSubstr("❌ deny classified ConfigMap/shop-api-v1 metadata.labels: no "
                               "data-classification label\n"
                               "❌ Policy check failed: 1 policy, 1 object, 1 violation (1 deny, "
                               "0 warn)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Rolling back")));
  EXPECT_EQ(calls(), 1);  // the history read, nothing applied
}

// The empty answer takes the default N. The list shows deployed revision 2's objects and both
// record Secrets.
TEST_F(LifecycleE2E, DeleteNamesEverythingAsksThenDeletesByType) {
  RunResult r = run({"delete"}, "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n"
            "🗑️ Deleting shop-api from context kind-dev, namespace shop:\n"
            "   deployment.apps/shop-api\n"
            "   service/shop-api\n"
            "   secret/shop-api.quarvel.v1 (release record)\n"
            "   secret/shop-api.quarvel.v2 (release record)\n"
            "Delete shop-api from namespace shop? [y/N] \n"
            "🛑 Delete cancelled\n");
  EXPECT_EQ(calls(), 2);  // the history and the context's name

  std::remove(box_.Path("bin/count").c_str());
  // `--force` skips the question, and `-k c` takes the place of the current-context lookup. The
  // four calls are: read, two object deletes, then one delete of both records.
  r = run({"delete", "--force", "-k", "c", "--wait"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("🗑️ Deleted deployment.apps/shop-api\n"
                               "🗑️ Deleted service/shop-api\n"
                               "🗑️ Deleted 2 release records\n"
                               "✅ shop-api removed from namespace shop\n"));
  ASSERT_EQ(calls(), 4);
  EXPECT_EQ(args(1), kRead);
  EXPECT_EQ(args(2), (Args{"delete", "deployment.apps", "shop-api", "-n", "shop", "--context", "c",
                           "--ignore-not-found", "--request-timeout=30s"}));
  EXPECT_EQ(args(4), (Args{"delete", "secret", "shop-api.quarvel.v1", "shop-api.quarvel.v2", "-n",
                           "shop", "--context", "c", "--ignore-not-found", "--wait=false",
                           "--request-timeout=30s"}));

  std::remove(box_.Path("bin/count").c_str());
  // `--keep-history` drops the records from the list. In a dry run only the read and the context
  // lookup happen.
  r = run({"delete", "--force", "--keep-history", "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("🧪 DRY RUN - Nothing was deleted\n"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("release record")));
  EXPECT_EQ(calls(), 2);

  // With one record left, the message uses the singular form.
  box_.WriteFile("bin/records", records(true));
  r = run({"delete", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("🗑️ Deleted 1 release record\n"));
}

TEST_F(LifecycleE2E, HistoryTableAndJson) {
  RunResult r = run({"history", "-o", "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With `-o json` the allow line goes to standard error, so standard output is JSON alone; in
  // table form it is printed on standard output.
  EXPECT_EQ(r.err, "🟢 CLI deployment allowed\n");
  EXPECT_THAT(r.out, HasSubstr("\"revision\": 2"));
  r = run({"history"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // These records set no time, image, author or description, so those columns stay empty.
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n"
            "REVISION  UPDATED  STATUS      IMAGE  BY  DESCRIPTION\n"
            "1                  superseded\n"
            "2                  deployed\n");
}

// Records are cluster text: anyone who may write the Secrets chooses them.
TEST_F(LifecycleE2E, RecordTextsReachTheTerminalEscaped) {
  // The object name holds a clear-screen sequence and the description a window-title sequence
  // ending in BEL.
  release::Record one;
  one.Revision = 1;
  one.Manifests = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: x\n";
  one.Objects = {{"v1", "ConfigMap", "x\x1b[2J"}};
  one.Outcome = release::kDeployed;
  one.Status = release::kDeployed;
  one.Description = "title\x1b]0;owned\a";
  box_.WriteFile("bin/records",
                 R"({"kind": "List", "items": [)" + release::ToSecret(one, "shop-api") + "]}");
  RunResult r = run({"history"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The control bytes come out as the visible text \x1b and \x07.
  EXPECT_THAT(r.out, HasSubstr("title\\x1b]0;owned\\x07\n"));
  r = run({"delete", "--dry-run", "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("   configmap/x\\x1b[2J\n"));
  // No raw ESC byte is left anywhere in the delete output.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace quarvel::testing
