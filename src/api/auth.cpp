// The token endpoints of the device authorization flow and the signed-in user.
#include <cctype>

#include "api/client.hpp"
#include "api/device_errors.hpp"
#include "api/endpoint.hpp"

namespace sorvo::api {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char of 0x80 and above may be.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The device-flow answers the login polls on, in place of the API error.
errors::Error mapDeviceFlowError(const errors::Error& err) {
  // An error that holds no API error, such as a failed transfer, goes back to the caller
  // unchanged.
  const Error* apiErr = findApiError(err);
  if (!apiErr) return err;
  // The comparison ignores case, so "Slow_Down" also gives ErrSlowDown. An empty or other code
  // falls through to the original error.
  const std::string code = lowerAscii(apiErr->Code);
  if (code == "authorization_pending") return ErrAuthorizationPending;
  if (code == "slow_down") return ErrSlowDown;
  if (code == "expired_token") return ErrDeviceCodeExpired;
  return err;
}

}  // namespace

errors::Result<Fetched<api::DeviceCode>> Client::DeviceCode(const cancel::Context& ctx) {
  api::DeviceCode out;
  auto doc =
      doRequest(ctx, "POST", "/auth/device/code", {}, false, std::nullopt, endpoint::into(out));
  return endpoint::fetched(std::move(doc), std::move(out));
}

errors::Result<Fetched<Tokens>> Client::DeviceToken(const cancel::Context& ctx,
                                                    std::string_view deviceCode) {
  Tokens out;
  SORVO_TRY_ASSIGN(std::string body, endpoint::objectWith("device_code", deviceCode));
  auto doc =
      doRequest(ctx, "POST", "/auth/device/token", {}, false, std::move(body), endpoint::into(out));
  // The mapping has to come before fetched, so that a login loop can tell "keep polling" from a
  // real failure.
  if (!doc.ok()) return mapDeviceFlowError(doc.error());
  return endpoint::fetched(std::move(doc), std::move(out));
}

errors::Result<Fetched<Tokens>> Client::RefreshToken(const cancel::Context& ctx,
                                                     std::string_view refreshToken) {
  Tokens out;
  SORVO_TRY_ASSIGN(std::string body, endpoint::objectWith("refresh_token", refreshToken));
  // Passing false keeps a 401 from this endpoint from calling Refresh, which could otherwise start
  // a renewal inside a renewal.
  auto doc = doRequest(ctx, "POST", "/auth/refresh-token", {}, false, std::move(body),
                       endpoint::into(out));
  return endpoint::fetched(std::move(doc), std::move(out));
}

errors::Status Client::Logout(const cancel::Context& ctx, std::string_view refreshToken) {
  SORVO_TRY_ASSIGN(std::string body, endpoint::objectWith("refresh_token", refreshToken));
  // With a null target the answer is not decoded: a status below 400 is enough for success.
  SORVO_TRY(doRequest(ctx, "POST", "/auth/logout", {}, false, std::move(body), nullptr));
  return {};
}

errors::Result<Fetched<User>> Client::CurrentUser(const cancel::Context& ctx) {
  User out;
  // Going through get allows one token renewal on a 401, unlike the token endpoints above.
  auto doc = get(ctx, "/user", {}, endpoint::into(out));
  return endpoint::fetched(std::move(doc), std::move(out));
}

}  // namespace sorvo::api
