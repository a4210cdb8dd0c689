// Admission objects for the checks that the cluster can enforce itself: one
// ConstraintTemplate (its Rego) per check and one Constraint per policy and
// check, so that the rules `policy check` applies before a deploy also hold
// for whatever reaches the API server.
#include "internal/policy/gatekeeper.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "internal/yaml/yaml.hpp"

namespace quarvel::policy {

namespace {

// The pod spec and the containers of any workload under review, shared by
// the templates that read pods.
constexpr std::string_view kPodRego = R"(pod_spec(obj) = spec {
  obj.kind == "Pod"
  spec := obj.spec
}

pod_spec(obj) = spec {
  obj.kind == "CronJob"
  spec := obj.spec.jobTemplate.spec.template.spec
}

pod_spec(obj) = spec {
  obj.kind != "Pod"
  obj.kind != "CronJob"
  spec := obj.spec.template.spec
}

containers[c] {
  c := pod_spec(input.review.object).containers[_]
}

containers[c] {
  c := pod_spec(input.review.object).initContainers[_]
}
)";

// These rules are appended after kPodRego in the same package and use its pod_spec and containers.
// The host, hostPath, privileged, hostPort and capability rules apply at any level. The last three
// apply only when parameters.level is "restricted"; runAsNonRoot counts when set at either
// container or pod level.
constexpr std::string_view kPodSecurityRego = R"(
violation[{"msg": msg}] {
  spec := pod_spec(input.review.object)
  host := ["hostNetwork", "hostPID", "hostIPC"][_]
  spec[host] == true
  msg := sprintf("%v: host namespaces are not allowed", [host])
}

violation[{"msg": msg}] {
  volume := pod_spec(input.review.object).volumes[_]
  volume.hostPath
  msg := sprintf("volume %v: hostPath volumes are not allowed", [volume.name])
}

violation[{"msg": msg}] {
  c := containers[_]
  c.securityContext.privileged == true
  msg := sprintf("container %v: privileged containers are not allowed", [c.name])
}

violation[{"msg": msg}] {
  c := containers[_]
  port := c.ports[_]
  port.hostPort > 0
  msg := sprintf("container %v: host ports are not allowed", [c.name])
}

baseline_capabilities := {"AUDIT_WRITE", "CHOWN", "DAC_OVERRIDE", "FOWNER", "FSETID", "KILL",
  "MKNOD", "NET_BIND_SERVICE", "SETFCAP", "SETGID", "SETPCAP", "SETUID", "SYS_CHROOT"}

violation[{"msg": msg}] {
  c := containers[_]
  cap := c.securityContext.capabilities.add[_]
  not baseline_capabilities[cap]
  msg := sprintf("container %v: capability %v may not be added", [c.name, cap])
}

violation[{"msg": msg}] {
  input.parameters.level == "restricted"
  c := containers[_]
  not c.securityContext.runAsNonRoot == true
  not pod_spec(input.review.object).securityContext.runAsNonRoot == true
  msg := sprintf("container %v: runAsNonRoot must be true", [c.name])
}

violation[{"msg": msg}] {
  input.parameters.level == "restricted"
  c := containers[_]
  not c.securityContext.allowPrivilegeEscalation == false
  msg := sprintf("container %v: allowPrivilegeEscalation must be false", [c.name])
}

violation[{"msg": msg}] {
  input.parameters.level == "restricted"
  c := containers[_]
  not drops_all(c)
  msg := sprintf("container %v: capabilities.drop must include ALL", [c.name])
}

drops_all(c) {
  c.securityContext.capabilities.drop[_] == "ALL"
}
)";

// One violation for each container, each of requests and limits, and each resource that lacks an
// entry. With resources ["cpu", "memory"], a container with no resources gives four messages.
constexpr std::string_view kResourcesRego = R"(
violation[{"msg": msg}] {
  c := containers[_]
  kind := ["requests", "limits"][_]
  resource := input.parameters.resources[_]
  not c.resources[kind][resource]
  msg := sprintf("container %v: no %v %v", [c.name, resource, kind])
}
)";

// Flags env variables that hold a literal value and whose lowercased name contains any listed
// word. Variables with no value field are not flagged.
constexpr std::string_view kPlainCredentialsRego = R"(
credential_words := ["password", "passwd", "secret", "token", "apikey", "api_key",
  "private_key", "privatekey", "credential", "access_key"]

violation[{"msg": msg}] {
  c := containers[_]
  variable := c.env[_]
  variable.value
  contains(lower(variable.name), credential_words[_])
  msg := sprintf("container %v: %v holds a plain value; use a secret reference", [c.name, variable.name])
}
)";

// This text carries its own {package} marker, filled by withPackage, because it does not use the
// pod helpers. Each Ingress host must appear under some tls hosts entry, and a Route must set
// spec.tls.termination.
constexpr std::string_view kIngressTLSRego = R"(package {package}

