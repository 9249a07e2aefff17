/*
 * Puts the login rules on top of a plain Keyring. Reads go through storedToken and deletions
 * through removeEntry, which treat a missing entry differently: the first turns it into
 * ErrNotLoggedIn, the second into success. Other keyring errors come back unchanged.
 */
#include "credentials/credentials.hpp"

namespace sorvo::credentials {
namespace {

errors::Result<std::string> storedToken(Keyring& keyring, const char* user) {
  auto token = keyring.get(kServiceName, user);
  // errors::is looks through the whole chain, so a wrapped ErrNotFound counts too.
  if (!token.ok() && errors::is(token.error(), ErrNotFound)) return ErrNotLoggedIn;
  return token;
}

errors::Status removeEntry(Keyring& keyring, const char* user) {
  auto removed = keyring.remove(kServiceName, user);
  if (!removed.ok() && errors::is(removed.error(), ErrNotFound)) return {};
  return removed;
}

}  // namespace

std::string FromEnv(const process::LookupEnv& lookup) { return lookup("SORVO_TOKEN"); }

errors::Result<std::string> AccessToken(Keyring& keyring, const process::LookupEnv& lookup) {
  if (std::string token = FromEnv(lookup); !token.empty()) return token;
  return storedToken(keyring, kAccessTokenUser);
}

errors::Result<std::string> RefreshToken(Keyring& keyring) {
  return storedToken(keyring, kRefreshTokenUser);
}

errors::Status Store(Keyring& keyring, const std::string& access, const std::string& refresh) {
  // Returns early on failure, so the refresh entry is written only after the access entry
  // succeeded.
  SORVO_TRY(keyring.set(kServiceName, kAccessTokenUser, access));
  return keyring.set(kServiceName, kRefreshTokenUser, refresh);
}

errors::Status Clear(Keyring& keyring) {
  SORVO_TRY(removeEntry(keyring, kAccessTokenUser));
  return removeEntry(keyring, kRefreshTokenUser);
}

}  // namespace sorvo::credentials
