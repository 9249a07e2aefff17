/*
 * Turns a Call into a Reply under one lock. A table of patterns and methods picks the endpoint, so
 * an unknown path (404) or a wrong method (405) is answered before the bearer token is looked at.
 * Sign-in endpoints work on the device flow and the token store; the rest work on the store, with
 * successful GET replies kept until the store's generation moves. Signing in has a fixed order: a
 * device code is started, the page approves or denies it, and a poll trades the approved code for
 * tokens.
 */
#include "sandbox/service.hpp"

#include <array>
#include <variant>

#include "json/writer.hpp"
#include "sandbox/body.hpp"
#include "sandbox/device_page.hpp"
#include "sandbox/resources.hpp"
#include "sandbox/seed.hpp"

namespace sorvo::sandbox {
namespace {

// The values up to DevicePage are answered by the first switch in route(), the rest by the second.
// A new value needs a route, a case in one of them and a decision in needsToken().
enum class Endpoint {
  DeviceCode,
  DeviceToken,
  Refresh,
  Logout,
  DevicePage,
  User,
  Workspaces,
  Projects,
  Specs,
  Spec,
  LockSpec,
  Requests,
  Request,
  Regenerate,
  Draft,
  Capture,
  Sources,
  IndexSource,
};

// Rows may share a pattern, one for each method. Both /device rows lead to one endpoint, and
// devicePage() tells GET from POST itself.
struct Route {
  std::string_view pattern;  // "{id}" stands for one non-empty path segment
  std::string_view method;
  Endpoint endpoint;
};

// The paths differ in their trailing slash on purpose: "/spec/" lists,
// "/spec" is no endpoint.
constexpr std::array kRoutes = {
    Route{"/auth/device/code", "POST", Endpoint::DeviceCode},
    Route{"/auth/device/token", "POST", Endpoint::DeviceToken},
    Route{"/auth/refresh-token", "POST", Endpoint::Refresh},
    Route{"/auth/logout", "POST", Endpoint::Logout},
    Route{"/device", "GET", Endpoint::DevicePage},
    Route{"/device", "POST", Endpoint::DevicePage},
    Route{"/user", "GET", Endpoint::User},
    Route{"/workspace", "GET", Endpoint::Workspaces},
    Route{"/project", "GET", Endpoint::Projects},
    Route{"/spec/", "GET", Endpoint::Specs},
    Route{"/spec/{id}", "GET", Endpoint::Spec},
    Route{"/spec/{id}", "PATCH", Endpoint::LockSpec},
    Route{"/request/", "GET", Endpoint::Requests},
    Route{"/request/{id}", "GET", Endpoint::Request},
    Route{"/request/{id}/regenerate", "POST", Endpoint::Regenerate},
    Route{"/request/{id}/draft", "POST", Endpoint::Draft},
    Route{"/capture/", "POST", Endpoint::Capture},
    Route{"/source", "GET", Endpoint::Sources},
    Route{"/source/{id}/index", "POST", Endpoint::IndexSource},
};

// Refresh and Logout carry a refresh token in the body instead, so they still work once the access
// token has expired. The default is true so that an endpoint not listed here is guarded.
bool needsToken(Endpoint e) {
  switch (e) {
    case Endpoint::DeviceCode:
    case Endpoint::DeviceToken:
    case Endpoint::Refresh:
    case Endpoint::Logout:
    case Endpoint::DevicePage:
      return false;
    default:
      return true;
  }
}

// True when `path` fits `pattern`; `id` receives the segment of "{id}".
bool fits(std::string_view pattern, std::string_view path, std::string_view& id) {
  const auto hole = pattern.find("{id}");
  if (hole == std::string_view::npos) return pattern == path;
  const std::string_view before = pattern.substr(0, hole);
  const std::string_view after = pattern.substr(hole + 4);
  // With <= the segment can't be empty: "/request/" has 9 characters, as many as the text before
  // the hole in "/request/{id}", so it fits the list route alone. The size test also keeps the
  // subtraction below from wrapping.
  if (path.size() <= before.size() + after.size() || !path.starts_with(before) ||
      !path.ends_with(after)) {
    return false;
  }
  const std::string_view segment =
      path.substr(before.size(), path.size() - before.size() - after.size());
  // "/request/a/draft" also starts with "/request/", but for "/request/{id}" its segment would be
  // "a/draft"; the slash leaves it to the longer pattern.
  if (segment.find('/') != std::string_view::npos) return false;
  // This is a view into the caller's path, so it must not outlive the Call.
  id = segment;
  return true;
}

// The non-empty "refresh_token" of a JSON body: a reply to send instead when
// the body is no object or the token is missing.
std::variant<std::string, Reply> refreshTokenOf(const Call& call) {
  auto body = parseObject(call.body);
  if (!body.ok()) return errorReply(400, "invalid_json", body.error().message());
  auto refresh = textField(*body, "refresh_token");
  if (!refresh || refresh->empty()) {
    return errorReply(400, "invalid_request", "refresh_token is required");
  }
  return std::move(*refresh);
}

// Joins the path and the query fields, a newline before each field, so two filters of one list get
// separate entries. The key names no user: the store has a single one, and the token is checked
// before the lookup.
std::string cacheKey(const Call& call) {
  std::string key = call.path;
  for (const auto& [k, v] : call.query) key += "\n" + k + "=" + v;
  return key;
}

}  // namespace

// Seeding runs in the body, once the members exist, and reads m_clock because the parameter has
// been moved from.
Service::Service(const Settings& settings, Clock clock)
    : m_clock(std::move(clock)),
      m_baseUrl("http://127.0.0.1"),
      m_tokens(settings.tokenTtl),
      m_devices(settings.device) {
  seed(m_store, m_clock(), settings.generatedRequests);
}

// Takes the lock because deviceCode() reads the address while a call is handled.
void Service::setBaseUrl(std::string baseUrl) {
  std::lock_guard lock(m_mutex);
  m_baseUrl = std::move(baseUrl);
}

// The mutex isn't recursive, so nothing reached from route() may call handle() or setBaseUrl().
Reply Service::handle(const Call& call) {
  std::lock_guard lock(m_mutex);
  return route(call);
}

Reply Service::route(const Call& call) {
  const Route* found = nullptr;
  std::string allowed;
  std::string_view id;
  // A row that fits under another method is noted in allowed and the search goes on: DELETE
  // /spec/x passes the GET and PATCH rows and ends with "GET, PATCH". If a later row matches the
  // method, the list is ignored.
  for (const Route& r : kRoutes) {
    std::string_view segment;
    if (!fits(r.pattern, call.path, segment)) continue;
    if (r.method == call.method) {
      found = &r;
      id = segment;
      break;
    }
    allowed += (allowed.empty() ? "" : ", ") + std::string(r.method);
  }
  if (!found && allowed.empty()) {
    return errorReply(404, "not_found", "no endpoint at " + call.path);
  }
  if (!found) {
    Reply r =
        errorReply(405, "method_not_allowed", call.method + " is not allowed on " + call.path);
    r.headers.emplace_back("Allow", allowed);
    return r;
  }

  // One reading of the clock serves the whole call, so the token check and the handler agree on
  // the time.
  const TimePoint now = m_clock();
  if (needsToken(found->endpoint)) {
    if (auto refused = unauthorized(call, now)) return *refused;
  }
  switch (found->endpoint) {
    case Endpoint::DeviceCode:
      return deviceCode(now);
    case Endpoint::DeviceToken:
      return deviceToken(call, now);
    case Endpoint::Refresh:
      return refreshToken(call, now);
    case Endpoint::Logout:
      return logout(call);
    case Endpoint::DevicePage:
      return devicePage(call, now);
    default:
      break;
  }

  const bool cacheable = call.method == "GET";
  const std::string key = cacheable ? cacheKey(call) : std::string();
  if (cacheable) {
    // A write doesn't touch the cache; the next GET sees that the generation moved and drops all
    // entries. This must come before the lookup, or a stale reply could be returned.
    if (m_cacheGeneration != m_store.generation()) {
      m_cache.clear();
      m_cacheGeneration = m_store.generation();
    }
    if (auto hit = m_cache.find(key); hit != m_cache.end()) return hit->second;
  }
  Reply reply;
  switch (found->endpoint) {
    case Endpoint::User:
      reply = currentUser(m_store);
      break;
    case Endpoint::Workspaces:
      reply = listWorkspaces(m_store);
      break;
    case Endpoint::Projects:
      reply = listProjects(m_store, call);
      break;
    case Endpoint::Specs:
      reply = listSpecs(m_store, call);
      break;
    case Endpoint::Spec:
      reply = getSpec(m_store, id);
      break;
    case Endpoint::LockSpec:
      reply = lockSpec(m_store, id, call);
      break;
    case Endpoint::Requests:
      reply = listRequests(m_store, call);
      break;
    case Endpoint::Request:
      reply = getRequest(m_store, id);
      break;
    case Endpoint::Regenerate:
      reply = regenerateRequest(m_store, id, call);
      break;
    case Endpoint::Draft:
      reply = draftRequest(m_store, id, call, now);
      break;
    case Endpoint::Capture:
      reply = createCapture(m_store, call, now);
      break;
    case Endpoint::Sources:
      reply = listSources(m_store, call);
      break;
    case Endpoint::IndexSource:
      reply = indexSource(m_store, id, now);
      break;
    default:
      reply = errorReply(500, "internal", "unrouted endpoint");
  }
  // Error replies aren't kept, so asking for unknown identifiers adds no entries.
  if (cacheable && reply.status == 200) m_cache[key] = reply;
  return reply;
}

// The error code separates an expired token, which a refresh can replace, from a missing or
// unknown one; the status and the header are the same for all three.
std::optional<Reply> Service::unauthorized(const Call& call, TimePoint now) const {
  Reply refused;
  switch (m_tokens.check(call.authorization, now)) {
    case TokenCheck::Valid:
      return std::nullopt;
    case TokenCheck::Missing:
      refused = errorReply(401, "unauthorized", "a bearer token is required");
      break;
    case TokenCheck::Unknown:
      refused = errorReply(401, "invalid_token", "the access token is not valid");
      break;
    case TokenCheck::Expired:
      refused = errorReply(401, "token_expired", "the access token has expired");
      break;
  }
  refused.headers.emplace_back("WWW-Authenticate", "Bearer");
  return refused;
}

Reply Service::tokens(const TokenPair& pair) const {
  json::Writer w;
  w.beginObject();
  w.key("access_token");
  w.string(pair.access);
  w.key("refresh_token");
  w.string(pair.refresh);
  w.key("expires_in");
  w.int64(pair.expiresIn);
  w.key("token_type");
  w.string("Bearer");
  w.endObject();
  return jsonReply(200, w.take());
}

// The second address adds the user code as a query, which devicePage() reads to prefill the form.
Reply Service::deviceCode(TimePoint now) {
  const DeviceGrant grant = m_devices.start(now);
  const std::string page = m_baseUrl + "/device";
  json::Writer w;
  w.beginObject();
  w.key("device_code");
  w.string(grant.deviceCode);
  w.key("user_code");
  w.string(grant.userCode);
  w.key("verification_uri");
  w.string(page);
  w.key("verification_uri_complete");
  w.string(page + "?user_code=" + grant.userCode);
  w.key("expires_in");
  w.int64(grant.expiresIn);
  w.key("interval");
  w.int64(grant.interval);
  w.endObject();
  return jsonReply(200, w.take());
}

// Failures go through oauthError(), which puts the name under "error" where errorReply() uses
// "code". Pending and SlowDown mean that the client may poll again; the other failures end the
// attempt. Approved alone leaves the switch, so no other result reaches issue().
Reply Service::deviceToken(const Call& call, TimePoint now) {
  auto body = parseObject(call.body);
  if (!body.ok()) return oauthError("invalid_request", body.error().message());
  const auto code = textField(*body, "device_code");
  if (!code || code->empty()) return oauthError("invalid_request", "device_code is required");
  switch (m_devices.poll(*code, now)) {
    case PollResult::Pending:
      return oauthError("authorization_pending", "the sign-in has not been approved yet");
    case PollResult::SlowDown:
      return oauthError("slow_down", "polling too fast: wait the interval between polls");
    case PollResult::Expired:
      return oauthError("expired_token", "the device code has expired");
    case PollResult::Denied:
      return oauthError("access_denied", "the sign-in was denied");
    case PollResult::Unknown:
      return oauthError("invalid_grant", "unknown or used device code");
    case PollResult::Approved:
      break;
  }
  return tokens(m_tokens.issue(std::string(m_store.user.ID), now));
}

Reply Service::refreshToken(const Call& call, TimePoint now) {
  auto refresh = refreshTokenOf(call);
  // The variant holds either a finished error reply or the token, so the std::get below can't
  // throw.
  if (auto* reply = std::get_if<Reply>(&refresh)) return *reply;
  auto pair = m_tokens.refresh(std::get<std::string>(refresh), now);
  if (!pair) return errorReply(401, "invalid_refresh_token", "the refresh token is not valid");
  return tokens(*pair);
}

Reply Service::logout(const Call& call) {
  auto refresh = refreshTokenOf(call);
  if (auto* reply = std::get_if<Reply>(&refresh)) return *reply;
  // Revoking a token that is no longer live is not an error: the session is
  // over either way.
  m_tokens.revoke(std::get<std::string>(refresh));
  return noContent();
}

// GET shows the form and decides nothing; a decision takes a POST.
Reply Service::devicePage(const Call& call, TimePoint now) {
  DevicePage page;
  if (call.method == "GET") {
    page.heading = "Sign in to sorvo";
    page.message = "Type the code that sorvo printed, then approve the sign-in.";
    page.userCode = call.queryValue("user_code");
    return htmlReply(200, renderDevicePage(page));
  }
  const auto form = parseForm(call.body);
  // A missing field reads as empty, so a form without an action ends in the 400 below.
  const auto field = [&](const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
  };
  const std::string action = field("action");
  page.userCode = field("user_code");
  // Checked before decide(), so an unclear action leaves the waiting sign-in as it was. The page
  // keeps the code that was typed.
  if (action != "approve" && action != "deny") {
    page.heading = "Sign in to sorvo";
    page.message = "Choose Approve or Deny.";
    return htmlReply(400, renderDevicePage(page));
  }
  const bool approve = action == "approve";
  switch (m_devices.decide(page.userCode, approve, now)) {
    case Decision::Done:
      page.showForm = false;
      page.heading = approve ? "Device approved" : "Sign-in denied";
      page.message = approve ? "sorvo is signed in. You can close this tab and return to the "
                               "terminal."
                             : "The sign-in was denied; sorvo will stop waiting.";
      return htmlReply(200, renderDevicePage(page));
    case Decision::Expired:
      page.heading = "Code expired";
      page.message = "That code has expired. Run sorvo auth login again for a new one.";
      return htmlReply(410, renderDevicePage(page));
    case Decision::Unknown:
      break;
  }
  page.heading = "Code not recognised";
  page.message = "No sign-in is waiting for that code. Check the code in your terminal.";
  return htmlReply(404, renderDevicePage(page));
}

}  // namespace sorvo::sandbox
