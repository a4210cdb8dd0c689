/*
 * Carries out the audit subcommands: enable and configure save the settings, generate prints or
 * writes a fixed policy manifest, test logs three sample events to `out`, verify checks a log's
 * hash chain, and log lists its events filtered. Settings go to audit-config.yaml in the working
 * directory through saveAuditConfig. verify and log take their file from logFile: the one given,
 * else the one the settings name. Each Run function checks its request before it reads or writes
 * anything, and prints its report to `out`.
 */
#include "internal/audit/commands.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include "internal/audit/chain.hpp"
#include "internal/audit/logger.hpp"
#include "internal/audit/reader.hpp"
#include "internal/audit/sink.hpp"
#include "internal/audit/trail.hpp"
#include "internal/config/config.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/text/text.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::audit {

namespace {

// A relative path, so the settings land in the directory the command runs in.
constexpr const char* kAuditConfigFile = "audit-config.yaml";

// The policy names generate accepts, all lower case, because the name given is lowered before it
// is compared.
constexpr std::array<std::string_view, 3> kAuditStandards = {"sox", "pci", "gdpr"};

// The levels configure accepts, compared exactly, so "Request" is refused; Levels() copies them in
// this order.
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
Status saveAuditConfig(const AuditConfig& config) {
  // Field names are written in lower case, e.g. logLevel as loglevel.
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  Status st = fsutil::WriteFileAtomic(kAuditConfigFile, text, 0666);
  if (st) return Ok();
  // Only a WriteFailed kind maps to the write message; errors of any other kind, such as a failed
  // rename or open, take the create message.
  if (st.error().kind() == ErrorKind::WriteFailed) return st.error().wrap("failed to write config");
  return st.error().wrap("failed to create config file");
}

// The audit file a command reads: the one given, else the settings' own.
Result<std::string> logFile(const LogRequest& request) {
  // One positional file at most; two or more fail and name the count.
  if (request.files.size() > 1) {
    return Error::Format("expected at most one audit file, got {}", request.files.size());
  }
  if (!request.files.empty()) return request.files[0];
  // With no file given, LogFileOf works the path out from the configuration path and the audit
  // settings.
  return LogFileOf({request.configPath, request.auditConfig});
}

Result<std::ifstream> openLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // errno is read straight after the failed open, before any other call can change it.
  if (!in) return SystemError("open", path, errno);
  return in;
}

}  // namespace

std::vector<std::string> Levels() { return {kValidAuditLevels.begin(), kValidAuditLevels.end()}; }

Status RunEnable(std::ostream& out, const SettingsRequest& request) {
  // Enabled is set to true whatever the request holds; retention, level and destination are saved
  // as given, with no level or destination check here.
  AuditConfig config{true, request.retention, request.level, request.destination};
  if (Status st = saveAuditConfig(config); !st) return st;
  fmt::print(out, "✅ Audit logging enabled and saved to {}\n", kAuditConfigFile);
  fmt::print(out, "📊 Retention: {}\n", config.Retention);
  fmt::print(out, "📋 Level: {}\n", config.LogLevel);
  fmt::print(out, "📁 Destination: {}\n", config.Destination);
  return Ok();
}

Status RunConfigure(std::ostream& out, const SettingsRequest& request) {
  AuditConfig config{request.enabled, request.retention, request.level, request.destination};
  // Checked before anything is saved, so a bad level leaves the existing file untouched.
  if (std::find(kValidAuditLevels.begin(), kValidAuditLevels.end(), config.LogLevel) ==
      kValidAuditLevels.end()) {
    return Error::Format("invalid log level: {}. Valid levels: [{}]", config.LogLevel,
                         fmt::join(kValidAuditLevels, " "));
  }
  // A destination the operations would refuse is refused before it is saved.
  if (auto destination = ParseDestination(config.Destination, "."); !destination) {
    return destination.error();
  }
  if (Status st = saveAuditConfig(config); !st) return st;
  fmt::print(out, "✅ Audit configuration saved to {}\n", kAuditConfigFile);
  fmt::print(out, "📊 Status: {}\n", config.Enabled ? "enabled" : "disabled");
  fmt::print(out, "📊 Retention: {}\n", config.Retention);
  fmt::print(out, "📋 Level: {}\n", config.LogLevel);
  return Ok();
}

