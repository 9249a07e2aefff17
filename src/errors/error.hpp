// Failures as values: one Error type with a message, an optional inner error
// (the chain), a kind, and an errno where the OS gave one.
#pragma once

#include <memory>
#include <string>

namespace sorvo::errors {

enum class Kind {
  Message,   // a plain failure text; nobody tests for it
  Wrapped,   // context prefixed to an inner error that stays reachable
  Sentinel,  // a fixed value recognised by identity (see is())
  Api,       // the service answered with status 400 or above (api::Error)
  Url,       // an HTTP exchange failed below the HTTP level
  Os,        // the operating system reported an error number
};

// Extra fields of the kinds that callers read (the API error's status and
// code, for instance). Layers derive from it; Error owns it.
struct Detail {
  virtual ~Detail() = default;
};

class Error {
 public:
  Error(Kind kind, std::string message, const Error* inner = nullptr, int osErrno = 0,
        std::shared_ptr<const Detail> detail = {});

  const std::string& message() const;
  Kind kind() const;
  // The next error of the chain, or nullptr at its end.
  const Error* inner() const;
  // The errno of an Os error (0 for every other kind).
  int osErrno() const;
  // The detail the error was made with, or nullptr.
  const Detail* detail() const;
  // Identity: true when both refer to the very same error value.
  bool sameAs(const Error& other) const;

 private:
  struct Node;
  std::shared_ptr<const Node> m_node;
};

// A message error.
Error message(std::string text);

// A wrapped error whose message is `prefix` followed by the inner message,
// which is what the formats of the form "<context>: %w" produce.
Error wrap(std::string prefix, const Error& inner);

// A new sentinel. Each call makes a distinct identity, even for equal texts.
Error sentinel(std::string text);

// An error carrying an OS error number; its message is `context`, ": " and
// the lower-case description of the number ("open x: no such file or
// directory"). The context is made one line (text::oneLine): it names paths
// from outside.
Error fromErrno(int errnum, const std::string& context);

// The HTTP client's URL error: message "%s %q: %s" (operation, URL, cause);
// the cause is the inner error.
Error urlError(const std::string& op, const std::string& url, const Error& cause);

// The lower-case description of an error number ("no such file or directory").
std::string describeErrno(int errnum);

// True when `sentinel` occurs anywhere in the chain of `err`, by identity.
bool is(const Error& err, const Error& sentinel);

// The first error of the given kind in the chain of `err`, or nullptr.
const Error* find(const Error& err, Kind kind);

// The first detail of type D in the chain, or nullptr.
template <class D>
const D* findDetail(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->inner()) {
    if (auto* d = dynamic_cast<const D*>(e->detail())) return d;
  }
  return nullptr;
}

// The fields of a URL error, for callers that want the operation or URL.
struct UrlDetail final : Detail {
  std::string Op;
  std::string URL;
};

}  // namespace sorvo::errors
