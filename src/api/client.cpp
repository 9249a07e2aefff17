#include "api/client.hpp"

#include "api/records.hpp"

namespace sorvo::api {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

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
  static constexpr std::string_view kSubDelims = "!$&'()*+,;=:@";
  return isUnreserved(c) || kSubDelims.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

HttpClient& Client::httpClient() const { return HTTPClient ? *HTTPClient : defaultHttpClient(); }

errors::Result<HttpResponse> Client::exchange(const cancel::Context& ctx, std::string_view method,
                                              std::string_view path, const Query& query,
                                              bool retryAllowed, const std::string* body,
                                              BodySink* sink) {
  HttpRequest req;
  req.Method = std::string(method);
  req.URL = buildUrl(BaseURL, path, query);
  SORVO_TRY(checkUrl(req.URL));
  req.Body = body;
  req.Sink = sink;

  bool refreshed = false;
  for (;;) {
    req.Headers.clear();
    if (body) req.Headers.emplace_back("Content-Type: application/json");
    if (!Token.empty()) {
      SORVO_TRY(checkToken(Token, "access token"));
      req.Headers.push_back("Authorization: Bearer " + Token);
    }

    SORVO_TRY_ASSIGN(HttpResponse response, httpClient().send(ctx, req));

    if (response.Status == 401 && retryAllowed && !refreshed && Refresh) {
      refreshed = true;
      // A failed refresh is not reported: the 401 stands. An interrupted one
      // is the interruption: the user stopped the run, the login is not at
      // fault.
      auto renewed = Refresh(*this, ctx);
      if (!renewed.ok() && errors::is(renewed.error(), cancel::ErrCancelled)) {
        return renewed.error();
      }
      if (renewed.ok() && !renewed->empty()) {
        Token = std::move(*renewed);
        continue;
      }
    }
    if (response.Status >= 400) return toError(parseError(response.Status, response.Body.view()));
    return response;
  }
}

errors::Result<std::shared_ptr<Document>> Client::doRequest(
    const cancel::Context& ctx, std::string_view method, std::string_view path, const Query& query,
    bool retryAllowed, std::optional<std::string> body, const DecodeTarget& target) {
  SORVO_TRY_ASSIGN(HttpResponse response,
                   exchange(ctx, method, path, query, retryAllowed, body ? &*body : nullptr,
                            nullptr));
  auto document = Document::adopt(std::move(response.Body));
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

errors::Result<std::shared_ptr<Document>> Client::post(
    const cancel::Context& ctx, std::string_view path,
    std::optional<std::string> body, const DecodeTarget& target) {
  return doRequest(ctx, "POST", path, {}, true, std::move(body), target);
}

errors::Result<std::shared_ptr<Document>> Client::patch(
    const cancel::Context& ctx, std::string_view path,
    std::optional<std::string> body, const DecodeTarget& target) {
  return doRequest(ctx, "PATCH", path, {}, true, std::move(body), target);
}

Error parseError(int status, std::string_view body) {
  Error err;
  err.Status = status;
  auto doc = Document::copyOf(body);
  ErrorBody decoded;
  if (!doc || !decode(*doc, decoded).ok()) return err;
  err.Code = std::string(decoded.Code.empty() ? decoded.Error : decoded.Code);
  err.Meta = std::move(decoded.Meta);
  return err;
}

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
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  std::string out;
  out.reserve(id.size());
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (isSegmentSafe(c)) {
      out += ch;
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

}  // namespace sorvo::api
