// The manifest template texts of the kinds beyond the first six: the
// ServiceAccount, the PersistentVolumeClaims, the StatefulSet and its
// headless Service, the CronJob, the Ingress, the HorizontalPodAutoscaler and
// the PodDisruptionBudget and the NetworkPolicy. Texts are written with `quote` (or through a block
// function) wherever a text of the project lands; see texts.hpp for the rest.
#pragma once

#include <string_view>

namespace quarvel::generator {

// The account's name is ServiceAccount.Name, quoted, when set, else the application's name. The
// labels function adds the project's labels on their own lines at indent 4, skipping any "app" key
// so the line above is not repeated; annotations takes both the application's and the account's
// maps.
inline constexpr std::string_view kServiceAccountTemplate = R"yaml(apiVersion: v1
kind: ServiceAccount
metadata:
  name: {{if .ServiceAccount.Name}}{{.ServiceAccount.Name | quote}}{{else}}{{.App.Name | scalar}}{{end}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations .ServiceAccount.Annotations}}{{yamlBlock 0 "automountServiceAccountToken" .ServiceAccount.AutomountServiceAccountToken}}
)yaml";

// The whole manifest is the output of the claims function for the application and its storage, so
// this kind has no fixed text of its own.
inline constexpr std::string_view kClaimsTemplate = R"yaml({{claims .App .Storage}})yaml";

// serviceName falls back to "<app>-headless", the same fallback the headless Service's name uses,
// so the two must change together. With autoscaling on, replicas is written only when a Deployment
// is also enabled; otherwise the autoscaler's scaleTargetRef names this StatefulSet and replicas
// is left to it. Without autoscaling replicas is always written, 1 when unset. Pod-level blocks
// take indent 6 and container-level ones 8; env, volumeMounts and volumes take the secrets,
// configmap.enabled, the envFrom or mount field and the name in the order their functions read
// them, with further lists after.
inline constexpr std::string_view kStatefulSetTemplate = R"yaml(apiVersion: apps/v1
kind: StatefulSet
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  serviceName: {{if .StatefulSet.ServiceName}}{{.StatefulSet.ServiceName | quote}}{{else}}{{.App.Name}}-headless{{end}}{{if .Autoscaling.Enabled}}{{if .Deployment.Enabled}}
  replicas: {{if .StatefulSet.Replicas}}{{.StatefulSet.Replicas}}{{else}}1{{end}}{{end}}{{else}}
  replicas: {{if .StatefulSet.Replicas}}{{.StatefulSet.Replicas}}{{else}}1{{end}}{{end}}
  selector:
    matchLabels:
      app: {{.App.Name | scalar}}{{if .StatefulSet.Strategy}}
  updateStrategy:
    type: {{.StatefulSet.Strategy | quote}}{{end}}
  template:
    metadata:
      labels:
        app: {{.App.Name | scalar}}{{labels 8 .App.Labels}}{{annotations 6 .StatefulSet.Annotations}}
    spec:{{serviceAccount 6 .ServiceAccount .App.Name}}{{yamlBlock 6 "securityContext" .StatefulSet.PodSecurityContext}}{{yamlBlock 6 "nodeSelector" .StatefulSet.NodeSelector}}{{yamlBlock 6 "affinity" .StatefulSet.Affinity}}{{tolerations 6 .StatefulSet.Tolerations}}
      containers:
      - name: {{.App.Name | scalar}}
        image: {{image .Container.Image .Container.Tag | scalar}}{{yamlBlock 8 "imagePullPolicy" .Container.ImagePullPolicy}}{{yamlBlock 8 "securityContext" .Container.SecurityContext}}{{if .Container.Port}}
        ports:
        - containerPort: {{.Container.Port}}
          name: http
          protocol: TCP{{end}}{{env 8 .Container.Env .Secrets .ConfigMap.Enabled .ConfigMap.EnvFrom .App.Name}}{{resources 8 .Container.Resources}}{{volumeMounts 8 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .Container.VolumeMounts .Storage .StatefulSet.VolumeClaimTemplate}}{{volumes 6 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .StatefulSet.Volumes .Storage .App}}{{volumeClaimTemplates 2 .StatefulSet.VolumeClaimTemplate}}
)yaml";

// Headless because clusterIP is None; it selects pods by the app label alone. The port block
// appears only when Container.Port is set, and its targetPort refers to the container port named
// http in the StatefulSet's pod template.
inline constexpr std::string_view kHeadlessServiceTemplate = R"yaml(apiVersion: v1
kind: Service
metadata:
  name: {{if .StatefulSet.ServiceName}}{{.StatefulSet.ServiceName | quote}}{{else}}{{.App.Name}}-headless{{end}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  clusterIP: None
  selector:
    app: {{.App.Name | scalar}}{{if .Container.Port}}
  ports:
  - port: {{.Container.Port}}
    targetPort: http
    protocol: TCP
    name: http{{end}}
)yaml";

