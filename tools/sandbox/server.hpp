// The service on HTTP: cpp-httplib listening on 127.0.0.1, every request
// handed to the Service as a Call, its Reply sent back (large bodies without
// a copy). Optionally one log line per request on standard error: method,
// path, status and time, never headers, queries or bodies.
#pragma once

#include <memory>
#include <string>

#include "errors/result.hpp"
#include "sandbox/service.hpp"

namespace httplib {
class Server;
}

namespace sorvo::sandbox {

class HttpServer {
 public:
  HttpServer(Service& service, bool log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:`port` (0 picks a free port) and returns the port bound.
  errors::Result<int> bind(int port);
  // Serves until stop(); returns at once when nothing is bound.
  void run();
  // Ends run() from any thread.
  void stop();

 private:
  Service& m_service;
  bool m_log;
  std::unique_ptr<httplib::Server> m_server;
};

}  // namespace sorvo::sandbox
