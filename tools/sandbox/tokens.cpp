/*
 * Keeps live tokens in two maps: access token to expiry, and refresh token to its user and access
 * token. issue() fills both and revoke() empties both, so a refresh is a revoke followed by an
 * issue.
 */
#include "sandbox/tokens.hpp"

#include <strings.h>

#include "sandbox/secrets.hpp"

namespace sorvo::sandbox {

std::string_view bearerToken(std::string_view authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  // The size test refuses a bare "Bearer " and keeps the comparison inside the view.
  if (authorization.size() <= kScheme.size() ||
      ::strncasecmp(authorization.data(), kScheme.data(), kScheme.size()) != 0) {
    return {};
  }
  return authorization.substr(kScheme.size());
}

TokenPair TokenStore::issue(const std::string& userId, TimePoint now) {
  TokenPair pair{randomToken("sbx_at_"), randomToken("sbx_rt_"), m_ttl.count()};
  m_access[pair.access] = now + m_ttl;
  m_refresh[pair.refresh] = Refresh{userId, pair.access};
  return pair;
}

TokenCheck TokenStore::check(std::string_view authorization, TimePoint now) const {
  if (authorization.empty()) return TokenCheck::Missing;
  const std::string token(bearerToken(authorization));
  if (token.empty()) return TokenCheck::Unknown;
  auto it = m_access.find(token);
  if (it == m_access.end()) return TokenCheck::Unknown;
  // The expiry moment itself counts as expired.
  return now >= it->second ? TokenCheck::Expired : TokenCheck::Valid;
}

std::optional<TokenPair> TokenStore::refresh(const std::string& refreshToken, TimePoint now) {
  auto it = m_refresh.find(refreshToken);
  if (it == m_refresh.end()) return std::nullopt;
  // Copied because revoke() erases the entry that holds it.
  const std::string userId = it->second.userId;
  revoke(refreshToken);
  return issue(userId, now);
}

bool TokenStore::revoke(const std::string& refreshToken) {
  auto it = m_refresh.find(refreshToken);
  if (it == m_refresh.end()) return false;
  // Must come first: the access token's name is read from the entry erased next.
  m_access.erase(it->second.access);
  m_refresh.erase(it);
  return true;
}

}  // namespace sorvo::sandbox
