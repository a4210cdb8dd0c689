/*
 * Checks the template catalogue from the outside: each catalogue name loads into the expected
 * ProjectConfig, overlays adjust network policy ports, names match exactly with near ones
 * suggested, substituted values survive escaping, text that is not UTF-8 is refused, each embedded
 * file renders into one YAML mapping, and the category table, descriptions and left-out keys are
 * as listed. Expected records are built in two steps: loadCases gives the base record per name,
 * then addSections adds that template's further sections. The three cloud application templates
 * are first passed through firstSixKinds. Each test builds fresh data from sampleData, and the
 * only shared value is the constant kMetricsMonitoring.
 */
#include "internal/templates/loader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "internal/render/template.hpp"
#include "internal/templates/spellings.hpp"
#include "internal/yaml/yaml.hpp"
#include "pkg/types/notrendered.hpp"

namespace quarvel::types {
// Failures show the configuration in the project file format.
void PrintTo(const ProjectConfig& config, std::ostream* os) {
  *os << "\n" << yaml::WriteRecord(config);
}
}  // namespace quarvel::types

// The expected records name only the fields a template sets; every other
// field is meant to stay at its zero value.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quarvel::templates {
namespace {

using types::ProbeConfig;
using types::ProjectConfig;
using types::ResourceRequirements;

// Every expectation is written against these four values: "shop" becomes App.Name and the image
// name, "team-a" the namespace, "reg.test" the image prefix, and "apps.test" the domain, so
// web-app's route host is "shop.apps.test".
TemplateData sampleData() { return NewTemplateData("shop", "team-a", "reg.test", "apps.test"); }

// Argument order is request CPU, request memory, limit CPU, limit memory. For example,
// resources("100m", "128Mi", "500m", "512Mi") requests 100m and 128Mi and caps the container at
// 500m and 512Mi. EphemeralStorage stays empty on both sides.
ResourceRequirements resources(const std::string& req_cpu, const std::string& req_mem,
                               const std::string& lim_cpu, const std::string& lim_mem) {
  return {.Requests = {.CPU = req_cpu, .Memory = req_mem},
          .Limits = {.CPU = lim_cpu, .Memory = lim_mem}};
}

// Delay and period default to 0, the value a loaded probe keeps when its template sets no timing.
// So probe("/health", 3000) matches a probe that names only a path and a port, while
// probe("/healthz", 8080, 30, 10) also expects both timings.
ProbeConfig probe(const std::string& path, std::int64_t port, std::int64_t delay = 0,
                  std::int64_t period = 0) {
  return {.Path = path, .Port = port, .InitialDelaySeconds = delay, .PeriodSeconds = period};
}

// The monitoring most application templates share: monitoring on, a ServiceMonitor at /metrics,
// and Interval left empty. platform-service spells out its own because it also sets an interval of
// "15s".
const types::MonitoringConfig kMetricsMonitoring = {
    .Enabled = true, .ServiceMonitor = {.Enabled = true, .Path = "/metrics"}};

// The three cloud application templates differ only in their labels and
// service type.
ProjectConfig cloudApp(const std::string& provider, const std::string& cluster_label,
                       const std::string& service_type) {
  // Unlike the other cases, the image carries the tag ":1.0.0", and Deployment sets no strategy or
  // probes. Those parts are removed from the loaded record by firstSixKinds before comparison, and
  // SpellingsTest checks them. Only gke-optimized passes "LoadBalancer" as the service type.
  return {
      .App = {.Name = "shop",
              .Namespace = "team-a",
              .Labels = {{"cloud.provider", provider},
                         {cluster_label, "prod-cluster"},
                         {"cost.optimization", "enabled"}}},
      .Container = {.Image = "reg.test/shop:1.0.0",
                    .Resources = resources("100m", "128Mi", "500m", "512Mi")},
      .Deployment = {.Enabled = true, .Replicas = 3},
      .Service = {.Enabled = true, .Type = service_type, .Port = 80, .TargetPort = 8080},
      .Monitoring = {.Enabled = true},
  };
}

// One catalogue name and the base record it must load into. addSections adds that template's other
// sections to a copy of want before the comparison.
struct LoadCase {
  std::string name;
  ProjectConfig want;
};

// Holds exactly one case per catalogue name, 17 in all. The test compares the covered set with
// ListTemplates, so a catalogue name without a case, or a case for an unlisted name, fails.
std::vector<LoadCase> loadCases() {
  // The non-cloud templates expect no tag, so their image is just registry and app name,
  // "reg.test/shop".
  const std::string image = "reg.test/shop";
  // Cases with fewer sections expect the rest at zero: worker has no Service, batch-job no
  // Deployment, and zero-trust, aws-optimized and azure-optimized only labels. networking expects
  // a wholly zero record, with even App.Name empty; its one expected section comes from
  // addSections. Three files are named networking.yaml but the name appears once, so the file
  // found first in the loader's search order is the one checked.
  return {
      {"web-app",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "frontend"}, {"tier", "web"}}},
        .Container = {.Image = image,
                      .Port = 3000,
                      .Resources = resources("100m", "256Mi", "500m", "512Mi")},
        .Deployment = {.Enabled = true,
                       .Replicas = 3,
                       .Strategy = "RollingUpdate",
                       .LivenessProbe = probe("/health", 3000),
                       .ReadinessProbe = probe("/ready", 3000)},
        .Service = {.Enabled = true, .Type = "ClusterIP", .Port = 80, .TargetPort = 3000},
        .Route = {.Enabled = true,
                  .Host = "shop.apps.test",
                  .TLS = {.Enabled = true, .Termination = "edge"}},
        .Monitoring = kMetricsMonitoring}},
      {"api-service",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "backend"}, {"tier", "api"}}},
        .Container = {.Image = image,
                      .Port = 8080,
                      .Resources = resources("200m", "512Mi", "1000m", "1Gi")},
        .Deployment = {.Enabled = true,
                       .Replicas = 2,
                       .Strategy = "RollingUpdate",
                       .LivenessProbe = probe("/health", 8080),
                       .ReadinessProbe = probe("/ready", 8080)},
        .Service = {.Enabled = true, .Type = "ClusterIP", .Port = 80, .TargetPort = 8080},
        .Monitoring = kMetricsMonitoring}},
      {"microservice",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "microservice"}, {"tier", "backend"}}},
        .Container = {.Image = image,
                      .Port = 8080,
                      .Resources = resources("100m", "256Mi", "500m", "512Mi")},
        .Deployment = {.Enabled = true,
                       .Replicas = 2,
                       .Strategy = "RollingUpdate",
                       .LivenessProbe = probe("/health", 8080),
                       .ReadinessProbe = probe("/ready", 8080)},
        .Service = {.Enabled = true, .Type = "ClusterIP", .Port = 80, .TargetPort = 8080},
        .Monitoring = kMetricsMonitoring}},
      {"worker",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "worker"}, {"tier", "processing"}}},
        .Container = {.Image = image,
                      .Port = 8080,
                      .Resources = resources("200m", "512Mi", "1000m", "2Gi")},
        .Deployment = {.Enabled = true,
                       .Replicas = 1,
                       .Strategy = "Recreate",
                       .LivenessProbe = probe("/health", 8080)},
        .Monitoring = kMetricsMonitoring}},
      {"database",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "database"}, {"tier", "data"}, {"persistence", "required"}}},
        .Container = {.Image = image,
                      .Port = 5432,
                      .Resources = resources("500m", "1Gi", "2000m", "4Gi"),
                      .Env = {{.Name = "POSTGRES_DB", .Value = "shop"},
                              {.Name = "POSTGRES_USER",
                               .ValueFrom = types::EnvVarSource{.SecretKeyRef =
                                                                    types::SecretKeySelector{
                                                                        .Name = "shop-credentials",
                                                                        .Key = "username"}}},
                              {.Name = "POSTGRES_PASSWORD",
                               .ValueFrom = types::EnvVarSource{.SecretKeyRef =
                                                                    types::SecretKeySelector{
                                                                        .Name = "shop-credentials",
                                                                        .Key = "password"}}}}},
        .Service = {.Enabled = true, .Type = "ClusterIP", .Port = 5432, .TargetPort = 5432},
        .Monitoring = kMetricsMonitoring}},
      {"static-site",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "site"}, {"tier", "web"}}},
        .Container = {.Image = image,
                      .Port = 8080,
                      .Resources = resources("100m", "256Mi", "500m", "512Mi")},
        .Deployment = {.Enabled = true, .Replicas = 3, .Strategy = "RollingUpdate"},
        .Service = {.Enabled = true, .Type = "ClusterIP", .Port = 80}}},
      {"platform-service",
       {.App =
            {.Name = "shop",
             .Namespace = "team-a",
             .Labels = {{"type", "platform"}, {"tier", "infrastructure"}, {"criticality", "high"}}},
        .Container = {.Image = image,
                      .Port = 8080,
                      .Resources = resources("500m", "1Gi", "2000m", "4Gi")},
        .Deployment = {.Enabled = true,
                       .Replicas = 5,
                       .Strategy = "RollingUpdate",
                       .MaxUnavailable = 1,
                       .MaxSurge = 2,
                       .LivenessProbe = probe("/health", 8080, 60, 30),
                       .ReadinessProbe = probe("/ready", 8080, 10, 5)},
        .Service = {.Enabled = true, .Type = "ClusterIP"},
        .Monitoring =
            {.Enabled = true,
             .ServiceMonitor = {.Enabled = true, .Path = "/metrics", .Interval = "15s"}}}},
      {"logging-agent",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "logging"}, {"tier", "platform"}, {"component", "agent"}}},
        .Container = {.Image = image,
                      .Port = 24224,
                      .Resources = resources("100m", "256Mi", "500m", "1Gi")},
        .Service = {.Enabled = true, .Type = "ClusterIP", .Port = 24224},
        .DaemonSet = {.Enabled = true},
        .Monitoring = kMetricsMonitoring}},
      {"batch-job",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"type", "batch"}, {"schedule", "periodic"}}},
        .Container = {.Image = image, .Resources = resources("200m", "512Mi", "1000m", "2Gi")}}},
      {"sox-compliant",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"compliance", "sox"},
                           {"audit", "required"},
                           {"retention", "7-years"},
                           {"version", "1.0.0"}}},
        .Container = {.Image = image, .Resources = resources("200m", "512Mi", "1000m", "1Gi")},
        .Deployment = {.Enabled = true, .Replicas = 3},
        .Monitoring = {.Enabled = true}}},
      {"zero-trust",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"security", "zero-trust"},
                           {"encryption", "required"},
                           {"network", "isolated"}}}}},
      {"aws-optimized",
       {.App =
            {.Name = "shop",
             .Namespace = "team-a",
             .Labels = {{"cloud", "aws"}, {"platform", "eks"}, {"cost-center", "engineering"}}}}},
      {"azure-optimized",
       {.App = {.Name = "shop",
                .Namespace = "team-a",
                .Labels = {{"cloud", "azure"},
                           {"platform", "aks"},
                           {"subscription", "00000000-0000-0000-0000-000000000000"}}}}},
      {"eks-optimized", cloudApp("aws", "eks.cluster", "ClusterIP")},
      {"aks-optimized", cloudApp("azure", "aks.cluster", "ClusterIP")},
      {"gke-optimized", cloudApp("gcp", "gke.cluster", "LoadBalancer")},
      {"networking", ProjectConfig{}},
  };
}

