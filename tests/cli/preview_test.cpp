// End-to-end runs of the preview command.
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// Runs the preview command end to end in a Sandbox and checks its exact stdout, stderr and exit
// code. A successful run prints the startup line kFirst, then a header naming the config path,
// then the manifests separated by "---", then the closing kDone line. Two helpers build the
// expected header and count substrings. The tests cover the example project, a config with every
// section turned off, a missing file, an empty --config value and generator errors.
const std::string kFirst = "🔮 Your wish is my command!\n";
const std::string kDone = "✅ Preview complete! Use 'quarvel deploy' to apply these manifests.\n";

// Turns off both deployment and service, so preview has no manifest to print and its output is
// only the frame.
const char* const kAllDisabled =
    "app:\n  name: shop\n  namespace: default\ndeployment:\n  enabled: false\n"
    "service:\n  enabled: false\n";

// Reads the example project from the source tree when the test runs, so the expectations below
// hold for whatever that file contains.
std::string exampleProject() {
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/examples/shop/project-ci.yaml");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rule under the title is "=", then the path's length plus 39 blanks, then "=". For
// project-ci.yaml, which is 15 bytes, that gives 54 blanks.
std::string header(const std::string& path) {
  return "\n📋 Generated Kubernetes Manifests from " + path +
         ":\n=" + std::string(path.size() + 39, ' ') + "=\n";
}

// Steps one byte past each match rather than past its end, so overlapping matches are counted too;
// returns 0 when what never occurs.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(PreviewTest, PrintsTheManifestsOfTheExampleUnderAHeader) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", exampleProject());
  RunResult r = box.Run({"preview"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string head = kFirst + header("project-ci.yaml");
  // Checks the helper's arithmetic for the default path: 15 + 39 = 54 blanks.
  EXPECT_EQ(head.substr(head.find("\n=") + 1), "=" + std::string(54, ' ') + "=\n");
  // ASSERT ends the test here; without it, a short output would make the substr on the next line
  // start past the end and throw.
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  const std::string body = r.out.substr(head.size());
  EXPECT_EQ(body.substr(0, 40), "apiVersion: apps/v1\nkind: Deployment\nmet");
  EXPECT_NE(body.find("---\napiVersion: v1\nkind: Service\n"), std::string::npos);
  // Expects two separators: one before the Service and a trailing one after the last document,
  // which the tail check below also pins.
  EXPECT_EQ(count(body, "---\n"), 2u);
  const std::string tail = "    app: shop\n---\n\n" + kDone;
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
}

TEST(PreviewTest, AllSectionsDisabledPrintsOnlyTheFrame) {
  Sandbox box;
  // The rule holds the path's length in bytes plus 39 blanks.
  struct Case {
    const char* flag;
    std::string path;
    std::size_t blanks;
  } cases[] = {{"-c", "other.yaml", 49}, {"--config", "other.yml", 48}};
  // "other.yaml" is 10 bytes and gives 49 blanks; "other.yml" is 9 bytes and gives 48. Both the
  // short and the long flag form are tried in one sandbox.
  for (const Case& c : cases) {
    box.WriteFile(c.path, kAllDisabled);
    RunResult r = box.Run({"preview", c.flag, c.path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With nothing rendered, the header is followed by a single blank line and then kDone.
    EXPECT_EQ(r.out, kFirst + "\n📋 Generated Kubernetes Manifests from " + c.path +
                         ":\n=" + std::string(c.blanks, ' ') + "=\n\n" + kDone);
  }
}

TEST(PreviewTest, MissingFileIsReportedTwiceAfterTheStartupLine) {
  Sandbox box;
  RunResult r = box.Run({"preview"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, kFirst);
  const std::string cause = "open project-ci.yaml: no such file or directory";
  const std::string error = "Error: failed to load config from project-ci.yaml: " + cause + "\n";
  // rfind with position 0 works as a starts-with test. The startup read's message must come first
  // and be followed directly by the command's error.
  EXPECT_EQ(r.err.rfind("Error reading config file: " + cause + "\n" + error, 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - error.size()), error);
  // The command's error line must occur exactly twice: once right after the startup message and
  // once as the last line.
  EXPECT_EQ(count(r.err, error), 2u);
}

TEST(PreviewTest, EmptyConfigOptionFallsBackToTheDefaultPath) {
  Sandbox box;
  // An empty value counts as no path. The startup read then prints nothing, yet preview still
  // loads the default project-ci.yaml and fails on it.
  RunResult missing = box.Run({"preview", "--config", ""});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err.find("Error reading config file"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("Error: failed to load config from project-ci.yaml: open "
                             "project-ci.yaml: no such file or directory\n"),
            std::string::npos);

  box.WriteFile("project-ci.yaml", kAllDisabled);
  // The "--config=" spelling is empty as well. Now that the default file exists, the run succeeds
  // and prints only the empty frame.
  RunResult r = box.Run({"preview", "--config="});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kFirst + header("project-ci.yaml") + "\n" + kDone);
}

TEST(PreviewTest, GeneratorFailuresPrintNoManifest) {
  // The cases are a service with no port to expose, an app name containing a line break, an app
  // name starting with "*", and a configmap key containing ": ".
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"app:\n  name: shop\nservice:\n  enabled: true\n",
       "failed to generate manifests: service.port: no port to expose (set service.port or "
       "container.port)"},
      {"app:\n  name: \"x\\n  hostNetwork: true\"\nservice:\n  enabled: true\n",
       "failed to generate manifests: unsafe value in service template: app.name holds a line "
       "break"},
      {"app:\n  name: '*shop'\nservice:\n  enabled: true\n",
       "failed to generate manifests: unsafe value in service template: app.name starts with "
       "\"*\""},
      {"app:\n  name: shop\nconfigmap:\n  enabled: true\n  data:\n    'a: b': x\n",
       "failed to generate manifests: unsafe value in configmap template: a key of "
       "configmap.data holds \": \""},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh sandbox so no file is left over from the previous one. Stdout must
    // hold only the startup line, and the error must both start stderr and occur twice.
    Sandbox box;
    box.WriteFile("project-ci.yaml", c.file);
    RunResult r = box.Run({"preview"});
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_EQ(r.out, kFirst) << c.file;
    const std::string line = "Error: " + c.error + "\n";
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_EQ(count(r.err, line), 2u) << r.err;
  }
}

}  // namespace
}  // namespace quarvel::testing
