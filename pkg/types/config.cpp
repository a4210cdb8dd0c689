#include "pkg/types/config.hpp"

#include <fmt/format.h>

namespace quarvel::types {

using reflect::kOmitEmpty;
using reflect::MakeField;
using reflect::MakeRecord;

const reflect::Type& AppConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.AppConfig", {MakeField<&AppConfig::Name>("Name", "name"),
                          MakeField<&AppConfig::Version>("Version", "version", kOmitEmpty),
                          MakeField<&AppConfig::Namespace>("Namespace", "namespace"),
                          MakeField<&AppConfig::Labels>("Labels", "labels", kOmitEmpty)});
  return t;
}

const reflect::Type& ResourceList::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ResourceList", {MakeField<&ResourceList::CPU>("CPU", "cpu"),
                                        MakeField<&ResourceList::Memory>("Memory", "memory")});
  return t;
}

const reflect::Type& ResourceRequirements::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ResourceRequirements",
                 {MakeField<&ResourceRequirements::Requests>("Requests", "requests"),
                  MakeField<&ResourceRequirements::Limits>("Limits", "limits")});
  return t;
}

const reflect::Type& SecretKeySelector::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.SecretKeySelector", {MakeField<&SecretKeySelector::Name>("Name", "name"),
                                             MakeField<&SecretKeySelector::Key>("Key", "key")});
  return t;
}

const reflect::Type& EnvVarSource::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.EnvVarSource",
      {MakeField<&EnvVarSource::SecretKeyRef>("SecretKeyRef", "secretKeyRef", kOmitEmpty)});
  return t;
}

const reflect::Type& EnvironmentVariable::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.EnvironmentVariable",
      {MakeField<&EnvironmentVariable::Name>("Name", "name"),
       MakeField<&EnvironmentVariable::Value>("Value", "value", kOmitEmpty),
       MakeField<&EnvironmentVariable::ValueFrom>("ValueFrom", "valueFrom", kOmitEmpty)});
  return t;
}

const reflect::Type& ContainerConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ContainerConfig", {MakeField<&ContainerConfig::Image>("Image", "image"),
                                MakeField<&ContainerConfig::Tag>("Tag", "tag"),
                                MakeField<&ContainerConfig::Port>("Port", "port"),
                                MakeField<&ContainerConfig::Resources>("Resources", "resources"),
                                MakeField<&ContainerConfig::Env>("Env", "env", kOmitEmpty)});
  return t;
}

const reflect::Type& ProbeConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ProbeConfig",
      {MakeField<&ProbeConfig::Path>("Path", "path"), MakeField<&ProbeConfig::Port>("Port", "port"),
       MakeField<&ProbeConfig::InitialDelaySeconds>("InitialDelaySeconds", "initialDelaySeconds",
                                                    kOmitEmpty),
       MakeField<&ProbeConfig::PeriodSeconds>("PeriodSeconds", "periodSeconds", kOmitEmpty)});
  return t;
}

const reflect::Type& DeploymentConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.DeploymentConfig",
      {MakeField<&DeploymentConfig::Enabled>("Enabled", "enabled"),
       MakeField<&DeploymentConfig::Replicas>("Replicas", "replicas"),
       MakeField<&DeploymentConfig::Strategy>("Strategy", "strategy"),
       MakeField<&DeploymentConfig::MaxUnavailable>("MaxUnavailable", "maxUnavailable", kOmitEmpty),
       MakeField<&DeploymentConfig::MaxSurge>("MaxSurge", "maxSurge", kOmitEmpty),
       MakeField<&DeploymentConfig::LivenessProbe>("LivenessProbe", "livenessProbe", kOmitEmpty),
       MakeField<&DeploymentConfig::ReadinessProbe>("ReadinessProbe", "readinessProbe",
                                                    kOmitEmpty)});
  return t;
}

const reflect::Type& ServiceConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ServiceConfig",
                 {MakeField<&ServiceConfig::Enabled>("Enabled", "enabled"),
                  MakeField<&ServiceConfig::Type>("Type", "type", kOmitEmpty),
                  MakeField<&ServiceConfig::Port>("Port", "port", kOmitEmpty),
                  MakeField<&ServiceConfig::TargetPort>("TargetPort", "targetPort", kOmitEmpty)});
  return t;
}

const reflect::Type& TLSConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.TLSConfig",
                 {MakeField<&TLSConfig::Enabled>("Enabled", "enabled"),
                  MakeField<&TLSConfig::Termination>("Termination", "termination", kOmitEmpty)});
  return t;
}

const reflect::Type& RouteConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.RouteConfig", {MakeField<&RouteConfig::Enabled>("Enabled", "enabled"),
                                       MakeField<&RouteConfig::Host>("Host", "host", kOmitEmpty),
                                       MakeField<&RouteConfig::TLS>("TLS", "tls", kOmitEmpty)});
  return t;
}

const reflect::Type& Toleration::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.Toleration", {MakeField<&Toleration::Key>("Key", "key", kOmitEmpty),
                           MakeField<&Toleration::Operator>("Operator", "operator", kOmitEmpty),
                           MakeField<&Toleration::Value>("Value", "value", kOmitEmpty),
                           MakeField<&Toleration::Effect>("Effect", "effect", kOmitEmpty)});
  return t;
}

