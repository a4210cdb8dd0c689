// The option parser over the real command tree: the input is the argument
// list, words separated by NUL bytes. Handlers only read their options, so
// nothing runs and nothing is written.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/commands.hpp"

namespace {

using quarvel::cli::Command;

quarvel::Status readOptions(Command& cmd, const std::vector<std::string>&) {
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    for (const quarvel::cli::Flag* flag : c->OwnFlags()) {
      (void)cmd.GetString(flag->name);
      (void)cmd.GetInt(flag->name);
      (void)cmd.GetBool(flag->name);
      (void)cmd.GetDuration(flag->name);
    }
  }
  return quarvel::Ok();
}

void quieten(Command& cmd) {
  if (cmd.Runnable()) cmd.SetHandler(readOptions);
  for (const auto& child : cmd.Commands()) quieten(*child);
}

// The tree as the program builds it, with the root's global options.
std::unique_ptr<Command> tree() {
  auto root = std::make_unique<Command>("quarvel", "fuzzed tree", "");
  root->SetVersion("v0.0.0");
  root->AddString("config", 'c', "project-ci.yaml", "Configuration file path", true);
  root->AddString("log-level", 'l', "info", "Log level", true);
  root->AddBool("verbose", 0, false, "Enable verbose output", true);
  root->AddCommand(quarvel::cmd::NewInitCommand());
  root->AddCommand(quarvel::cmd::NewPreviewCommand());
  root->AddCommand(quarvel::cmd::NewDeployCommand());
  root->AddCommand(quarvel::cmd::NewResetCommand());
  root->AddCommand(quarvel::cmd::NewAuthCommand());
  root->AddCommand(quarvel::cmd::NewAuditCommand());
  root->AddCommand(quarvel::cmd::NewPolicyCommand());
  quieten(*root);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string word;
  for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(word));
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(std::move(word));
  std::ostringstream out, err;
  (void)tree()->Execute(args, out, err);
  return 0;
}
