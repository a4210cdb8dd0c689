// The audit command group: saves audit settings, emits the audit policy
// manifest and tries the audit logger on sample events.
#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include "cmd/audited.hpp"
#include "cmd/commands.hpp"
#include "cmd/outputfile.hpp"
#include "cmd/target.hpp"
#include "internal/audit/chain.hpp"
#include "internal/audit/logger.hpp"
#include "internal/audit/reader.hpp"
#include "internal/audit/sink.hpp"
#include "internal/audit/trail.hpp"
#include "internal/duration/duration.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/text/text.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::cmd {

namespace {

constexpr const char* kAuditConfigFile = "audit-config.yaml";

constexpr std::array<std::string_view, 3> kAuditStandards = {"sox", "pci", "gdpr"};

constexpr std::array<std::string_view, 3> kValidAuditLevels = {"metadata", "request", "detailed"};

// The manifest is emitted as it stands for every policy: its placeholders are
// for the user's own templating and are never filled in here.
constexpr std::string_view kAuditPolicyManifest = R"(apiVersion: v1
kind: ConfigMap
metadata:
  name: audit-policy
  namespace: {{.Namespace}}
data:
  audit.yaml: |
    apiVersion: audit.k8s.io/v1
    kind: Policy
    rules:
    - level: Request
      namespaces: ["{{.Namespace}}"]
      verbs: ["create", "update", "patch", "delete"]
      resources:
      - group: "apps"
        resources: ["deployments", "services"]
    - level: Metadata
      namespaces: ["{{.Namespace}}"]
      verbs: ["get", "list"]
      resources:
      - group: ""
        resources: ["pods", "services"]
---
apiVersion: v1
kind: ConfigMap
metadata:
  name: audit-config
  namespace: {{.Namespace}}
data:
  enabled: "{{.Enabled}}"
  retention: "{{.Retention}}"
  log-level: "{{.LogLevel}}"
  destination: "{{.Destination}}")";

// Saves the settings through the safe writer, so a failure never leaves a
// truncated file. Failures to put bytes into the file read as write failures,
// every other failure as one to create the file.
Status saveAuditConfig(const audit::AuditConfig& config) {
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  Status st = fsutil::WriteFileAtomic(kAuditConfigFile, text, 0666);
  if (st) return Ok();
  if (st.error().kind() == ErrorKind::WriteFailed) return st.error().wrap("failed to write config");
  return st.error().wrap("failed to create config file");
}

// The fields of the audit commands' options; each command declares the ones
// it has.
struct AuditFlags {
  bool enabled = true;
  std::string retention = "7y";
  std::string level = "request";
  std::string destination = "stdout";
  std::string policy;
  std::string output;
  bool force = false;
  // audit verify and audit log
  std::string auditConfig;
  duration::Duration since = duration::Duration::zero();
  std::string operation;
  std::string env;
  std::string status;
};

Status runAuditEnable(cli::Command& cmd, const AuditFlags& flags) {
  std::ostream& out = cmd.Out();
  audit::AuditConfig config{true, flags.retention, flags.level, flags.destination};
  if (Status st = saveAuditConfig(config); !st) return st;
  fmt::print(out, "✅ Audit logging enabled and saved to {}\n", kAuditConfigFile);
  fmt::print(out, "📊 Retention: {}\n", config.Retention);
  fmt::print(out, "📋 Level: {}\n", config.LogLevel);
  fmt::print(out, "📁 Destination: {}\n", config.Destination);
  return Ok();
}

Status runAuditConfigure(cli::Command& cmd, const AuditFlags& flags) {
  std::ostream& out = cmd.Out();
  audit::AuditConfig config{flags.enabled, flags.retention, flags.level, flags.destination};
  if (std::find(kValidAuditLevels.begin(), kValidAuditLevels.end(), config.LogLevel) ==
      kValidAuditLevels.end()) {
    return Error::Format("invalid log level: {}. Valid levels: [{}]", config.LogLevel,
                         fmt::join(kValidAuditLevels, " "));
  }
  // A destination the operations would refuse is refused before it is saved.
  if (auto destination = audit::ParseDestination(config.Destination, "."); !destination) {
    return destination.error();
  }
  if (Status st = saveAuditConfig(config); !st) return st;
  fmt::print(out, "✅ Audit configuration saved to {}\n", kAuditConfigFile);
  fmt::print(out, "📊 Status: {}\n", config.Enabled ? "enabled" : "disabled");
  fmt::print(out, "📊 Retention: {}\n", config.Retention);
  fmt::print(out, "📋 Level: {}\n", config.LogLevel);
  return Ok();
}