// The job nesting puts the pod spec at indent 10 and the container at 12, deeper than the
// StatefulSet's 6 and 8. The schedule is always quoted, restartPolicy defaults to OnFailure when
// unset, and job-level limits go under jobTemplate.spec at indent 6. The container has no ports
// block.
inline constexpr std::string_view kCronJobTemplate = R"yaml(apiVersion: batch/v1
kind: CronJob
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  schedule: {{.CronJob.Schedule | quote}}{{yamlBlock 2 "timeZone" .CronJob.TimeZone}}{{yamlBlock 2 "concurrencyPolicy" .CronJob.ConcurrencyPolicy}}{{yamlBlock 2 "suspend" .CronJob.Suspend}}{{yamlBlock 2 "startingDeadlineSeconds" .CronJob.StartingDeadlineSeconds}}{{yamlBlock 2 "successfulJobsHistoryLimit" .CronJob.SuccessfulJobsHistoryLimit}}{{yamlBlock 2 "failedJobsHistoryLimit" .CronJob.FailedJobsHistoryLimit}}
  jobTemplate:
    spec:{{yamlBlock 6 "backoffLimit" .CronJob.BackoffLimit}}{{yamlBlock 6 "activeDeadlineSeconds" .CronJob.ActiveDeadlineSeconds}}
      template:
        metadata:
          labels:
            app: {{.App.Name | scalar}}{{labels 12 .App.Labels}}{{annotations 10 .CronJob.Annotations}}
        spec:
          restartPolicy: {{if .CronJob.RestartPolicy}}{{.CronJob.RestartPolicy | quote}}{{else}}OnFailure{{end}}{{serviceAccount 10 .ServiceAccount .App.Name}}{{yamlBlock 10 "securityContext" .CronJob.PodSecurityContext}}{{yamlBlock 10 "nodeSelector" .CronJob.NodeSelector}}{{yamlBlock 10 "affinity" .CronJob.Affinity}}{{tolerations 10 .CronJob.Tolerations}}
          containers:
          - name: {{.App.Name | scalar}}
            image: {{image .Container.Image .Container.Tag | scalar}}{{yamlBlock 12 "imagePullPolicy" .Container.ImagePullPolicy}}{{yamlBlock 12 "securityContext" .Container.SecurityContext}}{{env 12 .Container.Env .Secrets .ConfigMap.Enabled .ConfigMap.EnvFrom .App.Name}}{{resources 12 .Container.Resources}}{{volumeMounts 12 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .Container.VolumeMounts .Storage}}{{volumes 10 .Secrets .ConfigMap.Enabled .ConfigMap.Mount .App.Name .CronJob.Volumes .Storage .App}}
)yaml";

// Every part of spec comes from a function: the class name and TLS through yamlBlock, and the
// rules through ingressRules from the Ingress settings and the application's name.
inline constexpr std::string_view kIngressTemplate = R"yaml(apiVersion: networking.k8s.io/v1
kind: Ingress
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations .Ingress.Annotations}}
spec:{{yamlBlock 2 "ingressClassName" .Ingress.ClassName}}{{yamlBlock 2 "tls" .Ingress.TLS}}{{ingressRules 2 .Ingress .App.Name}}
)yaml";

// scaleTargetRef names the Deployment when one is enabled and the StatefulSet otherwise, the same
// case in which the StatefulSet template leaves out replicas. minReplicas defaults to 1;
// maxReplicas is written as it stands, 0 included.
inline constexpr std::string_view kAutoscalerTemplate = R"yaml(apiVersion: autoscaling/v2
kind: HorizontalPodAutoscaler
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  scaleTargetRef:
    apiVersion: apps/v1
    kind: {{if .Deployment.Enabled}}Deployment{{else}}StatefulSet{{end}}
    name: {{.App.Name | scalar}}
  minReplicas: {{if .Autoscaling.MinReplicas}}{{.Autoscaling.MinReplicas}}{{else}}1{{end}}
  maxReplicas: {{.Autoscaling.MaxReplicas}}{{metrics 2 .Autoscaling}}{{yamlBlock 2 "behavior" .Autoscaling.Behavior}}
)yaml";

// minAvailable and maxUnavailable are each written only when set, both through count. The selector
// matches the app label that every workload template puts on its pods.
inline constexpr std::string_view kDisruptionBudgetTemplate = R"yaml(apiVersion: policy/v1
kind: PodDisruptionBudget
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:{{if .PodDisruptionBudget.MinAvailable}}
  minAvailable: {{.PodDisruptionBudget.MinAvailable | count}}{{end}}{{if .PodDisruptionBudget.MaxUnavailable}}
  maxUnavailable: {{.PodDisruptionBudget.MaxUnavailable | count}}{{end}}
  selector:
    matchLabels:
      app: {{.App.Name | scalar}}
)yaml";

// The policy applies to pods with the application's label, and its rules come from
// networkPolicyRules at indent 2.
inline constexpr std::string_view kNetworkPolicyTemplate = R"yaml(apiVersion: networking.k8s.io/v1
kind: NetworkPolicy
metadata:
  name: {{.App.Name | scalar}}
  namespace: {{.App.Namespace | scalar}}
  labels:
    app: {{.App.Name | scalar}}{{labels 4 .App.Labels}}{{annotations 2 .App.Annotations}}
spec:
  podSelector:
    matchLabels:
      app: {{.App.Name | scalar}}{{networkPolicyRules 2 .NetworkPolicy}}
)yaml";

}  // namespace quarvel::generator