// What the templates hold beyond the first six kinds, by template. The
// cloud application templates are compared without these sections, which
// differ by provider; SpellingsTest looks at them.
void addSections(const std::string& name, ProjectConfig& want) {
  // The branches are keyed by template name. A name matched by none of them, such as web-app or
  // the three cloud application templates, keeps its base record unchanged.
  if (name == "database") {
    want.StatefulSet.Enabled = true;
    want.StatefulSet.Replicas = 1;
    want.StatefulSet.Strategy = "RollingUpdate";
    // database expects a StatefulSet beside a disabled Deployment. Its claim names a size and
    // storage class but leaves access modes and mount path empty.
    want.StatefulSet.VolumeClaimTemplate = types::ClaimConfig{
        .Size = "10Gi", .StorageClass = "fast-ssd", .AccessModes = {}, .MountPath = ""};
  } else if (name == "platform-service") {
    // MinAvailable is held as text, so "3" is compared as a string and not as a number.
    want.PodDisruptionBudget = {.Enabled = true, .MinAvailable = "3"};
  } else if (name == "logging-agent") {
    // Each mount name here matches one of the DaemonSet volumes below. That pairing is what ties
    // /var/log in the container to the host path of the same name.
    want.Container.VolumeMounts = {{.Name = "varlog", .MountPath = "/var/log", .ReadOnly = true},
                                   {.Name = "varlibdockercontainers",
                                    .MountPath = "/var/lib/docker/containers",
                                    .ReadOnly = true}};
    want.DaemonSet.HostNetwork = true;
    want.DaemonSet.HostPID = true;
    want.DaemonSet.Volumes = {
        {.Name = "varlog", .HostPath = types::HostPathSource{.Path = "/var/log"}},
        {.Name = "varlibdockercontainers",
         .HostPath = types::HostPathSource{.Path = "/var/lib/docker/containers"}}};
  } else if (name == "batch-job") {
    // Resetting the whole CronJob first means every field not set on the next lines is expected at
    // its zero value.
    want.CronJob = {};
    want.CronJob.Enabled = true;
    want.CronJob.Schedule = "0 2 * * *";
    want.CronJob.ConcurrencyPolicy = "Forbid";
    want.CronJob.SuccessfulJobsHistoryLimit = 3;
    want.CronJob.FailedJobsHistoryLimit = 1;
    want.CronJob.RestartPolicy = "OnFailure";
  } else if (name == "sox-compliant") {
    // sox-compliant keeps two security layers apart: the container-level context here, and the
    // pod-level FSGroup and seccomp profile on the Deployment below.
    want.Container.SecurityContext =
        types::SecurityContext{.RunAsNonRoot = true,
                               .RunAsUser = 1000,
                               .AllowPrivilegeEscalation = false,
                               .ReadOnlyRootFilesystem = true,
                               .Capabilities = types::Capabilities{.Drop = {"ALL"}}};
    want.Deployment.PodSecurityContext = types::PodSecurityContext{
        .FSGroup = 2000, .SeccompProfile = types::SeccompProfile{.Type = "RuntimeDefault"}};
    want.Deployment.Annotations = {{"compliance.audit/enabled", "true"},
                                   {"compliance.security/scan-required", "true"},
                                   {"compliance.backup/retention", "7-years"}};
    // The peers carry only a namespace selector. The rules below list no ports, and
    // AnOverlaysIngressRuleLetsInTheApplicationsPort relies on that when zero-trust is laid over
    // this template.
    types::NetworkPolicyPeer allowed;
    allowed.NamespaceSelector =
        types::LabelSelector{.MatchLabels = {{"name", "allowed-namespace"}}};
    types::NetworkPolicyPeer database;
    database.NamespaceSelector = types::LabelSelector{.MatchLabels = {{"name", "database-tier"}}};
    // Enabled is true here but left false in zero-trust's policy, which sets only DefaultDeny.
    want.NetworkPolicy = {
        .Enabled = true, .Ingress = {{.From = {allowed}}}, .Egress = {{.To = {database}}}};
  } else if (name == "networking") {
    // The pod security policy is the only section networking is expected to load.
    want.Security.PodSecurityPolicy = types::PodSecurityPolicyConfig{
        .RunAsNonRoot = true,
        .ReadOnlyRootFilesystem = true,
        .AllowPrivilegeEscalation = false,
        .Privileged = false,
        .RequiredDropCapabilities = {"ALL"},
        .Volumes = {"configMap", "secret", "emptyDir", "persistentVolumeClaim"}};
  } else if (name == "zero-trust") {
    // zero-trust's ingress rule names port 8080, the default port that an overlay moves to the
    // application's own port.
    types::NetworkPolicyPeer trusted;
    trusted.NamespaceSelector = types::LabelSelector{.MatchLabels = {{"trust-level", "trusted"}}};
    types::NetworkPolicyPeer database;
    database.NamespaceSelector = types::LabelSelector{.MatchLabels = {{"tier", "database"}}};
    want.NetworkPolicy = {
        .DefaultDeny = true,
        .Ingress = {{.From = {trusted}, .Ports = {{.Protocol = "TCP", .Port = 8080}}}},
        .Egress = {{.To = {database}, .Ports = {{.Protocol = "TCP", .Port = 5432}}}}};
    // User and group are both 65534, and projected replaces persistentVolumeClaim in the allowed
    // volume list compared with networking's policy.
    want.Security.PodSecurityPolicy =
        types::PodSecurityPolicyConfig{.RunAsUser = 65534,
                                       .RunAsGroup = 65534,
                                       .RunAsNonRoot = true,
                                       .ReadOnlyRootFilesystem = true,
                                       .AllowPrivilegeEscalation = false,
                                       .RequiredDropCapabilities = {"ALL"},
                                       .Volumes = {"configMap", "secret", "emptyDir", "projected"}};
    // AutomountServiceAccountToken is expected to be explicitly false, beside Create true and the
    // single annotation.
    want.ServiceAccount = {.Create = true,
                           .Annotations = {{"iam.gke.io/gcp-service-account",
                                            "shop@my-project.iam.gserviceaccount.com"}},
                           .AutomountServiceAccountToken = false};
  } else if (name == "aws-optimized") {
    // aws-optimized expects a created service account whose only annotation is the role ARN.
    // Automount stays at its zero value.
    want.ServiceAccount = {.Create = true,
                           .Annotations = {{"eks.amazonaws.com/role-arn",
                                            "arn:aws:iam::123456789012:role/shop-role"}}};
  }
}