Status runAuditGenerate(cli::Command& cmd, const AuditFlags& flags) {
  std::ostream& out = cmd.Out();
  const std::string& policy = flags.policy;
  if (policy.empty()) return Error("compliance policy is required");
  // Names of standards match in any case, as the policy commands take them.
  if (std::find(kAuditStandards.begin(), kAuditStandards.end(), text::ToLower(policy)) ==
      kAuditStandards.end()) {
    return Error(fmt::format("unsupported compliance policy: {} (known: {})", policy,
                             fmt::join(kAuditStandards, ", ")),
                 ErrorKind::InvalidInput);
  }
  const std::string& output = flags.output;
  if (!output.empty()) {
    if (Status st = WriteOutputFile(out, output, kAuditPolicyManifest, flags.force); !st) {
      return st;
    }
    fmt::print(out, "✅ Audit policy manifest written to {}\n", output);
  } else {
    fmt::print(out, "{}\n", kAuditPolicyManifest);
  }
  fmt::print(out, "📊 Generated {} compliance audit policy\n", policy);
  return Ok();
}

Status runAuditTest(cli::Command& cmd, const std::vector<std::string>& /*args*/) {
  std::ostream& out = cmd.Out();
  fmt::print(out, "🧪 Testing audit logging...\n\n");
  audit::AuditLogger logger = audit::NewAuditLogger(
      audit::AuditConfig{
          .Enabled = true, .Retention = "7y", .LogLevel = "detailed", .Destination = "stdout"},
      out);
  const std::array<audit::AuditEvent, 3> events = {{
      {{},
       "test-user",
       "deploy",
       "my-app",
       "success",
       "Deployed application with SOX compliance template",
       "",
       {}},
      {{}, "test-user", "view", "my-app", "success", "Viewed application configuration", "", {}},
      {{},
       "test-user",
       "delete",
       "my-app",
       "failed",
       "Deletion blocked by compliance policy",
       "",
       {}},
  }};
  for (const auto& event : events) {
    if (Status st = logger.LogEvent(event); !st) {
      return st.error().wrap("failed to log audit event");
    }
  }
  fmt::print(out, "\n✅ Audit logging test completed successfully\n");
  fmt::print(out, "📊 Generated {} test audit events\n", events.size());
  return Ok();
}

// The audit file a command reads: the one given, else the settings' own.
Result<std::string> logFile(const AuditFlags& flags, const std::vector<std::string>& args) {
  if (args.size() > 1) return Error::Format("expected at most one audit file, got {}", args.size());
  if (!args.empty()) return args[0];
  return audit::LogFileOf({ConfigPath(), flags.auditConfig});
}

Result<std::ifstream> openLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return SystemError("open", path, errno);
  return in;
}

Status runAuditVerify(cli::Command& cmd, const AuditFlags& flags,
                      const std::vector<std::string>& args) {
  auto path = logFile(flags, args);
  if (!path) return path.error();
  auto in = openLog(*path);
  if (!in) return in.error();
  audit::ChainReport report = audit::VerifyChain(*in);
  if (in->bad()) return SystemError("read", *path, errno);
  if (!report.Intact) {
    // A broken chain is the answer, not a fault of the command: no usage text.
    fmt::print(cmd.Out(), "❌ {}: {}\n", *path, report.Problem);
    return Error::Negative();
  }
  fmt::print(cmd.Out(), "✅ {}: {} events, the hash chain is intact\n", *path, report.Lines);
  fmt::print(cmd.Out(), "🔗 SHA-256 of the last line: {}\n", report.LastSha256);
  return Ok();
}

Status runAuditLog(cli::Command& cmd, const AuditFlags& flags,
                   const std::vector<std::string>& args) {
  if (!flags.output.empty() && flags.output != "json") {
    return Error::Format("invalid output format \"{}\" (json)", flags.output);
  }
  if (flags.since < duration::Duration::zero()) {
    return Error::Format("--since {} is negative", duration::Format(flags.since));
  }
  auto path = logFile(flags, args);
  if (!path) return path.error();
  auto in = openLog(*path);
  if (!in) return in.error();
  audit::LogFilter filter{std::nullopt, flags.operation, flags.env, flags.status};
  if (flags.since > duration::Duration::zero()) {
    filter.Since = std::chrono::system_clock::now() -
                   std::chrono::duration_cast<audit::Time::duration>(flags.since);
  }
  auto events = audit::ReadLog(*in, filter);
  if (!events) return events.error().wrapf("audit log {}: {}", *path);
  if (flags.output == "json") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& e : *events) list.push_back(std::move(e));
    fmt::print(cmd.Out(), "{}\n", list.dump(2));
  } else {
    fmt::print(cmd.Out(), "{}", audit::LogTable(*events));
  }
  return Ok();
}

