// Running the tree: find the command, parse its options, then help,
// version, a group's help, the pre-run hook and the handler, in that order.
#include <algorithm>

#include <fmt/format.h>

#include "internal/cli/command.hpp"
#include "internal/cli/tree.hpp"
#include "internal/text/text.hpp"

namespace quarvel::cli {

namespace {

// A word in back quotes, or in double quotes with escapes when it holds a
// back quote or a control character.
std::string topicWord(const std::string& word) {
  // Any back quote, DEL or control character other than a tab sends the word to text::Quote; for
  // example "status" becomes `status`, while a word holding a back quote or a newline is quoted
  // with escapes.
  bool plain = true;
  for (unsigned char c : word) {
    if (c == '`' || c == 0x7f || (c < 0x20 && c != '\t')) plain = false;
  }
  if (plain) return "`" + word + "`";
  return text::Quote(word);
}

// The words of an unknown help topic, each quoted, separated by blanks.
std::string topicList(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += topicWord(w);
  }
  return out;
}

// The handler keeps a reference to `root`, so the root must outlive every call to it; FindCommand
// walks `args` down from the root and leaves the unmatched words in `rest`.
std::unique_ptr<Command> newHelpCommand(Command& root) {
  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      fmt::format("Help provides help for any command in the application.\n"
                  "Simply type {} help [path to command] for full details.",
                  root.Name()));
  help->SetHandler([&root](Command& self, const std::vector<std::string>& args) -> Status {
    std::vector<std::string> rest;
    Command& target = FindCommand(root, args, rest);
    // Only a word the root does not know is an unknown topic; words left
    // after a command that was found are ignored, as when running it.
    if (&target == &root && HasAvailableSubcommands(root) && !StripFlags(target, rest).empty()) {
      // An unknown topic goes to the error stream with the root's usage, yet the handler still
      // returns Ok.
      self.Err() << fmt::format("Unknown help topic [{}]\n", topicList(args));
      self.Err() << root.UsageText();
      return Ok();
    }
    // For example "help completion bash" prints the help of the bash subcommand; "help" alone
    // finds the root and prints its help.
    self.Out() << target.HelpText();
    return Ok();
  });
  return help;
}

std::unique_ptr<Command> newCompletionCommand(Command& root) {
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      fmt::format("Generate the autocompletion script for {} for the specified shell.\n"
                  "See each sub-command's help for details on how to use the generated script.",
                  root.Name()));
  struct Shell {
    const char* name;
    const char* how;
  };
  // Each `how` text is a format string: {0} is the root's name, and doubled braces as in
  // ${{fpath[1]}} print single braces.
  const Shell shells[] = {
      {"bash",
       "To load completions in your current shell session:\n\n"
       "\tsource <({0} completion bash)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t{0} completion bash > /etc/bash_completion.d/{0}"},
      {"zsh",
       "To load completions in your current shell session:\n\n"
       "\tsource <({0} completion zsh)\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t{0} completion zsh > \"${{fpath[1]}}/_{0}\""},
      {"fish",
       "To load completions in your current shell session:\n\n"
       "\t{0} completion fish | source\n\n"
       "To load completions for every new session, execute once:\n\n"
       "\t{0} completion fish > ~/.config/fish/completions/{0}.fish"},
      {"powershell",
       "To load completions in your current shell session:\n\n"
       "\t{0} completion powershell | Out-String | Invoke-Expression\n\n"
       "To load completions for every new session, add the output of the above command\n"
       "to your powershell profile."},
  };
  for (const Shell& shell : shells) {
    // The name is copied into a string that the handler captures by value, so each handler keeps
    // its own shell's name after the loop ends.
    std::string name = shell.name;
    auto sub = std::make_unique<Command>(
        name, fmt::format("Generate the autocompletion script for {}", name),
        fmt::format("Generate the autocompletion script for the {} shell.\n\n", name) +
            fmt::format(fmt::runtime(shell.how), root.Name()));
    sub->SetHandler([name, &root](Command& self, const std::vector<std::string>&) -> Status {
      self.Out() << CompletionScript(name, root.Name());
      return Ok();
    });
    completion->AddCommand(std::move(sub));
  }
  return completion;
}

