// What the completions of identifiers are tested against: the built
// sorvo-sandbox (SORVO_SANDBOX, else beside SORVO_BINARY) on a free port with an access token of
// its user, a private keyring without tokens (signed out), a service that never answers and an
// address where nothing listens.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "errors/result.hpp"
#include "support/keyring.hpp"
#include "support/raw_server.hpp"
#include "support/secret_process.hpp"

namespace sorvo::docs::testing {

class CompletionService {
 public:
  // Starts the sandbox and the keyring and signs in through the sandbox's
  // device flow (approved at its first poll, a second after the code).
  static errors::Result<std::unique_ptr<CompletionService>> start();

  const std::string& base() const { return m_base; }
  // A base URL where a connection is refused, and one that accepts and
  // then never answers.
  std::string refusingBase() const;
  std::string silentBase() const { return m_silent->url(""); }

  // The environment of a shell whose sorvo is the built one (first on
  // PATH), pointed at the sandbox, signed out (a keyring without tokens).
  std::map<std::string, std::string> shellEnvironment() const;
  const std::string& token() const { return m_token; }

 private:
  CompletionService() = default;

  std::unique_ptr<support::ChildProcess> m_sandbox;
  std::unique_ptr<support::TestKeyring> m_keyring;
  std::unique_ptr<support::RawServer> m_silent;
  std::string m_base;
  std::string m_token;
  int m_refusingPort = 0;
};

// A command line whose first argument is an identifier, the environment
// it is completed in (over shellEnvironment()), and the identifiers offered
// with the names that zsh and fish show beside them.
struct IdentifierCase {
  std::string line;
  std::map<std::string, std::string> env;
  std::vector<std::pair<std::string, std::string>> expected;
};

// The lines every shell answers alike: the lists by group, with --project
// and --api-base taken from the line, and nothing (and no message) where
// the list cannot be had.
std::vector<IdentifierCase> identifierCases(const CompletionService& service);

// The environment of one case.
std::map<std::string, std::string> environmentOf(const CompletionService& service,
                                                 const IdentifierCase& c);

}  // namespace sorvo::docs::testing
