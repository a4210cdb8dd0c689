/*
 * Describes each configuration section record to the reflect library, so that every Reflect()
 * builds a reflect::Type once. That type maps the record's members to their YAML keys and attaches
 * a description and the value rules of each key: a format name, a closed list of values or a
 * numeric range. The type is a function-local static, so it is built on the first call, later
 * calls return the same object, and the returned reference stays valid for the rest of the
 * program. The StatefulSet and CronJob sections append the shared pod fields from PodFields
 * through withPod, so their records hold their own keys followed by the pod keys. The defaults
 * named in the descriptions are description text only; nothing in this file fills them in.
 */
#include "pkg/types/sections.hpp"

#include <iterator>

#include "pkg/types/config.hpp"

namespace quarvel::types {

using reflect::kOmitEmpty;
using reflect::MakeField;
using reflect::MakeRecord;

namespace {
// Largest value of a signed 32-bit integer, used as the upper bound of each count or seconds range
// below that has no tighter limit, such as replicas or backoffLimit.
constexpr std::int64_t kInt32Max = 2147483647;

// Appends the pod fields to a section's own fields and returns the joined list. The section's
// fields keep their places first, and the pod fields follow in PodFields' order. Both lists are
// taken by value, so the callers' temporaries are moved in rather than copied.
std::vector<reflect::Field> withPod(std::vector<reflect::Field> own,
                                    std::vector<reflect::Field> pod) {
  // Move iterators move each Field out of pod instead of copying it. pod is destroyed on return,
  // so its moved-from elements are never read. With 5 own fields and N pod fields, own ends with 5
  // + N entries.
  own.insert(own.end(), std::make_move_iterator(pod.begin()), std::make_move_iterator(pod.end()));
  return own;
}
}  // namespace

// Size is the only field of this record without kOmitEmpty, while the descriptions of the other
// four give the value that an empty entry stands for.
const reflect::Type& ClaimConfig::Reflect() {
  // Runs on the first call only: C++ runs the initialiser of a function-local static once, even
  // when several threads call at the same time, and every later call returns the same object.
  static const reflect::Type t = MakeRecord(
      "types.ClaimConfig",
      {MakeField<&ClaimConfig::Name>("Name", "name", kOmitEmpty)
           .Describe("Name of the claim and of its volume; empty means data.")
           .Format("dns-label"),
       MakeField<&ClaimConfig::Size>("Size", "size")
           .Describe("Storage requested, as a Kubernetes quantity such as 10Gi.")
           .Format("quantity"),
       MakeField<&ClaimConfig::StorageClass>("StorageClass", "storageClass", kOmitEmpty)
           .Describe("Name of the storage class; empty uses the cluster's default class.")
           .Format("dns-subdomain"),
       MakeField<&ClaimConfig::AccessModes>("AccessModes", "accessModes", kOmitEmpty)
           .Describe("How the volume may be mounted; none means ReadWriteOnce.")
           .OneOf({"ReadWriteOnce", "ReadOnlyMany", "ReadWriteMany", "ReadWriteOncePod"}),
       MakeField<&ClaimConfig::MountPath>("MountPath", "mountPath", kOmitEmpty)
           .Describe("Where the container mounts the volume; empty means /data.")
           .Format("absolute-path")});
  return t;
}

// The record holds the section's five own fields followed by the fields of
// PodFields<StatefulSetConfig>, which describe the PodSettings members the template expects the
// workload to inherit. The string "stateful set" names the workload in those descriptions.
const reflect::Type& StatefulSetConfig::Reflect() {
  // The Replicas range starts at 0 rather than 1 because its description lets 0 stand for one pod.
  // Enabled is the only one of the five own fields without kOmitEmpty.
  static const reflect::Type t = MakeRecord(
      "types.StatefulSetConfig",
      withPod({MakeField<&StatefulSetConfig::Enabled>("Enabled", "enabled")
                   .Describe("Renders a StatefulSet and the headless Service that names its "
                             "pods."),
               MakeField<&StatefulSetConfig::Replicas>("Replicas", "replicas", kOmitEmpty)
                   .Describe("Number of pods; 0 means 1.")
                   .Range(0, kInt32Max),
               MakeField<&StatefulSetConfig::ServiceName>("ServiceName", "serviceName", kOmitEmpty)
                   .Describe("Name of the headless Service; empty means the application's name "
                             "with -headless.")
                   .Format("dns-label"),
               MakeField<&StatefulSetConfig::Strategy>("Strategy", "strategy", kOmitEmpty)
                   .Describe("How pods are replaced; empty means RollingUpdate.")
                   .OneOf({"RollingUpdate", "OnDelete"}),
               MakeField<&StatefulSetConfig::VolumeClaimTemplate>("VolumeClaimTemplate",
                                                                  "volumeClaimTemplate", kOmitEmpty)
                   .Describe("The claim each pod gets, mounted into the container.")},
              PodFields<StatefulSetConfig>("stateful set")));
  return t;
}

// Eleven own fields precede the pod fields described for "cron job". Enabled and Schedule are the
// only ones without kOmitEmpty, and Schedule also names the cron format.
const reflect::Type& CronJobConfig::Reflect() {
  // Each field here with a Range takes 0 to kInt32Max. 0 lies inside the range because the
  // ActiveDeadlineSeconds description gives 0 the meaning of no limit. RestartPolicy lists only
  // OnFailure and Never.
  static const reflect::Type t = MakeRecord(
      "types.CronJobConfig",
      withPod(
          {MakeField<&CronJobConfig::Enabled>("Enabled", "enabled")
               .Describe("Renders a CronJob that runs the container on the schedule."),
           MakeField<&CronJobConfig::Schedule>("Schedule", "schedule")
               .Describe("When the job runs, in cron syntax: \"0 2 * * *\" is 02:00 every day.")
               .Format("cron"),
           MakeField<&CronJobConfig::TimeZone>("TimeZone", "timeZone", kOmitEmpty)
               .Describe("Time zone of the schedule, such as Europe/Berlin; empty means the "
                         "cluster's."),
           MakeField<&CronJobConfig::ConcurrencyPolicy>("ConcurrencyPolicy", "concurrencyPolicy",
                                                        kOmitEmpty)
               .Describe("What happens when a run is due while the last one still runs; empty "
                         "means Allow.")
               .OneOf({"Allow", "Forbid", "Replace"}),
           MakeField<&CronJobConfig::Suspend>("Suspend", "suspend", kOmitEmpty)
               .Describe("Stops starting new runs."),
           MakeField<&CronJobConfig::StartingDeadlineSeconds>("StartingDeadlineSeconds",
                                                              "startingDeadlineSeconds", kOmitEmpty)
               .Describe("Seconds after its time within which a missed run still starts.")
               .Range(0, kInt32Max),
           MakeField<&CronJobConfig::SuccessfulJobsHistoryLimit>(
               "SuccessfulJobsHistoryLimit", "successfulJobsHistoryLimit", kOmitEmpty)
               .Describe("Finished jobs kept; unset means 3.")
               .Range(0, kInt32Max),
           MakeField<&CronJobConfig::FailedJobsHistoryLimit>("FailedJobsHistoryLimit",
                                                             "failedJobsHistoryLimit", kOmitEmpty)
               .Describe("Failed jobs kept; unset means 1.")
               .Range(0, kInt32Max),
           MakeField<&CronJobConfig::RestartPolicy>("RestartPolicy", "restartPolicy", kOmitEmpty)
               .Describe("Whether a failed container is restarted in its pod; empty means "
                         "OnFailure.")
               .OneOf({"OnFailure", "Never"}),
           MakeField<&CronJobConfig::BackoffLimit>("BackoffLimit", "backoffLimit", kOmitEmpty)
               .Describe("Retries before a run counts as failed; unset means 6.")
               .Range(0, kInt32Max),
           MakeField<&CronJobConfig::ActiveDeadlineSeconds>("ActiveDeadlineSeconds",
                                                            "activeDeadlineSeconds", kOmitEmpty)
               .Describe("Seconds a run may take before it is stopped; 0 means no limit.")
               .Range(0, kInt32Max)},
          PodFields<CronJobConfig>("cron job")));
  return t;
}

// Path has no kOmitEmpty and PathType does. The three PathType values are the only ones this
// record lists for it.
const reflect::Type& IngressPath::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.IngressPath", {MakeField<&IngressPath::Path>("Path", "path")
                                .Describe("HTTP path, starting with /.")
                                .Format("http-path"),
                            MakeField<&IngressPath::PathType>("PathType", "pathType", kOmitEmpty)
                                .Describe("How the path matches; empty means Prefix.")
                                .OneOf({"Prefix", "Exact", "ImplementationSpecific"})});
  return t;
}

