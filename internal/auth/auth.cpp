#include "internal/auth/auth.hpp"

namespace quarvel::auth {

// Neither record has keys of its own: the keys given are the lower-case field
// names under which the side files store them.

const reflect::Type& SSOConfig::Reflect() {
  static const reflect::Type type = reflect::MakeRecord(
      "auth.SSOConfig",
      {reflect::MakeField<&SSOConfig::Provider>("Provider", "provider"),
       reflect::MakeField<&SSOConfig::ClientID>("ClientID", "clientid"),
       reflect::MakeField<&SSOConfig::ClientSecret>("ClientSecret", "clientsecret"),
       reflect::MakeField<&SSOConfig::Domain>("Domain", "domain"),
       reflect::MakeField<&SSOConfig::RedirectURL>("RedirectURL", "redirecturl")});
  return type;
}

const reflect::Type& LDAPConfig::Reflect() {
  static const reflect::Type type = reflect::MakeRecord(
      "auth.LDAPConfig",
      {reflect::MakeField<&LDAPConfig::Server>("Server", "server"),
       reflect::MakeField<&LDAPConfig::Port>("Port", "port"),
       reflect::MakeField<&LDAPConfig::BaseDN>("BaseDN", "basedn"),
       reflect::MakeField<&LDAPConfig::UserFilter>("UserFilter", "userfilter"),
       reflect::MakeField<&LDAPConfig::GroupFilter>("GroupFilter", "groupfilter")});
  return type;
}

}  // namespace quarvel::auth
