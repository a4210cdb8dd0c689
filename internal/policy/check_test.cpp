/*
 * Evaluates policies over manifest text built from one Deployment that passes every object check,
 * each case editing it with one text replacement. linesOf parses the text, runs Evaluate and
 * formats each violation with ViolationLine, so expectations compare the exact printed lines in
 * report order. Further tests cover context-driven SOX checks, target selection, refusal of
 * unknown or invalid policies, quantity and retention parsing, and ProjectKeyOf's mapping of
 * rendered field paths to project keys.
 */
#include "internal/policy/check.hpp"

#include <gtest/gtest.h>

#include "internal/policy/checks.hpp"
#include "internal/policy/run.hpp"
#include "internal/policy/source.hpp"

namespace quarvel::policy {
namespace {

// A Deployment that every check but the cluster-wide ones accepts; each case
// below changes one thing.
constexpr std::string_view kGoodDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: web
  namespace: shop
  labels:
    app: web
    data-classification: internal
spec:
  template:
    metadata:
      labels:
        app: web
    spec:
      securityContext:
        runAsNonRoot: true
        seccompProfile:
          type: RuntimeDefault
      containers:
      - name: web
        image: registry.example.com/web:1
        env:
        - name: DB_PASSWORD
          valueFrom:
            secretKeyRef:
              name: db
              key: password
        - name: LOG_LEVEL
          value: info
        securityContext:
          allowPrivilegeEscalation: false
          capabilities:
            drop: ["ALL"]
        resources:
          requests:
            cpu: 100m
            memory: 128Mi
          limits:
            cpu: 500m
            memory: 512Mi
---
)";

// Replaces only the first occurrence. A missing `what` records a test failure, so a stale case
// cannot silently pass on the unchanged manifest.
std::string replaced(std::string_view from, std::string_view what, std::string_view with) {
  std::string text(from);
  std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// Policies of type "security" with no targets, so every object is considered; enforcement defaults
// to "deny".
PolicyConfig policyOf(std::string name, yaml::Map parameters = {},
                      std::string enforcement = "deny") {
  return PolicyConfig{
      std::move(name), "security", std::move(enforcement), {}, std::move(parameters)};
}

// On a parse or evaluation failure it records the failure and returns no lines. The failure must
// be caught there, since an empty result would otherwise match an expected empty list.
std::vector<std::string> linesOf(const std::vector<PolicyConfig>& policies,
                                 std::string_view manifests, const CheckContext& context = {}) {
  auto objects = ParseObjects(manifests);
  EXPECT_TRUE(objects) << objects.error().what();
  if (!objects) return {};
  auto report = Evaluate(policies, *objects, context);
  EXPECT_TRUE(report) << report.error().what();
  if (!report) return {};
  std::vector<std::string> lines;
  for (const Violation& v : report->Violations) lines.push_back(ViolationLine(v));
  return lines;
}

yaml::Value text(std::string s) { return yaml::Value{std::move(s)}; }

TEST(ChecksTest, TheGoodDeploymentPassesEveryObjectCheck) {
  // These policies cover the object-level checks that need no other object and no context.
  // Network-policies needs a NetworkPolicy in the manifests, and the SOX checks read the
  // CheckContext.
  std::vector<PolicyConfig> all = {
      policyOf("pod-security-standards", {{"level", text("restricted")}}),
      policyOf("resource-quotas"),
      policyOf("cpu-limits", {{"maxCPU", text("1")}}),
      policyOf("memory-limits", {{"maxMemory", text("1Gi")}}),
      policyOf("pci-encryption"),
      policyOf("gdpr-data-classification"),
  };
  EXPECT_EQ(linesOf(all, kGoodDeployment), std::vector<std::string>{});
}

// One rule broken at a time: the exact line each check reports.
TEST(ChecksTest, EachCheckReportsTheOneRuleBroken) {
  const std::string container = "spec.template.spec.containers[0]";
  struct Case {
    PolicyConfig policy;
    std::string what;
    std::string with;
    std::string line;
  };
  // The memory-limits case raises the first "memory: 128Mi" it finds, the request, above the 512Mi
  // limit. An empty `what` runs the Deployment unchanged: its 500m limit exceeds a 250m maxCPU,
  // and no NetworkPolicy exists.
  const std::vector<Case> cases = {
      {policyOf("pod-security-standards"),
       "      containers:", "      hostNetwork: true\n      containers:",
       "❌ deny pod-security-standards Deployment/web spec.template.spec.hostNetwork: host "
       "namespaces are not allowed"},
      {policyOf("pod-security-standards"), "          allowPrivilegeEscalation: false",
       "          privileged: true",
       "❌ deny pod-security-standards Deployment/web " + container +
           ".securityContext.privileged: privileged containers are not allowed"},
      {policyOf("pod-security-standards", {{"level", text("restricted")}}),
       "          allowPrivilegeEscalation: false", "          allowPrivilegeEscalation: true",
       "❌ deny pod-security-standards Deployment/web " + container +
           ".securityContext.allowPrivilegeEscalation: must be false"},
      {policyOf("pod-security-standards", {{"level", text("restricted")}}),
       "        runAsNonRoot: true", "        runAsNonRoot: false",
       "❌ deny pod-security-standards Deployment/web " + container +
           ".securityContext.runAsNonRoot: must be true (run as non-root)"},
      {policyOf("cpu-limits", {}, "warn"), "            cpu: 500m\n", "",
       "⚠️ warn cpu-limits Deployment/web " + container +
           ".resources.limits.cpu: no cpu limit"},
      {policyOf("cpu-limits", {{"maxCPU", text("250m")}}), "", "",
       "❌ deny cpu-limits Deployment/web " + container +
           ".resources.limits.cpu: limit 500m is above the policy's maxCPU 250m"},
      {policyOf("memory-limits"), "memory: 128Mi", "memory: 1Gi",
       "❌ deny memory-limits Deployment/web " + container +
           ".resources.requests.memory: request 1Gi is above the limit 512Mi"},
      {policyOf("resource-quotas"), "            memory: 128Mi\n", "",
       "❌ deny resource-quotas Deployment/web " + container +
           ".resources.requests.memory: no memory request"},
      {policyOf("pci-encryption"), "value: info",
       "value: info\n        - name: API_TOKEN\n          value: abc",
       "❌ deny pci-encryption Deployment/web " + container +
           ".env[2].value: API_TOKEN holds a plain value; use a secret reference"},
      {policyOf("gdpr-data-classification"), "    data-classification: internal\n", "",
       "❌ deny gdpr-data-classification Deployment/web metadata.labels: no data-classification "
       "label"},
      {policyOf("network-policies"), "", "",
       "❌ deny network-policies Deployment/web spec.template.metadata.labels: no NetworkPolicy "
       "selects these pods"},
  };
  for (const Case& c : cases) {
    std::string manifests =
        c.what.empty() ? std::string(kGoodDeployment) : replaced(kGoodDeployment, c.what, c.with);
    // Each case evaluates one policy, so exactly one line is expected and the expected line labels
    // any mismatch.
    EXPECT_EQ(linesOf({c.policy}, manifests), std::vector<std::string>{c.line}) << c.line;
  }
}

TEST(ChecksTest, ExposuresClaimsAndNetworkPoliciesOfTheirOwnKinds) {
  constexpr std::string_view kObjects = R"(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: web
spec:
  host: web.example.com
---
apiVersion: networking.k8s.io/v1
kind: Ingress
metadata:
  name: web
spec:
  tls:
  - hosts: [a.example.com]
  rules:
  - host: a.example.com
  - host: b.example.com
---
apiVersion: v1
kind: PersistentVolumeClaim
metadata:
  name: data
spec:
  resources:
    requests:
      storage: 20Gi
---
apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata:
  name: web
  namespace: shop
spec:
  podSelector:
    matchExpressions:
    - {key: app, operator: In, values: [web]}
---
)";
  // Named "tls", the policy selects tls-exposure only through requireTLS. The Route has no
  // spec.tls. The Ingress's TLS covers a.example.com but not rules[1]'s b.example.com.
  EXPECT_EQ(linesOf({policyOf("tls", {{"requireTLS", yaml::Value{true}}})}, kObjects),
            (std::vector<std::string>{
                "❌ deny tls Route/web spec.tls: the route does not terminate TLS",
                "❌ deny tls Ingress/web spec.rules[1].host: host b.example.com is served "
                "without TLS"}));
  // 20Gi exceeds the 10Gi maxStorage; the other objects are not of the check's kinds.
  EXPECT_EQ(linesOf({policyOf("storage-quotas", {{"maxStorage", text("10Gi")}})}, kObjects),
            std::vector<std::string>{"❌ deny storage-quotas PersistentVolumeClaim/data "
                                     "spec.resources.requests.storage: size 20Gi is above the "
                                     "policy's maxStorage 10Gi"});
  // The NetworkPolicy in namespace shop selects app In [web], matching the Deployment's pod
  // labels, so no line is reported.
  std::string both = std::string(kObjects) + std::string(kGoodDeployment);
  EXPECT_EQ(linesOf({policyOf("network-policies")}, both), std::vector<std::string>{});
}

TEST(ChecksTest, AuditAndChangeControlReadTheContext) {
  // Yields sox-audit-logging and sox-change-control with their targets cleared.
  auto sox = CompliancePoliciesToCheck("sox");
  ASSERT_TRUE(sox);
  // The default context has no audit file and no description, so a prod deploy fails both checks.
  CheckContext context;
  context.Environment = "prod";
  EXPECT_EQ(linesOf(*sox, kGoodDeployment, context),
            (std::vector<std::string>{
                "❌ deny sox-audit-logging Deployment/web: auditing is not enabled: there is no "
                "audit-config.yaml",
                "❌ deny sox-change-control Deployment/web "
                "metadata.annotations.kubernetes.io/change-cause: a prod deploy needs a "
                "description of the change (--description)"}));
  context.AuditFound = context.AuditEnabled = true;
  context.AuditRetention = "90d";
  context.AuditRetentionLine = 3;
  context.Description = "CHG-1";
  EXPECT_EQ(linesOf(*sox, kGoodDeployment, context),
            std::vector<std::string>{"❌ deny sox-audit-logging Deployment/web: audit retention "
                                     "90d is shorter than 7y (audit-config.yaml:3)"});
  // 8y is at least 7y, so nothing is reported.
  context.AuditRetention = "8y";
  EXPECT_EQ(linesOf(*sox, kGoodDeployment, context), std::vector<std::string>{});
}

TEST(ChecksTest, TargetsSelectObjectsAndUnknownPoliciesCannotRun) {
  PolicyConfig onlySecrets = policyOf("resource-quotas");
  // Removing the CPU request breaks resource-quotas, but the "v1/Secret" target excludes the
  // Deployment, so nothing is reported. The full "apps/v1/Deployment" target then yields the one
  // line.
  onlySecrets.Targets = {"v1/Secret"};
  EXPECT_EQ(linesOf({onlySecrets}, replaced(kGoodDeployment, "            cpu: 100m\n", "")),
            std::vector<std::string>{});
  onlySecrets.Targets = {"apps/v1/Deployment"};
  EXPECT_EQ(linesOf({onlySecrets}, replaced(kGoodDeployment, "            cpu: 100m\n", "")).size(),
            1u);

  auto objects = ParseObjects(kGoodDeployment);
  ASSERT_TRUE(objects);
  // Neither the name "my-rules" nor the parameter "colour" selects a check.
  auto none = Evaluate({policyOf("my-rules", {{"colour", text("blue")}})}, *objects, {});
  ASSERT_FALSE(none);
  EXPECT_TRUE(std::string(none.error().what()).starts_with("policy my-rules selects no check"))
      << none.error().what();
  auto invalid = Evaluate({policyOf("cpu-limits", {}, "block")}, *objects, {});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().what(), "invalid policy cpu-limits: invalid enforcement action: block");
}

