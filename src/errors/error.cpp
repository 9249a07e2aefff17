/*
 * Builds error values and walks their chains. An Error is a handle to an immutable shared node,
 * and each node holds the next error inward, so copying an Error shares the whole chain. The
 * makers compose the full message up front, while is() and find() follow inner() from the
 * outermost error to the end.
 */
#include "errors/error.hpp"

#include <cctype>
#include <cstring>
#include <optional>

#include "text/one_line.hpp"
#include "text/quote.hpp"

namespace sorvo::errors {

// Never modified once made, which lets copies of an Error share it. `inner` is a handle of its
// own, so the error passed to the constructor may be a temporary.
struct Error::Node {
  Kind kind;
  std::string message;
  std::optional<Error> inner;
  int osErrno;
  std::shared_ptr<const Detail> detail;
};

Error::Error(Kind kind, std::string message, const Error* inner, int osErrno,
             std::shared_ptr<const Detail> detail)
    : m_node(std::make_shared<const Node>(Node{kind, std::move(message),
                                               inner ? std::optional<Error>(*inner) : std::nullopt,
                                               osErrno, std::move(detail)})) {}

const std::string& Error::message() const { return m_node->message; }
Kind Error::kind() const { return m_node->kind; }
const Error* Error::inner() const { return m_node->inner ? &*m_node->inner : nullptr; }
int Error::osErrno() const { return m_node->osErrno; }
const Detail* Error::detail() const { return m_node->detail.get(); }
// Compares node addresses, not texts: a copy of a sentinel still matches it, also as the inner
// error of a wrapper.
bool Error::sameAs(const Error& other) const { return m_node == other.m_node; }

Error message(std::string text) { return Error(Kind::Message, std::move(text)); }

Error wrap(std::string prefix, const Error& inner) {
  prefix += inner.message();
  return Error(Kind::Wrapped, std::move(prefix), &inner);
}

Error sentinel(std::string text) { return Error(Kind::Sentinel, std::move(text)); }

std::string describeErrno(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  std::string text = ::strerror_r(errnum, buf, sizeof buf);
  // Lowers the first letter unless the second is a capital too: "Permission denied" becomes
  // "permission denied", but a text starting with an acronym such as "RPC" keeps it.
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1])))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

Error fromErrno(int errnum, const std::string& context) {
  std::string text = describeErrno(errnum);
  // The context names what failed, mostly a path that the user, the
  // environment or the service chose.
  if (!context.empty()) text = text::oneLine(context) + ": " + text;
  return Error(Kind::Os, std::move(text), nullptr, errnum);
}

Error urlError(const std::string& op, const std::string& url, const Error& cause) {
  auto detail = std::make_shared<UrlDetail>();
  detail->Op = op;
  detail->URL = url;
  // The errno stays 0 even when the cause is an OS error; that number is read from the inner
  // error. The detail lets findDetail<UrlDetail> recover the operation and URL without parsing the
  // message.
  return Error(Kind::Url, op + " " + text::quote(url) + ": " + cause.message(), &cause, 0,
               std::move(detail));
}

bool is(const Error& err, const Error& sentinel) {
  // Starts with `err` itself, so an unwrapped sentinel matches as well.
  for (const Error* e = &err; e != nullptr; e = e->inner()) {
    if (e->sameAs(sentinel)) return true;
  }
  return false;
}

const Error* find(const Error& err, Kind kind) {
  for (const Error* e = &err; e != nullptr; e = e->inner()) {
    if (e->kind() == kind) return e;
  }
  return nullptr;
}

}  // namespace sorvo::errors
