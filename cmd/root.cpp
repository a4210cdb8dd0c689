// The root command: banner, version, global options, registration of every
// command, and the start-up read of the configuration file.
#include <iostream>

#include "cmd/commands.hpp"

namespace quarvel::cmd {

namespace {

// Commands are added in this order: init, preview, deploy, reset, auth,
// audit, policy (help lists them sorted by name).
void registerCommands(cli::Command& root) {
  (void)root;
  root.AddCommand(NewAuthCommand());
  root.AddCommand(NewAuditCommand());
}

}  // namespace

cli::Command& RootCommand() {
  static cli::Command* root = [] {
    auto* r = new cli::Command("quarvel", "Quarvel - Transform configs into Kubernetes manifests");
    registerCommands(*r);
    return r;
  }();
  return *root;
}

Status Execute(const std::vector<std::string>& args) {
  return RootCommand().Execute(args, std::cout, std::cerr);
}

}  // namespace quarvel::cmd
