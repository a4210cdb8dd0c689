/*
 * Tests of the validate interface, run on project text. Most cases start from `kBase`, a project
 * that yields no findings. `with` edits its text, and `lines` runs `ValidateText` on the result
 * and formats each finding. The test then compares the whole list of formatted findings, in order,
 * so each case pins line, column, severity, field path and message at once. Other tests cover
 * `FindingsJSON`, `Count`, `Refuse`, the catalogue templates written back as text, and the cap of
 * `kFindingsPerRule` findings per rule.
 */
#include "internal/validate/validate.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/templates/loader.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::validate {
namespace {

// A project without findings; each case below changes one line of it (the
// numbers are the lines that the expected positions refer to).
const std::string kBase =
    "app:\n"                                // 1
    "  name: shop\n"                        // 2
    "  namespace: shop\n"                   // 3
    "container:\n"                          // 4
    "  image: registry.example.com/shop\n"  // 5
    "  tag: \"1.0\"\n"                      // 6
    "  port: 8080\n"                        // 7
    "  resources:\n"                        // 8
    "    requests:\n"                       // 9
    "      cpu: 100m\n"                     // 10
    "    limits:\n"                         // 11
    "      cpu: 500m\n"                     // 12
    "      memory: 512Mi\n"                 // 13
    "deployment:\n"                         // 14
    "  enabled: true\n"                     // 15
    "  replicas: 2\n"                       // 16
    "  livenessProbe:\n"                    // 17
    "    path: /health\n"                   // 18
    "  readinessProbe:\n"                   // 19
    "    path: /ready\n"                    // 20
    "    port: 8080\n"                      // 21
    "service:\n"                            // 22
    "  enabled: true\n"                     // 23
    "  port: 80\n";                         // 24

using Edits = std::vector<std::pair<std::string, std::string>>;

// kBase with the first `from` of each edit replaced by its `to` (an empty
// `from` appends).
std::string with(const Edits& edits) {
  std::string text = kBase;
  for (const auto& [from, to] : edits) {
    if (from.empty()) {
      text += to;
      continue;
    }
    std::size_t at = text.find(from);
    // A `from` that is not found fails the test but does not stop it: the text is left as it was
    // and later edits still apply.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// The file name "p.yaml" is only copied into the findings, which is why every expected line in the
// `ValidateTest` cases starts with "p.yaml:".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (const Finding& f : ValidateText(text, "p.yaml")) out.push_back(FormatFinding(f));
  return out;
}

// `want` holds the formatted findings in the order `ValidateText` returns them; an empty list
// means the edited project must be clean.
struct Case {
  Edits edits;
  std::vector<std::string> want;
};

// Every case needs at least one edit, because the failure message reads `c.edits[0]` to say which
// case failed.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(lines(with(c.edits)), c.want) << "replacing " << c.edits[0].first;
  }
}

// Every other case relies on this one: since the base is clean, a case's expected list holds only
// what its own edit causes.
TEST(ValidateTest, BaseHasNoFindings) { EXPECT_EQ(lines(kBase), std::vector<std::string>{}); }

