#include "api/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "api/content_decoder.hpp"
#include "api/http_trace.hpp"
#include "build_settings.hpp"
#include "text/one_line.hpp"
#include "text/quote.hpp"
#include "trace/redact.hpp"

namespace sorvo::api {
namespace {

constexpr int kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
// libcurl's largest receive buffer: fewer, larger writes into the body.
constexpr long kReceiveBufferBytes = 512 * 1024;
// The most that an announced Content-Length may reserve up front. The length
// is only a hint (a hostile or broken server may announce anything); a body
// that really is larger still grows past it.
constexpr std::size_t kMaxReserve = std::size_t{1} << 30;

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Library texts start with a capital; our failure texts do not, except for
// acronyms ("SSL certificate problem").
std::string lowerFirst(std::string text) {
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// The statuses that send the client elsewhere; any other 3xx is a response.
bool isFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request of a redirect chain.
struct Hop {
  std::string method;
  std::string url;
  const std::string* body = nullptr;  // null: none
  bool withContentType = true;        // false once a redirect dropped the body
  bool withAuthorization = true;      // false on another origin than the first
};

// What the callbacks learn about the response of one hop. They run inside
// libcurl and must not throw: allocation failures are recorded and end the
// transfer instead.
struct Transfer {
  CURL* easy = nullptr;
  // The next header line is the first of a block: a status line. Any later
  // line is a field, whatever it starts with; libcurl alone parses the
  // status line and `status` is the code it found there.
  bool blockStart = true;
  int status = 0;             // of the latest response
  std::string location;       // its Location header
  curl_off_t announced = -1;  // its Content-Length
  // The header block of a final (non-1xx) response has ended: from here on a
  // failure is a read error, not a failure to send.
  bool headersDone = false;
  // False for a redirect that will be followed: its body is skipped.
  bool keepBody = true;
  bool expectBody = true;  // false for HEAD: the length describes no bytes here
  bool outOfMemory = false;
  // Why the header block's framing cannot be trusted (two lengths, one that
  // fits no number): the response is dropped as a read failure.
  std::optional<errors::Error> badFraming;
  json::Buffer body;
  // Where a successful body goes instead of `body`, when the caller gave one.
  BodySink* sink = nullptr;
  bool streaming = false;
  // Its Content-Encoding lines, joined by ","; the decoder starts on the
  // first byte of a kept body.
  std::string encoding;
  ContentDecoder decoder;
  bool decoderStarted = false;
  // Why the body callback ended the transfer, when it was not memory.
  std::optional<errors::Error> failure;
  // The run's cancellation, watched while the bytes arrive.
  const cancel::Context* ctx = nullptr;
  bool cancelled = false;
  HopTrace* trace = nullptr;  // null unless the run is traced
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A number of digits only that fits.
std::optional<curl_off_t> decimal(std::string_view digits) {
  curl_off_t n = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || digits.front() == '-' || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

// A Content-Length value: one number, or a list of the same number
// ("76, 76", as a proxy that joins repeated fields writes it).
std::optional<curl_off_t> contentLength(std::string_view field) {
  std::optional<curl_off_t> length;
  for (;;) {
    const auto comma = field.find(',');
    const auto n = decimal(trimmed(field.substr(0, comma)));
    if (!n || (length && *n != *length)) return std::nullopt;
    length = n;
    if (comma == std::string_view::npos) return length;
    field.remove_prefix(comma + 1);
  }
}

// False when the line breaks the framing (t.badFraming says how).
bool onHeaderLine(Transfer& t, std::string_view line) {
  if (t.blockStart) {
    // A new response begins (after a 1xx, or the first one).
    t.blockStart = false;
    t.status = 0;
    t.location.clear();
    t.announced = -1;
    t.encoding.clear();
    return true;
  }
  const std::string_view value = trimmed(line);
  if (value.empty()) {  // the blank line that ends a header block
    t.blockStart = true;
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    t.status = static_cast<int>(code);
    if (t.status < 200) return true;
    t.headersDone = true;
    t.keepBody = !(isFollowedRedirect(t.status) && !t.location.empty());
    t.streaming = t.keepBody && t.sink != nullptr && t.status < 400;
    if (t.keepBody && !t.streaming && t.expectBody && t.announced > 0) {
      // Pre-size once so the body is never moved while it arrives; when even
      // the capped size cannot be had, the buffer grows as bytes come.
      (void)t.body.reserve(std::min(static_cast<std::size_t>(t.announced), kMaxReserve));
    }
    return true;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view name = line.substr(0, colon);
  const std::string_view field = trimmed(line.substr(colon + 1));
  if (equalsIgnoreCase(name, "Location")) {
    t.location.assign(field);
  } else if (equalsIgnoreCase(name, "Content-Encoding")) {
    if (!t.encoding.empty()) t.encoding += ',';
    t.encoding += field;
  } else if (equalsIgnoreCase(name, "Content-Length")) {
    // Where the body ends is the peer's claim: one that cannot be read, or
    // two that disagree, leave no end to trust (libcurl would read to the
    // close, or take the last one).
    const auto n = contentLength(field);
    if (!n) {
      t.badFraming = errors::message("invalid Content-Length " + text::quote(field));
      return false;
    }
    if (t.announced >= 0 && *n != t.announced) {
      t.badFraming =
          errors::message("conflicting Content-Length values " +
                          text::quote(std::to_string(t.announced)) + " and " + text::quote(field));
      return false;
    }
    t.announced = *n;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Trailers of a chunked body come through here too: they change nothing.
  if (t->headersDone) return n;
  try {
    if (!onHeaderLine(*t, std::string_view(data, n))) return 0;
  } catch (...) {
    t->outOfMemory = true;
    return 0;
  }
  return n;
}

// Hands decoded body bytes on: to the sink, or into the held body. False
// when memory ran out.
bool deliver(Transfer& t, std::string_view piece) noexcept {
  if (t.trace) t.trace->received(piece);
  if (t.streaming) {
    t.sink->consume(piece);
    return true;
  }
  if (!t.body.append(piece.data(), piece.size())) {
    t.outOfMemory = true;
    return false;
  }
  return true;
}

// Returning less than `n` ends the transfer; send() reports the cause.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // A server that sends fast keeps curl_multi_perform reading for as long as
  // bytes are there (tens of megabytes): the cancellation is checked here
  // too, or an interrupt would wait for the whole body.
  if (t->ctx != nullptr && t->ctx->cancelled()) {
    t->cancelled = true;
    return 0;
  }
  if (!t->keepBody) return n;
  const std::string_view piece(data, n);
  try {
    if (!t->decoderStarted) {
      t->decoderStarted = true;
      if (auto started = t->decoder.start(t->encoding); !started.ok()) {
        t->failure = started.error();
        return 0;
      }
    }
    if (!t->decoder.active()) return deliver(*t, piece) ? n : 0;
    auto fed = t->decoder.feed(piece, [t](std::string_view out) { return deliver(*t, out); });
    if (!fed.ok()) {
      t->failure = fed.error();
      return 0;
    }
    return *fed ? n : 0;
  } catch (...) {
    t->outOfMemory = true;
    return 0;
  }
}

// curl's own words on a failure. Its buffer may quote what the peer or the
// URL held (a host name, a proxy's answer), and a proxy's URL whole,
// password included ("Unsupported proxy scheme for '...'").
std::string curlDescription(CURLcode code, const char* errbuf) {
  return text::oneLine(
      trace::redactText(lowerFirst(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code))));
}

// The cause of a transfer that failed before a response arrived: the OS
// error where curl saw one, else curl's own description.
errors::Error sendCause(CURLcode code, long osErrno, const char* errbuf) {
  if (osErrno != 0) {
    switch (code) {
      case CURLE_COULDNT_CONNECT:
        return errors::fromErrno(static_cast<int>(osErrno), "connect");
      case CURLE_RECV_ERROR:
        return errors::fromErrno(static_cast<int>(osErrno), "read");
      case CURLE_SEND_ERROR:
        return errors::fromErrno(static_cast<int>(osErrno), "write");
      default:
        return errors::fromErrno(static_cast<int>(osErrno), lowerFirst(curl_easy_strerror(code)));
    }
  }
  return errors::message(curlDescription(code, errbuf));
}

// The failure of reading a body whose response had arrived. A broken
// connection carries its errno (a network error); a body that breaks its own
// framing (short, bad chunking, undecodable compression) is a plain message.
errors::Error readError(CURLcode code, long osErrno, const char* errbuf, bool outOfMemory) {
  if (outOfMemory) return errors::fromErrno(ENOMEM, "read body");
  if (code == CURLE_OPERATION_TIMEDOUT) return errors::fromErrno(ETIMEDOUT, "read");
  if (osErrno != 0) return errors::fromErrno(static_cast<int>(osErrno), "read");
  return errors::message(curlDescription(code, errbuf));
}

// `line` ("Name: value") is a header named `name`.
bool isHeader(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         equalsIgnoreCase(line.substr(0, name.size()), name);
}

bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return isHeader(line, name); });
}

// The caller's header lines as this hop sends them, with libcurl's own
// additions we do not want switched off.
errors::Result<std::unique_ptr<curl_slist, SlistDeleter>> headerList(
    const std::vector<std::string>& callerLines, const Hop& hop) {
  std::vector<std::string> lines;
  for (const auto& line : callerLines) {
    if (!hop.withContentType && isHeader(line, "Content-Type")) continue;
    if (!hop.withAuthorization && isHeader(line, "Authorization")) continue;
    lines.push_back(line);
  }
  // "Expect: 100-continue" stalls large bodies, and a bodiless POST would
  // claim a form content type.
  lines.push_back("Expect:");
  if (!hasHeader(lines, "Content-Type")) lines.push_back("Content-Type:");
  std::unique_ptr<curl_slist, SlistDeleter> list;
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next) return errors::message("out of memory");
    (void)list.release();
    list.reset(next);
  }
  return list;
}

