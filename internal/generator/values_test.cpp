#include "internal/generator/values.hpp"

#include <gtest/gtest.h>

#include "internal/generator/manifests.hpp"

namespace quarvel::generator {
namespace {

types::ProjectConfig everything() {
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "shop";
  c.App.Namespace = "default";
  c.Container.Image = "registry.example.com/shop";
  c.Route.Enabled = true;
  c.Route.Host = "shop.apps.example.com";
  c.ConfigMap.Enabled = true;
  c.ConfigMap.Data = {{"app.yaml", "a: 1\n# comment\n*x: &y\n- z\n"}};
  c.DaemonSet.Enabled = true;
  c.DaemonSet.NodeSelector = {{"kubernetes.io/os", "linux"}};
  c.Monitoring.Enabled = true;
  c.Monitoring.ServiceMonitor.Enabled = true;
  return c;
}

TEST(CheckValuesTest, RefusesTextsThatChangeTheDocument) {
  using Config = types::ProjectConfig;
  struct Case {
    const char* what;
    void (*change)(Config&);
    std::string want;
  } cases[] = {
      {"injected key", [](Config& c) { c.App.Name = "x\n  hostNetwork: true"; },
       "unsafe value in deployment template: app.name holds a line break"},
      {"carriage return", [](Config& c) { c.App.Namespace = "a\rb"; },
       "unsafe value in deployment template: app.namespace holds a line break"},
      {"line separator", [](Config& c) { c.Container.Tag = "v1\xE2\x80\xA8x"; },
       "unsafe value in deployment template: container.tag holds a line break"},
      {"alias", [](Config& c) { c.App.Name = "*ref"; },
       "unsafe value in deployment template: app.name starts with \"*\""},
      {"anchor after blanks", [](Config& c) { c.Container.Resources.Limits.CPU = "  &a 1"; },
       "unsafe value in deployment template: container.resources.limits.cpu starts with \"&\""},
      {"nested mapping", [](Config& c) { c.Container.Image = "a: b"; },
       "unsafe value in deployment template: container.image holds \": \""},
      {"comment", [](Config& c) { c.Deployment.ReadinessProbe->Path = "/ready #x"; },
       "unsafe value in deployment template: deployment.readinessProbe.path holds \" #\""},
      {"tab comment", [](Config& c) { c.Container.Tag = "v1\t#x"; },
       "unsafe value in deployment template: container.tag holds \"\\t#\""},
      {"trailing colon", [](Config& c) { c.Container.Tag = "v1:"; },
       "unsafe value in deployment template: container.tag ends with \":\""},
      {"sequence entry", [](Config& c) { c.Service.Type = "- LoadBalancer"; },
       "unsafe value in service template: service.type starts with \"-\""},
      {"flow mapping", [](Config& c) { c.Route.Host = "{{.App.Name}}"; },
       "unsafe value in route template: route.host starts with \"{\""},
      {"block scalar", [](Config& c) { c.Route.TLS.Termination = "|"; },
       "unsafe value in route template: route.tls.termination starts with \"|\""},
      {"data key break", [](Config& c) { c.ConfigMap.Data["a\nb"] = "x"; },
       "unsafe value in configmap template: a key of configmap.data holds a line break"},
      {"data key indent", [](Config& c) { c.ConfigMap.Data[" a"] = "x"; },
       "unsafe value in configmap template: a key of configmap.data starts with a blank"},
      {"selector value", [](Config& c) { c.DaemonSet.NodeSelector["disk"] = "ssd\nx: y"; },
       "unsafe value in daemonset template: daemonset.nodeSelector.disk holds a line break"},
      {"selector key", [](Config& c) { c.DaemonSet.NodeSelector["? k"] = "v"; },
       "unsafe value in daemonset template: a key of daemonset.nodeSelector starts with \"?\""},
      {"escape sequence", [](Config& c) { c.App.Name = "shop\x1b[2J"; },
       "unsafe value in deployment template: app.name holds a control character (U+001B)"},
      {"tab", [](Config& c) { c.App.Namespace = "a\tb"; },
       "unsafe value in deployment template: app.namespace holds a control character (U+0009)"},
      {"C1 control", [](Config& c) { c.Container.Resources.Requests.CPU = "1\xC2\x9B"; },
       "unsafe value in deployment template: container.resources.requests.cpu holds a control "
       "character (U+009B)"},
      {"not UTF-8", [](Config& c) { c.Deployment.LivenessProbe->Path = "/\xFF"; },
       "unsafe value in deployment template: deployment.livenessProbe.path is not valid UTF-8"},
      {"image ends the line", [](Config& c) { c.Container.Image = "shop:", c.Container.Tag = ""; },
       "unsafe value in deployment template: container.image ends with \":\""},
      {"data carriage return", [](Config& c) { c.ConfigMap.Data["app.yaml"] = "a\r\nb"; },
       "unsafe value in configmap template: configmap.data.app.yaml holds a line break other "
       "than LF"},
      {"data separator", [](Config& c) { c.ConfigMap.Data["app.yaml"] = "a\xE2\x80\xA9"; },
       "unsafe value in configmap template: configmap.data.app.yaml holds a line break other "
       "than LF"},
      {"data control", [](Config& c) { c.ConfigMap.Data["app.yaml"] = std::string("a\0b", 3); },
       "unsafe value in configmap template: configmap.data.app.yaml holds a control character "
       "(U+0000)"},
      {"data empty key", [](Config& c) { c.ConfigMap.Data[""] = "x"; },
       "unsafe value in configmap template: configmap.data has an empty key"},
      {"data key shape", [](Config& c) { c.ConfigMap.Data["x:"] = "y"; },
       "unsafe value in configmap template: configmap.data key 'x:' is not a valid config map "
       "key (letters, digits, \"-\", \"_\" and \".\")"},
      {"label value", [](Config& c) { c.App.Labels["team"] = "a\nb"; },
       "unsafe value in deployment template: app.labels.team holds a line break"},
      {"env value",
       [](Config& c) {
         c.Container.Env = {{"A", "x\x1b", std::nullopt}};
       },
       "unsafe value in deployment template: container.env.0.value holds a control character "
       "(U+001B)"},
      {"toleration",
       [](Config& c) {
         c.DaemonSet.Tolerations = {{"k", "Exists", "", "No\rne"}};
       },
       "unsafe value in daemonset template: daemonset.tolerations.0.effect holds a line break"},
      {"lone dash", [](Config& c) { c.Monitoring.ServiceMonitor.Interval = "-"; },
       "unsafe value in servicemonitor template: monitoring.serviceMonitor.interval starts with "
       "\"-\""},
  };
  for (const Case& c : cases) {
    Config config = everything();
    c.change(config);
    Result<std::string> r = GenerateManifests(config);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().what(), c.want) << c.what;
  }
}

TEST(CheckValuesTest, OrdinaryTextsPass) {
  using Config = types::ProjectConfig;
  void (*changes[])(Config&) = {
      [](Config& c) { c.App.Name = ""; },
      [](Config& c) { c.App.Name = "8080"; },
      [](Config& c) { c.App.Name = "-1"; },
      [](Config& c) { c.App.Name = "true"; },
      [](Config& c) { c.App.Namespace = "ns:x#y"; },
      [](Config& c) { c.Container.Image = "registry:5000/shop"; },
      [](Config& c) { c.Container.Image = "-"; },  // "-:${BUILD_NUMBER}" is one scalar
      [](Config& c) { c.Container.Tag = "#1"; },
      [](Config& c) { c.Container.Tag = ""; },
      [](Config& c) { c.Route.Host = "  shop.example.com  "; },
      [](Config& c) { c.ConfigMap.Data["-"] = "x"; },
      [](Config& c) { c.ConfigMap.Data["app.yaml"] = "\tindented\n\x7e\n"; },
      [](Config& c) { c.App.Name = "naïve-日本"; },
      [](Config& c) {
        c.Container.Env = {{"JAVA_OPTS", "-Dx=a: b #c", std::nullopt}};
      },
  };
  for (auto change : changes) {
    Config config = everything();
    change(config);
    Result<std::string> r = GenerateManifests(config);
    EXPECT_TRUE(r) << r.error().what();
  }
}

}  // namespace
}  // namespace quarvel::generator
