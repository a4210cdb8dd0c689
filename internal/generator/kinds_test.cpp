// The documents of the kinds beyond the first six, each from the smallest
// section that renders it, and the pod and container details in the
// Deployment. Every text reaches its document quoted where YAML would read
// it as something else.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/generator/manifests.hpp"

// The cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quarvel::generator {
namespace {

// A project that renders nothing but what a case switches on.
types::ProjectConfig bare() {
  // Unlike the other test file's project, this starts from a default-constructed record, and the
  // expected texts below show that such a record switches nothing on: each case's output holds
  // only the documents its own edit enables.
  types::ProjectConfig c;
  c.App.Name = "job";
  c.App.Namespace = "ns";
  c.Container.Image = "img";
  return c;
}

// One case per kind: `name` labels failures and singles out the autoscaler case in the loop,
// `edit` is applied to a fresh bare() record, and `want` is the whole expected output, separators
// included.
struct KindCase {
  std::string name;
  std::function<void(types::ProjectConfig&)> edit;
  std::string want;
};

TEST(KindsTest, SmallestSectionOfEachKind) {
  const std::vector<KindCase> cases = {
      {"cronjob",
       [](types::ProjectConfig& c) {
         // The want text shows the schedule single-quoted, since a plain YAML scalar starting with
         // `*` would be read as an alias.
         c.CronJob.Enabled = true;
         c.CronJob.Schedule = "*/5 * * * *";
       },
       R"(apiVersion: batch/v1
kind: CronJob
metadata:
  name: job
  namespace: ns
  labels:
    app: job
spec:
  schedule: '*/5 * * * *'
  jobTemplate:
    spec:
      template:
        metadata:
          labels:
            app: job
        spec:
          restartPolicy: OnFailure
          containers:
          - name: job
            image: img
---
)"},
      {"statefulset",
       [](types::ProjectConfig& c) {
         // Enabling the StatefulSet renders two documents, the StatefulSet and then its headless
         // Service `job-headless`, in the order of the generator's template table.
         c.StatefulSet.Enabled = true;
         // Only the size is given; the want text shows the claim template named `data`, mounted at
         // /data, with ReadWriteOnce access.
         c.StatefulSet.VolumeClaimTemplate = types::ClaimConfig{.Size = "1Gi"};
       },
       R"(apiVersion: apps/v1
kind: StatefulSet
metadata:
  name: job
  namespace: ns
  labels:
    app: job
spec:
  serviceName: job-headless
  replicas: 1
  selector:
    matchLabels:
      app: job
  template:
    metadata:
      labels:
        app: job
    spec:
      containers:
      - name: job
        image: img
        volumeMounts:
        - name: data
          mountPath: /data
  volumeClaimTemplates:
  - metadata:
      name: data
    spec:
      accessModes:
      - ReadWriteOnce
      resources:
        requests:
          storage: 1Gi
---
apiVersion: v1
kind: Service
metadata:
  name: job-headless
  namespace: ns
  labels:
    app: job
spec:
  clusterIP: None
  selector:
    app: job
---
)"},
      {"ingress",
       [](types::ProjectConfig& c) {
         c.Ingress.Enabled = true;
         // The host has no paths, yet the rule gets one: `/` with pathType Prefix to the service
         // `job` on the port named http.
         c.Ingress.Hosts = {{.Host = "job.example.com", .Paths = {}}};
         c.Ingress.TLS = {{.Hosts = {"job.example.com"}, .SecretName = "job-tls"}};
       },
       R"(apiVersion: networking.k8s.io/v1
kind: Ingress
metadata:
  name: job
  namespace: ns
  labels:
    app: job
spec:
  tls:
    - hosts:
        - job.example.com
      secretName: job-tls
  rules:
  - host: job.example.com
    http:
      paths:
      - path: /
        pathType: Prefix
        backend:
          service:
            name: job
            port:
              name: http
---
)"},
      {"autoscaler",
       [](types::ProjectConfig& c) {
         // The autoscaler renders only when a Deployment or StatefulSet is enabled, so the
         // Deployment is switched on too; its document comes first and the loop cuts it away.
         c.Deployment.Enabled = true;
         c.Autoscaling.Enabled = true;
         c.Autoscaling.MaxReplicas = 4;
         // minReplicas is not set here, yet the want text shows 1.
         c.Autoscaling.TargetCPUUtilizationPercentage = 75;
       },
       R"(apiVersion: autoscaling/v2
kind: HorizontalPodAutoscaler
metadata:
  name: job
  namespace: ns
  labels:
    app: job
spec:
  scaleTargetRef:
    apiVersion: apps/v1
    kind: Deployment
    name: job
  minReplicas: 1
  maxReplicas: 4
  metrics:
  - type: Resource
    resource:
      name: cpu
      target:
        type: Utilization
        averageUtilization: 75
---
)"},
      {"poddisruptionbudget",
       [](types::ProjectConfig& c) {
         c.PodDisruptionBudget.Enabled = true;
         // A text, so a percentage is allowed; the want text shows it unquoted.
         c.PodDisruptionBudget.MaxUnavailable = "25%";
       },
       R"(apiVersion: policy/v1
kind: PodDisruptionBudget
metadata:
  name: job
  namespace: ns
  labels:
    app: job
spec:
  maxUnavailable: 25%
  selector:
    matchLabels:
      app: job
---
)"},
      {"serviceaccount",
       [](types::ProjectConfig& c) {
         c.ServiceAccount.Create = true;
         c.ServiceAccount.AutomountServiceAccountToken = false;
       },
       R"(apiVersion: v1
kind: ServiceAccount
metadata:
  name: job
  namespace: ns
  labels:
    app: job
automountServiceAccountToken: false
---
)"},
      {"persistentvolumeclaim",
       [](types::ProjectConfig& c) {
         // The claim's document is named after the app and the claim, `job` plus `cache` giving
         // `job-cache`.
         c.Storage.Claims = {{.Name = "cache", .Size = "2Gi", .StorageClass = "fast"}};
       },
       R"(apiVersion: v1
kind: PersistentVolumeClaim
metadata:
  name: job-cache
  namespace: ns
  labels:
    app: job
spec:
  accessModes:
  - ReadWriteOnce
  storageClassName: fast
  resources:
    requests:
      storage: 2Gi
---
)"},
  };
  for (const KindCase& c : cases) {
    types::ProjectConfig config = bare();
    c.edit(config);
    Result<std::string> out = GenerateManifests(config);
    // ASSERT ends the whole test at the first case that fails to render, so later cases are not
    // reached.
    ASSERT_TRUE(out) << c.name << ": " << out.error().what();
    // Only the autoscaler case yields more than its own documents: the Deployment it needs comes
    // first.
    if (c.name == "autoscaler") {
      // The Deployment leaves its replicas to the autoscaler.
      EXPECT_EQ(out->find("replicas: 0"), std::string::npos) << *out;
      *out = out->substr(out->find("apiVersion: autoscaling/v2"));
    }
    // Exact comparison: any extra document, field or blank line in the output fails the case.
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

// Pod and container details in the Deployment, the storage claims mounted.
TEST(KindsTest, PodAndContainerDetailsReachThePod) {
  // Every detail is set on the same bare project, so both parts below must appear in one
  // Deployment document.
  types::ProjectConfig c = bare();
  c.Deployment.Enabled = true;
  c.Deployment.Replicas = 1;
  c.Deployment.NodeSelector = {{"disk", "ssd"}};
  c.Deployment.PodSecurityContext = types::PodSecurityContext{.FSGroup = 2000};
  c.Deployment.Annotations = {{"prometheus.io/scrape", "true"}};
  c.Container.ImagePullPolicy = "Always";
  c.Container.SecurityContext = types::SecurityContext{.AllowPrivilegeEscalation = false};
  // The claim has no name; the expected text shows it volume `data` with claimName `job-data`, so
  // an unnamed claim takes `data`.
  c.Storage.Claims = {{.Size = "1Gi", .MountPath = "/var/cache"}};
  // Create stays false, so no ServiceAccount document is asked for; only the pod's
  // serviceAccountName refers to the name.
  c.ServiceAccount.Name = "robot";
  Result<std::string> out = GenerateManifests(c);
  ASSERT_TRUE(out) << out.error().what();
  // The first part fixes the order inside the pod: annotations, then serviceAccountName, pod
  // securityContext, nodeSelector, and the container with pull policy and its own securityContext;
  // `true` is quoted because YAML would read it as a boolean.
  for (const char* part : {R"(
      annotations:
        prometheus.io/scrape: "true"
    spec:
      serviceAccountName: robot
      securityContext:
        fsGroup: 2000
      nodeSelector:
        disk: ssd
      containers:
      - name: job
        image: img
        imagePullPolicy: Always
        securityContext:
          allowPrivilegeEscalation: false
)",
                           R"(
        volumeMounts:
        - name: data
          mountPath: /var/cache
      volumes:
      - name: data
        persistentVolumeClaim:
          claimName: job-data
---
)"}) {
    // Each part is searched on its own, so text may lie between them; the second part ends with
    // `---`, which puts volumes last in the Deployment.
    EXPECT_NE(out->find(part), std::string::npos) << part << "\nin\n" << *out;
  }
}

}  // namespace
}  // namespace quarvel::generator
