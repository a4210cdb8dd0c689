/*
 * Builds reflection descriptions of the project file's records: each Reflect builds its
 * reflect::Type once, in a function-local static, from MakeRecord and a list of MakeField entries.
 * Each entry gives the YAML key, whether the field is omitted when empty, a description, and the
 * allowed values, text format, port rule or integer bounds. Environment helpers answer questions
 * about the environments map: how names sort, which entry is declared, whether it binds a context
 * or namespace, and its class, contexts and namespace creation. NewProjectConfig supplies defaults
 * and ApplyTemplate fills in the name, namespace and image and switches sections by application
 * type.
 */
#include "pkg/types/config.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quarvel::types {

using reflect::kOmitEmpty;
using reflect::MakeField;
using reflect::MakeRecord;

// Every field carries what `quarvel validate` checks and `quarvel schema`
// prints: a description, allowed values, a text format or integer bounds.
constexpr std::int64_t kInt32Max = 2147483647;  // Kubernetes counts and seconds are int32

// The static is initialised once, on the first call, and later calls return the same object. The
// order of the field list is the order MakeRecord receives.
const reflect::Type& AppConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.AppConfig",
      {MakeField<&AppConfig::Name>("Name", "name")
           .Describe("Name of the application and of every object it renders: a DNS-1123 "
                     "label, starting with a letter when the service is enabled.")
           .Format("dns-label"),
       MakeField<&AppConfig::Version>("Version", "version", kOmitEmpty)
           .Describe("Version of the application, for people; it reaches no manifest."),
       MakeField<&AppConfig::Namespace>("Namespace", "namespace")
           .Describe("Namespace of every object; empty means kubectl's current namespace.")
           .Format("dns-label"),
       MakeField<&AppConfig::Labels>("Labels", "labels", kOmitEmpty)
           .Describe("Labels of the application (stored; no manifest renders them yet).")
           .KeyFormat("label-key")
           .Format("label-value"),
       MakeField<&AppConfig::Annotations>("Annotations", "annotations", kOmitEmpty)
           .Describe("Annotations of every object the project renders.")
           .KeyFormat("label-key")});
  return t;
}

// CPU and memory have no kOmitEmpty, so they are written even when empty; ephemeral-storage is
// dropped when empty.
const reflect::Type& ResourceList::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ResourceList", {MakeField<&ResourceList::CPU>("CPU", "cpu")
                                 .Describe("CPU as a Kubernetes quantity, such as 500m or 2.")
                                 .Format("quantity"),
                             MakeField<&ResourceList::Memory>("Memory", "memory")
                                 .Describe("Memory as a Kubernetes quantity, such as 512Mi or 1Gi.")
                                 .Format("quantity"),
                             MakeField<&ResourceList::EphemeralStorage>(
                                 "EphemeralStorage", "ephemeral-storage", kOmitEmpty)
                                 .Describe("Local scratch space as a Kubernetes quantity, such "
                                           "as 1Gi.")
                                 .Format("quantity")});
  return t;
}

// Requests and Limits both nest the ResourceList record. Nothing in this record enforces that
// requests stay within limits; only the description states it.
const reflect::Type& ResourceRequirements::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ResourceRequirements",
                 {MakeField<&ResourceRequirements::Requests>("Requests", "requests")
                      .Describe("What the container is guaranteed; no more than its limits."),
                  MakeField<&ResourceRequirements::Limits>("Limits", "limits")
                      .Describe("The most the container may use.")});
  return t;
}

// The secret name takes the dns-subdomain format and the key takes the configmap-key format, the
// same rules used for ConfigMap data keys.
const reflect::Type& SecretKeySelector::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.SecretKeySelector", {MakeField<&SecretKeySelector::Name>("Name", "name")
                                                 .Describe("Name of the secret.")
                                                 .Format("dns-subdomain"),
                                             MakeField<&SecretKeySelector::Key>("Key", "key")
                                                 .Describe("Key inside the secret.")
                                                 .Format("configmap-key")});
  return t;
}

