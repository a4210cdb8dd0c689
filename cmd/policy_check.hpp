// The subcommand of `policy` that checks rendered manifests.
#pragma once

#include <memory>

#include "internal/cli/command.hpp"

namespace quarvel::cmd {

// "policy check": renders the project and evaluates policies on it.
std::unique_ptr<cli::Command> NewPolicyCheckCommand();

}  // namespace quarvel::cmd
