// The auth command group: saves SSO and LDAP settings and emits the SSO
// manifest template.
#include <cstdint>
#include <iostream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "cmd/commands.hpp"
#include "cmd/outputfile.hpp"
#include "internal/auth/auth.hpp"
#include "internal/fsutil/fsutil.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::cmd {

namespace {

constexpr const char* kAuthConfigFile = "auth-config.yaml";
constexpr const char* kLDAPConfigFile = "ldap-config.yaml";
// The SSO providers that completion offers.
const std::vector<std::string> kProviders = {"okta", "azure-ad", "google", "github"};
constexpr const char* kDefaultGroupFilter = "(memberOf=cn=%s,ou=groups,dc=example,dc=com)";

// Emitted as it stands for every provider: the placeholders are for the
// user's own templating and are never filled in here.
constexpr std::string_view kSSOManifest = R"(apiVersion: v1
kind: Secret
metadata:
  name: sso-config
  namespace: {{.Namespace}}
type: Opaque
data:
  client-id: {{.ClientID | b64enc}}
  client-secret: {{.ClientSecret | b64enc}}
---
apiVersion: v1
kind: ConfigMap
metadata:
  name: sso-provider
data:
  provider: {{.Provider}}
  domain: {{.Domain}}
  redirect-url: {{.RedirectURL}})";

// Saves a settings file through the safe writer, so a failure never leaves a
// truncated file. With `owner_only` the file is 0600 from the first byte on,
// whatever mode an existing file had. Failures to put bytes into the file
// read as write failures, every other failure as one to create the file.
Status saveSettings(const std::string& path, const std::string& text, bool owner_only) {
  Status st = fsutil::WriteFileAtomic(path, text, owner_only ? 0600 : 0666, owner_only);
  if (st) return Ok();
  if (st.error().kind() == ErrorKind::WriteFailed) return st.error().wrap("failed to write config");
  return st.error().wrap("failed to create config file");
}

// The fields of the auth commands' options; each command declares the ones
// it has.
struct AuthFlags {
  std::string provider;
  std::string clientID;
  std::string clientSecret;
  std::string clientSecretFile;
  std::string domain;
  std::string redirectURL;
  std::string server;
  std::int64_t port = 389;
  std::string baseDN;
  std::string userFilter = "(uid=%s)";
  std::string groupFilter = kDefaultGroupFilter;
  std::string output;
  bool force = false;
};

// The largest client secret file taken: a secret is a line, and the reader
// must not be pointed at something without end.
constexpr std::size_t kMaxSecretSize = std::size_t{64} * 1024;

// The client secret from a file, or from standard input for "-", so that it
// never stands on a command line where ps and the shell history see it. One
// line break at the end (as echo and editors leave) is not part of it.
Result<std::string> readClientSecret(const std::string& from) {
  std::string secret;
  if (from == "-") {
    std::istreambuf_iterator<char> it(std::cin), end;
    for (; it != end && secret.size() <= kMaxSecretSize; ++it) secret += *it;
    if (secret.size() > kMaxSecretSize) {
      return Error("--client-secret-file -: the secret is larger than 64 KiB",
                   ErrorKind::InvalidInput);
    }
  } else {
    auto read = fsutil::ReadFile(from, kMaxSecretSize);
    if (!read) return read.error().wrap("--client-secret-file");
    secret = std::move(*read);
  }
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return secret;
}

Status runAuthConfigure(cli::Command& cmd, const AuthFlags& flags) {
  std::ostream& out = cmd.Out();
  auth::SSOConfig config;
  config.Provider = flags.provider;
  if (config.Provider.empty()) return Error("SSO provider is required");
  config.ClientID = flags.clientID;
  config.ClientSecret = flags.clientSecret;
  if (!flags.clientSecretFile.empty()) {
    if (!flags.clientSecret.empty()) {
      return Error("--client-secret and --client-secret-file cannot be used together",
                   ErrorKind::InvalidInput);
    }
    auto secret = readClientSecret(flags.clientSecretFile);
    if (!secret) return secret.error();
    config.ClientSecret = std::move(*secret);
  }
  config.Domain = flags.domain;
  config.RedirectURL = flags.redirectURL;
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  if (Status st = saveSettings(kAuthConfigFile, text, true); !st) return st;
  // The client id and secret stay out of the output.
  fmt::print(out, "✅ SSO configuration saved to {}\n", kAuthConfigFile);
  fmt::print(out, "📋 Provider: {}\n", config.Provider);
  fmt::print(out, "🌐 Domain: {}\n", config.Domain);
  return Ok();
}