// What the API server or the generator would refuse: one case per rule.
TEST(ValidateTest, Errors) {
  // The shared wording of the label rule; it appears in both the app.name and the app.namespace
  // messages.
  const std::string label_rule =
      "DNS-1123 label (at most 63 lower-case letters, digits or '-', starting and ending with a "
      "letter or digit)";
  expectCases({
      {{{"  name: shop\n", "  name: Shop\n"}},
       {"p.yaml:2:9: error: app.name: \"Shop\" is not a valid " + label_rule}},
      {{{"  name: shop\n", ""}},
       {"p.yaml:1:1: error: app.name: empty; every object is named after the application (a "
        "DNS-1123 label)"}},
      {{{"  name: shop\n", "  name: \"8080\"\n"}},
       {"p.yaml:2:9: error: app.name: \"8080\" is not a valid DNS-1035 label, which the Service's "
        "name must be (a DNS-1123 label that starts with a letter)"}},
      {{{"  namespace: shop\n", "  namespace: Shop_NS\n"}},
       {"p.yaml:3:14: error: app.namespace: \"Shop_NS\" is not a valid " + label_rule}},
      {{{"  namespace: shop\n", "  namespace: shop\n  labels:\n    bad key: x\n    tier: -web\n"}},
       {"p.yaml:5:5: error: app.labels.bad key: the key \"bad key\" is not a valid label key (an "
        "optional DNS-1123 subdomain and '/', then at most 63 letters, digits, '-', '_' or '.', "
        "starting and ending with a letter or digit)",
        "p.yaml:6:11: error: app.labels.tier: \"-web\" is not a valid label value (at most 63 "
        "letters, digits, '-', '_' or '.', starting and ending with a letter or digit)"}},
      {{{"  port: 8080\n", "  port: 70000\n"}},
       {"p.yaml:7:9: error: container.port: 70000 is not a valid port (1-65535)"}},
      // Zero ports take the port they stand for; with none to take, nothing to render.
      {{{"  port: 80\n", "  targetPort: 0\n"}}, {}},
      {{{"  port: 8080\n  resources", "  resources"}, {"  port: 80\n", ""}},
       {"p.yaml:16:3: error: deployment.livenessProbe.port: no port to probe (set it or "
        "container.port)",
        "p.yaml:21:1: error: service.port: no port to expose (set service.port or "
        "container.port)"}},
      {{{"      cpu: 500m\n", "      cpu: 1 core\n"}},
       {"p.yaml:12:12: error: container.resources.limits.cpu: \"1 core\" is not a valid "
        "Kubernetes quantity (a number of 0 or more with an optional suffix, such as 500m, 2, "
        "512Mi or 1Gi)"}},
      {{{"      cpu: 100m\n", "      cpu: \"2\"\n      memory: 1Gi\n"}},
       {"p.yaml:10:12: error: container.resources.requests.cpu: 2 is more than the limit 500m "
        "(Kubernetes: a request must not exceed its limit)",
        "p.yaml:11:15: error: container.resources.requests.memory: 1Gi is more than the limit "
        "512Mi (Kubernetes: a request must not exceed its limit)"}},
      {{{"  replicas: 2\n", "  replicas: -1\n"}},
       {"p.yaml:16:13: error: deployment.replicas: -1 is negative (Kubernetes requires 0 or "
        "more)"}},
      {{{"    path: /health\n", "    path: /health\n    periodSeconds: -5\n"}},
       {"p.yaml:19:20: error: deployment.livenessProbe.periodSeconds: -5 is negative (Kubernetes "
        "requires 0 or more)"}},
      {{{"    path: /ready\n", "    path: ready\n"}},
       {"p.yaml:20:11: error: deployment.readinessProbe.path: \"ready\" is not a valid HTTP path "
        "(starting with \"/\")"}},
      {{{"  replicas: 2\n", "  replicas: 2\n  strategy: BlueGreen\n"}},
       {"p.yaml:17:13: error: deployment.strategy: \"BlueGreen\" is not one of RollingUpdate or "
        "Recreate"}},
      {{{"  port: 80\n", "  port: 80\n  type: clusterip\n"}},
       {"p.yaml:25:9: error: service.type: \"clusterip\" is not one of ClusterIP, NodePort, "
        "LoadBalancer or ExternalName; did you mean ClusterIP?"}},
      {{{"  port: 80\n", "  port: 80\n  type: ExternalName\n"}},
       {"p.yaml:25:9: error: service.type: ExternalName needs an external name, which "
        "project-ci.yaml cannot hold (Kubernetes: spec.externalName is required for this type)"}},
      // An empty host is the router's to fill in.
      {{{"",
         "route:\n  enabled: true\n  host: \"\"\n  tls:\n    enabled: true\n"
         "    termination: edge\n"}},
       {}},
      {{{"", "route:\n  enabled: true\n  host: Shop.example.com\n  tls:\n    enabled: true\n"}},
       {"p.yaml:27:9: error: route.host: \"Shop.example.com\" is not a valid DNS-1123 subdomain "
        "(at most 253 characters: lower-case letters, digits, '-' and '.', each dot-separated "
        "part starting and ending with a letter or digit)",
        "p.yaml:28:3: error: route.tls.termination: empty; a route with TLS needs edge, "
        "passthrough or reencrypt"}},
      {{{"", "route:\n  enabled: true\n  tls:\n    termination: Edge\n"}},
       {"p.yaml:28:18: error: route.tls.termination: \"Edge\" is not one of edge, passthrough or "
        "reencrypt; did you mean edge?"}},
      {{{"", "configmap:\n  enabled: true\n  data:\n    bad/key: x\n"}},
       {"p.yaml:28:5: error: configmap.data.bad/key: the key \"bad/key\" is not a valid "
        "config-map key (at most 253 letters, digits, '-', '_' or '.'; not '.', and not starting "
        "with '..')"}},
      {{{"  port: 8080\n", "  port: 8080\n  env:\n    - name: 1BAD\n      value: x\n"}},
       {"p.yaml:9:13: error: container.env[0].name: \"1BAD\" is not a valid environment variable "
        "name (letters, digits, '_', '-' or '.', not starting with a digit)"}},
      {{{"",
         "monitoring:\n  enabled: true\n  serviceMonitor:\n    enabled: true\n"
         "    interval: 30 seconds\n"}},
       {"p.yaml:29:15: error: monitoring.serviceMonitor.interval: \"30 seconds\" is not a valid "
        "Prometheus duration (such as 30s, 1m or 1h30m)"}},
      // The generator's own refusal of a value that would change its document.
      {{{"",
         "monitoring:\n  enabled: true\n  serviceMonitor:\n    enabled: true\n"
         "    path: \"/metrics #x\"\n"}},
       {"p.yaml:29:11: error: monitoring.serviceMonitor.path: \"/metrics #x\" holds \" #\", "
        "which would change the structure of the servicemonitor manifest (the generator refuses "
        "it)"}},
      // The same with a pod security profile, which the render applies to a
      // copy of the project: the finding's text outlives that copy.
      {{{"",
         "monitoring:\n  enabled: true\n  serviceMonitor:\n    enabled: true\n"
         "    path: \"/metrics #x\"\nsecurity:\n  podSecurityPolicy:\n    runAsNonRoot: true\n"}},
       {"p.yaml:29:11: error: monitoring.serviceMonitor.path: \"/metrics #x\" holds \" #\", "
        "which would change the structure of the servicemonitor manifest (the generator refuses "
        "it)"}},
      {{{"", "daemonset:\n  enabled: true\n  tolerations:\n    - operator: exists\n"}},
       {"p.yaml:28:17: error: daemonset.tolerations[0].operator: \"exists\" is not one of Exists "
        "or Equal; did you mean Exists?"}},
      {{{"  replicas: 2\n", "  replcas: 2\n"}},
       {"p.yaml:14:1: warning: deployment.replicas: 0 runs no pod",
        "p.yaml:16:3: error: deployment.replcas: unknown field; did you mean replicas?"}},
      {{{"", "cronjob:\n  enabled: true\n"}},
       {"p.yaml:25:1: error: cronjob.schedule: empty; a CronJob needs a schedule in cron syntax "
        "(such as \"0 2 * * *\")"}},
      // A key's line break stays escaped: one finding, one line.
      {{{"", "\"cron\\njob\": 1\n"}},
       {"p.yaml:25:1: error: cron\\njob: unknown field; did you mean cronjob?"}},
  });
}

