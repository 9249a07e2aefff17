// A TCP server on 127.0.0.1 (ephemeral port) that answers every HTTP request
// with scripted raw bytes, for the faults a well-behaved HTTP library will not
// produce: lengths that lie, bodies that break off, resets, broken chunking,
// hand-written redirects.
//
//   support::RawServer srv({{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort"}});
//   ... send a request to srv.url("/x") ...
//   EXPECT_EQ(srv.requests().at(0).method, "GET");
//
// Requests are read whole (header block, then a Content-Length body) and
// recorded before the reply goes out. Each connection is served on its own
// thread; every wait is bounded, and the destructor ends stalls at once.
//
// A reply with `holdAfter` is a server that is still sending when the test
// acts: its first bytes go out, then the rest waits for release().
//
//   RawReply reply{bytes};
//   reply.holdAfter = bytes.size() - 1;
//   support::RawServer srv({reply});
//   ... start the client ...
//   ASSERT_TRUE(srv.waitUntilHeld());  // all but the last byte handed on
//   ... act on the client ...
//   srv.release();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/http_service.hpp"

namespace sorvo::support {

// What the server does with the connection once a reply's bytes are out.
enum class RawEnd {
  KeepOpen,  // read the next request on the same connection
  Close,     // close it normally
  Reset,     // abort it with a TCP reset (SO_LINGER 0), after a short pause
             // that lets the bytes reach the client first
  Stall,     // send nothing more and hold it until the server is destroyed
};

struct RawReply {
  std::string bytes;  // written exactly as given
  RawEnd end = RawEnd::Close;
  std::size_t filler = 0;  // this many 'x' bytes follow `bytes` (large bodies)
  // When set, this many bytes of `bytes` go out, then the server waits for
  // release() (or its own end) before it sends the rest.
  std::optional<std::size_t> holdAfter;
};

class RawServer {
 public:
  // The replies answer the requests in arrival order; the last one repeats.
  explicit RawServer(std::vector<RawReply> replies);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by `target` ("/path?query").
  std::string url(std::string_view target) const;

  // Every request received so far, in arrival order.
  std::vector<Received> requests() const;
  // Connections accepted so far.
  std::size_t connections() const;

  // Waits (30 s at most) until a reply with `holdAfter` has handed its first
  // bytes to the connection and holds the rest; false if none did.
  bool waitUntilHeld() const;
  // Lets every held reply, and every later one, send the rest.
  void release();

 private:
  void acceptLoop();
  void serve(int fd);
  RawReply nextReply();
  bool waitReadable(int fd, int timeoutMs) const;
  bool stopped() const { return m_stop.load(); }

  int m_listen = -1;
  int m_wake[2] = {-1, -1};  // written once at shutdown: ends every wait
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptor;

  mutable std::mutex m_mutex;
  std::vector<RawReply> m_replies;
  std::size_t m_next = 0;
  std::vector<Received> m_received;
  std::vector<std::thread> m_workers;
  std::size_t m_connections = 0;
  mutable std::condition_variable m_changed;  // a reply held, a release, the end
  std::size_t m_held = 0;
  bool m_released = false;
};

}  // namespace sorvo::support
