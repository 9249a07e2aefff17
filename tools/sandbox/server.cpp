#include "sandbox/server.hpp"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace sorvo::sandbox {
namespace {

Call toCall(const httplib::Request& req) {
  Call call;
  call.method = req.method;
  call.path = req.path;
  for (const auto& [key, value] : req.params) call.query.emplace(key, value);
  call.authorization = req.get_header_value("Authorization");
  call.body = req.body;
  return call;
}

void send(const Reply& reply, httplib::Response& res) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  if (!reply.body) return;
  // The body is shared with the service's cache: the provider reads it in
  // place, however large.
  std::shared_ptr<const std::string> body = reply.body;
  res.set_content_provider(body->size(), reply.contentType,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset,
                                               std::min(length, body->size() - offset));
                           });
}

}  // namespace

HttpServer::HttpServer(Service& service, bool log)
    : m_service(service), m_log(log), m_server(std::make_unique<httplib::Server>()) {
  // A shutdown waits for idle keep-alive connections no longer than this.
  m_server->set_keep_alive_timeout(1);
  m_server->set_payload_max_length(16 * 1024 * 1024);
  // The library's default adds SO_REUSEPORT, with which a second sandbox on
  // the same port starts as well and the two share its requests. Only
  // SO_REUSEADDR: a port that another program holds is a failure at start.
  m_server->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    const auto start = std::chrono::steady_clock::now();
    const Reply reply = m_service.handle(toCall(req));
    send(reply, res);
    if (m_log) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      std::fprintf(stderr, "%s %s %d %.1f ms\n", req.method.c_str(), req.path.c_str(), reply.status,
                   ms);
    }
  };
  const std::string any = R"([\s\S]*)";
  m_server->Get(any, serve);
  m_server->Post(any, serve);
  m_server->Put(any, serve);
  m_server->Patch(any, serve);
  m_server->Delete(any, serve);
  m_server->Options(any, serve);
}

HttpServer::~HttpServer() = default;

errors::Result<int> HttpServer::bind(int port) {
  errno = 0;
  const int bound = port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                              : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
  const int failure = errno;
  const std::string what = "cannot listen on 127.0.0.1:" + std::to_string(port);
  if (bound <= 0) return failure != 0 ? errors::fromErrno(failure, what) : errors::message(what);
  return bound;
}

void HttpServer::run() { m_server->listen_after_bind(); }

void HttpServer::stop() { m_server->stop(); }

}  // namespace sorvo::sandbox