// What would apply but likely fail or surprise.
// The environments section: any name, a known class, one way of naming the
// cluster, a namespace that is a DNS label and values whose paths exist.
TEST(ValidateTest, Environments) {
  // The first case must be clean: a list of contexts, approval off and `set` paths that name real
  // fields. The second gives three errors in file order. The third shows that each `set` key is
  // checked as a key path: a typo gets a suggestion, an environment may not set `environments`,
  // and the path must not go below a single value or stop at a section.
  expectCases({
      {{{"",
         "environments:\n  eu-prod:\n    class: prod\n    contexts: [eu, us]\n"
         "    approval: false\n    set:\n      deployment.replicas: 6\n"
         "      app.labels.tier: gold\n"}},
       {}},
      {{{"",
         "environments:\n  qa:\n    class: nonprd\n    context: a\n    contexts: [b]\n"
         "    namespace: QA\n"}},
       {"p.yaml:27:12: error: environments.qa.class: \"nonprd\" is not one of dev, nonprod or "
        "prod",
        "p.yaml:29:5: error: environments.qa.contexts: set context or contexts, not both",
        "p.yaml:30:16: error: environments.qa.namespace: \"QA\" is not a valid DNS-1123 label "
        "(at most 63 lower-case letters, digits or '-', starting and ending with a letter or "
        "digit)"}},
      {{{"",
         "environments:\n  qa:\n    set:\n      deployment.replcas: 2\n"
         "      environments.dev.context: x\n      container.port.x: 1\n"
         "      deployment: x\n"}},
       {"p.yaml:28:7: error: environments.qa.set.deployment.replcas: \"deployment.replcas\" "
        "names no field; did you mean deployment.replicas?",
        "p.yaml:29:7: error: environments.qa.set.environments.dev.context: an environment's "
        "values cannot change environments",
        "p.yaml:30:7: error: environments.qa.set.container.port.x: container.port holds a single "
        "value, not \"x\"",
        "p.yaml:31:7: error: environments.qa.set.deployment: deployment is a section: name one "
        "of its keys"}},
  });
}