// A quiet error is handed back without any output. Otherwise the message goes first, then either
// the full usage or a one-line pointer to --help, chosen by `with_usage`.
Status report(Command& cmd, std::ostream& err, const Error& error, bool with_usage) {
  if (error.quiet()) return error;  // an answer such as "differences found", not a failure
  err << "Error: " << error.what() << "\n";
  if (with_usage) {
    err << cmd.UsageText() << "\n";
  } else {
    err << fmt::format("Run '{} --help' for usage.\n", cmd.CommandPath());
  }
  return error;
}

}  // namespace

// The prepared mark makes repeated calls do nothing, so help, completion and the options are added
// once. The two extra commands are added only when the root already has subcommands, and before
// the walk below, so they get a help option too.
void PrepareTree(Command& root) {
  if (root.Prepared()) return;
  root.MarkPrepared();
  if (!root.Commands().empty()) {
    root.AddCommand(newHelpCommand(root));
    root.AddCommand(newCompletionCommand(root));
  }
  // The help option on every command, bound to the command's own field.
  std::vector<Command*> pending = {&root};
  while (!pending.empty()) {
    Command& cmd = *pending.back();
    pending.pop_back();
    std::vector<Flag*> own = cmd.OwnFlags();
    // A command that already declares its own "help" option keeps it, and no second one is added.
    if (std::none_of(own.begin(), own.end(), [](const Flag* f) { return f->name == "help"; })) {
      cmd.AddBool("help", 'h', cmd.help_requested_, "help for " + cmd.Name());
    }
    for (const auto& c : cmd.Commands()) pending.push_back(c.get());
  }
  // The version option goes on the root only, and only when a version text is set and FindFlag
  // finds no "version" option yet.
  if (!root.Version().empty() && root.FindFlag("version") == nullptr) {
    root.AddBool("version", 'v', root.version_requested_, "version for " + root.Name());
  }
}

Status Command::Execute(const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err) {
  // The streams are set on the root, whichever command of the tree Execute is called on.
  Command& root = Root();
  root.out_ = &out;
  root.err_ = &err;
  PrepareTree(root);

  // The hidden completion word skips option parsing: the words after it are completed and printed,
  // and the run ends with Ok.
  if (!args.empty() && args[0] == kCompleteCommand) {
    std::vector<std::string> words(args.begin() + 1, args.end());
    out << FormatCompletions(Complete(root, words));
    return Ok();
  }

  std::vector<std::string> rest;
  Command& cmd = FindCommand(root, args, rest);
  // Only when the search stops at a root that has subcommands is a leftover non-option word an
  // unknown command. For example "app stauts" reports "stauts", with any names Suggestions gives
  // listed under "Did you mean this?".
  if (&cmd == &root && HasAvailableSubcommands(root)) {
    std::vector<std::string> words = StripFlags(root, rest);
    if (!words.empty()) {
      std::string hint;
      std::vector<std::string> names = Suggestions(root, words[0]);
      if (!names.empty()) {
        hint = "\n\nDid you mean this?\n";
        for (const auto& n : names) hint += "\t" + n + "\n";
      }
      return report(
          root, err,
          Error::Format("unknown command \"{}\" for \"{}\"{}", words[0], root.Name(), hint), false);
    }
  }

  // Options are parsed only after the command is found, so the set that VisibleFlags gives for
  // that command applies. A parse error is reported with the full usage.
  auto positionals = ParseFlags(VisibleFlags(cmd), rest);
  if (!positionals) return report(cmd, err, positionals.error(), true);

  // Help comes before version and version before the group check, so "app -h -v" prints help;
  // version counts only on the root.
  if (cmd.help_requested_) {
    out << cmd.HelpText();
    return Ok();
  }
  if (&cmd == &root && root.version_requested_) {
    out << fmt::format("{} version {}\n", root.Name(), root.Version());
    return Ok();
  }
  // A command that cannot run, such as a pure group, prints its help and succeeds.
  if (!cmd.Runnable()) {
    out << cmd.HelpText();
    return Ok();
  }
  // Only the nearest pre-run hook, searching from the command up to the root, is run, and it
  // receives the found command rather than the one that owns the hook.
  for (Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->pre_run_) {
      c->pre_run_(cmd);
      break;
    }
  }
  // The handler gets only the positional words; its error is reported with usage, except a quiet
  // one, which is returned silently.
  Status status = cmd.handler_(cmd, *positionals);
  if (!status) return report(cmd, err, status.error(), true);
  return Ok();
}

}  // namespace quarvel::cli
