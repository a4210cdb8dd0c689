// The root command: banner, version, global options, registration of every
// command, and the start-up read of the configuration file.
#include <iostream>

#include "cmd/buildinfo.hpp"
#include "cmd/commands.hpp"
#include "cmd/target.hpp"
#include "internal/settings/settings.hpp"

namespace quarvel::cmd {

namespace {

// Fixed when the program is built: the git tag or the CMake cache variable
// QUARVEL_VERSION (see cmake/BuildInfo.cmake).
const char* const version = GetBuildInfo().version;

const char* const kRootLong =
    "\n"
    "🧭 QUARVEL 🧭\n"
    "╭─────────────────────╮\n"
    "│  Your deployment    │\n"
    "│  wishes, granted!   │\n"
    "╰─────────────────────╯\n"
    "\n"
    "Quarvel transforms declarative application configurations \n"
    "into production-ready Kubernetes manifests using Helm templates.\n"
    "\n"
    "Environment-based deployment governance:\n"
    "  🟢 DEV: CLI direct deployment (fast iteration)\n"
    "  🟡 NONPROD: Pipeline required (automated testing)  \n"
    "  🔴 PROD: Pipeline + approval (human oversight)\n"
    "\n"
    "Examples:\n"
    "  quarvel init                    # Create new project-ci.yaml\n"
    "  quarvel preview                 # Show generated manifests  \n"
    "  quarvel deploy --env dev        # Deploy to development\n"
    "  quarvel status                  # Check deployment status\n"
    "  quarvel validate               # Validate configuration";

// Commands are added in this order: init, preview, deploy, reset, auth,
// audit, policy, then the additions status, diff, version, the hidden
// man-page writer, validate and schema (help lists them sorted by name).
void registerCommands(cli::Command& root) {
  root.AddCommand(NewInitCommand());
  root.AddCommand(NewPreviewCommand());
  root.AddCommand(NewDeployCommand());
  root.AddCommand(NewResetCommand());
  root.AddCommand(NewAuthCommand());
  root.AddCommand(NewAuditCommand());
  root.AddCommand(NewPolicyCommand());
  root.AddCommand(NewStatusCommand());
  root.AddCommand(NewDiffCommand());
  root.AddCommand(NewVersionCommand());
  root.AddCommand(NewManCommand());
  root.AddCommand(NewValidateCommand());
  root.AddCommand(NewSchemaCommand());
  root.AddCommand(NewHistoryCommand());
  root.AddCommand(NewRollbackCommand());
  root.AddCommand(NewDeleteCommand());
}

// Reads the configuration file into the settings store before a command's
// handler runs. A failure is reported and the command goes on regardless.
void initConfig(cli::Command& cmd) {
  settings::Store& store = settings::Global();
  store.AutomaticEnv();
  std::string path = store.GetString(kConfigFileKey);
  Status status =
      path.empty() ? store.SearchAndRead(".", "project-ci") : store.ReadConfigFile(path);
  if (!status && !settings::Store::IsNotFound(status.error())) {
    cmd.Err() << "Error reading config file: " << status.error().what() << "\n";
  }
}

// The fields of the global options. Commands do not read them: the settings
// store does, through the options, and gives them their precedence.
struct GlobalOptions {
  std::string config = "project-ci.yaml";
  std::string logLevel = "info";
  bool verbose = false;
};

void bindOption(const cli::Flag& flag, const std::string& key) {
  settings::Global().BindOption(
      key, [&flag] { return flag.changed; }, [&flag] { return flag.value; });
}

std::unique_ptr<cli::Command> newRootCommand() {
  auto root = std::make_unique<cli::Command>(
      "quarvel", "Quarvel - Transform configs into Kubernetes manifests", kRootLong);
  root->SetVersion(version);
  root->SetPersistentPreRun(initConfig);
  static GlobalOptions global;
  bindOption(root->AddString("config", 'c', global.config, "Configuration file path", true)
                 .Files({"yaml", "yml"}),
             kConfigFileKey);
  settings::Global().NotFromFile(kConfigFileKey);
  bindOption(root->AddString("log-level", 'l', global.logLevel,
                             "Log level (debug, info, warn, error)", true)
                 .Values({"debug", "info", "warn", "error"}),
             "log.level");
  bindOption(root->AddBool("verbose", 0, global.verbose, "Enable verbose output", true), "verbose");
  registerCommands(*root);
  return root;
}

}  // namespace

cli::Command& RootCommand() {
  static std::unique_ptr<cli::Command> root = newRootCommand();
  return *root;
}

Status Execute(const std::vector<std::string>& args) {
  return RootCommand().Execute(args, std::cout, std::cerr);
}

}  // namespace quarvel::cmd