const reflect::Type& DaemonSetConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.DaemonSetConfig",
      {MakeField<&DaemonSetConfig::Enabled>("Enabled", "enabled"),
       MakeField<&DaemonSetConfig::NodeSelector>("NodeSelector", "nodeSelector", kOmitEmpty),
       MakeField<&DaemonSetConfig::Tolerations>("Tolerations", "tolerations", kOmitEmpty)});
  return t;
}

const reflect::Type& ConfigMapConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ConfigMapConfig", {MakeField<&ConfigMapConfig::Enabled>("Enabled", "enabled"),
                                MakeField<&ConfigMapConfig::Data>("Data", "data", kOmitEmpty)});
  return t;
}

const reflect::Type& SecretRef::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.SecretRef", {MakeField<&SecretRef::Name>("Name", "name"),
                          MakeField<&SecretRef::Mount>("Mount", "mount", kOmitEmpty),
                          MakeField<&SecretRef::EnvFrom>("EnvFrom", "envFrom", kOmitEmpty)});
  return t;
}

const reflect::Type& ServiceMonitorConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ServiceMonitorConfig",
                 {MakeField<&ServiceMonitorConfig::Enabled>("Enabled", "enabled"),
                  MakeField<&ServiceMonitorConfig::Path>("Path", "path", kOmitEmpty),
                  MakeField<&ServiceMonitorConfig::Interval>("Interval", "interval", kOmitEmpty)});
  return t;
}

const reflect::Type& MonitoringConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.MonitoringConfig", {MakeField<&MonitoringConfig::Enabled>("Enabled", "enabled"),
                                 MakeField<&MonitoringConfig::ServiceMonitor>(
                                     "ServiceMonitor", "serviceMonitor", kOmitEmpty)});
  return t;
}

const reflect::Type& ProjectConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ProjectConfig", {MakeField<&ProjectConfig::App>("App", "app"),
                              MakeField<&ProjectConfig::Container>("Container", "container"),
                              MakeField<&ProjectConfig::Deployment>("Deployment", "deployment"),
                              MakeField<&ProjectConfig::Service>("Service", "service"),
                              MakeField<&ProjectConfig::Route>("Route", "route"),
                              MakeField<&ProjectConfig::DaemonSet>("DaemonSet", "daemonset"),
                              MakeField<&ProjectConfig::ConfigMap>("ConfigMap", "configmap"),
                              MakeField<&ProjectConfig::Secrets>("Secrets", "secrets", kOmitEmpty),
                              MakeField<&ProjectConfig::Monitoring>("Monitoring", "monitoring")});
  return t;
}

ProjectConfig NewProjectConfig() {
  ProjectConfig c;
  c.App.Version = "1.0.0";
  c.Container.Tag = "${BUILD_NUMBER}";
  c.Container.Port = 8080;
  c.Container.Resources.Requests = {"100m", "128Mi"};
  c.Container.Resources.Limits = {"500m", "512Mi"};
  c.Deployment.Enabled = true;
  c.Deployment.Replicas = 3;
  c.Deployment.Strategy = "RollingUpdate";
  c.Deployment.LivenessProbe = ProbeConfig{"/health", 8080, 30, 10};
  c.Deployment.ReadinessProbe = ProbeConfig{"/ready", 8080, 5, 5};
  c.Service = ServiceConfig{true, "ClusterIP", 80, 8080};
  c.Route.TLS = TLSConfig{true, "edge"};
  c.Monitoring.ServiceMonitor = ServiceMonitorConfig{false, "/metrics", "30s"};
  return c;
}

void ApplyTemplate(ProjectConfig& config, const AppType& app_type, const std::string& name,
                   const std::string& ns) {
  config.App.Name = name;
  config.App.Namespace = ns;
  config.Container.Image = fmt::format("{}/{}", kDefaultRegistry, name);

  // The profiles only switch sections; every other field keeps its value.
  auto enable = [&config](bool deployment, bool service, bool route, bool daemonset) {
    config.Deployment.Enabled = deployment;
    config.Service.Enabled = service;
    config.Route.Enabled = route;
    config.DaemonSet.Enabled = daemonset;
  };
  if (app_type == "web-app") {
    enable(true, true, true, false);
    config.Route.Host = fmt::format("{}.{}", name, kDefaultDomain);
  } else if (app_type == "api-service") {
    enable(true, true, false, false);
  } else if (app_type == "worker") {
    enable(true, false, false, false);
  } else if (app_type == "daemon") {
    enable(false, false, false, true);
  }
}

Status Validate(const ProjectConfig& config) {
  if (config.App.Name.empty()) return Error("app.name is required");
  if (config.App.Namespace.empty()) return Error("app.namespace is required");
  if (config.Container.Image.empty()) return Error("container.image is required");
  if (config.Container.Port <= 0) return Error("container.port must be greater than 0");
  if (!config.Deployment.Enabled && !config.DaemonSet.Enabled) {
    return Error("either deployment or daemonset must be enabled");
  }
  return Ok();
}

void ProjectConfig::ApplyTemplate(const AppType& app_type, const std::string& name,
                                  const std::string& ns) {
  types::ApplyTemplate(*this, app_type, name, ns);
}

Status ProjectConfig::Validate() const { return types::Validate(*this); }

}  // namespace quarvel::types
