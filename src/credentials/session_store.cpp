#include "credentials/session_store.hpp"

#include <utility>

#include "credentials/secret_service.hpp"
#include "credentials/session_bus.hpp"

namespace sorvo::credentials {
namespace {

// Runs `op` against the Secret Service on `bus`, once it is connected; `ctx`
// ends a pending keyring prompt.
template <class Op>
auto withKeyring(errors::Result<Bus*> bus, const cancel::Context& ctx, trace::Trace* trace, Op op)
    -> decltype(op(std::declval<Keyring&>())) {
  SORVO_TRY_ASSIGN(Bus * connection, std::move(bus));
  SecretServiceKeyring keyring(*connection, &ctx, trace);
  return op(keyring);
}

// A machine without a session bus (SSH, a container) is the commonest reason
// for this failure; the line says what to do about it. The error's kind and
// errno stay those of the failure (exit status 3).
errors::Error withBusAdvice(const errors::Error& failure) {
  return errors::Error(failure.kind(),
                       failure.message() +
                           " (sorvo keeps its tokens in the desktop keyring on the session bus: "
                           "set SORVO_TOKEN to work without one, or start one as sorvo(1) shows "
                           "under KEYRING)",
                       &failure, failure.osErrno());
}

}  // namespace

SessionStore::SessionStore(process::LookupEnv lookup, trace::Trace* trace)
    : m_lookup(std::move(lookup)), m_trace(trace) {}

SessionStore::~SessionStore() = default;

errors::Result<Bus*> SessionStore::bus() {
  if (m_bus) return m_bus.get();
  std::string how;
  auto address = locateSessionBus(BusLookup::fromEnvironment(m_lookup), &how);
  if (!address.ok()) return withBusAdvice(address.error());
  if (m_trace) m_trace->note("session bus " + *address + " (from " + how + ")");
  auto connected = Bus::connect(*address);
  if (!connected.ok()) return withBusAdvice(connected.error());
  m_bus = std::move(*connected);
  return m_bus.get();
}

std::string SessionStore::FromEnv() { return credentials::FromEnv(m_lookup); }

errors::Result<std::string> SessionStore::AccessToken(const cancel::Context& ctx) {
  // A token from the environment needs no bus at all.
  if (std::string token = FromEnv(); !token.empty()) {
    if (m_trace) m_trace->note("access token from SORVO_TOKEN: the keyring is not asked");
    return token;
  }
  return withKeyring(bus(), ctx, m_trace,
                     [this](Keyring& k) { return credentials::AccessToken(k, m_lookup); });
}

errors::Result<std::string> SessionStore::RefreshToken(const cancel::Context& ctx) {
  return withKeyring(bus(), ctx, m_trace, [](Keyring& k) { return credentials::RefreshToken(k); });
}

errors::Status SessionStore::Store(const std::string& access, const std::string& refresh,
                                   const cancel::Context& ctx) {
  return withKeyring(bus(), ctx, m_trace,
                     [&](Keyring& k) { return credentials::Store(k, access, refresh); });
}

errors::Status SessionStore::Clear(const cancel::Context& ctx) {
  return withKeyring(bus(), ctx, m_trace, [](Keyring& k) { return credentials::Clear(k); });
}

}  // namespace sorvo::credentials
