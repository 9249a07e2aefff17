#include "api/http_client.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "build_settings.hpp"

namespace sorvo::api {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;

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

struct Transfer {
  CURL* easy = nullptr;
  json::Buffer body;
  bool reserved = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->reserved) {
    // The first chunk follows the headers: size the buffer once from the
    // announced length, padding included.
    t->reserved = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      t->body.reserve(static_cast<size_t>(length));
    }
  }
  if (!t->body.append(data, n)) return 0;
  return n;
}

bool hasHeader(const std::vector<std::string>& headers, std::string_view name) {
  for (const auto& line : headers) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

// The cause of a failed transfer: the OS error where curl saw one, else
// curl's own description.
errors::Error transferCause(CURLcode code, long osErrno, const char* errbuf) {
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
  return errors::message(lowerFirst(errbuf[0] != '\0' ? errbuf : curl_easy_strerror(code)));
}

void setRequestOptions(CURL* easy, const HttpRequest& req, curl_slist* headers, Transfer& t,
                       char* errbuf) {
  curl_easy_setopt(easy, CURLOPT_URL, req.URL.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  // The path goes out as built: identifiers are escaped by the caller, and
  // squashing "/./" or "/../" would address another resource.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  const std::string userAgent = std::string("sorvo/") + build::kVersion;
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());  // curl copies it
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
    curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
  }

  if (req.Method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    // POST and the other methods with a request body: without one they
    // still declare Content-Length: 0.
    const std::string* body = req.Body;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body->data() : "");
    if (req.Method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.Method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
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

}  // namespace

errors::Result<HttpResponse> CurlHttpClient::send(const cancel::Context& ctx,
                                                  const HttpRequest& req) {
  initCurlOnce();
  const std::string op = operationName(req.Method);
  auto fail = [&](const errors::Error& cause) {
    return errors::urlError(op, redactUrl(req.URL), cause);
  };

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(errors::message("cannot start the HTTP client"));

  std::vector<std::string> lines = req.Headers;
  // libcurl's own additions we do not want: "Expect: 100-continue" stalls
  // large bodies, and a bodiless POST would claim a form content type.
  lines.push_back("Expect:");
  if (!hasHeader(lines, "Content-Type")) lines.push_back("Content-Type:");
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return fail(errors::message("out of memory"));
    (void)headers.release();
    headers.reset(next);
  }

  Transfer t;
  t.easy = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  setRequestOptions(easy.get(), req, headers.get(), t, errbuf);

  auto result = run(ctx, multi.get(), easy.get());
  if (!result.ok()) return fail(result.error());
  if (*result != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
    return fail(transferCause(*result, osErrno, errbuf));
  }

  HttpResponse response;
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  response.Status = static_cast<int>(status);
  response.Body = std::move(t.body);
  return response;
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
