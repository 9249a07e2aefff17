// A thin RAII layer over sd-bus: owned connections, messages, errors and
// slots, and the conversion of sd-bus failures into error values.
#pragma once

#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cancel/context.hpp"
#include "errors/error.hpp"
#include "errors/result.hpp"

namespace sorvo::credentials {

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
struct BusCloseUnref {
  void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};

using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
// Unreferencing a match slot removes its match rule from the bus.
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// An sd_bus_error that frees itself.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&m_error); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  sd_bus_error* get() { return &m_error; }
  const sd_bus_error& ref() const { return m_error; }

 private:
  sd_bus_error m_error = SD_BUS_ERROR_NULL;
};

// One client connection to a message bus.
class Bus {
 public:
  // Connects to the bus at `address` (a D-Bus address such as
  // "unix:path=/run/user/1000/bus"). A failure is an Os error with the errno
  // that sd-bus reported.
  static errors::Result<std::unique_ptr<Bus>> connect(const std::string& address);

  sd_bus* get() const { return m_bus.get(); }

  // A new method call to `destination`; fails only when out of memory.
  errors::Result<MessagePtr> newMethodCall(const char* destination, const std::string& path,
                                           const char* interface, const char* member);

  // How long call() waits for a reply: sd-bus's own default unless a test
  // wants less.
  static constexpr std::chrono::milliseconds kDefaultCallTimeout{25'000};
  void setCallTimeout(std::chrono::milliseconds timeout) { m_callTimeout = timeout; }

  // Sends `call` and waits for its reply. A peer that does not answer within
  // the call timeout gives the Os error ETIMEDOUT ("call <what>: connection
  // timed out"); once `ctx` (when given) is cancelled the wait ends with an
  // Os error (ECANCELED, "call <what>: interrupted") whose chain holds
  // cancel::ErrCancelled: a request cut off, as an HTTP one would be.
  errors::Result<MessagePtr> call(sd_bus_message* call, std::string_view what,
                                  const cancel::Context* ctx = nullptr);

  // Dispatches incoming messages to their handlers until `done` turns true,
  // without a time limit. A cancelled `ctx` ends the wait with
  // cancel::ErrCancelled itself; a lost connection is an Os error.
  errors::Status waitUntil(const bool& done, const cancel::Context* ctx, std::string_view what);

  // The error value for a failed sd-bus call: an error reply of the peer
  // becomes a message error (its text argument, else its name); a lost or
  // unusable connection becomes an Os error.
  errors::Error failure(int r, const sd_bus_error& error, std::string_view what) const;

 private:
  explicit Bus(sd_bus* bus) : m_bus(bus) {}

  enum class Waited { Done, Cancelled, TimedOut };
  // Dispatches until `done`, the cancellation of `ctx` or `deadline`.
  errors::Result<Waited> dispatchUntil(const bool& done, const cancel::Context* ctx,
                                       std::chrono::steady_clock::time_point deadline,
                                       std::string_view what);

  std::unique_ptr<sd_bus, BusCloseUnref> m_bus;
  std::chrono::milliseconds m_callTimeout = kDefaultCallTimeout;
};

// The Os error for a negative sd-bus return value that carries no D-Bus error.
errors::Error busErrno(int r, std::string_view what);

// Readers for the few reply shapes the Secret Service uses. Each returns a
// negative errno on a malformed message.
int readObjectPath(sd_bus_message* m, std::string& out);
int readObjectPathArray(sd_bus_message* m, std::vector<std::string>& out);

}  // namespace sorvo::credentials
