// The pod and container details of the workloads: security settings,
// volumes and their mounts, scheduling (node selector, affinity,
// tolerations) and pod annotations. Their YAML keys are the Kubernetes keys,
// so a section is rendered by writing the record as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/reflect/reflect.hpp"

namespace quarvel::types {

struct Capabilities {
  std::vector<std::string> Add;
  std::vector<std::string> Drop;
  static const reflect::Type& Reflect();
  bool operator==(const Capabilities&) const = default;
};

struct SeccompProfile {
  std::string Type;
  std::string LocalhostProfile;
  static const reflect::Type& Reflect();
  bool operator==(const SeccompProfile&) const = default;
};

// The container's securityContext. Yes/no and number settings are optional:
// an unset one is left to the cluster, a set false or 0 is written.
struct SecurityContext {
  std::optional<bool> RunAsNonRoot;
  std::optional<std::int64_t> RunAsUser;
  std::optional<std::int64_t> RunAsGroup;
  std::optional<bool> AllowPrivilegeEscalation;
  std::optional<bool> ReadOnlyRootFilesystem;
  std::optional<bool> Privileged;
  std::optional<types::Capabilities> Capabilities;
  std::optional<types::SeccompProfile> SeccompProfile;
  static const reflect::Type& Reflect();
  bool operator==(const SecurityContext&) const = default;
};

// The pod's securityContext.
struct PodSecurityContext {
  std::optional<bool> RunAsNonRoot;
  std::optional<std::int64_t> RunAsUser;
  std::optional<std::int64_t> RunAsGroup;
  std::optional<std::int64_t> FSGroup;
  std::optional<types::SeccompProfile> SeccompProfile;
  static const reflect::Type& Reflect();
  bool operator==(const PodSecurityContext&) const = default;
};

struct VolumeMount {
  std::string Name;
  std::string MountPath;
  std::string SubPath;
  bool ReadOnly = false;
  static const reflect::Type& Reflect();
  bool operator==(const VolumeMount&) const = default;
};

struct HostPathSource {
  std::string Path;
  std::string Type;
  static const reflect::Type& Reflect();
  bool operator==(const HostPathSource&) const = default;
};

struct ConfigMapSource {
  std::string Name;
  static const reflect::Type& Reflect();
  bool operator==(const ConfigMapSource&) const = default;
};

struct SecretSource {
  std::string SecretName;
  static const reflect::Type& Reflect();
  bool operator==(const SecretSource&) const = default;
};

// A scratch directory that lives as long as the pod.
struct EmptyDirSource {
  std::string Medium;
  std::string SizeLimit;
  static const reflect::Type& Reflect();
  bool operator==(const EmptyDirSource&) const = default;
};

struct ClaimSource {
  std::string ClaimName;
  bool ReadOnly = false;
  static const reflect::Type& Reflect();
  bool operator==(const ClaimSource&) const = default;
};

// A pod volume: a name and one source.
struct Volume {
  std::string Name;
  std::optional<types::HostPathSource> HostPath;
  std::optional<types::ConfigMapSource> ConfigMap;
  std::optional<types::SecretSource> Secret;
  std::optional<types::ClaimSource> PersistentVolumeClaim;
  std::optional<types::EmptyDirSource> EmptyDir;
  static const reflect::Type& Reflect();
  bool operator==(const Volume&) const = default;
};

// One requirement of a selector: key, operator and values.
struct SelectorRequirement {
  std::string Key;
  std::string Operator;
  std::vector<std::string> Values;
  static const reflect::Type& Reflect();
  bool operator==(const SelectorRequirement&) const = default;
};

struct NodeSelectorTerm {
  std::vector<SelectorRequirement> MatchExpressions;
  static const reflect::Type& Reflect();
  bool operator==(const NodeSelectorTerm&) const = default;
};

struct NodeSelectorRequired {
  std::vector<NodeSelectorTerm> NodeSelectorTerms;
  static const reflect::Type& Reflect();
  bool operator==(const NodeSelectorRequired&) const = default;
};

struct PreferredNodeTerm {
  std::int64_t Weight = 0;
  NodeSelectorTerm Preference;
  static const reflect::Type& Reflect();
  bool operator==(const PreferredNodeTerm&) const = default;
};

struct NodeAffinity {
  std::optional<types::NodeSelectorRequired> Required;
  std::vector<PreferredNodeTerm> Preferred;
  static const reflect::Type& Reflect();
  bool operator==(const NodeAffinity&) const = default;
};

struct LabelSelector {
  reflect::StringMap MatchLabels;
  std::vector<SelectorRequirement> MatchExpressions;
  static const reflect::Type& Reflect();
  bool operator==(const LabelSelector&) const = default;
};

struct PodAffinityTerm {
  std::optional<types::LabelSelector> LabelSelector;
  std::string TopologyKey;
  std::vector<std::string> Namespaces;
  static const reflect::Type& Reflect();
  bool operator==(const PodAffinityTerm&) const = default;
};

struct WeightedPodAffinityTerm {
  std::int64_t Weight = 0;
  types::PodAffinityTerm PodAffinityTerm;
  static const reflect::Type& Reflect();
  bool operator==(const WeightedPodAffinityTerm&) const = default;
};

// podAffinity and podAntiAffinity.
struct PodAffinity {
  std::vector<PodAffinityTerm> Required;
  std::vector<WeightedPodAffinityTerm> Preferred;
  static const reflect::Type& Reflect();
  bool operator==(const PodAffinity&) const = default;
};

struct Affinity {
  std::optional<types::NodeAffinity> NodeAffinity;
  std::optional<types::PodAffinity> PodAffinity;
  std::optional<types::PodAffinity> PodAntiAffinity;
  static const reflect::Type& Reflect();
  bool operator==(const Affinity&) const = default;
};

struct Toleration {
  std::string Key;
  std::string Operator;
  std::string Value;
  std::string Effect;
  std::optional<std::int64_t> TolerationSeconds;
  static const reflect::Type& Reflect();
  bool operator==(const Toleration&) const = default;
};

// What every workload section holds about its pods, under the section's
// own keys (deployment.nodeSelector, daemonset.volumes, ...).
struct PodSettings {
  reflect::StringMap NodeSelector;
  std::vector<Toleration> Tolerations;
  std::optional<types::Affinity> Affinity;
  std::optional<types::PodSecurityContext> PodSecurityContext;
  reflect::StringMap Annotations;
  std::vector<Volume> Volumes;
  bool operator==(const PodSettings&) const = default;
};

// The field descriptions of PodSettings as fields of the workload record
// `Workload`, which derives from it; `kind` names the workload in the
// descriptions ("deployment").
template <typename Workload>
std::vector<reflect::Field> PodFields(const char* kind);

}  // namespace quarvel::types
