#include "credentials/secret_service.hpp"

#include <cerrno>
#include <functional>

#include "text/quote.hpp"

namespace sorvo::credentials {
namespace {

constexpr const char* kDestination = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemInterface = "org.freedesktop.Secret.Item";
constexpr const char* kSessionInterface = "org.freedesktop.Secret.Session";
constexpr const char* kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kContentType = "text/plain; charset=utf8";
// What chooseCollection() gives when the service has no default collection:
// the "/" of ReadAlias, the path that names no object.
constexpr const char* kNoCollection = "/";

// Expects a negative errno, as sd-bus returns it. Callers turn a result of 0, which means there
// was nothing to read, into -EBADMSG first.
errors::Error badReply(int r, const char* member) {
  return busErrno(r, std::string("read the reply to ") + member);
}

errors::Error badCall(int r, const char* member) {
  return busErrno(r, std::string("call ") + member);
}

// The attributes that identify an entry, in the order the store writes them.
int appendAttributes(sd_bus_message* m, const std::string& service, const std::string& user) {
  // Both SearchItems and CreateItem get their attributes here, so an item is looked up by the same
  // pair it was written with. The 2 counts dictionary entries, not strings.
  return sd_bus_message_append(m, "a{ss}", 2, "username", user.c_str(), "service", service.c_str());
}

// The secret struct (session, parameters, value, content type).
int appendSecret(sd_bus_message* m, const std::string& session, const std::string& secret) {
  // Each step runs only while r is not negative, so the first failure is the one returned.
  int r = sd_bus_message_open_container(m, 'r', "oayays");
  if (r >= 0) r = sd_bus_message_append_basic(m, 'o', session.c_str());
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', "", 0);
  // Appended as bytes with an explicit length, so a NUL inside the secret does not cut it short.
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', secret.data(), secret.size());
  if (r >= 0) r = sd_bus_message_append_basic(m, 's', kContentType);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

struct PromptState {
  // The unique bus name of the Secret Service: only it may complete the prompt.
  std::string sender;
  bool done = false;
  bool dismissed = false;
  std::vector<std::string> paths;
  std::string object;  // the result when it is one object path
  int error = 0;
  // The service left the bus (or gave up its name) before completing.
  bool ownerLeft = false;
};

// Handles signals of the prompt's match rule; only Completed ends the wait.
int onPromptSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* state = static_cast<PromptState*>(userdata);
  if (state->done || !sd_bus_message_is_signal(m, kPromptInterface, "Completed")) return 0;
  // Any client of the session bus can emit a signal on the prompt's path; a
  // forged Completed must not pass for the user's answer.
  const char* sender = sd_bus_message_get_sender(m);
  if (sender == nullptr || state->sender != sender) return 0;
  state->done = true;
  int dismissed = 0;
  int r = sd_bus_message_read_basic(m, 'b', &dismissed);
  if (r <= 0) {
    state->error = r < 0 ? r : -EBADMSG;
    return 0;
  }
  state->dismissed = dismissed != 0;
  const char* contents = nullptr;
  char type = 0;
  r = sd_bus_message_peek_type(m, &type, &contents);
  if (r > 0 && type == 'v' && contents != nullptr && std::string_view(contents) == "ao") {
    r = sd_bus_message_enter_container(m, 'v', "ao");
    if (r > 0) r = readObjectPathArray(m, state->paths);
    if (r < 0) state->error = r;
  } else if (r > 0 && type == 'v' && contents != nullptr && std::string_view(contents) == "o") {
    r = sd_bus_message_enter_container(m, 'v', "o");
    if (r > 0) r = readObjectPath(m, state->object);
    if (r < 0) state->error = r;
  }
  return 0;
}

// Handles NameOwnerChanged: a service that has left the bus, or no longer
// owns the Secret Service's name, will never complete the prompt.
int onOwnerChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* state = static_cast<PromptState*>(userdata);
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (state->done || sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) <= 0) return 0;
  const bool senderGone = state->sender == name && newOwner[0] == '\0';
  // Until the owner is known only a name left without any owner counts.
  const bool nameLost =
      std::string_view(name) == kDestination &&
      (newOwner[0] == '\0' || (!state->sender.empty() && state->sender != newOwner));
  if (senderGone || nameLost) {
    state->done = true;
    state->ownerLeft = true;
  }
  return 0;
}

