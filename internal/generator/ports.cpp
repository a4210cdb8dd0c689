#include "internal/generator/ports.hpp"

#include <fmt/format.h>

#include <optional>

namespace quarvel::generator {

namespace {

Status resolveProbe(std::optional<types::ProbeConfig>& probe, std::string_view key,
                    std::int64_t containerPort) {
  if (!probe || probe->Port != 0) return Ok();
  if (containerPort == 0) {
    return Error(
        fmt::format("deployment.{0}.port: no port to probe (set deployment.{0}.port or "
                    "container.port)",
                    key));
  }
  probe->Port = containerPort;
  return Ok();
}

}  // namespace

Result<types::ProjectConfig> ResolvePorts(const types::ProjectConfig& config) {
  // Field by field, so that the config-map data is not copied.
  types::ProjectConfig r;
  r.App = config.App;
  r.Container = config.Container;
  r.Deployment = config.Deployment;
  r.Service = config.Service;
  r.Route = config.Route;
  r.DaemonSet = config.DaemonSet;
  r.ConfigMap.Enabled = config.ConfigMap.Enabled;
  r.ConfigMap.Mount = config.ConfigMap.Mount;
  r.ConfigMap.EnvFrom = config.ConfigMap.EnvFrom;
  r.Secrets = config.Secrets;
  r.Monitoring = config.Monitoring;
  r.StatefulSet = config.StatefulSet;
  r.CronJob = config.CronJob;
  r.Ingress = config.Ingress;
  r.Autoscaling = config.Autoscaling;
  r.PodDisruptionBudget = config.PodDisruptionBudget;
  r.ServiceAccount = config.ServiceAccount;
  r.Storage = config.Storage;
  r.NetworkPolicy = config.NetworkPolicy;
  r.Security = config.Security;

  if (r.Service.Enabled) {
    types::ServiceConfig& s = r.Service;
    if (s.TargetPort == 0) s.TargetPort = r.Container.Port != 0 ? r.Container.Port : s.Port;
    if (s.Port == 0) s.Port = s.TargetPort;
    if (s.Port == 0) {
      return Error("service.port: no port to expose (set service.port or container.port)");
    }
  }
  if (r.Deployment.Enabled) {
    const std::int64_t port = r.Container.Port;
    if (Status st = resolveProbe(r.Deployment.LivenessProbe, "livenessProbe", port); !st) {
      return st.error();
    }
    if (Status st = resolveProbe(r.Deployment.ReadinessProbe, "readinessProbe", port); !st) {
      return st.error();
    }
  }
  return r;
}

}  // namespace quarvel::generator
