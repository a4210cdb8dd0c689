/*
 * Tests the port rules. RenderData must copy every section but the config map's data, DefaultPorts
 * must follow its fallback order over a table of cases, and ResolvePorts must fill the ports and
 * give its two errors. The tests rely on the defaults of NewProjectConfig: both probes present and
 * a container port that the ResolvePorts expectations show to be 8080.
 */
#include "internal/generator/ports.hpp"

#include <gtest/gtest.h>

namespace quarvel::generator {
namespace {

// A project with a value in every section of the record.
types::ProjectConfig everySection() {
  // Sets at least one value in each section so that the emptiness check in the test below passes.
  types::ProjectConfig c = types::NewProjectConfig();
  c.App.Name = "shop";
  c.Route.Enabled = true;
  c.DaemonSet.Enabled = true;
  c.ConfigMap.Enabled = true;
  c.ConfigMap.Data["app.conf"] = "a=1\n";
  c.Secrets.push_back(types::SecretRef{"db", "/etc/db", true});
  c.Monitoring.Enabled = true;
  c.Environments["prod"].Context = "prod-cluster";
  c.Policy.Compliance = {"SOX"};
  c.StatefulSet.Enabled = true;
  c.CronJob.Schedule = "0 * * * *";
  c.Ingress.ClassName = "nginx";
  c.Autoscaling.MaxReplicas = 5;
  c.PodDisruptionBudget.MinAvailable = "1";
  c.ServiceAccount.Name = "shop";
  c.Storage.Claims.emplace_back();
  c.Storage.Claims.back().Name = "data";
  c.Release.History = 5;
  c.NetworkPolicy.Enabled = true;
  c.Security.PodSecurityPolicy.emplace().RunAsNonRoot = true;
  return c;
}

TEST(RenderDataTest, EverySectionReachesTheTemplatesButTheConfigMapData) {
  const types::ProjectConfig project = everySection();
  // A section added to the record must be filled above, so that the
  // comparison below sees it.
  reflect::Ref ref = reflect::RefOf(project);
  // Without this guard, a section left empty here would compare equal even if RenderData dropped
  // it.
  for (const reflect::Field& section : ref.type->fields) {
    EXPECT_FALSE(reflect::IsEmpty(ref.FieldRef(section))) << section.key << " is empty";
  }
  types::ProjectConfig data = RenderData(project);
  EXPECT_TRUE(data.ConfigMap.Data.empty());
  // Puts the data back, so the equality check covers every other field.
  data.ConfigMap.Data = project.ConfigMap.Data;
  EXPECT_EQ(data, project);
}

TEST(DefaultPortsTest, EachPortLeftAtZeroIsDecidedOnce) {
  struct Case {
    const char* label;
    std::int64_t container, servicePort, target, probe;
    EffectivePorts want;
  };
  // Columns: container, service port, target, probe; want is {ServiceTarget, Service,
  // LivenessProbe, ReadinessProbe}. In "target from the service port" the probes stay 0, because a
  // probe falls back only to the container port.
  const Case cases[] = {
      {"all given", 8080, 80, 9090, 7070, {9090, 80, 7070, 7070}},
      {"target from the container", 8080, 80, 0, 0, {8080, 80, 8080, 8080}},
      {"service port from the target", 8080, 0, 0, 0, {8080, 8080, 8080, 8080}},
      {"target from the service port", 0, 80, 0, 0, {80, 80, 0, 0}},
      {"nothing", 0, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    types::ProjectConfig p = types::NewProjectConfig();
    p.Container.Port = c.container;
    p.Service.Port = c.servicePort;
    p.Service.TargetPort = c.target;
    // Dereferences both probes, so this relies on NewProjectConfig creating them.
    p.Deployment.LivenessProbe->Port = c.probe;
    p.Deployment.ReadinessProbe->Port = c.probe;
    EffectivePorts got = DefaultPorts(p);
    EXPECT_EQ(got.ServiceTarget, c.want.ServiceTarget) << c.label;
    EXPECT_EQ(got.Service, c.want.Service) << c.label;
    EXPECT_EQ(got.LivenessProbe, c.want.LivenessProbe) << c.label;
    EXPECT_EQ(got.ReadinessProbe, c.want.ReadinessProbe) << c.label;
  }
  types::ProjectConfig noProbe = types::NewProjectConfig();
  noProbe.Deployment.LivenessProbe.reset();
  EXPECT_EQ(DefaultPorts(noProbe).LivenessProbe, 0);
}

TEST(ResolvePortsTest, FillsThePortsAndRefusesWhatHasNone) {
  types::ProjectConfig p = types::NewProjectConfig();
  p.Service.TargetPort = 0;
  p.Deployment.ReadinessProbe->Port = 0;
  auto resolved = ResolvePorts(p);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->Service.TargetPort, 8080);
  EXPECT_EQ(resolved->Deployment.ReadinessProbe->Port, 8080);

  // With no container port, readiness (its own port 0) has nothing left and fails. The expected
  // message shows that liveness keeps a port of its own and the service still has service.port.
  p.Container.Port = 0;
  EXPECT_EQ(ResolvePorts(p).error().what(),
            "deployment.readinessProbe.port: no port to probe (set deployment.readinessProbe.port "
            "or container.port)");
  // With service.port also 0 the service error comes first, because the service is checked before
  // the deployment.
  p.Service.Port = 0;
  EXPECT_EQ(ResolvePorts(p).error().what(),
            "service.port: no port to expose (set service.port or container.port)");
}

}  // namespace
}  // namespace quarvel::generator