Status RunGenerate(std::ostream& out, const GenerateRequest& request) {
  const std::string& policy = request.policy;
  // An empty policy is refused first, with its own message, rather than as an unknown name.
  if (policy.empty()) return Error("compliance policy is required");
  // Names of standards match in any case, as the policy commands take them.
  if (std::find(kAuditStandards.begin(), kAuditStandards.end(), text::ToLower(policy)) ==
      kAuditStandards.end()) {
    // The message echoes the policy as the user typed it, e.g. "SOC", and lists the three known
    // names.
    return Error(fmt::format("unsupported compliance policy: {} (known: {})", policy,
                             fmt::join(kAuditStandards, ", ")),
                 ErrorKind::InvalidInput);
  }
  const std::string& output = request.output;
  // With --output the manifest goes through WriteOutputFile, which is handed the force flag, and
  // only a confirmation is printed; without it, the manifest itself goes to `out`.
  if (!output.empty()) {
    if (Status st = config::WriteOutputFile(out, output, kAuditPolicyManifest, request.force);
        !st) {
      return st;
    }
    fmt::print(out, "✅ Audit policy manifest written to {}\n", output);
  } else {
    fmt::print(out, "{}\n", kAuditPolicyManifest);
  }
  // The summary repeats the policy in the user's case, e.g. "SOX", whichever branch ran.
  fmt::print(out, "📊 Generated {} compliance audit policy\n", policy);
  return Ok();
}

Status RunTest(std::ostream& out) {
  fmt::print(out, "🧪 Testing audit logging...\n\n");
  // The logger writes to the same stream as the messages around it, so the events appear between
  // the two test lines.
  AuditLogger logger = NewAuditLogger(
      AuditConfig{
          .Enabled = true, .Retention = "7y", .LogLevel = "detailed", .Destination = "stdout"},
      out);
  // Two successes and one failure, each filled in by position in AuditEvent's field order, with
  // the first and last fields left empty.
  const std::array<AuditEvent, 3> events = {{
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
    // The first failing event ends the test; the events before it have already been written.
    if (Status st = logger.LogEvent(event); !st) {
      return st.error().wrap("failed to log audit event");
    }
  }
  fmt::print(out, "\n✅ Audit logging test completed successfully\n");
  fmt::print(out, "📊 Generated {} test audit events\n", events.size());
  return Ok();
}

Status RunVerify(std::ostream& out, const LogRequest& request) {
  auto path = logFile(request);
  if (!path) return path.error();
  auto in = openLog(*path);
  if (!in) return in.error();
  ChainReport report = VerifyChain(*in);
  // A read failure is checked after the walk, so an I/O error is reported as one rather than as a
  // broken chain.
  if (in->bad()) return SystemError("read", *path, errno);
  if (!report.Intact) {
    // A broken chain is the answer, not a fault of the command: no usage text.
    fmt::print(out, "❌ {}: {}\n", *path, report.Problem);
    return Error::Negative();
  }
  // Lines is the count of chained lines read; the last line's hash is printed so it can be kept,
  // since an edit of that line only shows once another line follows it.
  fmt::print(out, "✅ {}: {} events, the hash chain is intact\n", *path, report.Lines);
  fmt::print(out, "🔗 SHA-256 of the last line: {}\n", report.LastSha256);
  return Ok();
}

Status RunLog(std::ostream& out, const LogRequest& request) {
  // An empty output means the table; "json" is the only other format.
  if (!request.output.empty() && request.output != "json") {
    return Error::Format("invalid output format \"{}\" (json)", request.output);
  }
  // A negative --since is refused; zero, checked below, means no time filter at all.
  if (request.since < duration::Duration::zero()) {
    return Error::Format("--since {} is negative", duration::Format(request.since));
  }
  auto path = logFile(request);
  if (!path) return path.error();
  auto in = openLog(*path);
  if (!in) return in.error();
  LogFilter filter{std::nullopt, request.operation, request.env, request.status};
  if (request.since > duration::Duration::zero()) {
    // The cutoff is the current time minus the duration, cast to the clock's resolution; e.g.
    // --since 1h sets it one hour before now.
    filter.Since = std::chrono::system_clock::now() -
                   std::chrono::duration_cast<Time::duration>(request.since);
  }
  auto events = ReadLog(*in, filter);
  // Read failures are wrapped with the file's path.
  if (!events) return events.error().wrapf("audit log {}: {}", *path);
  if (request.output == "json") {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // An ordered JSON object keeps each event's keys in the order they were set; dump(2) indents
    // by two spaces.
    for (auto& e : *events) list.push_back(std::move(e));
    fmt::print(out, "{}\n", list.dump(2));
  } else {
    // LogTable's text is printed as it stands, with no line feed added.
    fmt::print(out, "{}", LogTable(*events));
  }
  return Ok();
}

}  // namespace quarvel::audit
