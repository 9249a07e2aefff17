// A scripted Secret Service (fake_secret_service.py) on a private bus, for
// prompts that complete, a keyring without a login collection and error
// replies, which a headless gnome-keyring cannot show.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/keyring.hpp"
#include "support/secret_process.hpp"

namespace sorvo::support {

class FakeSecretService {
 public:
  // Starts the bus and the service with the script's options ("--locked",
  // "--no-login", "--fail=CreateItem=org.example.Error:text", ...; see the
  // script) and waits (10 s at most) until it serves.
  static errors::Result<std::unique_ptr<FakeSecretService>> start(
      const std::vector<std::string>& options = {});

  const std::string& busAddress() const { return m_bus->address(); }
  std::vector<std::string> environment() const { return m_bus->environment(); }

  // The method calls received so far, one line each: the member, the object
  // path and the arguments, e.g.
  //   Unlock /org/freedesktop/secrets ["/org/freedesktop/secrets/collection/login"]
  // Strings are JSON-quoted, byte arrays x"<hex>", structs (...), dicts
  // {key: value} sorted by key, booleans true/false.
  std::vector<std::string> calls() const;

  // The items it holds. The listing's own calls land in calls() too.
  errors::Result<std::vector<KeyringItem>> items() const { return listSecretItems(busAddress()); }

 private:
  FakeSecretService(std::unique_ptr<PrivateBus> bus, TempDir dir, ChildProcess service)
      : m_bus(std::move(bus)), m_dir(std::move(dir)), m_service(std::move(service)) {}

  std::unique_ptr<PrivateBus> m_bus;
  TempDir m_dir;
  ChildProcess m_service;
};

}  // namespace sorvo::support
