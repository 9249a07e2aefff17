// Shared pieces of the endpoint operations: decode targets and the small
// one-key request bodies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/client.hpp"
#include "api/records.hpp"
#include "json/writer.hpp"

namespace sorvo::api::endpoint {

// A decode target that fills `out` from the response body, or with
// Decoding::CheckOnly only checks that the body would decode into it.
template <class T>
DecodeTarget into(T& out, Decoding decoding = Decoding::Records) {
  if (decoding == Decoding::CheckOnly) {
    return [](Document& body) { return records::validate<T>(body); };
  }
  return [&out](Document& body) { return records::decode(body, out); };
}

// Pairs the decoded value with the document it points into, or passes the
// failure on.
template <class T>
errors::Result<Fetched<T>> fetched(errors::Result<std::shared_ptr<Document>> doc, T value) {
  if (!doc.ok()) return doc.error();
  Fetched<T> out{std::move(value), {}, std::move(*doc)};
  out.raw = out.document->view();
  return out;
}

// {"<key>":<value>} in the compact encoding; `value` is written by
// records::write or as a JSON string / boolean. Fails when the value cannot
// be encoded.
template <class V>
errors::Result<std::string> objectWith(std::string_view key, const V& value) {
  json::Writer w;
  w.beginObject();
  w.key(key);
  if constexpr (std::is_same_v<V, bool>) {
    w.boolean(value);
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    w.string(value);
  } else {
    records::write(w, value);
  }
  w.endObject();
  SORVO_TRY(w.status());
  return w.take();
}

}  // namespace sorvo::api::endpoint
