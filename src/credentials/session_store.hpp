// The credential store of a run: the keyring on the user's session bus.
#pragma once

#include <memory>

#include "credentials/bus.hpp"
#include "credentials/credentials.hpp"
#include "process/stream.hpp"
#include "trace/trace.hpp"

namespace sorvo::credentials {

// Reads SORVO_TOKEN and the session bus address through `lookup`. The bus
// connection is made on first use (a failed attempt is repeated on the next
// use) and kept until the store is destroyed; it is the only state kept
// between calls. A bus that cannot be reached is an Os error.
class SessionStore final : public TokenStore {
 public:
  // Keyring steps are traced to `trace` when given.
  explicit SessionStore(process::LookupEnv lookup, trace::Trace* trace = nullptr);
  ~SessionStore() override;

  std::string FromEnv() override;
  errors::Result<std::string> AccessToken(const cancel::Context& ctx) override;
  errors::Result<std::string> RefreshToken(const cancel::Context& ctx) override;
  errors::Status Store(const std::string& access, const std::string& refresh,
                       const cancel::Context& ctx) override;
  errors::Status Clear(const cancel::Context& ctx) override;

 private:
  errors::Result<Bus*> bus();

  process::LookupEnv m_lookup;
  trace::Trace* m_trace;
  std::unique_ptr<Bus> m_bus;
};

}  // namespace sorvo::credentials