// The names whose loaded record is passed through firstSixKinds before it is compared.
bool cloudApplication(const std::string& name) {
  return name == "eks-optimized" || name == "aks-optimized" || name == "gke-optimized";
}

// The record without what the cloud application templates add to the first
// six kinds.
ProjectConfig firstSixKinds(ProjectConfig c) {
  // Takes the record by value, so the loaded result itself is not changed. Every field cleared
  // here is one the cloud templates set differently by provider, so it is left out of the shared
  // cloudApp expectation.
  c.App.Annotations.clear();
  c.Container.Resources.Requests.EphemeralStorage.clear();
  c.Container.Resources.Limits.EphemeralStorage.clear();
  c.Container.ImagePullPolicy.clear();
  c.Container.SecurityContext.reset();
  // Assigning through the PodSettings base resets only the inherited part of Deployment. Enabled
  // and Replicas survive, as cloudApp expects, so they are members outside the base, and so are
  // the probes, which the next two lines reset.
  static_cast<types::PodSettings&>(c.Deployment) = {};
  c.Deployment.LivenessProbe.reset();
  c.Deployment.ReadinessProbe.reset();
  c.Service.Annotations.clear();
  // These sections are reset whole, so none of their values is compared here. SpellingsTest checks
  // the eks-optimized values instead.
  c.Ingress = {};
  c.Autoscaling = {};
  c.PodDisruptionBudget = {};
  c.ServiceAccount = {};
  return c;
}