// Warnings never make a project invalid. Several cases pair a warning with an error to show the
// boundary: an absent image is a warning at "container:" (4:1), while a written empty image is an
// error at the value (5:10).
TEST(ValidateTest, Warnings) {
  // Replacing "shop\n  tag: \"1.0\"\n" folds the tag into the image as "shop:1.0.0" and drops the
  // tag line, and this must produce no tag warning. The image warning's message quotes the image
  // and tag joined ("registry.example.com/Shop:1.0"), not the image key alone.
  expectCases({
      {{{"  tag: \"1.0\"\n", "  tag: ${BUILD_NUMBER}\n"}},
       {"p.yaml:6:8: warning: container.tag: \"${BUILD_NUMBER}\" is not expanded by quarvel; the "
        "cluster would pull it as written"}},
      {{{"  tag: \"1.0\"\n", "  tag: \"\"\n"}},
       {"p.yaml:6:8: warning: container.tag: empty; the cluster pulls the image's latest tag, "
        "which can change from one pull to the next"}},
      {{{"  tag: \"1.0\"\n", ""}},
       {"p.yaml:4:1: warning: container.tag: empty; the cluster pulls the image's latest tag, "
        "which can change from one pull to the next"}},
      {{{"shop\n  tag: \"1.0\"\n", "shop:1.0.0\n"}}, {}},  // the image carries its own tag
      {{{"  tag: \"1.0\"\n", "  tag: latest\n"}},
       {"p.yaml:6:8: warning: container.tag: latest can change from one pull to the next; pin a "
        "version"}},
      {{{"  image: registry.example.com/shop\n", "  image: registry.example.com/Shop\n"}},
       {"p.yaml:5:10: warning: container.image: \"registry.example.com/Shop:1.0\" is not a valid "
        "image reference ([registry/]name[:tag][@digest], the name in lower case); pulling it "
        "would fail"}},
      {{{"  image: registry.example.com/shop\n", ""}},
       {"p.yaml:4:1: warning: container.image: empty; the pods would have no image to run"}},
      {{{"  image: registry.example.com/shop\n", "  image: \"\"\n"}},
       {"p.yaml:5:10: error: container.image: empty; the pods would have no image to run "
        "(Kubernetes: a container's image is required)"}},
      {{{"  livenessProbe:\n    path: /health\n", ""}},
       {"p.yaml:14:1: warning: deployment.livenessProbe: absent; a container that hangs is never "
        "restarted"}},
      {{{"  readinessProbe:\n    path: /ready\n    port: 8080\n", ""}},
       {"p.yaml:14:1: warning: deployment.readinessProbe: absent; the service sends traffic to "
        "pods before they are ready"}},
      {{{"  replicas: 2\n", "  replicas: 0\n"}},
       {"p.yaml:16:13: warning: deployment.replicas: 0 runs no pod"}},
      {{{"      memory: 512Mi\n", ""}},
       {"p.yaml:11:5: warning: container.resources.limits: no memory limit; the container may "
        "take all that its node has"}},
      {{{"  enabled: true\n  port: 80\n", "  enabled: false\n"}}, {}},
      {{{"  enabled: true\n  port: 80\n", "  enabled: false\nroute:\n  enabled: true\n"}},
       {"p.yaml:25:12: warning: route.enabled: the route leads to the service, which is "
        "disabled: the router would answer 503"}},
      {{{"  enabled: true\n  port: 80\n",
         "  enabled: false\nmonitoring:\n  enabled: true\n  serviceMonitor:\n    enabled: true\n"}},
       {"p.yaml:27:14: warning: monitoring.serviceMonitor.enabled: the service monitor selects "
        "the service, which is disabled: nothing would be scraped"}},
      // Ports that leave the one the container listens on.
      {{{"    port: 8080\n", "    port: 9090\n"},
        {"  port: 80\n", "  port: 80\n  targetPort: 3000\n"}},
       {"p.yaml:21:11: warning: deployment.readinessProbe.port: 9090 is not the port the "
        "container listens on (container.port 8080): the probe would fail",
        "p.yaml:25:15: warning: service.targetPort: 3000 is not the port the container listens "
        "on (container.port 8080): the Service would send its traffic where nothing listens"}},
      // A template's spelling, which the project file does not read.
      {{{"", "security:\n  networkPolicy:\n    defaultDeny: true\n"}},
       {"p.yaml:26:3: warning: security.networkPolicy: the catalogue templates' spelling, which "
        "project-ci.yaml does not read; no manifest holds it: write it as networkPolicy"}},
  });
}

