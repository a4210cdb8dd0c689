// The auth command group: saves SSO and LDAP settings and emits the SSO
// manifest template.
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cmd/commands.hpp"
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

Status runAuthConfigure(cli::Command& cmd, const std::vector<std::string>& /*args*/) {
  auth::SSOConfig config;
  config.Provider = cmd.GetString("provider");
  if (config.Provider.empty()) return Error("SSO provider is required");
  config.ClientID = cmd.GetString("client-id");
  config.ClientSecret = cmd.GetString("client-secret");
  config.Domain = cmd.GetString("domain");
  config.RedirectURL = cmd.GetString("redirect-url");
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  if (Status st = saveSettings(kAuthConfigFile, text, true); !st) return st;
  // The client id and secret stay out of the output.
  fmt::print("✅ SSO configuration saved to {}\n", kAuthConfigFile);
  fmt::print("📋 Provider: {}\n", config.Provider);
  fmt::print("🌐 Domain: {}\n", config.Domain);
  return Ok();
}

Status runAuthLDAP(cli::Command& cmd, const std::vector<std::string>& /*args*/) {
  auth::LDAPConfig config;
  config.Server = cmd.GetString("server");
  if (config.Server.empty()) return Error("LDAP server is required");
  config.Port = cmd.GetInt("port");
  config.BaseDN = cmd.GetString("base-dn");
  config.UserFilter = cmd.GetString("user-filter");
  config.GroupFilter = cmd.GetString("group-filter");
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  if (Status st = saveSettings(kLDAPConfigFile, text, false); !st) return st;
  fmt::print("✅ LDAP configuration saved to {}\n", kLDAPConfigFile);
  fmt::print("🌐 Server: {}:{}\n", config.Server, config.Port);
  fmt::print("📋 Base DN: {}\n", config.BaseDN);
  return Ok();
}

Status runAuthGenerate(cli::Command& cmd, const std::vector<std::string>& /*args*/) {
  if (cmd.GetString("provider").empty()) return Error("SSO provider is required");
  std::string output = cmd.GetString("output");
  if (output.empty()) {
    fmt::print("{}\n", kSSOManifest);
    return Ok();
  }
  Status st = fsutil::WriteFileAtomic(output, kSSOManifest, 0644);
  if (!st) return st.error().wrap("failed to write output file");
  fmt::print("✅ SSO manifest written to {}\n", output);
  return Ok();
}

std::unique_ptr<cli::Command> newAuthConfigureCommand() {
  auto cmd = std::make_unique<cli::Command>("configure", "Configure SSO provider settings");
  cmd->AddString("provider", 0, "", "SSO provider (okta, azure-ad, google, github)")
      .Values(kProviders);
  cmd->AddString("client-id", 0, "", "OAuth client ID");
  cmd->AddString("client-secret", 0, "", "OAuth client secret");
  cmd->AddString("domain", 0, "", "SSO domain");
  cmd->AddString("redirect-url", 0, "", "OAuth redirect URL");
  cmd->SetHandler(runAuthConfigure);
  return cmd;
}

std::unique_ptr<cli::Command> newAuthLDAPCommand() {
  auto cmd = std::make_unique<cli::Command>("ldap", "Configure LDAP authentication");
  cmd->AddString("server", 0, "", "LDAP server hostname");
  cmd->AddInt("port", 0, 389, "LDAP server port");
  cmd->AddString("base-dn", 0, "", "Base Distinguished Name");
  cmd->AddString("user-filter", 0, "(uid=%s)", "User search filter");
  cmd->AddString("group-filter", 0, kDefaultGroupFilter, "Group search filter");
  cmd->SetHandler(runAuthLDAP);
  return cmd;
}

std::unique_ptr<cli::Command> newAuthGenerateCommand() {
  auto cmd = std::make_unique<cli::Command>("generate", "Generate authentication manifests");
  cmd->AddString("provider", 0, "", "SSO provider to generate manifests for").Values(kProviders);
  cmd->AddString("output", 0, "", "Output file path (default: stdout)").Files();
  cmd->SetHandler(runAuthGenerate);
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
