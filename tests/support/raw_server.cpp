/*
 * Answers HTTP requests on a loopback port with prepared raw bytes and records what it receives.
 * The constructor starts an acceptor thread, which gives each connection a worker running serve():
 * read a request, record it, take the next reply, send it, then end the connection as the reply
 * says. m_mutex guards the state shared by the threads, and m_changed announces held and released
 * replies. To shut down, the destructor sets m_stop, wakes the waits through a pipe and joins the
 * threads before it closes the listening socket and the pipe.
 */
#include "support/raw_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>

namespace sorvo::support {
namespace {

// Bounds on every wait, so a client that goes quiet cannot hold a test.
constexpr int kIdleMs = 10'000;
constexpr int kStallMs = 30'000;
// Gives the client time to read what was sent, because a reset can discard data that is still
// unread at its end.
constexpr int kResetPauseMs = 100;
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Parses the header block (without its blank line) into `out`; false when
// it is not a request.
bool parseHead(std::string_view head, Received& out, std::size_t& contentLength) {
  // Stays 0 without a Content-Length header, so such a request counts as having no body. If the
  // header is repeated, the last value is used.
  contentLength = 0;
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  // The target lies between the first and the last space. In "GET /a?b=1 HTTP/1.1" these are at 3
  // and 10, giving "/a?b=1", which splits into path "/a" and query "b=1". A line with fewer than
  // two spaces is refused.
  const auto sp1 = requestLine.find(' ');
  const auto sp2 = requestLine.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1) return false;
  out.method = std::string(requestLine.substr(0, sp1));
  const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  const auto q = target.find('?');
  out.path = std::string(target.substr(0, q));
  // Kept apart from the query text, because "/a?" and "/a" both have an empty one.
  out.hasQuery = q != std::string_view::npos;
  out.query = out.hasQuery ? std::string(target.substr(q + 1)) : std::string();

  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    out.headers.emplace_back(std::string(name), std::string(value));
    // The length test comes first because the name is a view without a terminator, and because
    // strncasecmp over 14 characters alone would also accept a longer name with this beginning.
    if (name.size() == 14 && ::strncasecmp(name.data(), "Content-Length", 14) == 0) {
      const auto [p, ec] =
          std::from_chars(value.data(), value.data() + value.size(), contentLength);
      // The whole value must be a number that fits: an empty value, "12a" and an overflow all make
      // the request invalid.
      if (ec != std::errc() || p != value.data() + value.size()) return false;
    }
  }
  return true;
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a connection closed by
// the client into a false result; otherwise SIGPIPE could end the whole test program.
bool sendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

RawServer::RawServer(std::vector<RawReply> replies) : m_replies(std::move(replies)) {
  // nextReply() computes size() - 1, so the list must never be empty.
  if (m_replies.empty()) m_replies.push_back({"HTTP/1.1 204 No Content\r\n\r\n"});
  if (::pipe2(m_wake, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "raw server: pipe failed";
    return;
  }
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(m_listen, 16) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "raw server: cannot listen on 127.0.0.1";
    return;
  }
  m_port = ntohs(addr.sin_port);
  // Started last, since the thread uses the pipe and the listening socket. After an earlier return
  // there is no thread, which is why the destructor tests joinable().
  m_acceptor = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
  m_stop = true;
  {
    // Under the lock, so that a reply about to wait for release() sees it.
    std::lock_guard lock(m_mutex);
  }
  m_changed.notify_all();
  // The byte is never read, so the pipe stays readable and wakes every current and later poll in
  // all threads, not just one.
  if (m_wake[1] >= 0) (void)!::write(m_wake[1], "x", 1);
  // The acceptor is joined first; after that no new worker can be added to the list taken below.
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<std::thread> workers;
  {
    // The threads are moved out so that they can be joined without the lock: a worker may still
    // need m_mutex to finish, and joining it while holding the mutex would deadlock.
    std::lock_guard lock(m_mutex);
    workers.swap(m_workers);
  }
  for (auto& w : workers) w.join();
  if (m_listen >= 0) ::close(m_listen);
  for (int fd : m_wake) {
    if (fd >= 0) ::close(fd);
  }
}

std::string RawServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

std::vector<Received> RawServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_received;
}

std::size_t RawServer::connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

