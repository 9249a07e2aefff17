#include "credentials/session_store.hpp"

#include "credentials/secret_service.hpp"
#include "credentials/session_bus.hpp"

namespace sorvo::credentials {

SessionStore::SessionStore(process::LookupEnv lookup) : m_lookup(std::move(lookup)) {}

SessionStore::~SessionStore() = default;

errors::Result<Bus*> SessionStore::bus() {
  if (m_bus) return m_bus.get();
  SORVO_TRY_ASSIGN(const std::string address,
                   locateSessionBus(BusLookup::fromEnvironment(m_lookup)));
  SORVO_TRY_ASSIGN(m_bus, Bus::connect(address));
  return m_bus.get();
}

std::string SessionStore::FromEnv() { return credentials::FromEnv(m_lookup); }

errors::Result<std::string> SessionStore::AccessToken(const cancel::Context& ctx) {
  // A token from the environment needs no bus at all.
  if (std::string token = FromEnv(); !token.empty()) return token;
  SORVO_TRY_ASSIGN(Bus * connection, bus());
  SecretServiceKeyring keyring(*connection, &ctx);
  return credentials::AccessToken(keyring, m_lookup);
}

errors::Result<std::string> SessionStore::RefreshToken(const cancel::Context& ctx) {
  SORVO_TRY_ASSIGN(Bus * connection, bus());
  SecretServiceKeyring keyring(*connection, &ctx);
  return credentials::RefreshToken(keyring);
}

errors::Status SessionStore::Store(const std::string& access, const std::string& refresh,
                                   const cancel::Context& ctx) {
  SORVO_TRY_ASSIGN(Bus * connection, bus());
  SecretServiceKeyring keyring(*connection, &ctx);
  return credentials::Store(keyring, access, refresh);
}

errors::Status SessionStore::Clear(const cancel::Context& ctx) {
  SORVO_TRY_ASSIGN(Bus * connection, bus());
  SecretServiceKeyring keyring(*connection, &ctx);
  return credentials::Clear(keyring);
}

}  // namespace sorvo::credentials