// What completion offers for --level and --destination.
std::vector<std::string> auditLevels() {
  return {kValidAuditLevels.begin(), kValidAuditLevels.end()};
}
const std::vector<std::string> kDestinations = {"stdout", "file", "syslog"};

// Runs `run` with the fields that the command's options are bound to.
void setHandler(cli::Command& cmd, const std::shared_ptr<AuditFlags>& flags,
                Status (*run)(cli::Command&, const AuditFlags&)) {
  cmd.SetHandler([flags, run](cli::Command& self, const std::vector<std::string>&) {
    return run(self, *flags);
  });
}

// The same for commands that take the audit file as their argument.
void setFileHandler(cli::Command& cmd, const std::shared_ptr<AuditFlags>& flags,
                    Status (*run)(cli::Command&, const AuditFlags&,
                                  const std::vector<std::string>&)) {
  cmd.SetHandler([flags, run](cli::Command& self, const std::vector<std::string>& args) {
    return run(self, *flags, args);
  });
}

std::unique_ptr<cli::Command> newAuditEnableCommand() {
  auto cmd = std::make_unique<cli::Command>("enable", "Enable audit logging");
  auto flags = std::make_shared<AuditFlags>();
  cmd->AddString("retention", 0, flags->retention, "Audit log retention period");
  cmd->AddString("level", 0, flags->level, "Audit log level (metadata, request, detailed)")
      .Values(auditLevels());
  cmd->AddString("destination", 0, flags->destination,
                 "Audit log destination (stdout, file, syslog)")
      .Values(kDestinations);
  setHandler(*cmd, flags, runAuditEnable);
  return cmd;
}

std::unique_ptr<cli::Command> newAuditConfigureCommand() {
  auto cmd = std::make_unique<cli::Command>("configure", "Configure audit settings");
  auto flags = std::make_shared<AuditFlags>();
  cmd->AddBool("enabled", 0, flags->enabled, "Enable audit logging");
  cmd->AddString("retention", 0, flags->retention, "Audit log retention period");
  cmd->AddString("level", 0, flags->level, "Audit log level").Values(auditLevels());
  cmd->AddString("destination", 0, flags->destination, "Audit log destination")
      .Values(kDestinations);
  setHandler(*cmd, flags, runAuditConfigure);
  return cmd;
}

std::unique_ptr<cli::Command> newAuditGenerateCommand() {
  auto cmd = std::make_unique<cli::Command>("generate", "Generate audit policy manifests");
  auto flags = std::make_shared<AuditFlags>();
  cmd->AddString("policy", 0, flags->policy, "Compliance policy (sox, pci, gdpr)")
      .Values({"sox", "pci", "gdpr"});
  cmd->AddString("output", 0, flags->output, "Output file path (default: stdout)").Files();
  cmd->AddBool("force", 0, flags->force, "Replace an existing output file (a backup is kept)");
  setHandler(*cmd, flags, runAuditGenerate);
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
  auto flags = std::make_shared<AuditFlags>();
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  setFileHandler(*cmd, flags, runAuditVerify);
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
  auto flags = std::make_shared<AuditFlags>();
  cmd->AddString("output", 'o', flags->output, "Output format: json (default: a table)")
      .Values({"json"});
  cmd->AddDuration("since", 0, flags->since, "Only events of this last span (e.g. 24h)");
  cmd->AddString("operation", 0, flags->operation, "Only events of this operation")
      .Values({"deploy", "rollback", "delete", "status", "diff", "history", "preview"});
  cmd->AddString("env", 'e', flags->env, "Only events of this environment");
  cmd->AddString("status", 0, flags->status, "Only events with this status")
      .Values({"started", "success", "failed", "refused", "cancelled"});
  AddAuditConfigFlag(*cmd, flags->auditConfig);
  setFileHandler(*cmd, flags, runAuditLog);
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
  auto test = std::make_unique<cli::Command>("test", "Test audit logging configuration");
  test->SetHandler(runAuditTest);
  cmd->AddCommand(std::move(test));
  cmd->AddCommand(newAuditVerifyCommand());
  cmd->AddCommand(newAuditLogCommand());
  return cmd;
}

}  // namespace quarvel::cmd
