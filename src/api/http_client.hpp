// The HTTP client under the API client: one exchange, request in, whole
// response out, cut short by the run's cancellation. The default one is
// libcurl's; tests or embedders may bring their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cancel/context.hpp"
#include "errors/result.hpp"
#include "json/buffer.hpp"

namespace sorvo::trace {
class Trace;
}

namespace sorvo::api {

// Takes the body of a response below 400 piece by piece while it arrives,
// instead of it being held: a long list is then read during the download.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next piece of the body. Must not throw.
  virtual void consume(std::string_view piece) noexcept = 0;
};

struct HttpRequest {
  std::string Method;  // "GET", "POST", "PATCH", ...
  std::string URL;
  // Complete header lines, "Name: value".
  std::vector<std::string> Headers;
  // The body bytes; null sends none (POST and PATCH then declare length 0).
  const std::string* Body = nullptr;
  // Where the body of a response below 400 may go instead of into
  // HttpResponse::Body; null holds every body. A client may ignore it.
  BodySink* Sink = nullptr;
  // Where the exchange is traced (SORVO_DEBUG); null traces nothing.
  trace::Trace* Trace = nullptr;
};

struct HttpResponse {
  int Status = 0;
  // The body after any negotiated compression is undone, with the JSON
  // reader's padding behind it.
  json::Buffer Body;
  // The body went to the request's sink: Body is empty.
  bool Streamed = false;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends `req` and reads the whole response. Fails with a URL error
  // (errors::urlError: method as "Get"/"Post", URL with its password masked)
  // when no response arrived: no connection, TLS, too many redirects, a
  // connection lost before the response headers ended, or the context was
  // cancelled (the cause is then cancel::ErrCancelled). Once the headers have
  // arrived, a failure to read the body is returned as it is, without the URL
  // wrapper: an OS error for a connection reset or timed out ("read: ...") or
  // a body too large for memory ("read body: cannot allocate memory",
  // ENOMEM), else a message error (a short body, broken chunking, compression
  // that does not decode or whose stream does not end).
  virtual errors::Result<HttpResponse> send(const cancel::Context& ctx, const HttpRequest& req) = 0;
};

// libcurl behind HttpClient: gzip and deflate negotiated and undone (a
// compressed body that ends before its stream does is a read error), proxy
// variables honoured, SSL_CERT_FILE / SSL_CERT_DIR used as the trust store
// when set, a 30 s connect time-out and no overall one. Redirects are
// followed up to 10 (the 11th fails as a URL error): 301, 302 and 303 turn
// any method but GET and HEAD into a GET without body or Content-Type; 307
// and 308 repeat the method with the same body bytes. What was meant for the
// original URL goes only where mayCarryCredentials allows: elsewhere the
// Authorization header is left out, and a redirect that would carry a body
// there is refused (a URL error). A 3xx without Location, or another 3xx,
// is the response. Cancellation ends a transfer while its bytes arrive too.
class CurlHttpClient final : public HttpClient {
 public:
  errors::Result<HttpResponse> send(const cancel::Context& ctx, const HttpRequest& req) override;
};

// The process-wide default client.
HttpClient& defaultHttpClient();

// Fails with the URL error of operation "parse" when `url` is not an
// absolute URL that the parser accepts.
errors::Status checkUrl(const std::string& url);

// Whether what was sent to `from` (its Authorization header, its body) may
// follow a redirect to `to`: the same host and port, with the same scheme or
// http raised to https (their default ports, 80 and 443, count as the same
// port then). False when either URL does not parse.
bool mayCarryCredentials(std::string_view from, std::string_view to);

// "scheme://host", and ":port" unless it is the scheme's default.
std::string originOf(std::string_view url);

// `url` with the password of its user information replaced by "***".
std::string redactUrl(std::string_view url);

// "GET" -> "Get": the operation name in URL errors.
std::string operationName(std::string_view method);

}  // namespace sorvo::api
