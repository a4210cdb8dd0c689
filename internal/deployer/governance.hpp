// Environment governance: which environments a run may change, decided by
// the environment's class and by who runs quarvel (a person at a terminal or
// a pipeline). A guard against accidents, not access control: that belongs
// to the cluster's RBAC.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "internal/errors/error.hpp"
#include "internal/pipeline/pipeline.hpp"
#include "internal/policy/commands.hpp"
#include "internal/validate/validate.hpp"

namespace quarvel::deployer {

// Who asks, and with what approval.
struct Approval {
  // The change or approval reference (--approval); empty: none given.
  std::string Reference;
  pipeline::Identity Pipeline;
  // The run only reads (history): a prod environment needs no approval.
  bool ReadOnly = false;
};

// What governance decides about one environment.
struct Governance {
  std::string Environment;
  std::string Class;  // types::kClassDev, kClassNonProd or kClassProd
  // A prod environment needs an approval reference (approval: false says no).
  bool ApprovalRequired = true;
  Approval Given;
};

// Applies governance's rule to one environment: the dev class prints
// "🟢 CLI deployment allowed"; nonprod and prod outside a pipeline fail with
// "❌ Use pipeline for staging deployments" ("... for production
// deployments" for prod) and one line on the pipeline road; in a pipeline
// nonprod is allowed, and prod with an approval reference or `approval:
// false` ("❌ Use pipeline with approval for production deployments: pass
// --approval" without). Each allowed run prints its line on `out`.
Status validateEnvironmentGovernance(const Governance& governance, std::ostream& out);

// Governance for `environment` of the project file at `path`, read once:
// an unknown name is refused ("unknown environment prd (...)"), then the
// class's rule applies. Returns the project read for the render to use, or
// nullopt when the file could not be read (governance then goes by the
// built-in names alone, and the render reports the file's error).
Result<std::optional<validate::Project>> Govern(const std::string& path,
                                                const std::string& environment,
                                                const Approval& given, std::ostream& out);

// Where policy apply sends a bundle, as deploy follows the environment's
// binding. With --env given (`request.envGiven`): governance first (its line
// on `out`, refusals as deploy's). Without: dev's binding alone, silently,
// when the project binds dev; without a readable project file, --context as
// it is. An environment bound to several contexts is refused.
Result<policy::ApplyTarget> PolicyApplyTarget(const policy::ApplyRequest& request,
                                              std::ostream& out);

// "approval reference: ..." when `reference` cannot be recorded (a control
// character, or more than 200 bytes), else success.
Status CheckApprovalReference(const std::string& reference);

}  // namespace quarvel::deployer
