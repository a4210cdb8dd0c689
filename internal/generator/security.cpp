/*
 * Builds the manifest pieces for pod isolation. networkPolicyRules, which AddSecurityFuncs
 * registers in a template function table, writes a NetworkPolicy's policyTypes, ingress and egress
 * as YAML block lists at a given indentation, adding DNSRule to egress when egress is restricted.
 * WithPodSecurity returns a copy of the project in which the four pod workloads and the one
 * container take each unset setting from the pod security profile. When the root file system ends
 * up read-only and nothing is mounted at kTmpPath, it also adds a scratch emptyDir whose name
 * avoids every volume name the pods have.
 */
#include "internal/generator/security.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "internal/generator/blocks.hpp"
#include "internal/generator/manifests.hpp"
#include "internal/generator/podblocks.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::generator {

namespace {

using Args = std::vector<render::Value>;

std::string pad(std::int64_t indent) { return std::string(static_cast<std::size_t>(indent), ' '); }

// `value` written as a block list under "\n<indent>key:", or "" when empty.
std::string listBlock(std::int64_t indent, std::string_view key, reflect::Ref value) {
  // An empty value gives "" so the template renders nothing there.
  if (reflect::IsEmpty(value)) return "";
  const std::string written = yaml::Write(value, yaml::WriteOptions{.indent = 2});
  // If Nindent fails, the unindented text is used rather than failing. The trailing newline is
  // dropped so the template's next text follows directly. Example: indent 2 and key "ingress" give
  // "\n  ingress:\n" followed by the indented items.
  Result<std::string> moved = Nindent(indent, written);
  std::string body = moved ? std::move(moved).value() : written;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  return fmt::format("\n{}{}:\n{}", pad(indent), key, body);
}

Result<render::Value> networkPolicyRules(const Args& args) {
  // It wants exactly two arguments: an integer indentation from 0 to 100 and a Ref to a
  // NetworkPolicyConfig. The type is checked against the description's address before the
  // static_cast below.
  std::optional<std::int64_t> indent = args.size() == 2 ? render::IntOf(args[0]) : std::nullopt;
  const auto* ref = args.size() == 2 ? std::get_if<reflect::Ref>(&args[1]) : nullptr;
  if (!indent || *indent < 0 || *indent > 100 || ref == nullptr || ref->ptr == nullptr ||
      ref->type != &types::NetworkPolicyConfig::Reflect()) {
    return Error("want an indentation and the network policy");
  }
  const auto& policy = *static_cast<const types::NetworkPolicyConfig*>(ref->ptr);
  const std::vector<std::string> directions = types::PolicyDirections(policy);
  auto restricts = [&](std::string_view d) {
    return std::find(directions.begin(), directions.end(), d) != directions.end();
  };
  std::vector<types::NetworkPolicyEgressRule> egress = policy.Egress;
  // An unset AllowDNS counts as true. The rules are copied, so the policy itself is left
  // unchanged.
  if (restricts("Egress") && policy.AllowDNS.value_or(true)) egress.push_back(DNSRule());
  std::string out = listBlock(*indent, "policyTypes", reflect::RefOf(directions));
  if (restricts("Ingress")) out += listBlock(*indent, "ingress", reflect::RefOf(policy.Ingress));
  if (restricts("Egress")) out += listBlock(*indent, "egress", reflect::RefOf(egress));
  return render::Value(out);
}

template <typename T>
void fill(std::optional<T>& own, const std::optional<T>& profile) {
  // The profile fills only a setting the workload leaves unset; a setting of its own wins, even
  // false.
  if (!own && profile) own = profile;
}

// Every name a volume of the pods has or will have.
std::set<std::string> volumeNames(const types::ProjectConfig& c) {
  // The config map volume name is always reserved, whether or not the config map is enabled.
  std::set<std::string> names = {kConfigMapVolume};
  for (const types::SecretRef& s : c.Secrets) names.insert(SecretVolumeName(s.Name));
  for (const types::ClaimConfig& claim : c.Storage.Claims) names.insert(ClaimName(claim));
  if (c.StatefulSet.VolumeClaimTemplate)
    names.insert(ClaimName(*c.StatefulSet.VolumeClaimTemplate));
  for (const types::PodSettings* pod : {static_cast<const types::PodSettings*>(&c.Deployment),
                                        static_cast<const types::PodSettings*>(&c.StatefulSet),
                                        static_cast<const types::PodSettings*>(&c.CronJob),
                                        static_cast<const types::PodSettings*>(&c.DaemonSet)}) {
    for (const types::Volume& v : pod->Volumes) names.insert(v.Name);
  }
  return names;
}

bool mountsTmp(const types::ContainerConfig& container) {
  return std::any_of(container.VolumeMounts.begin(), container.VolumeMounts.end(),
                     [](const types::VolumeMount& m) {
                       std::string_view path = m.MountPath;
                       while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
                       return path == kTmpPath;
                     });
}

}  // namespace