TEST(ChecksTest, QuantitiesAndPeriods) {
  // "m" divides by 1000, "Gi" is 1024³, "G" is 10⁹; negative or non-numeric text yields nothing.
  EXPECT_EQ(checks::ParseQuantity("500m"), 0.5);
  EXPECT_EQ(checks::ParseQuantity("2"), 2.0);
  EXPECT_EQ(checks::ParseQuantity("1Gi"), 1024.0 * 1024 * 1024);
  EXPECT_EQ(checks::ParseQuantity("1G"), 1e9);
  EXPECT_FALSE(checks::ParseQuantity("lots"));
  EXPECT_FALSE(checks::ParseQuantity("-1"));
  // 2d is 48 hours; 300 weeks is under six years, so 7y is longer.
  EXPECT_EQ(checks::ParseRetentionHours("2d"), 48.0);
  EXPECT_GT(*checks::ParseRetentionHours("7y"), *checks::ParseRetentionHours("300w"));
  EXPECT_FALSE(checks::ParseRetentionHours("forever"));
}

TEST(SourceTest, RenderedFieldsNameTheirProjectKeys) {
  // The container index is dropped and an env index becomes a dotted key. A field with no project
  // key, such as hostNetwork or an Ingress's spec.tls, maps to "".
  EXPECT_EQ(ProjectKeyOf("Deployment", "spec.template.spec.containers[0].resources.limits.cpu"),
            "container.resources.limits.cpu");
  EXPECT_EQ(ProjectKeyOf("Deployment", "spec.template.spec.containers[0].env[3].value"),
            "container.env.3.value");
  EXPECT_EQ(ProjectKeyOf("Route", "spec.tls"), "route.tls.enabled");
  EXPECT_EQ(ProjectKeyOf("Service", "metadata.labels"), "app.labels");
  EXPECT_EQ(ProjectKeyOf("Deployment", "spec.template.spec.hostNetwork"), "");
  EXPECT_EQ(ProjectKeyOf("StatefulSet", "spec.template.spec.containers[0].resources.limits.cpu"),
            "container.resources.limits.cpu");
  EXPECT_EQ(
      ProjectKeyOf("CronJob", "spec.jobTemplate.spec.template.spec.containers[0].env[1].value"),
      "container.env.1.value");
  EXPECT_EQ(ProjectKeyOf("Ingress", "spec.rules[2].host"), "ingress.hosts.2.host");
  EXPECT_EQ(ProjectKeyOf("Ingress", "spec.tls"), "");
}

}  // namespace
}  // namespace quarvel::policy
