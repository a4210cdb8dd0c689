// Builders of quarvel's commands, one per source file in this folder.
#pragma once

#include <memory>

#include "internal/cli/command.hpp"

namespace quarvel::cmd {

// The root command with its global options and every command registered.
cli::Command& RootCommand();

// Runs the root command against the process's arguments (without the
// program name) and returns the error of the command that ran.
Status Execute(const std::vector<std::string>& args);

std::unique_ptr<cli::Command> NewInitCommand();
std::unique_ptr<cli::Command> NewPreviewCommand();
std::unique_ptr<cli::Command> NewDeployCommand();
std::unique_ptr<cli::Command> NewResetCommand();
std::unique_ptr<cli::Command> NewAuthCommand();
std::unique_ptr<cli::Command> NewAuditCommand();
std::unique_ptr<cli::Command> NewPolicyCommand();
std::unique_ptr<cli::Command> NewVersionCommand();
// Hidden: writes the man pages of the whole tree into a folder (run by the build).
std::unique_ptr<cli::Command> NewManCommand();
std::unique_ptr<cli::Command> NewStatusCommand();
std::unique_ptr<cli::Command> NewDiffCommand();
std::unique_ptr<cli::Command> NewValidateCommand();
std::unique_ptr<cli::Command> NewSchemaCommand();
std::unique_ptr<cli::Command> NewHistoryCommand();
std::unique_ptr<cli::Command> NewRollbackCommand();
std::unique_ptr<cli::Command> NewDeleteCommand();

}  // namespace quarvel::cmd
