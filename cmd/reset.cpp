// quarvel reset: backs project-ci.yaml up, then runs init's handler to write
// the defaults (with init's analysis and menu, since the file still exists).
#include "cmd/commands.hpp"
#include "cmd/init.hpp"
#include "internal/fsutil/fsutil.hpp"

namespace quarvel::cmd {

namespace {

Status runReset(cli::Command& cmd, const std::vector<std::string>& args) {
  const char* const path = "project-ci.yaml";
  // Only "no such file" means there is nothing to reset; any other failure
  // to look the file up is for the backup's read to name.
  if (fsutil::Missing(path)) {
    cmd.Out() << "❌ No project-ci.yaml found to reset\n";
    return Ok();
  }
  if (Status backup = BackUp(cmd.Out(), path); !backup) return backup;
  cmd.Out() << "🔄 Resetting to default configuration...\n";
  return runInit(cmd, InitOptions{}, args);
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
