// Help and usage texts in the layout users of Kubernetes tools know.
#include <algorithm>

#include <fmt/format.h>

#include "internal/cli/command.hpp"
#include "internal/cli/flags.hpp"
#include "internal/cli/tree.hpp"

namespace quarvel::cli {

namespace {

// The name column in Available Commands is at least this wide and grows to the longest listed
// name.
constexpr std::size_t kMinNamePadding = 11;

// Trailing newlines are removed too, not only blanks.
std::string trimTrailingSpace(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// One line per option, sorted by name, help texts lined up in one column.
std::string flagUsages(std::vector<const Flag*> flags) {
  // The list is taken by value, so sorting by name leaves the caller's order alone.
  std::sort(flags.begin(), flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const Flag* f : flags) {
    // An option without a shorthand is indented six blanks, so its "--" lines up with the "--" of
    // "-x, --name" rows.
    std::string left = f->shorthand != 0 ? fmt::format("  -{}, --{}", f->shorthand, f->name)
                                         : fmt::format("      --{}", f->name);
    if (std::string v = FlagValueName(*f); !v.empty()) left += " " + v;
    std::string right = f->usage + FlagDefaultSuffix(*f);
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string out;
  for (const auto& [left, right] : rows) {
    // Two blanks after the longest left column, plus one as the column marker counts.
    out += fmt::format("{}{}   {}\n", left, std::string(width - left.size(), ' '), right);
  }
  // The trim drops the final newline and the blanks of a last row whose help text is empty.
  return trimTrailingSpace(out);
}

}  // namespace

std::string Command::UsageText() const {
  std::string out = "Usage:";
  bool listed = HasAvailableSubcommands(*this);
  // A usage line is shown only for a runnable command or the root, with " [flags]" appended unless
  // the use text already holds it; for example "app get" plus "pods NAME" gives "app get pods NAME
  // [flags]".
  if (Runnable() || parent_ == nullptr) {
    std::string line = parent_ == nullptr ? use_ : parent_->CommandPath() + " " + use_;
    if (line.find("[flags]") == std::string::npos) line += " [flags]";
    out += "\n  " + line;
  }
  if (listed) out += fmt::format("\n  {} [command]", CommandPath());

  if (listed) {
    std::size_t padding = kMinNamePadding;
    std::vector<const Command*> shown;
    for (const auto& c : children_) {
      // The help command is listed even when IsAvailable rejects it.
      if (!IsAvailable(*c) && c->Name() != "help") continue;
      shown.push_back(c.get());
      padding = std::max(padding, c->Name().size());
    }
    std::sort(shown.begin(), shown.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    out += "\n\nAvailable Commands:";
    for (const Command* c : shown) {
      out += fmt::format("\n  {:<{}} {}", c->Name(), padding, c->Short());
    }
  }

  std::vector<const Flag*> local;
  // The command's own local and persistent options are listed together under Flags.
  for (const auto* list : {&local_flags_, &persistent_flags_}) {
    for (const auto& f : *list) local.push_back(f.get());
  }
  if (!local.empty()) out += "\n\nFlags:\n" + flagUsages(local);

  std::vector<const Flag*> inherited;
  // Global Flags gathers the persistent options of every ancestor up to the root.
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_flags_) inherited.push_back(f.get());
  }
  if (!inherited.empty()) out += "\n\nGlobal Flags:\n" + flagUsages(inherited);

  if (listed) {
    out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.",
                       CommandPath());
  }
  return out + "\n";
}

std::string Command::HelpText() const {
  // The long text wins over the short one; an empty result leaves only the usage.
  std::string description = trimTrailingSpace(long_.empty() ? short_ : long_);
  std::string out;
  if (!description.empty()) out = description + "\n\n";
  return out + UsageText();
}

}  // namespace quarvel::cli
