// The keyring as the credential store sees it: secrets keyed by a service
// name and a user name.
#pragma once

#include <string>

#include "errors/error.hpp"
#include "errors/result.hpp"

namespace sorvo::credentials {

// No entry for the service and user name. Internal: the public operations
// turn it into ErrNotLoggedIn or ignore it, so its text never reaches a user.
inline const errors::Error ErrNotFound = errors::sentinel("secret not found in keyring");

class Keyring {
 public:
  virtual ~Keyring() = default;
  // The stored secret, or ErrNotFound.
  virtual errors::Result<std::string> get(const std::string& service, const std::string& user) = 0;
  // Creates the entry or replaces an existing one.
  virtual errors::Status set(const std::string& service, const std::string& user,
                             const std::string& secret) = 0;
  // Deletes the entry, or fails with ErrNotFound.
  virtual errors::Status remove(const std::string& service, const std::string& user) = 0;
};

}  // namespace sorvo::credentials
