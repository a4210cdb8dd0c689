// End-to-end runs of "quarvel policy check" and of the policy gate of deploy.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// A small project: a Deployment and a Service; `extra` is appended.
std::string project(const std::string& extra = "") {
  return "app:\n"
         "  name: shop\n"
         "  namespace: shop\n"
         "container:\n"
         "  image: registry.example.com/shop\n"
         "  tag: \"1.0\"\n"
         "  port: 8080\n"
         "  resources:\n"
         "    requests:\n"
         "      cpu: 100m\n"
         "      memory: 128Mi\n"
         "    limits:\n"
         "      cpu: 500m\n"
         "      memory: 512Mi\n"
         "deployment:\n"
         "  enabled: true\n"
         "  replicas: 2\n"
         "service:\n"
         "  enabled: true\n"
         "  type: ClusterIP\n"
         "  port: 80\n" +
         extra;
}

// Prepends the two command words so that each case lists only its own options. The result carries
// the exit code, standard output and standard error of one run inside `box`.
RunResult check(const Sandbox& box, const Args& args) {
  Args full = {"policy", "check"};
  full.insert(full.end(), args.begin(), args.end());
  return box.Run(full);
}

// Path prefix of the first container in the rendered Deployment's pod template. Expected violation
// paths are built by appending the field below it.
constexpr std::string_view kContainer = "spec.template.spec.containers[0]";

TEST(PolicyCheckTest, DefaultProjectAgainstEachSet) {
  Sandbox box;
  // init writes a project named demo in namespace demo. The outputs below count 2 objects, a
  // Deployment and a Service, both named demo.
  ASSERT_EQ(box.Run({"init", "demo", "--namespace", "demo"}).exitCode, 0);
  struct Case {
    std::string standard;
    int exit;
    std::string out;
  };
  // The standards are spelled in three different cases to show that --compliance matches them
  // without regard to case. Each standard brings its own number of policies (SOX 2, PCI 1, GDPR
  // 2). A deny violation gives exit 1 and none gives 0; either way everything goes to standard
  // output and standard error stays empty.
  const std::vector<Case> cases = {
      {"sox", 1,
       "❌ deny sox-audit-logging Deployment/demo: auditing is not enabled: there is no "
       "audit-config.yaml\n"
       "❌ Policy check failed: 2 policies, 2 objects, 1 violation (1 deny, 0 warn)\n"},
      {"PCI", 0, "✅ Policy check passed: 1 policy, 2 objects, no violations\n"},
      {"Gdpr", 1,
       "❌ deny gdpr-data-classification Deployment/demo metadata.labels: no "
       "data-classification label\n"
       "❌ deny gdpr-data-classification Service/demo metadata.labels: no data-classification "
       "label\n"
       "❌ Policy check failed: 2 policies, 2 objects, 2 violations (2 deny, 0 warn)\n"},
  };
  for (const Case& c : cases) {
    RunResult r = check(box, {"--compliance", c.standard});
    // The standard and stderr are streamed into the failure message so a failing iteration says
    // which case it was.
    EXPECT_EQ(r.exitCode, c.exit) << c.standard << r.err;
    EXPECT_EQ(r.out, c.out) << c.standard;
    EXPECT_EQ(r.err, "") << c.standard;
  }
  // Auditing enabled with a long enough retention satisfies SOX in dev.
  box.WriteFile("audit-config.yaml", "enabled: true\nretention: 7y\n");
  // Same box, so the audit-config.yaml written just above is now present, and the upper-case SOX
  // is accepted as well.
  RunResult sox = check(box, {"--compliance", "SOX"});
  EXPECT_EQ(sox.exitCode, 0) << sox.out;
  // A prod render needs the change's description.
  RunResult prod = check(box, {"--compliance", "sox", "--env", "prod"});
  // Under prod, sox-change-control denies even though auditing is now configured. It keeps denying
  // until the following call gives a --description.
  EXPECT_EQ(prod.exitCode, 1);
  EXPECT_THAT(prod.out, HasSubstr("❌ deny sox-change-control Deployment/demo "));
  EXPECT_EQ(check(box, {"--compliance", "sox", "--env", "prod", "--description", "CHG-7"}).exitCode,
            0);
}

