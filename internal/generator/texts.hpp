// The six manifest template texts. They are data: every byte, the spaces
// left on a line when a condition is false included, is part of the output.
#pragma once

#include <string_view>

namespace quarvel::generator {

inline constexpr std::string_view kDeploymentTemplate = R"yaml(apiVersion: apps/v1
kind: Deployment
metadata:
  name: {{.App.Name}}
  namespace: {{.App.Namespace}}
  labels:
    app: {{.App.Name}}
spec:
  replicas: {{.Deployment.Replicas}}
  selector:
    matchLabels:
      app: {{.App.Name}}
  template:
    metadata:
      labels:
        app: {{.App.Name}}
    spec:
      containers:
      - name: {{.App.Name}}
        image: {{.Container.Image}}:{{.Container.Tag}}
        ports:
        - containerPort: {{.Container.Port}}
          name: http
          protocol: TCP
        resources:
          requests:
            cpu: {{.Container.Resources.Requests.CPU}}
            memory: {{.Container.Resources.Requests.Memory}}
          limits:
            cpu: {{.Container.Resources.Limits.CPU}}
            memory: {{.Container.Resources.Limits.Memory}}
        livenessProbe:
          httpGet:
            path: {{.Deployment.LivenessProbe.Path}}
            port: {{.Deployment.LivenessProbe.Port}}
          initialDelaySeconds: {{.Deployment.LivenessProbe.InitialDelaySeconds}}
          periodSeconds: {{.Deployment.LivenessProbe.PeriodSeconds}}
        readinessProbe:
          httpGet:
            path: {{.Deployment.ReadinessProbe.Path}}
            port: {{.Deployment.ReadinessProbe.Port}}
          initialDelaySeconds: {{.Deployment.ReadinessProbe.InitialDelaySeconds}}
          periodSeconds: {{.Deployment.ReadinessProbe.PeriodSeconds}}
)yaml";

inline constexpr std::string_view kServiceTemplate = R"yaml({{if .Service.Enabled}}apiVersion: v1
kind: Service
metadata:
  name: {{.App.Name}}
  namespace: {{.App.Namespace}}
  labels:
    app: {{.App.Name}}
spec:
  type: {{.Service.Type}}
  ports:
  - port: {{.Service.Port}}
    targetPort: {{.Container.Port}}
    protocol: TCP
    name: http
  selector:
    app: {{.App.Name}}
{{end}})yaml";

inline constexpr std::string_view kRouteTemplate = R"yaml(apiVersion: route.openshift.io/v1
kind: Route
metadata:
  name: {{.App.Name}}
  namespace: {{.App.Namespace}}
spec:
  host: {{.Route.Host}}
  {{if .Route.TLS.Enabled}}tls:
    termination: {{.Route.TLS.Termination}}{{end}}
  to:
    kind: Service
    name: {{.App.Name}}
  port:
    targetPort: 80
)yaml";

inline constexpr std::string_view kConfigMapTemplate = R"yaml(apiVersion: v1
kind: ConfigMap
metadata:
  name: {{.App.Name}}-config
  namespace: {{.App.Namespace}}
data:{{range $key, $value := .ConfigMap.Data}}
  {{$key}}: |
{{$value | nindent 4}}{{end}}
)yaml";

inline constexpr std::string_view kDaemonSetTemplate = R"yaml(apiVersion: apps/v1
kind: DaemonSet
metadata:
  name: {{.App.Name}}-daemon
  namespace: {{.App.Namespace}}
spec:
  selector:
    matchLabels:
      app: {{.App.Name}}
      component: daemon
  template:
    metadata:
      labels:
        app: {{.App.Name}}
        component: daemon
    spec:
      {{if .DaemonSet.NodeSelector}}nodeSelector:{{range $key, $value := .DaemonSet.NodeSelector}}
        {{$key}}: {{$value}}{{end}}{{end}}
      containers:
      - name: {{.App.Name}}
        image: {{.Container.Image}}:{{.Container.Tag}}
        ports:
        - containerPort: {{.Container.Port}}
)yaml";

inline constexpr std::string_view kServiceMonitorTemplate =
    R"yaml(apiVersion: monitoring.coreos.com/v1
kind: ServiceMonitor
metadata:
  name: {{.App.Name}}
  namespace: {{.App.Namespace}}
spec:
  selector:
    matchLabels:
      app: {{.App.Name}}
  endpoints:
  - port: http
    path: {{.Monitoring.ServiceMonitor.Path}}
    interval: {{.Monitoring.ServiceMonitor.Interval}}
)yaml";

}  // namespace quarvel::generator
