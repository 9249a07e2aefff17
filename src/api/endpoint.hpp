// Shared pieces of the endpoint operations: decode targets and the small
// one-key request bodies.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/client.hpp"
#include "api/records.hpp"
#include "json/writer.hpp"

namespace sorvo::api::endpoint {

// A decode target that fills `out` from the response body.
template <class T>
DecodeTarget into(T& out) {
  return [&out](const std::string& body) { return decode(body, out); };
}

// Pairs the decoded value with the raw bytes, or passes the failure on.
template <class T>
errors::Result<Fetched<T>> fetched(errors::Result<std::string> raw, T value) {
  if (!raw.ok()) return raw.error();
  return Fetched<T>{std::move(value), std::move(*raw)};
}

// {"<key>":<value>} in the compact encoding; `value` is written by
// write(Writer&, V) or as a JSON string / boolean.
template <class V>
std::string objectWith(std::string_view key, const V& value) {
  json::Writer w;
  w.beginObject();
  w.key(key);
  if constexpr (std::is_same_v<V, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    w.string(value);
  } else {
    write(w, value);
  }
  w.endObject();
  return w.take();
}

}  // namespace sorvo::api::endpoint
