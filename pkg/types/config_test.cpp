/*
 * Tests the project record's written YAML form and the helpers around it: which fields the writer
 * keeps and which it omits, how lists and maps are laid out, round trips through yaml::DecodeInto,
 * the order and classes of environments, the reflect descriptions, and ApplyTemplate's profiles.
 * Most tests start from shop() and compare yaml::WriteRecord output with literal YAML. Some
 * compare the whole text; others look for a fragment with find or compare the file's tail. Exact
 * comparisons break whenever a default, a key, a field order or an omission mark changes.
 */
#include "pkg/types/config.hpp"

#include <gtest/gtest.h>

#include "internal/yaml/yaml.hpp"

namespace quarvel::types {
namespace {

// NewProjectConfig's defaults plus the three fields the zero record leaves empty. Written output
// then shows a real name, namespace and image instead of "".
ProjectConfig shop() {
  ProjectConfig c = NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "shop-image";
  return c;
}

// The container section as the defaults write it. ephemeralStorage, imagePullPolicy,
// securityContext and volumeMounts do not appear because they are empty and omitted. The list test
// checks that env follows this block directly.
constexpr const char* kContainerBlock = R"(container:
  image: shop-image
  tag: ${BUILD_NUMBER}
  port: 8080
  resources:
    requests:
      cpu: 100m
      memory: 128Mi
    limits:
      cpu: 500m
      memory: 512Mi
)";

// The last section a default record writes. Every section declared after monitoring (environments,
// policy and the rest) writes nothing while it is empty, which is why the output ends here.
constexpr const char* kTail = R"(monitoring:
  enabled: false
  serviceMonitor:
    enabled: false
    path: /metrics
    interval: 30s
)";

// version is written because its default is non-empty. maxUnavailable and maxSurge vanish at zero.
// The default route's TLS block appears because it is enabled.
TEST(ProjectConfigTest, DefaultsAreWrittenInTheFileFormat) {
  std::string expected = std::string(R"(app:
  name: shop
  version: 1.0.0
  namespace: default
)") + kContainerBlock + R"(deployment:
  enabled: true
  replicas: 3
  strategy: RollingUpdate
  livenessProbe:
    path: /health
    port: 8080
    initialDelaySeconds: 30
    periodSeconds: 10
  readinessProbe:
    path: /ready
    port: 8080
    initialDelaySeconds: 5
    periodSeconds: 5
service:
  enabled: true
  type: ClusterIP
  port: 80
  targetPort: 8080
route:
  enabled: false
  tls:
    enabled: true
    termination: edge
daemonset:
  enabled: false
configmap:
  enabled: false
)" + kTail;
  EXPECT_EQ(yaml::WriteRecord(shop()), expected);
}

TEST(ProjectConfigTest, ListsAreWrittenUnderTheirKeys) {
  ProjectConfig c = shop();
  // An item without valueFrom writes only name and value.
  c.Container.Env.push_back({"LOG_LEVEL", "debug", std::nullopt});
  // mount is written, but envFrom false is omitted.
  c.Secrets.push_back({"db-credentials", "/etc/db", false});
  // The empty mount is omitted and envFrom true is written.
  c.Secrets.push_back({"api-keys", "", true});
  std::string out = yaml::WriteRecord(c);

  std::string container = std::string(kContainerBlock) + R"(  env:
    - name: LOG_LEVEL
      value: debug
deployment:
)";
  EXPECT_NE(out.find(container), std::string::npos) << out;
  std::string end = R"(configmap:
  enabled: false
secrets:
  - name: db-credentials
    mount: /etc/db
  - name: api-keys
    envFrom: true
)" + std::string(kTail);
  // Guards substr below: a shorter output would make the subtraction wrap around.
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