// A file that does not load is one error with the reader's own message.
TEST(ValidateTest, FilesThatDoNotLoad) {
  // `text` is a whole project, not an edit of kBase, because these texts must fail to load.
  struct LoadCase {
    std::string text;
    std::string want;
  };
  const LoadCase cases[] = {
      {"app: [unclosed\n", "p.yaml:1:1: error: yaml: line 1: did not find expected ',' or ']'"},
      {"app:\n  name: shop\ncontainer:\n  port: \"8080\"\n  tag: [1]\n",
       "p.yaml:4:9: error: container.port: yaml: unmarshal errors: line 4: cannot unmarshal "
       "!!str `8080` into int64; line 5: cannot unmarshal !!seq into string"},
      {"app:\n  name: a\n  name: b\n",
       "p.yaml:3:1: error: yaml: unmarshal errors: line 3: mapping key \"name\" already defined "
       "at line 2"},
  };
  // Each text must yield exactly that one formatted finding, not just contain it.
  for (const LoadCase& c : cases) {
    std::vector<std::string> got = lines(c.text);
    EXPECT_EQ(got, std::vector<std::string>{c.want}) << c.text;
  }
}

TEST(ValidateTest, FindingsComeInFileOrderAndAsJSON) {
  std::string text = with({{"  tag: \"1.0\"\n", "  tag: latest\n"}});
  // 13 is the length of "  replicas: 2", so exactly that key and value become "  replicas: -2" and
  // the line count stays the same.
  text = text.replace(text.find("  replicas: 2"), 13, "  replicas: -2");
  // The first 18 characters are "app:\n" (5) and "  name: shop\n" (13). They are swapped for two
  // lines that misspell the key, so every later line keeps its number. The result holds an absent
  // app.name, an unknown app.nme, the tag warning and the negative replicas.
  std::vector<Finding> findings = ValidateText("app:\n  nme: x\n" + text.substr(18), "f.yaml");
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0].field, "app.name");  // absent: at its parent, line 1
  EXPECT_EQ(findings[1].field, "app.nme");   // line 2
  EXPECT_EQ(findings[2].field, "container.tag");
  EXPECT_EQ(findings[3].field, "deployment.replicas");

  // The JSON must parse as an array, with one object per finding.
  nlohmann::json parsed = nlohmann::json::parse(FindingsJSON(findings));
  ASSERT_EQ(parsed.size(), 4u);
  // A value written in the file has no override, so its object has exactly these six keys and no
  // "origin".
  EXPECT_EQ(parsed[2], nlohmann::json({{"file", "f.yaml"},
                                       {"line", 6},
                                       {"column", 8},
                                       {"severity", "warning"},
                                       {"field", "container.tag"},
                                       {"message", findings[2].message}}));
  // No findings still gives a valid JSON array followed by a line break.
  EXPECT_EQ(FindingsJSON({}), "[]\n");
  // `Count` adds "s" for every count but 1, zero included.
  EXPECT_EQ(Count(1, "error"), "1 error");
  EXPECT_EQ(Count(0, "warning"), "0 warnings");
}

TEST(ValidateTest, AliasesAndMergeKeysAreReadAsTheLoaderReadsThem) {
  // `base` is only an anchor, but it is still a top-level key the project does not know. The merge
  // key `<<` brings its `replicas: -1` into deployment.
  std::string text =
      "base: &base\n  enabled: true\n  replicas: -1\n"
      "app:\n  name: shop\ncontainer:\n  port: 8080\ndeployment:\n  <<: *base\n"
      "  livenessProbe: {path: /h}\n"
      "  readinessProbe: {path: /r}\n";
  // Warnings are dropped, such as those for the missing image and tag, so that only the two errors
  // are compared.
  std::vector<std::string> got;
  for (const Finding& f : ValidateText(text, "m.yaml")) {
    if (f.severity == Severity::Error) got.push_back(FormatFinding(f));
  }
  // The merged value's error is placed where the value is written, inside the anchor at 3:13, not
  // at the "<<" line. The unknown-field message lists the known top-level keys in this order when
  // no key is near enough to suggest.
  EXPECT_EQ(
      got, (std::vector<std::string>{
               "m.yaml:1:1: error: base: unknown field (known here: app, container, "
               "deployment, statefulset, cronjob, service, ingress, route, daemonset, autoscaling, "
               "podDisruptionBudget, serviceAccount, storage, networkPolicy, security, configmap, "
               "secrets, "
               "monitoring, "
               "environments, policy, release)",
               "m.yaml:3:13: error: deployment.replicas: -1 is negative (Kubernetes "
               "requires 0 or more)"}));
}

