// What the auth commands do: save the SSO and LDAP settings and write the
// SSO manifest template. Each writes its lines to `out`.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "internal/auth/auth.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::auth {

// `auth configure`: the SSO settings saved to auth-config.yaml, owner-only
// (the secret stays out of the output). The client secret comes from
// `config` or from `clientSecretFile` ("-": `in`), never both. Fails with
// "SSO provider is required" when the provider is empty.
struct ConfigureRequest {
  SSOConfig config;
  std::string clientSecretFile;
};
Status RunConfigure(std::ostream& out, std::istream& in, const ConfigureRequest& request);

// `auth ldap`: the LDAP settings saved to ldap-config.yaml. Fails with "LDAP
// server is required" when the server is empty.
Status RunLDAP(std::ostream& out, const LDAPConfig& config);

// `auth generate`: the SSO manifest template, printed or written to `output`.
// An existing output file is replaced only with `force` (a backup is kept).
struct GenerateRequest {
  std::string provider;
  std::string output;
  bool force = false;
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// The SSO providers that completion offers.
std::vector<std::string> Providers();

}  // namespace quarvel::auth