// Holds one source kind, secretKeyRef, and it is omitted when empty.
const reflect::Type& EnvVarSource::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.EnvVarSource",
                 {MakeField<&EnvVarSource::SecretKeyRef>("SecretKeyRef", "secretKeyRef", kOmitEmpty)
                      .Describe("Takes the value from one key of a secret.")});
  return t;
}

// Both value and valueFrom are omit-empty. No constraint in this record stops both from being set
// at once.
const reflect::Type& EnvironmentVariable::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.EnvironmentVariable",
                 {MakeField<&EnvironmentVariable::Name>("Name", "name")
                      .Describe("Name of the environment variable.")
                      .Format("env-name"),
                  MakeField<&EnvironmentVariable::Value>("Value", "value", kOmitEmpty)
                      .Describe("Value of the variable."),
                  MakeField<&EnvironmentVariable::ValueFrom>("ValueFrom", "valueFrom", kOmitEmpty)
                      .Describe("Where the value comes from, instead of value.")});
  return t;
}

// Tag has no kOmitEmpty, so it is always written, even empty. Port is checked by the Port rule
// rather than by a Range. imagePullPolicy may be one of three listed values.
const reflect::Type& ContainerConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ContainerConfig",
      {MakeField<&ContainerConfig::Image>("Image", "image")
           .Describe("Image reference, such as registry.example.com/shop; the tag follows it "
                     "after a colon."),
       MakeField<&ContainerConfig::Tag>("Tag", "tag")
           .Describe("Image tag; empty uses the image as written. Not expanded: "
                     "${BUILD_NUMBER} reaches the cluster as written."),
       MakeField<&ContainerConfig::Port>("Port", "port")
           .Describe("Port the container listens on, named http; 0 declares none.")
           .Port(),
       MakeField<&ContainerConfig::Resources>("Resources", "resources")
           .Describe("CPU and memory requests and limits of the container."),
       MakeField<&ContainerConfig::Env>("Env", "env", kOmitEmpty)
           .Describe("Environment variables (stored; no manifest renders them yet)."),
       MakeField<&ContainerConfig::ImagePullPolicy>("ImagePullPolicy", "imagePullPolicy",
                                                    kOmitEmpty)
           .Describe("When the node pulls the image; empty leaves it to the cluster.")
           .OneOf({"Always", "IfNotPresent", "Never"}),
       MakeField<&ContainerConfig::SecurityContext>("SecurityContext", "securityContext",
                                                    kOmitEmpty)
           .Describe("The container's securityContext."),
       MakeField<&ContainerConfig::VolumeMounts>("VolumeMounts", "volumeMounts", kOmitEmpty)
           .Describe("Volumes of the workload's pod (its volumes) mounted into the container.")});
  return t;
}

// Both second counts are bounded by 0 and kInt32Max, and 0 has a meaning of its own for each.
const reflect::Type& ProbeConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ProbeConfig",
      {MakeField<&ProbeConfig::Path>("Path", "path")
           .Describe("HTTP path of the probe, starting with /.")
           .Format("http-path"),
       MakeField<&ProbeConfig::Port>("Port", "port")
           .Describe("Port of the probe; 0 means the container port.")
           .Port(),
       MakeField<&ProbeConfig::InitialDelaySeconds>("InitialDelaySeconds", "initialDelaySeconds",
                                                    kOmitEmpty)
           .Describe("Seconds after the start before the first probe.")
           .Range(0, kInt32Max),
       MakeField<&ProbeConfig::PeriodSeconds>("PeriodSeconds", "periodSeconds", kOmitEmpty)
           .Describe("Seconds between probes; 0 means the Kubernetes default of 10.")
           .Range(0, kInt32Max)});
  return t;
}

namespace {
// A workload's own fields followed by its pods' settings.
std::vector<reflect::Field> withPod(std::vector<reflect::Field> own,
                                    std::vector<reflect::Field> pod) {
  // Appends by move, so the pod fields follow the workload's own fields without copying each
  // Field; `own` is taken by value and returned.
  own.insert(own.end(), std::make_move_iterator(pod.begin()), std::make_move_iterator(pod.end()));
  return own;
}
}  // namespace