errors::Error serviceLeft() {
  return errors::Error(errors::Kind::Os,
                       "the Secret Service left the session bus while its prompt was open", nullptr,
                       ECONNRESET);
}

// Watches the bus's announcements of name owners for the prompt's wait.
errors::Result<SlotPtr> watchOwners(Bus& bus, PromptState& state) {
  sd_bus_slot* raw = nullptr;
  if (int r =
          sd_bus_match_signal(bus.get(), &raw, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameOwnerChanged", onOwnerChanged, &state);
      r < 0) {
    return busErrno(r, "add a match rule for the keyring's bus name");
  }
  return SlotPtr(raw);
}

// The unique name that currently owns the Secret Service's bus name.
errors::Result<std::string> serviceOwner(Bus& bus, const cancel::Context* ctx) {
  // Signals carry the sender's unique name, of the form ":1.42", and not the well-known name, so
  // the prompt handler needs this one to compare with.
  SORVO_TRY_ASSIGN(MessagePtr m, bus.newMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetNameOwner"));
  if (int r = sd_bus_message_append_basic(m.get(), 's', kDestination); r < 0) {
    return badCall(r, "GetNameOwner");
  }
  SORVO_TRY_ASSIGN(MessagePtr reply, bus.call(m.get(), "GetNameOwner", ctx));
  const char* owner = nullptr;
  if (int r = sd_bus_message_read_basic(reply.get(), 's', &owner); r <= 0 || owner == nullptr) {
    return badReply(r < 0 ? r : -EBADMSG, "GetNameOwner");
  }
  // `owner` points into the reply, so it is copied before the reply is released.
  return std::string(owner);
}

}  // namespace

void SecretServiceKeyring::note(const std::string& text) const {
  if (m_trace) m_trace->note("keyring: " + text);
}

// For methods without arguments, such as Close and Delete. `member` also names the call in errors.
errors::Result<MessagePtr> SecretServiceKeyring::call(const std::string& path,
                                                      const char* interface, const char* member) {
  SORVO_TRY_ASSIGN(MessagePtr m, m_bus.newMethodCall(kDestination, path, interface, member));
  return m_bus.call(m.get(), member, m_ctx);
}

errors::Result<std::string> SecretServiceKeyring::chooseCollection() {
  auto m = m_bus.newMethodCall(kDestination, kServicePath, kPropertiesInterface, "Get");
  if (!m.ok() || sd_bus_message_append(m->get(), "ss", kServiceInterface, "Collections") < 0) {
    note("collection " + std::string(kDefaultCollection) +
         " (the collections cannot be asked for)");
    return std::string(kDefaultCollection);
  }
  auto reply = m_bus.call(m->get(), "Get", m_ctx);
  if (!reply.ok() && endsTheRun(reply.error())) return reply.error();
  std::vector<std::string> collections;
  if (!reply.ok() || sd_bus_message_enter_container(reply->get(), 'v', "ao") <= 0 ||
      readObjectPathArray(reply->get(), collections) < 0) {
    return notedDefault("the service did not list its collections");
  }
  for (const auto& c : collections) {
    if (c == kLoginCollection) {
      note("collection " + std::string(kLoginCollection));
      return std::string(kLoginCollection);
    }
  }
  return notedDefault("the service lists no login collection");
}

errors::Result<std::string> SecretServiceKeyring::notedDefault(const std::string& why) {
  auto collection = defaultCollection();
  if (collection.ok()) {
    note(*collection == kNoCollection ? "no collection: no login collection and no default alias"
                                      : "collection " + *collection + " (" + why + ")");
  }
  return collection;
}

bool SecretServiceKeyring::endsTheRun(const errors::Error& error) {
  // A service that does not answer at all, or a run cut short, ends here:
  // asking it the next question would only wait as long again.
  return errors::is(error, cancel::ErrCancelled) ||
         (error.kind() == errors::Kind::Os && error.osErrno() == ETIMEDOUT);
}

errors::Result<std::string> SecretServiceKeyring::defaultCollection() {
  const std::string alias = kDefaultCollection;
  auto m = m_bus.newMethodCall(kDestination, kServicePath, kServiceInterface, "ReadAlias");
  if (!m.ok() || sd_bus_message_append_basic(m->get(), 's', "default") < 0) return alias;
  auto reply = m_bus.call(m->get(), "ReadAlias", m_ctx);
  if (!reply.ok()) {
    if (endsTheRun(reply.error())) return reply.error();
    return alias;
  }
  // Before the first wallet or database exists the alias names nothing, and
  // the providers answer calls on its path with errors of their own.
  std::string target;
  if (readObjectPath(reply->get(), target) < 0 || target != "/") return alias;
  return std::string(kNoCollection);
}

errors::Result<std::string> SecretServiceKeyring::createDefaultCollection() {
  SORVO_TRY_ASSIGN(MessagePtr m, m_bus.newMethodCall(kDestination, kServicePath, kServiceInterface,
                                                     "CreateCollection"));
  if (int r = sd_bus_message_append(m.get(), "a{sv}s", 1, "org.freedesktop.Secret.Collection.Label",
                                    "s", "Default keyring", "default");
      r < 0) {
    return badCall(r, "CreateCollection");
  }
  SORVO_TRY_ASSIGN(MessagePtr reply, m_bus.call(m.get(), "CreateCollection", m_ctx));
  std::string collection, prompt;
  int r = readObjectPath(reply.get(), collection);
  if (r >= 0) r = readObjectPath(reply.get(), prompt);
  if (r < 0) return badReply(r, "CreateCollection");
  if (prompt != "/") {
    // The provider asks the user first (a new wallet, a new database).
    SORVO_TRY_ASSIGN(PromptOutcome outcome, runConsentPrompt(prompt, "create the default keyring"));
    collection = std::move(outcome.object);
  }
  // A service that names no path has still set the alias.
  if (collection.empty() || collection == "/") return std::string(kDefaultCollection);
  return collection;
}

errors::Status SecretServiceKeyring::unlock(const std::string& path) {
  SORVO_TRY_ASSIGN(MessagePtr m,
                   m_bus.newMethodCall(kDestination, kServicePath, kServiceInterface, "Unlock"));
  if (int r = sd_bus_message_append(m.get(), "ao", 1, path.c_str()); r < 0) {
    return badCall(r, "Unlock");
  }
  SORVO_TRY_ASSIGN(MessagePtr reply, m_bus.call(m.get(), "Unlock", m_ctx));
  std::vector<std::string> unlocked;
  std::string prompt;
  int r = readObjectPathArray(reply.get(), unlocked);
  if (r >= 0) r = readObjectPath(reply.get(), prompt);
  if (r < 0) return badReply(r, "Unlock");
  if (prompt != "/") {
    note("unlocking " + path + " needs a prompt");
    SORVO_TRY_ASSIGN(PromptOutcome outcome, runPrompt(prompt));
    unlocked.insert(unlocked.end(), outcome.paths.begin(), outcome.paths.end());
  }
  if (unlocked.size() == 1 && (path == kDefaultCollection || unlocked.front() == path)) {
    note("unlocked " + path);
    return {};
  }
  note("unlocking " + path + " failed");
  return errors::message("failed to unlock correct collection '" + path + "'");
}

errors::Result<SecretServiceKeyring::PromptOutcome> SecretServiceKeyring::runPrompt(
    const std::string& path) {
  PromptState state;
  // Watched before the owner is asked for, so a departure between the two is
  // seen as well.
  SORVO_TRY_ASSIGN(SlotPtr ownerWatch, watchOwners(m_bus, state));
  SORVO_TRY_ASSIGN(state.sender, serviceOwner(m_bus, m_ctx));
  const std::string rule = "type='signal',sender='" + state.sender + "',interface='" +
                           std::string(kPromptInterface) + "',path='" + path + "'";
  sd_bus_slot* rawSlot = nullptr;
  if (int r = sd_bus_add_match(m_bus.get(), &rawSlot, rule.c_str(), onPromptSignal, &state);
      r < 0) {
    return busErrno(r, "add a match rule for the keyring prompt");
  }
  // Declared after `state`, so the match rule goes before the state it writes to.
  SlotPtr slot(rawSlot);
  SORVO_TRY_ASSIGN(MessagePtr m,
                   m_bus.newMethodCall(kDestination, path, kPromptInterface, "Prompt"));
  if (int r = sd_bus_message_append_basic(m.get(), 's', ""); r < 0) return badCall(r, "Prompt");
  // A service that left before answering Prompt gets the bus's NoReply in
  // its place: the departure is the failure to report.
  if (auto shown = m_bus.call(m.get(), "Prompt", m_ctx); !shown.ok()) {
    return state.ownerLeft ? serviceLeft() : shown.error();
  }
  note("prompt " + path + " shown: waiting for the user");
  // The user may take their time: no time limit, only the cancellation, or
  // the service leaving the bus, which ends the prompt unanswered.
  SORVO_TRY(m_bus.waitUntil(state.done, m_ctx, "wait for the keyring prompt"));
  if (state.ownerLeft) return serviceLeft();
  if (state.error < 0) return badReply(state.error, "Completed");
  note(std::string("prompt ") + (state.dismissed ? "dismissed" : "completed"));
  return PromptOutcome{state.dismissed, std::move(state.paths), std::move(state.object)};
}

errors::Result<SecretServiceKeyring::PromptOutcome> SecretServiceKeyring::runConsentPrompt(
    const std::string& path, const std::string& what) {
  SORVO_TRY_ASSIGN(PromptOutcome outcome, runPrompt(path));
  // The user said no (a Deny in the provider's access dialog): the keyring
  // is as it was, and the command must not go on as if it had changed.
  if (outcome.dismissed) return errors::message("failed to " + what + ": the prompt was dismissed");
  return outcome;
}

errors::Status SecretServiceKeyring::runPromptIfAny(const std::string& path,
                                                    const std::string& what) {
  if (path == "/") return {};
  SORVO_TRY(runConsentPrompt(path, what));
  return {};
}

errors::Result<std::string> SecretServiceKeyring::openSession() {
  SORVO_TRY_ASSIGN(MessagePtr m, m_bus.newMethodCall(kDestination, kServicePath, kServiceInterface,
                                                     "OpenSession"));
  // With the "plain" algorithm secrets are not encoded for the session, so the parameters are sent
  // empty in appendSecret() and skipped in readSecret().
  if (int r = sd_bus_message_append(m.get(), "sv", "plain", "s", ""); r < 0) {
    return badCall(r, "OpenSession");
  }
  SORVO_TRY_ASSIGN(MessagePtr reply, m_bus.call(m.get(), "OpenSession", m_ctx));
  std::string session;
  // The algorithm's output comes before the session path and must be skipped to reach it.
  int r = sd_bus_message_skip(reply.get(), "v");
  if (r >= 0) r = readObjectPath(reply.get(), session);
  if (r < 0) return badReply(r, "OpenSession");
  return session;
}

void SecretServiceKeyring::closeSession(const std::string& session) {
  // The result is dropped because the secret has been handled by then; a failed Close must not
  // change the outcome of the operation.
  [[maybe_unused]] auto ignored = call(session, kSessionInterface, "Close");
}

namespace {
// Closes a session when the operation that opened it ends, however it ends.
class SessionGuard {
 public:
  SessionGuard(std::function<void()> close) : m_close(std::move(close)) {}
  // Also runs on the early returns inside the SORVO_TRY macros. The callback refers to the
  // caller's session string, which must therefore be declared before the guard.
  ~SessionGuard() { m_close(); }
  // A copy would close the same session twice.
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

 private:
  std::function<void()> m_close;
};
}  // namespace

errors::Result<std::string> SecretServiceKeyring::findItem(const std::string& service,
                                                           const std::string& user) {
  SORVO_TRY_ASSIGN(const std::string collection, chooseCollection());
  // No collection at all holds no entry either.
  if (collection == kNoCollection) return ErrNotFound;
  SORVO_TRY(unlock(collection));
  SORVO_TRY_ASSIGN(MessagePtr m, m_bus.newMethodCall(kDestination, collection, kCollectionInterface,
                                                     "SearchItems"));
  if (int r = appendAttributes(m.get(), service, user); r < 0) return badCall(r, "SearchItems");
  SORVO_TRY_ASSIGN(MessagePtr reply, m_bus.call(m.get(), "SearchItems", m_ctx));
  std::vector<std::string> items;
  if (int r = readObjectPathArray(reply.get(), items); r < 0) return badReply(r, "SearchItems");
  if (items.empty()) {
    note("no item for user " + text::quote(user) + " of " + service);
    return ErrNotFound;
  }
  note("item " + items.front() + " for user " + text::quote(user) + " of " + service);
  return items.front();
}

errors::Result<std::string> SecretServiceKeyring::readSecret(const std::string& item,
                                                             const std::string& session) {
  SORVO_TRY_ASSIGN(MessagePtr m,
                   m_bus.newMethodCall(kDestination, item, kItemInterface, "GetSecret"));
  if (int r = sd_bus_message_append_basic(m.get(), 'o', session.c_str()); r < 0) {
    return badCall(r, "GetSecret");
  }
  SORVO_TRY_ASSIGN(MessagePtr reply, m_bus.call(m.get(), "GetSecret", m_ctx));
  sd_bus_message* msg = reply.get();
  const void* value = nullptr;
  size_t size = 0;
  int r = sd_bus_message_enter_container(msg, 'r', "oayays");
  if (r > 0) r = sd_bus_message_skip(msg, "oay");
  if (r >= 0) r = sd_bus_message_read_array(msg, 'y', &value, &size);
  if (r <= 0) return badReply(r < 0 ? r : -EBADMSG, "GetSecret");
  note("secret of " + item + " read (" + std::to_string(size) + " bytes)");
  return std::string(static_cast<const char*>(value), size);
}

errors::Result<std::string> SecretServiceKeyring::get(const std::string& service,
                                                      const std::string& user) {
  // The search comes first, so a missing entry returns ErrNotFound without opening a session.
  SORVO_TRY_ASSIGN(const std::string item, findItem(service, user));
  SORVO_TRY_ASSIGN(const std::string session, openSession());
  SessionGuard guard([&] { closeSession(session); });
  // The item is unlocked separately, since a service may lock items on their own; GetSecret needs
  // it unlocked.
  SORVO_TRY(unlock(item));
  return readSecret(item, session);
}

errors::Status SecretServiceKeyring::set(const std::string& service, const std::string& user,
                                         const std::string& secret) {
  SORVO_TRY_ASSIGN(const std::string session, openSession());
  SessionGuard guard([&] { closeSession(session); });
  SORVO_TRY_ASSIGN(std::string collection, chooseCollection());
  if (collection == kNoCollection) {
    SORVO_TRY_ASSIGN(collection, createDefaultCollection());
  }
  SORVO_TRY(unlock(collection));
  SORVO_TRY_ASSIGN(MessagePtr m, m_bus.newMethodCall(kDestination, collection, kCollectionInterface,
                                                     "CreateItem"));
  const std::string label = "Password for '" + user + "' on '" + service + "'";
  sd_bus_message* msg = m.get();
  int r = sd_bus_message_open_container(msg, 'a', "{sv}");
  if (r >= 0) {
    r = sd_bus_message_append(msg, "{sv}", "org.freedesktop.Secret.Item.Label", "s", label.c_str());
  }
  if (r >= 0) r = sd_bus_message_open_container(msg, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(msg, 's', "org.freedesktop.Secret.Item.Attributes");
  if (r >= 0) r = sd_bus_message_open_container(msg, 'v', "a{ss}");
  if (r >= 0) r = appendAttributes(msg, service, user);
  if (r >= 0) r = sd_bus_message_close_container(msg);  // v
  if (r >= 0) r = sd_bus_message_close_container(msg);  // {sv}
  if (r >= 0) r = sd_bus_message_close_container(msg);  // a{sv}
  if (r >= 0) r = appendSecret(msg, session, secret);
  if (r >= 0) r = sd_bus_message_append(msg, "b", 1);
  if (r < 0) return badCall(r, "CreateItem");
  SORVO_TRY_ASSIGN(MessagePtr reply, m_bus.call(msg, "CreateItem", m_ctx));
  std::string item, prompt;
  r = readObjectPath(reply.get(), item);
  if (r >= 0) r = readObjectPath(reply.get(), prompt);
  if (r < 0) return badReply(r, "CreateItem");
  SORVO_TRY(runPromptIfAny(prompt, "store '" + user + "' in the keyring"));
  note("stored " + (item == "/" ? std::string("an item") : item) + " for user " +
       text::quote(user) + " of " + service);
  return {};
}

errors::Status SecretServiceKeyring::remove(const std::string& service, const std::string& user) {
  SORVO_TRY_ASSIGN(const std::string item, findItem(service, user));
  SORVO_TRY_ASSIGN(MessagePtr reply, call(item, kItemInterface, "Delete"));
  std::string prompt;
  if (int r = readObjectPath(reply.get(), prompt); r < 0) return badReply(r, "Delete");
  SORVO_TRY(runPromptIfAny(prompt, "delete '" + user + "' from the keyring"));
  note("deleted " + item);
  return {};
}

}  // namespace sorvo::credentials
