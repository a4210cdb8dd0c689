// quarvel reset: backs the project file up, then writes the defaults through
// init's road (internal/initializer).
#include <unistd.h>

#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/initializer/initializer.hpp"
#include "internal/prompt/prompt.hpp"

namespace quarvel::cmd {

namespace {

// Both options are off by default: force replaces the file without asking, and yes asks nothing.
struct ResetFlags {
  bool force = false;
  bool yes = false;
};

Status runReset(cli::Command& cmd, const ResetFlags& f, const std::vector<std::string>& args) {
  initializer::Options o;
  o.path = ConfigPath();
  o.force = f.force;
  // Questions are asked only without --yes and when standard input is a terminal, so a piped or CI
  // run never waits for an answer.
  o.ask = !f.yes && isatty(STDIN_FILENO) != 0;
  auto ask = prompt::Prompter::Terminal(cmd.Out());
  // The positional arguments go to initializer::Reset unchanged, together with a prompter that
  // writes to the command's output.
  return initializer::Reset(ask, cmd.Out(), o, args);
}

}  // namespace

std::unique_ptr<cli::Command> NewResetCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "reset", "🔄 Reset project-ci.yaml to defaults with backup",
      "Resets the project configuration to defaults while creating a backup of the current "
      "version.");
  auto f = std::make_shared<ResetFlags>();
  cmd->AddBool("force", 0, f->force, "Replace the file without asking (the backup is kept)");
  cmd->AddBool("yes", 'y', f->yes, "Ask nothing: take each default (the app name must be given)");
  cmd->SetHandler([f](cli::Command& self, const std::vector<std::string>& args) {
    return runReset(self, *f, args);
  });
  return cmd;
}

}  // namespace quarvel::cmd