// Every catalogue template, as init writes it, and the plain road are valid.
TEST(ValidateTest, CatalogueAndDefaultsAreValid) {
  // Each config is written out as text and validated again, so the writer's output goes through
  // the same reading as a user's file. Any finding that is not a warning fails the test and is
  // printed.
  auto expectValid = [](const types::ProjectConfig& config, const std::string& label) {
    for (const Finding& f : ValidateText(yaml::WriteRecord(config), label)) {
      EXPECT_EQ(f.severity, Severity::Warning) << FormatFinding(f);
    }
  };
  std::size_t count = 0;
  // Every category and every template name is used, with the same project name, namespace,
  // registry and domain.
  for (const auto& [category, names] : templates::ListTemplates()) {
    for (const std::string& name : names) {
      auto config = templates::LoadTemplate(
          name, templates::NewTemplateData("demo", "demo", types::kDefaultRegistry,
                                           types::kDefaultDomain));
      ASSERT_TRUE(config) << name << ": " << config.error().what();
      expectValid(*config, name);
      ++count;
    }
  }
  // The count is exact: adding or removing a catalogue template must change this number too.
  EXPECT_EQ(count, 17u);
  // The defaults with the web-app template applied, not loaded from a catalogue file: this is the
  // path taken without a catalogue.
  types::ProjectConfig plain = types::NewProjectConfig();
  types::ApplyTemplate(plain, "web-app", "demo", "demo");
  expectValid(plain, "plain");

  // The shipped example is read from the source tree. It must give exactly one finding: the
  // warning for its unexpanded build-number tag at 7:8.
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/examples/shop/project-ci.yaml");
  std::stringstream example;
  example << in.rdbuf();
  EXPECT_EQ(lines(example.str()),
            std::vector<std::string>{"p.yaml:7:8: warning: container.tag: \"${BUILD_NUMBER}\" is "
                                     "not expanded by quarvel; the cluster would pull it as "
                                     "written"});
}

TEST(ValidateTest, RefuseWritesErrorsAndOnRequestWarnings) {
  std::vector<Finding> findings = ValidateText(
      with({{"  tag: \"1.0\"\n", "  tag: latest\n"}, {"  port: 8080\n", "  port: 0x10000\n"}}),
      "p.yaml");
  const std::string warning =
      "p.yaml:6:8: warning: container.tag: latest can change from one pull to the next; pin a "
      "version\n";
  const std::string error =
      "p.yaml:7:9: error: container.port: 65536 is not a valid port (1-65535)\n";
  // With and without warnings the result is the same failure, counting only errors. The warning is
  // written before the error only when asked, keeping file order.
  for (bool warnings : {false, true}) {
    std::ostringstream err;
    Status s = Refuse(findings, err, warnings);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().what(), "invalid configuration: 1 error (see quarvel validate)");
    EXPECT_EQ(err.str(), (warnings ? warning : "") + error);
  }
  std::ostringstream err;
  // The warning alone passes, yet it is still written, because `warnings` is true.
  EXPECT_TRUE(Refuse({findings[0]}, err, true));  // warnings alone pass
  EXPECT_EQ(err.str(), warning);
}

}  // namespace
}  // namespace quarvel::validate