void setRequestOptions(CURL* easy, const Hop& hop, curl_slist* headers, Transfer& t, char* errbuf) {
  curl_easy_setopt(easy, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by send(), which decides method, body and headers.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Compression is undone by ContentDecoder, which also insists that a
  // compressed stream ends.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // A proxy's answer to CONNECT is not the response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The path goes out as built: identifiers are escaped by the caller, and
  // squashing "/./" or "/../" would address another resource.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  const std::string userAgent = std::string("sorvo/") + build::kVersion;
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());  // curl copies it
  // An https proxy is trusted by the same CAs as the service: a company CA
  // usually signs both.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, dir);
  }

  if (hop.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (hop.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // POST and the other methods with a request body: without one they
    // still declare Content-Length: 0.
    const std::string* body = hop.body;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "");
    if (hop.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
}

// Runs the transfer until it ends or the context is cancelled.
errors::Result<CURLcode> run(const cancel::Context& ctx, CURLM* multi, CURL* easy) {
  curl_multi_add_handle(multi, easy);
  for (;;) {
    if (ctx.cancelled()) break;
    int running = 0;
    const CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi, easy);
      return errors::message(lowerFirst(curl_multi_strerror(mc)));
    }
    if (running == 0) break;
    curl_waitfd cancelled{ctx.fd(), CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi, &cancelled, ctx.fd() >= 0 ? 1 : 0, 1000, nullptr);
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
      code = msg->data.result;
      done = true;
    }
  }
  curl_multi_remove_handle(multi, easy);
  if (!done) return cancel::ErrCancelled;
  return code;
}

