#include "credentials/credentials.hpp"

#include <cstdlib>
#include <utility>

#include "credentials/secret_service.hpp"
#include "credentials/session_bus.hpp"

namespace sorvo::credentials {
namespace {

errors::Result<std::string> storedToken(Keyring& keyring, const char* user) {
  auto token = keyring.get(kServiceName, user);
  if (!token.ok() && errors::is(token.error(), ErrNotFound)) return ErrNotLoggedIn;
  return token;
}

errors::Status removeEntry(Keyring& keyring, const char* user) {
  auto removed = keyring.remove(kServiceName, user);
  if (!removed.ok() && errors::is(removed.error(), ErrNotFound)) return {};
  return removed;
}

}  // namespace

std::string FromEnv() {
  const char* token = std::getenv("SORVO_TOKEN");
  return token != nullptr ? token : "";
}

errors::Result<std::string> AccessToken(Keyring& keyring) {
  if (std::string token = FromEnv(); !token.empty()) return token;
  return storedToken(keyring, kAccessTokenUser);
}

errors::Result<std::string> RefreshToken(Keyring& keyring) {
  return storedToken(keyring, kRefreshTokenUser);
}

errors::Status Store(Keyring& keyring, const std::string& access, const std::string& refresh) {
  SORVO_TRY(keyring.set(kServiceName, kAccessTokenUser, access));
  return keyring.set(kServiceName, kRefreshTokenUser, refresh);
}

errors::Status Clear(Keyring& keyring) {
  SORVO_TRY(removeEntry(keyring, kAccessTokenUser));
  return removeEntry(keyring, kRefreshTokenUser);
}

namespace {

// Runs `op` against the Secret Service on the process's shared session bus.
template <class Op>
auto withSessionKeyring(const cancel::Context* ctx, Op op)
    -> decltype(op(std::declval<Keyring&>())) {
  SORVO_TRY_ASSIGN(Bus * bus, sharedSessionBus());
  SecretServiceKeyring keyring(*bus, ctx);
  return op(keyring);
}

}  // namespace

errors::Result<std::string> AccessToken(const cancel::Context* ctx) {
  // A token from the environment needs no bus at all.
  if (std::string token = FromEnv(); !token.empty()) return token;
  return withSessionKeyring(ctx, [](Keyring& k) { return AccessToken(k); });
}

errors::Result<std::string> RefreshToken(const cancel::Context* ctx) {
  return withSessionKeyring(ctx, [](Keyring& k) { return RefreshToken(k); });
}

errors::Status Store(const std::string& access, const std::string& refresh,
                     const cancel::Context* ctx) {
  return withSessionKeyring(ctx, [&](Keyring& k) { return Store(k, access, refresh); });
}

errors::Status Clear(const cancel::Context* ctx) {
  return withSessionKeyring(ctx, [](Keyring& k) { return Clear(k); });
}

}  // namespace sorvo::credentials