// Host is the field without kOmitEmpty. Its ingress-host format name is also used for
// IngressTLS::Hosts, so a host in a rule and a host in a certificate entry name the same format.
const reflect::Type& IngressHost::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.IngressHost",
      {MakeField<&IngressHost::Host>("Host", "host")
           .Describe("Host name the rule serves, a DNS-1123 subdomain (a leading *. allowed).")
           .Format("ingress-host"),
       MakeField<&IngressHost::Paths>("Paths", "paths", kOmitEmpty)
           .Describe("Paths sent to the service; none means / as a prefix.")});
  return t;
}

// In this record, SecretName and not the host list is the field without kOmitEmpty.
const reflect::Type& IngressTLS::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.IngressTLS", {MakeField<&IngressTLS::Hosts>("Hosts", "hosts", kOmitEmpty)
                                          .Describe("Hosts the certificate serves.")
                                          .Format("ingress-host"),
                                      MakeField<&IngressTLS::SecretName>("SecretName", "secretName")
                                          .Describe("Secret that holds the certificate and key.")
                                          .Format("dns-subdomain")});
  return t;
}

// Annotations use KeyFormat rather than Format, so the label-key format names the map's keys, not
// its values. Enabled is the only field here without kOmitEmpty.
const reflect::Type& IngressConfig::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.IngressConfig",
                 {MakeField<&IngressConfig::Enabled>("Enabled", "enabled")
                      .Describe("Renders an Ingress to the service's http port."),
                  MakeField<&IngressConfig::ClassName>("ClassName", "className", kOmitEmpty)
                      .Describe("Ingress class; empty uses the cluster's default class.")
                      .Format("dns-subdomain"),
                  MakeField<&IngressConfig::Annotations>("Annotations", "annotations", kOmitEmpty)
                      .Describe("Annotations of the Ingress, read by its controller.")
                      .KeyFormat("label-key"),
                  MakeField<&IngressConfig::Hosts>("Hosts", "hosts", kOmitEmpty)
                      .Describe("One rule per host; none sends every request to the service."),
                  MakeField<&IngressConfig::TLS>("TLS", "tls", kOmitEmpty)
                      .Describe("TLS certificates, each in a secret, with the hosts it serves.")});
  return t;
}

