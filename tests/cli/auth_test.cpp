// End-to-end runs of the auth commands.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/harness.hpp"

namespace quarvel::testing {
namespace {

// The text that "auth generate" must emit verbatim, with every {{...}} placeholder left unfilled.
// Standard output gets it plus one trailing newline (see the test at 155); a file gets it without
// one (see 168).
const char* const kSSOManifest =
    "apiVersion: v1\n"
    "kind: Secret\n"
    "metadata:\n"
    "  name: sso-config\n"
    "  namespace: {{.Namespace}}\n"
    "type: Opaque\n"
    "data:\n"
    "  client-id: {{.ClientID | b64enc}}\n"
    "  client-secret: {{.ClientSecret | b64enc}}\n"
    "---\n"
    "apiVersion: v1\n"
    "kind: ConfigMap\n"
    "metadata:\n"
    "  name: sso-provider\n"
    "data:\n"
    "  provider: {{.Provider}}\n"
    "  domain: {{.Domain}}\n"
    "  redirect-url: {{.RedirectURL}}";

// Only --provider is given, so the other four keys are written as quoted empty strings and the
// Domain line ends right after its blank.
TEST(AuthConfigureTest, SavesProviderSettingsOwnerOnly) {
  Sandbox box;
  RunResult r = box.Run({"auth", "configure", "--provider", "okta"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✅ SSO configuration saved to auth-config.yaml\n📋 Provider: okta\n🌐 Domain: \n");
  EXPECT_EQ(
      box.ReadFile("auth-config.yaml"),
      "provider: okta\nclientid: \"\"\nclientsecret: \"\"\ndomain: \"\"\nredirecturl: \"\"\n");
  // The mode is compared with exactly 0600, not masked by the umask as the LDAP file is at 136, so
  // the mode does not follow the process umask.
  EXPECT_EQ(box.Mode("auth-config.yaml"), 0600u);
}

TEST(AuthConfigureTest, SecretReachesOnlyTheOwnerOnlyFile) {
  Sandbox box;
  // A readable 0644 file holding unrelated keys is seeded. The run must replace it whole, with no
  // old key left over, and tighten its mode to 0600.
  box.WriteFile("auth-config.yaml", "provider: old\nsomething: else entirely\nmore: lines\n", 0644);
  RunResult r = box.Run({"auth", "configure", "--provider", "custom", "--client-id", "id-4711",
                         "--client-secret", "s3cr3t-value", "--domain", "corp.example.org",
                         "--redirect-url", "https://app.example.org/callback"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(box.ReadFile("auth-config.yaml"),
            "provider: custom\nclientid: id-4711\nclientsecret: s3cr3t-value\n"
            "domain: corp.example.org\nredirecturl: https://app.example.org/callback\n");
  EXPECT_EQ(box.Mode("auth-config.yaml"), 0600u);
  // Neither the client secret nor the client id may appear on either stream. Only the provider and
  // the domain are echoed.
  for (const std::string& stream : {r.out, r.err}) {
    EXPECT_EQ(stream.find("s3cr3t-value"), std::string::npos) << stream;
    EXPECT_EQ(stream.find("id-4711"), std::string::npos) << stream;
  }
  EXPECT_EQ(r.out,
            "✅ SSO configuration saved to auth-config.yaml\n📋 Provider: custom\n"
            "🌐 Domain: corp.example.org\n");
}

TEST(AuthConfigureTest, SecretFromAFileOrStandardInputStaysOffTheCommandLine) {
  Sandbox box;
  // The secret file ends in a newline, yet the config must hold "from-file-secret" alone, so the
  // trailing newline is stripped.
  box.WriteFile("secret.txt", "from-file-secret\n", 0600);
  RunResult r =
      box.Run({"auth", "configure", "--provider", "okta", "--client-secret-file", "secret.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(box.ReadFile("auth-config.yaml").find("clientsecret: from-file-secret\n"),
            std::string::npos);

  // "-" reads the secret from standard input. This run overwrites the file that the previous run
  // wrote.
  r = box.Run({"auth", "configure", "--provider", "okta", "--client-secret-file", "-"},
              "piped-secret\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(box.ReadFile("auth-config.yaml").find("clientsecret: piped-secret\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("piped-secret"), std::string::npos);

  // A sentinel file is seeded so that both failing runs below can be shown to leave it untouched.
  box.WriteFile("auth-config.yaml", "keep: me\n", 0600);
  ExpectFailure(box.Run({"auth", "configure", "--provider", "okta", "--client-secret", "x",
                         "--client-secret-file", "secret.txt"}),
                "--client-secret and --client-secret-file cannot be used together");
  // A secret file that cannot be opened fails with exit 1. The open error is quoted after the
  // option name.
  r = box.Run({"auth", "configure", "--provider", "okta", "--client-secret-file", "missing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: --client-secret-file: open missing: no such file or directory"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(box.ReadFile("auth-config.yaml"), "keep: me\n");
}

TEST(AuthConfigureTest, ProviderIsRequired) {
  Sandbox box;
  box.WriteFile("auth-config.yaml", "keep: me\n", 0600);
  // A secret without a provider is refused before anything is written.
  RunResult r = box.Run({"auth", "configure", "--client-secret", "s3cr3t"});
  ExpectFailure(r, "SSO provider is required");
  // The refusal prints nothing on standard output and keeps the existing file.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(box.ReadFile("auth-config.yaml"), "keep: me\n");
}

TEST(AuthLDAPTest, SavesDirectorySettings) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string out;
  };
  // The cases are: defaults only (port 389 and both default filters); port 0, a filter holding ":
  // " that the writer single-quotes, an empty group filter stored as "", and a stray positional
  // argument that is ignored; and the server "true", quoted so it stays a string, with a negative
  // port given in --port= form.
  const Case cases[] = {
      {{"auth", "ldap", "--server", "x"},
       "server: x\nport: 389\nbasedn: \"\"\nuserfilter: (uid=%s)\n"
       "groupfilter: (memberOf=cn=%s,ou=groups,dc=example,dc=com)\n",
       "✅ LDAP configuration saved to ldap-config.yaml\n🌐 Server: x:389\n📋 Base DN: \n"},
      {{"auth", "ldap", "--server", "ldap.corp", "--port", "0", "--base-dn", "dc=corp,dc=org",
        "--user-filter", "(uid: %s)", "--group-filter", "", "positional"},
       "server: ldap.corp\nport: 0\nbasedn: dc=corp,dc=org\nuserfilter: '(uid: %s)'\n"
       "groupfilter: \"\"\n",
       "✅ LDAP configuration saved to ldap-config.yaml\n🌐 Server: ldap.corp:0\n"
       "📋 Base DN: dc=corp,dc=org\n"},
      {{"auth", "ldap", "--server", "true", "--port=-636"},
       "server: \"true\"\nport: -636\nbasedn: \"\"\nuserfilter: (uid=%s)\n"
       "groupfilter: (memberOf=cn=%s,ou=groups,dc=example,dc=com)\n",
       "✅ LDAP configuration saved to ldap-config.yaml\n🌐 Server: true:-636\n📋 Base DN: \n"},
  };
  for (const auto& c : cases) {
    // args[3] is the --server value, which labels each case, e.g. "ldap.corp".
    SCOPED_TRACE(c.args[3]);
    Sandbox box;
    // Each case starts from a stale file that must be fully replaced.
    box.WriteFile("ldap-config.yaml", "old: content\n");
    RunResult r = box.Run(c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(box.ReadFile("ldap-config.yaml"), c.file);
  }
  // A fresh sandbox is used so the file is newly created. Its mode is 0666 minus the umask, e.g.
  // 0644 under umask 022.
  Sandbox fresh;
  EXPECT_EQ(fresh.Run({"auth", "ldap", "--server", "x"}).exitCode, 0);
  EXPECT_EQ(fresh.Mode("ldap-config.yaml"), 0666 & ~ProcessUmask());
}

TEST(AuthLDAPTest, RejectsMissingServerAndBadPort) {
  Sandbox box;
  RunResult r = box.Run({"auth", "ldap", "--port", "636"});
  ExpectFailure(r, "LDAP server is required");
  EXPECT_EQ(r.out, "");
  // A non-numeric port fails with exit 1 and no output. Neither failing run leaves a config file
  // behind.
  r = box.Run({"auth", "ldap", "--server", "x", "--port", "ldaps"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(box.Exists("ldap-config.yaml"));
}

TEST(AuthGenerateTest, PrintsTheSameTemplateForEveryProvider) {
  Sandbox box;
  // Both providers print byte-for-byte the same template, so the provider value does not shape the
  // output.
  for (const char* provider : {"okta", "github"}) {
    RunResult r = box.Run({"auth", "generate", "--provider", provider});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kSSOManifest) + "\n");
  }
  // A missing provider is refused even when --output is given, and no file is created.
  ExpectFailure(box.Run({"auth", "generate", "--output", "sso.yaml"}), "SSO provider is required");
  EXPECT_FALSE(box.Exists("sso.yaml"));
}

TEST(AuthGenerateTest, WritesTheTemplateToOutputFile) {
  Sandbox box;
  RunResult r = box.Run({"auth", "generate", "--provider", "azure-ad", "--output", "sso.yaml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "✅ SSO manifest written to sso.yaml\n");
  std::string written = box.ReadFile("sso.yaml");
  // The written file is the template without the newline that standard output adds.
  EXPECT_EQ(written.size(), 336u);
  EXPECT_EQ(written, kSSOManifest);
  // A new manifest file gets 0644 minus the umask, unlike the owner-only auth config.
  EXPECT_EQ(box.Mode("sso.yaml"), 0644 & ~ProcessUmask());

  // A path inside folders that do not exist fails with exit 1 and the write-error prefix; the rest
  // of the message is not pinned.
  r = box.Run({"auth", "generate", "--provider", "okta", "--output", "no/such/dir/sso.yaml"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: failed to write output file: "), std::string::npos) << r.err;
}

TEST(AuthGroupTest, AloneShowsItsHelp) {
  Sandbox box;
  RunResult r = box.Run({"auth"});
  EXPECT_EQ(r.exitCode, 0);
  // Only the start of the help is compared, so the usage and flag lines after the examples may
  // change without failing this test.
  EXPECT_TRUE(r.out.starts_with(
      "🔐 Configure authentication and SSO integration\n\n"
      "This command helps you configure Single Sign-On (SSO) and LDAP authentication\n"
      "for your applications with enterprise identity providers.\n\n"
      "Examples:\n"
      "  quarvel auth configure --provider okta\n"
      "  quarvel auth ldap --server ldap.example.com\n"
      "  quarvel auth generate --provider azure-ad\n"))
      << r.out;
}

}  // namespace
}  // namespace quarvel::testing
