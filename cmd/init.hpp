// The init handler, shared with the reset command.
#pragma once

#include <string>
#include <vector>

#include "internal/cli/command.hpp"

namespace quarvel::cmd {

// Creates project-ci.yaml. Options are read from `cmd`; an option that `cmd`
// does not define takes init's default (reset defines none of them).
Status runInit(cli::Command& cmd, const std::vector<std::string>& args);

}  // namespace quarvel::cmd
