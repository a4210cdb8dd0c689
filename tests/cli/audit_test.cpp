// End-to-end runs of the audit commands.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// Expected output of audit generate. The {{.Namespace}} placeholders stay unexpanded and are
// compared byte for byte. The text has no trailing newline; the stdout check adds one before the
// summary line.
const char* const kPolicyManifest =
    "apiVersion: v1\n"
    "kind: ConfigMap\n"
    "metadata:\n"
    "  name: audit-policy\n"
    "  namespace: {{.Namespace}}\n"
    "data:\n"
    "  audit.yaml: |\n"
    "    apiVersion: audit.k8s.io/v1\n"
    "    kind: Policy\n"
    "    rules:\n"
    "    - level: Request\n"
    "      namespaces: [\"{{.Namespace}}\"]\n"
    "      verbs: [\"create\", \"update\", \"patch\", \"delete\"]\n"
    "      resources:\n"
    "      - group: \"apps\"\n"
    "        resources: [\"deployments\", \"services\"]\n"
    "    - level: Metadata\n"
    "      namespaces: [\"{{.Namespace}}\"]\n"
    "      verbs: [\"get\", \"list\"]\n"
    "      resources:\n"
    "      - group: \"\"\n"
    "        resources: [\"pods\", \"services\"]\n"
    "---\n"
    "apiVersion: v1\n"
    "kind: ConfigMap\n"
    "metadata:\n"
    "  name: audit-config\n"
    "  namespace: {{.Namespace}}\n"
    "data:\n"
    "  enabled: \"{{.Enabled}}\"\n"
    "  retention: \"{{.Retention}}\"\n"
    "  log-level: \"{{.LogLevel}}\"\n"
    "  destination: \"{{.Destination}}\"";

// Each case runs in a fresh Sandbox and checks the exit code, stdout, the saved file and its mode.
// A newly created file must get 0666 minus the process umask.
TEST(AuditCommandTest, SavesSettingsFile) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string out;
  };
  // The content the command writes when no flag overrides a setting.
  const std::string defaults =
      "enabled: true\nretention: 7y\nloglevel: request\ndestination: stdout\n";
  // The cases show that configure ignores an extra positional argument and prints Status but no
  // Destination, unlike enable. Values such as "", "a: b", "yes" and "10" are quoted in the file
  // so they read back as strings.
  const Case cases[] = {
      {{"audit", "enable"},
       defaults,
       "✅ Audit logging enabled and saved to audit-config.yaml\n📊 Retention: 7y\n"
       "📋 Level: request\n📁 Destination: stdout\n"},
      {{"audit", "configure", "extra-arg"},
       defaults,
       "✅ Audit configuration saved to audit-config.yaml\n📊 Status: enabled\n"
       "📊 Retention: 7y\n📋 Level: request\n"},
      {{"audit", "configure", "--enabled=false", "--level", "metadata", "--destination", "syslog"},
       "enabled: false\nretention: 7y\nloglevel: metadata\ndestination: syslog\n",
       "✅ Audit configuration saved to audit-config.yaml\n📊 Status: disabled\n"
       "📊 Retention: 7y\n📋 Level: metadata\n"},
      // enable checks nothing; values that would read back as something else are quoted.
      {{"audit", "enable", "--retention", "", "--level", "verbose", "--destination", "a: b"},
       "enabled: true\nretention: \"\"\nloglevel: verbose\ndestination: 'a: b'\n",
       "✅ Audit logging enabled and saved to audit-config.yaml\n📊 Retention: \n"
       "📋 Level: verbose\n📁 Destination: a: b\n"},
      {{"audit", "enable", "--retention", "yes", "--destination", "10"},
       "enabled: true\nretention: \"yes\"\nloglevel: request\ndestination: \"10\"\n",
       "✅ Audit logging enabled and saved to audit-config.yaml\n📊 Retention: yes\n"
       "📋 Level: request\n📁 Destination: 10\n"},
  };
  for (const auto& c : cases) {
    // The trace label is the subcommand plus the third argument, when there is one.
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    Sandbox box;
    RunResult r = box.Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(box.ReadFile("audit-config.yaml"), c.file);
    EXPECT_EQ(box.Mode("audit-config.yaml"), 0666 & ~ProcessUmask());
  }
}