// The Deployment's own fields come first, from enabled to readinessProbe, followed by the shared
// pod fields built by PodFields for this type.
const reflect::Type& DeploymentConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.DeploymentConfig",
      withPod(
          {MakeField<&DeploymentConfig::Enabled>("Enabled", "enabled")
               .Describe("Renders a Deployment."),
           MakeField<&DeploymentConfig::Replicas>("Replicas", "replicas")
               .Describe("Number of pods.")
               .Range(0, kInt32Max),
           MakeField<&DeploymentConfig::Strategy>("Strategy", "strategy")
               .Describe("How pods are replaced (stored; no manifest renders it yet).")
               .OneOf({"RollingUpdate", "Recreate"}),
           MakeField<&DeploymentConfig::MaxUnavailable>("MaxUnavailable", "maxUnavailable",
                                                        kOmitEmpty)
               .Describe("Pods that may be missing during a rolling update (stored only).")
               .Range(0, kInt32Max),
           MakeField<&DeploymentConfig::MaxSurge>("MaxSurge", "maxSurge", kOmitEmpty)
               .Describe("Pods that may be added during a rolling update (stored only).")
               .Range(0, kInt32Max),
           MakeField<&DeploymentConfig::LivenessProbe>("LivenessProbe", "livenessProbe", kOmitEmpty)
               .Describe("HTTP probe whose failure restarts the container; absent renders none."),
           MakeField<&DeploymentConfig::ReadinessProbe>("ReadinessProbe", "readinessProbe",
                                                        kOmitEmpty)
               .Describe("HTTP probe that tells when the pod may take traffic; absent renders "
                         "none.")},
          PodFields<DeploymentConfig>("deployment")));
  return t;
}

// The zero defaults form a chain: a port of 0 falls back to targetPort, and a targetPort of 0
// falls back to the container port. NewProjectConfig sets 80 and 8080, so neither fallback applies
// there.
const reflect::Type& ServiceConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ServiceConfig",
      {MakeField<&ServiceConfig::Enabled>("Enabled", "enabled").Describe("Renders a Service."),
       MakeField<&ServiceConfig::Type>("Type", "type", kOmitEmpty)
           .Describe("Service type; empty means ClusterIP.")
           .OneOf({"ClusterIP", "NodePort", "LoadBalancer", "ExternalName"}),
       MakeField<&ServiceConfig::Port>("Port", "port", kOmitEmpty)
           .Describe("Port of the service; 0 means the target port.")
           .Port(),
       MakeField<&ServiceConfig::TargetPort>("TargetPort", "targetPort", kOmitEmpty)
           .Describe("Port on the pods that the service sends to; 0 means the container port.")
           .Port(),
       MakeField<&ServiceConfig::Annotations>("Annotations", "annotations", kOmitEmpty)
           .Describe("Annotations of the Service, such as a cloud load balancer's settings.")
           .KeyFormat("label-key")});
  return t;
}

// The termination must be edge, passthrough or reencrypt.
const reflect::Type& TLSConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.TLSConfig",
      {MakeField<&TLSConfig::Enabled>("Enabled", "enabled").Describe("Serves the route over TLS."),
       MakeField<&TLSConfig::Termination>("Termination", "termination", kOmitEmpty)
           .Describe("Where TLS ends: at the router (edge), at the pod (passthrough), or at "
                     "both (reencrypt).")
           .OneOf({"edge", "passthrough", "reencrypt"})});
  return t;
}

// The host takes the dns-subdomain format, and TLS nests the TLSConfig record.
const reflect::Type& RouteConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.RouteConfig",
      {MakeField<&RouteConfig::Enabled>("Enabled", "enabled")
           .Describe("Renders an OpenShift Route to the service."),
       MakeField<&RouteConfig::Host>("Host", "host", kOmitEmpty)
           .Describe("Host name of the route, a DNS-1123 subdomain; empty lets the router "
                     "generate one.")
           .Format("dns-subdomain"),
       MakeField<&RouteConfig::TLS>("TLS", "tls", kOmitEmpty)
           .Describe("TLS settings of the route.")});
  return t;
}

