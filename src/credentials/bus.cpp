#include "credentials/bus.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "text/one_line.hpp"

namespace sorvo::credentials {
namespace {

using Clock = std::chrono::steady_clock;

// The reply to an asynchronous call, once it has come.
struct PendingReply {
  bool done = false;
  MessagePtr reply;
};

// `userdata` is the PendingReply on the stack of call(). The message is borrowed for the length of
// the callback, so a reference is taken to keep it afterwards.
int onReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<PendingReply*>(userdata);
  pending->reply.reset(sd_bus_message_ref(m));
  pending->done = true;
  return 0;
}

// Milliseconds until sd-bus wants attention again (-1: only on input).
int busTimeout(sd_bus* bus) {
  // sd-bus reports an absolute CLOCK_MONOTONIC time in microseconds, with UINT64_MAX for none,
  // hence the subtraction of the same clock's current time below.
  uint64_t until = 0;
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t nowUsec = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
  if (until <= nowUsec) return 0;
  // Rounded up: 1 microsecond left gives 1 ms, where rounding down would give 0 and make the loop
  // spin until the time came.
  const uint64_t ms = (until - nowUsec + 999) / 1000;
  return ms > INT_MAX ? INT_MAX : int(ms);
}

// The poll() timeout: what sd-bus wants, cut at the deadline.
int pollTimeout(sd_bus* bus, Clock::time_point deadline) {
  const int wanted = busTimeout(bus);
  if (deadline == Clock::time_point::max()) return wanted;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Past the deadline `left` is negative, which poll() would take as waiting forever; the clamp
  // makes it 0.
  const int limit = int(std::clamp<long long>(left, 0, INT_MAX));
  // A negative `wanted` means no limit and must not win the minimum: min(-1, 200) would drop the
  // deadline.
  return wanted < 0 ? limit : std::min(wanted, limit);
}

}  // namespace

errors::Error busErrno(int r, std::string_view what) {
  // Takes either sign, since sd-bus returns negative errno values while errno itself is positive.
  return errors::fromErrno(r < 0 ? -r : r, std::string(what));
}

errors::Result<std::unique_ptr<Bus>> Bus::connect(const std::string& address) {
  constexpr std::string_view kWhat = "connect to the session bus";
  sd_bus* raw = nullptr;
  int r = sd_bus_new(&raw);
  if (r < 0) return busErrno(r, kWhat);
  std::unique_ptr<Bus> bus(new Bus(raw));
  r = sd_bus_set_address(raw, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
  // Starting does not wait for the connection to be ready; a failure that comes later surfaces
  // from the dispatch loop of the first call.
  if (r >= 0) r = sd_bus_start(raw);
  if (r < 0) return busErrno(r, kWhat);
  return bus;
}

errors::Result<MessagePtr> Bus::newMethodCall(const char* destination, const std::string& path,
                                              const char* interface, const char* member) {
  sd_bus_message* m = nullptr;
  const int r =
      sd_bus_message_new_method_call(m_bus.get(), &m, destination, path.c_str(), interface, member);
  if (r < 0) return busErrno(r, std::string("call ") + member);
  return MessagePtr(m);
}

errors::Result<MessagePtr> Bus::call(sd_bus_message* call, std::string_view what,
                                     const cancel::Context* ctx) {
  const std::string context = "call " + std::string(what);
  const auto deadline = Clock::now() + m_callTimeout;
  // sd-bus's own timer is set past the deadline: the time-out is always ours
  // and cannot be mistaken for the bus's NoReply error.
  const auto busTimeoutUsec = std::chrono::duration_cast<std::chrono::microseconds>(
      m_callTimeout + std::chrono::seconds(5));
  PendingReply pending;
  sd_bus_slot* raw = nullptr;
  if (int r = sd_bus_call_async(m_bus.get(), &raw, call, onReply, &pending,
                                uint64_t(busTimeoutUsec.count()));
      r < 0) {
    return busErrno(r, what);
  }
  // Declared after `pending`: dropping the slot first forgets a reply still due.
  SlotPtr slot(raw);
  SORVO_TRY_ASSIGN(const Waited waited, dispatchUntil(pending.done, ctx, deadline, what));
  if (waited == Waited::Cancelled) {
    return errors::Error(errors::Kind::Os, context + ": " + cancel::ErrCancelled.message(),
                         &cancel::ErrCancelled, ECANCELED);
  }
  if (waited == Waited::TimedOut) return errors::fromErrno(ETIMEDOUT, context);
  sd_bus_message* reply = pending.reply.get();
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    // A connection that closed under the call ends it with a made-up error
    // reply; that is the lost connection, not the peer's answer.
    const int r = sd_bus_is_open(m_bus.get()) > 0 ? -sd_bus_message_get_errno(reply) : -ECONNRESET;
    return failure(r, *error, what);
  }
  return std::move(pending.reply);
}