// The old content is longer than the new, so any leftover tail would show that the file was not
// truncated. The 0640 mode must survive the rewrite.
TEST(AuditCommandTest, ReplacesExistingFileAndKeepsItsMode) {
  Sandbox box;
  box.WriteFile("audit-config.yaml", "enabled: false\nold: content that is much longer\n", 0640);
  RunResult r = box.Run({"audit", "enable", "--level", "detailed"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box.ReadFile("audit-config.yaml"),
            "enabled: true\nretention: 7y\nloglevel: detailed\ndestination: stdout\n");
  EXPECT_EQ(box.Mode("audit-config.yaml"), 0640u);
}

TEST(AuditCommandTest, ConfigureRejectsUnknownLevelWithoutTouchingTheFile) {
  // Levels are matched case-sensitively, and configure rejects "verbose" even though enable stores
  // it. On rejection stdout stays empty and the existing file is not rewritten.
  for (const char* level : {"Detailed", "", "verbose"}) {
    Sandbox box;
    box.WriteFile("audit-config.yaml", "keep: me\n");
    RunResult r = box.Run({"audit", "configure", "--level", level});
    ExpectFailure(r, std::string("invalid log level: ") + level +
                         ". Valid levels: [metadata request detailed]");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.ReadFile("audit-config.yaml"), "keep: me\n");
  }
  // With no file present, a rejected level must not create one.
  Sandbox empty;
  RunResult r = empty.Run({"audit", "configure", "--level", "Request"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(empty.Exists("audit-config.yaml"));
}

TEST(AuditCommandTest, ConfigureTakesTheDestinationsTheTrailKnows) {
  // "file:logs/audit.log" checks that the file:PATH form is accepted; each sandbox starts without
  // a settings file.
  for (const char* destination : {"stdout", "file", "file:logs/audit.log", "syslog"}) {
    Sandbox box;
    RunResult r = box.Run({"audit", "configure", "--destination", destination});
    EXPECT_EQ(r.exitCode, 0) << destination << r.err;
    EXPECT_NE(box.ReadFile("audit-config.yaml").find(destination), std::string::npos);
  }
  Sandbox box;
  box.WriteFile("audit-config.yaml", "keep: me\n");
  RunResult r = box.Run({"audit", "configure", "--destination", "elastic"});
  // An unknown destination fails and leaves the existing file unchanged.
  ExpectFailure(r, "unknown audit destination \"elastic\" (stdout, file, file:PATH, syslog)");
  EXPECT_EQ(box.ReadFile("audit-config.yaml"), "keep: me\n");
}

// The smallest project the trail tests need; it is written as project-ci.yaml.
const char* const kSmallProject =
    "app:\n  name: shop-api\n  namespace: shop\n"
    "container:\n  image: registry.example.com/shop-api\n  tag: \"1.2\"\n  port: 8080\n"
    "deployment:\n  enabled: true\n  replicas: 1\n";

// Settings that record reads (loglevel detailed) to `destination`.
void detailedTo(const Sandbox& box, const std::string& destination, bool enabled = true) {
  box.WriteFile("audit-config.yaml",
                std::string("enabled: ") + (enabled ? "true" : "false") +
                    "\nretention: 7y\nloglevel: detailed\ndestination: " + destination + "\n");
}

// The baseline run has no audit settings. Disabled settings must leave both streams identical to
// it. Enabled settings with a stdout destination must move the record to stderr so the YAML on
// stdout stays unchanged.
TEST(AuditTrailTest, ReadsGoToStandardErrorWhenStandardOutputCarriesData) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", kSmallProject);
  const RunResult plain = box.Run({"preview", "-o", "yaml"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;

  detailedTo(box, "stdout", false);
  RunResult r = box.Run({"preview", "-o", "yaml"});
  EXPECT_EQ(r.out, plain.out) << "disabled settings change nothing";
  EXPECT_EQ(r.err, plain.err);

  detailedTo(box, "stdout");
  r = box.Run({"preview", "-o", "yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  // The record must be the last line of stderr. user_id may be empty, resource is empty for
  // preview, and environment is "dev" when no --env is given.
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("\nAUDIT: \\{\"timestamp\":\"[^\"]+\",\"user_id\":\"[^\"]*\","
                        "\"operation\":\"preview\",\"resource\":\"\",\"status\":\"success\","
                        "\"details\":\"read\",\"compliance_tag\":\"SOX-READ\",.*\"environment\":"
                        "\"dev\"\\}\n$")))
      << r.err;

  // Without -o, the output is not data, so the record goes to stdout.
  r = box.Run({"preview"});
  EXPECT_NE(r.out.find("\nAUDIT: {"), std::string::npos) << "people's output takes the line";
}

TEST(AuditTrailTest, SyslogThroughATestSocket) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", kSmallProject);
  detailedTo(box, "syslog");
  const std::string path = box.Path("log.sock");
  // A Unix datagram socket bound inside the sandbox stands in for the system logger; the
  // QUARVEL_AUDIT_SYSLOG_SOCKET variable points the tool at it.
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  RunResult r = box.Run({"preview", "-o", "yaml"}, "", {{"QUARVEL_AUDIT_SYSLOG_SOCKET", path}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With the syslog destination, nothing about the audit appears on stderr.
  EXPECT_EQ(r.err.find("AUDIT"), std::string::npos) << r.err;
  char buffer[8192];
  // MSG_DONTWAIT makes recv return at once, so the message must already be queued when Run
  // returns; otherwise n is not positive and the assert fails.
  ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  ::close(fd);
  ASSERT_GT(n, 0);
  std::string message(buffer, static_cast<std::size_t>(n));
  // Expects a syslog-style line: a priority in angle brackets, a timestamp such as "Jan  5
  // 13:04:05", the program name with its PID, then the record.
  EXPECT_TRUE(std::regex_match(message, std::regex("<86>[A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} "
                                                   "quarvel\\[[0-9]+\\]: AUDIT: \\{.*\"operation\":"
                                                   "\"preview\".*\\}")))
      << message;

  // No logger at the socket: the read is done, then reported as unrecorded.
  r = box.Run({"preview", "-o", "yaml"}, "", {{"QUARVEL_AUDIT_SYSLOG_SOCKET", box.Path("none")}});
  // A missing socket still lets the preview print its manifest, but the run exits with 1.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("kind: Deployment"), std::string::npos);
  EXPECT_NE(r.err.find("Error: audit trail unavailable: connect " + box.Path("none") +
                       ": no such file or directory; the preview was not recorded\n"),
            std::string::npos)
      << r.err;
}

TEST(AuditTrailTest, ARefusedDeployIsRecorded) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", kSmallProject);
  box.WriteFile("audit-config.yaml", "enabled: true\nloglevel: request\ndestination: file\n");
  // Negative replicas fail validation, so the deploy is refused after being logged as started.
  RunResult r = box.Run({"deploy", "--force", "--set", "deployment.replicas=-5"});
  EXPECT_EQ(r.exitCode, 1);
  std::string log = box.ReadFile("quarvel-audit.log");
  std::vector<std::string> lines;
  // Splits on '\n'; any text after the last newline is dropped.
  for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
    lines.push_back(log.substr(at, nl - at));
  }
  ASSERT_EQ(lines.size(), 2u) << log;
  EXPECT_NE(lines[0].find(R"("status":"started","details":"deploy started")"), std::string::npos);
  EXPECT_NE(lines[0].find(R"("application":"shop-api")"), std::string::npos);
  EXPECT_NE(lines[1].find("\"status\":\"refused\",\"details\":\"invalid configuration: 1 error "
                          "(see quarvel validate)\""),
            std::string::npos)
      << lines[1];
}

// A refusal's text runs over two lines; the table keeps one line per event
// and shows the break, and any control character, escaped.
TEST(AuditTrailTest, LogTableKeepsOneLinePerEvent) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", kSmallProject);
  box.WriteFile("audit-config.yaml", "enabled: true\nloglevel: request\ndestination: file\n");
  // A prod deploy is refused even with --force, and its message contains a newline.
  ASSERT_EQ(box.Run({"deploy", "--env", "prod", "--force"}).exitCode, 1);
  RunResult r = box.Run({"audit", "log"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Three newlines: a header plus one line for each of the two events (started and refused).
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  // The embedded newline appears as the literal text \x0a.
  EXPECT_NE(
      r.out.find("❌ Use pipeline for production deployments\\x0aℹ️  prod deploys from a "
                 "pipeline"),
      std::string::npos)
      << r.out;
}

TEST(AuditTrailTest, VerifyAndLogReadTheFile) {
  Sandbox box;
  box.WriteFile("project-ci.yaml", kSmallProject);
  detailedTo(box, "file");
  // Three previews give three events, with staging only in the second.
  for (const char* env : {"dev", "staging", "dev"}) {
    ASSERT_EQ(box.Run({"preview", "-o", "yaml", "--env", env}).exitCode, 0);
  }
  // The log is created with 0600 whatever the umask.
  EXPECT_EQ(box.Mode("quarvel-audit.log"), 0600u);
  RunResult r = box.Run({"audit", "verify"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("✅ quarvel-audit.log: 3 events, the hash chain "
                                                 "is intact\n🔗 SHA-256 of the last line: "
                                                 "[0-9a-f]{64}\n")))
      << r.out;

  r = box.Run({"audit", "log", "--env", "staging", "-o", "json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Filtering by staging leaves exactly one JSON object.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), 1) << r.out;
  EXPECT_NE(r.out.find("\"environment\": \"staging\""), std::string::npos) << r.out;
  r = box.Run({"audit", "log", "--since", "1h", "--operation", "preview"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("TIME  "));
  // Four newlines: the header line plus the three preview events.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;

  std::string text = box.ReadFile("quarvel-audit.log");
  text.replace(text.find("\"staging\""), 9, "\"QA\"");
  box.WriteFile("edited.log", text);
  r = box.Run({"audit", "verify", "edited.log"});
  EXPECT_EQ(r.exitCode, 1);
  // The verification failure goes to stdout with exit code 1, and stderr stays empty.
  EXPECT_EQ(r.out, "❌ edited.log: line 2 was changed: line 3 does not hold its hash\n");
  EXPECT_EQ(r.err, "");
}

TEST(AuditCommandTest, GeneratePrintsTheSameManifestForEveryPolicy) {
  Sandbox box;
  // The manifest is identical for every policy; only the summary line names the policy.
  for (const std::string policy : {"sox", "pci", "gdpr"}) {
    RunResult r = box.Run({"audit", "generate", "--policy", policy});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kPolicyManifest) + "\n📊 Generated " + policy +
                         " compliance audit policy\n");
  }
}

TEST(AuditCommandTest, GenerateTakesStandardNamesInAnyCase) {
  Sandbox box;
  // Upper case is accepted, and the summary echoes the name as typed.
  RunResult r = box.Run({"audit", "generate", "--policy", "SOX", "--output", "audit-policy.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "✅ Audit policy manifest written to audit-policy.yaml\n"
            "📊 Generated SOX compliance audit policy\n");
}

TEST(AuditCommandTest, GenerateWritesTheManifestToOutputFile) {
  Sandbox box;
  RunResult r = box.Run({"audit", "generate", "--policy", "pci", "--output", "audit-policy.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "✅ Audit policy manifest written to audit-policy.yaml\n"
            "📊 Generated pci compliance audit policy\n");
  std::string written = box.ReadFile("audit-policy.yaml");
  // The size check catches an added trailing newline, since the file carries none, unlike stdout.
  EXPECT_EQ(written.size(), 750u);
  EXPECT_EQ(written, kPolicyManifest);
  // A new manifest gets 0644 minus the umask, unlike the 0666 of the settings file.
  EXPECT_EQ(box.Mode("audit-policy.yaml"), 0644 & ~ProcessUmask());
}

TEST(AuditCommandTest, GenerateFailures) {
  Sandbox box;
  // Without --policy, generate fails.
  ExpectFailure(box.Run({"audit", "generate"}), "compliance policy is required");
  ExpectFailure(box.Run({"audit", "generate", "--policy", "hipaa", "--output", "x.yaml"}),
                "unsupported compliance policy: hipaa (known: sox, pci, gdpr)");
  // An unsupported policy fails before any output file is created.
  EXPECT_FALSE(box.Exists("x.yaml"));
  // A missing parent directory makes the write fail, with nothing printed on stdout.
  RunResult r = box.Run({"audit", "generate", "--policy", "sox", "--output", "missing/x.yaml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: failed to write output file: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(AuditCommandTest, TestLogsThreeSampleEventsInTheLocalZone) {
  struct Case {
    const char* tz;
    const char* offset;  // regex for the zone part of the timestamp
  };
  // POSIX TZ signs are inverted: "IST-5:30" is UTC+05:30 and "AST4" is UTC-04:00, so the
  // timestamp's offset must follow the zone.
  for (const Case c :
       {Case{"UTC", "Z"}, Case{"IST-5:30", R"(\+05:30)"}, Case{"AST4", R"(-04:00)"}}) {
    SCOPED_TRACE(c.tz);
    Sandbox box;
    // The file is disabled, yet the three events are still printed.
    box.WriteFile("audit-config.yaml", "enabled: false\n");  // not consulted
    RunResult r = box.Run({"audit", "test"}, "", {{"TZ", c.tz}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Fractional seconds are optional, at most nine digits, and must not end in 0, so trailing
    // zeros are trimmed.
    std::string ts =
        std::string(R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?)") + c.offset +
        "\"";
    std::string line = "AUDIT: \\{" + ts +
                       R"(,"user_id":"test-user","operation":"%s","resource":"my-app",)"
                       R"("status":"%s","details":"%s","compliance_tag":"%s"\}\n)";
    auto event = [&](const char* op, const char* status, const char* details, const char* tag) {
      std::string l = line;
      // Fills the four %s placeholders in order: operation, status, details, compliance tag.
      for (const char* v : {op, status, details, tag}) l.replace(l.find("%s"), 2, v);
      return l;
    };
    std::regex want(
        "🧪 Testing audit logging\\.\\.\\.\n\n" +
        event("deploy", "success", "Deployed application with SOX compliance template",
              "SOX-CRITICAL") +
        event("view", "success", "Viewed application configuration", "SOX-READ") +
        event("delete", "failed", "Deletion blocked by compliance policy", "SOX-CRITICAL") +
        "\n✅ Audit logging test completed successfully\n"
        "📊 Generated 3 test audit events\n");
    // regex_match requires the whole output to match, with no extra lines.
    EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
  }
}

TEST(AuditCommandTest, GroupAloneShowsItsHelp) {
  Sandbox box;
  RunResult r = box.Run({"audit"});
  // The bare group prints its help and exits with 0.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with(
      "📊 Configure audit logging and compliance tracking\n\n"
      "This command helps you configure comprehensive audit logging for compliance\n"
      "requirements such as SOX, PCI-DSS, and other regulatory standards.\n\n"
      "Examples:\n"
      "  quarvel audit enable --retention 7y\n"
      "  quarvel audit configure --level detailed\n"
      "  quarvel audit generate --policy sox\n"))
      << r.out;
  // The help text must also list the test subcommand.
  EXPECT_NE(r.out.find("test"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::testing
