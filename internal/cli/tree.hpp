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

// What the shell offers for the word being completed: the candidates, and
// what it does besides. Default: the shell's own fallback (file names) when
// no candidate fits; NoFiles: the candidates and nothing else (a value set);
// Files: file names, those ending in one of `extensions` first.
struct Completions {
  enum class Mode { Default, NoFiles, Files };
  std::vector<std::string> candidates;
  Mode mode = Mode::Default;
  std::vector<std::string> extensions;
};

// Completes the last word of `words` (the words after the program name):
// subcommands, option names, or an option's value as the option declares it
// ("--env=st" as one word gives candidates with the "--env=" in front).
Completions Complete(Command& root, const std::vector<std::string>& words);

// The answer of the hidden completion command: one candidate per line, then
// a line ":default", ":nofiles" or ":files" with the preferred extensions.
std::string FormatCompletions(const Completions& completions);

// The completion script for `shell` (bash, zsh, fish, powershell).
std::string CompletionScript(const std::string& shell, const std::string& program);

// The header line of every manual page.
struct ManHeader {
  std::string date;    // "2026-12-14"
  std::string source;  // "quarvel v0.1.0"
  std::string manual;  // "Quarvel Manual"
};

// One manual page: its file name ("quarvel-policy-generate.1") and roff text.
struct ManPage {
  std::string file;
  std::string text;
};

// A page for `root` and for every command below it that help lists, in tree
// order: NAME, SYNOPSIS, DESCRIPTION (the long help), COMMANDS, OPTIONS and
// GLOBAL OPTIONS (with defaults), SEE ALSO.
std::vector<ManPage> ManPages(Command& root, const ManHeader& header);

}  // namespace quarvel::cli
