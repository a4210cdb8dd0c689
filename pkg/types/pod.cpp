/*
 * Builds the reflect descriptions of the pod-level records: container and pod security contexts,
 * volumes and their sources, label and node selectors, affinity, tolerations, and the fields every
 * workload shares. Each Reflect() builds its Type once, in a function-local static on first call,
 * and returns a reference to that one object. Each field gives its template name, its YAML key
 * and, when marked kOmitEmpty, the mark that drops it at its zero value. It also gives a
 * description and, where set, a Range, OneOf, Format or KeyFormat. Fields are written in list
 * order, as the toleration output in config_test shows. PodFields supplies the shared workload
 * fields, instantiated here for the four workload records.
 */
#include "pkg/types/pod.hpp"

#include "pkg/types/config.hpp"

namespace quarvel::types {

using reflect::kOmitEmpty;
using reflect::MakeField;
using reflect::MakeRecord;

namespace {
// The largest signed 32-bit value. It is the upper bound for user, group and fsGroup IDs and for
// toleration seconds, although the fields hold int64 values.
constexpr std::int64_t kInt32Max = 2147483647;
}  // namespace

// Both lists are marked, so each appears only when it has entries.
const reflect::Type& Capabilities::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.Capabilities",
      {MakeField<&Capabilities::Add>("Add", "add", kOmitEmpty)
           .Describe("Linux capabilities added to the container, such as NET_BIND_SERVICE."),
       MakeField<&Capabilities::Drop>("Drop", "drop", kOmitEmpty)
           .Describe("Linux capabilities taken away, such as ALL.")});
  return t;
}

// type has no omission mark, so it is written even when empty. localhostProfile is written only
// when set.
const reflect::Type& SeccompProfile::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.SeccompProfile",
                 {MakeField<&SeccompProfile::Type>("Type", "type")
                      .Describe("Which seccomp profile applies.")
                      .OneOf({"RuntimeDefault", "Localhost", "Unconfined"}),
                  MakeField<&SeccompProfile::LocalhostProfile>("LocalhostProfile",
                                                               "localhostProfile", kOmitEmpty)
                      .Describe("Path of the profile on the node, for type Localhost.")});
  return t;
}

// Every field is marked, so only the settings a user gives are written. The two IDs are bounded
// from 0 to kInt32Max.
const reflect::Type& SecurityContext::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.SecurityContext",
      {MakeField<&SecurityContext::RunAsNonRoot>("RunAsNonRoot", "runAsNonRoot", kOmitEmpty)
           .Describe("Refuses to start the container as root."),
       MakeField<&SecurityContext::RunAsUser>("RunAsUser", "runAsUser", kOmitEmpty)
           .Describe("User ID the container runs as.")
           .Range(0, kInt32Max),
       MakeField<&SecurityContext::RunAsGroup>("RunAsGroup", "runAsGroup", kOmitEmpty)
           .Describe("Group ID the container runs as.")
           .Range(0, kInt32Max),
       MakeField<&SecurityContext::AllowPrivilegeEscalation>("AllowPrivilegeEscalation",
                                                             "allowPrivilegeEscalation", kOmitEmpty)
           .Describe("Whether a process may gain more privileges than its parent."),
       MakeField<&SecurityContext::ReadOnlyRootFilesystem>("ReadOnlyRootFilesystem",
                                                           "readOnlyRootFilesystem", kOmitEmpty)
           .Describe("Mounts the container's root file system read-only."),
       MakeField<&SecurityContext::Privileged>("Privileged", "privileged", kOmitEmpty)
           .Describe("Runs the container privileged, with the node's devices."),
       MakeField<&SecurityContext::Capabilities>("Capabilities", "capabilities", kOmitEmpty)
           .Describe("Linux capabilities added and dropped."),
       MakeField<&SecurityContext::SeccompProfile>("SeccompProfile", "seccompProfile", kOmitEmpty)
           .Describe("The seccomp profile of the container.")});
  return t;
}

