// The isolation of the application's pods: the network policy that selects
// them, and the pod security profile that their securityContext follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/reflect/reflect.hpp"
#include "pkg/types/pod.hpp"

namespace quarvel::types {

// An address range a rule allows, with ranges inside it left out.
struct IPBlock {
  std::string Cidr;
  std::vector<std::string> Except;
  static const reflect::Type& Reflect();
  bool operator==(const IPBlock&) const = default;
};

// One peer of a rule: pods, namespaces (both: those pods in those
// namespaces) or an address range.
struct NetworkPolicyPeer {
  std::optional<types::LabelSelector> PodSelector;
  std::optional<types::LabelSelector> NamespaceSelector;
  std::optional<types::IPBlock> IpBlock;
  static const reflect::Type& Reflect();
  bool operator==(const NetworkPolicyPeer&) const = default;
};

// A port a rule allows; port 0 allows every port of the protocol.
struct NetworkPolicyPort {
  std::string Protocol;
  std::int64_t Port = 0;
  std::int64_t EndPort = 0;
  static const reflect::Type& Reflect();
  bool operator==(const NetworkPolicyPort&) const = default;
};

struct NetworkPolicyIngressRule {
  std::vector<NetworkPolicyPeer> From;
  std::vector<NetworkPolicyPort> Ports;
  static const reflect::Type& Reflect();
  bool operator==(const NetworkPolicyIngressRule&) const = default;
};

struct NetworkPolicyEgressRule {
  std::vector<NetworkPolicyPeer> To;
  std::vector<NetworkPolicyPort> Ports;
  static const reflect::Type& Reflect();
  bool operator==(const NetworkPolicyEgressRule&) const = default;
};

// The NetworkPolicy of the application's pods. Rendered when enabled is
// true, or unset with any other field set.
struct NetworkPolicyConfig {
  std::optional<bool> Enabled;
  // Restricts both directions, also the ones without rules.
  std::optional<bool> DefaultDeny;
  // The directions restricted, when given; otherwise those with rules (both
  // with defaultDeny, Ingress when there is nothing at all).
  std::vector<std::string> PolicyTypes;
  std::vector<NetworkPolicyIngressRule> Ingress;
  std::vector<NetworkPolicyEgressRule> Egress;
  // Unset or true: restricted egress still reaches the cluster's DNS.
  std::optional<bool> AllowDNS;
  static const reflect::Type& Reflect();
  bool operator==(const NetworkPolicyConfig&) const = default;
};

// The pod security profile; every workload's pods and the container take
// each setting their own securityContext leaves unset.
struct PodSecurityPolicyConfig {
  std::optional<std::int64_t> RunAsUser;
  std::optional<std::int64_t> RunAsGroup;
  std::optional<bool> RunAsNonRoot;
  std::optional<bool> ReadOnlyRootFilesystem;
  std::optional<bool> AllowPrivilegeEscalation;
  std::optional<bool> Privileged;
  std::vector<std::string> RequiredDropCapabilities;
  // The volume kinds the pods may use (configMap, secret, emptyDir, ...).
  std::vector<std::string> Volumes;
  // "RuntimeDefault" when unset.
  std::string SeccompProfile;
  static const reflect::Type& Reflect();
  bool operator==(const PodSecurityPolicyConfig&) const = default;
};

struct SecurityConfig {
  std::optional<PodSecurityPolicyConfig> PodSecurityPolicy;
  static const reflect::Type& Reflect();
  bool operator==(const SecurityConfig&) const = default;
};

// Whether the project's network policy is rendered.
bool NetworkPolicyRendered(const NetworkPolicyConfig& policy);

// Moves every ingress rule's single port `from` to `to` (ranges stay): when
// the application's port moves, a rule left behind would let in a port
// nothing listens on and refuse the Service's own traffic.
void MoveIngressPort(NetworkPolicyConfig& policy, std::int64_t from, std::int64_t to);

// The directions the policy restricts ("Ingress", "Egress"), in that order
// unless policyTypes names them.
std::vector<std::string> PolicyDirections(const NetworkPolicyConfig& policy);

}  // namespace quarvel::types