// The pod field list is built by a lambda that is called at once. This puts hostNetwork and
// hostPID after the shared pod fields and inside the single MakeRecord call that initialises the
// static.
const reflect::Type& DaemonSetConfig::Reflect() {
  using reflect::MakeFieldIn;
  static const reflect::Type t = MakeRecord(
      "types.DaemonSetConfig",
      withPod({MakeField<&DaemonSetConfig::Enabled>("Enabled", "enabled")
                   .Describe("Renders a DaemonSet that runs the container on every chosen node.")},
              [] {
                // The shared pod fields come first, then the two DaemonSet-only fields are
                // appended.
                std::vector<reflect::Field> pod = PodFields<DaemonSetConfig>("daemon set");
                pod.push_back(MakeField<&DaemonSetConfig::HostNetwork>("HostNetwork", "hostNetwork",
                                                                       kOmitEmpty)
                                  .Describe("Runs the pods in the node's network namespace."));
                pod.push_back(MakeField<&DaemonSetConfig::HostPID>("HostPID", "hostPID", kOmitEmpty)
                                  .Describe("Runs the pods in the node's process namespace."));
                return pod;
              }()));
  return t;
}

// Each data key is checked against the configmap-key format, and mount and envFrom are dropped
// when empty.
const reflect::Type& ConfigMapConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ConfigMapConfig",
                 {MakeField<&ConfigMapConfig::Enabled>("Enabled", "enabled")
                      .Describe("Renders a ConfigMap named after the application with -config."),
                  MakeField<&ConfigMapConfig::Data>("Data", "data", kOmitEmpty)
                      .Describe("File name or key to its content.")
                      .KeyFormat("configmap-key"),
                  MakeField<&ConfigMapConfig::Mount>("Mount", "mount", kOmitEmpty)
                      .Describe("Path where the pods see the entries as files (read-only)."),
                  MakeField<&ConfigMapConfig::EnvFrom>("EnvFrom", "envFrom", kOmitEmpty)
                      .Describe("Exposes the entries as environment variables of the container.")});
  return t;
}

// The name must be a DNS-1123 subdomain. mount and envFrom are optional ways to expose the secret.
const reflect::Type& SecretRef::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.SecretRef", {MakeField<&SecretRef::Name>("Name", "name")
                              .Describe("Name of the secret.")
                              .Format("dns-subdomain"),
                          MakeField<&SecretRef::Mount>("Mount", "mount", kOmitEmpty)
                              .Describe("Path where the secret is mounted."),
                          MakeField<&SecretRef::EnvFrom>("EnvFrom", "envFrom", kOmitEmpty)
                              .Describe("Exposes the secret's keys as environment variables.")});
  return t;
}

// The interval is checked against the duration format, and path and interval are dropped when
// empty.
const reflect::Type& ServiceMonitorConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ServiceMonitorConfig",
      {MakeField<&ServiceMonitorConfig::Enabled>("Enabled", "enabled")
           .Describe("Renders a ServiceMonitor of the Prometheus operator for the http port."),
       MakeField<&ServiceMonitorConfig::Path>("Path", "path", kOmitEmpty)
           .Describe("HTTP path of the metrics, such as /metrics."),
       MakeField<&ServiceMonitorConfig::Interval>("Interval", "interval", kOmitEmpty)
           .Describe("Scrape interval as a Prometheus duration, such as 30s; empty uses the "
                     "monitoring stack's default.")
           .Format("duration")});
  return t;
}

// The service monitor is rendered only when this flag and ServiceMonitor's own enabled flag are
// both set.
const reflect::Type& MonitoringConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.MonitoringConfig",
      {MakeField<&MonitoringConfig::Enabled>("Enabled", "enabled")
           .Describe("Switches monitoring on; the service monitor needs both enabled."),
       MakeField<&MonitoringConfig::ServiceMonitor>("ServiceMonitor", "serviceMonitor", kOmitEmpty)
           .Describe("The ServiceMonitor of the Prometheus operator.")});
  return t;
}