// The pod-level counterpart: it adds fsGroup and has no privilege, capability or read-only
// settings.
const reflect::Type& PodSecurityContext::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.PodSecurityContext",
      {MakeField<&PodSecurityContext::RunAsNonRoot>("RunAsNonRoot", "runAsNonRoot", kOmitEmpty)
           .Describe("Refuses to start any container of the pod as root."),
       MakeField<&PodSecurityContext::RunAsUser>("RunAsUser", "runAsUser", kOmitEmpty)
           .Describe("User ID the pod's containers run as.")
           .Range(0, kInt32Max),
       MakeField<&PodSecurityContext::RunAsGroup>("RunAsGroup", "runAsGroup", kOmitEmpty)
           .Describe("Group ID the pod's containers run as.")
           .Range(0, kInt32Max),
       MakeField<&PodSecurityContext::FSGroup>("FSGroup", "fsGroup", kOmitEmpty)
           .Describe("Group that owns the pod's volumes.")
           .Range(0, kInt32Max),
       MakeField<&PodSecurityContext::SeccompProfile>("SeccompProfile", "seccompProfile",
                                                      kOmitEmpty)
           .Describe("The seccomp profile of the pod.")});
  return t;
}

// name and mountPath are unmarked and always written. subPath and readOnly appear only when set.
const reflect::Type& VolumeMount::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.VolumeMount", {MakeField<&VolumeMount::Name>("Name", "name")
                                .Describe("Name of the pod volume to mount.")
                                .Format("dns-label"),
                            MakeField<&VolumeMount::MountPath>("MountPath", "mountPath")
                                .Describe("Path inside the container.")
                                .Format("absolute-path"),
                            MakeField<&VolumeMount::SubPath>("SubPath", "subPath", kOmitEmpty)
                                .Describe("Path inside the volume to mount instead of its root."),
                            MakeField<&VolumeMount::ReadOnly>("ReadOnly", "readOnly", kOmitEmpty)
                                .Describe("Mounts the volume read-only.")});
  return t;
}

// The empty type is not among the OneOf values; it is the omitted case that, by the description,
// checks nothing.
const reflect::Type& HostPathSource::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.HostPathSource", {MakeField<&HostPathSource::Path>("Path", "path")
                                   .Describe("Path on the node.")
                                   .Format("absolute-path"),
                               MakeField<&HostPathSource::Type>("Type", "type", kOmitEmpty)
                                   .Describe("What must be at the path; empty checks nothing.")
                                   .OneOf({"DirectoryOrCreate", "Directory", "FileOrCreate", "File",
                                           "Socket", "CharDevice", "BlockDevice"})});
  return t;
}

// A single unmarked name in subdomain form. The secret and claim sources below follow the same
// shape.
const reflect::Type& ConfigMapSource::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.ConfigMapSource", {MakeField<&ConfigMapSource::Name>("Name", "name")
                                               .Describe("Name of the config map.")
                                               .Format("dns-subdomain")});
  return t;
}

const reflect::Type& SecretSource::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.SecretSource", {MakeField<&SecretSource::SecretName>("SecretName", "secretName")
                                 .Describe("Name of the secret.")
                                 .Format("dns-subdomain")});
  return t;
}

const reflect::Type& ClaimSource::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.ClaimSource", {MakeField<&ClaimSource::ClaimName>("ClaimName", "claimName")
                                .Describe("Name of the persistent volume claim.")
                                .Format("dns-subdomain"),
                            MakeField<&ClaimSource::ReadOnly>("ReadOnly", "readOnly", kOmitEmpty)
                                .Describe("Mounts the claim read-only.")});
  return t;
}

// The five sources are all marked, so only those that are set are written next to the
// always-written name.
const reflect::Type& Volume::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.Volume", {MakeField<&Volume::Name>("Name", "name")
                           .Describe("Name of the volume, which volumeMounts refer to.")
                           .Format("dns-label"),
                       MakeField<&Volume::HostPath>("HostPath", "hostPath", kOmitEmpty)
                           .Describe("A path on the node."),
                       MakeField<&Volume::ConfigMap>("ConfigMap", "configMap", kOmitEmpty)
                           .Describe("The files of a config map."),
                       MakeField<&Volume::Secret>("Secret", "secret", kOmitEmpty)
                           .Describe("The files of a secret."),
                       MakeField<&Volume::PersistentVolumeClaim>(
                           "PersistentVolumeClaim", "persistentVolumeClaim", kOmitEmpty)
                           .Describe("A persistent volume claim."),
                       MakeField<&Volume::EmptyDir>("EmptyDir", "emptyDir", kOmitEmpty)
                           .Describe("A scratch directory that lives as long as the pod.")});
  return t;
}

// Besides the omitted empty medium (the node's disk), only "Memory" is listed.
const reflect::Type& EmptyDirSource::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.EmptyDirSource",
                 {MakeField<&EmptyDirSource::Medium>("Medium", "medium", kOmitEmpty)
                      .Describe("Where the directory lives: the node's disk, or Memory.")
                      .OneOf({"Memory"}),
                  MakeField<&EmptyDirSource::SizeLimit>("SizeLimit", "sizeLimit", kOmitEmpty)
                      .Describe("The most the directory may hold, such as 64Mi.")
                      .Format("quantity")});
  return t;
}

