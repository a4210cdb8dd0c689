// The --set and --set-file options shared by the commands that render a
// project (preview, deploy).
#pragma once

#include <vector>

#include "internal/cli/command.hpp"
#include "internal/overrides/overrides.hpp"

namespace quarvel::cmd {

// Adds the repeatable options --set PATH=VALUE and --set-file PATH=FILE.
void AddOverrideFlags(cli::Command& cmd);

// The overrides given to `cmd`, in the order they stand on the command line
// (files read). Fails with the first malformed option or unreadable file.
Result<std::vector<overrides::Override>> OverridesOf(const cli::Command& cmd);

}  // namespace quarvel::cmd
