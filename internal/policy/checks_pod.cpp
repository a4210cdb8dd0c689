// The checks of a workload's pods: the Pod Security Standards and the
// network policies that select them.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "internal/policy/checks.hpp"
#include "internal/policy/nodes.hpp"

namespace quarvel::policy::checks {

namespace {

using nodes::Get;
using nodes::IsTrue;
using nodes::Text;

// The capabilities that the baseline level lets a container add.
constexpr std::array<std::string_view, 13> kBaselineCapabilities = {
    "AUDIT_WRITE",      "CHOWN",   "DAC_OVERRIDE", "FOWNER",  "FSETID", "KILL",      "MKNOD",
    "NET_BIND_SERVICE", "SETFCAP", "SETGID",       "SETPCAP", "SETUID", "SYS_CHROOT"};

// An absent or non-text "level" gives "baseline". PodSecurityStandards compares the level only
// against "restricted", so any other text, a misspelling included, runs the baseline rules alone.
std::string levelOf(const PolicyConfig& policy) {
  auto level = policy.Parameters.find("level");
  if (level == policy.Parameters.end() || !level->second.Is<std::string>()) return "baseline";
  return level->second.As<std::string>();
}

// Calls `visit` with every item of a sequence node and its index.
template <typename Visit>
void forEachItem(const yaml::Node* list, Visit visit) {
  // A null or non-sequence node visits nothing. Each item is resolved before `visit` sees it, and
  // its index is its position in the list, which the finding paths use.
  if (list == nullptr || list->kind != yaml::NodeKind::Sequence) return;
  for (std::size_t i = 0; i < list->items.size(); ++i) visit(list->items[i]->Resolved(), i);
}

// The pod-level baseline rules: host namespaces, hostPath volumes and an Unconfined seccomp
// profile set on the pod.
void baselinePod(const nodes::PodSpec& pod, std::vector<Finding>& found) {
  for (std::string_view host : {"hostNetwork", "hostPID", "hostIPC"}) {
    if (IsTrue(Get(pod.spec, host))) {
      found.push_back({fmt::format("{}.{}", pod.path, host), "host namespaces are not allowed"});
    }
  }
  forEachItem(Get(pod.spec, "volumes"), [&](const yaml::Node& volume, std::size_t i) {
    // The presence of the hostPath key alone is reported, whatever it holds.
    if (Get(&volume, "hostPath") != nullptr) {
      found.push_back({fmt::format("{}.volumes[{}].hostPath", pod.path, i),
                       "hostPath volumes are not allowed"});
    }
  });
  if (Text(nodes::At(pod.spec, "securityContext.seccompProfile.type")) == "Unconfined") {
    found.push_back({pod.path + ".securityContext.seccompProfile.type",
                     "the Unconfined seccomp profile is not allowed"});
  }
}

// The per-container baseline rules. Their paths build on the `path` that ForEachContainer gives.
void baselineContainer(const yaml::Node& container, const std::string& path,
                       std::vector<Finding>& found) {
  const yaml::Node* security = Get(&container, "securityContext");
  if (IsTrue(Get(security, "privileged"))) {
    found.push_back(
        {path + ".securityContext.privileged", "privileged containers are not allowed"});
  }
  forEachItem(Get(&container, "ports"), [&](const yaml::Node& port, std::size_t i) {
    std::string host = Text(Get(&port, "hostPort"));
    // An absent hostPort or one of "0" passes. Any other text, such as "8080", is reported.
    if (!host.empty() && host != "0") {
      found.push_back(
          {fmt::format("{}.ports[{}].hostPort", path, i), "host ports are not allowed"});
    }
  });
  forEachItem(nodes::At(security, "capabilities.add"), [&](const yaml::Node& cap, std::size_t i) {
    // Compares the raw scalar text, case-sensitively: "chown" or "CAP_CHOWN" is reported even
    // though CHOWN is allowed.
    if (std::find(kBaselineCapabilities.begin(), kBaselineCapabilities.end(), cap.value) ==
        kBaselineCapabilities.end()) {
      found.push_back({fmt::format("{}.securityContext.capabilities.add[{}]", path, i),
                       fmt::format("capability {} may not be added", cap.value)});
    }
  });
  if (Text(nodes::At(security, "seccompProfile.type")) == "Unconfined") {
    found.push_back({path + ".securityContext.seccompProfile.type",
                     "the Unconfined seccomp profile is not allowed"});
  }
}

// For runAsNonRoot, runAsUser and the seccomp type, the container's setting wins and the pod's is
// the fallback. allowPrivilegeEscalation and capabilities are read from the container only.
void restrictedContainer(const nodes::PodSpec& pod, const yaml::Node& container,
                         const std::string& path, std::vector<Finding>& found) {
  const yaml::Node* security = Get(&container, "securityContext");
  const yaml::Node* podSecurity = Get(pod.spec, "securityContext");
  const yaml::Node* nonRoot = Get(security, "runAsNonRoot");
  // A container runAsNonRoot of false overrides a pod setting of true, so that container is
  // reported.
  bool runsAsNonRoot =
      nonRoot != nullptr ? IsTrue(nonRoot) : IsTrue(Get(podSecurity, "runAsNonRoot"));
  if (!runsAsNonRoot) {
    found.push_back({path + ".securityContext.runAsNonRoot", "must be true (run as non-root)"});
  }
  const yaml::Node* user = Get(security, "runAsUser");
  if (user == nullptr) user = Get(podSecurity, "runAsUser");
  // Only an explicit "0" is reported here. When neither level sets runAsUser, this rule passes.
  if (Text(user) == "0") {
    found.push_back({path + ".securityContext.runAsUser", "must not be 0 (root)"});
  }
  const yaml::Node* escalation = Get(security, "allowPrivilegeEscalation");
  // An absent field counts as not false and is reported.
  if (escalation == nullptr || Text(escalation) != "false") {
    found.push_back({path + ".securityContext.allowPrivilegeEscalation", "must be false"});
  }
  bool dropsAll = false;
  forEachItem(nodes::At(security, "capabilities.drop"), [&](const yaml::Node& cap, std::size_t) {
    dropsAll = dropsAll || cap.value == "ALL";
  });
  if (!dropsAll) {
    found.push_back({path + ".securityContext.capabilities.drop", "must include ALL"});
  }
  forEachItem(nodes::At(security, "capabilities.add"), [&](const yaml::Node& cap, std::size_t i) {
    // In restricted mode, any added capability other than NET_BIND_SERVICE is reported. One
    // outside the baseline list, such as SYS_ADMIN, is reported by both levels.
    if (cap.value != "NET_BIND_SERVICE") {
      found.push_back(
          {fmt::format("{}.securityContext.capabilities.add[{}]", path, i),
           fmt::format("capability {} may not be added (only NET_BIND_SERVICE)", cap.value)});
    }
  });
  std::string seccomp = Text(nodes::At(security, "seccompProfile.type"));
  if (seccomp.empty()) seccomp = Text(nodes::At(podSecurity, "seccompProfile.type"));
  // When neither the container nor the pod sets a type, the text is empty and is reported.
  if (seccomp != "RuntimeDefault" && seccomp != "Localhost") {
    found.push_back(
        {path + ".securityContext.seccompProfile.type", "must be RuntimeDefault or Localhost"});
  }
}

// Whether a label selector (matchLabels and matchExpressions) selects `labels`.
bool selects(const yaml::Node* selector, const yaml::Node* labels) {
  // Starts true and ANDs in each condition. A selector with neither matchLabels nor
  // matchExpressions therefore selects every pod.
  bool matches = true;
  if (const yaml::Node* match = Get(selector, "matchLabels");
      match != nullptr && match->kind == yaml::NodeKind::Mapping) {
    // A mapping's items alternate key and value, hence the step of 2. The i + 1 guard skips a
    // dangling key.
    for (std::size_t i = 0; i + 1 < match->items.size(); i += 2) {
      const std::string& key = match->items[i]->Resolved().value;
      const yaml::Node* have = Get(labels, key);
      matches = matches && have != nullptr && Text(have) == Text(&match->items[i + 1]->Resolved());
    }
  }
  forEachItem(Get(selector, "matchExpressions"), [&](const yaml::Node& expression, std::size_t) {
    const yaml::Node* have = Get(labels, Text(Get(&expression, "key")));
    std::string op = Text(Get(&expression, "operator"));
    bool listed = false;
    forEachItem(Get(&expression, "values"), [&](const yaml::Node& value, std::size_t) {
      // True only when the pod has the label and one listed value equals its text, so NotIn passes
      // for a pod that lacks the label.
      listed = listed || (have != nullptr && value.value == Text(have));
    });
    // An operator other than these four leaves `matches` unchanged.
    if (op == "In") matches = matches && listed;
    if (op == "NotIn") matches = matches && !listed;
    if (op == "Exists") matches = matches && have != nullptr;
    if (op == "DoesNotExist") matches = matches && have == nullptr;
  });
  return matches;
}

}  // namespace

// Objects without a pod spec are skipped. The baseline rules always run, and the restricted rules
// are added on top of them.
void PodSecurityStandards(const Object& object, const std::vector<Object>& /*all*/,
                          const PolicyConfig& policy, const CheckContext& /*context*/,
                          std::vector<Finding>& found) {
  nodes::PodSpec pod = nodes::PodSpecOf(object);
  if (pod.spec == nullptr) return;
  const bool restricted = levelOf(policy) == "restricted";
  baselinePod(pod, found);
  nodes::ForEachContainer(pod, [&](const yaml::Node& container, const std::string& path) {
    baselineContainer(container, path, found);
    if (restricted) restrictedContainer(pod, container, path, found);
  });
}

// Passes as soon as one NetworkPolicy in exactly the same namespace selects the pod labels.
// Policies in other namespaces never count.
void NetworkPolicies(const Object& object, const std::vector<Object>& all,
                     const PolicyConfig& /*policy*/, const CheckContext& /*context*/,
                     std::vector<Finding>& found) {
  nodes::PodSpec pod = nodes::PodSpecOf(object);
  if (pod.spec == nullptr) return;
  for (const Object& other : all) {
    if (other.Kind != "NetworkPolicy" || other.Namespace != object.Namespace) continue;
    if (selects(nodes::At(other.Root.get(), "spec.podSelector"), pod.labels)) return;
  }
  found.push_back({pod.labelsPath, "no NetworkPolicy selects these pods"});
}

}  // namespace quarvel::policy::checks