// key and operator are always written, while values are omitted when empty, as for Exists.
const reflect::Type& SelectorRequirement::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.SelectorRequirement",
                 {MakeField<&SelectorRequirement::Key>("Key", "key")
                      .Describe("Label key the requirement is about.")
                      .Format("label-key"),
                  MakeField<&SelectorRequirement::Operator>("Operator", "operator")
                      .Describe("How the values are matched.")
                      .OneOf({"In", "NotIn", "Exists", "DoesNotExist", "Gt", "Lt"}),
                  MakeField<&SelectorRequirement::Values>("Values", "values", kOmitEmpty)
                      .Describe("Values of the label; none for Exists and DoesNotExist.")});
  return t;
}

const reflect::Type& NodeSelectorTerm::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.NodeSelectorTerm",
                 {MakeField<&NodeSelectorTerm::MatchExpressions>("MatchExpressions",
                                                                 "matchExpressions", kOmitEmpty)
                      .Describe("Requirements on the node's labels, all of which must hold.")});
  return t;
}

const reflect::Type& NodeSelectorRequired::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.NodeSelectorRequired", {MakeField<&NodeSelectorRequired::NodeSelectorTerms>(
                                         "NodeSelectorTerms", "nodeSelectorTerms", kOmitEmpty)
                                         .Describe("Terms of which one must hold.")});
  return t;
}

// weight is unmarked and limited from 1 to 100, so a zero weight is still written and falls
// outside the range.
const reflect::Type& PreferredNodeTerm::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.PreferredNodeTerm",
                 {MakeField<&PreferredNodeTerm::Weight>("Weight", "weight")
                      .Describe("Weight of the preference, 1 to 100.")
                      .Range(1, 100),
                  MakeField<&PreferredNodeTerm::Preference>("Preference", "preference")
                      .Describe("The node labels preferred.")});
  return t;
}

// The template names stay short (Required, Preferred), while the YAML keys keep the long
// scheduling names.
const reflect::Type& NodeAffinity::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.NodeAffinity",
                 {MakeField<&NodeAffinity::Required>(
                      "Required", "requiredDuringSchedulingIgnoredDuringExecution", kOmitEmpty)
                      .Describe("Nodes the pods may only run on."),
                  MakeField<&NodeAffinity::Preferred>(
                      "Preferred", "preferredDuringSchedulingIgnoredDuringExecution", kOmitEmpty)
                      .Describe("Nodes the pods prefer, by weight.")});
  return t;
}

// KeyFormat constrains the map's keys and Format its values.
const reflect::Type& LabelSelector::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.LabelSelector",
                 {MakeField<&LabelSelector::MatchLabels>("MatchLabels", "matchLabels", kOmitEmpty)
                      .Describe("Labels the pods must carry.")
                      .KeyFormat("label-key")
                      .Format("label-value"),
                  MakeField<&LabelSelector::MatchExpressions>("MatchExpressions",
                                                              "matchExpressions", kOmitEmpty)
                      .Describe("Requirements on the pods' labels.")});
  return t;
}

// topologyKey is always written; namespaces and labelSelector only when set.
const reflect::Type& PodAffinityTerm::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.PodAffinityTerm",
      {MakeField<&PodAffinityTerm::LabelSelector>("LabelSelector", "labelSelector", kOmitEmpty)
           .Describe("The pods this term is about."),
       MakeField<&PodAffinityTerm::TopologyKey>("TopologyKey", "topologyKey")
           .Describe("Node label that makes a domain, such as kubernetes.io/hostname.")
           .Format("label-key"),
       MakeField<&PodAffinityTerm::Namespaces>("Namespaces", "namespaces", kOmitEmpty)
           .Describe("Namespaces of those pods; none means the pod's own.")});
  return t;
}

// The weight has the same 1 to 100 range as PreferredNodeTerm.
const reflect::Type& WeightedPodAffinityTerm::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.WeightedPodAffinityTerm",
      {MakeField<&WeightedPodAffinityTerm::Weight>("Weight", "weight")
           .Describe("Weight of the preference, 1 to 100.")
           .Range(1, 100),
       MakeField<&WeightedPodAffinityTerm::PodAffinityTerm>("PodAffinityTerm", "podAffinityTerm")
           .Describe("The term preferred.")});
  return t;
}

