// The audit command group: saves audit settings, emits the audit policy
// manifest and tries the audit logger on sample events.
#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include "cmd/commands.hpp"
#include "cmd/outputfile.hpp"
#include "internal/audit/logger.hpp"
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
       ""},
      {{}, "test-user", "view", "my-app", "success", "Viewed application configuration", ""},
      {{}, "test-user", "delete", "my-app", "failed", "Deletion blocked by compliance policy", ""},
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
  return cmd;
}

}  // namespace quarvel::cmd
