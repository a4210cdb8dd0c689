// The manifest template texts of the first six kinds (kinds.hpp holds the
// others). They are data: every byte, the spaces
// left on a line when a condition is false included, is part of the output.
// Ports and probes come resolved (see ports.hpp); `scalar` keeps a text a
// text where YAML would read it as another kind of value, `image` joins an
// image and its tag, `configValue` writes a config map value so that it reads
// back exactly (a literal block, or a quoted text a block cannot hold); the
// blocks of lists and maps (labels, env, secrets, strategy, tolerations) come
// from blocks.hpp and render nothing when empty.
#pragma once

#include <string_view>

namespace quarvel::generator {

// Replicas is left out when autoscaling is enabled, through the empty if-branch, so the count is
// not set here. The ports block appears only for a nonzero container port. The probe blocks appear
// only for probes that are present, and their ports are expected already resolved. Each block
// function's number is the column its content starts at: 4 for the metadata labels, 8 for the pod
// template labels, 6 for the pod spec, 8 for the container, 12 inside resources.
inline constexpr std::string_view kDeploymentTemplate = R"yaml(apiVersion: apps/v1
kind: Deployment
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:{{if .Autoscaling.Enabled}}{{else}}
  replicas: {{.Deployment.Replicas}}{{end}}{{strategy .Deployment}}
  selector:
    matchLabels:
      app: {{.App.Name | scalar}}
  template:
    metadata:
      labels:
        app: {{.App.Name | scalar}}{{labels 8 .App.Labels}}{{annotations 6 .Deployment.Annotations}}
    spec:{{serviceAccount 6 .ServiceAccount .App.Name}}{{yamlBlock 6 "securityContext" .Deployment.PodSecurityContext}}{{yamlBlock 6 "nodeSelector" .Deployment.NodeSelector}}{{yamlBlock 6 "affinity" .Deployment.Affinity}}{{tolerations 6 .Deployment.Tolerations}}
      containers:
      - name: {{.App.Name | scalar}}
        image: {{image .Container.Image .Container.Tag | scalar}}{{yamlBlock 8 "imagePullPolicy" .Container.ImagePullPolicy}}{{yamlBlock 8 "securityContext" .Container.SecurityContext}}{{if .Container.Port}}
        ports:
        - containerPort: {{.Container.Port}}
          name: http
          protocol: TCP{{end}}{{env 8 .Container.Env .Secrets .ConfigMap.Enabled .ConfigMap.EnvFrom .App.Name}}
        resources:
          requests:
            cpu: {{.Container.Resources.Requests.CPU}}
            memory: {{.Container.Resources.Requests.Memory}}{{yamlBlock 12 "ephemeral-storage" .Container.Resources.Requests.EphemeralStorage}}
          limits:
            cpu: {{.Container.Resources.Limits.CPU}}
            memory: {{.Container.Resources.Limits.Memory}}{{yamlBlock 12 "ephemeral-storage" .Container.Resources.Limits.EphemeralStorage}}{{volumeMounts 8 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .Container.VolumeMounts .Storage}}{{if .Deployment.LivenessProbe}}
        livenessProbe:
          httpGet:
            path: {{.Deployment.LivenessProbe.Path | scalar}}
            port: {{.Deployment.LivenessProbe.Port}}
          initialDelaySeconds: {{.Deployment.LivenessProbe.InitialDelaySeconds}}
          periodSeconds: {{.Deployment.LivenessProbe.PeriodSeconds}}{{end}}{{if .Deployment.ReadinessProbe}}
        readinessProbe:
          httpGet:
            path: {{.Deployment.ReadinessProbe.Path | scalar}}
            port: {{.Deployment.ReadinessProbe.Port}}
          initialDelaySeconds: {{.Deployment.ReadinessProbe.InitialDelaySeconds}}
          periodSeconds: {{.Deployment.ReadinessProbe.PeriodSeconds}}{{end}}{{volumes 6 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .Deployment.Volumes .Storage .App}}
)yaml";

// The whole document is inside the if, its final newline included, so a disabled service renders
// as an empty text. Port and targetPort are expected filled by ResolvePorts; a 0 there is refused
// before rendering.
inline constexpr std::string_view kServiceTemplate = R"yaml({{if .Service.Enabled}}apiVersion: v1
kind: Service
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations .Service.Annotations}}
spec:
  type: {{.Service.Type | scalar}}
  ports:
  - port: {{.Service.Port}}
    targetPort: {{.Service.TargetPort}}
    protocol: TCP
    name: http
  selector:
    app: {{.App.Name | scalar}}
{{end}})yaml";

