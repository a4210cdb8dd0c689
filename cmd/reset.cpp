// quarvel reset: backs project-ci.yaml up, then runs init's handler to write
// the defaults (with init's analysis and menu, since the file still exists).
#include <sys/stat.h>

#include <cerrno>

#include "cmd/commands.hpp"
#include "cmd/init.hpp"

namespace quarvel::cmd {

namespace {

// Only "no such file" means there is nothing to reset; a file that cannot be
// looked up for another reason (a symbolic-link loop, a folder we may not
// search) goes on to the backup, whose read failure names the real cause.
bool missing(const char* path) {
  struct stat st {};
  return ::stat(path, &st) != 0 && errno == ENOENT;
}

Status runReset(cli::Command& cmd, const std::vector<std::string>& args) {
  const char* const path = "project-ci.yaml";
  if (missing(path)) {
    // Nothing was reset: a script must not take this for success.
    cmd.Out() << "❌ No project-ci.yaml found to reset\n";
    return Error::Negative();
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