// One small project per rule: the exact line, with the project file's line
// where the value was written, and exit 1 for deny, 0 for warn.
TEST(PolicyCheckTest, OneViolationPerProjectNamesItsLine) {
  // One case is a policy file checked against the default project with `extra` appended, the
  // expected exit code and the expected first line of output.
  struct Case {
    std::string extra;   // appended to the project
    std::string policy;  // policy file
    int exit;
    // Empty means the project passes the policy, so the first line is the pass summary instead.
    std::string line;
  };
  const std::vector<Case> cases = {
      {"", "name: cpu-limits\ntype: resource\nenforcement: deny\nparameters:\n  maxCPU: 250m\n", 1,
       "❌ deny cpu-limits Deployment/shop " + std::string(kContainer) +
           ".resources.limits.cpu: limit 500m is above the policy's maxCPU 250m "
           "(project-ci.yaml:13)"},
      {"",
       "name: memory-limits\ntype: resource\nenforcement: warn\nparameters:\n  maxMemory: 256Mi\n",
       0,
       "⚠️ warn memory-limits Deployment/shop " + std::string(kContainer) +
           ".resources.limits.memory: limit 512Mi is above the policy's maxMemory 256Mi "
           "(project-ci.yaml:14)"},
      {"route:\n  enabled: true\n  host: shop.example.com\n  tls:\n    enabled: false\n",
       "name: edge-tls\ntype: security\nenforcement: deny\nparameters:\n  requireTLS: true\n", 1,
       "❌ deny edge-tls Route/shop spec.tls: the route does not terminate TLS "
       "(project-ci.yaml:26)"},
      {"",
       "name: pod-security-standards\ntype: security\nenforcement: deny\n"
       "parameters:\n  level: baseline\n",
       0, ""},
  };
  for (const Case& c : cases) {
    // A fresh sandbox per case keeps one case's policy and project files from reaching the next.
    Sandbox box;
    box.WriteFile("project-ci.yaml", project(c.extra));
    box.WriteFile("policy.yaml", c.policy);
    RunResult r = check(box, {"--file", "policy.yaml"});
    EXPECT_EQ(r.exitCode, c.exit) << c.policy << r.err;
    // Only the first line is compared; the summary that follows is not part of the case. If there
    // is no newline, find returns npos and substr keeps the whole output.
    std::string first = r.out.substr(0, r.out.find('\n'));
    if (c.line.empty()) {
      EXPECT_THAT(first, HasSubstr("✅ Policy check passed")) << r.out;
    } else {
      EXPECT_EQ(first, c.line) << r.out;
    }
  }
}