TEST(LoadTemplateTest, EveryCatalogueNameLoadsItsKeptValues) {
  std::set<std::string> listed;
  // The union over all categories, so a name listed under two categories would count once.
  for (const auto& [category, names] : ListTemplates()) listed.insert(names.begin(), names.end());
  std::set<std::string> covered;

  for (const LoadCase& c : loadCases()) {
    SCOPED_TRACE(c.name);
    covered.insert(c.name);
    // Each case loads from a fresh sampleData, so no case can see another's values.
    auto loaded = LoadTemplate(c.name, sampleData());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().what();
    ProjectConfig want = c.want;
    addSections(c.name, want);
    // On failure, gtest prints both records through the PrintTo above in project file form, which
    // shows the differing fields.
    EXPECT_EQ(cloudApplication(c.name) ? firstSixKinds(*loaded) : *loaded, want);
  }
  // Checks both directions: every listed name has a case, and every case names a listed template.
  EXPECT_EQ(covered, listed);
}

// zero-trust lets in the default port; over an application on another
// port its rule follows that port, and a policy of the application's own
// is left as written.
TEST(LoadTemplateTest, AnOverlaysIngressRuleLetsInTheApplicationsPort) {
  // Each application template is paired with its container port. For example, web-app on 3000
  // expects zero-trust's single ingress rule to become {"TCP", 3000, 0} in place of 8080. The
  // trailing 0 is the third member left at zero.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"web-app", 3000}, {"api-service", 8080}, {"database", 5432}};
  for (const auto& [name, port] : cases) {
    auto loaded = LoadWithOverlays(name, {"zero-trust"}, sampleData());
    ASSERT_TRUE(loaded.has_value()) << name << ": " << loaded.error().what();
    ASSERT_EQ(loaded->Config.NetworkPolicy.Ingress.size(), 1u) << name;
    EXPECT_EQ(loaded->Config.NetworkPolicy.Ingress[0].Ports,
              (std::vector<types::NetworkPolicyPort>{{"TCP", port, 0}}))
        << name;
  }
  // sox-compliant has its own policy with one portless ingress rule. After the overlay it still
  // has exactly one rule with no ports, so zero-trust's rule neither replaces it nor is added
  // beside it.
  auto own = LoadWithOverlays("sox-compliant", {"zero-trust"}, sampleData());
  ASSERT_TRUE(own.has_value()) << own.error().what();
  ASSERT_EQ(own->Config.NetworkPolicy.Ingress.size(), 1u);
  EXPECT_TRUE(own->Config.NetworkPolicy.Ingress[0].Ports.empty());
}

