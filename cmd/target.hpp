// The options shared by the commands that render a project (preview,
// deploy, status, diff, validate): which project file, which environment and
// context, and the --set and --set-file overrides.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/cli/command.hpp"
#include "internal/project/project.hpp"

namespace quarvel::cmd {

// The settings key of the global --config option.
inline constexpr const char* kConfigFileKey = "config.file";

// The configuration file the global --config option (or its setting) names,
// "project-ci.yaml" when that is empty.
std::string ConfigPath();

// The environments --env completes to: the built-in names and those the
// project file at ConfigPath() declares.
std::vector<std::string> EnvironmentNames();

// The fields of the target options, with their defaults.
struct TargetOptions {
  std::string context;
  std::string env = "dev";
  // --set and --set-file, each value with its place on the command line.
  std::vector<cli::Occurrence> set;
  std::vector<cli::Occurrence> setFile;
  // An empty --env asks for no environment (validate), rather than naming
  // one the project does not know.
  bool noEnvironment = false;
};

// Adds --env (with `env_help`), --context unless `with_context` is false,
// and the repeatable --set PATH=VALUE and --set-file PATH=FILE, bound to
// `target`.
void AddTargetFlags(cli::Command& cmd, TargetOptions& target, const char* env_help,
                    bool with_context = true);

// The overrides given, in the order they stand on the command line (files
// read). Fails with the first malformed option or unreadable file.
Result<std::vector<overrides::Override>> OverridesOf(const TargetOptions& given);

// What the options ask to render: the configuration path, the overrides,
// the environment and the context. Fails as OverridesOf.
Result<project::Request> RequestOf(const TargetOptions& given);

// Adds --parallel, how many clusters an environment bound to several
// contexts is worked on at once.
void AddParallelFlag(cli::Command& cmd, std::int64_t& parallel);

// Refuses a --parallel below 1.
Status RequireParallel(std::int64_t parallel);

}  // namespace quarvel::cmd
