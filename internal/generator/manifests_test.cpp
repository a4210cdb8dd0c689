#include "internal/generator/manifests.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "internal/config/config.hpp"

namespace quarvel::generator {
namespace {

types::ProjectConfig shop() {
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "shop-image";
  return c;
}

const char* const kShopDeployment = R"(apiVersion: apps/v1
kind: Deployment
metadata:
  name: shop
  namespace: default
  labels:
    app: shop
spec:
  replicas: 3
  selector:
    matchLabels:
      app: shop
  template:
    metadata:
      labels:
        app: shop
    spec:
      containers:
      - name: shop
        image: shop-image:${BUILD_NUMBER}
        ports:
        - containerPort: 8080
          name: http
          protocol: TCP
        resources:
          requests:
            cpu: 100m
            memory: 128Mi
          limits:
            cpu: 500m
            memory: 512Mi
        livenessProbe:
          httpGet:
            path: /health
            port: 8080
          initialDelaySeconds: 30
          periodSeconds: 10
        readinessProbe:
          httpGet:
            path: /ready
            port: 8080
          initialDelaySeconds: 5
          periodSeconds: 5
---
)";

const char* const kShopService = R"(apiVersion: v1
kind: Service
metadata:
  name: shop
  namespace: default
  labels:
    app: shop
spec:
  type: ClusterIP
  ports:
  - port: 80
    targetPort: 8080
    protocol: TCP
    name: http
  selector:
    app: shop
---
)";

std::string generate(const types::ProjectConfig& c) {
  Result<std::string> r = GenerateManifests(c);
  return r ? r.value() : "ERROR: " + r.error().what();
}

types::ProjectConfig onlyEnabled(void (*enable)(types::ProjectConfig&)) {
  types::ProjectConfig c = shop();
  c.Deployment.Enabled = false;
  c.Service.Enabled = false;
  enable(c);
  return c;
}

TEST(GenerateManifestsTest, DefaultsRenderDeploymentThenService) {
  EXPECT_EQ(generate(shop()), std::string(kShopDeployment) + kShopService);
}

TEST(GenerateManifestsTest, RouteWithAndWithoutTls) {
  types::ProjectConfig c = shop();
  c.Route.Enabled = true;
  c.Route.Host = "shop.apps.example.com";
  const std::string head = std::string(kShopDeployment) + kShopService;
  EXPECT_EQ(generate(c), head + R"(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: shop
  namespace: default
spec:
  host: shop.apps.example.com
  tls:
    termination: edge
  to:
    kind: Service
    name: shop
  port:
    targetPort: 80
---
)");
  c.Route.TLS.Enabled = false;
  std::string out = generate(c);
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(head.size()), R"(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: shop
  namespace: default
spec:
  host: shop.apps.example.com
  
  to:
    kind: Service
    name: shop
  port:
    targetPort: 80
---
)");
}

TEST(GenerateManifestsTest, ConfigMapEntriesInKeyOrderIndentedUnderTheirKey) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.ConfigMap.Enabled = true; });
  c.ConfigMap.Data = {{"b.conf", "x: 1\n  y: \"#2\"\n"}, {"a.conf", "one"}};
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: shop-config
  namespace: default
data:
  a.conf: |
    one
  b.conf: |
    x: 1
      y: "#2"

---
)");
  c.ConfigMap.Data.clear();
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: shop-config
  namespace: default
data:
---
)");
}

TEST(GenerateManifestsTest, DaemonSetWithAndWithoutNodeSelector) {
  types::ProjectConfig c = onlyEnabled([](types::ProjectConfig& p) { p.DaemonSet.Enabled = true; });
  const std::string head = R"(apiVersion: apps/v1
kind: DaemonSet
metadata:
  name: shop-daemon
  namespace: default
spec:
  selector:
    matchLabels:
      app: shop
      component: daemon
  template:
    metadata:
      labels:
        app: shop
        component: daemon
    spec:
)";
  const std::string tail = R"(
      containers:
      - name: shop
        image: shop-image:${BUILD_NUMBER}
        ports:
        - containerPort: 8080
---
)";
  EXPECT_EQ(generate(c), head + "      " + tail);
  c.DaemonSet.NodeSelector = {{"disk", "ssd"}};
  EXPECT_EQ(generate(c), head + "      nodeSelector:\n        disk: ssd" + tail);
}

TEST(GenerateManifestsTest, ServiceMonitorNeedsBothSwitches) {
  types::ProjectConfig c =
      onlyEnabled([](types::ProjectConfig& p) { p.Monitoring.Enabled = true; });
  EXPECT_EQ(generate(c), "");
  c.Monitoring.ServiceMonitor.Enabled = true;
  EXPECT_EQ(generate(c), R"(apiVersion: monitoring.coreos.com/v1
kind: ServiceMonitor
metadata:
  name: shop
  namespace: default
spec:
  selector:
    matchLabels:
      app: shop
  endpoints:
  - port: http
    path: /metrics
    interval: 30s
---
)");
  c.Monitoring.Enabled = false;
  EXPECT_EQ(generate(c), "");
}

TEST(GenerateManifestsTest, ZeroRecordRendersEmptyFieldsAsNothing) {
  types::ProjectConfig c;
  EXPECT_EQ(generate(c), "");
  c.Service.Enabled = true;
  EXPECT_EQ(generate(c), R"(apiVersion: v1
kind: Service
metadata:
  name: 
  namespace: 
  labels:
    app: 
spec:
  type: 
  ports:
  - port: 0
    targetPort: 0
    protocol: TCP
    name: http
  selector:
    app: 
---
)");
}

TEST(GenerateManifestsTest, LoadedFileWithoutReadinessProbeRendersNothing) {
  char path[] = "/tmp/generator_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "app:\n  name: shop\ndeployment:\n  enabled: true\n  livenessProbe:\n"
                         "    path: /health\nservice:\n  enabled: true\n";
  Result<types::ProjectConfig> loaded = config::Load(path);
  std::remove(path);
  ASSERT_TRUE(loaded) << loaded.error().what();
  Result<std::string> r = GenerateManifests(*loaded);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().what(),
            "failed to execute deployment template: template: deployment:40:31: executing "
            "\"deployment\" at <.Deployment.ReadinessProbe.Path>: nil pointer evaluating "
            "*types.ProbeConfig.Path");
  loaded->Deployment.LivenessProbe.reset();
  r = GenerateManifests(*loaded);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().what().find("deployment:34:31: executing \"deployment\" at "
                                  "<.Deployment.LivenessProbe.Path>: nil pointer"),
            std::string::npos)
      << r.error().what();
}

TEST(NindentTest, IndentsEveryNonEmptyLine) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"x\n\ny", "    x\n\n    y"}, {"x\n", "    x\n"}, {"", ""},
      {" \r\nz", "     \r\n    z"}, {"\n\n", "\n\n"},
  };
  for (const Case& c : cases) {
    Result<std::string> r = Nindent(4, c.in);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want) << c.in;
  }
  EXPECT_EQ(*Nindent(0, "a\nb"), "a\nb");
  ASSERT_FALSE(Nindent(-1, "a"));
}

TEST(NindentTest, NegativeCountIsAnExecutionError) {
  auto t = tmpl::Template::Parse("x", "{{.App.Name | nindent -2}}", ManifestFuncs());
  ASSERT_TRUE(t);
  std::string out;
  Status s = t->ExecuteRecord(shop(), out);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().what(),
            "template: x:1:14: executing \"x\" at <nindent -2>: error calling nindent: negative "
            "indentation count -2");
}

}  // namespace
}  // namespace quarvel::generator
