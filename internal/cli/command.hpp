// The command tree: commands with options, subcommands and handlers, parsed
// and reported the way users of Kubernetes command-line tools expect
// (persistent options anywhere on the line, "--flag=value", "-fvalue",
// bare yes/no options, help layout, suggestions for mistyped commands).
#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "internal/duration/duration.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::cli {

enum class FlagKind { String, Int, Bool, Duration, StringArray };

// How the shell completes an option's value: from a list of candidates (the
// shell offers nothing else), from file names (those with one of the
// preferred extensions first), or, when neither is set, the shell's default.
struct ValueCompletion {
  std::function<std::vector<std::string>()> values;
  bool files = false;
  std::vector<std::string> extensions;  // without the dot: "yaml"
};

// One value of a repeatable option and its place on the command line among
// all repeatable options given, so that values of two such options can be
// applied in the order they were written.
struct Occurrence {
  std::size_t place = 0;
  std::string value;
  bool operator==(const Occurrence&) const = default;
};

// The field an option stores its value in, given when the option is declared.
using FlagTarget =
    std::variant<std::string*, std::int64_t*, bool*, duration::Duration*, std::vector<Occurrence>*>;

struct Flag {
  std::string name;    // long name without dashes: "config"
  char shorthand = 0;  // 'c', or 0 for none
  FlagKind kind = FlagKind::String;
  std::string usage;         // help text
  std::string defaultValue;  // default in its printed form ("project-ci.yaml", "0", "5m0s")
  std::string value;         // current value in the same form
  bool changed = false;      // given on the command line
  FlagTarget target;         // where a parsed value goes
  ValueCompletion completion;

  // Declare what completes the value; each returns the option for chaining.
  Flag& Values(std::vector<std::string> candidates);
  Flag& ValuesFrom(std::function<std::vector<std::string>()> candidates);
  Flag& Files(std::vector<std::string> preferred_extensions = {});
};

class Command;

// A handler gets its command and the positional arguments.
using Handler = std::function<Status(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  // `use` is the usage line: its first word is the command's name ("init [app-name]").
  Command(std::string use, std::string short_description, std::string long_description = "");

  const std::string& Use() const { return use_; }
  std::string Name() const;
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  // "quarvel audit enable": the names from the root down to this command.
  std::string CommandPath() const;

  // The action; a command without one (the root, groups) shows its help.
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // Sets the action and gives the one it replaces, which may own the record
  // that the command's options fill and so must outlive the parse.
  Handler ReplaceHandler(Handler handler) { return std::exchange(handler_, std::move(handler)); }
  bool Runnable() const { return static_cast<bool>(handler_); }

  // The version of the root: adds --version/-v there.
  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& Version() const { return version_; }

  // Runs before the handler of this command or any command below it.
  void SetPersistentPreRun(std::function<void(Command&)> hook) { pre_run_ = std::move(hook); }

  // Option definitions. Each option is bound to a field of the caller (as a
  // rule one member of the command's options record): the field's value when
  // the option is declared is its default, and a value given on the command
  // line is stored there, checked and converted, before the handler runs.
  // Handlers read those fields; there is no lookup by name that could
  // silently miss. Persistent options are inherited by every subcommand.
  Flag& AddString(const std::string& name, char shorthand, std::string& target,
                  const std::string& usage, bool persistent = false);
  Flag& AddInt(const std::string& name, char shorthand, std::int64_t& target,
               const std::string& usage, bool persistent = false);
  Flag& AddBool(const std::string& name, char shorthand, bool& target, const std::string& usage,
                bool persistent = false);
  Flag& AddDuration(const std::string& name, char shorthand, duration::Duration& target,
                    const std::string& usage, bool persistent = false);
  // A repeatable option: each occurrence adds one value (the default is none).
  Flag& AddStringArray(const std::string& name, char shorthand, std::vector<Occurrence>& target,
                       const std::string& usage, bool persistent = false);

  // The option definition by long name (own or inherited), nullptr if none:
  // for the command layer itself and for declarations, not for handlers.
  Flag* FindFlag(const std::string& name);
  const Flag* FindFlag(const std::string& name) const;

  // This command's own options (local and persistent), and its persistent ones.
  std::vector<Flag*> OwnFlags() const;
  std::vector<Flag*> PersistentFlags() const;

  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
  Command* Parent() const { return parent_; }
  Command& Root();

  // The full help text (description, usage, commands, flags).
  std::string HelpText() const;
  // The usage text printed after a failure: the help without the description.
  std::string UsageText() const;

  // Runs the tree against the arguments after the program name: finds the
  // command, parses its options, prints help or version, or runs the
  // pre-run hooks and the handler. Failures are reported on `err` ("Error: "
  // line and usage) and returned. Normal output goes to `out`.
  Status Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

  // The stream that normal output of the running tree goes to (standard
  // output unless Execute was given another).
  std::ostream& Out();
  // The stream that messages about misuse go to (standard error unless
  // Execute was given another).
  std::ostream& Err();

  // A hidden command runs like any other but is left out of help, man pages,
  // suggestions and completion: tooling such as the man-page writer.
  void SetHidden(bool hidden) { hidden_ = hidden; }
  bool Hidden() const { return hidden_; }

  // Set once the help/version options and the help and completion
  // commands have been added to the tree.
  bool Prepared() const { return prepared_; }
  void MarkPrepared() { prepared_ = true; }

 private:
  friend void PrepareTree(Command& root);
  Flag& addFlag(Flag flag, bool persistent);

  std::string use_;
  std::string short_;
  std::string long_;
  std::string version_;
  Handler handler_;
  std::function<void(Command&)> pre_run_;
  std::vector<std::unique_ptr<Flag>> local_flags_;
  std::vector<std::unique_ptr<Flag>> persistent_flags_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  bool prepared_ = false;
  bool hidden_ = false;
  // The fields of the options the tree adds by itself.
  bool help_requested_ = false;
  bool version_requested_ = false;
};

}  // namespace quarvel::cli
