// The audit command group: saves audit settings, emits the audit policy
// manifest, tries the audit logger on sample events, checks an audit file's
// hash chain and shows its events.
#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/handler.hpp"
#include "cmd/target.hpp"
#include "internal/audit/commands.hpp"

namespace quarvel::cmd {

namespace {

// What completion offers for --destination.
const std::vector<std::string> kDestinations = {"stdout", "file", "syslog"};

// Runs `run` with the options' record, the project file and the audit
// files given as arguments.
void setLogHandler(cli::Command& cmd, const std::shared_ptr<audit::LogRequest>& request,
                   Status (*run)(std::ostream&, const audit::LogRequest&)) {
  // The lambda holds the shared request, so values parsed into its fields by the flags are what
  // `run` sees. ConfigPath() is read when the command runs, not when it is built.
  cmd.SetHandler([request, run](cli::Command& self, const std::vector<std::string>& args) {
    request->configPath = ConfigPath();
    // The positional arguments replace `files` on each run. With no FILE the list is empty, and
    // the help text says the settings' own file is used then.
    request->files = args;
    return run(self.Out(), *request);
  });
}

// The request is heap-allocated and shared because the flags are bound to its fields, which must
// outlive this builder. Each subcommand builds its own request, so no subcommand shares state with
// another.
std::unique_ptr<cli::Command> newAuditEnableCommand() {
  auto cmd = std::make_unique<cli::Command>("enable", "Enable audit logging");
  auto request = std::make_shared<audit::SettingsRequest>();
  cmd->AddString("retention", 0, request->retention, "Audit log retention period");
  // Values gives the names from audit::Levels() for completion of --level.
  cmd->AddString("level", 0, request->level, "Audit log level (metadata, request, detailed)")
      .Values(audit::Levels());
  cmd->AddString("destination", 0, request->destination,
                 "Audit log destination (stdout, file, syslog)")
      .Values(kDestinations);
  SetRequestHandler(*cmd, request, audit::RunEnable);
  return cmd;
}

// Same flags as enable plus --enabled, written into a fresh SettingsRequest and passed to
// RunConfigure instead of RunEnable.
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
  // --policy offers the three compliance names; the manifest for the chosen one comes from
  // RunGenerate.
  cmd->AddString("policy", 0, request->policy, "Compliance policy (sox, pci, gdpr)")
      .Values({"sox", "pci", "gdpr"});
  // Files() makes completion offer paths. Leaving --output empty means standard output, per its
  // help text.
  cmd->AddString("output", 0, request->output, "Output file path (default: stdout)").Files();
  cmd->AddBool("force", 0, request->force, "Replace an existing output file (a backup is kept)");
  SetRequestHandler(*cmd, request, audit::RunGenerate);
  return cmd;
}

// Has no flags and ignores its arguments; RunTest only needs the stream to write the sample events
// to.
std::unique_ptr<cli::Command> newAuditTestCommand() {
  auto cmd = std::make_unique<cli::Command>("test", "Test audit logging configuration");
  cmd->SetHandler([](cli::Command& self, const std::vector<std::string>&) {
    return audit::RunTest(self.Out());
  });
  return cmd;
}

std::unique_ptr<cli::Command> newAuditVerifyCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "verify [FILE]", "Check the hash chain of an audit file",
      "Check the hash chain of an audit file\n\n"
      "Each line of an audit file holds the SHA-256 of the line before it and its\n"
      "number. verify checks every line and names the first one that was changed,\n"
      "removed or moved (exit status 1). It prints the SHA-256 of the last line:\n"
      "kept elsewhere, it shows later whether lines were cut from the end.\n"
      "Without FILE: the file of the audit settings (quarvel-audit.log beside them).");
  // verify and log both use a LogRequest. verify fills only auditConfig and the fields
  // setLogHandler sets (project path and files).
  auto request = std::make_shared<audit::LogRequest>();
  AddAuditConfigFlag(*cmd, request->auditConfig);
  setLogHandler(*cmd, request, audit::RunVerify);
  return cmd;
}

std::unique_ptr<cli::Command> newAuditLogCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "log [FILE]", "Show the events of an audit file",
      "Show the events of an audit file\n\n"
      "Prints the events as a table or, with -o json, as a JSON array of the events\n"
      "as the file holds them. Without FILE: the file of the audit settings\n"
      "(quarvel-audit.log beside them).\n\n"
      "Examples:\n"
      "  quarvel audit log --since 24h --operation deploy\n"
      "  quarvel audit log --env prod --status failed -o json");
  auto request = std::make_shared<audit::LogRequest>();
  // json is the only format offered; with --output left empty the events are shown as a table.
  cmd->AddString("output", 'o', request->output, "Output format: json (default: a table)")
      .Values({"json"});
  // Parsed as a duration such as 24h, the span back from now that events must fall within.
  cmd->AddDuration("since", 0, request->since, "Only events of this last span (e.g. 24h)");
  // The operation and status lists are completion candidates for the two filters; the filtering
  // itself is done by RunLog.
  cmd->AddString("operation", 0, request->operation, "Only events of this operation")
      .Values({"deploy", "rollback", "delete", "status", "diff", "history", "preview"});
  cmd->AddString("env", 'e', request->env, "Only events of this environment");
  cmd->AddString("status", 0, request->status, "Only events with this status")
      .Values({"started", "success", "failed", "refused", "cancelled"});
  AddAuditConfigFlag(*cmd, request->auditConfig);
  setLogHandler(*cmd, request, audit::RunLog);
  return cmd;
}

}  // namespace

// Groups the six audit subcommands under one parent. Each is built independently, so adding one
// means writing a builder and registering it here.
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
  cmd->AddCommand(newAuditVerifyCommand());
  cmd->AddCommand(newAuditLogCommand());
  return cmd;
}

}  // namespace quarvel::cmd