TEST(LoadTemplateTest, NamesAreMatchedExactlyAndNearOnesSuggested) {
  // The name as typed, and the names the refusal suggests.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Web-App", " (did you mean web-app?)"},
      {"WEB-APP", " (did you mean web-app?)"},
      {"web-app.yaml", ""},
      {"application/web-app", ""},
      {"compliance/sox-compliant", ""},
      {"aws/networking", ""},
      {"./web-app", " (did you mean web-app?)"},
      {"../platform/logging-agent", ""},
      {" web-app", " (did you mean web-app?)"},
      {"web-app ", " (did you mean web-app?)"},
      {"infrastructure", ""},
      {"application", ""},
      {"", ""},
      {"worker2", " (did you mean worker?)"},
      {"az", " (did you mean azure-optimized?)"},
      {"a", ""},
      {"aws-optimised", " (did you mean aws-optimized or aks-optimized?)"},
  };
  // Every case must fail, and the whole message must equal the prefix, the name as typed, and the
  // suggestion. Worked by edit distance: "worker2" is 1 from worker, " web-app" is 1 and
  // "./web-app" is 2 from web-app, so both are suggested. "web-app.yaml" is 5 away, so it is not.
  // "aws-optimised" is 1 from aws-optimized and 2 from aks-optimized, which sets their order. "a"
  // gets no suggestion even though many names begin with it.
  for (const auto& [name, suggestion] : cases) {
    auto loaded = LoadTemplate(name, sampleData());
    ASSERT_FALSE(loaded.has_value()) << name;
    std::string expected = "template not found: " + name;
    expected += suggestion;
    EXPECT_EQ(loaded.error().what(), expected);
  }
}

// Each name is substituted as AppName, and Domain also holds a quote, so two values are escaped in
// the same file. The last name looks like a placeholder and must come back as literal text, not as
// the namespace.
TEST(LoadTemplateTest, ValuesAreEscapedForTheirQuotedScalars) {
  // A quote and a line break must not end the scalar and add a key; a tab,
  // a backslash and control characters are kept as they are.
  const std::string names[] = {"x\"\n  version: \"9",
                               "sh\"op",
                               "a\tb\\c",
                               std::string("nul\0bell\x07"
                                           "del\x7f",
                                           13),
                               "caf\u00e9 \U0001F680",
                               "{{.Namespace}}"};
  for (const std::string& name : names) {
    TemplateData data = sampleData();
    data.AppName = name;
    data.Domain = "d\"omain";
    auto loaded = LoadTemplate("web-app", data);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().what();
    // The name must round-trip byte for byte, and Version must stay empty. If the first name's
    // quote and line break ended the scalar, its text would have added a version key set to "9".
    EXPECT_EQ(loaded->App.Name, name);
    EXPECT_EQ(loaded->App.Version, "");
    // The same value also appears inside the image and host scalars, joined to other text, and
    // must come back whole there too.
    EXPECT_EQ(loaded->Container.Image, "reg.test/" + name);
    EXPECT_EQ(loaded->Route.Host, name + ".d\"omain");
  }
}

// The byte 0xFF can never occur in UTF-8. The error names the value by its lowercase key and shows
// the byte as an uppercase \xFF escape.
TEST(LoadTemplateTest, TextThatIsNotUtf8IsRefusedByName) {
  TemplateData data = sampleData();
  data.Namespace = "team\xff";
  auto loaded = LoadTemplate("web-app", data);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().what(), "namespace \"team\\xFF\" is not valid UTF-8");
}

