// quarvel version: what the build wrote into the program. Like --version it
// reads no project file; its first line is the line --version prints.
#include <fmt/format.h>

#include "cmd/buildinfo.hpp"
#include "cmd/commands.hpp"

namespace quarvel::cmd {

std::unique_ptr<cli::Command> NewVersionCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "version", "Print the version, commit and build date",
      "Print the version of quarvel, the commit it was built from and the build date.\n\n"
      "The first line is the one that quarvel --version prints.");
  cmd->SetPersistentPreRun([](cli::Command&) {});
  cmd->SetHandler([](cli::Command& self, const std::vector<std::string>&) -> Status {
    const BuildInfo& info = GetBuildInfo();
    self.Out() << fmt::format("{} version {}\ncommit: {}\nbuilt: {}\n", self.Root().Name(),
                              self.Root().Version(), info.commit, info.date);
    return Ok();
  });
  return cmd;
}

}  // namespace quarvel::cmd