UrlHandle parseUrl(const std::string& url) {
  UrlHandle h(curl_url());
  if (h &&
      curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    h.reset();
  }
  return h;
}

std::string urlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// The port a URL reaches, and whether it is its scheme's default.
struct Reach {
  std::string scheme;  // lower case
  std::string host;
  std::string port;
  bool defaultPort = false;
};

std::optional<Reach> reachOf(std::string_view url) {
  const UrlHandle h = parseUrl(std::string(url));
  if (!h) return std::nullopt;
  Reach r;
  r.scheme = urlPart(h.get(), CURLUPART_SCHEME);
  for (char& c : r.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r.host = urlPart(h.get(), CURLUPART_HOST);
  r.port = urlPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  r.defaultPort =
      (r.scheme == "http" && r.port == "80") || (r.scheme == "https" && r.port == "443");
  if (r.scheme.empty() || r.host.empty()) return std::nullopt;
  return r;
}

// `location` resolved against `base` (it may be relative).
errors::Result<std::string> resolveLocation(const std::string& base, const std::string& location) {
  UrlHandle h = parseUrl(base);
  if (!h) return errors::message("out of memory");
  const CURLUcode rc =
      curl_url_set(h.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return errors::message("bad redirect location " + text::quote(location) + ": " +
                           lowerFirst(curl_url_strerror(rc)));
  }
  std::string url = urlPart(h.get(), CURLUPART_URL);
  if (url.empty()) return errors::message("out of memory");
  return url;
}

// The proxy variable libcurl takes for `url`, as it looks them up: the
// scheme's own (lower case only for http), then ALL_PROXY. Empty when none
// is set.
std::string proxyVariableFor(std::string_view scheme) {
  std::vector<std::string> names = {std::string(scheme) + "_proxy"};
  if (scheme != "http") {
    std::string upper = names[0];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(upper);
  }
  names.insert(names.end(), {"all_proxy", "ALL_PROXY"});
  for (const auto& name : names) {
    if (const char* value = std::getenv(name.c_str()); value && *value) return value;
  }
  return {};
}

// Whether no_proxy sends `host` past the proxy: yes, no, or an entry that
// only libcurl can judge (an address range).
enum class Bypass { Yes, No, Unknown };

Bypass bypassOf(std::string_view host) {
  const char* list = std::getenv("no_proxy");
  if (list == nullptr || *list == '\0') list = std::getenv("NO_PROXY");
  if (list == nullptr || *list == '\0') return Bypass::No;
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::string_view rest(list);
  if (trimmed(rest) == "*") return Bypass::Yes;
  Bypass result = Bypass::No;
  while (!rest.empty()) {
    const auto end = rest.find_first_of(", ");
    std::string_view entry = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (entry.empty()) continue;
    if (entry.find('/') != std::string_view::npos) {
      result = Bypass::Unknown;
      continue;
    }
    if (entry.front() == '.') entry.remove_prefix(1);
    if (!entry.empty() && entry.back() == '.') entry.remove_suffix(1);
    if (equalsIgnoreCase(host, entry)) return Bypass::Yes;
    if (host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
        equalsIgnoreCase(host.substr(host.size() - entry.size()), entry)) {
      return Bypass::Yes;
    }
  }
  return result;
}

bool isTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// A failure to send. One of an https proxy's TLS is named as the proxy's,
// so that nobody goes looking at the service's certificate: libcurl tells
// when the proxy's certificate failed verification; any other TLS failure
// is the proxy's when one is in use and no tunnel through it was opened
// (or none was needed: an http service behind an https proxy).
errors::Error sendFailure(CURL* easy, const Hop& hop, CURLcode code, long osErrno,
                          const char* errbuf) {
  errors::Error cause = sendCause(code, osErrno, errbuf);
  const auto reach = reachOf(hop.url);
  if (!reach) return cause;
  const std::string proxy = proxyVariableFor(reach->scheme);
  long proxyVerify = 0;
  curl_easy_getinfo(easy, CURLINFO_PROXY_SSL_VERIFYRESULT, &proxyVerify);
  bool proxys = proxyVerify != 0;
  if (!proxys && isTlsFailure(code) && proxy.size() > 8 &&
      equalsIgnoreCase(std::string_view(proxy).substr(0, 8), "https://") &&
      bypassOf(reach->host) == Bypass::No) {
    long tunnel = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    proxys = reach->scheme == "http" || tunnel == 0;
  }
  if (!proxys) return cause;
  return errors::wrap("proxy" + (proxy.empty() ? "" : " " + text::quote(redactUrl(proxy))) + ": ",
                      cause);
}

// What the trace says of a redirect.
std::string redirectNote(int status, const std::string& to, std::string_view outcome) {
  return "redirect (HTTP " + std::to_string(status) + ") to " + redactUrl(to) + ": " +
         std::string(outcome);
}

std::string followedHow(const Hop& next, bool trusted) {
  std::string how = "followed as " + next.method;
  how += next.body != nullptr ? " with the same body" : " without a body";
  if (!trusted) how += ", without the Authorization header (another origin)";
  return how;
}

}  // namespace