// With fd -1 only the wake pipe is watched, which makes this a pause that shutdown can cut short;
// the result is then false. A hangup or error counts as readable, so that the following recv()
// reports it.
bool RawServer::waitReadable(int fd, int timeoutMs) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
  const int n = fd >= 0 ? 2 : 1;
  pollfd* set = fd >= 0 ? fds : fds + 1;
  for (;;) {
    const int r = ::poll(set, static_cast<nfds_t>(n), timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && !stopped() && fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

void RawServer::acceptLoop() {
  while (!stopped()) {
    if (!waitReadable(m_listen, 1000)) continue;
    // Close-on-exec keeps child processes from inheriting the connection; an inherited copy would
    // hold it open after the worker has closed its own.
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(m_mutex);
    ++m_connections;
    m_workers.emplace_back([this, fd] { serve(fd); });
  }
}

// m_held only grows, so this returns true at once if a reply was held at some earlier time, even
// one already released.
bool RawServer::waitUntilHeld() const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(kStallMs), [&] { return m_held > 0; });
}

// The flag stays set, so replies that reach their hold point later pass without waiting.
void RawServer::release() {
  {
    std::lock_guard lock(m_mutex);
    m_released = true;
  }
  m_changed.notify_all();
}

// The index is shared by all connections, and the last reply repeats: with two replies, four
// requests get numbers 0, 1, 1 and 1.
RawReply RawServer::nextReply() {
  std::lock_guard lock(m_mutex);
  const std::size_t i = std::min(m_next, m_replies.size() - 1);
  ++m_next;
  return m_replies[i];
}

void RawServer::serve(int fd) {
  // Lives across requests, because one read may bring in the start of the next request, which must
  // not be lost.
  std::string pending;
  char chunk[16 * 1024];
  bool open = true;
  while (open && !stopped()) {
    // One request: the header block, then the body its length announces.
    // Reads more into `pending` until `done`; false when the peer went quiet
    // or away first.
    auto receiveUntil = [&](auto done) {
      while (!done()) {
        if (!waitReadable(fd, kIdleMs)) return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        pending.append(chunk, static_cast<std::size_t>(n));
      }
      return true;
    };
    std::size_t headEnd = std::string::npos;
    if (!receiveUntil([&] {
          headEnd = pending.find("\r\n\r\n");
          return headEnd != std::string::npos || pending.size() > kMaxHeaderBytes;
        }) ||
        headEnd == std::string::npos) {
      break;
    }
    Received req;
    std::size_t length = 0;
    if (!parseHead(std::string_view(pending).substr(0, headEnd), req, length)) break;
    pending.erase(0, headEnd + 4);
    if (!receiveUntil([&] { return pending.size() >= length; })) break;
    req.body = pending.substr(0, length);
    pending.erase(0, length);
    {
      std::lock_guard lock(m_mutex);
      m_received.push_back(req);
    }

    // Taken only after the request is recorded, so a test that has seen the reply will find its
    // request in requests().
    const RawReply reply = nextReply();
    // Without holdAfter this is the whole reply, and a larger holdAfter is cut to the size. For
    // 100 bytes held after 40, 40 go out now and 60 after the release.
    const std::size_t first =
        std::min(reply.holdAfter.value_or(reply.bytes.size()), reply.bytes.size());
    bool sent = sendAll(fd, reply.bytes.data(), first);
    if (sent && reply.holdAfter) {
      std::unique_lock lock(m_mutex);
      ++m_held;
      m_changed.notify_all();
      // Waiting gives up the mutex, so release() can take it. If no release comes within kStallMs,
      // the rest is sent anyway; only a shutdown drops it.
      m_changed.wait_for(lock, std::chrono::milliseconds(kStallMs),
                         [&] { return m_released || stopped(); });
      sent = !stopped();
    }
    sent = sent && sendAll(fd, reply.bytes.data() + first, reply.bytes.size() - first);
    static const std::string filler(64 * 1024, 'x');
    // Sends the filler in blocks of up to 64 KiB, so its size costs no memory: 150000 bytes go out
    // as 65536, 65536 and 18928.
    for (std::size_t left = reply.filler; sent && left > 0 && !stopped();) {
      const std::size_t n = std::min(left, filler.size());
      sent = sendAll(fd, filler.data(), n);
      left -= n;
    }
    if (!sent) break;
    switch (reply.end) {
      case RawEnd::KeepOpen:
        break;
      case RawEnd::Close:
        open = false;
        break;
      case RawEnd::Reset: {
        (void)waitReadable(-1, kResetPauseMs);
        // Lingering switched on with a time of zero makes close() send a reset instead of the
        // normal end of the stream.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        open = false;
        break;
      }
      case RawEnd::Stall:
        (void)waitReadable(-1, kStallMs);
        open = false;
        break;
    }
  }
  ::close(fd);
}

}  // namespace sorvo::support