Status runAuthLDAP(cli::Command& cmd, const AuthFlags& flags) {
  std::ostream& out = cmd.Out();
  auth::LDAPConfig config;
  config.Server = flags.server;
  if (config.Server.empty()) return Error("LDAP server is required");
  config.Port = flags.port;
  config.BaseDN = flags.baseDN;
  config.UserFilter = flags.userFilter;
  config.GroupFilter = flags.groupFilter;
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  if (Status st = saveSettings(kLDAPConfigFile, text, false); !st) return st;
  fmt::print(out, "✅ LDAP configuration saved to {}\n", kLDAPConfigFile);
  fmt::print(out, "🌐 Server: {}:{}\n", config.Server, config.Port);
  fmt::print(out, "📋 Base DN: {}\n", config.BaseDN);
  return Ok();
}

Status runAuthGenerate(cli::Command& cmd, const AuthFlags& flags) {
  std::ostream& out = cmd.Out();
  if (flags.provider.empty()) return Error("SSO provider is required");
  const std::string& output = flags.output;
  if (output.empty()) {
    fmt::print(out, "{}\n", kSSOManifest);
    return Ok();
  }
  if (Status st = WriteOutputFile(out, output, kSSOManifest, flags.force); !st) return st;
  fmt::print(out, "✅ SSO manifest written to {}\n", output);
  return Ok();
}

// Runs `run` with the fields that the command's options are bound to.
void setHandler(cli::Command& cmd, const std::shared_ptr<AuthFlags>& flags,
                Status (*run)(cli::Command&, const AuthFlags&)) {
  cmd.SetHandler([flags, run](cli::Command& self, const std::vector<std::string>&) {
    return run(self, *flags);
  });
}

std::unique_ptr<cli::Command> newAuthConfigureCommand() {
  auto cmd = std::make_unique<cli::Command>("configure", "Configure SSO provider settings");
  auto flags = std::make_shared<AuthFlags>();
  cmd->AddString("provider", 0, flags->provider, "SSO provider (okta, azure-ad, google, github)")
      .Values(kProviders);
  cmd->AddString("client-id", 0, flags->clientID, "OAuth client ID");
  cmd->AddString("client-secret", 0, flags->clientSecret, "OAuth client secret");
  cmd->AddString("client-secret-file", 0, flags->clientSecretFile,
                 "File holding the OAuth client secret (- for standard input)")
      .Files();
  cmd->AddString("domain", 0, flags->domain, "SSO domain");
  cmd->AddString("redirect-url", 0, flags->redirectURL, "OAuth redirect URL");
  setHandler(*cmd, flags, runAuthConfigure);
  return cmd;
}

std::unique_ptr<cli::Command> newAuthLDAPCommand() {
  auto cmd = std::make_unique<cli::Command>("ldap", "Configure LDAP authentication");
  auto flags = std::make_shared<AuthFlags>();
  cmd->AddString("server", 0, flags->server, "LDAP server hostname");
  cmd->AddInt("port", 0, flags->port, "LDAP server port");
  cmd->AddString("base-dn", 0, flags->baseDN, "Base Distinguished Name");
  cmd->AddString("user-filter", 0, flags->userFilter, "User search filter");
  cmd->AddString("group-filter", 0, flags->groupFilter, "Group search filter");
  setHandler(*cmd, flags, runAuthLDAP);
  return cmd;
}

std::unique_ptr<cli::Command> newAuthGenerateCommand() {
  auto cmd = std::make_unique<cli::Command>("generate", "Generate authentication manifests");
  auto flags = std::make_shared<AuthFlags>();
  cmd->AddString("provider", 0, flags->provider, "SSO provider to generate manifests for")
      .Values(kProviders);
  cmd->AddString("output", 0, flags->output, "Output file path (default: stdout)").Files();
  cmd->AddBool("force", 0, flags->force, "Replace an existing output file (a backup is kept)");
  setHandler(*cmd, flags, runAuthGenerate);
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewAuthCommand() {
  auto cmd = std::make_unique<cli::Command>(
      "auth", "🔐 Configure authentication and SSO integration",
      "🔐 Configure authentication and SSO integration\n\n"
      "This command helps you configure Single Sign-On (SSO) and LDAP authentication\n"
      "for your applications with enterprise identity providers.\n\n"
      "Examples:\n"
      "  quarvel auth configure --provider okta\n"
      "  quarvel auth ldap --server ldap.example.com\n"
      "  quarvel auth generate --provider azure-ad");
  cmd->AddCommand(newAuthConfigureCommand());
  cmd->AddCommand(newAuthLDAPCommand());
  cmd->AddCommand(newAuthGenerateCommand());
  return cmd;
}

}  // namespace quarvel::cmd
