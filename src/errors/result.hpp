// Result<T>: a value or an Error. Result<void>: nothing or an Error.
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "errors/error.hpp"

namespace sorvo::errors {

// Holds exactly one of the two, the value at index 0 or the error at index 1. Moving the value out
// does not change the index, so ok() stays true afterwards.
template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit, like the error constructor, so a function can return a plain T or an Error.
  // Selecting the alternative by index avoids any conversion between the two.
  Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(m_v);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(m_v);
  }
  // Moves the value out, which lets SORVO_TRY_ASSIGN deliver move-only types such as
  // std::unique_ptr.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(m_v));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Call only after ok() returned false; the assert checks this in debug builds.
  const Error& error() const {
    assert(!ok());
    return std::get<1>(m_v);
  }

 private:
  std::variant<T, Error> m_v;
};

// Success is the empty optional, so a default-constructed Status means success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  bool ok() const { return !m_error.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(!ok());
    return *m_error;
  }

 private:
  std::optional<Error> m_error;
};

using Status = Result<void>;

}  // namespace sorvo::errors

// Returns the error of a failed Result<void>-like expression from the caller.
#define SORVO_TRY(expr)                                                              \
  do {                                                                               \
    if (auto sorvo_try_r_ = (expr); !sorvo_try_r_.ok()) return sorvo_try_r_.error(); \
  } while (0)

// Two levels are needed because ## does not expand its operands: the outer macro first turns
// __LINE__ into a number, giving a name like sorvo_try_40.
#define SORVO_CONCAT_INNER_(a, b) a##b
#define SORVO_CONCAT_(a, b) SORVO_CONCAT_INNER_(a, b)

// `SORVO_TRY_ASSIGN(auto x, f());` declares x from a successful Result or
// returns the error from the caller.
#define SORVO_TRY_ASSIGN(lhs, expr)                     \
  auto SORVO_CONCAT_(sorvo_try_, __LINE__) = (expr);    \
  if (!SORVO_CONCAT_(sorvo_try_, __LINE__).ok())        \
    return SORVO_CONCAT_(sorvo_try_, __LINE__).error(); \
  lhs = std::move(SORVO_CONCAT_(sorvo_try_, __LINE__)).value()
