// The access and refresh tokens of a login: SORVO_TOKEN for the access
// token, else the desktop keyring (Secret Service on the session bus).
#pragma once

#include <string>

#include "cancel/context.hpp"
#include "credentials/errors.hpp"
#include "credentials/keyring.hpp"
#include "errors/result.hpp"
#include "process/stream.hpp"

namespace sorvo::credentials {

inline constexpr const char* kServiceName = "sorvo-cli";
inline constexpr const char* kAccessTokenUser = "access_token";
inline constexpr const char* kRefreshTokenUser = "refresh_token";

// The credential store as the actions use it. SessionStore is the real one;
// tests bring their own.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // The text of SORVO_TOKEN, empty when unset.
  virtual std::string FromEnv() = 0;
  // SORVO_TOKEN when not empty (the keyring is not contacted), else the
  // stored access token; no stored entry gives ErrNotLoggedIn. `ctx` ends a
  // pending keyring prompt with cancel::ErrCancelled.
  virtual errors::Result<std::string> AccessToken(const cancel::Context& ctx) = 0;
  // The stored refresh token (never the environment); ErrNotLoggedIn when none.
  virtual errors::Result<std::string> RefreshToken(const cancel::Context& ctx) = 0;
  // Stores the access token, then the refresh token; the first failure ends
  // it and nothing is rolled back.
  virtual errors::Status Store(const std::string& access, const std::string& refresh,
                               const cancel::Context& ctx) = 0;
  // Deletes both entries; a missing entry is no failure; the first other
  // failure ends it.
  virtual errors::Status Clear(const cancel::Context& ctx) = 0;
};

// The rules of the store against a given keyring, with SORVO_TOKEN read
// through `lookup`.
std::string FromEnv(const process::LookupEnv& lookup = process::getEnv);
errors::Result<std::string> AccessToken(Keyring& keyring,
                                        const process::LookupEnv& lookup = process::getEnv);
errors::Result<std::string> RefreshToken(Keyring& keyring);
errors::Status Store(Keyring& keyring, const std::string& access, const std::string& refresh);
errors::Status Clear(Keyring& keyring);

}  // namespace sorvo::credentials
