// What history, rollback and delete share: governance, the project's render
// for the environment and the history read from its namespace.
#pragma once

#include <ostream>
#include <string>

#include "internal/deployer/deployer.hpp"
#include "internal/lifecycle/lifecycle.hpp"
#include "internal/project/project.hpp"
#include "internal/release/history.hpp"

namespace quarvel::lifecycle::detail {

// Governance (its line on `people`), then the render for the environment;
// a bound environment prints its target line on `people` too.
Result<project::Rendered> Open(const Scope& scope, std::ostream& people);

// The client of the render's target.
kube::Client ClientOf(const project::Rendered& rendered);

// "1, 2, 3": the revisions a history holds.
std::string Known(const release::History& history);

}  // namespace quarvel::lifecycle::detail