// When TLS is off, the two spaces before the condition stay behind as a line of blanks. The Route
// targets the Service's port by its name "http", not its number. Labels come from labelBlock,
// because this document has no fixed app label to follow.
inline constexpr std::string_view kRouteTemplate = R"yaml(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}{{labelBlock 2 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  host: {{.Route.Host | scalar}}
  {{if .Route.TLS.Enabled}}tls:
    termination: {{.Route.TLS.Termination | scalar}}{{end}}
  to:
    kind: Service
    name: {{.App.Name | scalar}}
  port:
    targetPort: http
)yaml";

// The name is printed without scalar because "-config" follows it on the same line. Each data
// entry starts a new line with a scalar key and a configValue value, indented by 2. With no data,
// "data:" is followed by nothing.
inline constexpr std::string_view kConfigMapTemplate = R"yaml(apiVersion: v1
kind: ConfigMap
metadata:
  name: {{.App.Name}}-config
  namespace: {{.App.Namespace | scalar}}{{labelBlock 2 .App.Labels}}{{annotations 2 .App.Annotations}}
data:{{range $key, $value := .ConfigMap.Data}}
  {{$key | scalar}}: {{configValue 2 $value}}{{end}}
)yaml";

// The selector and pod labels add "component: daemon" next to app. When nodeSelector is empty, its
// line keeps only the six leading spaces. The container port carries no name or protocol here,
// unlike the Deployment's.
inline constexpr std::string_view kDaemonSetTemplate = R"yaml(apiVersion: apps/v1
kind: DaemonSet
metadata:
  name: {{.App.Name}}-daemon
  namespace: {{.App.Namespace | scalar}}{{labelBlock 2 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  selector:
    matchLabels:
      app: {{.App.Name | scalar}}
      component: daemon
  template:
    metadata:
      labels:
        app: {{.App.Name | scalar}}
        component: daemon{{labels 8 .App.Labels "component"}}{{annotations 6 .DaemonSet.Annotations}}
    spec:
      {{if .DaemonSet.NodeSelector}}nodeSelector:{{range $key, $value := .DaemonSet.NodeSelector}}
        {{$key | scalar}}: {{$value | scalar}}{{end}}{{end}}{{tolerations 6 .DaemonSet.Tolerations}}{{serviceAccount 6 .ServiceAccount .App.Name}}{{if .DaemonSet.HostNetwork}}
      hostNetwork: true{{end}}{{if .DaemonSet.HostPID}}
      hostPID: true{{end}}{{yamlBlock 6 "securityContext" .DaemonSet.PodSecurityContext}}{{yamlBlock 6 "affinity" .DaemonSet.Affinity}}
      containers:
      - name: {{.App.Name | scalar}}
        image: {{image .Container.Image .Container.Tag | scalar}}{{yamlBlock 8 "imagePullPolicy" .Container.ImagePullPolicy}}{{yamlBlock 8 "securityContext" .Container.SecurityContext}}{{if .Container.Port}}
        ports:
        - containerPort: {{.Container.Port}}{{end}}{{env 8 .Container.Env .Secrets .ConfigMap.Enabled .ConfigMap.EnvFrom .App.Name}}{{volumeMounts 8 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .Container.VolumeMounts .Storage}}{{volumes 6 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .DaemonSet.Volumes .Storage .App}}
)yaml";

// The endpoint's port "http" refers to the Service's named port, and interval is written only when
// one is set.
inline constexpr std::string_view kServiceMonitorTemplate =
    R"yaml(apiVersion: monitoring.coreos.com/v1
kind: ServiceMonitor
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}{{labelBlock 2 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  selector:
    matchLabels:
      app: {{.App.Name | scalar}}
  endpoints:
  - port: http
    path: {{.Monitoring.ServiceMonitor.Path | scalar}}{{if .Monitoring.ServiceMonitor.Interval}}
    interval: {{.Monitoring.ServiceMonitor.Interval | scalar}}{{end}}
)yaml";

}  // namespace quarvel::generator