// The class may be any of the three class constants. When it is empty, ClassOf works out the class
// from the environment's name.
const reflect::Type& EnvironmentBinding::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.EnvironmentBinding",
      {MakeField<&EnvironmentBinding::Class>("Class", "class", kOmitEmpty)
           .Describe("What governance allows: dev deploys from the command line, nonprod "
                     "from a pipeline, prod from a pipeline with --approval. Empty: dev for "
                     "dev, prod for prod, nonprod for any other name.")
           .OneOf({kClassDev, kClassNonProd, kClassProd}),
       MakeField<&EnvironmentBinding::Context>("Context", "context", kOmitEmpty)
           .Describe("Kube context that deploy, status and diff use for this environment; a "
                     "different --context is refused. Empty: kubectl's current context."),
       MakeField<&EnvironmentBinding::Contexts>("Contexts", "contexts", kOmitEmpty)
           .Describe("Several kube contexts this environment deploys to, instead of context."),
       MakeField<&EnvironmentBinding::Namespace>("Namespace", "namespace", kOmitEmpty)
           .Describe("Namespace of every object in this environment, instead of "
                     "app.namespace; empty keeps app.namespace.")
           .Format("dns-label"),
       MakeField<&EnvironmentBinding::CreateNamespace>("CreateNamespace", "createNamespace",
                                                       kOmitEmpty)
           .Describe("deploy creates the namespace when it is missing, as --create-namespace "
                     "does."),
       MakeField<&EnvironmentBinding::Approval>("Approval", "approval", kOmitEmpty)
           .Describe("false lets a prod environment deploy from a pipeline without "
                     "--approval."),
       MakeField<&EnvironmentBinding::Set>("Set", "set", kOmitEmpty)
           .Describe("Values of this environment by --set path (deployment.replicas: 6), "
                     "applied over the file's and under --set.")});
  return t;
}

// Orders environment names by their position in BuiltInEnvironments, then by name. A name that is
// not built in gets rank 3, the list's size, so all of them sort after prod. For example, {qa,
// prod, dev, alpha} sorts to dev, prod, alpha, qa.
bool EnvironmentOrder::operator()(const std::string& a, const std::string& b) const {
  auto rank = [](const std::string& name) {
    const std::vector<std::string>& builtIn = BuiltInEnvironments();
    // std::find returns end() when the name is missing, so the subtraction yields the list's size,
    // which ranks the name after every built-in.
    return static_cast<std::size_t>(std::find(builtIn.begin(), builtIn.end(), name) -
                                    builtIn.begin());
  };
  const std::size_t ra = rank(a);
  const std::size_t rb = rank(b);
  // Two names can share a rank only when neither is built in, so the text comparison below decides
  // among custom names.
  if (ra != rb) return ra < rb;
  return a < b;
}

// The order of this list is the order EnvironmentOrder sorts built-in names by.
const std::vector<std::string>& BuiltInEnvironments() {
  static const std::vector<std::string> names = {"dev", "staging", "prod"};
  return names;
}

// Both lists are optional and dropped when empty.
const reflect::Type& PolicySection::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.PolicySection",
      {MakeField<&PolicySection::Compliance>("Compliance", "compliance", kOmitEmpty)
           .Describe("Compliance sets checked on the manifests (SOX, PCI, GDPR, in any case)."),
       MakeField<&PolicySection::Files>("Files", "files", kOmitEmpty)
           .Describe("Policy files checked on the manifests, relative to the project file.")});
  return t;
}

// History is bounded by 0 and 1000, and 0 keeps the default.
const reflect::Type& ReleaseConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ReleaseConfig",
                 {MakeField<&ReleaseConfig::History>("History", "history", kOmitEmpty)
                      .Describe("Release records kept in the namespace, newest first; 0 keeps the "
                                "default, 10.")
                      .Range(0, 1000)});
  return t;
}

