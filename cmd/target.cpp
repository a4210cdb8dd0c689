/*
 * These helpers are shared by the commands that render a project. They register --env, --set and
 * --set-file (and --context when asked), turn the parsed values into a project::Request, and check
 * --parallel. ConfigPath reads the global settings store each time it is called, so calls made
 * after parsing see the --config value. RequestOf is the usual entry point: it refuses an empty
 * environment, puts the overrides in command-line order and stops at the first one that fails to
 * parse.
 */
#include "cmd/target.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "internal/deployer/deployer.hpp"
#include "internal/settings/settings.hpp"

namespace quarvel::cmd {

std::string ConfigPath() {
  std::string path = settings::Global().GetString(kConfigFileKey);
  // An empty setting falls back to the default file name.
  return path.empty() ? "project-ci.yaml" : path;
}

// Read anew on each call, from whatever config path is current.
std::vector<std::string> EnvironmentNames() { return deployer::KnownEnvironments(ConfigPath()); }

void AddTargetFlags(cli::Command& cmd, TargetOptions& target, const char* env_help,
                    bool with_context) {
  cmd.AddString("env", 'e', target.env, env_help).ValuesFrom(EnvironmentNames);
  if (with_context) cmd.AddString("context", 'k', target.context, "Kubernetes context to use");
  cmd.AddStringArray("set", 0, target.set,
                     "Override a value of the project file for this run, e.g. "
                     "container.tag=1.4.2 (repeatable)");
  cmd.AddStringArray("set-file", 0, target.setFile,
                     "Override a value with the content of a file, e.g. "
                     "configmap.data.app\\.conf=app.conf (repeatable)");
}

Result<std::vector<overrides::Override>> OverridesOf(const TargetOptions& given) {
  // (place on the command line, from a file, argument)
  std::vector<std::tuple<std::size_t, bool, std::string>> all;
  for (const cli::Occurrence& o : given.set) all.emplace_back(o.place, false, o.value);
  for (const cli::Occurrence& o : given.setFile) all.emplace_back(o.place, true, o.value);
  // Tuples sort by place first, so --set and --set-file interleave in the order typed. For
  // example, --set b=1 at place 1 comes before --set-file a=f at place 2, and a later override
  // follows an earlier one.
  std::sort(all.begin(), all.end());
  std::vector<overrides::Override> out;
  for (const auto& [place, fromFile, argument] : all) {
    Result<overrides::Override> o =
        fromFile ? overrides::ParseSetFile(argument) : overrides::ParseSet(argument);
    // The first argument that fails to parse ends the loop; no partial list is returned.
    if (!o) return o.error();
    out.push_back(std::move(*o));
  }
  return out;
}

Result<project::Request> RequestOf(const TargetOptions& given) {
  // An empty --env names no environment the project could know.
  if (given.env.empty() && !given.noEnvironment) {
    return project::UnknownEnvironment("", ConfigPath());
  }
  auto overrides = OverridesOf(given);
  if (!overrides) return overrides.error();
  // The config path is read again here, as at the refusal above.
  return project::Request{ConfigPath(), std::move(*overrides), given.env, given.context};
}

void AddParallelFlag(cli::Command& cmd, std::int64_t& parallel) {
  cmd.AddInt("parallel", 0, parallel,
             "Clusters worked on at once when the environment is bound to several contexts");
}

Status RequireParallel(std::int64_t parallel) {
  // Zero and negative values are refused with InvalidInput; the message names the flag and the
  // value.
  if (parallel >= 1) return Ok();
  return Error(
      fmt::format("invalid argument \"{}\" for \"--parallel\" flag: must be at least 1", parallel),
      ErrorKind::InvalidInput);
}

}  // namespace quarvel::cmd
