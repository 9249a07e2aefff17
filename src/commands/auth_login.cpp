// `auth login`: the device authorization flow. The service hands out a code,
// the user approves it in the browser, and the command polls until tokens
// are issued.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "api/device_errors.hpp"
#include "commands/auth_helpers.hpp"
#include "commands/groups.hpp"
#include "commands/root.hpp"
#include "text/one_line.hpp"

namespace sorvo::commands {
namespace {

using std::chrono::seconds;

constexpr seconds kDefaultInterval{5};
constexpr seconds kDefaultExpiry{900};
constexpr seconds kSlowDownStep{5};
// Keeps the clock and sleep arithmetic in range whatever the service sends;
// no real wait comes near a century.
constexpr std::int64_t kLongestWait = 100LL * 365 * 24 * 3600;

seconds secondsOr(std::int64_t value, seconds fallback) {
  return value > 0 ? seconds(std::min(value, kLongestWait)) : fallback;
}

void say(Env& env, const std::string& line) { static_cast<void>(env.out.write(line)); }

}  // namespace

errors::Status runAuthLogin(Env& env, const cancel::Context& ctx, const cli::Parsed&) {
  SORVO_TRY_ASSIGN(const config::Config cfg, loadConfig(env));
  // No stored credentials are needed, and none are sent.
  api::Client client;
  client.BaseURL = cfg.APIBase;
  client.HTTPClient = env.http;
  client.Trace = env.trace;

  SORVO_TRY_ASSIGN(const auto fetched, client.DeviceCode(ctx));
  const api::DeviceCode& code = fetched.value;
  const std::string url(code.VerificationURI);
  const std::string deviceCode(code.DeviceCode);

  // The code and the address are the service's text, shown on the terminal.
  say(env, "First copy your one-time code: " + text::oneLine(code.UserCode) + "\n");
  if (stdinIsTTY(env)) {
    say(env,
        "Press Enter to open " + text::oneLine(url) + " in your browser, or open it yourself.\n");
    startBrowserTask(ctx, env.in.fd, url, env.openBrowser, env.err);
  } else {
    say(env, "Open " + text::oneLine(url) + " and enter the code.\n");
  }
  say(env, "Waiting for approval...\n");

  seconds interval = secondsOr(code.Interval, kDefaultInterval);
  const Clock::time_point deadline = env.now() + secondsOr(code.ExpiresIn, kDefaultExpiry);
  // The deadline is looked at only when a cycle starts: a cycle under way
  // still waits, polls and acts on the answer.
  while (env.now() <= deadline) {
    SORVO_TRY(env.sleep(ctx, std::chrono::duration_cast<std::chrono::milliseconds>(interval)));
    auto polled = client.DeviceToken(ctx, deviceCode);
    if (polled.ok()) {
      // A token with a control character would add header lines to every
      // later request: such a pair is not kept.
      SORVO_TRY(api::checkToken(polled->value.AccessToken, "access token"));
      SORVO_TRY(api::checkToken(polled->value.RefreshToken, "refresh token"));
      SORVO_TRY(env.credentials.Store(std::string(polled->value.AccessToken),
                                      std::string(polled->value.RefreshToken), ctx));
      say(env, "Logged in.\n");
      return {};
    }
    const errors::Error& failure = polled.error();
    if (errors::is(failure, api::ErrAuthorizationPending)) continue;
    if (errors::is(failure, api::ErrSlowDown)) {
      interval = std::min(interval + kSlowDownStep, seconds(kLongestWait));
      continue;
    }
    if (errors::is(failure, api::ErrDeviceCodeExpired)) break;
    return failure;
  }
  return errors::message("login timed out: device code expired");
}

}  // namespace sorvo::commands
