// Shell completion. The scripts stay thin: they pass the words typed so far
// to the hidden "__complete" command, which answers from the command tree,
// so every shell completes the same commands and options.
#include <algorithm>

#include <fmt/format.h>

#include "internal/cli/tree.hpp"

namespace quarvel::cli {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

constexpr const char* kBash = R"(# bash completion for {0}
_{1}_complete() {{
  local cur="${{COMP_WORDS[COMP_CWORD]}}"
  local IFS=$'\n'
  local candidates
  candidates=$("${{COMP_WORDS[0]}}" __complete "${{COMP_WORDS[@]:1:COMP_CWORD}}" 2>/dev/null) || return
  COMPREPLY=($(compgen -W "$candidates" -- "$cur"))
}}
complete -o default -F _{1}_complete {0}
)";

constexpr const char* kZsh = R"(#compdef {0}
# zsh completion for {0}
_{1}() {{
  local -a candidates
  candidates=("${{(@f)$("${{words[1]}}" __complete "${{(@)words[2,$CURRENT]}}" 2>/dev/null)}}")
  candidates=(${{candidates:#}})
  compadd -- "${{candidates[@]}}"
}}
if [ "$funcstack[1]" = "_{1}" ]; then
  _{1} "$@"
else
  compdef _{1} {0}
fi
)";

constexpr const char* kFish = R"(# fish completion for {0}
function __{1}_complete
    set -l words (commandline -opc)
    set -e words[1]
    {0} __complete $words (commandline -ct) 2>/dev/null
end
complete -c {0} -f -a '(__{1}_complete)'
)";

constexpr const char* kPowershell = R"(# powershell completion for {0}
Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @($commandAst.CommandElements | Select-Object -Skip 1 | ForEach-Object {{ $_.ToString() }})
    if ($wordToComplete -eq '') {{ $words += '""' }}
    & '{0}' __complete @words 2>$null | ForEach-Object {{
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }}
}}
)";

}  // namespace

std::vector<std::string> Complete(Command& root, const std::vector<std::string>& words) {
  std::vector<std::string> typed = words;
  std::string current;
  if (!typed.empty()) {
    current = typed.back();
    typed.pop_back();
  }
  std::vector<std::string> rest;
  Command& cmd = FindCommand(root, typed, rest);
  FlagSet flags = VisibleFlags(cmd);

  std::vector<std::string> candidates;
  if (startsWith(current, "-")) {
    for (const Flag* f : flags.flags) {
      std::string name = "--" + f->name;
      if (startsWith(name, current)) candidates.push_back(name);
    }
    std::sort(candidates.begin(), candidates.end());
    return candidates;
  }
  // The value of an option is not completed from the tree.
  if (!rest.empty() && TakesSeparateValue(flags, rest.back())) return candidates;
  for (const auto& c : cmd.Commands()) {
    if ((IsAvailable(*c) || c->Name() == "help") && startsWith(c->Name(), current)) {
      candidates.push_back(c->Name());
    }
  }
  std::sort(candidates.begin(), candidates.end());
  return candidates;
}

std::string CompletionScript(const std::string& shell, const std::string& program) {
  std::string ident = program;
  std::replace_if(
      ident.begin(), ident.end(),
      [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  const char* script = shell == "bash"   ? kBash
                       : shell == "zsh"  ? kZsh
                       : shell == "fish" ? kFish
                                         : kPowershell;
  return fmt::format(fmt::runtime(script), program, ident);
}

}  // namespace quarvel::cli