// One expected embedded file: its path, the exact set of placeholders it uses, and the text it
// must begin with.
struct FileCase {
  std::string path;
  std::set<std::string> fields;  // the TemplateData fields the file substitutes
  std::string header;            // the two comment lines it starts with, if any
};

// Lists 19 files, one per embedded file. An empty header always matches, because a search for ""
// at position 0 returns 0, so the application files are only checked for their placeholders.
std::vector<FileCase> fileCases() {
  const std::set<std::string> basic = {"AppName", "Namespace", "Registry"};
  auto header = [](const std::string& title, const std::string& summary) {
    return "# " + title + "\n# " + summary + "\n";
  };
  return {
      {"application/api-service.yaml", basic, ""},
      {"application/database.yaml", basic, ""},
      {"application/microservice.yaml", basic, ""},
      {"application/static-site.yaml", basic, ""},
      {"application/web-app.yaml", {"AppName", "Namespace", "Registry", "Domain"}, ""},
      {"application/worker.yaml", basic, ""},
      {"platform/logging-agent.yaml", basic, ""},
      {"platform/platform-service.yaml", basic, ""},
      {"processing/batch-job.yaml", basic, ""},
      {"enterprise/compliance/sox-compliant.yaml",
       {"AppName", "Namespace", "Registry", "Version"},
       header("SOX Compliant Application Template",
              "Ensures compliance with Sarbanes-Oxley requirements for financial applications")},
      {"enterprise/security/zero-trust.yaml",
       {"AppName", "Namespace", "Project"},
       header("Zero Trust Security Template",
              "Implements zero trust architecture principles with strict security controls")},
      {"enterprise/multi-cloud/aws-optimized.yaml",
       {"AppName", "Namespace", "CostCenter", "AWSRegion", "AWSAccountId", "KMSKeyId", "EnableRDS",
        "ClusterName", "UseSpotInstances"},
       header("AWS Optimized Enterprise Template",
              "Leverages AWS-specific services and optimizations")},
      {"enterprise/multi-cloud/azure-optimized.yaml",
       {"AppName", "Namespace", "AzureSubscriptionId", "ResourceGroup", "AzureLocation",
        "DiskEncryptionSetId", "WorkloadIdentityClientId", "EnablePostgreSQL",
        "LogAnalyticsWorkspaceId", "AppInsightsKey", "KeyVaultName", "UseSpotNodes"},
       header("Azure Optimized Enterprise Template",
              "Leverages Azure-specific services and optimizations")},
      {"cloud/aws/eks-optimized.yaml",
       {"AppName", "Namespace", "Registry", "Version", "Domain", "ClusterName", "AWSAccountId",
        "AWSRegion", "NodeInstanceType", "NodeGroupName", "Environment", "CostCenter",
        "SSLCertificateArn", "KMSKeyId", "UseSpotInstances", "BackupBucket"},
       header("AWS EKS Optimized Application Template",
              "Includes AWS Load Balancer Controller, EBS CSI, and cost optimizations")},
      {"cloud/aws/networking.yaml",
       {"AppName", "AWSAccountId", "AWSRegion", "ClusterName", "PublicSubnets", "ALBSecurityGroup",
        "SSLCertificateArn", "KMSKeyId", "Environment"},
       header("AWS Load Balancer Controller and Networking Configuration",
              "Optimized for EKS with ALB/NLB and VPC configurations")},
      {"cloud/azure/aks-optimized.yaml",
       {"AppName", "Namespace", "Registry", "Version", "Domain", "ClusterName", "ResourceGroup",
        "SSLCertificateName", "LogAnalyticsWorkspaceId", "AppInsightsKey", "UseSpotInstances"},
       header("Azure AKS Optimized Application Template",
              "Includes Azure Application Gateway Annotations, Managed Identity, and Cost "
              "Optimizations")},
      {"cloud/azure/networking.yaml",
       {"AppName", "SSLCertificateName"},
       header("Azure Application Gateway and Networking Configuration",
              "Optimized for AKS with AGIC and VNET configurations")},
      {"cloud/gcp/gke-optimized.yaml",
       {"AppName", "Namespace", "Registry", "Version", "Domain", "ClusterName", "GCPProjectId",
        "GCPRegion", "GCPZones", "NodePoolName", "UsePreemptibleNodes", "BackupBucket"},
       header("Google GKE Optimized Application Template",
              "Includes GCP Load Balancer, Workload Identity, and cost optimizations")},
      {"cloud/gcp/networking.yaml",
       {"AppName", "Domain", "GCPProjectId", "GCPZones", "CorporateIPRange"},
       header("GCP Load Balancer and Networking Configuration",
              "Optimized for GKE with Cloud Load Balancing and VPC native configurations")},
  };
}

