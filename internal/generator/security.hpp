// The pods' isolation as manifests: the NetworkPolicy's rules and the pod
// security profile folded into the workloads' securityContext.
#pragma once

#include <optional>

#include "internal/render/template.hpp"
#include "pkg/types/config.hpp"

namespace quarvel::generator {

// Adds to a manifest function table:
//   networkPolicyRules INDENT POLICY   the policy's policyTypes, ingress and egress
//                                      (with the DNS rule when egress is restricted)
void AddSecurityFuncs(render::FuncMap& funcs);

// The project as its manifests render it when security.podSecurityPolicy is
// set: every workload's pod securityContext and the container's take each
// setting of the profile that they leave unset (a setting of their own wins),
// the pods get the RuntimeDefault seccomp profile unless one is named, and a
// read-only root file system gets an emptyDir at /tmp unless the container
// mounts something there. Nothing without a profile.
std::optional<types::ProjectConfig> WithPodSecurity(const types::ProjectConfig& config);

// Where a read-only root file system gets its writable scratch directory,
// an emptyDir volume called "tmp" (or "tmp-2", ... when the pods have a
// volume of that name).
inline constexpr const char* kTmpPath = "/tmp";

// The egress rule that keeps the cluster's DNS reachable: UDP and TCP 53 to
// the kube-system namespace.
types::NetworkPolicyEgressRule DNSRule();

}  // namespace quarvel::generator
