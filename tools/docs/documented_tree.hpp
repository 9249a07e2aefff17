// The sorvo command tree for documenting it. The tree's actions are bound
// to an environment; here that environment's parts do nothing, since no
// action ever runs.
#pragma once

#include <string>

#include "cli/command.hpp"
#include "commands/env.hpp"
#include "credentials/credentials.hpp"
#include "process/stream.hpp"

namespace sorvo::docs {

class DocumentedTree {
 public:
  // The whole tree, its root carrying `version` as the program's does.
  explicit DocumentedTree(const std::string& version);
  DocumentedTree(const DocumentedTree&) = delete;
  DocumentedTree& operator=(const DocumentedTree&) = delete;

  const cli::Command& root() const { return m_root; }

 private:
  class NoTokens final : public credentials::TokenStore {
   public:
    std::string FromEnv() override { return {}; }
    errors::Result<std::string> AccessToken(const cancel::Context&) override { return none(); }
    errors::Result<std::string> RefreshToken(const cancel::Context&) override { return none(); }
    errors::Status Store(const std::string&, const std::string&, const cancel::Context&) override {
      return none();
    }
    errors::Status Clear(const cancel::Context&) override { return none(); }

   private:
    static errors::Error none() { return errors::message("no credentials while documenting"); }
  };

  process::StringWriter m_out;
  process::StringWriter m_err;
  NoTokens m_tokens;
  commands::Env m_env;
  cli::Command m_root;
};

}  // namespace sorvo::docs
