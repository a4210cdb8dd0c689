#include "internal/auth/commands.hpp"

#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "internal/config/config.hpp"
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

// The largest client secret file taken: a secret is a line, and the reader
// must not be pointed at something without end.
constexpr std::size_t kMaxSecretSize = std::size_t{64} * 1024;

// The client secret from a file, or from `in` for "-", so that it never
// stands on a command line where ps and the shell history see it. One line
// break at the end (as echo and editors leave) is not part of it.
Result<std::string> readClientSecret(const std::string& from, std::istream& in) {
  std::string secret;
  if (from == "-") {
    std::istreambuf_iterator<char> it(in), end;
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

}  // namespace

std::vector<std::string> Providers() { return {"okta", "azure-ad", "google", "github"}; }

Status RunConfigure(std::ostream& out, std::istream& in, const ConfigureRequest& request) {
  SSOConfig config = request.config;
  if (config.Provider.empty()) return Error("SSO provider is required");
  if (!request.clientSecretFile.empty()) {
    if (!config.ClientSecret.empty()) {
      return Error("--client-secret and --client-secret-file cannot be used together",
                   ErrorKind::InvalidInput);
    }
    auto secret = readClientSecret(request.clientSecretFile, in);
    if (!secret) return secret.error();
    config.ClientSecret = std::move(*secret);
  }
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
  if (Status st = config::WriteOutputFile(out, output, kSSOManifest, request.force); !st) {
    return st;
  }
  fmt::print(out, "✅ SSO manifest written to {}\n", output);
  return Ok();
}

}  // namespace quarvel::auth
