// The API client: every exchange with the service goes through doRequest,
// which builds the URL, sends the bearer token, renews the token once after a
// 401, turns statuses of 400 and above into api::Error and decodes the body.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "api/http_client.hpp"
#include "api/records.hpp"
#include "cancel/context.hpp"
#include "errors/result.hpp"

namespace sorvo::api {

// Query parameters: each key with its values in order. Empty adds no "?".
using Query = std::map<std::string, std::vector<std::string>>;

// Receives a non-empty successful body and decodes it into the caller's
// record; its failure becomes "decode response: <reason>".
using DecodeTarget = std::function<errors::Status(Document& body)>;

// A body read while it arrives (Client::getStreamed): the pieces, then the
// result of reading them. Nothing arriving at all (an empty body) must be a
// success that leaves the target as it was.
class StreamTarget : public BodySink {
 public:
  virtual errors::Status finish() = 0;
};

// What a list endpoint builds from the body: the records, or nothing but the
// check that the body decodes (for callers that print the raw bytes).
enum class Decoding { Records, CheckOnly };

struct Client;

// Obtains a new access token after a 401. It receives the client that got
// the 401, so a copied or moved client never renews through a stale one.
using RefreshCallback =
    std::function<errors::Result<std::string>(Client& client, const cancel::Context&)>;

// What an endpoint returns: the decoded record or list and the exact bytes of
// the response body (printed unchanged under --json). An empty body leaves
// `value` empty (a list absent) and `raw` empty. The texts of `value` and
// `raw` are views into `document`, which lives as long as a copy of it does.
template <class T>
struct Fetched {
  T value;
  std::string_view raw;
  std::shared_ptr<const Document> document;
};

struct Client {
  // Root of the API: scheme, host, optional path prefix; one trailing "/" is dropped.
  std::string BaseURL;
  // The access token; empty sends no Authorization header. A successful
  // refresh replaces it.
  std::string Token;
  // The HTTP client to send through; null means defaultHttpClient().
  HttpClient* HTTPClient = nullptr;
  // Renews the token after a 401; empty makes a 401 final.
  RefreshCallback Refresh;
  // Where exchanges, redirects and renewals are traced (SORVO_DEBUG); null
  // traces nothing.
  trace::Trace* Trace = nullptr;

  HttpClient& httpClient() const;

  // Sends the request (a second time after a cured 401) and returns the
  // response of a status below 400, or the failure as doRequest describes
  // it. A successful body goes to `sink` when the HTTP client streams it.
  errors::Result<HttpResponse> exchange(const cancel::Context& ctx, std::string_view method,
                                        std::string_view path, const Query& query,
                                        bool retryAllowed, const std::string* body, BodySink* sink);

  // One exchange: returns the body of a response with status below 400 as a
  // document (never null, possibly empty), or the failure: a URL error (the
  // URL does not parse: operation "parse"; sending failed or was cancelled),
  // the read error when the body broke off, api::Error for statuses of 400
  // and above, "decode response: %w" when `target` rejects a non-empty body.
  // `body` holds already-encoded JSON; when given it is sent as
  // application/json, the same bytes on the retry.
  errors::Result<std::shared_ptr<Document>> doRequest(const cancel::Context& ctx,
                                                      std::string_view method,
                                                      std::string_view path, const Query& query,
                                                      bool retryAllowed,
                                                      std::optional<std::string> body,
                                                      const DecodeTarget& target);

  // GET with the query; a 401 may be cured by a refresh.
  errors::Result<std::shared_ptr<Document>> get(const cancel::Context& ctx, std::string_view path,
                                                const Query& query, const DecodeTarget& target);
  // GET like get(), but a successful body goes to `target` while it
  // arrives and is never held; a failure of target.finish() fails the call
  // as "decode response: %w". Every other failure is get()'s.
  errors::Status getStreamed(const cancel::Context& ctx, std::string_view path, const Query& query,
                             StreamTarget& target);
  // POST / PATCH with an optional encoded body; a 401 may be cured by a refresh.
  errors::Result<std::shared_ptr<Document>> post(const cancel::Context& ctx, std::string_view path,
                                                 std::optional<std::string> body,
                                                 const DecodeTarget& target);
  errors::Result<std::shared_ptr<Document>> patch(const cancel::Context& ctx, std::string_view path,
                                                  std::optional<std::string> body,
                                                  const DecodeTarget& target);

  // One operation per endpoint. Each fails as doRequest does; identifiers are
  // escaped with pathSegment. The four token endpoints never refresh after a
  // 401. Defined in auth.cpp and resources.cpp.

  // POST /auth/device/code: starts the device flow.
  errors::Result<Fetched<api::DeviceCode>> DeviceCode(const cancel::Context& ctx);
  // POST /auth/device/token {"device_code"}: polls for the tokens. The codes
  // authorization_pending, slow_down and expired_token (in any letter case,
  // whatever the status) fail as ErrAuthorizationPending, ErrSlowDown and
  // ErrDeviceCodeExpired instead of the API error.
  errors::Result<Fetched<Tokens>> DeviceToken(const cancel::Context& ctx,
                                              std::string_view deviceCode);
  // POST /auth/refresh-token {"refresh_token"}: a new token pair.
  errors::Result<Fetched<Tokens>> RefreshToken(const cancel::Context& ctx,
                                               std::string_view refreshToken);
  // POST /auth/logout {"refresh_token"}: ends the session; the body is ignored.
  errors::Status Logout(const cancel::Context& ctx, std::string_view refreshToken);
  // GET /user: the signed-in user.
  errors::Result<Fetched<User>> CurrentUser(const cancel::Context& ctx);