namespace quarvel::validate {
namespace {

// Same as `lines`, but the findings name "s.yaml".
std::vector<std::string> findings(const std::string& text) {
  std::vector<std::string> out;
  for (const Finding& f : ValidateText(text, "s.yaml")) out.push_back(FormatFinding(f));
  return out;
}

// The Kubernetes rules of the sections beyond the first six kinds, and the
// catalogue keys that are no part of the model.
TEST(ValidateSectionsTest, RefusalsAndWarnings) {
  const std::string app =
      "app:\n  name: shop\n  namespace: ns\ncontainer:\n  image: img\n  tag: \"1\"\n";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"cronjob:\n  enabled: true\n  schedule: \"61 * * * *\"\n",
       {"s.yaml:9:13: error: cronjob.schedule: \"61 * * * *\" is not a valid cron schedule "
        "(minute, hour, day of month, month and day of week, such as \"0 2 * * *\", or @hourly, "
        "@daily, @weekly, @monthly, @yearly)"}},
      {"cronjob:\n  enabled: true\n  schedule: \"@daily\"\n", {}},
      {"podDisruptionBudget:\n  enabled: true\n  minAvailable: 2\n  maxUnavailable: 1\n",
       {"s.yaml:10:19: error: podDisruptionBudget.maxUnavailable: set together with "
        "minAvailable; Kubernetes takes one of the two"}},
      {"podDisruptionBudget:\n  enabled: true\n  minAvailable: \"150%\"\n",
       {"s.yaml:9:17: error: podDisruptionBudget.minAvailable: \"150%\" is more than 100%"}},
      {"storage:\n  claims:\n    - name: cache\n      size: 10 GB\n",
       {"s.yaml:10:13: error: storage.claims[0].size: \"10 GB\" is not a valid Kubernetes quantity "
        "(a number of 0 or more with an optional suffix, such as 500m, 2, 512Mi or 1Gi)"}},
      {"statefulset:\n  enabled: true\n  volumeClaimTemplate:\n    storageClass: fast\n",
       {"s.yaml:9:3: error: statefulset.volumeClaimTemplate.size: empty; a claim needs the "
        "storage it requests (such as 10Gi)"}},
      {"autoscaling:\n  enabled: true\n  minReplicas: 5\n  maxReplicas: 2\n",
       {"s.yaml:8:12: warning: autoscaling.enabled: no Deployment or StatefulSet is enabled: "
        "there is nothing to scale, and no autoscaler is rendered",
        "s.yaml:9:16: error: autoscaling.minReplicas: 5 is more than maxReplicas 2"}},
      {"ingress:\n  enabled: true\n  hosts:\n    - host: Shop.example.com\n",
       {"s.yaml:8:12: warning: ingress.enabled: the ingress leads to the service, which is "
        "disabled: requests would find no backend",
        "s.yaml:10:13: error: ingress.hosts[0].host: \"Shop.example.com\" is not a valid host "
        "name (a DNS-1123 subdomain in lower case, optionally starting with \"*.\")"}},
      {"  volumeMounts:\n    - name: logs\n      mountPath: /var/log\n"
       "daemonset:\n  enabled: true\n",
       {"s.yaml:8:13: error: container.volumeMounts[0].name: \"logs\" is no volume of the "
        "daemonset's pod (add it to daemonset.volumes)"}},
      {"aws:\n  region: us-west-2\n",
       {"s.yaml:7:1: warning: aws: not rendered by quarvel (cluster infrastructure); no manifest "
        "holds it"}},
  };
  // Each section is checked on its own after the same prefix, and the whole list of findings must
  // match.
  for (const auto& [section, want] : cases) {
    EXPECT_EQ(findings(app + section), want) << section;
  }
}

