#include "internal/auth/commands.hpp"

#include <string_view>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/fsutil/fsutil.hpp"
#include "internal/yaml/yaml.hpp"

namespace quarvel::auth {

namespace {

constexpr const char* kAuthConfigFile = "auth-config.yaml";
constexpr const char* kLDAPConfigFile = "ldap-config.yaml";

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

}  // namespace

std::vector<std::string> Providers() { return {"okta", "azure-ad", "google", "github"}; }

Status RunConfigure(std::ostream& out, const SSOConfig& config) {
  if (config.Provider.empty()) return Error("SSO provider is required");
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  if (Status st = saveSettings(kAuthConfigFile, text, true); !st) return st;
  // The client id and secret stay out of the output.
  fmt::print(out, "✅ SSO configuration saved to {}\n", kAuthConfigFile);
  fmt::print(out, "📋 Provider: {}\n", config.Provider);
  fmt::print(out, "🌐 Domain: {}\n", config.Domain);
  return Ok();
}

Status RunLDAP(std::ostream& out, const LDAPConfig& config) {
  if (config.Server.empty()) return Error("LDAP server is required");
  std::string text = yaml::WriteRecord(config, yaml::WriteOptions{.lowerCaseFieldNames = true});
  if (Status st = saveSettings(kLDAPConfigFile, text, false); !st) return st;
  fmt::print(out, "✅ LDAP configuration saved to {}\n", kLDAPConfigFile);
  fmt::print(out, "🌐 Server: {}:{}\n", config.Server, config.Port);
  fmt::print(out, "📋 Base DN: {}\n", config.BaseDN);
  return Ok();
}

Status RunGenerate(std::ostream& out, const GenerateRequest& request) {
  if (request.provider.empty()) return Error("SSO provider is required");
  const std::string& output = request.output;
  if (output.empty()) {
    fmt::print(out, "{}\n", kSSOManifest);
    return Ok();
  }
  Status st = fsutil::WriteFileAtomic(output, kSSOManifest, 0644);
  if (!st) return st.error().wrap("failed to write output file");
  fmt::print(out, "✅ SSO manifest written to {}\n", output);
  return Ok();
}

}  // namespace quarvel::auth
