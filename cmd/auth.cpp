// The auth command group: saves SSO and LDAP settings and emits the SSO
// manifest template.
#include <iostream>

#include "cmd/commands.hpp"
#include "cmd/handler.hpp"
#include "internal/auth/commands.hpp"

namespace quarvel::cmd {

namespace {

// The flags write straight into request->config, the SSO settings. The secret file path is kept
// beside config in the request, not inside it.
std::unique_ptr<cli::Command> newAuthConfigureCommand() {
  auto cmd = std::make_unique<cli::Command>("configure", "Configure SSO provider settings");
  auto request = std::make_shared<auth::ConfigureRequest>();
  auth::SSOConfig& config = request->config;
  cmd->AddString("provider", 0, config.Provider, "SSO provider (okta, azure-ad, google, github)")
      .Values(auth::Providers());
  cmd->AddString("client-id", 0, config.ClientID, "OAuth client ID");
  cmd->AddString("client-secret", 0, config.ClientSecret, "OAuth client secret");
  // An alternative to --client-secret. With -, RunConfigure reads the secret from the std::cin
  // that the handler passes to it.
  cmd->AddString("client-secret-file", 0, request->clientSecretFile,
                 "File holding the OAuth client secret (- for standard input)")
      .Files();
  cmd->AddString("domain", 0, config.Domain, "SSO domain");
  cmd->AddString("redirect-url", 0, config.RedirectURL, "OAuth redirect URL");
  // std::cin is passed explicitly so RunConfigure can read a secret given as - without reaching
  // for global input itself.
  cmd->SetHandler([request](cli::Command& self, const std::vector<std::string>&) {
    return auth::RunConfigure(self.Out(), std::cin, *request);
  });
  return cmd;
}

// The LDAPConfig itself is the request. Its defaults are set before the flags are bound, so an
// option not given on the command line keeps them.
std::unique_ptr<cli::Command> newAuthLDAPCommand() {
  auto cmd = std::make_unique<cli::Command>("ldap", "Configure LDAP authentication");
  auto config = std::make_shared<auth::LDAPConfig>();
  // 389 is the standard LDAP port. The filters keep their %s placeholder as written here.
  config->Port = 389;
  config->UserFilter = "(uid=%s)";
  config->GroupFilter = "(memberOf=cn=%s,ou=groups,dc=example,dc=com)";
  cmd->AddString("server", 0, config->Server, "LDAP server hostname");
  cmd->AddInt("port", 0, config->Port, "LDAP server port");
  cmd->AddString("base-dn", 0, config->BaseDN, "Base Distinguished Name");
  cmd->AddString("user-filter", 0, config->UserFilter, "User search filter");
  cmd->AddString("group-filter", 0, config->GroupFilter, "Group search filter");
  SetRequestHandler(*cmd, config, auth::RunLDAP);
  return cmd;
}

// The provider choices are the same list configure offers. Output goes to standard output unless
// --output names a file; --force replaces an existing file, and the help text says a backup is
// kept.
std::unique_ptr<cli::Command> newAuthGenerateCommand() {
  auto cmd = std::make_unique<cli::Command>("generate", "Generate authentication manifests");
  auto request = std::make_shared<auth::GenerateRequest>();
  cmd->AddString("provider", 0, request->provider, "SSO provider to generate manifests for")
      .Values(auth::Providers());
  cmd->AddString("output", 0, request->output, "Output file path (default: stdout)").Files();
  cmd->AddBool("force", 0, request->force, "Replace an existing output file (a backup is kept)");
  SetRequestHandler(*cmd, request, auth::RunGenerate);
  return cmd;
}

}  // namespace

// Groups configure, ldap and generate under auth. Each builder owns its own request, so their
// flags do not interact.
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