const reflect::Type& PodAffinity::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.PodAffinity",
                 {MakeField<&PodAffinity::Required>(
                      "Required", "requiredDuringSchedulingIgnoredDuringExecution", kOmitEmpty)
                      .Describe("Terms that must hold."),
                  MakeField<&PodAffinity::Preferred>(
                      "Preferred", "preferredDuringSchedulingIgnoredDuringExecution", kOmitEmpty)
                      .Describe("Terms preferred, by weight.")});
  return t;
}

const reflect::Type& Affinity::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.Affinity",
      {MakeField<&Affinity::NodeAffinity>("NodeAffinity", "nodeAffinity", kOmitEmpty)
           .Describe("Which nodes the pods run on."),
       MakeField<&Affinity::PodAffinity>("PodAffinity", "podAffinity", kOmitEmpty)
           .Describe("Which pods the pods run near."),
       MakeField<&Affinity::PodAntiAffinity>("PodAntiAffinity", "podAntiAffinity", kOmitEmpty)
           .Describe("Which pods the pods keep away from.")});
  return t;
}

// Every field is marked, so a toleration with only an effect writes just that key.
// tolerationSeconds is bounded from 0 to kInt32Max.
const reflect::Type& Toleration::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.Toleration",
                 {MakeField<&Toleration::Key>("Key", "key", kOmitEmpty)
                      .Describe("Taint key to tolerate; empty with Exists tolerates every taint.")
                      .Format("label-key"),
                  MakeField<&Toleration::Operator>("Operator", "operator", kOmitEmpty)
                      .Describe("Exists, or Equal (the default) to match the value too.")
                      .OneOf({"Exists", "Equal"}),
                  MakeField<&Toleration::Value>("Value", "value", kOmitEmpty)
                      .Describe("Taint value to match with Equal.")
                      .Format("label-value"),
                  MakeField<&Toleration::Effect>("Effect", "effect", kOmitEmpty)
                      .Describe("Taint effect to tolerate; empty tolerates every effect.")
                      .OneOf({"NoSchedule", "PreferNoSchedule", "NoExecute"}),
                  MakeField<&Toleration::TolerationSeconds>("TolerationSeconds",
                                                            "tolerationSeconds", kOmitEmpty)
                      .Describe("Seconds a NoExecute taint is tolerated before the pod is evicted.")
                      .Range(0, kInt32Max)});
  return t;
}

// Returns the six fields the workload records share, each using the type's own member pointer.
// `kind` is joined into every description: a kind of "deployment" would give "Taints the
// deployment's pods tolerate." For DeploymentConfig and DaemonSetConfig these members come from
// their PodSettings base.
template <typename Workload>
std::vector<reflect::Field> PodFields(const char* kind) {
  using reflect::MakeFieldIn;
  // Copied once into a std::string so it can be joined with + into each description.
  const std::string of(kind);
  return {
      MakeFieldIn<Workload, &Workload::NodeSelector>("NodeSelector", "nodeSelector", kOmitEmpty)
          .Describe("Node labels that choose the nodes of the " + of + "'s pods.")
          .KeyFormat("label-key")
          .Format("label-value"),
      MakeFieldIn<Workload, &Workload::Tolerations>("Tolerations", "tolerations", kOmitEmpty)
          .Describe("Taints the " + of + "'s pods tolerate."),
      MakeFieldIn<Workload, &Workload::Affinity>("Affinity", "affinity", kOmitEmpty)
          .Describe("Node and pod affinity of the " + of + "'s pods."),
      MakeFieldIn<Workload, &Workload::PodSecurityContext>("PodSecurityContext",
                                                           "podSecurityContext", kOmitEmpty)
          .Describe("The securityContext of the " + of + "'s pods."),
      MakeFieldIn<Workload, &Workload::Annotations>("Annotations", "annotations", kOmitEmpty)
          .Describe("Annotations of the " + of + "'s pods.")
          .KeyFormat("label-key"),
      MakeFieldIn<Workload, &Workload::Volumes>("Volumes", "volumes", kOmitEmpty)
          .Describe("Volumes of the " + of + "'s pods, which container.volumeMounts mount."),
  };
}

// The template body lives in this file, so other files can use PodFields only for the four types
// instantiated here.
template std::vector<reflect::Field> PodFields<DeploymentConfig>(const char*);
template std::vector<reflect::Field> PodFields<DaemonSetConfig>(const char*);
template std::vector<reflect::Field> PodFields<StatefulSetConfig>(const char*);
template std::vector<reflect::Field> PodFields<CronJobConfig>(const char*);

}  // namespace quarvel::types