errors::Result<HttpResponse> CurlHttpClient::send(const cancel::Context& ctx,
                                                  const HttpRequest& req) {
  initCurlOnce();
  const std::string op = operationName(req.Method);
  Hop hop{req.Method, req.URL, req.Body};
  auto fail = [&](const errors::Error& cause) {
    return errors::urlError(op, redactUrl(hop.url), cause);
  };

  // The multi handle keeps the connections between the hops of a chain.
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return fail(errors::message("cannot start the HTTP client"));

  for (int redirects = 0;; ++redirects) {
    // Before the handle, which may still report while it is cleaned up.
    HopTrace hopTrace(req.Trace, hop.method, hop.url, hop.body);
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail(errors::message("cannot start the HTTP client"));
    auto headers = headerList(req.Headers, hop);
    if (!headers.ok()) return fail(headers.error());

    Transfer t;
    t.easy = easy.get();
    t.expectBody = hop.method != "HEAD";
    t.sink = req.Sink;
    t.ctx = &ctx;
    char errbuf[CURL_ERROR_SIZE] = {};
    setRequestOptions(easy.get(), hop, headers->get(), t, errbuf);
    hopTrace.watch(easy.get());
    if (hopTrace.on()) t.trace = &hopTrace;

    auto result = run(ctx, multi.get(), easy.get());
    if (!result.ok()) return fail(result.error());
    if (t.cancelled || (*result != CURLE_OK && ctx.cancelled())) {
      return fail(cancel::ErrCancelled);
    }
    // Broken framing is a body that cannot be read, whichever line broke it.
    if (t.badFraming) return *t.badFraming;
    if (*result != CURLE_OK || !t.headersDone) {
      long osErrno = 0;
      curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
      if (!t.headersDone) {
        if (*result == CURLE_OK) {
          return fail(errors::message("connection closed before the response headers ended"));
        }
        return fail(sendFailure(easy.get(), hop, *result, osErrno, errbuf));
      }
      // A redirect's body is skipped, so a failure to read it changes nothing.
      if (t.keepBody) {
        if (t.failure) return *t.failure;
        return readError(*result, osErrno, errbuf, t.outOfMemory);
      }
    }

    if (t.keepBody) {
      // Only a proxy asks for proxy credentials (over https libcurl says so
      // itself: "CONNECT tunnel failed, response 407"); the service never
      // sent this answer.
      if (t.status == 407) {
        return fail(errors::message("proxy refused the request, response 407"));
      }
      // A compressed body that stops before its stream ends is a short body.
      SORVO_TRY(t.decoder.finish());
      HttpResponse response;
      response.Status = t.status;
      response.Body = std::move(t.body);
      response.Streamed = t.streaming;
      return response;
    }

    if (redirects == kMaxRedirects) {
      return fail(errors::message("stopped after " + std::to_string(kMaxRedirects) + " redirects"));
    }
    auto next = resolveLocation(hop.url, t.location);
    if (!next.ok()) return fail(next.error());
    // 301, 302 and 303 turn a request with a body into a GET without one;
    // 307 and 308 repeat the request, the same body bytes included.
    if (t.status != 307 && t.status != 308 && hop.method != "GET" && hop.method != "HEAD") {
      hop.method = "GET";
      hop.body = nullptr;
      hop.withContentType = false;
    }
    // What was meant for the first URL goes nowhere else: the token is left
    // behind, and a body (a device code, a refresh token) stops the chain.
    const bool trusted = mayCarryCredentials(req.URL, *next);
    if (!trusted && hop.body != nullptr && !hop.body->empty()) {
      if (hopTrace.on()) {
        hopTrace.redirect(redirectNote(t.status, *next, "refused: it would send the body there"));
      }
      return fail(errors::message("redirect to " + text::oneLine(originOf(*next)) +
                                  " refused: it would send the request body to another origin"));
    }
    hop.withAuthorization = trusted;
    if (hopTrace.on()) hopTrace.redirect(redirectNote(t.status, *next, followedHow(hop, trusted)));
    hop.url = std::move(*next);
  }
}

