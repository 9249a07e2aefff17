/*
 * Traces one HTTP exchange: the request line first, then headers and libcurl's notes as they
 * occur, and the response body with the totals last. watch() hooks a curl handle so that libcurl
 * calls back into this object during the transfer, received() gathers body bytes, and the
 * destructor writes the summary. The handle holds a raw pointer to the object, so the object must
 * outlive the transfer. With a null trace these steps do nothing.
 */
#include "api/http_trace.hpp"

namespace sorvo::api {
namespace {

std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

HopTrace::HopTrace(trace::Trace* trace, std::string_view method, std::string_view url,
                   const std::string* body)
    : m_trace(trace), m_body(body), m_start(std::chrono::steady_clock::now()) {
  if (m_trace) m_request = std::string(method) + " " + std::string(url);
}

HopTrace::~HopTrace() {
  if (!m_trace) return;
  // An exception leaving a destructor would terminate the process.
  try {
    m_trace->body("< ", m_shown, m_received);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_start)
                        .count();
    std::string done =
        m_status != 0 ? "HTTP " + std::to_string(m_status) : std::string("no response");
    done += " after " + std::to_string(ms) + " ms, " + std::to_string(m_received) + " body bytes";
    m_trace->note(done);
    if (!m_redirect.empty()) m_trace->note(m_redirect);
  } catch (...) {
    // Out of memory while tracing: the trace stays short, the run goes on.
  }
}

void HopTrace::watch(CURL* easy) {
  if (!m_trace) return;
  m_trace->note(m_request);
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &HopTrace::debugCallback);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
  // libcurl calls the debug function only while verbose mode is on.
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
}

void HopTrace::received(std::string_view piece) noexcept {
  if (!m_trace) return;
  try {
    // Keeps at most kBodyLimit bytes, cutting the piece that crosses the limit, while m_received
    // goes on counting the full size, even if the append throws.
    if (m_shown.size() < trace::kBodyLimit) {
      m_shown.append(piece.substr(0, trace::kBodyLimit - m_shown.size()));
    }
  } catch (...) {
  }
  m_received += piece.size();
}

// Exceptions must not unwind through libcurl's C frames, and libcurl expects 0 back.
int HopTrace::debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  try {
    static_cast<HopTrace*>(self)->onDebug(type, std::string_view(data, size));
  } catch (...) {
  }
  return 0;
}

void HopTrace::onDebug(curl_infotype type, std::string_view data) {
  switch (type) {
    case CURLINFO_TEXT:
      m_trace->note(withoutLineEnd(data));
      break;
    case CURLINFO_HEADER_OUT: {
      // The whole block at once: the request line and every header.
      const bool tunnel = data.starts_with("CONNECT ");
      while (!data.empty()) {
        const std::size_t end = data.find('\n');
        const std::string_view line = withoutLineEnd(data.substr(0, end));
        if (!line.empty()) m_trace->header("> ", line);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
      }
      // A CONNECT block only opens the proxy tunnel; the body belongs to the request sent after
      // it.
      if (!tunnel && m_body != nullptr) m_trace->body("> ", *m_body);
      break;
    }
    case CURLINFO_HEADER_IN: {
      const std::string_view line = withoutLineEnd(data);
      if (line.starts_with("HTTP/")) {
        // A status line: after a 1xx, or a proxy's answer to CONNECT, the next one counts.
        const std::size_t space = line.find(' ');
        int status = 0;
        // Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" has it at 8, so
        // indexes 9 to 11 give 404. Without a space the status is 0, which the destructor reports
        // as "no response".
        for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() &&
                                        i < space + 4 && line[i] >= '0' && line[i] <= '9';
             ++i) {
          status = status * 10 + (line[i] - '0');
        }
        m_status = status;
      }
      if (!line.empty()) m_trace->header("< ", line);
      break;
    }
    default:
      // Body bytes are shown once decoded (received()); TLS records never.
      break;
  }
}

}  // namespace sorvo::api
