/*
 * Tests the project layer through Prepare, Render and Bind on small YAML texts built from kBase, a
 * project with no findings. Findings are compared as formatted lines that begin with their origin:
 * "p.yaml:LINE:COLUMN:" for a value written in the file, "--set PATH:" or "--set-file PATH:" for
 * an override. The cases check that a rule gives the same finding whether the value is written or
 * set, that origins follow the last override and the binding, that environment values fall between
 * the file and --set, that unknown environments and rebinding values are refused, and how Bind
 * picks the context and namespace.
 */
#include "internal/project/project.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/yaml/yaml.hpp"

namespace quarvel::project {
namespace {

// A project without findings.
const std::string kBase =
    "app:\n"
    "  name: shop\n"
    "  namespace: shop\n"
    "container:\n"
    "  image: registry.example.com/shop\n"
    "  tag: \"1.0\"\n"
    "  port: 8080\n"
    "  resources:\n"
    "    requests:\n"
    "      cpu: 100m\n"
    "    limits:\n"
    "      cpu: 500m\n"
    "      memory: 512Mi\n"
    "deployment:\n"
    "  enabled: true\n"
    "  replicas: 2\n"
    "  livenessProbe:\n"
    "    path: /health\n"
    "  readinessProbe:\n"
    "    path: /ready\n"
    "service:\n"
    "  enabled: true\n"
    "  port: 80\n";

std::vector<std::string> linesOf(const std::vector<validate::Finding>& findings) {
  std::vector<std::string> out;
  out.reserve(findings.size());
  for (const validate::Finding& f : findings) out.push_back(validate::FormatFinding(f));
  return out;
}

// The findings of `text` prepared for `request` (its path and overrides).
std::vector<std::string> findingsOf(const std::string& text, const Request& request) {
  // A failed Prepare prints its error and yields no lines, so the caller's comparison fails too
  // instead of reading a missing value.
  auto bound = Prepare(validate::ReadProjectText(text, "p.yaml"), request);
  EXPECT_TRUE(bound) << bound.error().what();
  return bound ? linesOf(bound->Findings) : std::vector<std::string>{};
}

// The path matches the name given to ReadProjectText; the environment defaults to "", which asks
// for none, and the context is always empty.
Request request(std::vector<overrides::Override> given, const std::string& environment = "") {
  return Request{"p.yaml", std::move(given), environment, ""};
}

overrides::Override set(const std::string& path, const std::string& value) {
  return overrides::Override{"--set", path, value};
}

// Every other case relies on this: any finding it sees comes from the change that case makes.
TEST(PrepareTest, BaseHasNoFindings) {
  EXPECT_EQ(findingsOf(kBase, request({})), std::vector<std::string>{});
}

// Each record rule says the same of a value written in the file and of the
// same value given with --set; only the origin differs.
TEST(PrepareTest, AValueInTheFileAndThroughSetGiveTheSameFinding) {
  // Each value breaks exactly one rule, so both ways must give exactly one finding.
  struct Case {
    std::string path, value;
    std::string finding;  // "<severity>: <field>: <message>"
  } cases[] = {
      {"deployment.replicas", "-5",
       "error: deployment.replicas: -5 is negative (Kubernetes requires 0 or more)"},
      {"container.port", "70000", "error: container.port: 70000 is not a valid port (1-65535)"},
      {"app.name", "Shop",
       "error: app.name: \"Shop\" is not a valid DNS-1123 label (at most 63 lower-case letters, "
       "digits or '-', starting and ending with a letter or digit)"},
      {"app.name", "8080",
       "error: app.name: \"8080\" is not a valid DNS-1035 label, which the Service's name must "
       "be (a DNS-1123 label that starts with a letter)"},
      {"deployment.strategy", "BlueGreen",
       "error: deployment.strategy: \"BlueGreen\" is not one of RollingUpdate or Recreate"},
      {"service.type", "ExternalName",
       "error: service.type: ExternalName needs an external name, which project-ci.yaml cannot "
       "hold (Kubernetes: spec.externalName is required for this type)"},
      {"container.resources.requests.cpu", "2",
       "error: container.resources.requests.cpu: 2 is more than the limit 500m (Kubernetes: a "
       "request must not exceed its limit)"},
      {"app.labels.tier", "-web",
       "error: app.labels.tier: \"-web\" is not a valid label value (at most 63 letters, digits, "
       "'-', '_' or '.', starting and ending with a letter or digit)"},
      {"configmap.data.bad/key", "x",
       "error: configmap.data.bad/key: the key \"bad/key\" is not a valid config-map key (at "
       "most 253 letters, digits, '-', '_' or '.'; not '.', and not starting with '..')"},
      {"deployment.livenessProbe.path", "/health #x",
       "error: deployment.livenessProbe.path: \"/health #x\" holds \" #\", which would change "
       "the structure of the deployment manifest (the generator refuses it)"},
      {"container.tag", "latest",
       "warning: container.tag: latest can change from one pull to the next; pin a version"},
      {"deployment.replicas", "0", "warning: deployment.replicas: 0 runs no pod"},
  };
  for (const Case& c : cases) {
    // The file with the value written in it, by the writer.
    types::ProjectConfig config;
    ASSERT_TRUE(yaml::DecodeInto(kBase, config));
    ASSERT_TRUE(overrides::Apply(config, set(c.path, c.value))) << c.path;
    const std::string written = yaml::WriteRecord(config);
    std::vector<std::string> in_file = findingsOf(written, request({}));
    std::vector<std::string> through_set = findingsOf(kBase, request({set(c.path, c.value)}));
    ASSERT_EQ(in_file.size(), 1u) << c.path << "=" << c.value << "\n" << written;
    ASSERT_EQ(through_set.size(), 1u) << c.path << "=" << c.value;
    // The finding through --set is the rule's text behind "--set PATH: ".
    EXPECT_EQ(through_set[0], "--set " + c.path + ": " + c.finding);
    // In the file: at the line that holds the value's key.
    const std::string& found = in_file[0];
    // "p.yaml:" is 7 characters, so the line number starts at index 7.
    ASSERT_EQ(found.rfind("p.yaml:", 0), 0u) << found;
    // For "p.yaml:26:16: error: ..." line_end is 9 and column_end 12, and column_end + 2 skips ":
    // " to the text at index 14.
    std::size_t line_end = found.find(':', 7);
    std::size_t column_end = found.find(':', line_end + 1);
    EXPECT_EQ(found.substr(column_end + 2), c.finding);
    const int line = std::stoi(found.substr(7, line_end - 7));
    std::size_t start = 0;
    // Skips line - 1 newlines to reach the start of that 1-based line.
    for (int i = 1; i < line; ++i) start = written.find('\n', start) + 1;
    // The key is the path's last segment: "replicas" for deployment.replicas, "bad/key" for
    // configmap.data.bad/key.
    std::string key = c.path.substr(c.path.rfind('.') + 1);
    EXPECT_NE(written.substr(start, written.find('\n', start) - start).find(key + ":"),
              std::string::npos)
        << found << "\n"
        << written;
  }
}

TEST(PrepareTest, OriginsFollowTheLastOverrideAndTheBinding) {
  // The last override of a field holds it; an override below a record holds
  // only its own field.
  EXPECT_EQ(
      findingsOf(kBase, request({set("deployment.replicas", "-1"), set("container.port", "70000"),
                                 set("deployment.replicas", "-2")})),
      (std::vector<std::string>{
          "--set container.port: error: container.port: 70000 is not a valid port (1-65535)",
          "--set deployment.replicas: error: deployment.replicas: -2 is negative "
          "(Kubernetes requires 0 or more)"}));
  // The bound namespace stands where it is written; app.namespace, its
  // copy, is not reported a second time. --set cannot change a binding.
  const std::string bound = kBase + "environments:\n  dev:\n    namespace: Shop_Dev\n";
  const std::string rule =
      "\"Shop_Dev\" is not a valid DNS-1123 label (at most 63 lower-case letters, digits or '-', "
      "starting and ending with a letter or digit)";
  EXPECT_EQ(findingsOf(bound, request({}, "dev")),
            std::vector<std::string>{"p.yaml:26:16: error: environments.dev.namespace: " + rule});
  EXPECT_FALSE(Prepare(validate::ReadProjectText(kBase, "p.yaml"),
                       request({set("environments.dev.namespace", "Shop_Dev")}, "dev")));
  // A value set by --set-file names that option; a list item by its index.
  EXPECT_EQ(findingsOf(kBase, request({overrides::Override{"--set-file", "app.labels.tier", "-web"},
                                       set("container.env.0.name", "1BAD")})),
            (std::vector<std::string>{
                "--set-file app.labels.tier: error: app.labels.tier: \"-web\" is not a valid "
                "label value (at most 63 letters, digits, '-', '_' or '.', starting and ending "
                "with a letter or digit)",
                "--set container.env.0.name: error: container.env[0].name: \"1BAD\" is not a "
                "valid environment variable name (letters, digits, '_', '-' or '.', not starting "
                "with a digit)"}));
}

// An environment's values come after the file's and before --set; a value
// one of them holds is checked and placed at its entry under set.
TEST(PrepareTest, EnvironmentValuesLieBetweenTheFileAndSet) {
  const std::string text = kBase +
                           "environments:\n"
                           "  eu-prod:\n"
                           "    class: prod\n"
                           "    set:\n"
                           "      deployment.replicas: 6\n"
                           "      container.port: 70000\n";
  auto bound = Prepare(validate::ReadProjectText(text, "p.yaml"), request({}, "eu-prod"));
  ASSERT_TRUE(bound) << bound.error().what();
  EXPECT_EQ(bound->Config.Deployment.Replicas, 6);
  EXPECT_EQ(linesOf(bound->Findings),
            std::vector<std::string>{
                "p.yaml:29:23: error: container.port: 70000 is not a valid port (1-65535)"});
  // The overrides replace both environment values, so 9 holds and the valid 8081 leaves no
  // finding.
  bound =
      Prepare(validate::ReadProjectText(text, "p.yaml"),
              request({set("deployment.replicas", "9"), set("container.port", "8081")}, "eu-prod"));
  ASSERT_TRUE(bound) << bound.error().what();
  EXPECT_EQ(bound->Config.Deployment.Replicas, 9);
  EXPECT_EQ(linesOf(bound->Findings), std::vector<std::string>{});
  // Another environment's values do not apply.
  bound = Prepare(validate::ReadProjectText(text, "p.yaml"), request({}, "dev"));
  ASSERT_TRUE(bound) << bound.error().what();
  // dev declares no values here, so replicas stays at kBase's 2.
  EXPECT_EQ(bound->Config.Deployment.Replicas, 2);
}

TEST(PrepareTest, RefusesUnknownEnvironmentsAndValuesThatRebindOne) {
  struct Case {
    std::string environments, environment, error;
  } cases[] = {
      {"", "prd",
       "unknown environment prd (dev, staging, prod, or declare it under environments in "
       "p.yaml)"},
      {"", "PROD",
       "unknown environment PROD (dev, staging, prod, or declare it under environments in "
       "p.yaml)"},
      {"  qa:\n    set:\n      environments.qa.context: prod-cluster\n", "qa",
       "environments.qa.set environments.qa.context: an environment's values cannot change "
       "environments"},
      {"  qa:\n    set:\n      deployment.replcas: 2\n", "qa",
       "environments.qa.set deployment.replcas: unknown field \"deployment.replcas\" (did you "
       "mean deployment.replicas?)"},
  };
  for (const Case& c : cases) {
    // An empty entry adds no environments section at all.
    std::string text = kBase + (c.environments.empty() ? "" : "environments:\n" + c.environments);
    auto bound = Prepare(validate::ReadProjectText(text, "p.yaml"), request({}, c.environment));
    ASSERT_FALSE(bound) << c.environment;
    EXPECT_EQ(bound.error().what(), c.error);
  }
  // Built-in names need no declaration; a declared one of any name is known.
  for (const char* name : {"dev", "staging", "prod"}) {
    EXPECT_TRUE(Prepare(validate::ReadProjectText(kBase, "p.yaml"), request({}, name))) << name;
  }
  EXPECT_TRUE(Prepare(validate::ReadProjectText(kBase + "environments:\n  eu-prod: {}\n", "p.yaml"),
                      request({}, "eu-prod")));
}

TEST(RenderTest, RendersTheFinalRecordAndChecksIt) {
  // The built-in dev has no binding here; a negative replica count still renders and is only a
  // finding.
  auto rendered = Render(validate::ReadProjectText(kBase, "p.yaml"),
                         {"p.yaml", {set("deployment.replicas", "-5")}, "dev", ""});
  ASSERT_TRUE(rendered) << rendered.error().what();
  EXPECT_NE(rendered->Manifests.find("replicas: -5"), std::string::npos);
  EXPECT_EQ(linesOf(rendered->Findings),
            std::vector<std::string>{"--set deployment.replicas: error: deployment.replicas: -5 "
                                     "is negative (Kubernetes requires 0 or more)"});
  // What the generator refuses is the render's own error.
  rendered = Render(validate::ReadProjectText(kBase, "p.yaml"),
                    {"p.yaml", {set("deployment.livenessProbe.path", "/h #x")}, "", ""});
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().what().rfind("failed to generate manifests: unsafe value", 0), 0u)
      << rendered.error().what();
}

types::EnvironmentBinding binding(std::string context, std::string ns,
                                  std::vector<std::string> contexts = {}) {
  types::EnvironmentBinding b;
  b.Context = std::move(context);
  b.Namespace = std::move(ns);
  b.Contexts = std::move(contexts);
  return b;
}

// Each case uses a fresh config with app.namespace "shop" and only a dev entry, so any other name
// is unbound.
TEST(BindTest, TheChosenEnvironmentsBindingSetsTheTarget) {
  struct Case {
    std::string environment, context;
    types::EnvironmentBinding dev;
    Target want;  // Context, Namespace, Bound, Contexts
    std::string error;
  } cases[] = {
      {"dev",
       "",
       binding("dev-cluster", "shop-dev"),
       {"dev-cluster", "shop-dev", true, false, {}},
       ""},
      {"dev",
       "dev-cluster",
       binding("dev-cluster", ""),
       {"dev-cluster", "shop", true, false, {}},
       ""},
      {"dev", "mine", binding("", "shop-dev"), {"mine", "shop-dev", true, false, {}}, ""},
      {"dev",
       "prod-cluster",
       binding("dev-cluster", "shop-dev"),
       {},
       "environment dev is bound to "
       "context dev-cluster, not "
       "prod-cluster"},
      {"dev", "mine", binding("", ""), {"mine", "shop", false, false, {}}, ""},  // binds nothing
      {"qa", "", binding("dev-cluster", "shop-dev"), {"", "shop", false, false, {}}, ""},
      {"Dev",
       "",
       binding("dev-cluster", "shop-dev"),
       {"", "shop", false, false, {}},
       ""},  // exact names
      // Several contexts: all of them, or the one --context names among them.
      {"dev", "", binding("", "", {"eu", "us"}), {"eu", "shop", true, false, {"eu", "us"}}, ""},
      {"dev", "us", binding("", "", {"eu", "us"}), {"us", "shop", true, false, {}}, ""},
      {"dev",
       "ap",
       binding("", "", {"eu", "us"}),
       {},
       "environment dev is bound to contexts eu, us, not ap"},
  };
  for (const Case& c : cases) {
    types::ProjectConfig config;
    config.App.Namespace = "shop";
    config.Environments["dev"] = c.dev;
    auto got = Bind(config, c.environment, c.context);
    std::string label = c.environment + " " + c.context;
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().what(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << label << ": " << got.error().what();
    EXPECT_EQ(got->Context, c.want.Context) << label;
    EXPECT_EQ(got->Namespace, c.want.Namespace) << label;
    EXPECT_EQ(got->Bound, c.want.Bound) << label;
    EXPECT_EQ(got->Contexts, c.want.Contexts) << label;
    // Bind writes the chosen namespace into the config too, which is what the manifests are
    // rendered from.
    EXPECT_EQ(config.App.Namespace, c.want.Namespace) << label << ": the manifests' namespace";
  }
  EXPECT_EQ(TargetLine({"dev-cluster", "shop-dev", true, false, {}}),
            "🎯 Target: context dev-cluster, namespace shop-dev\n");
  // Empty fields fall back to kubectl's current context and namespace.
  EXPECT_EQ(TargetLine({"", "", true, false, {}}),
            "🎯 Target: kubectl's current context, kubectl's current namespace\n");
}

}  // namespace
}  // namespace quarvel::project