TEST(ValidateSectionsTest, SecurityProfileAndNetworkPolicy) {
  // The container (lines 4-6) and a Deployment of one pod (7-9) before each case.
  const std::string app =
      "app:\n  name: shop\n  namespace: ns\ncontainer:\n  image: img\n  tag: \"1\"\n";
  // A Deployment of one pod gives the pod-level rules a container to judge.
  const std::string deployment = "deployment:\n  enabled: true\n  replicas: 1\n";
  // The findings of the rules under test, without the Deployment's own warnings.
  auto ofSecurity = [](const std::vector<std::string>& all) {
    std::vector<std::string> kept;
    for (const std::string& f : all) {
      if (f.find(": warning: container.resources") == std::string::npos &&
          f.find("Probe: absent") == std::string::npos) {
        kept.push_back(f);
      }
    }
    return kept;
  };
  // In the second case the container's own runAsUser 0 wins over the profile's 1000. The error is
  // placed at the container's value (8:16), because those two lines come before the Deployment.
  // The two ingress-port cases contrast a rule that lists only TCP 8080 and UDP 3000, which misses
  // TCP 3000, with rules that allow the port by number, by the range 2000-4000, or by naming no
  // port.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      // Root and non-root from the profile, and from the container over the profile.
      {deployment + "security:\n  podSecurityPolicy:\n    runAsNonRoot: true\n    runAsUser: 0\n",
       {"s.yaml:13:16: error: security.podSecurityPolicy.runAsUser: 0 is root, and "
        "security.podSecurityPolicy.runAsNonRoot refuses to start the deployment's container as "
        "root: the pod would never run"}},
      {"  securityContext:\n    runAsUser: 0\n" + deployment +
           "security:\n  podSecurityPolicy:\n    runAsNonRoot: true\n    runAsUser: 1000\n",
       {"s.yaml:8:16: error: container.securityContext.runAsUser: 0 is root, and "
        "security.podSecurityPolicy.runAsNonRoot refuses to start the deployment's container as "
        "root: the pod would never run"}},
      {deployment + "security:\n  podSecurityPolicy:\n    runAsNonRoot: false\n    runAsUser: 0\n",
       {}},
      // The allowed volume kinds against the pods' volumes.
      {deployment + "  volumes:\n    - name: logs\n      hostPath:\n        path: /var/log\n"
                    "security:\n  podSecurityPolicy:\n    volumes: [configMap, secret]\n",
       {"s.yaml:12:7: error: deployment.volumes[0].hostPath: a hostPath volume, which "
        "security.podSecurityPolicy.volumes does not allow (configMap, secret)"}},
      {deployment + "security:\n  podSecurityPolicy:\n    readOnlyRootFilesystem: true\n"
                    "    volumes: [configMap, secret, emptyDir]\n",
       {}},
      // A policy that lets nothing in, with a Route in front of the pods.
      {deployment + "service:\n  enabled: true\n  port: 80\nroute:\n  enabled: true\n  host: "
                    "shop.example.com\n"
                    "networkPolicy:\n  defaultDeny: true\n",
       {"s.yaml:17:16: warning: networkPolicy.defaultDeny: the network policy denies all "
        "ingress, so the Route (route.enabled) reaches no pod: add an ingress rule from the "
        "router's namespace"}},
      {deployment + "service:\n  enabled: true\n  port: 80\nroute:\n  enabled: true\n  host: "
                    "shop.example.com\n"
                    "networkPolicy:\n  defaultDeny: true\n  ingress:\n    - from:\n"
                    "        - namespaceSelector:\n            matchLabels:\n              router: "
                    "\"yes\"\n",
       {}},
      // An ingress rule that leaves out the container's port, and ones that
      // let it in by number, by range or as every port.
      {"  port: 3000\n" + deployment +
           "networkPolicy:\n  ingress:\n    - ports:\n        - protocol: TCP\n"
           "          port: 8080\n        - protocol: UDP\n          port: 3000\n",
       {"s.yaml:13:7: warning: networkPolicy.ingress[0].ports: the rule leaves out TCP 3000, the "
        "port the container listens on (container.port), so it lets nothing in to the pods: "
        "allow port 3000"}},
      {"  port: 3000\n" + deployment +
           "networkPolicy:\n  ingress:\n    - ports:\n        - port: 3000\n"
           "    - ports:\n        - port: 2000\n          endPort: 4000\n"
           "    - ports:\n        - protocol: TCP\n",
       {}},
  };
  for (const auto& [section, want] : cases) {
    EXPECT_EQ(ofSecurity(findings(app + section)), want) << section;
  }
}

// A file of many faults of one kind shows the first 100 of each and counts
// the rest, so its report stays readable; other kinds are not held back.
TEST(ValidateTest, FindingsOfOneRuleStopAtAHundredWithACount) {
  std::string text = "app:\n  name: shop\n";
  for (int i = 0; i < 250; ++i) text += fmt::format("k{}: 1\n", i);
  text += "container:\n  env:\n";
  for (int i = 0; i < 101; ++i) text += fmt::format("    - name: \"bad {}\"\n", i);
  // An error of a third rule after both floods, to show that one rule's cap does not hold back the
  // others.
  text += "service:\n  type: Other\n";
  std::vector<Finding> found = ValidateText(text, "p.yaml");
  std::size_t unknown = 0;
  std::size_t envNames = 0;
  std::vector<const Finding*> rests;
  for (const Finding& f : found) {
    // The summary findings are told apart by `hidden`; the shown findings of each rule are counted
    // by their field path.
    if (f.hidden > 0) rests.push_back(&f);
    if (f.field.rfind('k', 0) == 0) ++unknown;
    if (f.field.rfind("container.env[", 0) == 0) ++envNames;
  }
  EXPECT_EQ(unknown, 100);
  EXPECT_EQ(envNames, 100);
  // One summary for each rule over the cap, in file order: the unknown keys first, then the env
  // names.
  ASSERT_EQ(rests.size(), 2);
  EXPECT_EQ(FormatFinding(*rests[0]),
            "p.yaml:103:1: error: 150 more errors not shown: only the first 100 of one kind are "
            "(unknown field)");
  EXPECT_EQ(FormatFinding(*rests[1]),
            "p.yaml:355:13: error: 1 more error not shown: only the first 100 of one kind are "
            "(container.env[].name)");
  // The service.type error must still appear after the other rules have hit their caps.
  const auto type = std::find_if(found.begin(), found.end(),
                                 [](const Finding& f) { return f.field == "service.type"; });
  EXPECT_NE(type, found.end());
}

}  // namespace
}  // namespace quarvel::validate