violation[{"msg": msg}] {
  input.review.object.kind == "Ingress"
  host := input.review.object.spec.rules[_].host
  not covered(host)
  msg := sprintf("host %v is served without TLS", [host])
}

covered(host) {
  input.review.object.spec.tls[_].hosts[_] == host
}

violation[{"msg": msg}] {
  input.review.object.kind == "Route"
  not input.review.object.spec.tls.termination
  msg := "the route does not terminate TLS"
}
)";

// Violates when the object lacks the label named by parameters.label, whatever that label's value.
constexpr std::string_view kLabelRego = R"(package {package}

violation[{"msg": msg}] {
  label := input.parameters.label
  not input.review.object.metadata.labels[label]
  msg := sprintf("no %v label", [label])
}
)";

// One check that admission can enforce: the template's kind, its Rego, the
// kinds its constraint matches and the parameters' schema.
struct Enforceable {
  // The check name, as ChecksOf gives it, that this entry serves.
  std::string_view check;
  std::string_view kind;  // the constraint kind the template defines
  // The complete package text, unindented; templateObject indents it into the YAML block.
  std::string rego;
  // Each pair becomes one apiGroups entry of the constraint's match.
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> match;  // group, kinds
  std::string_view schema;  // openAPIV3Schema of spec.parameters, already indented
};

// The empty group is the core API group, where Pod lives.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kWorkloads = {
    {"", {"Pod"}},
    {"apps", {"Deployment", "DaemonSet", "StatefulSet", "ReplicaSet"}},
    {"batch", {"Job", "CronJob"}}};

// Prepends the package line and the shared pod helpers, so each pod template is complete on its
// own.
std::string podRego(std::string_view package, std::string_view rules) {
  return fmt::format("package {}\n\n{}{}", package, kPodRego, rules);
}

std::string withPackage(std::string_view rego, std::string_view package) {
  std::string text(rego);
  // Only the first "{package}" is replaced; 9 is the marker's length. Each of the two texts passed
  // here holds exactly one, on its first line.
  text.replace(text.find("{package}"), 9, package);
  return text;
}

// Built once, on first call. Three checks share the kind QuarvelContainerResources and the same
// Rego and differ only in the parameters of their constraints, so one template serves all three.
// data-classification matches every group and kind.
const std::vector<Enforceable>& enforceable() {
  static const std::vector<Enforceable> all = {
      {"pod-security-standards", "QuarvelPodSecurity",
       podRego("quarvelpodsecurity", kPodSecurityRego), kWorkloads,
       "            level:\n              type: string\n              enum: [\"baseline\", "
       "\"restricted\"]\n"},
      {"resource-quotas", "QuarvelContainerResources",
       podRego("quarvelcontainerresources", kResourcesRego), kWorkloads,
       "            resources:\n              type: array\n              items:\n"
       "                type: string\n"},
      {"cpu-limits", "QuarvelContainerResources",
       podRego("quarvelcontainerresources", kResourcesRego), kWorkloads,
       "            resources:\n              type: array\n              items:\n"
       "                type: string\n"},
      {"memory-limits", "QuarvelContainerResources",
       podRego("quarvelcontainerresources", kResourcesRego), kWorkloads,
       "            resources:\n              type: array\n              items:\n"
       "                type: string\n"},
      {"plain-credentials", "QuarvelPlainCredentials",
       podRego("quarvelplaincredentials", kPlainCredentialsRego), kWorkloads, ""},
      {"tls-exposure",
       "QuarvelExposureTLS",
       withPackage(kIngressTLSRego, "quarvelexposuretls"),
       {{"networking.k8s.io", {"Ingress"}}, {"route.openshift.io", {"Route"}}},
       ""},
      {"data-classification",
       "QuarvelRequiredLabel",
       withPackage(kLabelRego, "quarvelrequiredlabel"),
       {{"*", {"*"}}},
       "            label:\n              type: string\n"},
  };
  return all;
}

