/*
 * Registers the repeatable --set and --set-file options and turns their values back into one
 * ordered list of parsed overrides.
 */
#include "cmd/overrides.hpp"

#include <algorithm>
#include <utility>

namespace quarvel::cmd {

void AddOverrideFlags(cli::Command& cmd) {
  cmd.AddStringArray("set", 0,
                     "Override a value of the project file for this run, e.g. "
                     "container.tag=1.4.2 (repeatable)");
  cmd.AddStringArray("set-file", 0,
                     "Override a value with the content of a file, e.g. "
                     "configmap.data.app\\.conf=app.conf (repeatable)");
}

Result<std::vector<overrides::Override>> OverridesOf(const cli::Command& cmd) {
  // (place on the command line, option, argument)
  std::vector<std::tuple<std::size_t, bool, std::string>> given;
  for (const char* name : {"set", "set-file"}) {
    const cli::Flag* flag = cmd.FindFlag(name);
    if (flag == nullptr) continue;
    for (std::size_t i = 0; i < flag->values.size(); ++i) {
      given.emplace_back(flag->sequence[i], std::string_view(name) == "set-file", flag->values[i]);
    }
  }
  std::sort(given.begin(), given.end());
  std::vector<overrides::Override> out;
  for (const auto& [place, fromFile, argument] : given) {
    // The first argument that fails to parse ends the whole list with its error.
    Result<overrides::Override> o =
        fromFile ? overrides::ParseSetFile(argument) : overrides::ParseSet(argument);
    if (!o) return o.error();
    out.push_back(std::move(*o));
  }
  return out;
}

}  // namespace quarvel::cmd
