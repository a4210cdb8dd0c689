// Shell completion. The scripts stay thin: they pass the words typed so far
// to the hidden "__complete" command, which answers from the command tree,
// so every shell completes the same commands and options.
#include <algorithm>

#include <fmt/format.h>

#include "internal/cli/tree.hpp"

namespace quarvel::cli {

namespace {

// Also true for an empty prefix. A shorter `s` compares unequal, because the compared lengths
// differ.
bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Each script passes the words typed so far to the program and reads back
// the candidates and a last line that says what else the shell should do
// (see FormatCompletions): nothing, no file names, or file names.
constexpr const char* kBash = R"SH(# bash completion for {0}
_{1}_complete() {{
  local IFS=$'\n'
  # bash splits "--env=dev" into "--env", "=" and "dev": join them again so
  # that {0} sees the words as they were typed.
  local -a words=()
  local i n word
  for ((i = 1; i <= COMP_CWORD; i++)); do
    word=${{COMP_WORDS[i]}}
    n=${{#words[@]}}
    if ((n)) && [[ ${{words[n - 1]}} == -* && ($word == "=" || ${{words[n - 1]}} == *=) ]]; then
      words[n - 1]+=$word
    else
      words+=("$word")
    fi
  done
  ((${{#words[@]}})) || words=("")
  local cur=${{words[${{#words[@]}} - 1]}} prefix=""
  if [[ $cur == -*=* ]]; then
    prefix=${{cur%%=*}}=
    cur=${{cur#*=}}
  fi
  local out directive
  out=$("${{COMP_WORDS[0]}}" __complete "${{words[@]}}" 2>/dev/null) || return
  directive=${{out##*$'\n'}}
  [[ $out == *$'\n'* ]] && out=${{out%$'\n'*}} || out=""
  COMPREPLY=()
  case $directive in
    :files*)
      compopt -o filenames 2>/dev/null
      local -a exts
      local ext
      IFS=' ' read -r -a exts <<<"${{directive#:files}}"
      for ext in "${{exts[@]}}"; do
        COMPREPLY+=($(compgen -f -X "!*.$ext" -- "$cur"))
      done
      if ((${{#COMPREPLY[@]}})); then
        COMPREPLY+=($(compgen -d -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    *)
      [[ $directive == :nofiles ]] && compopt +o default 2>/dev/null
      COMPREPLY=($(compgen -W "$out" -- "$prefix$cur"))
      COMPREPLY=("${{COMPREPLY[@]#"$prefix"}}")
      ;;
  esac
}}
complete -o default -F _{1}_complete {0}
)SH";

// Like the bash script, it sends the words up to the cursor and splits off the last output line as
// the directive. For files it strips a "--opt=" prefix and restricts the glob to the preferred
// extensions.
constexpr const char* kZsh = R"SH(#compdef {0}
# zsh completion for {0}
_{1}() {{
  local -a out candidates exts
  local directive
  out=("${{(@f)$("${{words[1]}}" __complete "${{(@)words[2,$CURRENT]}}" 2>/dev/null)}}")
  directive=${{out[-1]}}
  candidates=(${{out[1,-2]}})
  case $directive in
    :files*)
      exts=(${{=directive#:files}})
      [[ ${{words[CURRENT]}} == -*=* ]] && compset -P '*='
      if (( ${{#exts}} )); then
        _files -g "*.(${{(j:|:)exts}})"
      else
        _files
      fi
      ;;
    *)
      compadd -- "${{candidates[@]}}"
      ;;
  esac
}}
if [ "$funcstack[1]" = "_{1}" ]; then
  _{1} "$@"
else
  compdef _{1} {0}
fi
)SH";

// Sends the finished words plus the current token. For files it lists matching paths itself, puts
// those with a preferred extension first and puts back any "-opt=" prefix.
constexpr const char* kFish = R"SH(# fish completion for {0}
function __{1}_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l current (commandline -ct)
    set -l out ({0} __complete $words $current 2>/dev/null)
    or return
    set -l directive $out[-1]
    set -e out[-1]
    switch "$directive"
        case ':files*'
            set -l prefix (string match -r -- '^-[^=]*=' $current)
            set -q prefix[1]; or set prefix ''
            set -l path (string replace -r -- '^-[^=]*=' '' $current)
            set -l files (complete -C"'' $path" | string replace -r -- '\t.*' '')
            set -l exts (string split -n ' ' -- (string replace -- ':files' '' $directive))
            set -l first
            set -l rest
            for f in $files
                set -l matched
                for ext in $exts
                    string match -q -- "*.$ext" $f; and set matched 1
                end
                if set -q matched[1]
                    set -a first $f
                else
                    set -a rest $f
                end
            end
            set -l all $prefix$first $prefix$rest
            set -q all[1]; and printf '%s\n' $all
        case '*'
            set -q out[1]; and printf '%s\n' $out
    end
end
complete -c {0} -f -k -a '(__{1}_complete)'
)SH";

// When the word under the cursor is empty it appends a quoted empty word, so the program still
// sees a word to complete. Directive lines starting with ':' are dropped.
constexpr const char* kPowershell = R"SH(# powershell completion for {0}
Register-ArgumentCompleter -Native -CommandName '{0}' -ScriptBlock {{
    param($wordToComplete, $commandAst, $cursorPosition)
    $words = @($commandAst.CommandElements | Select-Object -Skip 1 | ForEach-Object {{ $_.ToString() }})
    if ($wordToComplete -eq '') {{ $words += '""' }}
    & '{0}' __complete @words 2>$null | Where-Object {{ -not $_.StartsWith(':') }} | ForEach-Object {{
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }}
}}
)SH";

// The option whose value the next word is ("--env", "-e"), or nullptr.
const Flag* valueOption(const FlagSet& set, const std::string& arg) {
  // Only an option whose value is a separate word qualifies. The second character picks a long
  // lookup ("--env" → "env") or a shorthand one ("-e" → 'e').
  if (!TakesSeparateValue(set, arg)) return nullptr;
  return arg[1] == '-' ? set.Long(arg.substr(2)) : set.Short(arg[1]);
}

// The value of `flag` as far as typed, with `prefix` ("--env=") in front of
// each candidate.
Completions completeValue(const Flag& flag, const std::string& prefix, const std::string& typed) {
  Completions result;
  const ValueCompletion& how = flag.completion;
  std::vector<std::string> values;
  // Declared values come first, then false/true for a yes/no option, then file names. Otherwise
  // the result stays empty in its initial mode, leaving the shell's default.
  if (how.values) {
    values = how.values();
  } else if (flag.kind == FlagKind::Bool) {
    values = {"false", "true"};
  } else if (how.files) {
    result.mode = Completions::Mode::Files;
    result.extensions = how.extensions;
    return result;
  } else {
    return result;
  }
  result.mode = Completions::Mode::NoFiles;
  // Sorting and removing duplicates gives each candidate once and in order, even from a repeating
  // values list.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (const std::string& v : values) {
    // The prefix is put back so the shell replaces the whole word, e.g. "--env=" + "prod" →
    // "--env=prod".
    if (startsWith(v, typed)) result.candidates.push_back(prefix + v);
  }
  return result;
}

}  // namespace

Completions Complete(Command& root, const std::vector<std::string>& words) {
  // The last word is the one being completed, and only the words before it choose the command.
  // With no words, `current` is empty and the search starts from the root.
  std::vector<std::string> typed = words;
  std::string current;
  if (!typed.empty()) {
    current = typed.back();
    typed.pop_back();
  }
  std::vector<std::string> rest;
  // `rest` receives the words FindCommand did not consume as commands. Its last word decides below
  // whether `current` is an option's value.
  Command& cmd = FindCommand(root, typed, rest);
  FlagSet flags = VisibleFlags(cmd);

  Completions result;
  if (startsWith(current, "-")) {
    // "--name=value" and "-n=value": the value of that option.
    if (std::size_t eq = current.find('='); eq != std::string::npos) {
      std::string name = current.substr(0, eq);
      // A short form counts only with exactly one letter before '=', as in "-e=x". "-ex=" finds
      // nothing.
      const Flag* flag = startsWith(name, "--") ? flags.Long(name.substr(2))
                         : name.size() == 2     ? flags.Short(name[1])
                                                : nullptr;
      if (flag != nullptr) return completeValue(*flag, name + "=", current.substr(eq + 1));
      // An unknown option name before '=' gives an empty result.
      return result;
    }
    // Only long names are offered, sorted, e.g. "--t" → "--timeout".
    for (const Flag* f : flags.flags) {
      std::string name = "--" + f->name;
      if (startsWith(name, current)) result.candidates.push_back(name);
    }
    std::sort(result.candidates.begin(), result.candidates.end());
    return result;
  }
  // For "deploy --env st", the last remaining word is "--env", so "st" completes as its value to
  // "staging".
  if (!rest.empty()) {
    if (const Flag* flag = valueOption(flags, rest.back()))
      return completeValue(*flag, "", current);
  }
  for (const auto& c : cmd.Commands()) {
    // help is listed even when IsAvailable rejects it.
    if ((IsAvailable(*c) || c->Name() == "help") && startsWith(c->Name(), current)) {
      result.candidates.push_back(c->Name());
    }
  }
  std::sort(result.candidates.begin(), result.candidates.end());
  return result;
}

// Scripts read the last line as the directive: ":default", ":nofiles", or ":files" followed by the
// preferred extensions, e.g. ":files yaml yml".
std::string FormatCompletions(const Completions& completions) {
  std::string out;
  for (const std::string& c : completions.candidates) out += c + "\n";
  switch (completions.mode) {
    case Completions::Mode::Default:
      out += ":default\n";
      break;
    case Completions::Mode::NoFiles:
      out += ":nofiles\n";
      break;
    case Completions::Mode::Files:
      out += ":files";
      for (const std::string& ext : completions.extensions) out += " " + ext;
      out += "\n";
      break;
  }
  return out;
}

std::string CompletionScript(const std::string& shell, const std::string& program) {
  // Every character that is not a letter or digit becomes '_', so the name can form shell function
  // names, e.g. "my-tool" → "my_tool".
  std::string ident = program;
  std::replace_if(
      ident.begin(), ident.end(),
      [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  // Any shell name other than bash, zsh or fish gets the PowerShell script.
  const char* script = shell == "bash"   ? kBash
                       : shell == "zsh"  ? kZsh
                       : shell == "fish" ? kFish
                                         : kPowershell;
  // The templates are runtime format strings: {0} is the program, {1} the identifier, and doubled
  // braces come out as single braces.
  return fmt::format(fmt::runtime(script), program, ident);
}

}  // namespace quarvel::cli
