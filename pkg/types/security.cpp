/*
 * Describes the network-policy and pod-security types to the reflect layer and holds three helpers
 * that read a NetworkPolicyConfig. The description covers each field's Go-style name, YAML key,
 * omit-when-empty flag, help text and, where set, allowed values or numeric range. Every Reflect()
 * builds its record in a function-local static on the first call and returns that same reference
 * afterwards. NetworkPolicyRendered decides whether a policy is emitted at all. PolicyDirections
 * works out its policyTypes, and MoveIngressPort rewrites ingress rules in place when the
 * application's port changes.
 */
#include "pkg/types/security.hpp"

namespace quarvel::types {

using reflect::kOmitEmpty;
using reflect::MakeField;
using reflect::MakeRecord;

namespace {
// Upper bound of the Range checks on Port and EndPort, the highest 16-bit port number; the lower
// bound 0 stays legal because port 0 means every port.
constexpr std::int64_t kPortMax = 65535;
// Largest signed 32-bit value, the upper bound for RunAsUser and RunAsGroup, so an ID that would
// not fit a 32-bit field fails validation.
constexpr std::int64_t kInt32Max = 2147483647;
}  // namespace

const reflect::Type& IPBlock::Reflect() {
  // The static is initialised once, and that initialisation is thread-safe under C++11 rules; the
  // returned reference stays valid for the program's lifetime, so callers may keep it.
  static const reflect::Type t = MakeRecord(
      "types.IPBlock",
      {MakeField<&IPBlock::Cidr>("Cidr", "cidr").Describe("The address range, such as 10.0.0.0/8."),
       MakeField<&IPBlock::Except>("Except", "except", kOmitEmpty)
           .Describe("Ranges inside cidr that the rule leaves out.")});
  return t;
}

const reflect::Type& NetworkPolicyPeer::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.NetworkPolicyPeer",
      {MakeField<&NetworkPolicyPeer::PodSelector>("PodSelector", "podSelector", kOmitEmpty)
           .Describe("Pods (of the application's namespace, or of the namespaces selected) by "
                     "label."),
       MakeField<&NetworkPolicyPeer::NamespaceSelector>("NamespaceSelector", "namespaceSelector",
                                                        kOmitEmpty)
           .Describe("Namespaces by label."),
       MakeField<&NetworkPolicyPeer::IpBlock>("IpBlock", "ipBlock", kOmitEmpty)
           .Describe("An address range.")});
  return t;
}

const reflect::Type& NetworkPolicyPort::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.NetworkPolicyPort",
                 {MakeField<&NetworkPolicyPort::Protocol>("Protocol", "protocol", kOmitEmpty)
                      .Describe("The protocol; TCP when empty.")
                      .OneOf({"TCP", "UDP", "SCTP"}),
                  MakeField<&NetworkPolicyPort::Port>("Port", "port", kOmitEmpty)
                      .Describe("The port number; 0 allows every port.")
                      .Range(0, kPortMax),
                  MakeField<&NetworkPolicyPort::EndPort>("EndPort", "endPort", kOmitEmpty)
                      .Describe("The last port of a range that starts at port.")
                      .Range(0, kPortMax)});
  return t;
}

const reflect::Type& NetworkPolicyIngressRule::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.NetworkPolicyIngressRule",
                 {MakeField<&NetworkPolicyIngressRule::From>("From", "from", kOmitEmpty)
                      .Describe("Who may connect; empty: anyone."),
                  MakeField<&NetworkPolicyIngressRule::Ports>("Ports", "ports", kOmitEmpty)
                      .Describe("The ports they may connect to; empty: every port.")});
  return t;
}

const reflect::Type& NetworkPolicyEgressRule::Reflect() {
  static const reflect::Type t =
      MakeRecord("types.NetworkPolicyEgressRule",
                 {MakeField<&NetworkPolicyEgressRule::To>("To", "to", kOmitEmpty)
                      .Describe("Where the pods may connect; empty: anywhere."),
                  MakeField<&NetworkPolicyEgressRule::Ports>("Ports", "ports", kOmitEmpty)
                      .Describe("The ports they may connect to; empty: every port.")});
  return t;
}

const reflect::Type& NetworkPolicyConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.NetworkPolicyConfig",
      {MakeField<&NetworkPolicyConfig::Enabled>("Enabled", "enabled", kOmitEmpty)
           .Describe("Renders the NetworkPolicy; unset renders it when anything else is set."),
       MakeField<&NetworkPolicyConfig::DefaultDeny>("DefaultDeny", "defaultDeny", kOmitEmpty)
           .Describe("Denies all traffic in both directions except what the rules allow."),
       MakeField<&NetworkPolicyConfig::PolicyTypes>("PolicyTypes", "policyTypes", kOmitEmpty)
           .Describe("The directions restricted (Ingress, Egress); by default those with rules, "
                     "both with defaultDeny."),
       MakeField<&NetworkPolicyConfig::Ingress>("Ingress", "ingress", kOmitEmpty)
           .Describe("Traffic allowed into the pods."),
       MakeField<&NetworkPolicyConfig::Egress>("Egress", "egress", kOmitEmpty)
           .Describe("Traffic allowed out of the pods."),
       MakeField<&NetworkPolicyConfig::AllowDNS>("AllowDNS", "allowDNS", kOmitEmpty)
           .Describe("Keeps DNS (port 53 in kube-system) reachable when egress is restricted; "
                     "true unless set false.")});
  return t;
}

