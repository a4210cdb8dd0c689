// The --set and --set-file options shared by the commands that render a
// project (preview, deploy, status, diff).
#pragma once

#include <vector>

#include "internal/cli/command.hpp"
#include "internal/overrides/overrides.hpp"

namespace quarvel::cmd {

// The fields of --set and --set-file: each value with its place on the
// command line.
struct OverrideOptions {
  std::vector<cli::Occurrence> set;
  std::vector<cli::Occurrence> setFile;
};

// Adds the repeatable options --set PATH=VALUE and --set-file PATH=FILE,
// bound to `target`.
void AddOverrideFlags(cli::Command& cmd, OverrideOptions& target);

// The overrides given, in the order they stand on the command line (files
// read). Fails with the first malformed option or unreadable file.
Result<std::vector<overrides::Override>> OverridesOf(const OverrideOptions& given);

}  // namespace quarvel::cmd
