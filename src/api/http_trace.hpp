// The debug trace of one HTTP request of a redirect chain, as `curl -v`
// shows it: libcurl's own notes (connection, proxy, TLS), the header lines
// sent and received, the bodies (cut and with their secrets hidden), the
// time it took and what became of a redirect. Does nothing without a trace.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "trace/trace.hpp"

namespace sorvo::api {

class HopTrace {
 public:
  // `body` is what this request sends (null: nothing).
  HopTrace(trace::Trace* trace, std::string_view method, std::string_view url,
           const std::string* body);
  // Writes what is still held: the response body, the time, the redirect.
  ~HopTrace();
  HopTrace(const HopTrace&) = delete;
  HopTrace& operator=(const HopTrace&) = delete;

  bool on() const { return m_trace != nullptr; }
  // Has libcurl report the exchange to this trace.
  void watch(CURL* easy);
  // A piece of the response body, after its compression is undone.
  void received(std::string_view piece) noexcept;
  // What became of a redirect this request received.
  void redirect(std::string text) { m_redirect = std::move(text); }

 private:
  static int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* self);
  void onDebug(curl_infotype type, std::string_view data);

  trace::Trace* m_trace;
  std::string m_request;  // the method and the full URL
  const std::string* m_body;
  std::chrono::steady_clock::time_point m_start;
  int m_status = 0;
  std::string m_shown;  // the start of the response body
  std::size_t m_received = 0;
  std::string m_redirect;
};

}  // namespace sorvo::api
