// Single sign-on and LDAP settings records, saved by the auth commands under
// their field names in lower case; the commands that save them are in
// commands.hpp.
#pragma once

#include <cstdint>
#include <string>

#include "internal/reflect/reflect.hpp"

namespace quarvel::auth {

// Settings of an OAuth identity provider. ClientSecret is a secret: it is
// only ever written to an owner-only file, never printed.
struct SSOConfig {
  std::string Provider;
  std::string ClientID;
  std::string ClientSecret;
  std::string Domain;
  std::string RedirectURL;

  static const reflect::Type& Reflect();
};

// Settings of an LDAP directory. The filters keep their "%s" marks as typed.
struct LDAPConfig {
  std::string Server;
  std::int64_t Port = 0;
  std::string BaseDN;
  std::string UserFilter;
  std::string GroupFilter;

  static const reflect::Type& Reflect();
};

}  // namespace quarvel::auth
