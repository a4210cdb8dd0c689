#include "internal/cli/tree.hpp"

#include <algorithm>
#include <cctype>

#include "internal/text/text.hpp"

namespace quarvel::cli {

namespace {

Command* child(const Command& cmd, const std::string& name) {
  for (const auto& c : cmd.Commands()) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

bool isHidden(const Command& cmd) { return cmd.Hidden() || cmd.Name() == kCompleteCommand; }

// While the command is being found, the options the tree adds by itself
// (help, version) are not known yet, and an option that is not known is
// taken to carry the next word as its value: "quarvel --help preview" is
// the root with --help and a stray word, so it shows the root's help.
bool skipsNextWord(const FlagSet& set, const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-' || arg.find('=') != std::string::npos) return false;
  const Flag* flag = nullptr;
  if (arg[1] == '-') {
    flag = set.Long(arg.substr(2));
  } else if (arg.size() == 2) {
    flag = set.Short(arg[1]);
  } else {
    return false;
  }
  if (flag != nullptr && (flag->name == "help" || flag->name == "version")) flag = nullptr;
  return flag == nullptr || flag->kind != FlagKind::Bool;
}

}  // namespace

bool IsAvailable(const Command& cmd) {
  if (isHidden(cmd)) return false;
  if (cmd.Parent() != nullptr && cmd.Name() == "help") return false;
  return cmd.Runnable() || HasAvailableSubcommands(cmd);
}

bool HasAvailableSubcommands(const Command& cmd) {
  return std::any_of(cmd.Commands().begin(), cmd.Commands().end(),
                     [](const auto& c) { return IsAvailable(*c); });
}

FlagSet VisibleFlags(Command& cmd) {
  // Own options first, then the ancestors' persistent ones.
  FlagSet set{cmd.OwnFlags()};
  for (Command* c = cmd.Parent(); c != nullptr; c = c->Parent()) {
    for (Flag* f : c->PersistentFlags()) set.flags.push_back(f);
  }
  return set;
}

std::vector<std::string> StripFlags(Command& cmd, const std::vector<std::string>& args) {
  FlagSet set = VisibleFlags(cmd);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (skipsNextWord(set, arg)) {
      ++i;
    } else if (!arg.empty() && arg[0] != '-') {
      words.push_back(arg);
    }
  }
  return words;
}

Command& FindCommand(Command& root, const std::vector<std::string>& args,
                     std::vector<std::string>& rest) {
  Command* cmd = &root;
  rest = args;
  for (;;) {
    std::vector<std::string> words = StripFlags(*cmd, rest);
    if (words.empty()) break;
    Command* next = child(*cmd, words[0]);
    if (next == nullptr) break;
    rest.erase(std::find(rest.begin(), rest.end(), words[0]));
    cmd = next;
  }
  return *cmd;
}

std::vector<std::string> Suggestions(const Command& cmd, const std::string& typed) {
  std::vector<std::string> names;
  for (const auto& c : cmd.Commands()) {
    if (!IsAvailable(*c)) continue;
    std::string name = c->Name();
    if (text::EditDistance(text::ToLower(typed), text::ToLower(name)) <= 2 ||
        text::ToLower(name).rfind(text::ToLower(typed), 0) == 0) {
      names.push_back(name);
    }
  }
  return names;
}

}  // namespace quarvel::cli
