// End-to-end runs of the audit commands.
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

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

TEST(AuditCommandTest, SavesSettingsFile) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string out;
  };
  const std::string defaults =
      "enabled: true\nretention: 7y\nloglevel: request\ndestination: stdout\n";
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
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    Sandbox box;
    RunResult r = box.Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(box.ReadFile("audit-config.yaml"), c.file);
    EXPECT_EQ(box.Mode("audit-config.yaml"), 0666 & ~ProcessUmask());
  }
}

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
  for (const char* level : {"Detailed", "", "verbose"}) {
    Sandbox box;
    box.WriteFile("audit-config.yaml", "keep: me\n");
    RunResult r = box.Run({"audit", "configure", "--level", level});
    ExpectFailure(r, std::string("invalid log level: ") + level +
                         ". Valid levels: [metadata request detailed]");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.ReadFile("audit-config.yaml"), "keep: me\n");
  }
  Sandbox empty;
  RunResult r = empty.Run({"audit", "configure", "--level", "Request"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(empty.Exists("audit-config.yaml"));
}

TEST(AuditCommandTest, GeneratePrintsTheSameManifestForEveryPolicy) {
  Sandbox box;
  for (const std::string policy : {"sox", "pci", "gdpr"}) {
    RunResult r = box.Run({"audit", "generate", "--policy", policy});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kPolicyManifest) + "\n📊 Generated " + policy +
                         " compliance audit policy\n");
  }
}

TEST(AuditCommandTest, GenerateTakesStandardNamesInAnyCase) {
  Sandbox box;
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
  EXPECT_EQ(written.size(), 750u);
  EXPECT_EQ(written, kPolicyManifest);
  EXPECT_EQ(box.Mode("audit-policy.yaml"), 0644 & ~ProcessUmask());
}

TEST(AuditCommandTest, GenerateFailures) {
  Sandbox box;
  ExpectFailure(box.Run({"audit", "generate"}), "compliance policy is required");
  ExpectFailure(box.Run({"audit", "generate", "--policy", "hipaa", "--output", "x.yaml"}),
                "unsupported compliance policy: hipaa (known: sox, pci, gdpr)");
  EXPECT_FALSE(box.Exists("x.yaml"));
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
  for (const Case c :
       {Case{"UTC", "Z"}, Case{"IST-5:30", R"(\+05:30)"}, Case{"AST4", R"(-04:00)"}}) {
    SCOPED_TRACE(c.tz);
    Sandbox box;
    box.WriteFile("audit-config.yaml", "enabled: false\n");  // not consulted
    RunResult r = box.Run({"audit", "test"}, "", {{"TZ", c.tz}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string ts =
        std::string(R"("timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?)") + c.offset +
        "\"";
    std::string line = "AUDIT: \\{" + ts +
                       R"(,"user_id":"test-user","operation":"%s","resource":"my-app",)"
                       R"("status":"%s","details":"%s","compliance_tag":"%s"\}\n)";
    auto event = [&](const char* op, const char* status, const char* details, const char* tag) {
      std::string l = line;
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
    EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
  }
}

TEST(AuditCommandTest, GroupAloneShowsItsHelp) {
  Sandbox box;
  RunResult r = box.Run({"audit"});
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
  EXPECT_NE(r.out.find("test"), std::string::npos);
}

}  // namespace
}  // namespace quarvel::testing