types::NetworkPolicyEgressRule DNSRule() {
  types::NetworkPolicyPeer kubeSystem;
  kubeSystem.NamespaceSelector.emplace().MatchLabels = {
      {"kubernetes.io/metadata.name", "kube-system"}};
  types::NetworkPolicyEgressRule rule;
  rule.To.push_back(kubeSystem);
  for (const char* protocol : {"UDP", "TCP"}) {
    types::NetworkPolicyPort port;
    port.Protocol = protocol;
    port.Port = 53;
    rule.Ports.push_back(port);
  }
  return rule;
}

// The name registered here is the one PlacingOf lists as Quoted, so its output counts as written
// in the form that reads back unchanged.
void AddSecurityFuncs(render::FuncMap& funcs) { funcs["networkPolicyRules"] = networkPolicyRules; }

std::optional<types::ProjectConfig> WithPodSecurity(const types::ProjectConfig& config) {
  if (!config.Security.PodSecurityPolicy) return std::nullopt;
  const types::PodSecurityPolicyConfig& profile = *config.Security.PodSecurityPolicy;
  types::ProjectConfig c = config;
  const std::string seccomp =
      profile.SeccompProfile.empty() ? "RuntimeDefault" : profile.SeccompProfile;
  // These are the same four workloads that volumeNames scans, so the scratch name is checked
  // against all of them.
  std::vector<types::PodSettings*> pods = {&c.Deployment, &c.StatefulSet, &c.CronJob, &c.DaemonSet};
  for (types::PodSettings* pod : pods) {
    types::PodSecurityContext& context =
        pod->PodSecurityContext ? *pod->PodSecurityContext : pod->PodSecurityContext.emplace();
    fill(context.RunAsNonRoot, profile.RunAsNonRoot);
    fill(context.RunAsUser, profile.RunAsUser);
    fill(context.RunAsGroup, profile.RunAsGroup);
    // The seccomp profile is set whole, and only when the pod names none.
    if (!context.SeccompProfile) context.SeccompProfile = types::SeccompProfile{seccomp, ""};
  }
  types::SecurityContext& container = c.Container.SecurityContext
                                          ? *c.Container.SecurityContext
                                          : c.Container.SecurityContext.emplace();
  fill(container.AllowPrivilegeEscalation, profile.AllowPrivilegeEscalation);
  fill(container.ReadOnlyRootFilesystem, profile.ReadOnlyRootFilesystem);
  fill(container.Privileged, profile.Privileged);
  // An existing drop list is kept as it is; the profile's list is not merged into it.
  if (!profile.RequiredDropCapabilities.empty()) {
    types::Capabilities& caps =
        container.Capabilities ? *container.Capabilities : container.Capabilities.emplace();
    if (caps.Drop.empty()) caps.Drop = profile.RequiredDropCapabilities;
  }
  // This is decided after the fills above, so a read-only setting that comes from the profile
  // counts too.
  if (container.ReadOnlyRootFilesystem.value_or(false) && !mountsTmp(c.Container)) {
    const std::set<std::string> taken = volumeNames(c);
    std::string name = "tmp";
    // Tries "tmp", then "tmp-2", "tmp-3", and so on. Example: with "tmp" and "tmp-2" taken, the
    // name is "tmp-3".
    for (int n = 2; taken.count(name) != 0; ++n) name = fmt::format("tmp-{}", n);
    types::VolumeMount mount;
    mount.Name = name;
    mount.MountPath = kTmpPath;
    c.Container.VolumeMounts.push_back(mount);
    types::Volume scratch;
    scratch.Name = name;
    scratch.EmptyDir.emplace();
    // The one container is rendered into every workload, so each workload gets the volume its
    // mount names.
    for (types::PodSettings* pod : pods) pod->Volumes.push_back(scratch);
  }
  return c;
}

}  // namespace quarvel::generator
