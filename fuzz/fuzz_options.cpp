// The option parser over the real command tree: the input is the argument
// list, words separated by NUL bytes. The parsed values land in the
// commands' option fields; handlers are replaced, so nothing runs and
// nothing is written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/commands.hpp"

namespace {

using quarvel::cli::Command;

// Replaces each handler by one that does nothing. The real handler owns the
// record its command's options are parsed into, so it stays alive inside its
// replacement, never called.
void quieten(Command& cmd) {
  if (cmd.Runnable()) {
    auto real = std::make_shared<quarvel::cli::Handler>();
    *real = cmd.ReplaceHandler(
        [real](Command&, const std::vector<std::string>&) { return quarvel::Ok(); });
  }
  for (const auto& child : cmd.Commands()) quieten(*child);
}

// The tree as the program builds it, with the root's global options.
std::unique_ptr<Command> tree() {
  auto root = std::make_unique<Command>("quarvel", "fuzzed tree", "");
  root->SetVersion("v0.0.0");
  static std::string config = "project-ci.yaml";
  static std::string log_level = "info";
  static bool verbose = false;
  root->AddString("config", 'c', config, "Configuration file path", true);
  root->AddString("log-level", 'l', log_level, "Log level", true);
  root->AddBool("verbose", 0, verbose, "Enable verbose output", true);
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
