// What the auth commands do: save the SSO and LDAP settings and write the
// SSO manifest template. Each writes its lines to `out`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "internal/auth/auth.hpp"
#include "internal/errors/error.hpp"

namespace quarvel::auth {

// `auth configure`: the SSO settings saved to auth-config.yaml, owner-only
// (the secret stays out of the output). Fails with "SSO provider is
// required" when the provider is empty.
Status RunConfigure(std::ostream& out, const SSOConfig& config);

// `auth ldap`: the LDAP settings saved to ldap-config.yaml. Fails with "LDAP
// server is required" when the server is empty.
Status RunLDAP(std::ostream& out, const LDAPConfig& config);

// `auth generate`: the SSO manifest template, printed or written to `output`.
struct GenerateRequest {
  std::string provider;
  std::string output;
};
Status RunGenerate(std::ostream& out, const GenerateRequest& request);

// The SSO providers that completion offers.
std::vector<std::string> Providers();

}  // namespace quarvel::auth
