// quarvel reset: backs project-ci.yaml up, then runs init's handler to write
// the defaults (with init's analysis and menu, since the file still exists).
#include <iostream>

#include "cmd/commands.hpp"
#include "cmd/init.hpp"
#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"

namespace quarvel::cmd {

namespace {

Status runReset(cli::Command& cmd, const std::vector<std::string>& args) {
  const char* const path = "project-ci.yaml";
  if (!fsutil::Exists(path)) {
    std::cout << "❌ No project-ci.yaml found to reset\n";
    return Ok();
  }
  if (Status backup = config::CreateBackup(path); !backup) {
    return backup.error().wrap("failed to create backup");
  }
  std::cout << "🔄 Resetting to default configuration...\n";
  return runInit(cmd, args);
}

}  // namespace

std::unique_ptr<cli::Command> NewResetCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "reset", "🔄 Reset project-ci.yaml to defaults with backup",
      "Resets the project configuration to defaults while creating a backup of the current "
      "version.");
  cmd->SetHandler(runReset);
  return cmd;
}

}  // namespace quarvel::cmd
