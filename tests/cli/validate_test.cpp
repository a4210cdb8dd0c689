// End-to-end runs of "quarvel validate" and "quarvel schema", and of deploy
// refusing an invalid project before anything reaches kubectl.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

using ::testing::HasSubstr;

std::string exampleProject() {
  // Each test starts from the example project in the source tree and edits it as text.
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/examples/shop/project-ci.yaml");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string kTagWarning =
    "project-ci.yaml:7:8: warning: container.tag: \"${BUILD_NUMBER}\" is not expanded by "
    "quarvel; the cluster would pull it as written\n";

// The example with its replicas made negative: one error, one warning.
std::string brokenProject() {
  std::string text = exampleProject();
  // 11 is the length of "replicas: 3". Only that text changes and no line is added, so the warning
  // stays at 7:8 and the error lands at 18:13. If the text were absent, find would give npos and
  // replace would throw.
  text.replace(text.find("replicas: 3"), 11, "replicas: -3");
  return text;
}
const std::string kReplicasError =
    "project-ci.yaml:18:13: error: deployment.replicas: -3 is negative (Kubernetes requires 0 "
    "or more)\n";

TEST(ValidateE2E, ValidFileWithWarningsPasses) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", exampleProject());
  RunResult r = box.Run({"validate"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kTagWarning + "✅ project-ci.yaml is valid\n");
}

TEST(ValidateE2E, ErrorsFailWithACount) {
  Sandbox box;
  box.WriteFile("other.yaml", brokenProject());
  RunResult r = box.Run({"validate", "-c", "other.yaml"});
  std::string error_line = kReplicasError;
  // 15 is the length of "project-ci.yaml", which every finding starts with. It is replaced by the
  // file named with -c.
  error_line.replace(0, 15, "other.yaml");
  std::string warning_line = kTagWarning;
  warning_line.replace(0, 15, "other.yaml");
  EXPECT_EQ(r.out, warning_line + error_line + "❌ other.yaml: 1 error, 1 warning\n");
  ExpectFailure(r, "invalid configuration: 1 error");
}

TEST(ValidateE2E, StrictCountsWarningsAsErrors) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", exampleProject());
  RunResult r = box.Run({"validate", "--strict"});
  std::string line = kTagWarning;
  // 9 is the length of "warning: ". With --strict the same finding is printed as an error and
  // counted as one.
  line.replace(line.find("warning: "), 9, "error: ");
  EXPECT_EQ(r.out, line + "❌ project-ci.yaml: 1 error, 0 warnings\n");
  ExpectFailure(r, "invalid configuration: 1 error");
}

TEST(ValidateE2E, JsonHoldsTheFindingsAlone) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", brokenProject());
  // In JSON mode standard output holds only the findings, warning first and then error. The
  // summary moves to standard error.
  RunResult r = box.Run({"validate", "-o", "json"});
  ExpectFailure(r, "invalid configuration: 1 error");
  EXPECT_THAT(r.err, HasSubstr("❌ project-ci.yaml: 1 error, 1 warning\n"));
  nlohmann::json findings = nlohmann::json::parse(r.out);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[1], nlohmann::json({{"file", "project-ci.yaml"},
                                         {"line", 18},
                                         {"column", 13},
                                         {"severity", "error"},
                                         {"field", "deployment.replicas"},
                                         {"message",
                                          "-3 is negative (Kubernetes requires 0 or "
                                          "more)"}}));
  EXPECT_EQ(findings[0]["severity"], "warning");

  box.WriteFile("project-ci.yaml", exampleProject());
  r = box.Run({"validate", "--output=json", "--strict"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(nlohmann::json::parse(r.out)[0]["severity"], "error");

  // An unknown format is refused before anything is checked, so standard output stays empty.
  r = box.Run({"validate", "-o", "yaml"});
  ExpectFailure(r, "invalid output format \"yaml\" (use text or json)");
  EXPECT_EQ(r.out, "");
}

TEST(ValidateE2E, FileThatDoesNotLoadIsOneFinding) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", "app:\n  name: shop\ncontainer:\n  port: eighty\n");
  RunResult r = box.Run({"validate"});
  EXPECT_EQ(r.out,
            "project-ci.yaml:4:9: error: container.port: yaml: unmarshal errors: line 4: cannot "
            "unmarshal !!str `eighty` into int64\n"
            "❌ project-ci.yaml: 1 error, 0 warnings\n");
  ExpectFailure(r, "invalid configuration: 1 error");

  std::remove(box.Path("project-ci.yaml").c_str());
  r = box.Run({"validate"});
  EXPECT_EQ(r.out, "");
  ExpectFailure(r,
                "failed to load config from project-ci.yaml: open project-ci.yaml: no such "
                "file or directory");
}