const reflect::Type& PodSecurityPolicyConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.PodSecurityPolicyConfig",
      {MakeField<&PodSecurityPolicyConfig::RunAsUser>("RunAsUser", "runAsUser", kOmitEmpty)
           .Describe("User ID the pods run as.")
           .Range(0, kInt32Max),
       MakeField<&PodSecurityPolicyConfig::RunAsGroup>("RunAsGroup", "runAsGroup", kOmitEmpty)
           .Describe("Group ID the pods run as.")
           .Range(0, kInt32Max),
       MakeField<&PodSecurityPolicyConfig::RunAsNonRoot>("RunAsNonRoot", "runAsNonRoot", kOmitEmpty)
           .Describe("Refuses to start the containers as root."),
       MakeField<&PodSecurityPolicyConfig::ReadOnlyRootFilesystem>(
           "ReadOnlyRootFilesystem", "readOnlyRootFilesystem", kOmitEmpty)
           .Describe("Mounts the container's root file system read-only (with a writable /tmp)."),
       MakeField<&PodSecurityPolicyConfig::AllowPrivilegeEscalation>(
           "AllowPrivilegeEscalation", "allowPrivilegeEscalation", kOmitEmpty)
           .Describe("Whether a process may gain more privileges than its parent."),
       MakeField<&PodSecurityPolicyConfig::Privileged>("Privileged", "privileged", kOmitEmpty)
           .Describe("Whether the container may run privileged."),
       MakeField<&PodSecurityPolicyConfig::RequiredDropCapabilities>(
           "RequiredDropCapabilities", "requiredDropCapabilities", kOmitEmpty)
           .Describe("Linux capabilities the container drops, such as ALL."),
       MakeField<&PodSecurityPolicyConfig::Volumes>("Volumes", "volumes", kOmitEmpty)
           .Describe("The volume kinds the pods may use (configMap, secret, emptyDir, "
                     "persistentVolumeClaim, hostPath, projected); empty allows all."),
       MakeField<&PodSecurityPolicyConfig::SeccompProfile>("SeccompProfile", "seccompProfile",
                                                           kOmitEmpty)
           .Describe("The pods' seccomp profile type; RuntimeDefault when empty.")
           .OneOf({"RuntimeDefault", "Unconfined"})});
  return t;
}

const reflect::Type& SecurityConfig::Reflect() {
  static const reflect::Type t = MakeRecord(
      "types.SecurityConfig",
      {MakeField<&SecurityConfig::PodSecurityPolicy>("PodSecurityPolicy", "podSecurityPolicy",
                                                     kOmitEmpty)
           .Describe("The security profile of the pods, rendered into their securityContext.")});
  return t;
}

bool NetworkPolicyRendered(const NetworkPolicyConfig& policy) {
  // An explicit value wins either way: false suppresses the policy even when rules are present,
  // and true renders it even when nothing else is set.
  if (policy.Enabled) return *policy.Enabled;
  // A copy is taken so that clearing Enabled leaves the caller's config untouched.
  NetworkPolicyConfig rest = policy;
  rest.Enabled.reset();
  // Any field that differs from a default-built config counts as set. For example, only AllowDNS =
  // true gives true here, and so does DefaultDeny holding false, because an optional holding false
  // is not equal to an empty one.
  return rest != NetworkPolicyConfig{};
}

void MoveIngressPort(NetworkPolicyConfig& policy, std::int64_t from, std::int64_t to) {
  for (NetworkPolicyIngressRule& rule : policy.Ingress) {
    for (NetworkPolicyPort& allowed : rule.Ports) {
      // Only single ports move. With from 8080 and to 9090, {Port 8080} becomes 9090, while {Port
      // 8080, EndPort 8090} stays as it is; egress rules are not touched.
      if (allowed.Port == from && allowed.EndPort == 0) allowed.Port = to;
    }
  }
}

std::vector<std::string> PolicyDirections(const NetworkPolicyConfig& policy) {
  // Explicit PolicyTypes are returned as given, with no check on their names or order.
  if (!policy.PolicyTypes.empty()) return policy.PolicyTypes;
  const bool deny = policy.DefaultDeny.value_or(false);
  std::vector<std::string> out;
  // Ingress is listed under defaultDeny, when ingress rules exist, or when there are no egress
  // rules. A policy with no rules at all therefore still yields ["Ingress"].
  if (deny || !policy.Ingress.empty() || policy.Egress.empty()) out.emplace_back("Ingress");
  // Example: no ingress rules, one egress rule and no defaultDeny. The line above adds nothing
  // because ingress is empty and egress is not, this line adds Egress, and the result is
  // ["Egress"].
  if (deny || !policy.Egress.empty()) out.emplace_back("Egress");
  return out;
}

}  // namespace quarvel::types
