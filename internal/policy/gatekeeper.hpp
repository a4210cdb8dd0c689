// Admission-control objects for the policies whose checks the cluster can
// enforce itself.
#pragma once

#include <string>
#include <vector>

#include "internal/errors/error.hpp"
#include "internal/policy/check.hpp"

namespace quarvel::policy {

// The ConstraintTemplates (apiVersion templates.gatekeeper.sh/v1, one per
// kind of rule, with its Rego) and then one Constraint per policy and
// enforceable check (its enforcementAction the policy's enforcement, its
// parameters the policy's), each document ended by "---\n". Checks that need
// more than the object (auditing, change control, claim sizes, network
// policies) have no admission form and are left out. Fails with
// "invalid policy <name>: ..." or when no policy has an enforceable check.
Result<std::string> GatekeeperObjects(const std::vector<PolicyConfig>& policies);

}  // namespace quarvel::policy