// What init writes is valid, and init's advertised next step now exists.
TEST(ValidateE2E, InitThenValidate) {
  Sandbox box;
  // The project that init writes passes validate, and init's printed next steps name validate.
  RunResult r = box.Run({"init", "shop", "-n", "shop"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_THAT(r.out, HasSubstr("  quarvel validate   # Validate configuration\n"));
  r = box.Run({"validate"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("✅ project-ci.yaml is valid\n"));
}

TEST(ValidateE2E, SchemaAndHelpKnowBothCommands) {
  Sandbox box;
  RunResult r = box.Run({"schema"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  nlohmann::json schema = nlohmann::json::parse(r.out);
  EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");

  r = box.Run({"--help"});
  EXPECT_THAT(r.out, HasSubstr("\n  schema      📋 Print the JSON Schema of project-ci.yaml\n"));
  EXPECT_THAT(r.out, HasSubstr("\n  validate    ✅ Validate project-ci.yaml before deploying\n"));
  r = box.Run({"validate", "--help"});
  EXPECT_THAT(r.out, HasSubstr("      --strict                 Count warnings as errors\n"));
  EXPECT_THAT(r.out, HasSubstr("  -o, --output string          Output format (text, json) "
                               "(default \"text\")\n"));
  EXPECT_THAT(r.out, HasSubstr("  -e, --env string             Environment whose binding in "
                               "project-ci.yaml to check\n"));
  // The completion request for "va" offers only validate, followed by the directive line.
  r = box.Run({"__complete", "va"});
  EXPECT_EQ(r.out, "validate\n:default\n");
}

// Records each kubectl call; deploy must not make any for an invalid file.
const std::string kStandIn = std::string("#!/bin/sh\ndir=$(dirname \"$0\")\n") + kStandInLooks +
                             R"sh(echo "$@" >> "$dir/calls"
# No release records yet.
if [ "$1 $2" = "get secrets" ]; then echo '{"kind": "List", "items": []}'; fi
exit 0
)sh";

// The kubectl script appends each call to bin/calls, so a missing bin/calls proves no call was
// made. It answers get secrets with an empty List.
TEST(ValidateE2E, DeployRefusesAnInvalidFileBeforeAnything) {
  Sandbox box;
  mkdir(box.Path("bin").c_str(), 0755);
  box.WriteFile("bin/kubectl", kStandIn, 0755);
  box.WriteFile("project-ci.yaml", brokenProject());
  const std::map<std::string, std::string> env = {{"PATH", box.Path("bin") + ":/usr/bin:/bin"}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"deploy"}, {"deploy", "--force"}, {"deploy", "--dry-run"}}) {
    // The "y" answer is never read, because the invalid file is refused before the question.
    RunResult r = box.Run(args, "y\n", env);
    EXPECT_EQ(r.out, "🟢 CLI deployment allowed\n") << args.back();
    // The findings open standard error, warning before error.
    EXPECT_EQ(r.err.rfind(kTagWarning + kReplicasError, 0), 0u) << r.err;
    ExpectFailure(r, "invalid configuration: 1 error (see quarvel validate)");
  }
  EXPECT_FALSE(box.Exists("bin/calls"));

  // The tag given with --set is checked, not the file's placeholder: no
  // warning is left, and nothing else changes.
  box.WriteFile("project-ci.yaml", exampleProject());
  // With --set container.tag=1.0 the placeholder is replaced before checking, so no warning is
  // left. The message names the example's app shop and the namespace default.
  RunResult r =
      box.Run({"deploy", "--force", "--wait=false", "--set", "container.tag=1.0"}, "", env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "🟢 CLI deployment allowed\n🚀 Deploying shop to default...\n"
            "🎉 Deployment completed successfully!\n");
  EXPECT_TRUE(box.Exists("bin/calls"));
}

TEST(ValidateE2E, AProjectFileCannotNameTheFileThatIsRead) {
  // A committed file naming another file must not make validate read (and
  // print) that file; the option and the environment still choose it.
  Sandbox box;
  // The project names secret.yaml under config.file. Neither output format may read or print that
  // file's line, yet a finding must mention config.
  box.WriteFile("secret.yaml", "top-secret-line: hunter2\n");
  box.WriteFile("project-ci.yaml", exampleProject() + "config:\n  file: secret.yaml\n");
  for (const char* format : {"text", "json"}) {
    RunResult r = box.Run({"validate", "-o", format});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("hunter2")));
    EXPECT_THAT(r.out, HasSubstr("config"));
  }
  // The CONFIG.FILE environment variable still chooses the file that is read.
  RunResult r = box.Run({"validate"}, "", {{"CONFIG.FILE", "secret.yaml"}});
  EXPECT_THAT(r.out, HasSubstr("secret.yaml"));
}

