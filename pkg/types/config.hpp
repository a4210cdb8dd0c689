// The project configuration model: the record tree of project-ci.yaml, its
// defaults, the application-type profiles and the required-field checks.
// Every record describes its fields once (template name, YAML key, omission
// mark) through Reflect(); the YAML writer, the typed decode and the template
// engine all work from those descriptions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/reflect/reflect.hpp"
#include "pkg/types/pod.hpp"
#include "pkg/types/sections.hpp"
#include "pkg/types/security.hpp"

namespace quarvel::types {

// Names an application profile for ApplyTemplate: "web-app", "api-service",
// "worker" or "daemon"; any other text is accepted and changes nothing.
using AppType = std::string;

// The placeholder registry host that ApplyTemplate (and init's --registry
// default) puts in front of the application name.
inline constexpr const char* kDefaultRegistry = "registry.example.com";
// The placeholder domain of the cluster's application routes.
inline constexpr const char* kDefaultDomain = "apps.example.com";

struct AppConfig {
  std::string Name;
  std::string Version;
  std::string Namespace;
  reflect::StringMap Labels;
  reflect::StringMap Annotations;
  static const reflect::Type& Reflect();
  bool operator==(const AppConfig&) const = default;
};

struct ResourceList {
  std::string CPU;
  std::string Memory;
  std::string EphemeralStorage;
  static const reflect::Type& Reflect();
  bool operator==(const ResourceList&) const = default;
};

struct ResourceRequirements {
  ResourceList Requests;
  ResourceList Limits;
  static const reflect::Type& Reflect();
  bool operator==(const ResourceRequirements&) const = default;
};

struct SecretKeySelector {
  std::string Name;
  std::string Key;
  static const reflect::Type& Reflect();
  bool operator==(const SecretKeySelector&) const = default;
};

struct EnvVarSource {
  std::optional<SecretKeySelector> SecretKeyRef;
  static const reflect::Type& Reflect();
  bool operator==(const EnvVarSource&) const = default;
};

struct EnvironmentVariable {
  std::string Name;
  std::string Value;
  std::optional<EnvVarSource> ValueFrom;
  static const reflect::Type& Reflect();
  bool operator==(const EnvironmentVariable&) const = default;
};

struct ContainerConfig {
  std::string Image;
  std::string Tag;
  std::int64_t Port = 0;
  ResourceRequirements Resources;
  std::vector<EnvironmentVariable> Env;
  std::string ImagePullPolicy;
  std::optional<types::SecurityContext> SecurityContext;
  std::vector<VolumeMount> VolumeMounts;
  static const reflect::Type& Reflect();
  bool operator==(const ContainerConfig&) const = default;
};

// An HTTP GET probe.
struct ProbeConfig {
  std::string Path;
  std::int64_t Port = 0;
  std::int64_t InitialDelaySeconds = 0;
  std::int64_t PeriodSeconds = 0;
  static const reflect::Type& Reflect();
  bool operator==(const ProbeConfig&) const = default;
};

struct DeploymentConfig : PodSettings {
  bool Enabled = false;
  std::int64_t Replicas = 0;
  std::string Strategy;
  std::int64_t MaxUnavailable = 0;
  std::int64_t MaxSurge = 0;
  std::optional<ProbeConfig> LivenessProbe;
  std::optional<ProbeConfig> ReadinessProbe;
  static const reflect::Type& Reflect();
  bool operator==(const DeploymentConfig&) const = default;
};

struct ServiceConfig {
  bool Enabled = false;
  std::string Type;
  std::int64_t Port = 0;
  std::int64_t TargetPort = 0;
  reflect::StringMap Annotations;
  static const reflect::Type& Reflect();
  bool operator==(const ServiceConfig&) const = default;
};

struct TLSConfig {
  bool Enabled = false;
  std::string Termination;
  static const reflect::Type& Reflect();
  bool operator==(const TLSConfig&) const = default;
};

struct RouteConfig {
  bool Enabled = false;
  std::string Host;
  TLSConfig TLS;
  static const reflect::Type& Reflect();
  bool operator==(const RouteConfig&) const = default;
};

struct DaemonSetConfig : PodSettings {
  bool Enabled = false;
  bool HostNetwork = false;
  bool HostPID = false;
  static const reflect::Type& Reflect();
  bool operator==(const DaemonSetConfig&) const = default;
};

struct ConfigMapConfig {
  bool Enabled = false;
  reflect::StringMap Data;  // file name or key -> content
  std::string Mount;        // where the pods see the entries as files; empty: not mounted
  bool EnvFrom = false;     // the entries become environment variables of the container
  static const reflect::Type& Reflect();
  bool operator==(const ConfigMapConfig&) const = default;
};

struct SecretRef {
  std::string Name;
  std::string Mount;
  bool EnvFrom = false;
  static const reflect::Type& Reflect();
  bool operator==(const SecretRef&) const = default;
};

struct ServiceMonitorConfig {
  bool Enabled = false;
  std::string Path;
  std::string Interval;
  static const reflect::Type& Reflect();
  bool operator==(const ServiceMonitorConfig&) const = default;
};

struct MonitoringConfig {
  bool Enabled = false;
  ServiceMonitorConfig ServiceMonitor;
  static const reflect::Type& Reflect();
  bool operator==(const MonitoringConfig&) const = default;
};

// One environment a project deploys to: its class (what governance
// allows), the kube context or contexts and namespace it targets, and the
// values it sets over the file's. An empty context leaves kubectl's current
// one; an empty namespace keeps app.namespace; an empty class is the one its
// name implies (ClassOf).
struct EnvironmentBinding {
  std::string Class;
  std::string Context;
  std::vector<std::string> Contexts;
  std::string Namespace;
  // deploy creates the namespace when it is missing, as --create-namespace does
  bool CreateNamespace = false;
  // A prod environment needs --approval in a pipeline unless this is false.
  std::optional<bool> Approval;
  // --set paths and their values, applied after the file and before --set.
  reflect::StringMap Set;
  static const reflect::Type& Reflect();
  bool operator==(const EnvironmentBinding&) const = default;
};

// The order environments are kept and written in: dev, staging and prod
// first, as governance lists them, then every other name in byte order.
struct EnvironmentOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

// The environments of a project by name.
using EnvironmentsConfig = std::map<std::string, EnvironmentBinding, EnvironmentOrder>;

// The environment classes governance decides by.
inline constexpr const char* kClassDev = "dev";
inline constexpr const char* kClassNonProd = "nonprod";
inline constexpr const char* kClassProd = "prod";

// The names every project knows without declaring them, in governance's order.
const std::vector<std::string>& BuiltInEnvironments();

// The policies that `policy check` and deploy evaluate on the rendered
// manifests: compliance sets by name and policy files (relative to the
// project file's folder). Empty: no policy is configured.
struct PolicySection {
  std::vector<std::string> Compliance;
  std::vector<std::string> Files;
  static const reflect::Type& Reflect();
  bool operator==(const PolicySection&) const = default;
};

// The release records deploy keeps on the cluster.
struct ReleaseConfig {
  // Revisions kept; zero keeps the default, 10.
  std::int64_t History = 0;
  static const reflect::Type& Reflect();
  bool operator==(const ReleaseConfig&) const = default;
};

// One application's deployment description, the in-memory form of
// project-ci.yaml. A default-constructed record holds zero values only.
struct ProjectConfig {
  AppConfig App;
  ContainerConfig Container;
  DeploymentConfig Deployment;
  ServiceConfig Service;
  RouteConfig Route;
  DaemonSetConfig DaemonSet;
  ConfigMapConfig ConfigMap;
  std::vector<SecretRef> Secrets;
  MonitoringConfig Monitoring;
  EnvironmentsConfig Environments;
  PolicySection Policy;
  StatefulSetConfig StatefulSet;
  CronJobConfig CronJob;
  IngressConfig Ingress;
  AutoscalingConfig Autoscaling;
  PodDisruptionBudgetConfig PodDisruptionBudget;
  ServiceAccountConfig ServiceAccount;
  StorageConfig Storage;
  NetworkPolicyConfig NetworkPolicy;
  SecurityConfig Security;
  ReleaseConfig Release;
  static const reflect::Type& Reflect();
  bool operator==(const ProjectConfig&) const = default;