// The zero record shows every omission mark at once: what stays is exactly
// the unmarked fields.
TEST(ProjectConfigTest, ZeroRecordKeepsOnlyUnmarkedFields) {
  // Only the fields without kOmitEmpty survive here: names, image, tag, port, cpu and memory, the
  // deployment's three fields and each section's enabled flag. Fields such as version, labels,
  // probes and the secrets list disappear.
  EXPECT_EQ(yaml::WriteRecord(ProjectConfig{}), R"(app:
  name: ""
  namespace: ""
container:
  image: ""
  tag: ""
  port: 0
  resources:
    requests:
      cpu: ""
      memory: ""
    limits:
      cpu: ""
      memory: ""
deployment:
  enabled: false
  replicas: 0
  strategy: ""
service:
  enabled: false
route:
  enabled: false
daemonset:
  enabled: false
configmap:
  enabled: false
monitoring:
  enabled: false
)");

  // Present optional records and list items show the marks further down.
  ProjectConfig c;
  // name stays as "" because it is unmarked, and the empty value is dropped. Inside secretKeyRef,
  // name is written empty next to key k.
  c.Container.Env.push_back({"", "", EnvVarSource{SecretKeySelector{"", "k"}}});
  // path and port are written even at 0, while the two timing fields at 0 are dropped.
  c.Deployment.LivenessProbe = ProbeConfig{"/live", 0, 0, 0};
  // Every toleration field is marked in pod.cpp, so only effect remains.
  c.DaemonSet.Tolerations.push_back({"", "", "", "NoSchedule", {}});
  // A default SecretRef writes just name: "".
  c.Secrets.emplace_back();
  std::string out = yaml::WriteRecord(c);
  for (const char* part : {R"(  env:
    - name: ""
      valueFrom:
        secretKeyRef:
          name: ""
          key: k
deployment:
  enabled: false
  replicas: 0
  strategy: ""
  livenessProbe:
    path: /live
    port: 0
service:
)",
                           R"(daemonset:
  enabled: false
  tolerations:
    - effect: NoSchedule
configmap:
  enabled: false
secrets:
  - name: ""
monitoring:
)"}) {
    EXPECT_NE(out.find(part), std::string::npos) << out;
  }
}

TEST(ProjectConfigTest, NestedRecordsAndTheirMarksRoundTrip) {
  ProjectConfig c = shop();
  c.App.Labels = {{"team", "web"}, {"tier", "true"}};
  c.Container.Env.push_back({"DB_PASSWORD", "", EnvVarSource{SecretKeySelector{"db", "password"}}});
  c.Deployment.MaxUnavailable = 1;
  c.Deployment.MaxSurge = 2;
  // TLS at its zero value makes the whole tls key disappear, as the find below checks.
  c.Route = {true, "shop.apps", {false, ""}};
  c.DaemonSet.Enabled = true;
  c.DaemonSet.NodeSelector = {{"disk", "ssd"}};
  c.DaemonSet.Tolerations = {{"dedicated", "Equal", "", "NoSchedule", {}}};
  // A data value with newlines must come back byte for byte through the decode.
  c.ConfigMap = {true, {{"app.properties", "a=1\nb=2\n"}}, "/etc/app", true};
  std::string out = yaml::WriteRecord(c);
  EXPECT_EQ(out.find("tls:"), std::string::npos) << out;
  EXPECT_NE(out.find(R"(      valueFrom:
        secretKeyRef:
          name: db
          key: password
)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"(  tolerations:
    - key: dedicated
      operator: Equal
      effect: NoSchedule
)"),
            std::string::npos)
      << out;

  // Decodes into a zero record and compares with the defaulted operator==, which covers every
  // field. Anything written wrongly or dropped while non-zero fails here.
  ProjectConfig back;
  ASSERT_TRUE(yaml::DecodeInto(out, back));
  EXPECT_EQ(back, c);
}

// Environments of any name are a map of records: the built-in names come
// first in governance's order, as the record of dev, staging and prod wrote
// them, then the others by name; each environment's fields round-trip.
TEST(ProjectConfigTest, EnvironmentsAreWrittenInGovernanceOrder) {
  // The names are declared out of order on purpose; the map's EnvironmentOrder comparator reorders
  // them when written.
  const std::string text =
      "environments:\n"
      "  qa:\n"
      "    class: nonprod\n"
      "    namespace: shop-qa\n"
      "  prod:\n"
      "    context: prod-cluster\n"
      "    namespace: shop\n"
      "  eu-prod:\n"
      "    class: prod\n"
      "    contexts:\n"
      "      - eu\n"
      "      - us\n"
      "    approval: false\n"
      "    set:\n"
      "      app.labels.tier: gold\n"
      "      deployment.replicas: \"6\"\n"
      "  staging:\n"
      "    context: staging-cluster\n"
      "  dev:\n"
      "    context: dev-cluster\n"
      "    namespace: shop-dev\n";
  ProjectConfig c;
  ASSERT_TRUE(yaml::DecodeInto(text, c));
  ASSERT_EQ(c.Environments.size(), 5u);
  EXPECT_EQ(c.Environments["eu-prod"].Contexts, (std::vector<std::string>{"eu", "us"}));
  EXPECT_EQ(c.Environments["eu-prod"].Approval, std::optional<bool>(false));
  // The quoted "6" stays a string in the StringMap.
  EXPECT_EQ(c.Environments["eu-prod"].Set.at("deployment.replicas"), "6");
  std::string out = yaml::WriteRecord(c);
  // Cuts the environments section up to a following policy key, or to the end when none follows.
  const std::string section = out.substr(out.find("environments:"));
  EXPECT_EQ(section.substr(0, section.find("\npolicy") == std::string::npos
                                  ? section.size()
                                  : section.find("\npolicy") + 1),
            "environments:\n"
            "  dev:\n"
            "    context: dev-cluster\n"
            "    namespace: shop-dev\n"
            "  staging:\n"
            "    context: staging-cluster\n"
            "  prod:\n"
            "    context: prod-cluster\n"
            "    namespace: shop\n"
            "  eu-prod:\n"
            "    class: prod\n"
            "    contexts:\n"
            "      - eu\n"
            "      - us\n"
            "    approval: false\n"
            "    set:\n"
            "      app.labels.tier: gold\n"
            "      deployment.replicas: \"6\"\n"
            "  qa:\n"
            "    class: nonprod\n"
            "    namespace: shop-qa\n");
  ProjectConfig back;
  ASSERT_TRUE(yaml::DecodeInto(out, back));
  EXPECT_EQ(back, c);
  // staging declares no class and is not named dev or prod, so it is nonprod. eu-prod declares
  // prod. "PROD" matches nothing because names are compared exactly.
  EXPECT_EQ(ClassOf(c, "dev"), "dev");
  EXPECT_EQ(ClassOf(c, "staging"), "nonprod");
  EXPECT_EQ(ClassOf(c, "eu-prod"), "prod");
  EXPECT_EQ(ClassOf(c, "PROD"), "nonprod");
  EXPECT_TRUE(KnownEnvironment(c, "staging"));
  // "prd" is neither built in nor declared.
  EXPECT_FALSE(KnownEnvironment(c, "prd"));
}

