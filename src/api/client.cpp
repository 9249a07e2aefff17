/*
 * Sends API requests and turns the answers into documents, decoded records or errors. The verb
 * helpers go through doRequest, which holds the body whole and then decodes it, while getStreamed
 * lets a target read it in pieces. Both rest on exchange, which checks the URL, sets the headers
 * and repeats a request at most once after renewing the access token. A renewed token is stored in
 * the client, so later calls use it too.
 */
#include "api/client.hpp"

#include "api/records.hpp"
#include "trace/trace.hpp"

namespace sorvo::api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Taking an unsigned char keeps both table indexes within 0 to 15: the byte 0xE9 gives index 14,
// then 9, and so "%E9".
void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// Form encoding, one byte at a time: "a b&c" becomes "a+b%26c". A literal plus becomes "%2B", so
// it cannot be read back as a space.
void appendQueryComponent(std::string& out, std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
}

// Characters that may stand unescaped inside one path segment.
bool isSegmentSafe(unsigned char c) {
  // '/', '?', '#' and '%' are left out, so they get escaped and an id cannot end its segment or
  // start a query.
  static constexpr std::string_view kSubDelims = "!$&'()*+,;=:@";
  return isUnreserved(c) || kSubDelims.find(static_cast<char>(c)) != std::string_view::npos;
}

// True when `base` starts with a URL scheme and "://" ("https://...").
bool hasScheme(std::string_view base) {
  const auto end = base.find("://");
  if (end == std::string_view::npos || end == 0) return false;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isAlpha(base[0])) return false;
  for (const char c : base.substr(1, end - 1)) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// An API base typed without its scheme ("127.0.0.1:18787") is the likeliest
// slip; the URL parser's own words for it ("unsupported number of slashes
// following scheme") do not say what to do.
errors::Status checkBaseUrl(const std::string& base, const std::string& url) {
  if (hasScheme(base)) return {};
  // Without a scheme nothing marks "user:password@" as credentials to the
  // URL parser: they are hidden here.
  std::string shown = redactUrl(url);
  // Only an '@' before the first '/' can end credentials: "user:pw@host/user" is shown as
  // "***@host/user", while "host/a@b" stays as it is. With no '/' at all, find gives npos, which
  // is greater than any position, so the test still holds.
  const auto at = shown.find('@');
  if (at != std::string::npos && at < shown.find('/')) shown = "***" + shown.substr(at);
  return errors::urlError(
      "parse", shown,
      errors::message("no scheme: write the API base with http:// or https:// in front "
                      "(--api-base, SORVO_API_BASE or api_base in the configuration file)"));
}

}  // namespace

HttpClient& Client::httpClient() const { return HTTPClient ? *HTTPClient : defaultHttpClient(); }

// Both body and sink are borrowed and must outlive the call; body is read again when the request
// is repeated. Network failures and statuses of 400 and above come back as errors.
errors::Result<HttpResponse> Client::exchange(const cancel::Context& ctx, std::string_view method,
                                              std::string_view path, const Query& query,
                                              bool retryAllowed, const std::string* body,
                                              BodySink* sink) {
  HttpRequest req;
  req.Method = std::string(method);
  req.URL = buildUrl(BaseURL, path, query);
  SORVO_TRY(checkBaseUrl(BaseURL, req.URL));
  SORVO_TRY(checkUrl(req.URL));
  req.Body = body;
  req.Sink = sink;
  req.Trace = Trace;

  bool refreshed = false;
  for (;;) {
    // The headers are rebuilt on each pass; otherwise a repeated request would carry the old
    // Authorization line beside the new one.
    req.Headers.clear();
    if (body) req.Headers.emplace_back("Content-Type: application/json");
    if (!Token.empty()) {
      // A line break in the token could add header lines of its own. Checking inside the loop
      // covers a renewed token as well.
      SORVO_TRY(checkToken(Token, "access token"));
      req.Headers.push_back("Authorization: Bearer " + Token);
    }

    auto sent = httpClient().send(ctx, req);
    if (!sent.ok()) {
      if (Trace) Trace->note(req.Method + " " + req.URL + " failed: " + sent.error().message());
      return sent.error();
    }
    HttpResponse response = std::move(*sent);

    // The refreshed flag bounds the loop: a second 401 skips this block and is returned as an
    // error.
    if (response.Status == 401 && retryAllowed && !refreshed && Refresh) {
      refreshed = true;
      if (Trace) Trace->note("HTTP 401: renewing the access token with the refresh token");
      // A failed refresh is not reported: the 401 stands. An interrupted one
      // is the interruption: the user stopped the run, the login is not at
      // fault.
      auto renewed = Refresh(*this, ctx);
      if (!renewed.ok() && errors::is(renewed.error(), cancel::ErrCancelled)) {
        return renewed.error();
      }
      if (renewed.ok() && !renewed->empty()) {
        if (Trace) Trace->note("access token renewed: sending the request again");
        Token = std::move(*renewed);
        continue;
      }
      if (Trace) {
        Trace->note("token renewal failed (" +
                    (renewed.ok() ? std::string("no token") : renewed.error().message()) +
                    "): the 401 stands");
      }
    }
    if (response.Status >= 400) return toError(parseError(response.Status, response.Body.view()));
    return response;
  }
}

