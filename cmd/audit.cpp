// The audit command group: saves audit settings, emits the audit policy
// manifest and tries the audit logger on sample events.
#include "cmd/commands.hpp"
#include "cmd/handler.hpp"
#include "internal/audit/commands.hpp"

namespace quarvel::cmd {

namespace {

// What completion offers for --destination.
const std::vector<std::string> kDestinations = {"stdout", "file", "syslog"};

std::unique_ptr<cli::Command> newAuditEnableCommand() {
  auto cmd = std::make_unique<cli::Command>("enable", "Enable audit logging");
  auto request = std::make_shared<audit::SettingsRequest>();
  cmd->AddString("retention", 0, request->retention, "Audit log retention period");
  cmd->AddString("level", 0, request->level, "Audit log level (metadata, request, detailed)")
      .Values(audit::Levels());
  cmd->AddString("destination", 0, request->destination,
                 "Audit log destination (stdout, file, syslog)")
      .Values(kDestinations);
  SetRequestHandler(*cmd, request, audit::RunEnable);
  return cmd;
}

std::unique_ptr<cli::Command> newAuditConfigureCommand() {
  auto cmd = std::make_unique<cli::Command>("configure", "Configure audit settings");
  auto request = std::make_shared<audit::SettingsRequest>();
  cmd->AddBool("enabled", 0, request->enabled, "Enable audit logging");
  cmd->AddString("retention", 0, request->retention, "Audit log retention period");
  cmd->AddString("level", 0, request->level, "Audit log level").Values(audit::Levels());
  cmd->AddString("destination", 0, request->destination, "Audit log destination")
      .Values(kDestinations);
  SetRequestHandler(*cmd, request, audit::RunConfigure);
  return cmd;
}

std::unique_ptr<cli::Command> newAuditGenerateCommand() {
  auto cmd = std::make_unique<cli::Command>("generate", "Generate audit policy manifests");
  auto request = std::make_shared<audit::GenerateRequest>();
  cmd->AddString("policy", 0, request->policy, "Compliance policy (sox, pci, gdpr)")
      .Values({"sox", "pci", "gdpr"});
  cmd->AddString("output", 0, request->output, "Output file path (default: stdout)").Files();
  SetRequestHandler(*cmd, request, audit::RunGenerate);
  return cmd;
}

std::unique_ptr<cli::Command> newAuditTestCommand() {
  auto cmd = std::make_unique<cli::Command>("test", "Test audit logging configuration");
  cmd->SetHandler([](cli::Command& self, const std::vector<std::string>&) {
    return audit::RunTest(self.Out());
  });
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewAuditCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "audit", "📊 Configure audit logging and compliance tracking",
      "📊 Configure audit logging and compliance tracking\n\n"
      "This command helps you configure comprehensive audit logging for compliance\n"
      "requirements such as SOX, PCI-DSS, and other regulatory standards.\n\n"
      "Examples:\n"
      "  quarvel audit enable --retention 7y\n"
      "  quarvel audit configure --level detailed\n"
      "  quarvel audit generate --policy sox");
  cmd->AddCommand(newAuditEnableCommand());
  cmd->AddCommand(newAuditConfigureCommand());
  cmd->AddCommand(newAuditGenerateCommand());
  cmd->AddCommand(newAuditTestCommand());
  return cmd;
}

}  // namespace quarvel::cmd