HttpClient& defaultHttpClient() {
  static CurlHttpClient client;
  return client;
}

errors::Status checkUrl(const std::string& url) {
  initCurlOnce();
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return errors::urlError("parse", redactUrl(url), errors::message("out of memory"));
  // Any scheme parses; an unsupported one fails when the request is sent.
  const CURLUcode rc =
      curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    return errors::urlError("parse", redactUrl(url),
                            errors::message(lowerFirst(curl_url_strerror(rc))));
  }
  return {};
}

bool mayCarryCredentials(std::string_view from, std::string_view to) {
  const auto a = reachOf(from);
  const auto b = reachOf(to);
  if (!a || !b || !equalsIgnoreCase(a->host, b->host)) return false;
  const bool sameScheme = a->scheme == b->scheme;
  const bool upgraded = a->scheme == "http" && b->scheme == "https";
  if (!sameScheme && !upgraded) return false;
  // http://host -> https://host moves from port 80 to 443 and is still the
  // same service.
  return a->port == b->port || (a->defaultPort && b->defaultPort);
}

std::string originOf(std::string_view url) {
  const UrlHandle h = parseUrl(std::string(url));
  if (!h) return std::string(url);
  std::string origin =
      urlPart(h.get(), CURLUPART_SCHEME) + "://" + urlPart(h.get(), CURLUPART_HOST);
  const std::string port = urlPart(h.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  if (!port.empty()) origin += ":" + port;
  return origin;
}

std::string redactUrl(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const auto authorityStart = scheme + 3;
  const auto authorityEnd = url.find_first_of("/?#", authorityStart);
  const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authorityStart + colon + 1));
  out += "***";
  out += url.substr(authorityStart + at);
  return out;
}

std::string operationName(std::string_view method) {
  std::string op(method);
  for (size_t i = 0; i < op.size(); ++i) {
    const auto c = static_cast<unsigned char>(op[i]);
    op[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return op;
}

}  // namespace sorvo::api