// No field of a policy carries kOmitEmpty, so a policy has all three keys. Value starts at 1 and
// PeriodSeconds runs from 1 to 1800, so type Pods with value 4 and period 60 is within range,
// while period 0 or value 0 is not.
const reflect::Type& ScalingPolicy::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ScalingPolicy",
                 {MakeField<&ScalingPolicy::Type>("Type", "type")
                      .Describe("Pods or Percent.")
                      .OneOf({"Pods", "Percent"}),
                  MakeField<&ScalingPolicy::Value>("Value", "value")
                      .Describe("Pods or percent of pods that may change in one period.")
                      .Range(1, kInt32Max),
                  MakeField<&ScalingPolicy::PeriodSeconds>("PeriodSeconds", "periodSeconds")
                      .Describe("Length of the period, 1 to 1800 seconds.")
                      .Range(1, 1800)});
  return t;
}

// StabilizationWindowSeconds takes 0 to 3600, so 300 is inside the range and 3601 is outside it.
// Every field here carries kOmitEmpty.
const reflect::Type& ScalingRules::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ScalingRules",
                 {MakeField<&ScalingRules::StabilizationWindowSeconds>(
                      "StabilizationWindowSeconds", "stabilizationWindowSeconds", kOmitEmpty)
                      .Describe("Seconds of past recommendations considered, 0 to 3600.")
                      .Range(0, 3600),
                  MakeField<&ScalingRules::SelectPolicy>("SelectPolicy", "selectPolicy", kOmitEmpty)
                      .Describe("Which policy wins; empty means Max.")
                      .OneOf({"Max", "Min", "Disabled"}),
                  MakeField<&ScalingRules::Policies>("Policies", "policies", kOmitEmpty)
                      .Describe("How fast the pods may change.")});
  return t;
}

// Both directions carry kOmitEmpty, and each is described by its own field.
const reflect::Type& ScalingBehavior::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ScalingBehavior",
                 {MakeField<&ScalingBehavior::ScaleUp>("ScaleUp", "scaleUp", kOmitEmpty)
                      .Describe("How the autoscaler adds pods."),
                  MakeField<&ScalingBehavior::ScaleDown>("ScaleDown", "scaleDown", kOmitEmpty)
                      .Describe("How the autoscaler removes pods.")});
  return t;
}