// The top-level record. app, container, deployment, service, route, daemonset, configmap and
// monitoring have no kOmitEmpty, so they are always written; the other sections are dropped when
// empty.
const reflect::Type& ProjectConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ProjectConfig",
      {MakeField<&ProjectConfig::App>("App", "app").Describe("Identity of the application."),
       MakeField<&ProjectConfig::Container>("Container", "container")
           .Describe("The container: image, port and resources."),
       MakeField<&ProjectConfig::Deployment>("Deployment", "deployment")
           .Describe("The Deployment and its probes."),
       MakeField<&ProjectConfig::StatefulSet>("StatefulSet", "statefulset", kOmitEmpty)
           .Describe("A StatefulSet with its claim template and headless Service."),
       MakeField<&ProjectConfig::CronJob>("CronJob", "cronjob", kOmitEmpty)
           .Describe("A CronJob that runs the container on a schedule."),
       MakeField<&ProjectConfig::Service>("Service", "service")
           .Describe("The Service in front of the pods."),
       MakeField<&ProjectConfig::Ingress>("Ingress", "ingress", kOmitEmpty)
           .Describe("An Ingress to the service."),
       MakeField<&ProjectConfig::Route>("Route", "route")
           .Describe("The OpenShift Route to the service."),
       MakeField<&ProjectConfig::DaemonSet>("DaemonSet", "daemonset")
           .Describe("A DaemonSet that runs the container on every chosen node."),
       MakeField<&ProjectConfig::Autoscaling>("Autoscaling", "autoscaling", kOmitEmpty)
           .Describe("A HorizontalPodAutoscaler of the Deployment (or the StatefulSet)."),
       MakeField<&ProjectConfig::PodDisruptionBudget>("PodDisruptionBudget", "podDisruptionBudget",
                                                      kOmitEmpty)
           .Describe("A PodDisruptionBudget of the application's pods."),
       MakeField<&ProjectConfig::ServiceAccount>("ServiceAccount", "serviceAccount", kOmitEmpty)
           .Describe("The service account the pods run as, and whether to create it."),
       MakeField<&ProjectConfig::Storage>("Storage", "storage", kOmitEmpty)
           .Describe("Persistent volume claims mounted into the pods."),
       MakeField<&ProjectConfig::NetworkPolicy>("NetworkPolicy", "networkPolicy", kOmitEmpty)
           .Describe("A NetworkPolicy of the application's pods: who may reach them and where "
                     "they may connect."),
       MakeField<&ProjectConfig::Security>("Security", "security", kOmitEmpty)
           .Describe("The pods' security profile."),
       MakeField<&ProjectConfig::ConfigMap>("ConfigMap", "configmap")
           .Describe("A ConfigMap of files or keys."),
       MakeField<&ProjectConfig::Secrets>("Secrets", "secrets", kOmitEmpty)
           .Describe("Secrets the application uses (stored; no manifest renders them yet)."),
       MakeField<&ProjectConfig::Monitoring>("Monitoring", "monitoring")
           .Describe("Prometheus monitoring."),
       MakeField<&ProjectConfig::Environments>("Environments", "environments", kOmitEmpty)
           .Describe("The environments by name (dev, staging, prod or any other): class, kube "
                     "context and namespace, and values; an environment without a binding uses "
                     "--context and app.namespace."),
       MakeField<&ProjectConfig::Policy>("Policy", "policy", kOmitEmpty)
           .Describe("Policies that policy check and deploy evaluate on the rendered "
                     "manifests; a deny violation refuses the deploy."),
       MakeField<&ProjectConfig::Release>("Release", "release", kOmitEmpty)
           .Describe("The release records that deploy keeps on the cluster (history, "
                     "rollback, prune).")});
  return t;
}

// Returns any entry under environments, even one that sets nothing, or nullptr when the name has
// no entry.
const EnvironmentBinding* DeclarationOf(const ProjectConfig& config,
                                        const std::string& environment) {
  auto it = config.Environments.find(environment);
  return it == config.Environments.end() ? nullptr : &it->second;
}