TEST(ProjectConfigTest, DescriptionsCarryTemplateNamesAndTypeNames) {
  const reflect::Type& t = ProjectConfig::Reflect();
  // Lists are named with a "[]" prefix and optional records with a "*" prefix. Keys such as
  // "daemonset" lead back to template names such as DaemonSet.
  EXPECT_EQ(t.name, "types.ProjectConfig");
  EXPECT_EQ(t.FieldByKey("daemonset")->name, "DaemonSet");
  EXPECT_EQ(t.FieldByName("Secrets")->type->name, "[]types.SecretRef");
  const reflect::Type& d = DeploymentConfig::Reflect();
  EXPECT_EQ(d.FieldByName("LivenessProbe")->type->name, "*types.ProbeConfig");
  EXPECT_EQ(ContainerConfig::Reflect().FieldByName("Env")->type->name,
            "[]types.EnvironmentVariable");
  EXPECT_EQ(ResourceList::Reflect().FieldByName("CPU")->key, "cpu");
}

// before switches deployment off, route and daemonset on, and gives the route a host, so every
// profile has something to override. Unknown types, including "Web-App" in other capitals and "",
// keep those values. They still get the name, namespace and image, and service keeps its default
// true. Only web-app replaces the host, with name plus kDefaultDomain. Because expected starts as
// a copy of before, any other field ApplyTemplate touched would fail the comparison.
TEST(ApplyTemplateTest, ProfilesSwitchSectionsOnly) {
  struct Case {
    AppType type;
    bool deployment, service, route, daemonset;
    std::string host;
  } cases[] = {
      {"web-app", true, true, true, false, "shop.apps.example.com"},
      {"api-service", true, true, false, false, "kept.example"},
      {"worker", true, false, false, false, "kept.example"},
      {"daemon", false, false, false, true, "kept.example"},
      {"Web-App", false, true, true, true, "kept.example"},
      {"", false, true, true, true, "kept.example"},
  };
  for (const auto& c : cases) {
    ProjectConfig before = NewProjectConfig();
    before.Deployment.Enabled = false;
    before.Route = {true, "kept.example", {true, "edge"}};
    before.DaemonSet.Enabled = true;
    ProjectConfig cfg = before;
    ApplyTemplate(cfg, c.type, "shop", "team-a");

    ProjectConfig expected = before;
    expected.App.Name = "shop";
    expected.App.Namespace = "team-a";
    expected.Container.Image = "registry.example.com/shop";
    expected.Deployment.Enabled = c.deployment;
    expected.Service.Enabled = c.service;
    expected.Route.Enabled = c.route;
    expected.DaemonSet.Enabled = c.daemonset;
    expected.Route.Host = c.host;
    EXPECT_EQ(cfg, expected) << "type " << c.type;
  }
  // The member form forwards to the free function; the worker profile turns the service off.
  ProjectConfig member = NewProjectConfig();
  member.ApplyTemplate("worker", "w", "ns");
  EXPECT_FALSE(member.Service.Enabled);
}

}  // namespace
}  // namespace quarvel::types