  // The list endpoints build no records with Decoding::CheckOnly (the body is
  // still checked as for Records).

  // GET /workspace.
  errors::Result<Fetched<List<Workspace>>> ListWorkspaces(const cancel::Context& ctx,
                                                          Decoding decoding = Decoding::Records);
  // GET /project, with ?workspace_id= only when `workspaceId` is not empty.
  errors::Result<Fetched<List<Project>>> ListProjects(const cancel::Context& ctx,
                                                      std::string_view workspaceId,
                                                      Decoding decoding = Decoding::Records);
  // GET /spec/?project_id= (the key is sent even when empty).
  errors::Result<Fetched<List<Spec>>> ListSpecs(const cancel::Context& ctx,
                                                std::string_view projectId,
                                                Decoding decoding = Decoding::Records);
  // GET /spec/<id>.
  errors::Result<Fetched<Spec>> GetSpec(const cancel::Context& ctx, std::string_view specId);
  // PATCH /spec/<id> {"locked":true}.
  errors::Result<Fetched<Spec>> LockSpec(const cancel::Context& ctx, std::string_view specId);
  // GET /request/?project_id= (the key is sent even when empty).
  errors::Result<Fetched<List<Request>>> ListRequests(const cancel::Context& ctx,
                                                      std::string_view projectId,
                                                      Decoding decoding = Decoding::Records);
  // GET /request/?project_id= like ListRequests, but read while it arrives:
  // `each` sees every request in the service's order, its texts valid only
  // during the call, its captures and solution paths checked but not kept.
  // With `shown` (JSON keys), only those fields are filled: the others are
  // checked just the same and left empty. On a failure `each` may have seen
  // the requests before it.
  errors::Status EachRequest(const cancel::Context& ctx, std::string_view projectId,
                             const std::function<void(const Request&)>& each,
                             std::span<const std::string_view> shown = {});
  // GET /request/?project_id= checked as ListRequests with Decoding::CheckOnly
  // checks it, but while it arrives, and returned whole: the body exactly as
  // it came, for printing. Fails as ListRequests does.
  errors::Result<json::Buffer> CheckedRequests(const cancel::Context& ctx,
                                               std::string_view projectId);
  // GET /request/<id>.
  errors::Result<Fetched<Request>> GetRequest(const cancel::Context& ctx,
                                              std::string_view requestId);
  // POST /request/<id>/regenerate {"expectation"} (sent even when empty).
  errors::Result<Fetched<Request>> RegenerateRequest(const cancel::Context& ctx,
                                                     std::string_view requestId,
                                                     std::string_view expectation);
  // POST /request/<id>/draft {"answers":[...]} (null when absent).
  errors::Result<Fetched<Request>> DraftRequest(const cancel::Context& ctx,
                                                std::string_view requestId,
                                                const List<Answer>& answers);
  // POST /capture/ with the CaptureInput encoding.
  errors::Result<Fetched<Capture>> CreateCapture(const cancel::Context& ctx,
                                                 const CaptureInput& input);
  // GET /source?project_id= (the key is sent even when empty).
  errors::Result<Fetched<List<Source>>> ListSources(const cancel::Context& ctx,
                                                    std::string_view projectId,
                                                    Decoding decoding = Decoding::Records);
  // POST /source/<id>/index without a body; the response body is ignored.
  errors::Status IndexSource(const cancel::Context& ctx, std::string_view sourceId);
};

// The API error for a response with status 400 or above: Code from the
// body's "code" (or "error" when "code" is missing or empty) and Meta from
// "meta"; a body that is not such an object leaves the status alone.
Error parseError(int status, std::string_view body);

// Fails with "invalid <name>: it holds a control character" when `token`
// holds one (NUL, CR, LF, any other C0 control or DEL): in a header it would
// cut the line short or add lines of its own, so such a token is never sent
// nor stored. `name` is "access token" or "refresh token".
errors::Status checkToken(std::string_view token, std::string_view name);

// The query as "k=v&k=v": keys in byte order, values in list order, query
// escaping ("+" for space, %XX in upper case, A-Z a-z 0-9 - . _ ~ kept).
std::string encodeQuery(const Query& query);

// `base` without one trailing "/", then `path`, then "?" and the encoded
// query when it has keys.
std::string buildUrl(std::string_view base, std::string_view path, const Query& query);

// An identifier escaped as one path segment, so that "/", "?", "#", "%" and
// the segments "." and ".." cannot change which resource is addressed.
// Identifiers the service hands out (letters, digits, "-", "_") are unchanged.
std::string pathSegment(std::string_view id);

}  // namespace sorvo::api
