// The keyring over the freedesktop Secret Service on a D-Bus connection.
#pragma once

#include <string>
#include <vector>

#include "cancel/context.hpp"
#include "credentials/bus.hpp"
#include "credentials/keyring.hpp"

namespace sorvo::credentials {

inline constexpr const char* kLoginCollection = "/org/freedesktop/secrets/collection/login";
inline constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

class SecretServiceKeyring final : public Keyring {
 public:
  // `ctx` may be null; when given, its cancellation ends a pending prompt
  // with cancel::ErrCancelled and a call awaiting its reply with the Os
  // error that Bus::call describes.
  SecretServiceKeyring(Bus& bus, const cancel::Context* ctx) : m_bus(bus), m_ctx(ctx) {}

  errors::Result<std::string> get(const std::string& service, const std::string& user) override;
  errors::Status set(const std::string& service, const std::string& user,
                     const std::string& secret) override;
  errors::Status remove(const std::string& service, const std::string& user) override;

 private:
  struct PromptOutcome {
    bool dismissed = false;
    std::vector<std::string> paths;  // the result when it is a list of object paths
    std::string object;              // the result when it is one object path
  };

  // The login collection when listed, else the default alias; "/" when the
  // service has no default collection at all (ReadAlias names none).
  errors::Result<std::string> chooseCollection();
  errors::Result<std::string> defaultCollection();
  // Creates the default collection (alias "default"), running its prompt.
  errors::Result<std::string> createDefaultCollection();
  // A failure after which no further call is worth making.
  static bool endsTheRun(const errors::Error& error);
  errors::Status unlock(const std::string& path);
  errors::Result<PromptOutcome> runPrompt(const std::string& path);
  // Runs a prompt the user may refuse; a dismissal fails with
  // "failed to <what>: the prompt was dismissed".
  errors::Result<PromptOutcome> runConsentPrompt(const std::string& path, const std::string& what);
  // Runs the prompt of a creation or deletion, when there is one; a dismissal
  // fails as runConsentPrompt says.
  errors::Status runPromptIfAny(const std::string& path, const std::string& what);
  errors::Result<std::string> openSession();
  void closeSession(const std::string& session);
  errors::Result<std::string> findItem(const std::string& service, const std::string& user);
  errors::Result<std::string> readSecret(const std::string& item, const std::string& session);
  errors::Result<MessagePtr> call(const std::string& path, const char* interface,
                                  const char* member);

  Bus& m_bus;
  const cancel::Context* m_ctx;
};

}  // namespace sorvo::credentials
