// The access and refresh tokens of a login: SORVO_TOKEN for the access
// token, else the desktop keyring (Secret Service on the session bus).
#pragma once

#include <string>

#include "cancel/context.hpp"
#include "credentials/errors.hpp"
#include "credentials/keyring.hpp"
#include "errors/result.hpp"

namespace sorvo::credentials {

inline constexpr const char* kServiceName = "sorvo-cli";
inline constexpr const char* kAccessTokenUser = "access_token";
inline constexpr const char* kRefreshTokenUser = "refresh_token";

// The text of SORVO_TOKEN, empty when unset.
std::string FromEnv();

// The operations below use the process's shared session-bus connection. A
// `ctx` (may be null) ends a pending keyring prompt with cancel::ErrCancelled.

// SORVO_TOKEN when not empty (the keyring is not contacted), else the stored
// access token; no stored entry gives ErrNotLoggedIn.
errors::Result<std::string> AccessToken(const cancel::Context* ctx = nullptr);
// The stored refresh token (never the environment); ErrNotLoggedIn when none.
errors::Result<std::string> RefreshToken(const cancel::Context* ctx = nullptr);
// Stores the access token, then the refresh token; the first failure ends it
// and nothing is rolled back.
errors::Status Store(const std::string& access, const std::string& refresh,
                     const cancel::Context* ctx = nullptr);
// Deletes both entries; a missing entry is no failure; the first other
// failure ends it.
errors::Status Clear(const cancel::Context* ctx = nullptr);

// The same operations against a given keyring.
errors::Result<std::string> AccessToken(Keyring& keyring);
errors::Result<std::string> RefreshToken(Keyring& keyring);
errors::Status Store(Keyring& keyring, const std::string& access, const std::string& refresh);
errors::Status Clear(Keyring& keyring);

}  // namespace sorvo::credentials