// Each embedded file must be known, free of tabs and carriage returns, end in a line break, start
// with its header, use exactly its listed placeholders, and render with sampleData into YAML whose
// top level is a mapping.
TEST(TemplateFilesTest, EveryFileRendersToOneYamlMapping) {
  std::map<std::string, FileCase> want;
  for (FileCase& c : fileCases()) want.emplace(c.path, c);
  std::set<std::string> embedded;

  // Captures the field name of each placeholder of the form {{.Name}}. An action written with
  // spaces or other syntax would not be counted.
  const std::regex placeholder(R"(\{\{\.(\w+)\}\})");
  for (const TemplateFile& file : TemplateFiles()) {
    const std::string path(file.path);
    const std::string text(file.text);
    SCOPED_TRACE(path);
    embedded.insert(path);
    auto expected = want.find(path);
    // Stops at an unknown file. The set comparison at the end catches listed files that are not
    // embedded.
    ASSERT_NE(expected, want.end()) << "unexpected file";

    EXPECT_EQ(text.find_first_of("\t\r"), std::string::npos);
    // Asserted before back(), which must not be called on an empty string.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // rfind with position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(text.rfind(expected->second.header, 0), 0u);

    std::set<std::string> fields;
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it) {
      fields.insert((*it)[1]);
    }
    // An exact set match, so both a placeholder the file should not use and a listed field it
    // never uses fail.
    EXPECT_EQ(fields, expected->second.fields);

    auto parsed = render::Template::Parse(path, text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().what();
    std::string rendered;
    // Renders through the same template engine the loader uses, but decodes into a generic YAML
    // value, not a ProjectConfig. This checks the file's shape even for keys the model does not
    // hold.
    Status executed = parsed->ExecuteRecord(sampleData(), rendered);
    ASSERT_TRUE(executed.has_value()) << executed.error().what();
    auto value = yaml::DecodeGeneric(rendered);
    ASSERT_TRUE(value.has_value()) << value.error().what();
    EXPECT_TRUE(value->Is<yaml::Map>());
  }
  std::set<std::string> all;
  for (const auto& [path, c] : want) all.insert(path);
  // Together with the ASSERT_NE above, this makes the embedded set and the listed set equal.
  EXPECT_EQ(embedded, all);
}

TEST(TemplateFilesTest, TemplateDataHasTheFieldsInOrder) {
  const reflect::Type& type = TemplateData::Reflect();
  // The reflected name carries the namespace prefix "templates.".
  EXPECT_EQ(type.name, "templates.TemplateData");
  std::vector<std::string> names;
  for (const reflect::Field& f : type.fields) {
    // Every field must reflect as a string, matching the header's rule that even yes/no settings
    // hold text.
    EXPECT_EQ(f.type->kind, reflect::Kind::String) << f.name;
    names.push_back(f.name);
  }
  // The 37 names must appear in declaration order, so reordering or renaming a TemplateData member
  // fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"AppName",
                                             "Namespace",
                                             "Registry",
                                             "Domain",
                                             "Version",
                                             "Project",
                                             "CostCenter",
                                             "AWSRegion",
                                             "AWSAccountId",
                                             "KMSKeyId",
                                             "EnableRDS",
                                             "ClusterName",
                                             "UseSpotInstances",
                                             "AzureSubscriptionId",
                                             "ResourceGroup",
                                             "AzureLocation",
                                             "DiskEncryptionSetId",
                                             "WorkloadIdentityClientId",
                                             "EnablePostgreSQL",
                                             "LogAnalyticsWorkspaceId",
                                             "AppInsightsKey",
                                             "KeyVaultName",
                                             "UseSpotNodes",
                                             "Environment",
                                             "SSLCertificateArn",
                                             "SSLCertificateName",
                                             "NodeInstanceType",
                                             "NodeGroupName",
                                             "NodePoolName",
                                             "PublicSubnets",
                                             "ALBSecurityGroup",
                                             "BackupBucket",
                                             "GCPProjectId",
                                             "GCPRegion",
                                             "GCPZones",
                                             "UsePreemptibleNodes",
                                             "CorporateIPRange"}));
}

TEST(CatalogueTableTest, ListsEveryCategoryInOrder) {
  using Table = std::unordered_map<std::string, std::vector<std::string>>;
  // Comparing unordered_maps ignores walk order, but each category's vector must match in
  // catalogue order. "infrastructure" must be present even though it holds no names.
  EXPECT_EQ(
      ListTemplates(),
      (Table{{"application",
              {"web-app", "api-service", "microservice", "worker", "database", "static-site"}},
             {"platform", {"platform-service", "logging-agent"}},
             {"processing", {"batch-job"}},
             {"infrastructure", {}},
             {"enterprise", {"sox-compliant", "zero-trust", "aws-optimized", "azure-optimized"}},
             {"cloud", {"eks-optimized", "aks-optimized", "gke-optimized", "networking"}}}));
}

