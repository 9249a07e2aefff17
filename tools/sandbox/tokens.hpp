// Access and refresh tokens: random opaque texts, an access token expiring
// after a set time, a refresh that rotates the whole pair, and revocation.
// Not thread-safe: the service serialises every call.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

#include "sandbox/clock.hpp"

namespace sorvo::sandbox {

struct TokenPair {
  std::string access;
  std::string refresh;
  std::int64_t expiresIn = 0;  // seconds the access token lives
};

enum class TokenCheck {
  Valid,
  Missing,  // no bearer token at all
  Unknown,  // never issued, revoked, or replaced by a refresh
  Expired,
};

class TokenStore {
 public:
  explicit TokenStore(std::chrono::seconds accessTtl) : m_ttl(accessTtl) {}

  // A new pair for `userId`.
  TokenPair issue(const std::string& userId, TimePoint now);

  // Checks an Authorization header value ("Bearer <token>").
  TokenCheck check(std::string_view authorization, TimePoint now) const;

  // Swaps a live refresh token for a new pair; the old refresh token and the
  // access token issued with it stop working. Nothing for an unknown, used
  // or revoked refresh token.
  std::optional<TokenPair> refresh(const std::string& refreshToken, TimePoint now);

  // Ends the session of `refreshToken`: it and its access token stop working.
  // False when it was not live (which the service does not report).
  bool revoke(const std::string& refreshToken);

 private:
  struct Refresh {
    std::string userId;
    std::string access;  // the access token issued beside it
  };

  std::chrono::seconds m_ttl;
  std::unordered_map<std::string, TimePoint> m_access;  // access token -> expiry
  std::unordered_map<std::string, Refresh> m_refresh;
};

// The token of a "Bearer <token>" header value (scheme matched without regard
// to case); empty when the value has another form.
std::string_view bearerToken(std::string_view authorization);

}  // namespace sorvo::sandbox