// Returns the entry only when it sets a context, a list of contexts or a namespace. An entry such
// as prod: {class: prod} yields nullptr, like an environment with no entry at all.
const EnvironmentBinding* BindingOf(const ProjectConfig& config, const std::string& environment) {
  const EnvironmentBinding* binding = DeclarationOf(config, environment);
  if (binding == nullptr) return nullptr;
  if (binding->Context.empty() && binding->Contexts.empty() && binding->Namespace.empty()) {
    return nullptr;
  }
  return binding;
}

// An environment is known when it is declared in the file or is one of dev, staging and prod, so a
// built-in name needs no entry.
bool KnownEnvironment(const ProjectConfig& config, const std::string& environment) {
  const std::vector<std::string>& builtIn = BuiltInEnvironments();
  return DeclarationOf(config, environment) != nullptr ||
         std::find(builtIn.begin(), builtIn.end(), environment) != builtIn.end();
}

// A declared, non-empty class wins. Otherwise dev maps to kClassDev, prod to kClassProd, and every
// other name, staging included, to kClassNonProd.
std::string ClassOf(const ProjectConfig& config, const std::string& environment) {
  if (const EnvironmentBinding* declared = DeclarationOf(config, environment);
      declared != nullptr && !declared->Class.empty()) {
    return declared->Class;
  }
  if (environment == "dev") return kClassDev;
  if (environment == "prod") return kClassProd;
  return kClassNonProd;
}

// The contexts list takes precedence over the single context. When neither is set the result is
// empty.
std::vector<std::string> ContextsOf(const EnvironmentBinding& binding) {
  if (!binding.Contexts.empty()) return binding.Contexts;
  if (!binding.Context.empty()) return {binding.Context};
  return {};
}

// Only an entry that is declared and has createNamespace set returns true; an environment with no
// entry returns false.
bool CreatesNamespace(const ProjectConfig& config, const std::string& environment) {
  const EnvironmentBinding* declared = DeclarationOf(config, environment);
  return declared != nullptr && declared->CreateNamespace;
}

// App.Name, App.Namespace and Container.Image are left unset here and are filled in by
// ApplyTemplate. The probes target 8080, the same as the container port, and the service monitor
// starts disabled.
ProjectConfig NewProjectConfig() {
  ProjectConfig c;
  c.App.Version = "1.0.0";
  // The tag is stored as this literal text, and the Tag field's description says it reaches the
  // cluster unexpanded.
  c.Container.Tag = "${BUILD_NUMBER}";
  c.Container.Port = 8080;
  c.Container.Resources.Requests.CPU = "100m";
  c.Container.Resources.Requests.Memory = "128Mi";
  c.Container.Resources.Limits.CPU = "500m";
  c.Container.Resources.Limits.Memory = "512Mi";
  c.Deployment.Enabled = true;
  c.Deployment.Replicas = 3;
  c.Deployment.Strategy = "RollingUpdate";
  c.Deployment.LivenessProbe = ProbeConfig{"/health", 8080, 30, 10};
  c.Deployment.ReadinessProbe = ProbeConfig{"/ready", 8080, 5, 5};
  c.Service.Enabled = true;
  c.Service.Type = "ClusterIP";
  c.Service.Port = 80;
  c.Service.TargetPort = 8080;
  // This sets TLS on the route but does not set Route.Enabled, which ApplyTemplate decides.
  c.Route.TLS = TLSConfig{true, "edge"};
  c.Monitoring.ServiceMonitor = ServiceMonitorConfig{false, "/metrics", "30s"};
  return c;
}

// Sets the name and namespace, and sets the image to "<kDefaultRegistry>/<name>", so the name shop
// gives kDefaultRegistry followed by "/shop". Then it switches sections by application type.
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
  // Only web-app also sets the route host, to "<name>.<kDefaultDomain>". An unrecognised app type
  // matches no branch, so every section switch keeps its previous value.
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

// Forwards to the free function with this object as the config.
void ProjectConfig::ApplyTemplate(const AppType& app_type, const std::string& name,
                                  const std::string& ns) {
  types::ApplyTemplate(*this, app_type, name, ns);
}

}  // namespace quarvel::types
