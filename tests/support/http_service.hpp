// An HTTP service on 127.0.0.1 (ephemeral port) that stands in for the real
// one in tests: each test registers the routes it expects, runs the code under
// test against baseUrl(), then inspects the requests that arrived.
//
//   support::HttpService svc;
//   svc.on("GET", "/user", {200, R"({"id":"u1"})"});
//   ... run the client against svc.baseUrl() ...
//   EXPECT_EQ(svc.requests().at(0).header("Authorization"), "Bearer t");
//
// Routes match the method and the raw (undecoded) path exactly; the query is
// not part of the match. A request nobody registered answers 404 with the body
// kUnmatchedBody and is recorded like any other. When the service is
// destroyed, every registered route that was never called is reported as a
// test failure (allowUncalled() turns that off).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace sorvo::support {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One answer of a route.
struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  HeaderList headers;
  // Holds the answer back this long; the service's shutdown cuts it short.
  std::chrono::milliseconds delay{0};
};

// One request as it arrived.
struct Received {
  std::string method;
  std::string path;       // raw, as sent: "/spec/a%2Fb" stays escaped
  std::string query;      // raw text after "?", empty when there was none
  bool hasQuery = false;  // true when the target contained a "?"
  HeaderList headers;     // as sent, without the server's own bookkeeping entries
  std::string body;

  // The first value of the header `name` (case-insensitive), if present.
  std::optional<std::string> header(std::string_view name) const;
  // Path, and "?" plus the query when there was one.
  std::string target() const;
};

using Handler = std::function<Reply(const Received&)>;

class HttpService {
 public:
  static constexpr const char* kUnmatchedBody = "no route for this request in the test service";

  // Starts listening at once; the constructor returns when requests are served.
  HttpService();
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string baseUrl() const;
  int port() const;

  // Registers a route. With several replies the calls get them in order and
  // the last one repeats. A later registration of the same route replaces it.
  HttpService& on(std::string method, std::string path, Reply reply);
  HttpService& on(std::string method, std::string path, std::vector<Reply> replies);
  HttpService& on(std::string method, std::string path, Handler handler);

  // Every request received so far, in arrival order.
  std::vector<Received> requests() const;
  // The requests received for one method and raw path.
  std::vector<Received> requests(std::string_view method, std::string_view path) const;
  std::size_t callCount(std::string_view method, std::string_view path) const;

  // Records a test failure for each registered route that was never called.
  void expectAllCalled() const;
  // Leaves uncalled routes unreported at destruction.
  void allowUncalled();

 private:
  struct Route {
    std::string method;
    std::string path;
    std::vector<Reply> replies;
    Handler handler;
    std::size_t calls = 0;
  };

  Reply dispatch(const Received& req);
  void waitOut(std::chrono::milliseconds delay);

  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  bool m_checkUncalled = true;

  mutable std::mutex m_mutex;
  std::condition_variable m_stopping;
  bool m_stopped = false;
  std::vector<Route> m_routes;
  std::vector<Received> m_received;
};

}  // namespace sorvo::support