errors::Status Bus::waitUntil(const bool& done, const cancel::Context* ctx, std::string_view what) {
  SORVO_TRY_ASSIGN(const Waited waited, dispatchUntil(done, ctx, Clock::time_point::max(), what));
  if (waited == Waited::Cancelled) return cancel::ErrCancelled;
  return {};
}

errors::Result<Bus::Waited> Bus::dispatchUntil(const bool& done, const cancel::Context* ctx,
                                               Clock::time_point deadline, std::string_view what) {
  sd_bus* bus = m_bus.get();
  while (!done) {
    if (ctx != nullptr && ctx->cancelled()) return Waited::Cancelled;
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return busErrno(r, what);
    // Something was processed, so more may already be queued in memory, where poll() on the socket
    // would not see it. Going round again drains the queue before the deadline is checked, so a
    // reply already received wins over the time-out.
    if (r > 0) continue;
    if (Clock::now() >= deadline) return Waited::TimedOut;
    const int events = sd_bus_get_events(bus);
    if (events < 0) return busErrno(events, what);
    // poll() skips an entry whose descriptor is -1, which covers both a missing context and one
    // without a descriptor.
    pollfd fds[2] = {{sd_bus_get_fd(bus), short(events), 0},
                     {ctx != nullptr ? ctx->fd() : -1, POLLIN, 0}};
    // An interrupted poll() is no failure: the next round checks the flag, the context and the
    // deadline afresh.
    if (::poll(fds, 2, pollTimeout(bus, deadline)) < 0 && errno != EINTR) {
      return errors::fromErrno(errno, std::string(what));
    }
  }
  return Waited::Done;
}

errors::Error Bus::failure(int r, const sd_bus_error& error, std::string_view what) const {
  // sd-bus fills the error for local failures too (a dropped connection looks
  // like org.freedesktop.DBus.Error.Disconnected), so the state of the
  // connection tells the two apart.
  if (sd_bus_is_open(m_bus.get()) <= 0 || !sd_bus_error_is_set(&error)) return busErrno(r, what);
  // Both texts are the peer's: whoever answers on the bus chooses them.
  if (error.message != nullptr && error.message[0] != '\0') {
    return errors::message(text::oneLine(error.message));
  }
  return errors::message(text::oneLine(error.name));
}

// Returns 1 when a path was read. sd-bus answers 0 at the end of the data, which becomes -EBADMSG
// because a path is required here; `out` changes on success alone.
int readObjectPath(sd_bus_message* m, std::string& out) {
  const char* path = nullptr;
  const int r = sd_bus_message_read_basic(m, 'o', &path);
  if (r < 0) return r;
  if (r == 0) return -EBADMSG;
  out = path;
  return 1;
}

// Appends to `out` without clearing it, and paths read before a failure stay there. An empty array
// is a success that adds nothing.
int readObjectPathArray(sd_bus_message* m, std::vector<std::string>& out) {
  int r = sd_bus_message_enter_container(m, 'a', "o");
  if (r <= 0) return r < 0 ? r : -EBADMSG;
  const char* path = nullptr;
  while ((r = sd_bus_message_read_basic(m, 'o', &path)) > 0) out.emplace_back(path);
  if (r < 0) return r;
  // Leaving the array moves the read position past it, so the caller can go on to the next
  // argument.
  return sd_bus_message_exit_container(m);
}

}  // namespace sorvo::credentials