TEST(ValidateE2E, ASecondDocumentIsRefusedWithItsLine) {
  Sandbox box;
  const std::string project = exampleProject();
  // `lines` counts newlines, so the "---" separator is line lines + 1, the line the finding names.
  const int lines = static_cast<int>(std::count(project.begin(), project.end(), '\n'));
  box.WriteFile("project-ci.yaml", project + "---\napp:\n  name: other\n");
  RunResult r = box.Run({"validate"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.out,
              HasSubstr("project-ci.yaml:" + std::to_string(lines + 1) + ":1: error: yaml: line " +
                        std::to_string(lines + 1) + ": a second document is not allowed here\n"));
  // preview refuses the same two-document file.
  r = box.Run({"preview"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("a second document is not allowed here"));
}

// Every command that renders checks the record it renders, after --set: a
// value written in the file and the same value given with --set are refused
// alike, in validate's words, each naming where the value came from.
TEST(ValidateE2E, EveryCommandThatRendersRefusesTheFinalRecord) {
  // Each rule gives a text edit of the example, the same value as a --set override, and the
  // finding expected in each case. File findings give file:line:column; --set findings give "--set
  // <path>".
  struct Rule {
    std::string written, replaced;  // the edit of the example file
    std::string set;                // the same value as an override
    std::string file_finding, set_finding;
  } rules[] = {
      {"replicas: 3", "replicas: -5", "deployment.replicas=-5",
       "project-ci.yaml:18:13: error: deployment.replicas: -5 is negative (Kubernetes requires 0 "
       "or more)",
       "--set deployment.replicas: error: deployment.replicas: -5 is negative (Kubernetes "
       "requires 0 or more)"},
      {"  type: ClusterIP", "  type: clusterip", "service.type=clusterip",
       "project-ci.yaml:32:9: error: service.type: \"clusterip\" is not one of ClusterIP, "
       "NodePort, LoadBalancer or ExternalName; did you mean ClusterIP?",
       "--set service.type: error: service.type: \"clusterip\" is not one of ClusterIP, "
       "NodePort, LoadBalancer or ExternalName; did you mean ClusterIP?"},
      {"      cpu: 100m", "      cpu: \"2\"", "container.resources.requests.cpu=2",
       "project-ci.yaml:11:12: error: container.resources.requests.cpu: 2 is more than the limit "
       "500m (Kubernetes: a request must not exceed its limit)",
       "--set container.resources.requests.cpu: error: container.resources.requests.cpu: 2 is "
       "more than the limit 500m (Kubernetes: a request must not exceed its limit)"},
  };
  Sandbox box;
  mkdir(box.Path("bin").c_str(), 0755);
  box.WriteFile("bin/kubectl", kStandIn, 0755);
  const std::map<std::string, std::string> env = {{"PATH", box.Path("bin") + ":/usr/bin:/bin"}};
  const std::string refusal = "invalid configuration: 1 error (see quarvel validate)";
  for (const Rule& rule : rules) {
    std::string edited = exampleProject();
    // The first pass puts the bad value in the file. The second pass keeps the unchanged example
    // and passes the value with --set.
    edited.replace(edited.find(rule.written), rule.written.size(), rule.replaced);
    for (bool in_file : {true, false}) {
      box.WriteFile("project-ci.yaml", in_file ? edited : exampleProject());
      std::vector<std::string> set;
      if (!in_file) set = {"--set", rule.set};
      const std::string& finding = in_file ? rule.file_finding : rule.set_finding;
      const std::string label = rule.set + (in_file ? " in the file" : " through --set");
      // Every command gets the --set pair, if any, after its own arguments.
      auto run = [&](std::vector<std::string> args) {
        args.insert(args.end(), set.begin(), set.end());
        return box.Run(args, "y\n", env);
      };

      RunResult r = run({"validate"});
      // The expected finding strings have no trailing newline, so one is added here before the
      // summary.
      EXPECT_EQ(r.out, kTagWarning + finding + "\n❌ project-ci.yaml: 1 error, 1 warning\n")
          << label;
      ExpectFailure(r, "invalid configuration: 1 error");

      for (const char* format : {"yaml", "json"}) {
        r = run({"preview", "-o", format});
        EXPECT_EQ(r.out, "") << label;
        EXPECT_EQ(r.err.rfind(kTagWarning + finding + "\n", 0), 0u) << label << "\n" << r.err;
        ExpectFailure(r, refusal);
      }
      r = run({"deploy", "--dry-run"});
      EXPECT_EQ(r.out, "🟢 CLI deployment allowed\n") << label;
      EXPECT_EQ(r.err.rfind(kTagWarning + finding + "\n", 0), 0u) << label << "\n" << r.err;
      ExpectFailure(r, refusal);

      // status and diff could not tell (2); their errors alone are shown.
      for (const char* command : {"status", "diff"}) {
        r = run({command});
        EXPECT_EQ(r.exitCode, 2) << command << " " << label;
        EXPECT_EQ(r.out, "") << command << " " << label;
        EXPECT_EQ(r.err.rfind(finding + "\n", 0), 0u) << label << "\n" << r.err;
        EXPECT_NE(r.err.find("Error: " + refusal + "\n"), std::string::npos) << r.err;
      }

      // Plain preview shows what it renders, as before.
      r = run({"preview"});
      // Plain preview, with no -o, still renders the invalid record: exit 0 and empty standard
      // error.
      EXPECT_EQ(r.exitCode, 0) << label << r.err;
      EXPECT_EQ(r.err, "") << label;
    }
  }
  // No command in any rule or pass reached kubectl.
  EXPECT_FALSE(box.Exists("bin/calls"));
}

}  // namespace
}  // namespace quarvel::testing