// The places of violations are read under the project file's own limit,
// which a large config map can take past the general 16 MiB.
TEST(PolicyCheckTest, ALargeProjectFileStillNamesItsLines) {
  Sandbox box;
  box.WriteFile("project-ci.yaml",
                project("configmap:\n  enabled: true\n  data:\n    blob: \"" +
                        std::string(std::size_t{17} * 1024 * 1024, 'x') + "\"\n"));
  box.WriteFile(
      "policy.yaml",
      "name: cpu-limits\ntype: resource\nenforcement: deny\nparameters:\n  maxCPU: 250m\n");
  RunResult r = check(box, {"--file", "policy.yaml"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The trailing newline shows the location closes the violation line rather than being cut off.
  EXPECT_THAT(r.out, HasSubstr("(project-ci.yaml:13)\n")) << r.err;
}

TEST(PolicyCheckTest, PlainCredentialsFromTheFileOrFromSet) {
  Sandbox box;
  std::string text = project();
  text.insert(text.find("deployment:"),
              "  env:\n  - name: LOG_LEVEL\n    value: info\n  - name: DB_PASSWORD\n"
              "    value: hunter2\n");
  box.WriteFile("project-ci.yaml", text);
  const std::string line = "❌ deny pci-encryption Deployment/shop " + std::string(kContainer) +
                           ".env[1].value: DB_PASSWORD holds a plain value; use a secret "
                           "reference";
  // Only the PCI set runs here: 1 policy over the 2 objects, with the single deny coming from the
  // plain password.
  RunResult r = check(box, {"--compliance", "pci"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out,
            line +
                " (project-ci.yaml:19)\n"
                "❌ Policy check failed: 1 policy, 2 objects, 1 violation (1 deny, 0 warn)\n");
  // When --set supplies the value, the location names the --set option instead of a file line. The
  // replacement is still a plain value, so the same violation is reported.
  RunResult set = check(box, {"--compliance", "pci", "--set", "container.env.1.value=other"});
  EXPECT_THAT(set.out, HasSubstr(line + " (--set container.env.1.value)\n"));
}

TEST(PolicyCheckTest, ProjectSectionAndMachineOutput) {
  Sandbox box;
  // The project's own policy section asks for GDPR and one extra file, so no option is needed.
  // GDPR's 2 policies plus cpu-limits make the 3 counted below.
  box.WriteFile("project-ci.yaml",
                project("policy:\n  compliance: [gdpr]\n  files: [rules/limits.yaml]\n"));
  ::mkdir(box.Path("rules").c_str(), 0755);
  box.WriteFile(
      "rules/limits.yaml",
      "name: cpu-limits\ntype: resource\nenforcement: warn\nparameters:\n  maxCPU: 250m\n");
  // The 2 denies come from the missing data-classification labels on the Deployment and the
  // Service, and the 1 warn comes from cpu-limits. The exit is 1 because of the denies.
  RunResult r = check(box, {"-o", "json"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.err, "");
  // nlohmann::json::parse throws on text that is not JSON, which fails the test. So this also
  // proves that nothing but the document went to standard output.
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["passed"], false);
  EXPECT_EQ(doc["policies"], 3);
  EXPECT_EQ(doc["deny"], 2);
  EXPECT_EQ(doc["warn"], 1);
  ASSERT_EQ(doc["violations"].size(), 3u);
  const auto& warn = doc["violations"][2];
  EXPECT_EQ(warn["policy"], "cpu-limits");
  EXPECT_EQ(warn["check"], "cpu-limits");
  EXPECT_EQ(warn["enforcement"], "warn");
  EXPECT_EQ(warn["object"], "Deployment/shop");
  EXPECT_EQ(warn["path"], std::string(kContainer) + ".resources.limits.cpu");
  EXPECT_EQ(warn["file"], "project-ci.yaml");
  EXPECT_EQ(warn["line"], 13);

  RunResult sarif = check(box, {"-o", "sarif"});
  EXPECT_EQ(sarif.exitCode, 1);
  auto log = nlohmann::json::parse(sarif.out);
  // The SARIF form carries the same 3 results as the JSON form.
  EXPECT_EQ(log["version"], "2.1.0");
  EXPECT_EQ(log["runs"][0]["results"].size(), 3u);

  // The same standard and file named again on the command line, in another
  // case and another spelling of the path, are checked once.
  RunResult again = check(box, {"-o", "json", "--compliance", "GDPR", "--compliance", "Gdpr",
                                "--file", "./rules/../rules/limits.yaml"});
  EXPECT_EQ(again.exitCode, 1) << again.err;
  EXPECT_EQ(nlohmann::json::parse(again.out)["policies"], 3);
  EXPECT_EQ(nlohmann::json::parse(again.out)["violations"].size(), 3u);
}

TEST(PolicyCheckTest, CouldNotRunExitsTwo) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", project());
  box.WriteFile("odd.yaml", "name: odd\ntype: custom\nenforcement: deny\nparameters:\n  x: 1\n");
  struct Case {
    Args args;
    std::string message;
  };
  // Each case fails before any check runs, so it exits 2 rather than the 1 of a found violation.
  // Its message goes to standard error and standard output stays empty. The empty argument list
  // fails because this project has no policy section, and -o accepts only json or sarif.
  const std::vector<Case> cases = {
      {{"--compliance", "hipaa"}, "unsupported compliance standard: hipaa (known: SOX, PCI, GDPR)"},
      {{"--file", "missing.yaml"},
       "policy file missing.yaml: open missing.yaml: no such file or directory"},
      {{},
       "no policy to check: give --compliance or --file, or list them under policy in "
       "project-ci.yaml"},
      {{"--compliance", "sox", "-o", "xml"}, "invalid output format \"xml\" (json, sarif)"},
  };
  for (const Case& c : cases) {
    RunResult r = check(box, c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // A policy that decodes but whose custom type names no check also exits 2 instead of passing
  // with nothing checked.
  RunResult odd = check(box, {"--file", "odd.yaml"});
  EXPECT_EQ(odd.exitCode, 2);
  EXPECT_THAT(odd.err, HasSubstr("Error: policy odd selects no check"));
}

// A kubectl that records that it was called (and finds no release records).
const std::string kRecorder = std::string("#!/bin/sh\ndir=$(dirname \"$0\")\n") + kStandInLooks +
                              R"sh(printf '%s\n' "$@" >> "$dir/calls"
cat > /dev/null
if [ "$1 $2" = "get secrets" ]; then echo '{"kind": "List", "items": []}'; exit 0; fi
echo "kubectl $1 ran"
)sh";

TEST(PolicyGateTest, DenyRefusesBeforeKubectlWarnGoesOn) {
  Sandbox box;
  ::mkdir(box.Path("bin").c_str(), 0755);
  box.WriteFile("bin/kubectl", kRecorder, 0755);
  // bin comes first on PATH, so the recording script is the kubectl that deploy finds.
  const std::map<std::string, std::string> env = {{"PATH", box.Path("bin") + ":/usr/bin:/bin"}};
  // SOX comes from the project, and there is no audit-config.yaml in the sandbox, so
  // sox-audit-logging denies.
  box.WriteFile("project-ci.yaml", project("policy:\n  compliance: [SOX]\n"));

  RunResult denied = box.Run({"deploy", "--force", "--wait=false"}, "", env);
  EXPECT_EQ(denied.exitCode, 1);
  // The recorder appends its arguments to bin/calls on every call. An absent file therefore proves
  // the deny stopped the deploy before any kubectl ran, including the release lookup.
  EXPECT_FALSE(box.Exists("bin/calls")) << box.ReadFile("bin/calls");
  // Stdout holds only the governance line printed before the check. In deploy, the policy report
  // and the refusal go to standard error.
  EXPECT_EQ(denied.out, "🟢 CLI deployment allowed\n");
  EXPECT_THAT(denied.err, HasSubstr("❌ deny sox-audit-logging Deployment/shop: auditing is not "
                                    "enabled: there is no audit-config.yaml\n"));
  EXPECT_THAT(denied.err, HasSubstr("Error: refused by policy: 1 deny violation\n"));

  // The dry run shows the same verdict and applies nothing either way.
  RunResult dry = box.Run({"deploy", "--dry-run"}, "", env);
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_THAT(dry.err, HasSubstr("❌ Policy check failed"));

  // A warn policy is reported and the deploy goes on.
  box.WriteFile("project-ci.yaml", project());
  box.WriteFile(
      "warn.yaml",
      "name: cpu-limits\ntype: resource\nenforcement: warn\nparameters:\n  maxCPU: 250m\n");
  // The project was rewritten without its policy section, so only the warn.yaml given by --policy
  // applies. The warning goes to standard error, and the recorder's echo shows apply ran.
  RunResult warned =
      box.Run({"deploy", "--force", "--wait=false", "--policy", "warn.yaml"}, "", env);
  EXPECT_EQ(warned.exitCode, 0) << warned.err;
  EXPECT_THAT(warned.err, HasSubstr("⚠️ warn cpu-limits Deployment/shop"));
  EXPECT_THAT(warned.out, HasSubstr("kubectl apply ran"));

  // Without policies, deploy writes nothing of them (only validate's warnings
  // about the project's missing probes).
  RunResult plain = box.Run({"deploy", "--force", "--wait=false"}, "", env);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err,
            "project-ci.yaml:15:1: warning: deployment.livenessProbe: absent; a container that "
            "hangs is never restarted\n"
            "project-ci.yaml:15:1: warning: deployment.readinessProbe: absent; the service sends "
            "traffic to pods before they are ready\n");
}

}  // namespace
}  // namespace quarvel::testing
