/*
 * Implements the parse-free half of the command tree: declaring options, finding them, and linking
 * commands to parents and children. Each Add* method reads the bound field to form the printed
 * default and stores a Flag whose target points back at that field. It files the Flag in the local
 * or the persistent list. FindFlag searches the command's own lists before walking up the
 * ancestors' persistent lists. Root, Out and Err resolve through the parent chain, so every
 * command in a tree writes to the streams stored on the root.
 */
#include <algorithm>

#include "internal/cli/command.hpp"

namespace quarvel::cli {

namespace {

// `value` is left empty here: addFlag copies the default into it.
Flag makeFlag(const std::string& name, char shorthand, FlagKind kind, const std::string& usage,
              std::string default_value, FlagTarget target) {
  Flag f;
  f.name = name;
  f.shorthand = shorthand;
  f.kind = kind;
  f.usage = usage;
  f.defaultValue = std::move(default_value);
  f.target = target;
  return f;
}

}  // namespace

// The list is moved into the lambda, so each completion request gets a copy of the same list. This
// replaces any earlier ValuesFrom.
Flag& Flag::Values(std::vector<std::string> candidates) {
  completion.values = [list = std::move(candidates)] { return list; };
  return *this;
}

Flag& Flag::ValuesFrom(std::function<std::vector<std::string>()> candidates) {
  completion.values = std::move(candidates);
  return *this;
}

// `values` is not cleared, and completion checks declared values before files, so an option given
// both still completes from its values.
Flag& Flag::Files(std::vector<std::string> preferred_extensions) {
  completion.files = true;
  completion.extensions = std::move(preferred_extensions);
  return *this;
}

Command::Command(std::string use, std::string short_description, std::string long_description)
    : use_(std::move(use)),
      short_(std::move(short_description)),
      long_(std::move(long_description)) {}

// For "init [app-name]" this gives "init". A use without a space gives find == npos, and the whole
// string is kept.
std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

// Recurses to the root, giving for example "tool audit enable".
std::string Command::CommandPath() const {
  return parent_ == nullptr ? Name() : parent_->CommandPath() + " " + Name();
}

std::ostream& Command::Out() {
  Command& root = Root();
  return root.out_ != nullptr ? *root.out_ : std::cout;
}

std::ostream& Command::Err() {
  Command& root = Root();
  return root.err_ != nullptr ? *root.err_ : std::cerr;
}

Command& Command::Root() { return parent_ == nullptr ? *this : parent_->Root(); }

// Flags are held through unique_ptr, so the returned reference and the pointers from OwnFlags stay
// valid as more options are added.
Flag& Command::addFlag(Flag flag, bool persistent) {
  flag.value = flag.defaultValue;
  auto& list = persistent ? persistent_flags_ : local_flags_;
  list.push_back(std::make_unique<Flag>(std::move(flag)));
  return *list.back();
}

Flag& Command::AddString(const std::string& name, char shorthand, std::string& target,
                         const std::string& usage, bool persistent) {
  return addFlag(makeFlag(name, shorthand, FlagKind::String, usage, target, &target), persistent);
}

Flag& Command::AddStringArray(const std::string& name, char shorthand,
                              std::vector<Occurrence>& target, const std::string& usage,
                              bool persistent) {
  // Whatever the field held is discarded, since the default of a repeatable option is no values.
  // It is printed as "[]".
  target.clear();
  return addFlag(makeFlag(name, shorthand, FlagKind::StringArray, usage, "[]", &target),
                 persistent);
}

Flag& Command::AddInt(const std::string& name, char shorthand, std::int64_t& target,
                      const std::string& usage, bool persistent) {
  return addFlag(makeFlag(name, shorthand, FlagKind::Int, usage, std::to_string(target), &target),
                 persistent);
}

Flag& Command::AddBool(const std::string& name, char shorthand, bool& target,
                       const std::string& usage, bool persistent) {
  return addFlag(
      makeFlag(name, shorthand, FlagKind::Bool, usage, target ? "true" : "false", &target),
      persistent);
}

Flag& Command::AddDuration(const std::string& name, char shorthand, duration::Duration& target,
                           const std::string& usage, bool persistent) {
  // duration::Format gives the printed form, e.g. five minutes as "5m0s".
  return addFlag(
      makeFlag(name, shorthand, FlagKind::Duration, usage, duration::Format(target), &target),
      persistent);
}

// Order: local, then own persistent, then each ancestor's persistent list from the nearest up. A
// name declared both here and on an ancestor therefore resolves to this command's option.
const Flag* Command::FindFlag(const std::string& name) const {
  for (const auto* list : {&local_flags_, &persistent_flags_}) {
    for (const auto& f : *list) {
      if (f->name == name) return f.get();
    }
  }
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& f : c->persistent_flags_) {
      if (f->name == name) return f.get();
    }
  }
  return nullptr;
}

Flag* Command::FindFlag(const std::string& name) {
  return const_cast<Flag*>(static_cast<const Command*>(this)->FindFlag(name));
}

// Local options come first, then persistent ones. Options inherited from ancestors are not
// included.
std::vector<Flag*> Command::OwnFlags() const {
  std::vector<Flag*> flags;
  for (const auto& f : local_flags_) flags.push_back(f.get());
  for (const auto& f : persistent_flags_) flags.push_back(f.get());
  return flags;
}

std::vector<Flag*> Command::PersistentFlags() const {
  std::vector<Flag*> flags;
  for (const auto& f : persistent_flags_) flags.push_back(f.get());
  return flags;
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  // The parent is set before the move, so Root and CommandPath already work on the child returned.
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

}  // namespace quarvel::cli
