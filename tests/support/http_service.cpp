/*
 * Runs a cpp-httplib server on a thread of its own and answers from a table of routes. A request
 * is converted to a Received, recorded and matched by dispatch(), then held back for the reply's
 * delay and answered. The test and the server's threads share the routes and the recorded
 * requests, both guarded by m_mutex, and requests() returns copies. The destructor ends pending
 * delays, joins the thread and only then looks for uncalled routes.
 */
#include "support/http_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <array>

namespace sorvo::support {
namespace {

// Entries cpp-httplib adds to a request's headers on its own.
constexpr std::array<std::string_view, 4> kInjectedHeaders = {"REMOTE_ADDR", "REMOTE_PORT",
                                                              "LOCAL_ADDR", "LOCAL_PORT"};

// The sizes are compared first because strncasecmp is given only a's length and a string_view need
// not end in NUL.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

Received toReceived(const httplib::Request& req) {
  Received r;
  r.method = req.method;
  // Splits at the first ? only: /a?b?c gives path /a and query b?c, while /a? gives an empty query
  // with hasQuery set, so target() can rebuild it.
  const auto q = req.target.find('?');
  r.path = req.target.substr(0, q);
  if (q != std::string::npos) {
    r.hasQuery = true;
    r.query = req.target.substr(q + 1);
  }
  for (const auto& header : req.headers) {
    const bool injected =
        std::any_of(kInjectedHeaders.begin(), kInjectedHeaders.end(),
                    [&](std::string_view n) { return equalsIgnoreCase(n, header.first); });
    if (!injected) r.headers.emplace_back(header.first, header.second);
  }
  r.body = req.body;
  return r;
}

void apply(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.body.empty()) res.set_content(reply.body, reply.contentType);
}

}  // namespace

std::optional<std::string> Received::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) return v;
  }
  return std::nullopt;
}

std::string Received::target() const { return hasQuery ? path + "?" + query : path; }

HttpService::HttpService() : m_server(std::make_unique<httplib::Server>()) {
  // One request per connection: no idle keep-alive connection can hold up
  // the shutdown.
  m_server->set_keep_alive_max_count(1);
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    const Received received = toReceived(req);
    const Reply reply = dispatch(received);
    if (reply.delay.count() > 0) waitOut(reply.delay);
    apply(reply, res);
  };
  // Every path of every method comes here; the routes are matched on the raw
  // target by dispatch(), not by the library's decoded-path patterns.
  const std::string any = R"([\s\S]*)";
  m_server->Get(any, serve);
  m_server->Post(any, serve);
  m_server->Put(any, serve);
  m_server->Patch(any, serve);
  m_server->Delete(any, serve);
  m_server->Options(any, serve);

  // Binding happens here and not on the thread, so the port is known before the constructor
  // returns.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) {
    ADD_FAILURE() << "test HTTP service: cannot bind 127.0.0.1";
    return;
  }
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // listen_after_bind has no ready signal; is_running() turns true once the
  // accept loop runs (bounded: give up after ~10 s).
  for (int i = 0; i < 10000 && !m_server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!m_server->is_running()) ADD_FAILURE() << "test HTTP service did not start";
}

HttpService::~HttpService() {
  {
    // Set under the mutex so that waitOut() cannot check the flag, miss the notification and then
    // sleep out its full delay.
    std::lock_guard lock(m_mutex);
    m_stopped = true;
  }
  m_stopping.notify_all();
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  if (m_checkUncalled) expectAllCalled();
}

std::string HttpService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

int HttpService::port() const { return m_port; }

HttpService& HttpService::on(std::string method, std::string path, Reply reply) {
  return on(std::move(method), std::move(path), std::vector<Reply>{std::move(reply)});
}

HttpService& HttpService::on(std::string method, std::string path, std::vector<Reply> replies) {
  std::lock_guard lock(m_mutex);
  // Has to run before the moves below, since the lambda compares against method and path by
  // reference. The new route starts again at zero calls.
  std::erase_if(m_routes, [&](const Route& r) { return r.method == method && r.path == path; });
  m_routes.push_back(Route{std::move(method), std::move(path), std::move(replies), {}, 0});
  return *this;
}

HttpService& HttpService::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(m_mutex);
  std::erase_if(m_routes, [&](const Route& r) { return r.method == method && r.path == path; });
  m_routes.push_back(Route{std::move(method), std::move(path), {}, std::move(handler), 0});
  return *this;
}

Reply HttpService::dispatch(const Received& req) {
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    // Recorded before matching, so requests that end in 404 show up in requests() too.
    m_received.push_back(req);
    auto it = std::find_if(m_routes.begin(), m_routes.end(), [&](const Route& r) {
      return r.method == req.method && r.path == req.path;
    });
    if (it == m_routes.end()) return Reply{404, kUnmatchedBody, "text/plain"};
    const std::size_t call = it->calls++;
    if (!it->handler) {
      // Guards the size() - 1 below, which would wrap around for an empty list.
      if (it->replies.empty()) return Reply{};
      // With two replies, calls 0, 1 and 2 get entries 0, 1 and 1.
      return it->replies[std::min(call, it->replies.size() - 1)];
    }
    // A copy, because on() may erase the route while the handler runs unlocked.
    handler = it->handler;
  }
  // Outside the lock: a handler may take its time or inspect the service.
  return handler(req);
}

void HttpService::waitOut(std::chrono::milliseconds delay) {
  std::unique_lock lock(m_mutex);
  // The wait releases m_mutex, so other requests can be dispatched meanwhile; setting m_stopped
  // ends it early.
  m_stopping.wait_for(lock, delay, [this] { return m_stopped; });
}

std::vector<Received> HttpService::requests() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::vector<Received> HttpService::requests(std::string_view method, std::string_view path) const {
  std::lock_guard lock(m_mutex);
  std::vector<Received> out;
  for (const auto& r : m_received) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

std::size_t HttpService::callCount(std::string_view method, std::string_view path) const {
  return requests(method, path).size();
}

void HttpService::expectAllCalled() const {
  // The mutex is not recursive, so callers must not hold it.
  std::lock_guard lock(m_mutex);
  for (const auto& r : m_routes) {
    if (r.calls == 0)
      ADD_FAILURE() << "test HTTP service: route " << r.method << " " << r.path
                    << " was never called";
  }
}

void HttpService::allowUncalled() { m_checkUncalled = false; }

}  // namespace sorvo::support