  // Applies the profile of `app_type` with the given name and namespace; see
  // the free function ApplyTemplate.
  void ApplyTemplate(const AppType& app_type, const std::string& name, const std::string& ns);
};

// The binding of the environment named `environment` (its YAML key under
// environments, matched exactly), or nullptr when the environment has none:
// an undeclared name, or one that names neither a context nor a namespace.
const EnvironmentBinding* BindingOf(const ProjectConfig& config, const std::string& environment);

// The declaration of `environment` under environments, or nullptr.
const EnvironmentBinding* DeclarationOf(const ProjectConfig& config,
                                        const std::string& environment);

// True for a built-in name or one the project declares.
bool KnownEnvironment(const ProjectConfig& config, const std::string& environment);

// The class of `environment`: the declared one, else "dev" for dev, "prod"
// for prod and "nonprod" for every other name.
std::string ClassOf(const ProjectConfig& config, const std::string& environment);

// The contexts an environment targets: its contexts, or its one context
// (empty: none named, kubectl's current one).
std::vector<std::string> ContextsOf(const EnvironmentBinding& binding);

// Whether the environment named `environment` asks deploy to create its
// namespace when it is missing (createNamespace: true under its name).
bool CreatesNamespace(const ProjectConfig& config, const std::string& environment);

// Returns a new record with the program's defaults (version 1.0.0, port 8080,
// three replicas, both probes, a ClusterIP service, ...).
ProjectConfig NewProjectConfig();

// Sets name, namespace and the placeholder image, then switches the sections
// of the given profile on or off; an unknown type changes nothing more.
void ApplyTemplate(ProjectConfig& config, const AppType& app_type, const std::string& name,
                   const std::string& ns);

}  // namespace quarvel::types