errors::Result<std::shared_ptr<Document>> Client::doRequest(
    const cancel::Context& ctx, std::string_view method, std::string_view path, const Query& query,
    bool retryAllowed, std::optional<std::string> body, const DecodeTarget& target) {
  // body belongs to this call, so the pointer given to exchange stays valid across a repeated
  // request.
  SORVO_TRY_ASSIGN(HttpResponse response, exchange(ctx, method, path, query, retryAllowed,
                                                   body ? &*body : nullptr, nullptr));
  auto document = Document::adopt(std::move(response.Body));
  // An empty body counts as success and leaves the target's record as the caller set it up.
  if (target && !document->bytes.empty()) {
    if (auto decoded = target(*document); !decoded.ok()) {
      return errors::wrap("decode response: ", decoded.error());
    }
  }
  return document;
}

errors::Status Client::getStreamed(const cancel::Context& ctx, std::string_view path,
                                   const Query& query, StreamTarget& target) {
  SORVO_TRY_ASSIGN(HttpResponse response,
                   exchange(ctx, "GET", path, query, true, nullptr, &target));
  // An HTTP client that holds bodies whole hands this one over in one piece.
  if (!response.Streamed) target.consume(response.Body.view());
  // finish must follow the last piece. Nothing is checked after consume, so this is where a
  // malformed or truncated body is reported.
  if (auto decoded = target.finish(); !decoded.ok()) {
    return errors::wrap("decode response: ", decoded.error());
  }
  return {};
}

errors::Result<std::shared_ptr<Document>> Client::get(const cancel::Context& ctx,
                                                      std::string_view path, const Query& query,
                                                      const DecodeTarget& target) {
  return doRequest(ctx, "GET", path, query, true, std::nullopt, target);
}

errors::Result<std::shared_ptr<Document>> Client::post(const cancel::Context& ctx,
                                                       std::string_view path,
                                                       std::optional<std::string> body,
                                                       const DecodeTarget& target) {
  // The true lets a POST be sent a second time, but only after a 401 and a successful renewal.
  return doRequest(ctx, "POST", path, {}, true, std::move(body), target);
}

errors::Result<std::shared_ptr<Document>> Client::patch(const cancel::Context& ctx,
                                                        std::string_view path,
                                                        std::optional<std::string> body,
                                                        const DecodeTarget& target) {
  return doRequest(ctx, "PATCH", path, {}, true, std::move(body), target);
}

// A body that does not decode still gives a usable error: an HTML page sent with status 502 yields
// Status 502 and an empty Code.
Error parseError(int status, std::string_view body) {
  Error err;
  err.Status = status;
  auto doc = Document::copyOf(body);
  ErrorBody decoded;
  if (!doc || !decode(*doc, decoded).ok()) return err;
  // Error stands in when Code is empty, so a body naming "slow_down" only there still reaches
  // mapDeviceFlowError as a code. The copy keeps the text valid after doc is gone.
  err.Code = std::string(decoded.Code.empty() ? decoded.Error : decoded.Code);
  err.Meta = std::move(decoded.Meta);
  return err;
}

// The message gives the token's name but not its value. Empty tokens and bytes from 0x80 up pass.
errors::Status checkToken(std::string_view token, std::string_view name) {
  for (const char ch : token) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      return errors::message("invalid " + std::string(name) + ": it holds a control character");
    }
  }
  return {};
}

std::string encodeQuery(const Query& query) {
  std::string out;
  // A key is repeated for each of its values, so project_id with p1 and p2 gives
  // "project_id=p1&project_id=p2". A key without values adds nothing.
  for (const auto& [key, values] : query) {
    for (const auto& value : values) {
      if (!out.empty()) out += '&';
      appendQueryComponent(out, key);
      out += '=';
      appendQueryComponent(out, value);
    }
  }
  return out;
}

std::string buildUrl(std::string_view base, std::string_view path, const Query& query) {
  if (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string url(base);
  url += path;
  if (!query.empty()) {
    url += '?';
    url += encodeQuery(query);
  }
  return url;
}

std::string pathSegment(std::string_view id) {
  // The loop below would leave these two bare, as '.' is unreserved, and a bare dot segment is
  // resolved away as a step within the path.
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  std::string out;
  out.reserve(id.size());
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    // Unlike in a query, a space becomes "%20" here: "a/b c" gives "a%2Fb%20c".
    if (isSegmentSafe(c)) {
      out += ch;
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace sorvo::api
