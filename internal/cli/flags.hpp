// Option parsing internals shared by the parts of the command layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/command.hpp"

namespace quarvel::cli {

// The options one command accepts: its own and those inherited.
struct FlagSet {
  std::vector<Flag*> flags;
  Flag* Long(std::string_view name) const;
  Flag* Short(char letter) const;
};

// Checks `text` for the option's kind and stores it, marking the option as
// given. Fails with `invalid argument "x" for "-p, --port" flag: <reason>`.
Status SetFlagValue(Flag& flag, std::string_view text);

// Parses the options out of `args` and returns the remaining positional
// words in order. Fails on an unknown option or a missing or bad value.
Result<std::vector<std::string>> ParseFlags(const FlagSet& set,
                                            const std::vector<std::string>& args);

// The word that stands for the option's value in help ("string", "int",
// "duration"), empty for a yes/no option.
std::string FlagValueName(const Flag& flag);

// The default as help shows it after the option's text (` (default "x")`,
// ` (default 5m0s)`), empty when the default is the zero value.
std::string FlagDefaultSuffix(const Flag& flag);

// True when `arg` names a known option whose value is the next word.
bool TakesSeparateValue(const FlagSet& set, const std::string& arg);

}  // namespace quarvel::cli
