// Walking the command tree: availability, lookup and suggestions.
#pragma once

#include <string>
#include <vector>

#include "internal/cli/command.hpp"
#include "internal/cli/flags.hpp"

namespace quarvel::cli {

// Name of the hidden command that the completion scripts call.
inline constexpr const char* kCompleteCommand = "__complete";

// A command is listed and suggested when it can run or has such subcommands;
// the help command and hidden commands are not (help is listed separately).
bool IsAvailable(const Command& cmd);
bool HasAvailableSubcommands(const Command& cmd);

// Every option `cmd` accepts: its own and those of its ancestors marked persistent.
FlagSet VisibleFlags(Command& cmd);

// The words of `args` that are not options or option values. Help, version
// and unknown options count as taking the next word as their value.
std::vector<std::string> StripFlags(Command& cmd, const std::vector<std::string>& args);

// Follows the leading command words of `args` from `root`; `rest` receives
// the arguments without those words.
Command& FindCommand(Command& root, const std::vector<std::string>& args,
                     std::vector<std::string>& rest);

// Names of subcommands of `cmd` close to `typed` (edit distance of at most 2,
// case ignored, or a prefix), in the order they were added.
std::vector<std::string> Suggestions(const Command& cmd, const std::string& typed);

// Adds the help option everywhere, the version option on the root, and the
// help and completion commands under a root with subcommands. Idempotent.
void PrepareTree(Command& root);

// Candidates for the last word of `words` (the words after the program name).
std::vector<std::string> Complete(Command& root, const std::vector<std::string>& words);

// The completion script for `shell` (bash, zsh, fish, powershell).
std::string CompletionScript(const std::string& shell, const std::string& program);

}  // namespace quarvel::cli