// Enabled and MaxReplicas are the only fields without kOmitEmpty. MinReplicas, MaxReplicas and the
// two utilization targets all share the range 0 to kInt32Max, so a target of 150 percent is within
// range.
const reflect::Type& AutoscalingConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.AutoscalingConfig",
      {MakeField<&AutoscalingConfig::Enabled>("Enabled", "enabled")
           .Describe("Renders a HorizontalPodAutoscaler; the Deployment then leaves its "
                     "replicas to it."),
       MakeField<&AutoscalingConfig::MinReplicas>("MinReplicas", "minReplicas", kOmitEmpty)
           .Describe("Fewest pods; 0 means 1.")
           .Range(0, kInt32Max),
       MakeField<&AutoscalingConfig::MaxReplicas>("MaxReplicas", "maxReplicas")
           .Describe("Most pods.")
           .Range(0, kInt32Max),
       MakeField<&AutoscalingConfig::TargetCPUUtilizationPercentage>(
           "TargetCPUUtilizationPercentage", "targetCPUUtilizationPercentage", kOmitEmpty)
           .Describe("Average CPU use, in percent of the request, that the autoscaler aims at.")
           .Range(0, kInt32Max),
       MakeField<&AutoscalingConfig::TargetMemoryUtilizationPercentage>(
           "TargetMemoryUtilizationPercentage", "targetMemoryUtilizationPercentage", kOmitEmpty)
           .Describe("Average memory use, in percent of the request, that the autoscaler aims "
                     "at.")
           .Range(0, kInt32Max),
       MakeField<&AutoscalingConfig::Behavior>("Behavior", "behavior", kOmitEmpty)
           .Describe("How fast the autoscaler adds and removes pods.")});
  return t;
}

// Both budget fields carry kOmitEmpty and the int-or-percent format name, which by their
// descriptions covers a count such as 2 or a percentage such as 50%.
const reflect::Type& PodDisruptionBudgetConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.PodDisruptionBudgetConfig",
      {MakeField<&PodDisruptionBudgetConfig::Enabled>("Enabled", "enabled")
           .Describe("Renders a PodDisruptionBudget of the application's pods."),
       MakeField<&PodDisruptionBudgetConfig::MinAvailable>("MinAvailable", "minAvailable",
                                                           kOmitEmpty)
           .Describe("Pods (a count, or a percentage such as 50%) that a voluntary disruption "
                     "leaves running; not with maxUnavailable.")
           .Format("int-or-percent"),
       MakeField<&PodDisruptionBudgetConfig::MaxUnavailable>("MaxUnavailable", "maxUnavailable",
                                                             kOmitEmpty)
           .Describe("Pods (a count or a percentage) that may be down at once; not with "
                     "minAvailable.")
           .Format("int-or-percent")});
  return t;
}

// The description of Name ties its empty value to Create: empty means the application's name when
// Create is set, and the namespace's default account otherwise. Every field here carries
// kOmitEmpty.
const reflect::Type& ServiceAccountConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ServiceAccountConfig",
      {MakeField<&ServiceAccountConfig::Create>("Create", "create", kOmitEmpty)
           .Describe("Renders the ServiceAccount; without it the pods use an existing one."),
       MakeField<&ServiceAccountConfig::Name>("Name", "name", kOmitEmpty)
           .Describe("Name of the service account the pods run as; empty means the "
                     "application's name when created, the namespace's default otherwise.")
           .Format("dns-subdomain"),
       MakeField<&ServiceAccountConfig::Annotations>("Annotations", "annotations", kOmitEmpty)
           .Describe("Annotations of the ServiceAccount, such as a cloud workload identity.")
           .KeyFormat("label-key"),
       MakeField<&ServiceAccountConfig::AutomountServiceAccountToken>(
           "AutomountServiceAccountToken", "automountServiceAccountToken", kOmitEmpty)
           .Describe("Whether the pods get the account's API token mounted.")});
  return t;
}

// The section's only field is the claim list, which carries kOmitEmpty.
const reflect::Type& StorageConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.StorageConfig",
      {MakeField<&StorageConfig::Claims>("Claims", "claims", kOmitEmpty)
           .Describe("Persistent volume claims, each named after the application and the claim "
                     "and mounted into the container.")});
  return t;
}

}  // namespace quarvel::types