// A linear lookup by check name. It returns nullptr for checks admission cannot enforce, and
// GatekeeperObjects skips those.
const Enforceable* enforceableOf(std::string_view check) {
  for (const Enforceable& e : enforceable()) {
    if (e.check == check) return &e;
  }
  return nullptr;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Each byte goes through unsigned char so that bytes above 127 never reach tolower as negative
  // values. The template name is the lowercased kind, e.g. "quarvelpodsecurity".
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string templateObject(const Enforceable& e) {
  std::string rego;
  // Indents every non-empty Rego line by eight spaces so it sits inside the "rego: |" block; empty
  // lines stay empty. The text's final newline sets start to the size, so no extra line is added.
  for (std::size_t start = 0; start < e.rego.size();) {
    std::size_t end = e.rego.find('\n', start);
    if (end == std::string::npos) end = e.rego.size();
    std::string_view line(e.rego.data() + start, end - start);
    rego += line.empty() ? "\n" : fmt::format("        {}\n", line);
    start = end + 1;
  }
  // The properties block is written only when the check has a parameters schema; otherwise the
  // schema is just an object type.
  std::string properties =
      e.schema.empty() ? "" : "          properties:\n" + std::string(e.schema);
  return fmt::format(
      "apiVersion: templates.gatekeeper.sh/v1\n"
      "kind: ConstraintTemplate\n"
      "metadata:\n"
      "  name: {}\n"
      "spec:\n"
      "  crd:\n"
      "    spec:\n"
      "      names:\n"
      "        kind: {}\n"
      "      validation:\n"
      "        openAPIV3Schema:\n"
      "          type: object\n"
      "{}"
      "  targets:\n"
      "    - target: admission.k8s.gatekeeper.sh\n"
      "      rego: |\n"
      "{}",
      lower(e.kind), e.kind, properties, rego);
}

// The constraint's parameters, from the policy's own where the template reads them.
std::string parametersOf(const Enforceable& e, const PolicyConfig& policy) {
  // A policy parameter is used only when it is a string; a missing value or any other kind takes
  // the fallback. Without "level" the constraint gets "baseline", and the restricted-only Rego
  // rules then stay off.
  auto textParameter = [&](const std::string& key, const std::string& fallback) {
    auto it = policy.Parameters.find(key);
    return it != policy.Parameters.end() && it->second.Is<std::string>()
               ? it->second.As<std::string>()
               : fallback;
  };
  if (e.check == "pod-security-standards") {
    return fmt::format("    level: {}\n", yaml::QuoteScalar(textParameter("level", "baseline")));
  }
  if (e.check == "resource-quotas") return "    resources: [\"cpu\", \"memory\"]\n";
  if (e.check == "cpu-limits") return "    resources: [\"cpu\"]\n";
  if (e.check == "memory-limits") return "    resources: [\"memory\"]\n";
  if (e.check == "data-classification") {
    return fmt::format("    label: {}\n",
                       yaml::QuoteScalar(textParameter("requiredLabel", "data-classification")));
  }
  // plain-credentials and tls-exposure read no parameters.
  return "";
}

std::string constraintObject(const Enforceable& e, const PolicyConfig& policy,
                             const std::string& name) {
  std::string kinds;
  // For example, the apps group gives apiGroups ["apps"] with kinds ["Deployment", "DaemonSet",
  // "StatefulSet", "ReplicaSet"].
  for (const auto& [group, names] : e.match) {
    std::string list;
    for (std::string_view kind : names)
      list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", kind);
    kinds += fmt::format("      - apiGroups: [\"{}\"]\n        kinds: [{}]\n", group, list);
  }
  std::string parameters = parametersOf(e, policy);
  // When there are no parameters, the block is left out entirely.
  if (!parameters.empty()) parameters = "  parameters:\n" + parameters;
  return fmt::format(
      "apiVersion: constraints.gatekeeper.sh/v1beta1\n"
      "kind: {}\n"
      "metadata:\n"
      "  name: {}\n"
      "spec:\n"
      "  enforcementAction: {}\n"
      "  match:\n"
      "    kinds:\n"
      "{}"
      "{}",
      e.kind, name, policy.Enforcement, kinds, parameters);
}

}  // namespace

Result<std::string> GatekeeperObjects(const std::vector<PolicyConfig>& policies) {
  // Templates are deduplicated by kind rather than by check, so the three resource checks write
  // one template between them.
  std::vector<std::string> templates;  // kinds already written
  std::string templateText;
  std::string constraintText;
  for (const PolicyConfig& policy : policies) {
    // An invalid policy stops the whole run, and no partial text is returned.
    if (Status valid = ValidatePolicy(policy); !valid) {
      return valid.error().wrapf("invalid policy {}: {}", policy.Name);
    }
    std::vector<const Check*> selected = ChecksOf(policy);
    for (const Check* check : selected) {
      const Enforceable* e = enforceableOf(check->name);
      // Checks admission cannot enforce get no objects.
      if (e == nullptr) continue;
      if (std::find(templates.begin(), templates.end(), e->kind) == templates.end()) {
        templates.emplace_back(e->kind);
        templateText += templateObject(*e) + "---\n";
      }
      // A policy with a single selected check names its constraint after itself. With several,
      // each gets "-" plus the check name, e.g. base-cpu-limits and base-memory-limits.
      // Non-enforceable checks count too, so one enforceable check beside one that is not still
      // gets the suffix.
      std::string name =
          selected.size() == 1 ? policy.Name : policy.Name + "-" + std::string(check->name);
      constraintText += constraintObject(*e, policy, name) + "---\n";
    }
  }
  // Templates are written only along with a constraint, so an empty constraint text means nothing
  // at all was produced.
  if (constraintText.empty()) {
    return Error(
        "none of these policies can be enforced at admission (only pod security, "
        "resources, plain credentials, TLS and required labels can)",
        ErrorKind::InvalidInput);
  }
  // All templates come before all constraints, and every object is followed by "---\n".
  return templateText + constraintText;
}

}  // namespace quarvel::policy
