// What each catalogue template renders since the model holds every section
// the catalogue describes: the kinds of each new project's preview, the
// line that names the keys left out, and the unchanged-bytes guard (with
// the new sections taken out, every template previews exactly as before,
// and the default project's file and preview are those of before).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/yaml/yaml.hpp"
#include "pkg/types/config.hpp"
#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// Checks every template that init can create by running init and then preview in fresh sandboxes.
// For each catalogue entry, the kinds of the previewed documents must match a fixed list, in
// order. Init must name the keys it leaves out, and an overlay's values must land on the
// application's own objects. Each generated project is also decoded, stripped by
// takeOutNewSections, re-encoded with a two-space indent and previewed, and the result must equal
// a golden file from the source tree. Overlays are never created alone: initArgs always lays them
// over web-app.
std::string golden(const std::string& name) {
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/tests/cli/golden/" + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The kinds of the documents a preview prints, in order.
std::vector<std::string> kinds(const std::string& preview) {
  std::vector<std::string> out;
  for (std::size_t at = preview.find("\nkind: "); at != std::string::npos;
       at = preview.find("\nkind: ", at + 1)) {
    std::size_t end = preview.find('\n', at + 1);
    // Example: for "\nkind: Service\n" starting at position p, the kind begins at p + 7 and its
    // length is (p + 14) - p - 7 = 7. If no newline follows, end is npos and substr takes the rest
    // of the text.
    out.push_back(preview.substr(at + 7, end - at - 7));
  }
  return out;
}

// The record as the model held it before the sections beyond the first six
// kinds and the pod and container details.
void takeOutNewSections(types::ProjectConfig& c) {
  c.App.Annotations.clear();
  c.Container.Resources.Requests.EphemeralStorage.clear();
  c.Container.Resources.Limits.EphemeralStorage.clear();
  c.Container.ImagePullPolicy.clear();
  c.Container.SecurityContext.reset();
  c.Container.VolumeMounts.clear();
  // Assigning a default-constructed PodSettings through a base reference resets only the inherited
  // pod fields and leaves Deployment's own fields as decoded.
  static_cast<types::PodSettings&>(c.Deployment) = {};
  // The node selector and tolerations are copied out before the base reset and put back after it,
  // with only each toleration's seconds cleared.
  const auto selector = c.DaemonSet.NodeSelector;
  const auto tolerations = c.DaemonSet.Tolerations;
  static_cast<types::PodSettings&>(c.DaemonSet) = {};
  c.DaemonSet.NodeSelector = selector;
  c.DaemonSet.Tolerations = tolerations;
  for (types::Toleration& t : c.DaemonSet.Tolerations) t.TolerationSeconds.reset();
  // Host networking and host PID are switched off rather than kept from the decoded file.
  c.DaemonSet.HostNetwork = false;
  c.DaemonSet.HostPID = false;
  c.Service.Annotations.clear();
  // Each of these sections is replaced as a whole by its default-constructed value.
  c.StatefulSet = {};
  c.CronJob = {};
  c.Ingress = {};
  c.Autoscaling = {};
  c.PodDisruptionBudget = {};
  c.ServiceAccount = {};
  c.Storage = {};
  c.NetworkPolicy = {};
  c.Security = {};
}

// The overlays, which init lays over web-app.
bool isOverlay(const std::string& name) {
  // These four names are overlays; every other catalogue name is a complete template on its own.
  return name == "zero-trust" || name == "aws-optimized" || name == "azure-optimized" ||
         name == "networking";
}

std::vector<std::string> initArgs(const std::string& name) {
  // An overlay is passed with --with on top of web-app, while any other name goes straight to
  // --template. Both forms use the project name and the namespace demo.
  if (isOverlay(name)) {
    return {"init", "demo", "--namespace", "demo", "--template", "web-app", "--with", name};
  }
  return {"init", "demo", "--namespace", "demo", "--template", name};
}

struct TemplateKinds {
  std::string name;
  std::vector<std::string> kinds;
};

// What each template deploys, an overlay over web-app (the README's template
// table says the same).
const std::vector<TemplateKinds>& catalogue() {
  // Built once, as a function-local static. Kinds are listed in the order preview prints them,
  // duplicates included: database yields two Service documents. The overlay rows list web-app's
  // kinds together with what the overlay adds or replaces, such as the networking overlay's
  // Ingress taking the Route's place.
  static const std::vector<TemplateKinds> table = {
      {"web-app", {"Deployment", "Service", "Route", "ServiceMonitor"}},
      {"api-service", {"Deployment", "Service", "ServiceMonitor"}},
      {"microservice", {"Deployment", "Service", "ServiceMonitor"}},
      {"worker", {"Deployment", "ServiceMonitor"}},
      {"database", {"StatefulSet", "Service", "Service", "ServiceMonitor"}},
      {"static-site", {"Deployment", "Service"}},
      {"platform-service", {"Deployment", "Service", "ServiceMonitor", "PodDisruptionBudget"}},
      {"logging-agent", {"Service", "DaemonSet", "ServiceMonitor"}},
      {"batch-job", {"CronJob"}},
      {"sox-compliant", {"NetworkPolicy", "Deployment"}},
      {"zero-trust",
       {"ServiceAccount", "NetworkPolicy", "Deployment", "Service", "Route", "ServiceMonitor"}},
      {"aws-optimized", {"ServiceAccount", "Deployment", "Service", "Route", "ServiceMonitor"}},
      {"azure-optimized", {"ServiceAccount", "Deployment", "Service", "Route", "ServiceMonitor"}},
      {"eks-optimized",
       {"ServiceAccount", "Deployment", "Service", "Ingress", "HorizontalPodAutoscaler",
        "PodDisruptionBudget"}},
      {"aks-optimized",
       {"ServiceAccount", "Deployment", "Service", "Ingress", "HorizontalPodAutoscaler",
        "PodDisruptionBudget"}},
      {"gke-optimized",
       {"ServiceAccount", "Deployment", "Service", "Ingress", "HorizontalPodAutoscaler",
        "PodDisruptionBudget"}},
      {"networking", {"Deployment", "Service", "Ingress", "ServiceMonitor"}},
  };
  return table;
}

TEST(SectionsE2E, EachTemplateRendersTheKindsItDescribes) {
  for (const TemplateKinds& t : catalogue()) {
    // Each template gets a fresh sandbox so no project file carries over. ASSERT ends the whole
    // test at the first failing init or preview, since comparing kinds would then be meaningless.
    Sandbox box;
    RunResult made = box.Run(initArgs(t.name));
    ASSERT_EQ(made.exitCode, 0) << t.name << ": " << made.err;
    RunResult shown = box.Run({"preview"});
    ASSERT_EQ(shown.exitCode, 0) << t.name << ": " << shown.err;
    EXPECT_EQ(kinds(shown.out), t.kinds) << t.name << "\n" << shown.out;
  }
}

TEST(SectionsE2E, InitNamesTheKeysItLeavesOut) {
  Sandbox box;
  // eks-optimized holds keys that are not rendered. Init lists them, grouped by reason on two
  // lines, right after the namespace line. It also leaves them out of the written file, as the
  // absent costOptimization key shows.
  RunResult made = box.Run({"init", "demo", "--namespace", "demo", "--template", "eks-optimized"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.out.find("🏠 Namespace: demo\n"
                          "📝 Not rendered by quarvel (cluster infrastructure): "
                          "storage.storageClass, monitoring.cloudWatch, monitoring.prometheus, "
                          "monitoring.xray, autoscaling.vpa, costOptimization.spotInstances, "
                          "costOptimization.rightSizing, costOptimization.resourceQuota, backup\n"
                          "📝 Not rendered by quarvel (not supported yet): networking\n"),
            std::string::npos)
      << made.out;
  EXPECT_EQ(box.ReadFile("project-ci.yaml").find("costOptimization"), std::string::npos);

  // A template that the model holds whole prints no such line.
  Sandbox plain;
  RunResult web = plain.Run({"init", "demo", "--namespace", "demo", "--template", "web-app"});
  ASSERT_EQ(web.exitCode, 0) << web.err;
  // web-app prints no such note at all.
  EXPECT_EQ(web.out.find("📝"), std::string::npos) << web.out;
}

// The networking overlay's load balancer and storage class on the
// application's own objects; the cluster's side named as not rendered.
TEST(SectionsE2E, TheCloudOverlayLandsOnTheApplicationsObjects) {
  Sandbox web;
  RunResult made = web.Run(initArgs("networking"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The overlay's cluster-side keys must be named on the line right after the namespace and before
  // the next line of init's output.
  EXPECT_NE(made.out.find("🏠 Namespace: demo\n"
                          "📝 Not rendered by quarvel (cluster infrastructure): "
                          "monitoring.containerInsights, monitoring.fluentBit, "
                          "awsLoadBalancerController, nlb, vpc, ebsCsi, clusterAutoscaler\n"
                          "✨"),
            std::string::npos)
      << made.out;
  RunResult shown = web.Run({"preview"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  // The overlay's load balancer annotations, in key order, and the ingress class name must appear
  // on the Ingress, followed by the first rule's host.
  EXPECT_NE(
      shown.out.find(
          "  annotations:\n"
          "    alb.ingress.kubernetes.io/certificate-arn: "
          "arn:aws:acm:us-west-2:123456789012:certificate/12345678-1234-1234-1234-123456789012\n"
          "    alb.ingress.kubernetes.io/listen-ports: '[{\"HTTP\": 80}, {\"HTTPS\": 443}]'\n"
          "    alb.ingress.kubernetes.io/scheme: internet-facing\n"
          "    alb.ingress.kubernetes.io/security-groups: sg-12345678\n"
          "    alb.ingress.kubernetes.io/ssl-redirect: \"443\"\n"
          "    alb.ingress.kubernetes.io/subnets: subnet-12345,subnet-67890\n"
          "    alb.ingress.kubernetes.io/tags: Environment=production,Application=demo\n"
          "    alb.ingress.kubernetes.io/target-type: ip\n"
          "spec:\n"
          "  ingressClassName: alb\n"
          "  rules:\n"
          "  - host: demo.apps.example.com\n"),
      std::string::npos)
      << shown.out;
  // The Ingress takes the Route's place.
  EXPECT_EQ(shown.out.find("kind: Route"), std::string::npos) << shown.out;
  // The class is set only through spec.ingressClassName, never through a
  // kubernetes.io/ingress.class annotation.
  EXPECT_EQ(shown.out.find("kubernetes.io/ingress.class"), std::string::npos) << shown.out;

  Sandbox db;
  // Over database, the same overlay lists its storage driver keys one by one. The check starts at
  // ", vpc", so the earlier part of the list is not pinned.
  made = db.Run(
      {"init", "demo", "--namespace", "demo", "--template", "database", "--with", "networking"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.out.find(", vpc, ebsCsi.enabled, ebsCsi.serviceAccount, "
                          "ebsCsi.storageClass.type, ebsCsi.storageClass.encrypted, "
                          "ebsCsi.storageClass.kmsKeyId, ebsCsi.storageClass.volumeBindingMode, "
                          "ebsCsi.storageClass.allowVolumeExpansion, clusterAutoscaler\n"),
            std::string::npos)
      << made.out;
  shown = db.Run({"preview"});
  // The overlay's storage class must reach the database's storage request in the preview.
  EXPECT_NE(shown.out.find("      - ReadWriteOnce\n      storageClassName: gp3-csi\n"),
            std::string::npos)
      << shown.out;
}

TEST(SectionsE2E, WithoutTheNewSectionsEveryPreviewIsUnchanged) {
  Sandbox box;
  // A plain init with no template must write, and then preview, exactly the golden default files.
  ASSERT_EQ(box.Run({"init", "demo", "--namespace", "demo"}).exitCode, 0);
  EXPECT_EQ(box.ReadFile("project-ci.yaml"), golden("default.project-ci.yaml"));
  EXPECT_EQ(box.Run({"preview"}).out, golden("default.preview"));

  for (const TemplateKinds& t : catalogue()) {
    if (isOverlay(t.name)) continue;  // not a project on its own
    Sandbox project;
    ASSERT_EQ(project.Run({"init", "demo", "--namespace", "demo", "--template", t.name}).exitCode,
              0);
    types::ProjectConfig config;
    // DecodeInto reports failure by returning false, which ends the test with the template's name
    // in the message.
    ASSERT_TRUE(yaml::DecodeInto(project.ReadFile("project-ci.yaml"), config)) << t.name;
    takeOutNewSections(config);
    // The cloud templates' probes are spelled under container, which the
    // model did not read before.
    if (t.name.ends_with("ks-optimized") || t.name == "gke-optimized") {
      // Clearing both probes on the decoded deployment keeps them out of the preview that is
      // compared with the golden file.
      config.Deployment.LivenessProbe.reset();
      config.Deployment.ReadinessProbe.reset();
    }
    // The trimmed record is written back with a two-space indent and previewed. Each golden file
    // is named after its template plus ".preview".
    project.WriteFile("project-ci.yaml",
                      yaml::WriteRecord(config, yaml::WriteOptions{.indent = 2}));
    EXPECT_EQ(project.Run({"preview"}).out, golden(t.name + ".preview")) << t.name;
  }
}

}  // namespace
}  // namespace quarvel::testing
