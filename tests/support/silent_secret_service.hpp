// A Secret Service that never answers (silent_secret_service.py) on a
// private bus, for the waits that only a time-out or the run's cancellation
// can end.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/keyring.hpp"
#include "support/secret_process.hpp"

namespace sorvo::support {

class SilentSecretService {
 public:
  // Starts the bus and the service and waits (10 s at most) until it owns
  // the Secret Service's name.
  static errors::Result<std::unique_ptr<SilentSecretService>> start();

  const std::string& busAddress() const { return m_bus->address(); }
  std::vector<std::string> environment() const { return m_bus->environment(); }

  // The member of the next method call it received, waiting `timeout` at
  // most for it.
  errors::Result<std::string> nextCall(std::chrono::milliseconds timeout) {
    return m_service.readLine(timeout);
  }

 private:
  SilentSecretService(std::unique_ptr<PrivateBus> bus, ChildProcess service)
      : m_bus(std::move(bus)), m_service(std::move(service)) {}

  std::unique_ptr<PrivateBus> m_bus;
  ChildProcess m_service;
};

}  // namespace sorvo::support