TEST(CatalogueTableTest, DescriptionsAndTheirFallback) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"web-app", "Frontend web application with public route and health checks"},
      {"worker", "Background worker/processor with no external access"},
      {"static-site", "Static website with nginx sidecar proxy"},
      {"batch-job", "Scheduled batch processing job with CronJob"},
      {"aks-optimized",
       "Azure AKS optimized deployment with Application Gateway and managed identity"},
      {"networking", "Cloud-specific networking configurations and load balancers"},
      {"zero-trust", "No description available"},
      {"sox-compliant", "No description available"},
      {"Web-App", "No description available"},
      {"", "No description available"},
  };
  // The lookup is exact: "Web-App" falls back here, although LoadTemplate would suggest web-app
  // for it, and so does the empty name.
  for (const auto& [name, text] : cases) EXPECT_EQ(GetTemplateDescription(name), text) << name;
  // Every catalogue name but the four enterprise ones has its own text.
  int described = 0;
  // Counts described names over the whole catalogue: 17 names minus the 4 enterprise ones that
  // fall back leaves 13.
  for (const auto& [category, names] : ListTemplates()) {
    for (const std::string& name : names) {
      if (GetTemplateDescription(name) != "No description available") ++described;
    }
  }
  EXPECT_EQ(described, 13);
}

}  // namespace
}  // namespace quarvel::templates

namespace quarvel::templates {
namespace {

// The cloud templates' other spellings land in the model's one place.
TEST(SpellingsTest, CloudTemplatesKeepTheirOtherSpellingsInOnePlace) {
  // LoadCatalogueTemplate returns the record and the key paths left out. The values checked here
  // are those firstSixKinds removes before the eks-optimized comparison.
  auto loaded = LoadCatalogueTemplate("eks-optimized", sampleData());
  ASSERT_TRUE(loaded) << loaded.error().what();
  const ProjectConfig& c = loaded->Config;
  EXPECT_EQ(c.Deployment.LivenessProbe, probe("/healthz", 8080, 30, 10));
  EXPECT_EQ(c.Deployment.ReadinessProbe, probe("/ready", 8080, 5, 5));
  EXPECT_TRUE(c.Autoscaling.Enabled);
  EXPECT_EQ(c.Autoscaling.MinReplicas, 2);
  EXPECT_EQ(c.Autoscaling.MaxReplicas, 10);
  EXPECT_EQ(c.Autoscaling.TargetCPUUtilizationPercentage, 70);
  EXPECT_EQ(c.Autoscaling.TargetMemoryUtilizationPercentage, 80);
  // Behavior and ScaleDown are optional, so both are asserted present before the next line
  // dereferences them.
  ASSERT_TRUE(c.Autoscaling.Behavior && c.Autoscaling.Behavior->ScaleDown);
  EXPECT_EQ(c.Autoscaling.Behavior->ScaleDown->StabilizationWindowSeconds, 300);
  EXPECT_EQ(c.PodDisruptionBudget,
            (types::PodDisruptionBudgetConfig{.Enabled = true, .MinAvailable = "1"}));
  EXPECT_TRUE(c.ServiceAccount.Create);
  EXPECT_EQ(c.ServiceAccount.Name, "shop");
  ASSERT_EQ(c.Deployment.Tolerations.size(), 3u);
  EXPECT_EQ(c.Deployment.Tolerations[0].TolerationSeconds, 300);
  // at(0) throws if no ingress host loaded, and that failure is reported in place of reading past
  // an empty list.
  EXPECT_EQ(c.Ingress.Hosts.at(0).Host, "shop.apps.test");

  // A spelling the file also holds in the model's own place keeps that one.
  types::ProjectConfig own;
  own.Autoscaling.MaxReplicas = 4;
  // Text that sets autoscaling.hpa.maxReplicas to 9 is applied to a record that already holds 4.
  // The model's own value wins, and the other spelling is returned as a left-out key path.
  auto kept = ApplySpellings("autoscaling:\n  hpa:\n    maxReplicas: 9\n", own);
  ASSERT_TRUE(kept);
  EXPECT_EQ(own.Autoscaling.MaxReplicas, 4);
  EXPECT_EQ(*kept, std::vector<std::string>{"autoscaling.hpa"});
}

// No key of a template is left out in silence: each one init leaves out is
// a key with a stated reason, and each key it names is one the file held.
TEST(SpellingsTest, EveryKeyLeftOutHasAReason) {
  // Counts every left-out key across the whole catalogue. Each key must have a stated reason,
  // meaning FindNotRendered returns non-null for it.
  std::size_t named = 0;
  for (const auto& [category, names] : ListTemplates()) {
    for (const std::string& name : names) {
      auto loaded = LoadCatalogueTemplate(name, sampleData());
      ASSERT_TRUE(loaded) << name << ": " << loaded.error().what();
      for (const std::string& key : loaded->NotRendered) {
        EXPECT_NE(types::FindNotRendered(key), nullptr) << name << ": " << key;
        ++named;
      }
    }
  }
  // A lower bound of 30 keys, so a loader that stopped reporting left-out keys would not pass with
  // an empty list.
  EXPECT_GE(named, 30u);
  auto sox = LoadCatalogueTemplate("sox-compliant", sampleData());
  ASSERT_TRUE(sox);
  // The exact list, in order, that sox-compliant leaves out.
  EXPECT_EQ(sox->NotRendered, (std::vector<std::string>{"monitoring.audit", "backup"}));
}

}  // namespace
}  // namespace quarvel::templates
